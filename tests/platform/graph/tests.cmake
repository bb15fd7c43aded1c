# The graph's tests drive the system's own source filter over a memory stream, as a real
# playback does.
target_link_libraries(${name} PRIVATE sonavel-memsource sonavel-playback)
