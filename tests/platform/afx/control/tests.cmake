# The framework's test control built as an in-process server (AfxTestCtrl.ocx, with its
# resources and type library), and a small program that registers it from a process of its own.
set(afxctl_modules_dir ${CMAKE_BINARY_DIR}/bin/testmodules)
sonavel_add_module(afxctl-test-control FILE AfxTestCtrl.ocx DIRECTORY ${afxctl_modules_dir}
  SOURCES ${dir}/module/ControlModule.cpp ${dir}/TestCtrl.cpp INCLUDE_DIRS ${dir}
  FRAMEWORK RESOURCES ${dir}/module/control.res.txt)

add_executable(afxctl-test-register ${dir}/module/RegisterMain.cpp)
target_link_libraries(afxctl-test-register PRIVATE sonavel-platform)
set_target_properties(afxctl-test-register PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${afxctl_modules_dir})

add_dependencies(${name} afxctl-test-control afxctl-test-register)
target_compile_definitions(${name} PRIVATE
  TEST_CONTROL_MODULE="${afxctl_modules_dir}/AfxTestCtrl.ocx"
  TEST_REGISTER_PROGRAM="${afxctl_modules_dir}/afxctl-test-register")
