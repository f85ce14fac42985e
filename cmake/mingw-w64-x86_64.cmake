# Cross-builds the Windows program with Debian's mingw-w64 (x86_64-w64-mingw32).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARNWICK_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# ctest runs the programs under Wine's 64-bit loader itself: Debian's "wine" prefers the 32-bit one
# whenever wine32 is installed, and that cannot run where the kernel runs no 32-bit code.
find_program(TARNWICK_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TARNWICK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWICK_WINE})
endif()
