# regsvr runs as a child process against the real module, each test on a machine of its own.
add_dependencies(${name} regsvr SONAVEL)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/ocx)
target_compile_definitions(${name} PRIVATE
  REGSVR_PROGRAM="$<TARGET_FILE:regsvr>"
  SONAVEL_MODULE="$<TARGET_FILE:SONAVEL>"
  PLATFORM_LIBRARY="$<TARGET_FILE:sonavel-platform>")

# plrtool runs as a child process on files under the test's root.
add_dependencies(${name} plrtool)
target_compile_definitions(${name} PRIVATE PLRTOOL_PROGRAM="$<TARGET_FILE:plrtool>")
