# What the application needs besides the desktop session: the login item as an XDG
# autostart entry (no Qt); the process itself: its single-instance lock and its hardening
# (no Qt); the Qt main loop, termination signals, the exit watch, clipboard and the socket a
# later launch asks to show the window through; background threads.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)

add_library(brelo_platform_linux_login STATIC ${CMAKE_CURRENT_LIST_DIR}/XdgAutostart.cpp)
target_link_libraries(brelo_platform_linux_login PUBLIC brelo_platform PRIVATE PkgConfig::ICU)
brelo_warnings(brelo_platform_linux_login)

add_library(brelo_platform_linux_instance STATIC
  ${CMAKE_CURRENT_LIST_DIR}/InstanceLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessHardening.cpp
)
target_link_libraries(brelo_platform_linux_instance PUBLIC brelo_platform)
brelo_warnings(brelo_platform_linux_instance)

add_library(brelo_platform_linux_qt STATIC
  ${CMAKE_CURRENT_LIST_DIR}/QtMainLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitOnSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExitWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtClipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThreadBackground.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstanceSocket.cpp
)
target_link_libraries(brelo_platform_linux_qt PUBLIC brelo_platform PRIVATE Qt6::Core Qt6::Gui Threads::Threads)
brelo_warnings(brelo_platform_linux_qt)

target_link_libraries(brelo_platform_linux INTERFACE brelo_platform_linux_login brelo_platform_linux_instance
  brelo_platform_linux_qt)
