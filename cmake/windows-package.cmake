# The Windows packages, made by "cpack" in a Windows build folder: an NSIS installer and a ZIP
# of what the install rules install (every program of the Windows build, each by its own
# install(TARGETS ...) rule into TARNWICK_WIN_BINDIR), named tarnwick-<version>-win64.exe/.zip
# or -win32. The installer installs per machine under Program Files\Tarnwick, adds the Start Menu
# shortcut "Tarnwick" and registers its uninstaller with the installed programs (name, version,
# publisher, icon, estimated size, and the readme as its help); /S installs silently and
# /D=<folder> chooses the folder. Both packages hold a short readme beside the programs.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
  # Not $PROGRAMFILES64: CPack's script names the default folder before it sets the installer's
  # target, and NSIS compiles $PROGRAMFILES64 there as the 32-bit installer's "other" folder, which a
  # 64-bit installer takes as Program Files (x86). $PROGRAMFILES is the 64-bit installer's own.
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
  # The 64-bit program gets a 64-bit installer (and uninstaller) too.
  set(CPACK_NSIS_DEFINES "Unicode true\nTarget amd64-unicode")
else()
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
  set(CPACK_NSIS_DEFINES "Unicode true")
endif()
# GetSize, for the uninstall entry's estimated size.
string(APPEND CPACK_NSIS_DEFINES "\n!include FileFunc.nsh")
# The installer stores no file dates (the installed files get the time of installation), so that
# it is the same bytes whenever it is built; and it carries the version resource the programs
# carry, from the same project version.
string(APPEND CPACK_NSIS_DEFINES "\nSetDateSave off"
  "\nVIProductVersion ${PROJECT_VERSION}\nVIFileVersion ${PROJECT_VERSION}"
  "\nVIAddVersionKey /LANG=1033 ProductName Tarnwick"
  "\nVIAddVersionKey /LANG=1033 CompanyName '${CPACK_PACKAGE_VENDOR}'"
  "\nVIAddVersionKey /LANG=1033 FileDescription 'Tarnwick installer'"
  "\nVIAddVersionKey /LANG=1033 FileVersion ${PROJECT_VERSION}"
  "\nVIAddVersionKey /LANG=1033 ProductVersion ${PROJECT_VERSION}"
  "\nVIAddVersionKey /LANG=1033 LegalCopyright '(C) ${CPACK_PACKAGE_VENDOR}'")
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

# The readme, in Windows' line endings, beside the programs; the uninstall entry's help link
# opens the installed copy.
configure_file(${PROJECT_SOURCE_DIR}/res/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
set(CPACK_NSIS_HELP_LINK "$INSTDIR\\\\README.txt")
# Windows shows the installed size from the entry itself (in KiB); NSIS's uninstall entry has
# none of its own, so it is measured once the files are in place.
set(uninstall_key "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
# (NSIS's single quotes: CPack writes the text into its configuration unescaped.)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  \\\${GetSize} '$INSTDIR' '/S=0K' $0 $1 $2
  IntFmt $0 '0x%08X' $0
  WriteRegDWORD SHCTX '${uninstall_key}' 'EstimatedSize' $0")
set(CPACK_STRIP_FILES ON)
include(CPack)
