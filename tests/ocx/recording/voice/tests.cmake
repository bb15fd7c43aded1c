# The voice test on a control made in the test program itself (the control's library with the
# framework's per-module part, as a module links them), so its members can be called directly.
target_link_libraries(${name} PRIVATE sonavel-control)
sonavel_link_framework(${name})
