#pragma once

#include "image/image.h"
#include "image/pixels.h"

namespace kestrova::image {

// Fits a decoded photo under cap bytes; every encoding carries its metadata.
// Throws std::runtime_error on library failure.
LadderResult run_ladder(Photo& full, long long cap, LadderOrder order = LadderOrder::fast);
LadderResult run_ladder(const RgbImage& full, long long cap, LadderOrder order = LadderOrder::fast);

}  // namespace kestrova::image
