# Cross-builds the Windows program with Debian's mingw-w64 (i686-w64-mingw32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNWICK_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# ctest runs the programs under Wine, which needs its 32-bit half (wine32, an i386 package) for
# them; without it the programs are built but not run.
find_program(TARNWICK_WINE NAMES wine)
if(TARNWICK_WINE AND EXISTS /usr/lib/wine/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWICK_WINE})
endif()
