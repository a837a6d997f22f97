# The manual main loop and the HTTP client that the test answers.
add_library(brelo_platform_fake_loop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ManualLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FakeHttp.cpp
)
target_link_libraries(brelo_platform_fake_loop PUBLIC brelo_platform)
brelo_warnings(brelo_platform_fake_loop)
target_link_libraries(brelo_platform_fake INTERFACE brelo_platform_fake_loop)
