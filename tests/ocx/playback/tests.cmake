# The player and the plr scrambling are tested in-process over sonavel-playback. The control's
# playback is tested through the control's test module (built by tests/ocx/control), with the
# recording tests' fixture for a control in a page, its microphones and its message loop, and
# plrtool to make plr files.
target_link_libraries(${name} PRIVATE sonavel-playback sonavel-graph-run
  sonavel-test-recording-fixture)
add_dependencies(${name} plrtool)
target_compile_definitions(${name} PRIVATE PLRTOOL_PROGRAM="$<TARGET_FILE:plrtool>")
if(SONAVEL_SANITIZE STREQUAL "address")
  # The control's run-time type information lives in the module, which the tests do not link.
  target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
endif()
