brelo_bench(bench-protocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol/ProtocolBench.cpp LIBS brelo_main)
