# Run by cpack once it has installed what it packs, before packing (CPACK_PRE_BUILD_SCRIPTS,
# cmake/reproducible.cmake): the folders it made for that carry the umask's modes; every folder
# is given 755, as the installed files have their modes from install().
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${CPACK_TOPLEVEL_DIRECTORY}/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${folder} AND NOT IS_SYMLINK ${folder})
    file(CHMOD ${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
