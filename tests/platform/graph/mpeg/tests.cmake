target_link_libraries(${name} PRIVATE sonavel-playback)
