# The core units and their tests alone, for the Windows (MinGW, run under Wine) and libc++ legs.

# nlohmann-json is headers only; a cross build takes the build machine's copy through a folder
# of its own, so no other header of the build machine comes along.
find_package(nlohmann_json QUIET)
if(NOT nlohmann_json_FOUND)
  find_path(NLOHMANN_JSON_HOST_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
    REQUIRED)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-headers)
  file(CREATE_LINK ${NLOHMANN_JSON_HOST_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/host-headers/nlohmann
    SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE
    ${CMAKE_BINARY_DIR}/host-headers)
endif()

if(KESTROVA_GTEST_SOURCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KESTROVA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

add_subdirectory(src)
enable_testing()
add_subdirectory(tests)
