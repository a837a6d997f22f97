# The X11 desktop on xcb: EWMH and ICCCM for the windows, X-Resource for their
# processes, SYNC's IDLETIME alarms for the idle time (MIT-SCREEN-SAVER where the server has
# no IDLETIME).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh xcb-icccm xcb-res xcb-screensaver xcb-sync)

add_library(brelo_platform_linux_x11 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/XcbConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ForwardHold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenLockWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowTracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Desktop.cpp
)
target_link_libraries(brelo_platform_linux_x11
  PUBLIC brelo_platform_linux_session PkgConfig::XCB
  PRIVATE Qt6::Core)
brelo_warnings(brelo_platform_linux_x11)
