# What both ARM Linux toolchain files share; they set CMAKE_SYSTEM_PROCESSOR,
# TARNWICK_CROSS_TRIPLET, TARNWICK_DEB_ARCH and TARNWICK_QEMU first.
# Debian's cross compilers build against the target's multiarch libraries installed beside the
# machine's own (libssl-dev:arm64, qt6-base-dev:arm64 ...), so nothing is searched under a
# separate root: CMAKE_LIBRARY_ARCHITECTURE points every search at /usr/lib/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TARNWICK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARNWICK_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARNWICK_CROSS_TRIPLET})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARNWICK_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# Qt's tools (moc, uic, rcc) run on this machine: they come from the machine's own Qt.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# ctest (and help2man, through the test programs' own children) runs the programs under qemu-user;
# the children the tests start run through the kernel's binfmt_misc entry, which
# scripts/test-arm.sh enables.
find_program(TARNWICK_QEMU_PROGRAM ${TARNWICK_QEMU})
if(TARNWICK_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWICK_QEMU_PROGRAM})
endif()
