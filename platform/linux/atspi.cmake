# Front-tab reading over the accessibility bus (AT-SPI2). The calls go through GDBus,
# which is thread-safe and takes a timeout for every call; from libatspi only the
# header of the protocol's constants (roles, states, names) is used.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(ATSPI REQUIRED atspi-2)

add_library(brelo_platform_linux_atspi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GioAccessibilityBus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccessibilityEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrontTabReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AtspiScripting.cpp
)
target_include_directories(brelo_platform_linux_atspi SYSTEM PRIVATE ${ATSPI_INCLUDE_DIRS})
target_link_libraries(brelo_platform_linux_atspi PUBLIC brelo_platform PRIVATE PkgConfig::GIO
  brelo_platform_linux_process)
brelo_warnings(brelo_platform_linux_atspi)
target_link_libraries(brelo_platform_linux INTERFACE brelo_platform_linux_atspi)

# The browsers' desktop-entry ids under the identifiers of the browser tables; the
# desktop's identity lookup applies it.
add_library(brelo_platform_linux_browser_aliases STATIC ${CMAKE_CURRENT_LIST_DIR}/BrowserAliases.cpp)
target_link_libraries(brelo_platform_linux_browser_aliases PUBLIC brelo_platform)
brelo_warnings(brelo_platform_linux_browser_aliases)
target_link_libraries(brelo_platform_linux INTERFACE brelo_platform_linux_browser_aliases)
