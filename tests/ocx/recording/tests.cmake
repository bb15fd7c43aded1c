# The recording tests drive the control's test module (built by tests/ocx/control) through its
# class factory, in the test browser of tests/ocx/control, with the multimedia tests' helpers
# for settings and ALSA configurations.
set(control_tests_dir ${PROJECT_SOURCE_DIR}/tests/ocx/control)
target_sources(${name} PRIVATE
  ${control_tests_dir}/SonavelFixture.cpp
  ${control_tests_dir}/TestBrowser.cpp)
add_dependencies(${name} sonavel-control-test-module)
target_include_directories(${name} PRIVATE
  ${PROJECT_SOURCE_DIR}/ocx
  ${control_tests_dir}
  ${control_tests_dir}/module
  ${PROJECT_SOURCE_DIR}/tests/platform/winmm)
target_compile_definitions(${name} PRIVATE
  SONAVEL_TEST_MODULE="${CMAKE_BINARY_DIR}/bin/testmodules/SonavelTest.ocx")
if(SONAVEL_SANITIZE STREQUAL "address")
  # The control's run-time type information lives in the module, which the tests do not link.
  target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
endif()
# The ALSA capture plugin over a pipe that tests/platform/winmm builds.
add_dependencies(${name} sonavel-alsa-pipe-plugin)
target_compile_definitions(${name} PRIVATE
  SONAVEL_ALSA_PIPE_PLUGIN="$<TARGET_FILE:sonavel-alsa-pipe-plugin>")
