# Front-tab reading over the accessibility bus: the event handling and the reading on a
# fake bus, the alias table, and (wrapped by scripts/test-env for a private session bus)
# a real accessibility bus with Debian's Chromium under a virtual display.
pkg_check_modules(ATSPI_CONSTANTS REQUIRED atspi-2)

brelo_test(test-atspi-scripting
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AtspiScriptingTest.cpp
  LIBS brelo_main brelo_platform_linux_atspi)
target_include_directories(test-atspi-scripting SYSTEM PRIVATE ${ATSPI_CONSTANTS_INCLUDE_DIRS})

brelo_test(test-browser-aliases
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserAliasesTest.cpp
  LIBS brelo_main brelo_platform_linux_browser_aliases)

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/test-env)
# GSettings in memory: switching accessibility on must not touch the machine's settings.
brelo_test(test-atspi-chromium
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AtspiChromiumTest.cpp
  LIBS brelo_main brelo_platform_linux_atspi PkgConfig::HTTPLIB PkgConfig::GIO Threads::Threads
  ENV GSETTINGS_BACKEND=memory)
target_include_directories(test-atspi-chromium SYSTEM PRIVATE ${ATSPI_CONSTANTS_INCLUDE_DIRS})
unset(CMAKE_CROSSCOMPILING_EMULATOR)
