# Builds anyone can repeat bit for bit: the same commit, built in another folder, at another time,
# under another umask, gives the same programs and packages (scripts/repro-check.sh proves it).
# What would differ otherwise, and what holds it still:
# - the folders of the build: the compiler records them in debug information and __FILE__; they
#   are written relative to the source (the build folder last, as it lies inside the source and
#   the last matching map wins);
# - the time: mingw's linker stamps each program's PE header with it (written as 0 instead; the
#   strip cpack runs on a packed program stamps SOURCE_DATE_EPOCH there); the
#   manual pages carry the release day, never the build's (cmake/man-page.cmake); Qt's resource
#   compiler writes no file dates (ui/CMakeLists.txt); the packages take their file dates from
#   SOURCE_DATE_EPOCH, the commit's time unless set outside (cmake/package-time.cmake.in);
# - the umask: installed files have explicit modes (install() gives 644 and 755) and so do the
#   folders the installation makes, which would otherwise follow the umask; cpack's own folders
#   are given 755 before it packs (cmake/package-modes.cmake); the members cpack writes into a
#   .deb itself follow the umask of cpack's process, which scripts/release.sh sets to 022;
# - the order of packing: a ZIP is packed again in sorted order (cmake/package-zip-sorted.cmake);
#   CPack sorts a .deb's files itself and NSIS an installer's.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The packages' file dates: cpack reads SOURCE_DATE_EPOCH from its environment when it packs, so
# this script, which cpack runs first, sets it from the commit the sources are at when the caller
# gave none. It also keeps the NSIS installer from storing the files' dates.
configure_file(${CMAKE_CURRENT_LIST_DIR}/package-time.cmake.in ${PROJECT_BINARY_DIR}/package-time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package-time.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-zip-sorted.cmake)
