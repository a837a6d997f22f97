# The KDE Plasma desktop against the real KWin (wrapped by kwin-session): the native
# Wayland test window of the GNOME tests, the X11 one under Xwayland, and input through
# KWin's fake input protocol (brelo-kwin-fake-input, in tools/).
brelo_test(test-kwin-window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KWinWindowTest.cpp
  LIBS brelo_platform_linux_kwin)

set(BRELO_KWIN_SESSION ${CMAKE_CURRENT_LIST_DIR}/kwin-session)
add_executable(test-kwin-desktop ${CMAKE_CURRENT_LIST_DIR}/KWinDesktopTest.cpp)
target_link_libraries(test-kwin-desktop PRIVATE brelo_platform_linux_desktop Qt6::Gui GTest::gmock_main)
target_include_directories(test-kwin-desktop PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(test-kwin-desktop PRIVATE
  BRELO_WAYLAND_TEST_WINDOW="$<TARGET_FILE:brelo-wayland-test-window>"
  BRELO_TEST_WINDOW="$<TARGET_FILE:brelo-test-window>"
  BRELO_KWIN_FAKE_INPUT="$<TARGET_FILE:brelo-kwin-fake-input>")
add_dependencies(test-kwin-desktop brelo-wayland-test-window brelo-test-window brelo-kwin-fake-input)
brelo_warnings(test-kwin-desktop)
# Its window is a Wayland one: what Qt's Wayland plugin leaves at the end is not ours
# (tests/support/lsan-qt-wayland.supp), nor what the plug-in that draws the windows' own
# decorations leaves, which is unloaded before the leaks are looked for (KWin draws them).
set(environment
  QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 LANG=zh_CN.UTF-8
  LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-qt-wayland.supp)
set_target_properties(test-kwin-desktop PROPERTIES
  CROSSCOMPILING_EMULATOR "/usr/bin/env;${environment};${BRELO_KWIN_SESSION}")
gtest_discover_tests(test-kwin-desktop DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
