# The Debian packages, made by "cpack" in a Linux build folder from what "cmake --install"
# installs, one package per install component:
#   tarnwick-flash_<version>_<arch>.deb      the command-line flasher, the station's systemd unit
#                                            with its example settings, the line's alert rules for
#                                            Prometheus, and their manual pages: all a station
#                                            needs, and nothing of Qt;
#   tarnwick_<version>_<arch>.deb            the dialog, its desktop entry, icons, AppStream data
#                                            and manual page;
#   tarnwick-simulator_<version>_<arch>.deb  the simulated device and the dialog's autopilot, to
#                                            try Tarnwick and show it without a device.
# Each passes Debian's checker, lintian (tests/app/lintian_test.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARNWICK_DEB_ARCH})
set(CPACK_STRIP_FILES ON)
# Each package's synopsis is the first line of its own description below. CPack puts the shared
# summary in front of both, unless the summary is CPack's own default text (CPack.cmake), so
# that text it is here.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(CPACK_DEBIAN_FLASH_PACKAGE_NAME tarnwick-flash)
# Until this version the flasher, the unit and their pages were in tarnwick: the new package
# takes them over from an older tarnwick, and cannot be installed beside one (Debian policy 7.6).
set(CPACK_DEBIAN_FLASH_PACKAGE_REPLACES "tarnwick (<< ${CPACK_PACKAGE_VERSION})")
set(CPACK_DEBIAN_FLASH_PACKAGE_BREAKS "tarnwick (<< ${CPACK_PACKAGE_VERSION})")
set(CPACK_DEBIAN_FLASH_DESCRIPTION [[
command-line firmware loader for serial-attached devices
tarnwick-flash programs new firmware into the flash memory of a device on
a serial port (RS-232 or a USB serial adapter), as the Tarnwick dialog
does, on the command line: for production lines and scripts, with exit
statuses and JSON output. It polls the device, uploads its bootloader,
erases the flash and sends the image with XMODEM-1K at 115200 baud.
.
As a station it flashes board after board, on one port or several, logs
every board and can show its state on a web page. The package holds a
systemd unit that starts such a station at boot, and alert rules for the
Prometheus that watches a line of stations. It needs no display.]])

set(CPACK_DEBIAN_TARNWICK_PACKAGE_NAME tarnwick)
# Qt's window-system plugins are a package of their own; without them the dialog cannot open.
set(CPACK_DEBIAN_TARNWICK_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The dialog runs without the flasher, but a workstation wants both, and so does a machine that had
# the flasher from tarnwick before it had a package of its own.
set(CPACK_DEBIAN_TARNWICK_PACKAGE_RECOMMENDS "tarnwick-flash (= ${CPACK_PACKAGE_VERSION})")
set(CPACK_DEBIAN_TARNWICK_DESCRIPTION [[
firmware loader for serial-attached devices
Tarnwick programs new firmware into the flash memory of a device on a
serial port (RS-232 or a USB serial adapter). The technician picks the
firmware image and the port in one dialog and presses PROGRAM: Tarnwick
polls the device, uploads its bootloader, erases the flash and sends the
image with XMODEM-1K at 115200 baud, showing every step in a status list
and a progress bar. A run can be cancelled at any moment.
.
The same loader on the command line is in the package tarnwick-flash.]])

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME tarnwick-simulator)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SUGGESTS tarnwick)
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION [[
simulated device for the Tarnwick firmware loader
A device that Tarnwick can program without hardware: tarnwick-simdev
plays the device on a pseudo-terminal, answering the poll, taking the
bootloader, erasing and receiving the firmware over XMODEM, with fault
modes and pacing at a real baud rate for tests. tarnwick-autopilot runs
Tarnwick's dialog by itself against it, for demonstrations and
benchmarks.]])

# What Debian asks of every package: the copyright in its machine-readable form and a changelog,
# in the package's own documentation folder.
execute_process(COMMAND date -u -R -d ${TARNWICK_RELEASE_DATE}
                OUTPUT_VARIABLE TARNWICK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(component flash tarnwick simulator)
  string(TOUPPER ${component} upper)
  set(TARNWICK_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(changelog ${PROJECT_BINARY_DIR}/debian/${TARNWICK_PACKAGE}/changelog)
  configure_file(${PROJECT_SOURCE_DIR}/res/debian/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz COMMAND gzip -9nkf ${changelog} DEPENDS ${changelog} VERBATIM)
  add_custom_target(${TARNWICK_PACKAGE}_changelog ALL DEPENDS ${changelog}.gz)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TARNWICK_PACKAGE})
  install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/res/debian/copyright DESTINATION ${docdir} COMPONENT ${component})
endforeach()

include(CPack)
