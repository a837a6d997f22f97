# The HTTP client over real HTTPS on loopback, against a test server that misbehaves on
# purpose. Its certificates are made at build time.
set(BRELO_HTTP_TEST_CERTIFICATES ${CMAKE_CURRENT_BINARY_DIR}/http-test-certificates)
add_custom_command(
  OUTPUT ${BRELO_HTTP_TEST_CERTIFICATES}/ca-server.pem
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/make-test-certificates.sh ${BRELO_HTTP_TEST_CERTIFICATES}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make-test-certificates.sh
  COMMENT "Making certificates for the HTTPS tests")
add_custom_target(http-test-certificates DEPENDS ${BRELO_HTTP_TEST_CERTIFICATES}/ca-server.pem)

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL 3 REQUIRED COMPONENTS SSL)

brelo_test(test-curl-http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CurlHttpTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TlsTestServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeptAliveServer.cpp
  LIBS brelo_main brelo_platform_linux_http brelo_platform_fake_loop PkgConfig::HTTPLIB PkgConfig::CURL OpenSSL::SSL
    Threads::Threads)
target_compile_definitions(test-curl-http PRIVATE BRELO_TEST_CERTIFICATES="${BRELO_HTTP_TEST_CERTIFICATES}")
add_dependencies(test-curl-http http-test-certificates)

# The same requests against the real local family service.
if(TARGET family-service)
  brelo_test(test-family-service-protocol
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FamilyServiceTest.cpp
    LIBS brelo_main brelo_platform_linux_http brelo_platform_fake_loop)
  target_compile_definitions(test-family-service-protocol PRIVATE BRELO_FAMILY_SERVICE="$<TARGET_FILE:family-service>")
  add_dependencies(test-family-service-protocol family-service)
endif()
