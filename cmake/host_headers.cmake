# Header-only libraries (nlohmann-json, CLI11) for a cross build: the build machine's copies, each
# through a folder of its own, so no other header of the build machine comes along.
function(kestrova_host_header target header)
  find_path(host_include_${target} ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  string(REGEX REPLACE "/.*" "" top ${header})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-headers)
  file(CREATE_LINK ${host_include_${target}}/${top} ${CMAKE_BINARY_DIR}/host-headers/${top}
    SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED)
  target_include_directories(${target} INTERFACE ${CMAKE_BINARY_DIR}/host-headers)
endfunction()

find_package(nlohmann_json QUIET)
if(NOT nlohmann_json_FOUND)
  kestrova_host_header(nlohmann_json::nlohmann_json nlohmann/json.hpp)
endif()
