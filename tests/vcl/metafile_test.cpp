// Metafiles of the control framework: recording through a metafile canvas,
// saving and loading the file bytes, drawing them on a canvas.
#include "vcl/metafile.h"
#include <gtest/gtest.h>
#include <cstring>
#include "rtl/streams.h"
#include "vcl/bitmap.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

// A 40 x 30 metafile with a red box in its middle.
void Record(TMetafile& Meta) {
    Meta.SetWidth(40);
    Meta.SetHeight(30);
    TMetafileCanvas canvas(&Meta, gdi::GetDC(nullptr));
    gdi::TEmfRecorder* records = gdi::MetaRecorder(canvas.Handle());
    ASSERT_NE(records, nullptr);
    gfx::TPath box;
    box.AddRect({10, 10, 30, 20});
    records->FillPath(box, {}, 0xFFFF0000);
}

}  // namespace

TEST(Metafiles, RecordSaveLoadAndDraw) {
    TMetafile meta;
    EXPECT_TRUE(meta.Empty());
    Record(meta);
    ASSERT_FALSE(meta.Empty());
    EXPECT_EQ(meta.Width(), 40);
    EXPECT_EQ(meta.Height(), 30);
    EXPECT_EQ(meta.MMWidth(), 1058);  // 40 px at 96 dpi in 0.01 mm
    rtl::TBytesStream stream;
    meta.SaveToStream(&stream);
    EXPECT_EQ(stream.Size(), int64_t(meta.Handle()->Bytes.size()));
    stream.SetPosition(0);
    TMetafile loaded;
    loaded.LoadFromStream(&stream);
    EXPECT_EQ(loaded.Handle()->Bytes, meta.Handle()->Bytes);
    EXPECT_EQ(loaded.Width(), 40);
    // Drawn twice as large on a bitmap.
    TBitmap target(80, 60);
    target.SetPixelFormat(pf32bit);
    DrawMetafile(target.Canvas(), gdi::RECT{0, 0, 80, 60}, &loaded);
    EXPECT_EQ(target.Image()->Pixel(40, 30), 0xFFFF0000u);
    EXPECT_NE(target.Image()->Pixel(10, 10), 0xFFFF0000u);  // outside the box, doubled
}

TEST(Metafiles, LoadingWhatIsNoMetafileRaises) {
    const char* inputs[] = {"", "not a metafile at all, just some text that is long enough to pass for a header......"};
    for (const char* in : inputs) {
        rtl::TBytesStream stream;
        stream.WriteBuffer(in, int32_t(std::strlen(in)));
        stream.SetPosition(0);
        TMetafile meta;
        try {
            meta.LoadFromStream(&stream);
            ADD_FAILURE() << in;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), u"Invalid metafile");
        }
        EXPECT_TRUE(meta.Empty());
    }
}
