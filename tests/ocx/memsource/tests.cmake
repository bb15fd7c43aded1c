target_link_libraries(${name} PRIVATE sonavel-memsource)
target_link_libraries(${name} PRIVATE sonavel-playback)
