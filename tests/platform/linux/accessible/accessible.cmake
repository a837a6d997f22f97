# The accessibility-bus desktop against a real weston, nested in sway headless
# (sway-session, as uid 1000 when run as root), with GTK windows on the session's
# accessibility bus.
pkg_check_modules(ATSPI_TESTS REQUIRED atspi-2)
add_executable(test-accessible-desktop ${CMAKE_CURRENT_LIST_DIR}/AccessibleDesktopTest.cpp)
target_link_libraries(test-accessible-desktop PRIVATE brelo_platform_linux_desktop brelo_platform_linux_atspi
  brelo_platform_linux_process Qt6::DBus GTest::gtest)
target_include_directories(test-accessible-desktop PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(test-accessible-desktop SYSTEM PRIVATE ${ATSPI_TESTS_INCLUDE_DIRS})
brelo_warnings(test-accessible-desktop)
set_target_properties(test-accessible-desktop PROPERTIES
  CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/platform/linux/wlroots/sway-session")
gtest_discover_tests(test-accessible-desktop DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)

# Whose claim to the focus is taken, on a bus and process folders of the test's own.
add_executable(test-focused-toplevel ${CMAKE_CURRENT_LIST_DIR}/FocusedToplevelTest.cpp)
target_link_libraries(test-focused-toplevel PRIVATE brelo_platform_linux_accessible GTest::gtest_main)
target_include_directories(test-focused-toplevel PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(test-focused-toplevel SYSTEM PRIVATE ${ATSPI_TESTS_INCLUDE_DIRS})
brelo_warnings(test-focused-toplevel)
gtest_discover_tests(test-focused-toplevel)
