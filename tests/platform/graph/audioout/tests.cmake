# The renderer's playback tests put the system's own source filter over a memory stream into a
# real graph, as the memory player does.
target_link_libraries(${name} PRIVATE sonavel-memsource sonavel-playback)

# A paced sound card for the ALSA output's tests, loaded by libasound as an external plugin
# from a configuration the test writes (never the machine's card).
add_library(sonavel-test-card MODULE ${dir}/card/PacedCard.cpp)
target_link_libraries(sonavel-test-card PRIVATE asound)
# The plugin entry point's versioned symbol takes its shared-object form.
target_compile_definitions(sonavel-test-card PRIVATE PIC)
set_target_properties(sonavel-test-card PROPERTIES
  PREFIX "" OUTPUT_NAME "libasound_module_pcm_sonavel_card"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/testmodules)
add_dependencies(${name} sonavel-test-card)
target_compile_definitions(${name} PRIVATE
  SONAVEL_TEST_CARD="$<TARGET_FILE:sonavel-test-card>")
