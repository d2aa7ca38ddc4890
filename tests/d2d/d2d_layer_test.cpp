// The drawing-API layer on the raster engine: targets, clips and layers,
// effects, command lists, geometries, the text API and the imaging API.
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include "d2d/d2d.h"
#include "gdi/gdi.h"
#include "gfx/codecs.h"
#include "gfx/font.h"
#include "rtl/streams.h"

using namespace qmt;
using namespace qmt::d2d;
using qmt::rtl::RefPtr;

namespace {

// Drives the drawing, text and imaging APIs through their COM-style calls and checks the returned
// codes, pixels and metrics. NewDeviceContext goes from factory and 3D device over the DXGI
// interface to a 2D device and its context; Target then gives that context a bitmap to draw on,
// and Px reads it back once the scene has ended. The text tests start from a shared factory. The
// custom collection test feeds that factory fonts from memory through small loader classes, which
// share one TFiles by raw pointer, so it must outlive them.
RefPtr<ID2D1DeviceContext> NewDeviceContext() {
    RefPtr<ID2D1Factory> f;
    EXPECT_EQ(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, nullptr, f), S_OK);
    auto f1 = QueryInterface<ID2D1Factory1>(f);
    RefPtr<ID3D11Device> d3d;
    RefPtr<ID3D11DeviceContext> ctx;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, d3d,
                                nullptr, ctx),
              S_OK);
    RefPtr<IDXGIDevice> dxgi;
    d3d->QueryInterface(dxgi);
    RefPtr<ID2D1Device> device;
    EXPECT_EQ(f1->CreateDevice(dxgi.get(), device), S_OK);
    RefPtr<ID2D1DeviceContext> dc;
    EXPECT_EQ(device->CreateDeviceContext(0, dc), S_OK);
    return dc;
}

// Makes the new bitmap the context's target at once, so whatever is drawn next lands in it. A
// second call redirects the drawing while earlier bitmaps live on through their own references;
// the composite test gets its shadow, mask and output from one context this way.
RefPtr<ID2D1Bitmap1> Target(ID2D1DeviceContext* dc, uint32_t w, uint32_t h) {
    D2D1_BITMAP_PROPERTIES1 p;
    p.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // SetTarget takes a bitmap only if it was created with this option.
    p.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
    RefPtr<ID2D1Bitmap1> b;
    EXPECT_EQ(dc->CreateBitmap({w, h}, nullptr, 0, p, b), S_OK);
    dc->SetTarget(b.get());
    return b;
}

// Gives the pixel as 0xAARRGGBB: opaque blue reads 0xFF0000FF, and a pixel of a new target that
// nothing was drawn on reads 0.
uint32_t Px(const ID2D1Bitmap* b, int32_t x, int32_t y) { return b->Pixels->Pixel(x, y); }

}  // namespace

TEST(D2DLayer, TheHostDecidesWhichDevicesAndFactoriesExist) {
    // HostOptions() hands out shared state, so a copy is kept and written back at the end;
    // otherwise later tests would run without hardware. The checks in between are EXPECTs, which
    // do not leave the test when they fail, so the restoring line is still reached.
    THostOptions saved = HostOptions();
    RefPtr<ID3D11Device> d;
    RefPtr<ID3D11DeviceContext> c;
    HostOptions().Hardware = false;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7, d, nullptr, c),
              DXGI_ERROR_UNSUPPORTED);
    // The software rasterizer does not depend on the hardware option.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0, 7, d, nullptr, c), S_OK);
    // Without the newer factory, asking for its interface fails, but the base interface is still
    // given, so a caller can fall back to it.
    HostOptions().Factory1 = false;
    RefPtr<ID2D1Factory> f;
    EXPECT_EQ(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, nullptr, f), E_NOINTERFACE);
    EXPECT_EQ(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr, f), S_OK);
    HostOptions() = saved;
}

TEST(D2DLayer, TheDCRenderTargetDrawsOnlyInsideItsRectangleOverWhatIsThere) {
    gfx::TImageSurface img(40, 40);
    img.Clear(0xFFFFFFFF);
    gdi::HDC dc = gdi::CreateImageDC(&img);
    RefPtr<ID2D1Factory> f;
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr, f);
    D2D1_RENDER_TARGET_PROPERTIES props;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    RefPtr<ID2D1DCRenderTarget> rt;
    ASSERT_EQ(f->CreateDCRenderTarget(props, rt), S_OK);
    // Right and bottom are exclusive: the target is 20 by 20 pixels, (29, 29) is the last one
    // painted and (30, 30) stays white.
    ASSERT_EQ(rt->BindDC(dc, {10, 10, 30, 30}), S_OK);
    RefPtr<ID2D1SolidColorBrush> red;
    rt->CreateSolidColorBrush({1, 0, 0, 1}, nullptr, red);
    rt->BeginDraw();
    // The rectangle reaches past the target on all sides, so the bound rectangle alone limits what
    // is painted.
    rt->FillRectangle({-100, -100, 100, 100}, red.get());
    EXPECT_EQ(rt->EndDraw(), S_OK);
    EXPECT_EQ(img.Pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(img.Pixel(10, 10), 0xFFFF0000u);  // the target's origin is the rectangle's
    EXPECT_EQ(img.Pixel(29, 29), 0xFFFF0000u);
    EXPECT_EQ(img.Pixel(30, 30), 0xFFFFFFFFu);
    // The scene has already ended, so a further EndDraw without a BeginDraw is a state error.
    EXPECT_EQ(rt->EndDraw(), D2DERR_WRONG_STATE);
    gdi::DeleteDC(dc);
}

TEST(D2DLayer, ClipsAndLayersNestAndAnUnbalancedSceneFailsAtEndDraw) {
    auto dc = NewDeviceContext();
    auto bmp = Target(dc.get(), 40, 40);
    RefPtr<ID2D1SolidColorBrush> b;
    dc->CreateSolidColorBrush({0, 0, 1, 1}, nullptr, b);
    RefPtr<ID2D1Factory> f;
    dc->GetFactory(f);
    RefPtr<ID2D1RectangleGeometry> g;
    // The mask lets x from 15 to 40 through and the clip x and y below 20, so the fill survives
    // where both agree: x 15 to 19, y 0 to 19. Of the pixels checked, (17, 10) is inside, (10, 10)
    // is cut by the mask and (17, 25) by the clip.
    f->CreateRectangleGeometry({15, 0, 40, 40}, g);
    dc->BeginDraw();
    dc->PushAxisAlignedClip({0, 0, 20, 20}, D2D1_ANTIALIAS_MODE_ALIASED);
    D2D1_LAYER_PARAMETERS lp;
    lp.geometricMask = g.get();
    dc->PushLayer(lp, nullptr);
    dc->FillRectangle({0, 0, 40, 40}, b.get());
    // Pops run in the reverse order of the pushes: the layer was opened inside the clip, so it
    // closes first.
    dc->PopLayer();
    dc->PopAxisAlignedClip();
    EXPECT_EQ(dc->EndDraw(), S_OK);
    EXPECT_EQ(Px(bmp.get(), 17, 10), 0xFF0000FFu);
    EXPECT_EQ(Px(bmp.get(), 10, 10), 0u);
    EXPECT_EQ(Px(bmp.get(), 17, 25), 0u);
    dc->BeginDraw();
    // This clip is left open on purpose; the imbalance is reported when the scene ends.
    dc->PushAxisAlignedClip({0, 0, 20, 20}, D2D1_ANTIALIAS_MODE_ALIASED);
    EXPECT_EQ(dc->EndDraw(), D2DERR_PUSH_POP_UNBALANCED);
}

TEST(D2DLayer, CompositeDestinationOutKeepsTheShadowOutsideTheMaskOnly) {
    auto dc = NewDeviceContext();
    auto shadow = Target(dc.get(), 20, 20);
    RefPtr<ID2D1SolidColorBrush> b;
    dc->CreateSolidColorBrush({0, 0, 0, 1}, nullptr, b);
    dc->BeginDraw();
    dc->FillRectangle({0, 0, 20, 20}, b.get());
    dc->EndDraw();
    // Moves the context to a second bitmap, so the next fill leaves the shadow as drawn. The mask
    // covers the left half, x 0 to 9.
    auto mask = Target(dc.get(), 20, 20);
    dc->BeginDraw();
    dc->FillRectangle({0, 0, 10, 20}, b.get());
    dc->EndDraw();
    RefPtr<ID2D1Effect> comp;
    ASSERT_EQ(dc->CreateEffect(CLSID_D2D1Composite, comp), S_OK);
    // Input 0 is the destination and input 1 the source. Destination-out multiplies the
    // destination by one minus the source alpha: at (5, 5) the mask is opaque and 1 - 1 leaves 0,
    // at (15, 5) it is empty and the black stays. With the inputs swapped the full shadow would
    // erase the whole mask.
    comp->SetInput(0, shadow.get());
    comp->SetInput(1, mask.get());
    comp->SetValue(D2D1_COMPOSITE_PROP_MODE, uint32_t(D2D1_COMPOSITE_MODE_DESTINATION_OUT));
    // The result goes to a third bitmap, so no input of the effect is also its output.
    auto out = Target(dc.get(), 20, 20);
    dc->BeginDraw();
    dc->DrawImage(comp.get());
    EXPECT_EQ(dc->EndDraw(), S_OK);
    EXPECT_EQ(Px(out.get(), 5, 5), 0u);
    EXPECT_EQ(Px(out.get(), 15, 5), 0xFF000000u);
}

TEST(D2DLayer, ACommandListReplaysWhatWasDrawnIntoIt) {
    auto dc = NewDeviceContext();
    RefPtr<ID2D1CommandList> list;
    ASSERT_EQ(dc->CreateCommandList(list), S_OK);
    // With a list as the target, drawing calls are recorded instead of painted.
    dc->SetTarget(list.get());
    RefPtr<ID2D1SolidColorBrush> b;
    dc->CreateSolidColorBrush({0, 1, 0, 1}, nullptr, b);
    dc->BeginDraw();
    dc->FillRectangle({2, 2, 6, 6}, b.get());
    EXPECT_EQ(dc->EndDraw(), S_OK);
    // Closing ends the recording and must come before the list is drawn as an image; a list closes
    // once.
    EXPECT_EQ(list->Close(), S_OK);
    EXPECT_EQ(list->Close(), D2DERR_WRONG_STATE);
    auto out = Target(dc.get(), 10, 10);
    dc->BeginDraw();
    // The offset moves the recorded square from x 2 to 6 to x 4 to 8, with y unchanged. So (5, 3)
    // is green, while (3, 3) would be green only if the offset were ignored.
    const D2D1_POINT_2F at{2, 0};
    dc->DrawImage(list.get(), &at);
    dc->EndDraw();
    EXPECT_EQ(Px(out.get(), 5, 3), 0xFF00FF00u);
    EXPECT_EQ(Px(out.get(), 3, 3), 0u);
}

TEST(D2DLayer, ArcsOfTheSinkMeetTheirEndPointsOnTheEllipse) {
    RefPtr<ID2D1Factory> f;
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr, f);
    RefPtr<ID2D1PathGeometry> g;
    f->CreatePathGeometry(g);
    RefPtr<ID2D1GeometrySink> s;
    ASSERT_EQ(g->Open(s), S_OK);
    s->BeginFigure({10, 0}, D2D1_FIGURE_BEGIN_FILLED);
    // The end points are a full diameter of 20 apart, so both possible arcs are half circles and
    // the sweep direction alone decides which one is taken.
    s->AddArc({{-10, 0}, {10, 10}, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE, D2D1_ARC_SIZE_SMALL});
    s->EndFigure(D2D1_FIGURE_END_CLOSED);
    // The figure can be measured only after its sink is closed, so this precedes GetBounds and the
    // point test.
    ASSERT_EQ(s->Close(), S_OK);
    EXPECT_EQ(s->Close(), D2DERR_WRONG_STATE);
    D2D1_RECT_F r;
    g->GetBounds(nullptr, r);
    // Clockwise in y-down space from (10, 0) to (-10, 0): through the bottom.
    EXPECT_NEAR(r.bottom, 10, 0.01);
    EXPECT_NEAR(r.top, 0, 0.01);
    BOOL in = 0;
    // (0, 5) lies between the closing chord on y = 0 and the arc's lowest point at y = 10, well
    // clear of the edge even with the coarse tolerance of 2.
    g->FillContainsPoint({0, 5}, nullptr, 2, in);
    EXPECT_TRUE(in);
}

TEST(D2DLayer, KerningOffByTypographyAndRangesShapeSeparately) {
    RefPtr<IUnknown> u;
    ASSERT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IID_IDWriteFactory, u), S_OK);
    auto f = QueryInterface<IDWriteFactory>(u);
    RefPtr<IDWriteTextFormat> fmt;
    ASSERT_EQ(f->CreateTextFormat(u"Arial", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                  DWRITE_FONT_STRETCH_NORMAL, 40, u"en-us", fmt),
              S_OK);
    RefPtr<IDWriteTextLayout> kerned, plain;
    // Both layouts get the same text, format and box, so a difference in width can come only from
    // the typography set on the second.
    f->CreateTextLayout(u"AVAV", 4, fmt.get(), 1000, 100, kerned);
    f->CreateTextLayout(u"AVAV", 4, fmt.get(), 1000, 100, plain);
    RefPtr<IDWriteTypography> t;
    f->CreateTypography(t);
    // The value 0 switches the feature off, and the range {0, 4} below covers the whole text.
    t->AddFontFeature({DWRITE_FONT_FEATURE_TAG_KERNING, 0});
    plain->SetTypography(t.get(), {0, 4});
    DWRITE_TEXT_METRICS a, b;
    kerned->GetMetrics(a);
    plain->GetMetrics(b);
    EXPECT_LT(a.widthIncludingTrailingWhitespace, b.widthIncludingTrailingWhitespace);
    // The hit test of a range gives its place on the line.
    DWRITE_HIT_TEST_METRICS h;
    uint32_t n = 0;
    // Asks for characters 2 and 3, the second "AV", with the origin moved 10 to the right.
    // Unkerned, both pairs are equally wide, so the range starts at half the width. With a kerning
    // of k between neighbours it would start at A + V + 2k, while half the width is A + V + 1.5k.
    plain->HitTestTextRange(2, 2, 10, 0, &h, 1, n);
    EXPECT_NEAR(h.left, 10 + b.widthIncludingTrailingWhitespace / 2, 0.5);
}

TEST(D2DLayer, ALineStartsWhereItsAlignmentAndReadingDirectionPutIt) {
    RefPtr<IUnknown> u;
    ASSERT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IID_IDWriteFactory, u), S_OK);
    auto f = QueryInterface<IDWriteFactory>(u);
    RefPtr<IDWriteTextFormat> fmt;
    ASSERT_EQ(f->CreateTextFormat(u"Arial", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                  DWRITE_FONT_STRETCH_NORMAL, 20, u"en-us", fmt),
              S_OK);
    // The share of the free width left of the line.
    const struct {
        // Leading and trailing follow the reading direction, so right to left swaps their sides;
        // centred lines stay in the middle.
        DWRITE_TEXT_ALIGNMENT Align;
        bool RTL;
        double Left;
    } cases[] = {
        {DWRITE_TEXT_ALIGNMENT_LEADING, false, 0},  {DWRITE_TEXT_ALIGNMENT_LEADING, true, 1},
        {DWRITE_TEXT_ALIGNMENT_TRAILING, false, 1}, {DWRITE_TEXT_ALIGNMENT_TRAILING, true, 0},
        {DWRITE_TEXT_ALIGNMENT_CENTER, false, 0.5}, {DWRITE_TEXT_ALIGNMENT_CENTER, true, 0.5},
        {DWRITE_TEXT_ALIGNMENT_JUSTIFIED, false, 0},
    };
    for (const auto& c : cases) {
        RefPtr<IDWriteTextLayout> l;
        ASSERT_EQ(f->CreateTextLayout(u"Hello", 5, fmt.get(), 300, 40, l), S_OK);
        l->SetTextAlignment(c.Align);
        if (c.RTL) l->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
        DWRITE_TEXT_METRICS m;
        l->GetMetrics(m);
        DWRITE_HIT_TEST_METRICS h;
        uint32_t n = 0;
        l->HitTestTextRange(0, 5, 10, 0, &h, 1, n);
        EXPECT_NEAR(h.left, 10 + c.Left * (300 - m.widthIncludingTrailingWhitespace), 0.01)
            << "alignment " << c.Align << (c.RTL ? " right to left" : "");
        EXPECT_NEAR(h.width, m.widthIncludingTrailingWhitespace, 0.01);
    }
}

namespace {

// Fonts handed out by key, as a custom collection reads them.
struct TFiles {
    // A font's key is its index in this list, stored as a uint32_t. Streams point at the elements,
    // so the list must not change while one is in use.
    std::vector<std::vector<uint8_t>> Data;
};

// Serves one file straight from memory. Fragments are pointers into the vector, which the stream
// does not own.
class TStream : public IDWriteFontFileStream {
public:
    explicit TStream(const std::vector<uint8_t>* d) : D(d) {}
    HRESULT ReadFileFragment(const void*& start, UINT64 offset, UINT64 size, void*& ctx) override {
        // Nothing is allocated for a fragment, so there is no context to hand to
        // ReleaseFileFragment.
        ctx = nullptr;
        // The offset is checked first so that the subtraction cannot wrap, as offset + size could.
        // In a file of 4 bytes, offset 3 with size 2 fails because 2 > 1, while offset 4 with size
        // 0 passes.
        if (offset > D->size() || size > D->size() - offset) return E_FAIL;
        start = D->data() + offset;
        return S_OK;
    }
    void ReleaseFileFragment(void*) override {}
    HRESULT GetFileSize(UINT64& s) override {
        s = D->size();
        return S_OK;
    }
    HRESULT GetLastWriteTime(UINT64& t) override {
        t = 0;
        return S_OK;
    }
    const std::vector<uint8_t>* D;
};

// Turns a key back into a stream over the file it numbers. A key of another size or an index past
// the end fails before any data is touched.
class TLoader : public IDWriteFontFileLoader {
public:
    explicit TLoader(TFiles* f) : F(f) {}
    HRESULT CreateStreamFromKey(const void* key, UINT32 size, RefPtr<IDWriteFontFileStream>& s) override {
        uint32_t i = 0;
        if (size != sizeof i) return E_FAIL;
        // The key arrives as bare bytes with no promise of alignment, so it is copied rather than
        // read through a cast pointer.
        std::memcpy(&i, key, sizeof i);
        if (i >= F->Data.size()) return E_FAIL;
        s = new TStream(&F->Data[i]);
        return S_OK;
    }
    TFiles* F;
};

class TEnum : public IDWriteFontFileEnumerator {
public:
    TEnum(IDWriteFactory* f, TFiles* files, IDWriteFontFileLoader* l) : Fac(f), F(files), L(l) {}
    HRESULT MoveNext(BOOL& has) override {
        has = I < F->Data.size();
        if (has) Fac->CreateCustomFontFileReference(&I, sizeof I, L, Cur), ++I;
        return S_OK;
    }
    // Needs a MoveNext that found a file before it. After the end, Cur still holds the last file.
    HRESULT GetCurrentFontFile(RefPtr<IDWriteFontFile>& f) override {
        f = Cur;
        return S_OK;
    }
    IDWriteFactory* Fac;
    TFiles* F;
    IDWriteFontFileLoader* L;
    uint32_t I = 0;
    RefPtr<IDWriteFontFile> Cur;
};

// Ignores the collection key: each enumerator starts at file 0 and covers the whole list.
class TCollectionLoader : public IDWriteFontCollectionLoader {
public:
    TCollectionLoader(TFiles* f, IDWriteFontFileLoader* l) : F(f), L(l) {}
    HRESULT CreateEnumeratorFromKey(IDWriteFactory* fac, const void*, UINT32,
                                    RefPtr<IDWriteFontFileEnumerator>& e) override {
        e = new TEnum(fac, F, L);
        return S_OK;
    }
    TFiles* F;
    IDWriteFontFileLoader* L;
};

}  // namespace

TEST(D2DLayer, ACustomCollectionReadsTheLoadersFilesAndLeavesOutWhatIsNoFont) {
    RefPtr<IUnknown> u;
    DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IID_IDWriteFactory, u);
    auto f = QueryInterface<IDWriteFactory>(u);
    TFiles files;
    // Reads an installed font, so the test needs the DejaVu fonts under this path.
    auto fs = std::make_unique<rtl::TFileStream>(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", rtl::fmOpenRead);
    std::vector<uint8_t> bytes(size_t(fs->Size()));
    fs->ReadBuffer(bytes.data(), int32_t(bytes.size()));
    // File 0 is no font and file 1 is a real one. The bad file must be left out without failing
    // the collection, hence the single family expected below.
    files.Data = {std::vector<uint8_t>{1, 2, 3, 4}, bytes};
    RefPtr<IDWriteFontFileLoader> loader(new TLoader(&files));
    // TCollectionLoader keeps a bare pointer to the file loader, so the local reference has to
    // stay alive beside it.
    RefPtr<IDWriteFontCollectionLoader> cl(new TCollectionLoader(&files, loader.get()));
    RefPtr<IDWriteFontCollection> c;
    // Loaders must be registered first.
    EXPECT_EQ(f->CreateCustomFontCollection(cl.get(), nullptr, 0, c), E_INVALIDARG);
    ASSERT_EQ(f->RegisterFontFileLoader(loader.get()), S_OK);
    ASSERT_EQ(f->RegisterFontCollectionLoader(cl.get()), S_OK);
    EXPECT_EQ(f->RegisterFontCollectionLoader(cl.get()), DWRITE_E_ALREADYREGISTERED);
    ASSERT_EQ(f->CreateCustomFontCollection(cl.get(), nullptr, 0, c), S_OK);
    EXPECT_EQ(c->GetFontFamilyCount(), 1u);
    uint32_t i = 0;
    BOOL exists = 0;
    // The name is given in lower case because family names match without regard to case.
    c->FindFamilyName(u"dejavu sans mono", i, exists);
    EXPECT_TRUE(exists);
    // The factory is shared, so the loaders are taken out before the local files they point at go
    // away.
    f->UnregisterFontCollectionLoader(cl.get());
    f->UnregisterFontFileLoader(loader.get());
}

namespace {

// Two frames of a 4 x 4 GIF: all red, then blue over the top-left quarter only.
std::vector<uint8_t> TwoFrameGif() {
    // A file that cannot be opened gives an empty vector here, not an error.
    std::ifstream in(std::string(QMT_SOURCE_DIR) + "/tests/fixtures/html/two-frames.gif", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The result code goes out through hr so that callers can check refusals too; the returned decoder
// is of use only when hr is S_OK.
RefPtr<IWICBitmapDecoder> Decoder(const std::vector<uint8_t>& bytes, HRESULT& hr) {
    RefPtr<IUnknown> u;
    CoCreateInstance(CLSID_WICImagingFactory, u);
    auto wic = QueryInterface<IWICImagingFactory>(u);
    RefPtr<IStream> s(new TStreamAdapter(new rtl::TBytesStream(bytes), true));
    RefPtr<IWICBitmapDecoder> d;
    hr = wic->CreateDecoderFromStream(s.get(), nullptr, WICDecodeMetadataCacheOnDemand, d);
    return d;
}

}  // namespace

TEST(D2DLayer, DecodersGiveComposedFramesAndFailAsTheImagingAPIDoes) {
    HRESULT hr;
    auto d = Decoder(TwoFrameGif(), hr);
    ASSERT_EQ(hr, S_OK);
    uint32_t n = 0;
    ASSERT_EQ(d->GetFrameCount(n), S_OK);
    ASSERT_EQ(n, 2u);
    RefPtr<IWICBitmapFrameDecode> f;
    // Frames count from 0, so this is the second one.
    ASSERT_EQ(d->GetFrame(1, f), S_OK);
    EXPECT_EQ(f->Pixels()->Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(f->Pixels()->Pixel(3, 3), 0xFFFF0000u);  // the first frame's pixels stay
    RefPtr<IWICMetadataQueryReader> m;
    ASSERT_EQ(f->GetMetadataQueryReader(m), S_OK);
    PROPVARIANT v;
    EXPECT_EQ(m->GetMetadataByName(u"/imgdesc/Width", v), S_OK);
    EXPECT_EQ(v.uiVal, 4);
    EXPECT_EQ(m->GetMetadataByName(u"/grctlext/Delay", v), S_OK);
    // GIF delays are in hundredths of a second: 10 is 100 ms.
    EXPECT_EQ(v.uiVal, 10);
    // No decoder takes these bytes; a cut PNG is a bad image.
    Decoder({1, 2, 3, 4, 5, 6, 7, 8}, hr);
    EXPECT_EQ(hr, WINCODEC_ERR_COMPONENTNOTFOUND);
    gfx::TImageSurface img(8, 8);
    std::vector<uint8_t> png = gfx::EncodePng(img);
    // The first half still holds the PNG signature, so a decoder is found and created, and the
    // damage shows only when the frames are counted.
    png.resize(png.size() / 2);
    auto cut = Decoder(png, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(cut->GetFrameCount(n), WINCODEC_ERR_BADIMAGE);
}
