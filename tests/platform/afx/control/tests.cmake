# The framework's test control built as an in-process server (AfxTestCtrl.ocx, with its
# resources and type library), and a small program that registers it from a process of its own.
set(afxctl_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)
set(afxctl_module_options "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Without GNU unique symbols the module can unload after its last dlclose.
  set(afxctl_module_options -fno-gnu-unique)
endif()

add_library(afxctl-test-control MODULE ${dir}/module/ControlModule.cpp ${dir}/TestCtrl.cpp)
target_include_directories(afxctl-test-control PRIVATE ${PROJECT_SOURCE_DIR}/platform ${dir})
target_compile_options(afxctl-test-control PRIVATE ${afxctl_module_options})
sonavel_add_resources(afxctl-test-control ${dir}/module/control.res.txt)
sonavel_link_framework(afxctl-test-control)
set_target_properties(afxctl-test-control PROPERTIES
  PREFIX "" OUTPUT_NAME "AfxTestCtrl" SUFFIX ".ocx"
  LIBRARY_OUTPUT_DIRECTORY ${afxctl_modules_dir})

add_executable(afxctl-test-register ${dir}/module/RegisterMain.cpp)
target_link_libraries(afxctl-test-register PRIVATE sonavel-platform)
set_target_properties(afxctl-test-register PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${afxctl_modules_dir})

add_dependencies(${name} afxctl-test-control afxctl-test-register)
target_compile_definitions(${name} PRIVATE
  TEST_CONTROL_MODULE="${afxctl_modules_dir}/AfxTestCtrl.ocx"
  TEST_REGISTER_PROGRAM="${afxctl_modules_dir}/afxctl-test-register")
