# The KDE Plasma desktop under Wayland: Brelo's script inside KWin, loaded over D-Bus and
# built into the application (KWin reads it from a file Brelo writes), its client here
# over QtDBus, and the idle time on Brelo's own Wayland connection.
file(READ ${CMAKE_CURRENT_LIST_DIR}/script/brelo.js BRELO_KWIN_SCRIPT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/script/brelo.js)
configure_file(${CMAKE_CURRENT_LIST_DIR}/script/KWinScriptSource.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/linux/kwin/KWinScriptSource.h @ONLY)

add_library(brelo_platform_linux_kwin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KWinWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KWinScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KWinWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KWinDesktop.cpp
)
set_target_properties(brelo_platform_linux_kwin PROPERTIES AUTOMOC ON)
target_include_directories(brelo_platform_linux_kwin PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(brelo_platform_linux_kwin
  PUBLIC brelo_platform_linux_session brelo_platform_linux_wayland Qt6::Core Qt6::DBus)
brelo_warnings(brelo_platform_linux_kwin)
