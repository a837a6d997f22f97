brelo_bench(bench-browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser/DomainBench.cpp
  LIBS brelo_main)
