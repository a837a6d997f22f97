find_program(BRELO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
brelo_bench(bench-console
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/console/DayPageBench.cpp
  LIBS family-service-core)
target_compile_definitions(bench-console PRIVATE
  POSTGRES_SERVER="${PROJECT_SOURCE_DIR}/scripts/postgres_server.py"
  SYSTEM_PYTHON="${BRELO_SYSTEM_PYTHON}")
