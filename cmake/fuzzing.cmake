# libFuzzer targets (fuzz/) need clang. The engine is built with coverage hooks so the fuzzer can
# steer by them; the targets are built in the AddressSanitizer tree, so a fuzz run also checks
# memory and undefined behaviour.
option(KESTROVA_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(KESTROVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KESTROVA_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
