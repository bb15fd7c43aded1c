# The bridge tests drive the server over real HTTP with the host tests' control (tests/host).
add_dependencies(${name} host-test-control)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/host/module)
target_link_libraries(${name} PRIVATE sonavel-bridge-core)
target_compile_definitions(${name} PRIVATE
  HOST_TEST_CONTROL_MODULE="${CMAKE_BINARY_DIR}/bin/testmodules/HostTestControl.ocx")
add_dependencies(${name} sonavel-bridge)
