# The core units and their tests alone, for the Windows (MinGW, run under Wine) and libc++ legs.
include(cmake/host_headers.cmake)
include(cmake/googletest.cmake)

add_subdirectory(src)
enable_testing()
add_subdirectory(tests)
