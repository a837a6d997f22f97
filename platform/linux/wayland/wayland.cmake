# Brelo's own Wayland connection to the compositor (beside the one Qt keeps for the
# windows), and the idle time through it (ext-idle-notify, else KDE's idle protocol),
# shared by the Wayland desktops that have no idle time of their own on the bus; and the
# client code of every protocol they speak, generated with wayland-scanner from the XML
# that Debian ships.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
# Debian has the wlroots protocols only inside the Rust crate of the Wayland protocols,
# and KDE's idle protocol in plasma-wayland-protocols.
find_file(BRELO_WLR_FOREIGN_TOPLEVEL_XML wlr-foreign-toplevel-management-unstable-v1.xml
  PATHS /usr/share/cargo/registry PATH_SUFFIXES wayland-protocols-0.29.4/wlr-protocols/unstable
  NO_DEFAULT_PATH REQUIRED)
find_file(BRELO_KDE_IDLE_XML idle.xml PATHS /usr/share/plasma-wayland-protocols NO_DEFAULT_PATH REQUIRED)

set(protocol_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
set(protocol_sources)
foreach(pair IN ITEMS
    "wlr-foreign-toplevel-management-unstable-v1|${BRELO_WLR_FOREIGN_TOPLEVEL_XML}"
    "ext-idle-notify-v1|${WAYLAND_PROTOCOLS_DIR}/staging/ext-idle-notify/ext-idle-notify-v1.xml"
    "kde-idle|${BRELO_KDE_IDLE_XML}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 xml)
  add_custom_command(
    OUTPUT ${protocol_dir}/${name}-client-protocol.h ${protocol_dir}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${protocol_dir}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${protocol_dir}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${protocol_dir}/${name}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  list(APPEND protocol_sources ${protocol_dir}/${name}-client-protocol.h ${protocol_dir}/${name}-protocol.c)
endforeach()
add_library(brelo_wayland_protocols STATIC ${protocol_sources})
target_include_directories(brelo_wayland_protocols PUBLIC ${protocol_dir})
target_link_libraries(brelo_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)

add_library(brelo_platform_linux_wayland STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WaylandConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaylandIdle.cpp
)
target_link_libraries(brelo_platform_linux_wayland
  PUBLIC brelo_platform Qt6::Core
  PRIVATE brelo_wayland_protocols)
brelo_warnings(brelo_platform_linux_wayland)
