# Secure local storage: a secret store and a file system in memory, both failing on demand.
add_library(brelo_platform_fake_storage STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MemorySecretStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemoryFiles.cpp
)
target_link_libraries(brelo_platform_fake_storage PUBLIC brelo_platform)
brelo_warnings(brelo_platform_fake_storage)
target_link_libraries(brelo_platform_fake INTERFACE brelo_platform_fake_storage)
