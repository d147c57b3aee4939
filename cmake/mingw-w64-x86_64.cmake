# Cross-compiles the 64-bit Windows program from Linux with Debian's mingw-w64,
# the POSIX thread model (g++-mingw-w64-x86-64-posix), so std::thread works:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VENTRIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VENTRIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VENTRIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VENTRIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VENTRIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run on Linux through wine (the tests, try_run).
find_program(VENTRIX_WINE wine)
if(VENTRIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VENTRIX_WINE})
endif()
