// Images decoded by the imaging API, with the frames of animations.
#include <algorithm>
#include "htcanvasdx/internal.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::d2d;
using namespace qmt::htcanvasdx_internal;

namespace {

// The imaging stream over the image's bytes; the Stat record starts zeroed.
class TStreamAdapterFix : public TStreamAdapter {
public:
    using TStreamAdapter::TStreamAdapter;
    // Fields the base class does not fill in then read as zero instead of as leftovers in the
    // caller's memory.
    HRESULT Stat(STATSTG& stat, uint32_t flags) override {
        stat = {};
        return TStreamAdapter::Stat(stat, flags);
    }
};

// A missing reader, a missing entry and a value that is not a 16-bit unsigned integer all give 0,
// so callers cannot tell these from a stored 0.
uint16_t GetProp(const IWICMetadataQueryReader* Reader, const UString& Name) {
    PROPVARIANT v;
    if (!Reader || FAILED(Reader->GetMetadataByName(Name, v)) || v.vt != VT_UI2) return 0;
    return v.uiVal;
}

}  // namespace

// Turns a failed imaging call into the exception for bad graphics. The code appears as a signed
// decimal, so E_FAIL reads -2147467259.
void WicCheck(HRESULT Result) {
    if (FAILED(Result)) throw vcl::EInvalidGraphic(u"Invalid image. Error " + IntToStr(Result));
}

// Made on the first call and kept. CoCreateInstance needs COM to be initialised on the calling
// thread.
IWICImagingFactory* htcanvasdx_internal::WICFactory() {
    TUnitObjects& u = UnitObjects();
    if (!u.WICFactory) {
        RefPtr<IUnknown> f;
        OleCheck(CoCreateInstance(CLSID_WICImagingFactory, f));
        u.WICFactory = QueryInterface<IWICImagingFactory>(f);
    }
    return u.WICFactory.get();
}

THtImage* THtImageDXClass::NewInstance() const { return new THtImageDX(); }

const THtImageDXClass& THtImageDX::StaticClass() {
    static const THtImageDXClass cls("THtImageDX", &THtImage::StaticClass());
    return cls;
}
const THtImageClass* THtImageDX::ClassType() const { return &StaticClass(); }

THtImageDX::THtImageDX() = default;

// The adapter does not own BS. Both it and the decoder are released here, while BS still exists,
// because members are destroyed only after this body.
THtImageDX::~THtImageDX() {
    LStream.reset();
    Decoder.reset();
}

// Drops all that belongs to the previous image first, so an object can be loaded again. fLoaded
// turns true only at the end: if a WicCheck raises on the way, the image stays unloaded.
void THtImageDX::OnLoaded(const std::vector<uint8_t>& Data) {
    THtImage::OnLoaded(Data);
    fLoaded = false;
    Animated = false;
    Image.reset();
    Bitmap.reset();
    Decoder.reset();
    RT.reset();
    Frames.clear();
    Context = nullptr;
    LStream.reset();
    // Replaces the old bytes only now, after the decoder and the adapter that read from them are
    // released.
    BS = std::make_unique<TBytesStream>(Data);
    LStream = new TStreamAdapterFix(BS.get(), false);
    // Metadata is read on demand, so the decoder goes back to the stream later; that is why
    // LStream and BS are kept as members.
    if (FAILED(WICFactory()->CreateDecoderFromStream(LStream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                     Decoder))) {
        // Bytes no decoder takes: not an image, without an error.
        LStream.reset();
        Decoder.reset();
        Width = Height = 0;
        return;
    }
    GUID container;
    WicCheck(Decoder->GetContainerFormat(container));
    WicCheck(Decoder->GetFrameCount(fFrameCount));
    RefPtr<IWICBitmapFrameDecode> frame;
    WicCheck(Decoder->GetFrame(0, frame));
    WicCheck(WICFactory()->CreateBitmapFromSource(frame.get(), WICBitmapCacheOnLoad, Image));
    uint32_t w = 0, h = 0;
    WicCheck(Image->GetSize(w, h));
    Width = int32_t(w);
    Height = int32_t(h);
    fDelay = 10;
    if (fFrameCount > 1) {
        LoadRawFrames();
        fDelay = Frames.empty() || Frames[0].Delay == 0 ? 10 : Frames[0].Delay;
        TotalTime = 0;
        // Summed through FrameDelay, so a frame with no delay counts as 10: delays of 0, 50 and
        // 100 give 160.
        for (const TDXFrameProp& f : Frames) TotalTime += FrameDelay(int32_t(&f - Frames.data()));
    }
    fLoaded = true;
    Animated = fFrameCount > 1;
    // Differs from NewFrame on purpose, so that the first CheckFrame2 decodes frame 0, for still
    // images too.
    CurrentFrame = -1;
    NewFrame = 0;
}

// Collects only the place and timing of each frame; the pixels are decoded one frame at a time in
// CheckFrame2. Width, Height and Decoder must be set before. Without a device context RT stays
// null and CheckFrame2 uses the decoded frame directly.
void THtImageDX::LoadRawFrames() {
    Frames.clear();
    for (uint32_t i = 0; i < fFrameCount; ++i) {
        RefPtr<IWICBitmapFrameDecode> frame;
        WicCheck(Decoder->GetFrame(i, frame));
        RefPtr<IWICMetadataQueryReader> reader;
        // The result is not checked: a frame without metadata leaves the reader null, and GetProp
        // then gives 0.
        frame->GetMetadataQueryReader(reader);
        const int32_t l = GetProp(reader.get(), u"/imgdesc/Left"), t = GetProp(reader.get(), u"/imgdesc/Top");
        TDXFrameProp p;
        p.R = {l, t, l + GetProp(reader.get(), u"/imgdesc/Width"), t + GetProp(reader.get(), u"/imgdesc/Height")};
        // GIF files store delays in hundredths of a second; a stored 5 becomes 50 milliseconds.
        p.Delay = 10 * GetProp(reader.get(), u"/grctlext/Delay");
        p.Disposal = GetProp(reader.get(), u"/grctlext/Disposal");
        Frames.push_back(p);
    }
    if (ID2D1DeviceContext* dc = D2DHelper()->DeviceContext()) {
        const D2D1_SIZE_F size{float(Width), float(Height)};
        const D2D1_PIXEL_FORMAT format{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
        OleCheck(dc->CreateCompatibleRenderTarget(&size, nullptr, &format,
                                                  D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_GDI_COMPATIBLE, RT));
    }
}

// An index outside Frames gives fDelay, and a listed frame whose delay is 0 gives 10.
int32_t THtImageDX::FrameDelay(int32_t Index) const {
    if (Index < 0 || size_t(Index) >= Frames.size()) return fDelay;
    // A frame without a delay shows for the first frame's time.
    return Frames[size_t(Index)].Delay > 0 ? Frames[size_t(Index)].Delay : 10;
}

// Adds up the elapsed time and moves on by one frame at most per call. With a delay of 100, two
// steps of 60 advance the frame and the extra 20 are dropped. A negative step counts as 0, and the
// last frame is followed by frame 0. Only NewFrame changes here; CheckFrame2 does the decoding.
bool THtImageDX::NextFrame(int32_t StepTime) {
    if (!Animated || fFrameCount < 2) return false;
    TimeSummator += uint32_t(std::max(0, StepTime));
    if (int64_t(TimeSummator) < FrameDelay(NewFrame)) return false;
    TimeSummator = 0;
    NewFrame = NewFrame + 1 >= int32_t(fFrameCount) ? 0 : NewFrame + 1;
    return true;
}

RefPtr<ID2D1Bitmap> THtImageDX::WICtoBitmap(IWICBitmapSource* Source) {
    RefPtr<IWICFormatConverter> converter;
    OleCheck(WICFactory()->CreateFormatConverter(converter));
    // Direct2D takes the premultiplied 32-bit format, while decoders deliver whatever the file
    // holds.
    OleCheck(converter->Initialize(Source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeMedianCut));
    RefPtr<ID2D1Bitmap> b;
    ID2D1RenderTarget* target = D2DHelper()->DeviceContext();
    if (!target) target = D2DHelper()->DCRenderTarget();
    OleCheck(CreateBitmapFromWicBitmap(target, converter.get(), b));
    return b;
}

// Brings Bitmap up to date with NewFrame and does nothing when that frame is already there.
void THtImageDX::CheckFrame2() {
    if (NewFrame == CurrentFrame || !Decoder) return;
    RefPtr<IWICBitmapFrameDecode> frame;
    WicCheck(Decoder->GetFrame(uint32_t(NewFrame), frame));
    RefPtr<IWICBitmap> wic;
    WicCheck(WICFactory()->CreateBitmapFromSource(frame.get(), WICBitmapCacheOnLoad, wic));
    RefPtr<ID2D1Bitmap> b = WICtoBitmap(wic.get());
    if (RT) {
        // The frames come composed as the file's disposal says: each one
        // replaces what the target holds.
        const TRect r = size_t(NewFrame) < Frames.size() ? Frames[size_t(NewFrame)].R : TRect{0, 0, Width, Height};
        const D2D1_RECT_F dest = R2D(r);
        RT->BeginDraw();
        RT->Clear(nullptr);
        RT->DrawBitmap(b.get(), &dest, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
        OleCheck(RT->EndDraw());
        RefPtr<ID2D1Bitmap> composed;
        OleCheck(RT->GetBitmap(composed));
        Bitmap = composed;
    } else {
        Bitmap = b;
    }
    // The bitmap is the composition target's, good for any render target.
    Context = nullptr;
    // Set last, so that a frame whose decoding or drawing raised is tried again on the next call.
    CurrentFrame = NewFrame;
}


}  // namespace qmt
