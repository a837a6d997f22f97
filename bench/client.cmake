brelo_bench(bench-client SOURCES ${CMAKE_CURRENT_LIST_DIR}/client/ClientBench.cpp
  LIBS brelo_main brelo_platform_fake brelo_platform_linux_storage)
