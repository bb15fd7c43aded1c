# The control's test module (SonavelTest.ocx): the control library with the module's resources
# (its strings, About box and type library) and a plain framework class factory.
set(sonavel_test_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)
add_library(sonavel-control-test-module MODULE ${dir}/module/SonavelTestModule.cpp)
target_link_libraries(sonavel-control-test-module PRIVATE sonavel-control)
target_include_directories(sonavel-control-test-module PRIVATE ${dir}/module)
sonavel_add_resources(sonavel-control-test-module ${PROJECT_SOURCE_DIR}/ocx/resources/Sonavel.rc
  INCLUDE_DIRS ${SONAVEL_TYPELIB_DIR} DEPENDS ${SONAVEL_TYPELIB})
sonavel_link_framework(sonavel-control-test-module)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Inline GUID constants would otherwise be unique symbols that keep the module loaded.
  target_compile_options(sonavel-control-test-module PRIVATE -fno-gnu-unique)
endif()
set_target_properties(sonavel-control-test-module PROPERTIES
  PREFIX "" OUTPUT_NAME "SonavelTest" SUFFIX ".ocx"
  LIBRARY_OUTPUT_DIRECTORY ${sonavel_test_modules_dir})

add_dependencies(${name} sonavel-control-test-module)
# The tests read the control's state through its header; they do not link the control.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/ocx ${dir}/module)
target_compile_definitions(${name} PRIVATE
  SONAVEL_TEST_MODULE="${sonavel_test_modules_dir}/SonavelTest.ocx")
if(SONAVEL_SANITIZE STREQUAL "address")
  # The control's run-time type information lives in the module, which the tests do not link:
  # their reads of its state cannot be checked against it (the module's own code still is).
  target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
endif()

# The control on a real page: the built page host with SONAVEL.OCX.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/host/HostProcess.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
add_dependencies(${name} sonavel-host SONAVEL)
target_compile_definitions(${name} PRIVATE
  SONAVEL_HOST_PROGRAM="$<TARGET_FILE:sonavel-host>"
  SONAVEL_OCX="$<TARGET_FILE:SONAVEL>")
