# The HTTP client on libcurl (OpenSSL flavour).
add_library(brelo_platform_linux_http STATIC ${CMAKE_CURRENT_LIST_DIR}/CurlHttp.cpp)
target_link_libraries(brelo_platform_linux_http PUBLIC brelo_platform PRIVATE PkgConfig::CURL Threads::Threads)
brelo_warnings(brelo_platform_linux_http)
target_link_libraries(brelo_platform_linux INTERFACE brelo_platform_linux_http)
