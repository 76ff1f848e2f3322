#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kestrova::image {

// libjpeg reports errors by calling error_exit, which must not return; the handler jumps back
// to the caller's setjmp(back) instead of throwing through the C code. Everything a jump may
// skip must be declared before that setjmp and cleaned up on its non-zero path.
struct JpegErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

// Sets up `jump` and returns the manager to hang on a libjpeg object's `err`. With
// `strict_warnings`, corrupt-data warnings jump out too, so damaged data is never taken as a
// picture.
jpeg_error_mgr* use_error_jump(JpegErrorJump& jump, bool strict_warnings = false);

}  // namespace kestrova::image
