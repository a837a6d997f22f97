# The GNOME Shell desktop: Brelo's extension inside the shell, made for GNOME Shell 43 and
# 44 (scripts with the legacy imports) and for 45 and later (ES modules) from one source,
# and its client here over QtDBus.
add_library(brelo_platform_linux_gnome STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ShellWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MutterIdleMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GnomeShell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GnomeWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GnomeDesktop.cpp
)
set_target_properties(brelo_platform_linux_gnome PROPERTIES AUTOMOC ON)
target_link_libraries(brelo_platform_linux_gnome PUBLIC brelo_platform_linux_session Qt6::Core Qt6::DBus)
brelo_warnings(brelo_platform_linux_gnome)

set(BRELO_GNOME_EXTENSION_SOURCE ${CMAKE_CURRENT_LIST_DIR}/extension)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BRELO_GNOME_EXTENSION_SOURCE}/BreloShell.js)
file(READ ${BRELO_GNOME_EXTENSION_SOURCE}/BreloShell.js BRELO_SHELL_CORE)
foreach(variant IN ITEMS 43 45)
  if(variant EQUAL 43)
    set(BRELO_EXTENSION_UUID brelo-43@app.brelo.client)
    set(BRELO_SHELL_VERSIONS "\"43\", \"44\"")
  else()
    set(BRELO_EXTENSION_UUID brelo@app.brelo.client)
    set(BRELO_SHELL_VERSIONS "\"45\", \"46\", \"47\", \"48\", \"49\", \"50\"")
  endif()
  configure_file(${BRELO_GNOME_EXTENSION_SOURCE}/extension-${variant}.js.in
    ${BRELO_GNOME_EXTENSIONS_DIR}/${BRELO_EXTENSION_UUID}/extension.js @ONLY)
  configure_file(${BRELO_GNOME_EXTENSION_SOURCE}/metadata.json.in
    ${BRELO_GNOME_EXTENSIONS_DIR}/${BRELO_EXTENSION_UUID}/metadata.json @ONLY)
endforeach()
