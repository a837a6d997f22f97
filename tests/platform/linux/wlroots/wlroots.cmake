# The wlroots desktop against the real sway, headless (sway-session, as uid 1000 when run
# as root): native Wayland and Xwayland test windows, and the tests' own window a native
# one too; and a weston of the test's own, which the desktop must not take for wlroots.
set(BRELO_SWAY_SESSION ${CMAKE_CURRENT_LIST_DIR}/sway-session)
add_executable(test-wlroots-desktop ${CMAKE_CURRENT_LIST_DIR}/WlrootsDesktopTest.cpp)
target_link_libraries(test-wlroots-desktop PRIVATE brelo_platform_linux_desktop Qt6::Gui
  nlohmann_json::nlohmann_json GTest::gmock_main)
target_include_directories(test-wlroots-desktop PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(test-wlroots-desktop PRIVATE
  BRELO_WAYLAND_TEST_WINDOW="$<TARGET_FILE:brelo-wayland-test-window>"
  BRELO_TEST_WINDOW="$<TARGET_FILE:brelo-test-window>")
add_dependencies(test-wlroots-desktop brelo-wayland-test-window brelo-test-window)
brelo_warnings(test-wlroots-desktop)
# Its window is a Wayland one: what Qt's Wayland plugin leaves at the end is not ours
# (tests/support/lsan-qt-wayland.supp), and without a title bar of Qt's own (sway draws
# the frames) no EGL is set up for it: Mesa's software driver, unloaded at exit with
# memory it still holds, would show as a leak in a library LeakSanitizer cannot name. Set
# by env in front of the session: the discovered tests would take only the first of
# several variables as their ENVIRONMENT.
set(BRELO_SWAY_TEST_ENVIRONMENT
  QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 LANG=zh_CN.UTF-8
  LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-qt-wayland.supp)
set_target_properties(test-wlroots-desktop PROPERTIES
  CROSSCOMPILING_EMULATOR "/usr/bin/env;${BRELO_SWAY_TEST_ENVIRONMENT};${BRELO_SWAY_SESSION}")
gtest_discover_tests(test-wlroots-desktop DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)
