# The desktop session: the X11 desktop on xcb (EWMH, ICCCM, X-Resource, MIT-SCREEN-SAVER),
# desktop entries through GIO, and the session's notifications from logind and the
# screen saver through QtDBus.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core DBus)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh xcb-icccm xcb-res xcb-screensaver)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)

add_library(brelo_platform_linux_desktop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/XcbConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppIdentity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ForwardHold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowTracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetachedLaunch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationHub.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogindSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenSaverWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxNotifications.cpp
)
set_target_properties(brelo_platform_linux_desktop PROPERTIES AUTOMOC ON)
target_link_libraries(brelo_platform_linux_desktop
  PUBLIC brelo_platform Qt6::Core Qt6::DBus PkgConfig::XCB
  PRIVATE PkgConfig::GIO_UNIX Threads::Threads brelo_platform_linux_browser_aliases)
brelo_warnings(brelo_platform_linux_desktop)
target_link_libraries(brelo_platform_linux INTERFACE brelo_platform_linux_desktop)
