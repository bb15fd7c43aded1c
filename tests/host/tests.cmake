# The host tests run the built sonavel-host as a child process with pages they write, and load
# this folder's test control into it. The page reader is tested in-process.
set(host_test_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)
sonavel_add_module(host-test-control FILE HostTestControl.ocx DIRECTORY ${host_test_modules_dir}
  SOURCES ${dir}/module/HostTestControl.cpp LINK sonavel-platform)

add_dependencies(${name} host-test-control sonavel-host)
target_include_directories(${name} PRIVATE ${dir}/module)
target_link_libraries(${name} PRIVATE sonavel-host-core sonavel-test-host-process)
target_compile_definitions(${name} PRIVATE
  HOST_TEST_CONTROL_MODULE="${host_test_modules_dir}/HostTestControl.ocx")

# The pages with the real control: SONAVEL.OCX and the demo pages of pages/.
add_dependencies(${name} SONAVEL)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/ocx)
target_compile_definitions(${name} PRIVATE
  SONAVEL_OCX="$<TARGET_FILE:SONAVEL>"
  SONAVEL_PAGES_DIR="${PROJECT_SOURCE_DIR}/pages")

# plrtool makes the plr files the playback pages play.
add_dependencies(${name} plrtool)
target_compile_definitions(${name} PRIVATE PLRTOOL_PROGRAM="$<TARGET_FILE:plrtool>")
