# Cross-builds the Windows program with Debian's mingw-w64 (i686-w64-mingw32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNWICK_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# ctest runs the programs under Wine's 32-bit loader (the i386 package wine32). Where the kernel
# cannot run 32-bit code at all, wine_run.sh finds that out and reports the tests as skipped.
find_program(TARNWICK_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(TARNWICK_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWICK_WINE32})
endif()
