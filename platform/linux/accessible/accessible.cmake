# A Wayland compositor that tells ordinary programs nothing of its windows (weston and the
# like): the front application from the accessibility bus, the idle time from the
# compositor's idle notifications where it offers them.
pkg_check_modules(ATSPI REQUIRED atspi-2)

add_library(brelo_platform_linux_accessible STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FocusedToplevel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccessibleDesktop.cpp
)
target_include_directories(brelo_platform_linux_accessible SYSTEM PRIVATE ${ATSPI_INCLUDE_DIRS})
target_link_libraries(brelo_platform_linux_accessible
  PUBLIC brelo_platform_linux_session brelo_platform_linux_wayland
  PRIVATE brelo_platform_linux_process)
brelo_warnings(brelo_platform_linux_accessible)
