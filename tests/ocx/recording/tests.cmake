# The recording tests drive the control's test module (built by tests/ocx/control) through its
# class factory, in the test browser, with the multimedia tests' helpers for settings and ALSA
# configurations (tests/fixtures).
target_link_libraries(${name} PRIVATE sonavel-test-recording-fixture)
if(SONAVEL_SANITIZE STREQUAL "address")
  # The control's run-time type information lives in the module, which the tests do not link.
  target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
endif()
# The ALSA capture plugin over a pipe that tests/platform/winmm builds.
add_dependencies(${name} sonavel-alsa-pipe-plugin)
target_compile_definitions(${name} PRIVATE
  SONAVEL_ALSA_PIPE_PLUGIN="$<TARGET_FILE:sonavel-alsa-pipe-plugin>")
