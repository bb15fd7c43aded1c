# The renderer's playback tests put the system's own source filter over a memory stream into a
# real graph, as the memory player does.
target_link_libraries(${name} PRIVATE sonavel-memsource sonavel-playback)
