# Secure local storage: OpenSSL for the cryptography, POSIX files, the Secret Service
# through libsecret.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

add_library(brelo_platform_linux_storage STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OpenSslCrypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PosixFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibsecretStore.cpp
)
target_link_libraries(brelo_platform_linux_storage PUBLIC brelo_platform PRIVATE OpenSSL::Crypto PkgConfig::LIBSECRET)
brelo_warnings(brelo_platform_linux_storage)
target_link_libraries(brelo_platform_linux INTERFACE brelo_platform_linux_storage)
