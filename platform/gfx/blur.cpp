/*
 * Blurs a surface by running three box passes, each first along the rows into a second buffer and
 * then down the columns back into the first. BoxPass slides a window sum, so its cost per pixel
 * does not grow with the radius. The surface itself is written once, at the end.
 */
#include "blur.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace qmt::gfx {

namespace {

// One box pass of radius r along `count` pixels spaced `step` apart.
void BoxPass(const uint32_t* src, uint32_t* dst, int count, ptrdiff_t step, int r) {
    const uint32_t div = uint32_t(2 * r + 1);
    uint32_t sum[4] = {0, 0, 0, 0};
    auto add = [&](uint32_t v, int sign) {
        for (int c = 0; c < 4; ++c) sum[c] += uint32_t(sign) * ((v >> (8 * c)) & 255);
    };
    for (int i = 0; i <= std::min(r, count - 1); ++i) add(src[i * step], 1);
    for (int i = 0; i < count; ++i) {
        uint32_t v = 0;
        for (int c = 0; c < 4; ++c) v |= ((sum[c] + div / 2) / div) << (8 * c);
        dst[i * step] = v;
        if (i + r + 1 < count) add(src[(i + r + 1) * step], 1);
        // Leaving pixels are reread from src after dst has been written there, so the two buffers
        // must differ. The -1 wraps in uint32_t and still subtracts correctly.
        if (i - r >= 0) add(src[(i - r) * step], -1);
    }
}

}  // namespace

void GaussianBlur(TImageSurface& image, double sigma) {
    if (!(sigma > 0.2)) return;  // also catches NaN
    sigma = std::min(sigma, 256.0);
    // Box widths whose three passes have the Gaussian's variance.
    const int n = 3;
    double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    int upper = lower + 2;
    // How many passes take the lower width. Sigma 2 gives ideal 4.12, lower 3, upper 5 and m 2:
    // widths 3, 3, 5.
    int m = int(std::lround((12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4)));
    const int w = image.Width(), h = image.Height();
    std::vector<uint32_t> a(size_t(w) * h), b(a.size());
    for (int y = 0; y < h; ++y) std::copy(image.Row(y), image.Row(y) + w, a.begin() + ptrdiff_t(y) * w);
    for (int pass = 0; pass < n; ++pass) {
        int r = ((pass < m ? lower : upper) - 1) / 2;
        if (r <= 0) continue;
        for (int y = 0; y < h; ++y) BoxPass(&a[size_t(y) * w], &b[size_t(y) * w], w, 1, r);
        for (int x = 0; x < w; ++x) BoxPass(&b[size_t(x)], &a[size_t(x)], h, w, r);
    }
    for (int y = 0; y < h; ++y) std::copy(a.begin() + ptrdiff_t(y) * w, a.begin() + ptrdiff_t(y + 1) * w, image.Row(y));
    image.MarkDirty();
}

}  // namespace qmt::gfx
