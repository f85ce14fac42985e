# Cross-builds the Windows program with Debian's mingw-w64 (x86_64-w64-mingw32).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARNWICK_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# ctest runs the programs under Wine's 64-bit loader, named directly: Debian's "wine" starts the
# 32-bit loader whenever wine32 is installed, which fails where the kernel runs no 32-bit code.
find_program(TARNWICK_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TARNWICK_WINE64)
  find_program(TARNWICK_WINE64 NAMES wine64 wine)
endif()
if(TARNWICK_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWICK_WINE64})
endif()
