/*
 * Turns libjpeg's fatal errors, and on request its warnings, into a longjmp with code 1, after
 * storing the message text in the JpegErrorJump.
 */
#include "image/jpeg_error.h"

namespace kestrova::image {
namespace {

void jump_out(j_common_ptr info) {
    // Valid because manager is the first member of JpegErrorJump.
    auto* jump = reinterpret_cast<JpegErrorJump*>(info->err);
    (*info->err->format_message)(info, jump->message);
    std::longjmp(jump->back, 1);
}

void jump_out_on_warning(j_common_ptr info, int level) {
    // libjpeg passes -1 for corrupt-data warnings and zero or more for trace messages, which are
    // dropped here.
    if (level < 0) jump_out(info);
}

}  // namespace

jpeg_error_mgr* use_error_jump(JpegErrorJump& jump, bool strict_warnings) {
    jpeg_std_error(&jump.manager);
    // Handlers are replaced after jpeg_std_error, which would otherwise overwrite them with its
    // defaults.
    jump.manager.error_exit = jump_out;
    if (strict_warnings) jump.manager.emit_message = jump_out_on_warning;
    return &jump.manager;
}

}  // namespace kestrova::image
