# The storage implementations against the real thing: OpenSSL, files in a temporary
# folder, and gnome-keyring.
brelo_test(test-openssl-crypto
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OpenSslCryptoTest.cpp
  LIBS brelo_platform_linux_storage)

brelo_test(test-posix-files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PosixFilesTest.cpp
  LIBS brelo_platform_linux_storage brelo_test_support)

# Each of these tests runs in a bus and keyring of its own: scripts/test-env wraps the
# executable (CMake's "emulator" is the command every test run is prefixed with).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/test-env)
brelo_test(test-libsecret-store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibsecretStoreTest.cpp
  LIBS brelo_platform_linux_storage PkgConfig::LIBSECRET)
# The controller waiting for that keyring, on the controller tests' harness.
brelo_test(test-secrets-wait
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecretsWaitTest.cpp ${PROJECT_SOURCE_DIR}/tests/main/client/ClientHarness.cpp
  LIBS brelo_main brelo_platform_fake brelo_platform_linux_storage PkgConfig::LIBSECRET
  ENV TZ=UTC)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
