# Cross-builds the Linux programs for 32-bit ARM with hardware floating point (Raspberry Pi OS's
# 32-bit system, ARMv7).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TARNWICK_CROSS_TRIPLET arm-linux-gnueabihf)
set(TARNWICK_DEB_ARCH armhf)
set(TARNWICK_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
