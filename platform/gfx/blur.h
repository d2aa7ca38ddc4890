// Gaussian-like blur of image surfaces, for shadows and backdrop blur.
#pragma once
#include "surface.h"

namespace qmt::gfx {

// Blurs the image in place with three box passes that approximate a Gaussian of
// the given standard deviation in pixels (0 leaves it unchanged; capped at 256).
// Works on the premultiplied values; what lies outside the image counts as transparent.
void GaussianBlur(TImageSurface& image, double sigma);

}  // namespace qmt::gfx
