# Sync requests per second at the family service with 1,000 paired devices, on SQLite and
# on a PostgreSQL server the benchmark starts (scripts/postgres_server.py).
pkg_check_modules(BENCH_SYNC_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
brelo_bench(bench-sync
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/service/SyncBench.cpp
  LIBS family-service-core PkgConfig::BENCH_SYNC_HTTPLIB nlohmann_json::nlohmann_json Threads::Threads)
target_compile_definitions(bench-sync PRIVATE
  FAMILY_SERVICE_BINARY="$<TARGET_FILE:family-service>"
  POSTGRES_SERVER="${PROJECT_SOURCE_DIR}/scripts/postgres_server.py"
  SYSTEM_PYTHON="${BRELO_SYSTEM_PYTHON}")
add_dependencies(bench-sync family-service)
