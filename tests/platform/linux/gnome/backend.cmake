# The GNOME Shell desktop against the real shell (wrapped by gnome-session): a native
# Wayland test window, and the tests, whose own window is a native one too.
find_package(Qt6 6.4 REQUIRED COMPONENTS Gui)
add_executable(brelo-wayland-test-window ${CMAKE_CURRENT_LIST_DIR}/WaylandTestWindow.cpp)
target_link_libraries(brelo-wayland-test-window PRIVATE Qt6::Gui)
brelo_warnings(brelo-wayland-test-window)

brelo_test(test-gnome-shell-window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellWindowTest.cpp
  LIBS brelo_platform_linux_gnome)

set(BRELO_GNOME_SESSION ${CMAKE_CURRENT_LIST_DIR}/gnome-session)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRELO_GNOME_SESSION})

add_executable(test-gnome-desktop ${CMAKE_CURRENT_LIST_DIR}/GnomeDesktopTest.cpp)
target_link_libraries(test-gnome-desktop PRIVATE brelo_platform_linux_desktop Qt6::Gui GTest::gmock_main)
target_include_directories(test-gnome-desktop PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(test-gnome-desktop PRIVATE
  BRELO_WAYLAND_TEST_WINDOW="$<TARGET_FILE:brelo-wayland-test-window>"
  BRELO_TEST_WINDOW="$<TARGET_FILE:brelo-test-window>")
add_dependencies(test-gnome-desktop brelo-wayland-test-window brelo-test-window)
brelo_warnings(test-gnome-desktop)
# Its window is a Wayland one: what Qt's Wayland plugin leaves at the end is not ours
# (tests/support/lsan-qt-wayland.supp), and without a title bar Qt loads no EGL, whose
# software driver is unloaded at exit with memory it still holds, unnameable by then.
set(environment
  QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 LANG=zh_CN.UTF-8
  LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-qt-wayland.supp
  BRELO_GNOME_EXTENSIONS=${BRELO_GNOME_EXTENSIONS_DIR}/brelo-43@app.brelo.client)
# Set by env in front of the session: the discovered tests would take only the first of
# several variables as their ENVIRONMENT.
set_target_properties(test-gnome-desktop PROPERTIES
  CROSSCOMPILING_EMULATOR "/usr/bin/env;${environment};${BRELO_GNOME_SESSION}")
gtest_discover_tests(test-gnome-desktop DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)

brelo_test(test-gnome-without-extension
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GnomeWithoutExtensionTest.cpp
  LIBS brelo_platform_linux_gnome)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
