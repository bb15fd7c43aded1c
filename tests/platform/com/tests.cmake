# Modules the COM tests load with dlopen: one with resources and plain exports, one in-process
# COM server (TestServer.h names its classes). They land in build/bin/testmodules under
# Windows-style file names.
set(test_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)
# GCC makes inline variables (the GUID constants) unique symbols, which keep a module loaded for
# ever after its last dlclose; the modules are built without them so that they can unload.
set(module_options "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(module_options -fno-gnu-unique)
endif()

add_library(test-resource-module MODULE ${dir}/modules/ResourceModule.cpp)
target_include_directories(test-resource-module PRIVATE ${PROJECT_SOURCE_DIR}/platform)
target_compile_options(test-resource-module PRIVATE ${module_options})
set_target_properties(test-resource-module PROPERTIES
  PREFIX "" OUTPUT_NAME "TestResources" SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY ${test_modules_dir})

add_dependencies(${name} test-resource-module)
target_compile_definitions(${name} PRIVATE
  TEST_MODULES_DIR="${test_modules_dir}"
  TEST_RESOURCE_MODULE="${test_modules_dir}/TestResources.dll")

add_library(test-server-module MODULE ${dir}/modules/TestServer.cpp)
target_include_directories(test-server-module PRIVATE ${PROJECT_SOURCE_DIR}/platform)
target_compile_options(test-server-module PRIVATE ${module_options})
set_target_properties(test-server-module PROPERTIES
  PREFIX "" OUTPUT_NAME "TestServer" SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY ${test_modules_dir})
add_dependencies(${name} test-server-module)
target_compile_definitions(${name} PRIVATE
  TEST_SERVER_MODULE="${test_modules_dir}/TestServer.dll")

# A module with type library descriptions as its TYPELIB resources.
add_library(test-typelib-module MODULE ${dir}/modules/TypeLibModule.cpp)
target_include_directories(test-typelib-module PRIVATE ${PROJECT_SOURCE_DIR}/platform)
target_compile_options(test-typelib-module PRIVATE ${module_options})
set_target_properties(test-typelib-module PROPERTIES
  PREFIX "" OUTPUT_NAME "TestTypeLib" SUFFIX ".ocx"
  LIBRARY_OUTPUT_DIRECTORY ${test_modules_dir})
add_dependencies(${name} test-typelib-module)
target_compile_definitions(${name} PRIVATE
  TEST_TYPELIB_MODULE="${test_modules_dir}/TestTypeLib.ocx")
