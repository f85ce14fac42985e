# The Windows packages, made by "cpack" in a Windows build folder: an NSIS installer and a ZIP
# of what the install rules install (every program of the Windows build, each by its own
# install(TARGETS ...) rule into TARNWICK_WIN_BINDIR), named tarnwick-<version>-win64.exe/.zip
# or -win32. The installer installs per machine under Program Files\Tarnwick, adds the Start Menu
# shortcut "Tarnwick" and registers its uninstaller with the installed programs; /S installs
# silently and /D=<folder> chooses the folder.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # The 64-bit program gets a 64-bit installer (and uninstaller) too.
  set(CPACK_NSIS_DEFINES "Unicode true\nTarget amd64-unicode")
else()
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
  set(CPACK_NSIS_DEFINES "Unicode true")
endif()
set(CPACK_GENERATOR "NSIS;ZIP")
# Kept apart: include(CPack) reuses CPACK_PACKAGE_FILE_NAME for the source package.
set(TARNWICK_WIN_PACKAGE ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${TARNWICK_WIN_PACKAGE})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tarnwick)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Tarnwick)
set(CPACK_NSIS_PACKAGE_NAME Tarnwick)
set(CPACK_NSIS_DISPLAY_NAME Tarnwick)
# The Start Menu entry: "Tarnwick", pointing at the program (and so showing its icon).
set(CPACK_PACKAGE_EXECUTABLES tarnwick Tarnwick)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${TARNWICK_WIN_BINDIR})
cmake_path(SET CPACK_NSIS_INSTALLED_ICON_NAME NORMALIZE ${TARNWICK_WIN_BINDIR}/tarnwick.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/res/tarnwick.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/res/tarnwick.ico)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# An older Tarnwick is removed first (without asking, when silent).
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
