# Modules the COM tests load with dlopen: one with resources and plain exports, one in-process
# COM server. They land in build/bin/testmodules under Windows-style file names.
set(test_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)

add_library(test-resource-module MODULE ${dir}/modules/ResourceModule.cpp)
target_include_directories(test-resource-module PRIVATE ${PROJECT_SOURCE_DIR}/platform)
set_target_properties(test-resource-module PROPERTIES
  PREFIX "" OUTPUT_NAME "TestResources" SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY ${test_modules_dir})

add_dependencies(${name} test-resource-module)
target_compile_definitions(${name} PRIVATE
  TEST_MODULES_DIR="${test_modules_dir}"
  TEST_RESOURCE_MODULE="${test_modules_dir}/TestResources.dll")

# A module with type library descriptions as its TYPELIB resources.
add_library(test-typelib-module MODULE ${dir}/modules/TypeLibModule.cpp)
target_include_directories(test-typelib-module PRIVATE ${PROJECT_SOURCE_DIR}/platform)
set_target_properties(test-typelib-module PROPERTIES
  PREFIX "" OUTPUT_NAME "TestTypeLib" SUFFIX ".ocx"
  LIBRARY_OUTPUT_DIRECTORY ${test_modules_dir})
add_dependencies(${name} test-typelib-module)
target_compile_definitions(${name} PRIVATE
  TEST_TYPELIB_MODULE="${test_modules_dir}/TestTypeLib.ocx")
