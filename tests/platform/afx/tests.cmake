# The framework's test module: a module built as the system's own is, with the per-module
# framework part, resources compiled by sonavel-rc and the server exports. Tests load it with
# LoadLibrary and through the registry.
set(afx_test_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)
sonavel_add_module(framework-test-module FILE FrameworkTest.ocx DIRECTORY ${afx_test_modules_dir}
  HIDDEN SOURCES ${dir}/module/TestModule.cpp INCLUDE_DIRS ${dir}/module
  FRAMEWORK RESOURCES ${dir}/module/module.res.txt)
add_dependencies(${name} framework-test-module sonavel-rc)
target_include_directories(${name} PRIVATE ${dir}/module)
target_compile_definitions(${name} PRIVATE
  FRAMEWORK_TEST_MODULE="${afx_test_modules_dir}/FrameworkTest.ocx"
  FRAMEWORK_TEST_SOURCES="${dir}/module"
  SONAVEL_RC="$<TARGET_FILE:sonavel-rc>")
