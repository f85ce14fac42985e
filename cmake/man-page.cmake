# tarnwick_man_page(SOURCE COMPONENT): a manual page written by hand (SOURCE, a troff file whose
# @PROJECT_VERSION@ and @TARNWICK_RELEASE_DATE@ are filled in), compressed as Debian keeps them
# and installed in section 1 with COMPONENT.
function(tarnwick_man_page source component)
  cmake_path(GET source STEM LAST_ONLY name)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9nkf ${page}
    DEPENDS ${page}
    VERBATIM)
  add_custom_target(${name}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
