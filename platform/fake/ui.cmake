# The login item and the clipboard of the user interface.
add_library(brelo_platform_fake_ui STATIC ${CMAKE_CURRENT_LIST_DIR}/FakeLoginItems.cpp)
target_link_libraries(brelo_platform_fake_ui PUBLIC brelo_platform)
brelo_warnings(brelo_platform_fake_ui)
target_link_libraries(brelo_platform_fake INTERFACE brelo_platform_fake_ui)
