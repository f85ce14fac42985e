# The warnings every target of ours is built with: -Wall -Wextra, and -Werror with TARNWICK_WERROR.
# Each target links tarnwick_warnings itself, so code built here from elsewhere (GoogleTest's
# sources in the Windows tests) keeps its own flags and is never failed by our -Werror.
add_library(tarnwick_warnings INTERFACE)
target_compile_options(tarnwick_warnings INTERFACE -Wall -Wextra $<$<BOOL:${TARNWICK_WERROR}>:-Werror>)

# Called once every folder is added: a target of ours that compiles code but forgot the warnings
# fails the configure step instead of building quietly without them.
function(tarnwick_check_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(NOT "tarnwick_warnings" IN_LIST libraries)
      message(SEND_ERROR "${target} (${dir}) does not link tarnwick_warnings")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE ours)
    if(ours)
      tarnwick_check_warnings(${subdir})
    endif()
  endforeach()
endfunction()
