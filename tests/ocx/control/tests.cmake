# The control's test module (SonavelTest.ocx): the control library with the module's resources
# (its strings, About box and type library) and a plain framework class factory.
set(sonavel_test_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)
sonavel_add_module(sonavel-control-test-module FILE SonavelTest.ocx
  DIRECTORY ${sonavel_test_modules_dir}
  SOURCES ${dir}/module/SonavelTestModule.cpp INCLUDE_DIRS ${dir}/module
  LINK sonavel-control FRAMEWORK
  RESOURCES ${PROJECT_SOURCE_DIR}/ocx/resources/Sonavel.rc
    RESOURCE_INCLUDE_DIRS ${SONAVEL_TYPELIB_DIR} RESOURCE_DEPENDS ${SONAVEL_TYPELIB_DEPENDS})

add_dependencies(${name} sonavel-control-test-module)
# The tests read the control's state through its header; they do not link the control.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/ocx ${dir}/module)
target_link_libraries(${name} PRIVATE sonavel-test-control-fixture)
if(SONAVEL_SANITIZE STREQUAL "address")
  # The control's run-time type information lives in the module, which the tests do not link:
  # their reads of its state cannot be checked against it (the module's own code still is).
  target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
endif()

# The control on a real page: the built page host with SONAVEL.OCX.
target_link_libraries(${name} PRIVATE sonavel-test-host-process)
add_dependencies(${name} SONAVEL)
target_compile_definitions(${name} PRIVATE SONAVEL_OCX="$<TARGET_FILE:SONAVEL>")
