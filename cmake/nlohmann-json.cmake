# nlohmann-json, header-only, from Debian's package (scripts/deps.sh installs it): the same headers
# serve the Linux build and the mingw-w64 builds. They are offered through a folder that holds
# them alone, so that no other Linux header can reach a Windows build.
if(TARGET tarnwick_nlohmann_json)
  return()
endif()
find_path(TARNWICK_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(tarnwick_json_dir ${PROJECT_BINARY_DIR}/nlohmann-json)
file(MAKE_DIRECTORY ${tarnwick_json_dir})
file(CREATE_LINK ${TARNWICK_NLOHMANN_JSON_DIR}/nlohmann ${tarnwick_json_dir}/nlohmann SYMBOLIC)
add_library(tarnwick_nlohmann_json INTERFACE)
target_include_directories(tarnwick_nlohmann_json SYSTEM INTERFACE ${tarnwick_json_dir})
