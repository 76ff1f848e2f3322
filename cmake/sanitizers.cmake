# Sanitizer builds, one kind per build tree (scripts/test makes build-asan and build-tsan):
#   address  AddressSanitizer + UndefinedBehaviorSanitizer, with float-cast-overflow, which
#            -fsanitize=undefined leaves out; every report ends the process, failing its test.
#   thread   ThreadSanitizer.
set(KESTROVA_SANITIZER "" CACHE STRING "Sanitizer build: address, thread or empty for none")

if(KESTROVA_SANITIZER STREQUAL "address")
  set(sanitizer_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
elseif(KESTROVA_SANITIZER STREQUAL "thread")
  set(sanitizer_flags -fsanitize=thread)
elseif(NOT KESTROVA_SANITIZER STREQUAL "")
  message(FATAL_ERROR "KESTROVA_SANITIZER must be address, thread or empty, not '${KESTROVA_SANITIZER}'")
endif()

if(sanitizer_flags)
  add_compile_options(${sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${sanitizer_flags})
endif()
