# The desktop session against the real thing: desktop entries and /proc in temporary
# folders, programs started from the tests, and (wrapped by desktop-session) an X server
# with a window manager and python3-dbusmock's logind and screen savers on private buses.
pkg_check_modules(XCB_CLIENT REQUIRED IMPORTED_TARGET xcb)
add_executable(brelo-test-window ${CMAKE_CURRENT_LIST_DIR}/x11/TestWindow.cpp)
target_link_libraries(brelo-test-window PRIVATE PkgConfig::XCB_CLIENT)
brelo_warnings(brelo-test-window)
add_executable(brelo-record-arguments ${CMAKE_CURRENT_LIST_DIR}/RecordArguments.cpp)
brelo_warnings(brelo-record-arguments)

brelo_test(test-desktop-entries
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopEntriesTest.cpp
  LIBS brelo_platform_linux_desktop brelo_test_support)

brelo_test(test-desktop-choice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopChoiceTest.cpp
  LIBS brelo_platform_linux_desktop)

brelo_test(test-process-info
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessInfoTest.cpp
  LIBS brelo_platform_linux_desktop)

brelo_test(test-open-url
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OpenUrlTest.cpp
  LIBS brelo_platform_linux_desktop brelo_test_support)
target_compile_definitions(test-open-url PRIVATE BRELO_RECORD_ARGUMENTS="$<TARGET_FILE:brelo-record-arguments>")
add_dependencies(test-open-url brelo-record-arguments)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/desktop-session)
brelo_test(test-x11-desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11/X11DesktopTest.cpp
  LIBS brelo_platform_linux_desktop brelo_test_support)
target_compile_definitions(test-x11-desktop PRIVATE BRELO_TEST_WINDOW="$<TARGET_FILE:brelo-test-window>")
add_dependencies(test-x11-desktop brelo-test-window)

brelo_test(test-linux-notifications
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LinuxNotificationsTest.cpp
  LIBS brelo_platform_linux_desktop brelo_test_support)
target_compile_definitions(test-linux-notifications
  PRIVATE BRELO_LOGIND_TEMPLATE="${CMAKE_CURRENT_LIST_DIR}/logind_sessions.py")
unset(CMAKE_CROSSCOMPILING_EMULATOR)

brelo_test(test-app-identity
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppIdentityTest.cpp
  LIBS brelo_platform_linux_desktop brelo_test_support)
