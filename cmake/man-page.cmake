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

# tarnwick_help2man(TARGET COMPONENT SUMMARY [help2man arguments...]): the manual page of a program
# made by help2man from its --help (and --version, unless the arguments give one), compressed and
# installed in section 1 with COMPONENT. Without help2man the program gets no page, with a warning.
# The page is dated the release day, as the pages written by hand, not the day it was built.
function(tarnwick_help2man target component summary)
  find_program(HELP2MAN help2man)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT HELP2MAN)
    message(WARNING "help2man not found (scripts/deps.sh installs it): ${name} gets no manual page")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TARNWICK_RELEASE_EPOCH}
            ${HELP2MAN} --no-info --section 1 ${ARGN} --name ${summary} --output ${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target}
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
