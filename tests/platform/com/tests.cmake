# Modules the COM tests load with dlopen: one with resources and plain exports, one in-process
# COM server (TestServer.h names its classes). They land in build/bin/testmodules under
# Windows-style file names.
set(test_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)

sonavel_add_module(test-resource-module FILE TestResources.dll DIRECTORY ${test_modules_dir}
  SOURCES ${dir}/modules/ResourceModule.cpp)

add_dependencies(${name} test-resource-module)
target_compile_definitions(${name} PRIVATE
  TEST_MODULES_DIR="${test_modules_dir}"
  TEST_RESOURCE_MODULE="${test_modules_dir}/TestResources.dll")

sonavel_add_module(test-server-module FILE TestServer.dll DIRECTORY ${test_modules_dir}
  SOURCES ${dir}/modules/TestServer.cpp)
add_dependencies(${name} test-server-module)
target_compile_definitions(${name} PRIVATE
  TEST_SERVER_MODULE="${test_modules_dir}/TestServer.dll")

# A module with type library descriptions as its TYPELIB resources.
sonavel_add_module(test-typelib-module FILE TestTypeLib.ocx DIRECTORY ${test_modules_dir}
  SOURCES ${dir}/modules/TypeLibModule.cpp)
add_dependencies(${name} test-typelib-module)
target_compile_definitions(${name} PRIVATE
  TEST_TYPELIB_MODULE="${test_modules_dir}/TestTypeLib.ocx")
