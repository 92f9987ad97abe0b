# The project's warnings, for its own build and for the builds it nests (the
# Windows test programs, the clang fuzz build), which include this file too.
include_guard(DIRECTORY)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
  if(GYROTAP_WERROR)
    add_compile_options(-Werror)
    # GCC's maybe-uninitialized analysis misfires under the sanitizers'
    # instrumentation (on the standard library's std::function inside
    # std::regex, which the tests use); there it stays a warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      add_compile_options(-Wno-error=maybe-uninitialized)
    endif()
  endif()
endif()
