# Run by cpack after it has packed (CPACK_POST_BUILD_SCRIPTS, cmake/reproducible.cmake): a ZIP is
# packed again with its files in sorted order. CPack's ZIP takes them in the order the file system
# lists them, which another file system (or folder) may give otherwise. The files keep their
# modes, and their dates are SOURCE_DATE_EPOCH, which cpack's environment holds
# (cmake/package-time.cmake.in); the ZIP holds files only, no folder entries.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${CPACK_TOPLEVEL_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY}/*)
    list(SORT files)
    file(REMOVE ${package})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${package} --format=zip -- ${files}
                    WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
