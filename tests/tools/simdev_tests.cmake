# Tests of the simulated device itself (tools/), driven through its pseudo-terminal.
find_package(Threads REQUIRED)
add_executable(simdev_test ${CMAKE_CURRENT_LIST_DIR}/simdev_test.cpp)
target_link_libraries(simdev_test PRIVATE test_support GTest::gtest_main Threads::Threads tarnwick_warnings)
target_compile_definitions(simdev_test PRIVATE SIMDEV_PATH="$<TARGET_FILE:tarnwick_simdev>")
add_dependencies(simdev_test tarnwick_simdev)
gtest_discover_tests(simdev_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
