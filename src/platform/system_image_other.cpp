/*
 * Declines without reading the data or calling reserve.
 */
#if !defined(_WIN32)

#include "platform/system_image.h"

namespace kestrova::platform {

bool decode_bmp(const std::string&, const ReservePixels&) {
    return false;
}

}  // namespace kestrova::platform

#endif
