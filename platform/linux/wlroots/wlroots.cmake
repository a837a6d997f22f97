# The wlroots compositors (sway, Hyprland, labwc, river, wayfire): the windows through
# wlr-foreign-toplevel-management, the idle time through ext-idle-notify or KDE's idle
# protocol, on a Wayland connection of Brelo's own (platform/linux/wayland); on sway also
# its IPC socket.
find_package(Qt6 6.4 REQUIRED COMPONENTS Gui)

add_library(brelo_platform_linux_wlroots STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ForeignToplevels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SwayIpc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WlrootsWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WlrootsApplication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WlrootsDesktop.cpp
)
target_link_libraries(brelo_platform_linux_wlroots
  PUBLIC brelo_platform_linux_session brelo_platform_linux_wayland Qt6::Core
  PRIVATE brelo_wayland_protocols Qt6::Gui nlohmann_json::nlohmann_json)
brelo_warnings(brelo_platform_linux_wlroots)
