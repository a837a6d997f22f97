# Warnings for our own targets; generated and third-party code keeps the compiler defaults.
function(brelo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wconversion -Wsign-conversion -Wold-style-cast)
  if(BRELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
