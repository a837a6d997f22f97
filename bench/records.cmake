brelo_bench(bench-records SOURCES ${CMAKE_CURRENT_LIST_DIR}/records/RecordsBench.cpp LIBS brelo_main)
