# What the sanitizers do on a fault in a test: stop the test with a report, leaks included, and
# leave out the leaks of system libraries listed in tests/lsan.supp. Every ctest run of a sanitizer
# build gets these, with a test preset or without: ctest reads the script written here before it
# runs a test, and the tests inherit ctest's environment.
set(TARNWICK_SANITIZER_OPTIONS
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")

set(script "# Written by cmake/sanitizer-options.cmake.\n")
foreach(option IN LISTS TARNWICK_SANITIZER_OPTIONS)
  string(FIND "${option}" "=" at)
  string(SUBSTRING "${option}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${option}" ${at} -1 value)
  string(APPEND script "set(ENV{${name}} [==[${value}]==])\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/sanitizer-options.ctest.cmake "${script}")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${PROJECT_BINARY_DIR}/sanitizer-options.ctest.cmake)

