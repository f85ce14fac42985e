# Cross-builds the Linux programs for 32-bit ARM with hardware floating point: Debian's armhf,
# ARMv7, which a Raspberry Pi 2 or later runs (a Pi 1 or Zero, ARMv6, does not).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TARNWICK_CROSS_TRIPLET arm-linux-gnueabihf)
set(TARNWICK_DEB_ARCH armhf)
set(TARNWICK_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
# GCC notes at every std::vector of 64-bit values that their passing changed in GCC 7.1; all of
# Debian 12 is built with GCC 12, so nothing here meets the old convention.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
