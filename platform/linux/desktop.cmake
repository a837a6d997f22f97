# The desktop session. What every kind of desktop shares (the session's notifications
# from logind and the screen saver through QtDBus, desktop entries through GIO, /proc,
# starting programs) is one library; each kind of desktop is a folder of its own, and
# brelo_platform_linux_desktop gathers them with the one place that picks between them.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core DBus)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)

# What /proc says of other processes (GLib only), also for the accessibility bus's peers.
add_library(brelo_platform_linux_process STATIC ${CMAKE_CURRENT_LIST_DIR}/ProcessInfo.cpp)
target_link_libraries(brelo_platform_linux_process PUBLIC brelo_platform PRIVATE PkgConfig::GIO_UNIX)
brelo_warnings(brelo_platform_linux_process)

add_library(brelo_platform_linux_session STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppIdentity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetachedLaunch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationHub.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogindSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenSaverWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxNotifications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxDesktop.cpp
)
set_target_properties(brelo_platform_linux_session PROPERTIES AUTOMOC ON)
target_link_libraries(brelo_platform_linux_session
  PUBLIC brelo_platform Qt6::Core Qt6::DBus
  PRIVATE PkgConfig::GIO_UNIX Threads::Threads brelo_platform_linux_browser_aliases
  PUBLIC brelo_platform_linux_process)
brelo_warnings(brelo_platform_linux_session)

include(${CMAKE_CURRENT_LIST_DIR}/x11/x11.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gnome/gnome.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/wayland/wayland.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/wlroots/wlroots.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/kwin/kwin.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/accessible/accessible.cmake)

add_library(brelo_platform_linux_desktop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/NoForegroundDesktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopChoice.cpp
)
target_link_libraries(brelo_platform_linux_desktop
  PUBLIC brelo_platform_linux_session brelo_platform_linux_x11 brelo_platform_linux_gnome
    brelo_platform_linux_wlroots brelo_platform_linux_kwin brelo_platform_linux_accessible
  PRIVATE brelo_platform_linux_atspi)
brelo_warnings(brelo_platform_linux_desktop)
target_link_libraries(brelo_platform_linux INTERFACE brelo_platform_linux_desktop)
