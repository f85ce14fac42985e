# Every OS call lives in its platform's file: a file named for its platform (*_posix.cpp,
# *_linux.cpp, *_win32.cpp / .h, *_openssl.cpp), or in a folder of one platform (platform/ holds
# both systems' files side by side, ui/win32/ and tests/win32/ are Windows'). Called once at
# configure time: a shared file that chooses between the systems with an #if on _WIN32 or
# __linux__ fails the configure step, unless it is one of the places listed below.
set(TARNWICK_PLATFORM_CHOOSERS
  # The port's handle is the system's own type (a HANDLE on Windows, a descriptor elsewhere).
  engine/serial_port.h
  # Tests written once for both systems, whose expected texts and cases differ between them.
  tests/cli/flash_ports_test.cpp
  tests/engine/mode_string_test.cpp
  tests/station/station_loop_test.cpp)

function(tarnwick_check_platform_conditionals)
  set(files)
  foreach(dir bench cli engine run station tests tools ui)
    file(GLOB_RECURSE found RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  foreach(file IN LISTS files)
    if(file MATCHES "_(posix|linux|win32|openssl)\\.(cpp|h)$" OR file MATCHES "^(ui|tests)/win32/")
      continue()
    endif()
    file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)[ \t(!].*(_WIN32|__linux__)")
    if(lines AND NOT file IN_LIST TARNWICK_PLATFORM_CHOOSERS)
      message(SEND_ERROR "${file} chooses a platform with #if (${lines}): put the platform's code in its "
                         "platform's file (see cmake/platform-conditionals.cmake)")
    endif()
  endforeach()
endfunction()
