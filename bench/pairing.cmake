brelo_bench(bench-pairing SOURCES ${CMAKE_CURRENT_LIST_DIR}/pairing/PairingCodeBench.cpp LIBS brelo_main)
