# The framework's test module: a module built as the system's own is, with the per-module
# framework part, resources compiled by sonavel-rc and the server exports. Tests load it with
# LoadLibrary and through the registry.
set(afx_test_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)
add_library(framework-test-module MODULE ${dir}/module/TestModule.cpp)
sonavel_add_resources(framework-test-module ${dir}/module/module.res.txt)
sonavel_link_framework(framework-test-module)
target_include_directories(framework-test-module PRIVATE ${dir}/module)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Inline GUID constants would otherwise be unique symbols that keep the module loaded.
  target_compile_options(framework-test-module PRIVATE -fno-gnu-unique)
endif()
set_target_properties(framework-test-module PROPERTIES
  PREFIX "" OUTPUT_NAME "FrameworkTest" SUFFIX ".ocx"
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${afx_test_modules_dir})
add_dependencies(${name} framework-test-module sonavel-rc)
target_include_directories(${name} PRIVATE ${dir}/module)
target_compile_definitions(${name} PRIVATE
  FRAMEWORK_TEST_MODULE="${afx_test_modules_dir}/FrameworkTest.ocx"
  FRAMEWORK_TEST_SOURCES="${dir}/module"
  SONAVEL_RC="$<TARGET_FILE:sonavel-rc>")
