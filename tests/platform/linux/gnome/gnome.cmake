# The GNOME session harness (gnome-session: GNOME Shell headless on Wayland, as uid 1000
# when run as root) checked against the real shell: native Wayland and Xwayland windows,
# their applications and processes, focus, clicks, typing and mutter's idle time.
find_program(BRELO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_test(NAME gnome-session
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/gnome-session ${BRELO_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/gnome_session_test.py)
set_tests_properties(gnome-session PROPERTIES TIMEOUT 120)
