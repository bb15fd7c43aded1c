# An ALSA capture plugin over a pipe, loaded by libasound from the configuration a test writes,
# so the capture's poll, overrun and suspend paths run without a sound card.
if(NOT TARGET sonavel-alsa-pipe-plugin)
  add_library(sonavel-alsa-pipe-plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/alsaplugin/PipePlugin.c)
  set_target_properties(sonavel-alsa-pipe-plugin PROPERTIES
    PREFIX "lib"
    OUTPUT_NAME asound_module_pcm_sonavel_pipe
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/testmodules)
  # PIC: libasound's headers then name the entry point as a loadable module does.
  target_compile_definitions(sonavel-alsa-pipe-plugin PRIVATE PIC)
  target_link_libraries(sonavel-alsa-pipe-plugin PRIVATE asound)
endif()
add_dependencies(${name} sonavel-alsa-pipe-plugin)
target_compile_definitions(${name} PRIVATE
  SONAVEL_ALSA_PIPE_PLUGIN="$<TARGET_FILE:sonavel-alsa-pipe-plugin>")
