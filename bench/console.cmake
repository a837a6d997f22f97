brelo_bench(bench-console
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/console/DayPageBench.cpp
  LIBS family-service-core)
