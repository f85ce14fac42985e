# Cross-builds the Linux programs for 64-bit ARM (Raspberry Pi 3 and later with a 64-bit system).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARNWICK_CROSS_TRIPLET aarch64-linux-gnu)
set(TARNWICK_DEB_ARCH arm64)
set(TARNWICK_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
