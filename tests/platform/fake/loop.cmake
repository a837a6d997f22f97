brelo_test(test-fake-loop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ManualLoopTest.cpp
  LIBS brelo_platform_fake_loop)
