# Cross build for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GYROTAP_MINGW_TRIPLE x86_64-w64-mingw32)

# Debian ships each compiler in two thread models. The win32 one needs no
# threading DLL; the posix one pulls in winpthread, linked statically below.
find_program(GYROTAP_MINGW_CC NAMES ${GYROTAP_MINGW_TRIPLE}-gcc-win32 ${GYROTAP_MINGW_TRIPLE}-gcc)
find_program(GYROTAP_MINGW_CXX NAMES ${GYROTAP_MINGW_TRIPLE}-g++-win32 ${GYROTAP_MINGW_TRIPLE}-g++)
find_program(GYROTAP_MINGW_RC NAMES ${GYROTAP_MINGW_TRIPLE}-windres)
if(NOT GYROTAP_MINGW_CC OR NOT GYROTAP_MINGW_CXX)
  message(FATAL_ERROR "${GYROTAP_MINGW_TRIPLE}-gcc and -g++ not found: install mingw-w64 "
                      "(apt-get install mingw-w64)")
endif()
set(CMAKE_C_COMPILER ${GYROTAP_MINGW_CC})
set(CMAKE_CXX_COMPILER ${GYROTAP_MINGW_CXX})
if(GYROTAP_MINGW_RC)
  set(CMAKE_RC_COMPILER ${GYROTAP_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${GYROTAP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The module and programs must run with nothing of the toolchain beside
# them: the compiler's runtime goes into each file. Under the posix thread
# model libstdc++ also needs winpthread, whose DLL the driver names after
# every library of ours; only -static makes it take the archive instead.
set(GYROTAP_MINGW_STATIC_RUNTIME "-static-libgcc -static-libstdc++")
execute_process(COMMAND ${GYROTAP_MINGW_CXX} -v ERROR_VARIABLE GYROTAP_MINGW_VERSION_TEXT
                OUTPUT_QUIET)
if(GYROTAP_MINGW_VERSION_TEXT MATCHES "Thread model: posix")
  string(APPEND GYROTAP_MINGW_STATIC_RUNTIME " -static")
endif()

# One formatter in every file: mingw-w64's own C99 printf and scanf family,
# linked in, and never msvcrt.dll's. The two differ where a user sees it:
# msvcrt prints a NaN with %f as -1.#IND00 or 1.#QNAN0 and an infinity as
# 1.#INF00 where the C99 one (and Linux) print nan and inf, and a log line
# with pieces from both would not read as the Linux log does. C++11 picks
# mingw-w64's already; the definition makes it so for every language level
# and for C. The runtime's own start-up code is built without it and still
# calls msvcrt's vfprintf (to report a failed relocation) and, in programs,
# fprintf (math errors); those two names are bound to mingw-w64's as well.
set(GYROTAP_MINGW_ONE_FORMATTER "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_C_FLAGS_INIT "${GYROTAP_MINGW_ONE_FORMATTER}")
set(CMAKE_CXX_FLAGS_INIT "${GYROTAP_MINGW_ONE_FORMATTER}")
string(APPEND GYROTAP_MINGW_STATIC_RUNTIME
       " -Wl,--defsym=vfprintf=__mingw_vfprintf -Wl,--defsym=fprintf=__mingw_fprintf")

set(CMAKE_EXE_LINKER_FLAGS_INIT "${GYROTAP_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${GYROTAP_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${GYROTAP_MINGW_STATIC_RUNTIME}")
