brelo_bench(bench-vault
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault/VaultBench.cpp
  LIBS brelo_main brelo_platform_fake_storage brelo_platform_linux_storage)
