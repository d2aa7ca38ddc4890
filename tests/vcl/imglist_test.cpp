// Image lists.
#include "vcl/imglist.h"
#include <gtest/gtest.h>

using namespace qmt;
using namespace qmt::vcl;

namespace {

std::unique_ptr<TBitmap> Filled(int32_t W, int32_t H, TPixelFormat Format, uint32_t Premultiplied) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(W, H);
    b->Image()->Clear(gfx::Unpremultiply(Premultiplied));
    b->SetPixelFormat(Format);
    return b;
}

TEST(VclImageList, AddsPicturesWithMasksAndDrawsThem) {
    TCustomImageList list(4, 4);
    EXPECT_EQ(list.Add(nullptr, nullptr), -1);
    auto red = Filled(6, 6, pf24bit, 0xFFFF0000);
    auto mask = Filled(4, 4, pf24bit, 0xFF000000);
    // White at the top-left of the mask: that pixel is transparent.
    auto* row = static_cast<uint8_t*>(mask->ScanLine(0));
    row[0] = row[1] = row[2] = 255;
    EXPECT_EQ(list.Add(red.get(), mask.get()), 0);
    auto half = Filled(4, 4, pf32bit, 0x80000080);
    EXPECT_EQ(list.Add(half.get(), nullptr), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ImageBitsPerPixel(0), 24);
    EXPECT_EQ(list.ImageBitsPerPixel(1), 32);
    EXPECT_EQ(list.ImageBitsPerPixel(2), 0);

    auto target = Filled(10, 5, pf32bit, 0xFFFFFFFF);
    list.Draw(target->Canvas(), 0, 0, 0);
    list.Draw(target->Canvas(), 5, 0, 1, false);
    list.Draw(target->Canvas(), 0, 0, 7);  // out of range: nothing
    EXPECT_EQ(target->Image()->Pixel(0, 0), 0xFFFFFFFFu);  // masked out
    EXPECT_EQ(target->Image()->Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(target->Image()->Pixel(4, 4), 0xFFFFFFFFu);  // beyond the list's size
    const uint32_t grey = target->Image()->Pixel(6, 1);
    EXPECT_EQ(gfx::ColorR(grey), gfx::ColorB(grey));  // disabled: grey
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
    list.SetSize(8, 8);
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
