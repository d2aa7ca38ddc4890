/*
 * Sits between layout code and the drawing back-end: a surface makes its canvas, pens and brushes
 * through a replaceable canvas class and forwards text and paging to it. The class must be set
 * before the canvas, since the canvas object is made from it; measuring text needs only the class.
 * The rest works directly on premultiplied 32-bit pixels. Fills clip and then write whole runs,
 * while a shadow is built from one blurred edge profile for the straight sides and from area blurs
 * for the corners. An image list keyed by URL and colour conversions complete it.
 */
#include "htmlgraph.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "gfx/surface.h"
#include "rtl/codepages.h"
#include "rtl/rtlmath.h"
#include "rtl/streams.h"
#include "vcl/themes.h"

namespace qmt {

using namespace qmt::rtl;

// ===================================================================
// TSurface
// ===================================================================

TSurface* TSurfaceClass::Create(const THtCanvasClass* ACanvasClass) const {
    // AfterConstruction must run on the finished object, so surfaces are made through this method
    // and not with a bare new. The caller owns the result.
    auto* s = new TSurface(ACanvasClass);
    s->AfterConstruction();
    return s;
}

const TSurfaceClass& TSurface::StaticClass() {
    // A local static is built on first use, so the class object is ready even when another static
    // initializer asks for it.
    static const TSurfaceClass cls("TSurface", &TObject::StaticClass());
    return cls;
}
const TSurfaceClass* TSurface::ClassType() const { return &StaticClass(); }

TSurface::TSurface(const THtCanvasClass* ACanvasClass) : FCanvasClass(ACanvasClass) { fScaleFactor = 1; }

TSurface::~TSurface() = default;

// The live canvas decides first, then the configured class, then the base class, so pens and
// brushes can be made before a canvas is set.
const THtCanvasClass* TSurface::DrawingClass() const {
    if (G) return G->ClassType();
    return FCanvasClass ? FCanvasClass : &THtCanvas::StaticClass();
}

void TSurface::CopyPageSize() {
    // Both callers make sure that G exists.
    PageWidthPixels = G->PageWidthPixels();
    PageHeightPixels = G->PageHeightPixels();
}

void TSurface::SetCanvas(TObject* Value) {
    // Setting the same canvas again keeps the drawing object and its paging state. After
    // SetCanvasClass has dropped G, the same canvas passes this test and gets a new one.
    if (Value == fCanvas && Value && G) return;
    fCanvas = Value;
    // The old drawing object is released before another is made, and a null canvas ends here with
    // none.
    G.reset();
    if (!Value || !FCanvasClass) return;
    G.reset(FCanvasClass->CreateFromCanvas(Value));
    // BeginPaging may have been called before there was a canvas, so the stored page size is
    // applied now.
    if (G && fPaged) {
        G->BeginPaging(fPageWidthMM, fPageHeightMM, DPI);
        CopyPageSize();
    }
}

void TSurface::SetCanvasClass(const THtCanvasClass* Value) {
    FCanvasClass = Value;
    // Pen, brush and drawing object belong to the former class and must not be mixed with the new
    // one. Drawing does nothing until SetCanvas is called again.
    fPen.reset();
    fBrush.reset();
    G.reset();
}

void TSurface::SetScale(float Value) {
    if (Value != fScaleFactor) fScaleFactor = Value;
}

void TSurface::RegisterCustomFont(const UString& FontName, const UString& FontUrl) {
    if (FCanvasClass) FCanvasClass->RegisterCustomFont(FontName, FontUrl);
}

void TSurface::ClearCache() {
    fPen.reset();
    fBrush.reset();
}

int32_t TSurface::Scale(float x) const { return Round32(double(x) * fScaleFactor); }

// One pen is kept and handed out for every colour. The surface owns it and the next call recolours
// it, so a caller must not hold two at once. Style and width are reset because a former user may
// have changed them.
THtPen* TSurface::GetPen(uint32_t Color) {
    if (!fPen) fPen.reset(DrawingClass()->PenClass()->Create(Color, 1.0f));
    fPen->SetColor(Color);
    fPen->SetStyle(hpsSolid);
    fPen->SetWidth(1.0f);
    return fPen.get();
}

// Shared like the pen: the brush is valid in this colour only until the next call.
THtBrush* TSurface::GetBrush(uint32_t Color) {
    if (!fBrush) fBrush.reset(DrawingClass()->BrushClass()->Create(Color));
    fBrush->SetColor(Color);
    return fBrush.get();
}

void TSurface::DrawText(const UString& Text, const TRectF& R, THtFont* Font, bool RTL, bool Ellipsis) {
    if (Text.empty() || !G || !Font) return;
    // Text made of spaces and control characters leaves no mark unless a line runs under or
    // through it. A no-break space is above 32 and is not counted as blank.
    const bool blank = std::all_of(Text.begin(), Text.end(), [](UChar c) { return c <= 32; });
    if (blank && !Font->Style.Contains(hfsUnderline) && !Font->Style.Contains(hfsStrikeOut)) return;
    // Back-ends lose precision (or overflow) far outside the page.
    constexpr float kFarOut = -1000000.0f;
    TRectF r = R;
    // The negated comparison is also true for NaN, so such an edge is moved to the limit as well.
    if (!(r.Left >= kFarOut)) r.Left = kFarOut;
    if (!(r.Top >= kFarOut)) r.Top = kFarOut;
    G->DrawString(Text, r, Font, 1, static_cast<int32_t>(std::min<size_t>(Text.size(), INT32_MAX)), RTL, Ellipsis);
}

float TSurface::TextWidth(const UString& s, const THtFont* Font, int32_t ALength) const {
    if (s.empty() || !FCanvasClass) return 0;
    return FCanvasClass->MeasureString(s, Font, fScaleFactor, 1, ALength);
}

void TSurface::BeginPaging(float PageWidthMM, float PageHeightMM) {
    // The request is stored even without a canvas, and SetCanvas replays it later.
    fPaged = true;
    fPageWidthMM = PageWidthMM;
    fPageHeightMM = PageHeightMM;
    if (!G) return;
    G->BeginPaging(PageWidthMM, PageHeightMM, DPI);
    CopyPageSize();
}

void TSurface::NewPage(TCSSOrientation Orientation) {
    if (!G) return;
    G->NewPage(Orientation);
    if (G->PageCount() == 0) return;
    // The size is taken from the newest page because the orientation can differ from page to page.
    const THtPage* last = G->Pages(G->PageCount() - 1);
    PageWidthPixels = last->WidthPx;
    PageHeightPixels = last->HeightPx;
}

// ===================================================================
// THtImages
// ===================================================================

QMT_IMPLEMENT_CLASS(THtImages, TStringList)

THtImages::THtImages() : TStringList(dupIgnore, true, true) {}

THtImages::~THtImages() {
    // Shared images are left to their other owners and the rest are deleted here. This runs before
    // the base class destructor, while the list's objects can still be read.
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* image = dynamic_cast<THtImage*>(GetObject(i));
        if (image && !image->Shared()) delete image;
    }
}

THtImage* THtImages::FindImage(const UString& Url) const {
    int32_t index = 0;
    // Null means that the URL is not listed or that the object stored with it is no THtImage.
    if (!Find(Url, index)) return nullptr;
    return dynamic_cast<THtImage*>(GetObject(index));
}

// ===================================================================
// Colours
// ===================================================================

uint32_t ColorRefToARGB(uint32_t Color) { return Color2Win(Color) | 0xFF000000u; }

uint32_t ARGBtoColorRef(uint32_t Color) { return Color2Win(Color); }

uint32_t ControlColortoARGB(const vcl::TControl*, vcl::TColor Color) {
    int32_t c = vcl::ColorToRGB(Color);
    const vcl::TCustomStyleServices* style = vcl::StyleServices();
    // Only an active style other than the system's may replace the colour, and clNone means it has
    // no colour of its own for it.
    if (style && style->Enabled() && !style->IsSystemStyle()) {
        const vcl::TColor mapped = style->GetSystemColor(c);
        if (mapped != vcl::clNone) c = vcl::ColorToRGB(mapped);
    }
    return ColorRefToARGB(uint32_t(c));
}

// ===================================================================
// 32-bit bitmaps
// ===================================================================

namespace {

bool Is32Bit(const vcl::TBitmap* Bitmap) { return Bitmap && Bitmap->PixelFormat() == vcl::pf32bit; }

PRow RowOf(vcl::TBitmap* Bitmap, int64_t y) { return static_cast<PRow>(Bitmap->ScanLine(int32_t(y))); }

// Red, green and blue scaled by the alpha, rounded as MulDiv; the alpha kept.
TRGBTriple PremultipliedPixel(uint32_t Color) {
    // With alpha 128 a channel of 200 becomes 200 * 128 / 255, rounded to 100. At alpha 0 all
    // channels become 0.
    const int32_t a = int32_t(Color >> 24);
    auto scale = [a](uint32_t c) { return uint8_t(MulDiv(int32_t(c & 0xFFu), a, 255)); };
    return {scale(Color), scale(Color >> 8), scale(Color >> 16), uint8_t(a)};
}

uint32_t PixelValue(const TRGBTriple& P) { return TRGBA{P.b, P.g, P.r, P.a}.AsColor(); }

// The bitmap's columns and rows as half-open ranges, for clipping.
struct TClip {
    int64_t W = 0;
    int64_t H = 0;
    // An empty bitmap gives 0 by 0, so loops clipped to it run no round. The 64-bit sizes let sums
    // with 32-bit coordinates stay free of overflow.
    explicit TClip(const vcl::TBitmap* Bitmap) : W(Bitmap->Empty() ? 0 : Bitmap->Width()), H(Bitmap->Empty() ? 0 : Bitmap->Height()) {}
    bool Contains(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) const {  // inclusive
        return Left >= 0 && Top >= 0 && Right < W && Bottom < H;
    }
};

int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Coordinates beyond 32 bits stop at the limit instead of wrapping round to the other side.
TRect Rect64(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
    return {Clamp32(Left), Clamp32(Top), Clamp32(Right), Clamp32(Bottom)};
}

// Profile pixels from ProfileStart on into columns From..To of Row (clipped).
void CopyRow(PRow Row, const TClip& Clip, int64_t From, int64_t To, const std::vector<TRGBTriple>& Profile,
             int64_t ProfileStart) {
    // The profile index is counted from the unclipped From, so columns cut off on the left skip
    // their profile pixels too: with From -3 and ProfileStart 0, column 0 takes pixel 3.
    for (int64_t x = std::max<int64_t>(From, 0), last = std::min(To, Clip.W - 1); x <= last; ++x)
        Row[x] = Profile[size_t(ProfileStart + x - From)];
}

// One profile value per row: rows From..To (clipped) take profile pixels from
// ProfileStart on, each over the columns ColFrom..ColTo (clipped).
void CopyRowToCols(vcl::TBitmap* Bitmap, const TClip& Clip, int64_t From, int64_t To, int64_t ColFrom, int64_t ColTo,
                   const std::vector<TRGBTriple>& Profile, int64_t ProfileStart) {
    const int64_t c0 = std::max<int64_t>(ColFrom, 0), c1 = std::min(ColTo, Clip.W - 1);
    if (c0 > c1) return;
    for (int64_t y = std::max<int64_t>(From, 0), last = std::min(To, Clip.H - 1); y <= last; ++y) {
        PRow row = RowOf(Bitmap, y);
        // Each row has one value over its whole width; the + 1 is there because c1 is inclusive.
        std::fill(row + c0, row + c1 + 1, Profile[size_t(ProfileStart + y - From)]);
    }
}

// Mirrors the top-left square (half-size c around R's top-left pixel) onto
// the other three corners, about R's centre lines.
void MirrorCorners(vcl::TBitmap* Bitmap, int64_t L, int64_t T, int64_t Rt, int64_t B, int64_t c) {
    const int64_t side = 2 * c + 1;
    // The source is copied out first because the squares can overlap. With radius 1.2, c is 4, and
    // for a width of 8 the left square covers L - 4 to L + 4 and the right one starts at L + 3.
    std::vector<TRGBTriple> square(size_t(side * side));
    for (int64_t y = 0; y < side; ++y) {
        const PRow row = RowOf(Bitmap, T - c + y);
        std::copy(row + (L - c), row + (L - c) + side, square.begin() + y * side);
    }
    for (int64_t y = 0; y < side; ++y) {
        // Mirrors a row about the centre line: with T 10 and B 30, row 10 goes to 29 and row 8 to
        // 31. Columns are treated alike. Nothing is clipped here, so all four squares must lie
        // inside the bitmap.
        const int64_t top = T - c + y, bottom = T + B - 1 - top;
        const TRGBTriple* src = square.data() + y * side;
        PRow rowTop = RowOf(Bitmap, top);
        PRow rowBottom = RowOf(Bitmap, bottom);
        for (int64_t x = 0; x < side; ++x) {
            const int64_t left = L - c + x, right = L + Rt - 1 - left;
            rowBottom[left] = src[x];
            rowTop[right] = src[x];
            rowBottom[right] = src[x];
        }
    }
}

// A radius above this would make the edge profile (8f + 1 pixels) longer
// than a row may be; the kernel stops growing long before.
constexpr float kMaxShadowRadius = (MaxRowPixels - 1) / 8;
// The profile's f can be twice the border radius, so 8f is 16 times that radius, hence the 16 here
// against the 8 above.
constexpr int32_t kMaxShadowBorderRadius = (MaxRowPixels - 1) / 16;

}  // namespace

std::vector<uint8_t> BitmaptoBytes(vcl::TBitmap* Bitmap) {
    TBytesStream stream;
    Bitmap->SaveToStream(&stream);
    return stream.Bytes();
}

UString BitmaptoString(vcl::TBitmap* Bitmap) {
    // The string is the saved byte stream decoded with the system's ANSI code page, not a readable
    // form of the picture.
    const std::vector<uint8_t> bytes = BitmaptoBytes(Bitmap);
    return AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), CP_ACP);
}

namespace {

// Fills R, clipped to W x H, in rows Stride pixels apart from Row(0); Row is
// asked once, for the first row filled. Whole rows that follow one another
// without a gap are one run of pixels.
template <class TFirstRow>
void FillRows(int64_t W, int64_t H, int64_t Stride, const TRect& R, uint32_t Color, TFirstRow Row) {
    // Pixels are written as 32-bit units, which works only while a pixel has exactly that size.
    static_assert(sizeof(uint32_t) == sizeof(TRGBTriple));
    const int64_t l = std::max<int64_t>(R.Left, 0), r = std::min<int64_t>(R.Right, W);
    const int64_t t = std::max<int64_t>(R.Top, 0), b = std::min<int64_t>(R.Bottom, H);
    // This must come before Row is called, as a rectangle outside the image has no valid first
    // row.
    if (l >= r || t >= b) return;
    const TRGBTriple pixel = PremultipliedPixel(Color);
    uint32_t unit;
    // memcpy takes over the pixel's bytes in their memory order without reading the object through
    // another type.
    std::memcpy(&unit, &pixel, sizeof unit);
    uint32_t* const first = reinterpret_cast<uint32_t*>(Row(t) + l);
    // For an image 100 wide with a stride of 100, rows 10 to 19 are one run of 1000 pixels. A
    // padded row has a larger stride and takes the loop below.
    if (r - l == Stride) return gfx::FillPixels(first, size_t((b - t) * Stride), unit);
    for (int64_t y = t; y < b; ++y) gfx::FillPixels(first + (y - t) * Stride, size_t(r - l), unit);
}

}  // namespace

void GFillRect(vcl::TBitmap* Bitmap, const TRect& R, uint32_t Color) {
    if (!Is32Bit(Bitmap)) return;
    const TClip clip(Bitmap);
    // sizeof is unsigned, so the cast keeps the division signed and a negative row step would stay
    // negative.
    FillRows(clip.W, clip.H, Bitmap->RowBytes() / int64_t(sizeof(TRGBTriple)), R, Color,
             [Bitmap](int64_t y) { return RowOf(Bitmap, y); });
}

void GFillRect(gfx::TImageSurface& Image, const TRect& R, uint32_t Color) {
    // The width doubles as the stride, since this surface's rows follow one another without
    // padding.
    FillRows(Image.Width(), Image.Height(), Image.Width(), R, Color,
             [&Image](int64_t y) { return reinterpret_cast<PRow>(Image.Row(int32_t(y))); });
    // The pixels were written directly, so the surface has to be told that they changed.
    Image.MarkDirty();
}

// The colour passed has its top byte set and so matches no pixel: the alpha is set everywhere.
void GSetAlpha(vcl::TBitmap* Bitmap, uint8_t Alpha) { GSetAlphaColor(Bitmap, Alpha, 0xFFFFFFFFu); }

void GSetAlphaColor(vcl::TBitmap* Bitmap, uint8_t Alpha, uint32_t Color) {
    if (!Is32Bit(Bitmap)) return;
    const TClip clip(Bitmap);
    // A colour with a top byte matches no pixel's low 24 bits: every pixel changes.
    for (int64_t y = 0; y < clip.H; ++y) {
        PRow row = RowOf(Bitmap, y);
        for (int64_t x = 0; x < clip.W; ++x)
            if ((PixelValue(row[x]) & 0x00FFFFFFu) != Color) row[x].a = Alpha;
    }
}

// Blurs Area in place, first along the rows and then along the columns of that result. Area
// includes its right and bottom edge, while Excluded is half-open; an empty Excluded excludes
// nothing.
void BlurArea(vcl::TBitmap* Bitmap, const TKernel& Kernel, const TRect& Area, const TRect& Excluded) {
    if (!Is32Bit(Bitmap)) return;
    const TClip clip(Bitmap);
    const int64_t l = std::max<int64_t>(Area.Left, 0), r = std::min<int64_t>(Area.Right, clip.W - 1);
    const int64_t t = std::max<int64_t>(Area.Top, 0), b = std::min<int64_t>(Area.Bottom, clip.H - 1);
    // An area that is less than two pixels wide or high after clipping is left unchanged.
    if (r - l + 1 < 2 || b - t + 1 < 2) return;
    const bool excluding = Excluded.Right > Excluded.Left && Excluded.Bottom > Excluded.Top;

    // The row addresses are fetched once, as the column pass needs each of them again for every
    // column.
    std::vector<PRow> rows(size_t(b - t + 1));
    for (int64_t y = t; y <= b; ++y) rows[size_t(y - t)] = RowOf(Bitmap, y);
    // The work buffer serves rows and columns, so it takes the longer of the two.
    std::vector<TRGBTriple> buffer(size_t(std::max(clip.W, clip.H)));
    std::vector<TRGBTriple> column(size_t(clip.H));

    // Blurs From..To of a line of Count pixels; a line that crosses the
    // excluded rectangle is blurred on either side of it, so that the
    // excluded pixels keep their values.
    auto blurLine = [&](PRow Line, int64_t Count, int64_t From, int64_t To, bool Crosses, int64_t ExFrom,
                        int64_t ExTo) {
        if (!OneColor(Line + From, PixelValue(Line[From]), int32_t(To - From + 1))) return;
        auto blur = [&](int64_t a, int64_t z) {
            if (a <= z) BlurRow(Line, int32_t(Count - 1), Kernel, buffer.data(), int32_t(a), int32_t(z), 0, -1);
        };
        if (!Crosses) return blur(From, To);
        // For a line from 0 to 20 with 5 to 15 excluded, the parts 0 to 4 and 15 to 20 are
        // blurred. A part that comes out empty is dropped by the test in blur.
        blur(From, std::min(To, ExFrom - 1));
        blur(std::max(From, ExTo), To);
    };
    for (int64_t y = t; y <= b; ++y)
        blurLine(rows[size_t(y - t)], clip.W, l, r, excluding && y >= Excluded.Top && y < Excluded.Bottom,
                 Excluded.Left, Excluded.Right);
    // BlurRow works on adjacent pixels, so each column is gathered into a line of its own, blurred
    // and written back. It is indexed by the bitmap's y, not from t, so that the limits and the
    // excluded rows fit unchanged.
    for (int64_t x = l; x <= r; ++x) {
        for (int64_t y = t; y <= b; ++y) column[size_t(y)] = rows[size_t(y - t)][x];
        blurLine(column.data(), clip.H, t, b, excluding && x >= Excluded.Left && x < Excluded.Right, Excluded.Top,
                 Excluded.Bottom);
        for (int64_t y = t; y <= b; ++y) rows[size_t(y - t)][x] = column[size_t(y)];
    }
}

void BlurRect(vcl::TBitmap* Bitmap, const TRect& R, float Radius, uint32_t Color, int32_t BorderRadius,
              bool SameCorners) {
    // A radius that is NaN, infinite or below 0.1 returns before the format check, so it raises no
    // exception even for an unsuitable bitmap.
    if (!std::isfinite(Radius) || Radius < 0.1f) return;
    if (!Is32Bit(Bitmap) || Bitmap->HandleType() != vcl::bmDIB) throw Exception(u"Blur only works for 32-bit bitmaps");
    // Both limits keep the profile within the length of a row; larger values are reduced, not
    // refused.
    Radius = std::min(Radius, kMaxShadowRadius);
    BorderRadius = std::clamp(BorderRadius, 0, kMaxShadowBorderRadius);

    // The colour feeds only the edge profile. The corners blur what the bitmap already holds, so
    // the solid shape must have been drawn in the same colour beforehand for the parts to meet.
    const TRGBTriple color = PremultipliedPixel(Color);
    TKernel kernel;
    MakeGaussianKernel(kernel, Radius, 255, 1);

    const TClip clip(Bitmap);
    const int64_t L = R.Left, T = R.Top, Rt = R.Right, B = R.Bottom;
    const int64_t br2 = 2 * int64_t(BorderRadius);
    // c is the half-size of the corner squares and d the distance the blur reaches in from an
    // edge. With radius 3.2 and no border radius, c is 2 * 4 = 8 and d is 7, 6.4 rounded up.
    const int64_t c = std::max<int64_t>(br2, 2 * int64_t(std::ceil(Radius)));
    const int64_t d = std::max<int64_t>(br2, int64_t(std::ceil(2 * double(Radius))));
    const TRect inner = Rect64(L + d, T + d, Rt - d, B - d);

    // With radius 5 d is 10, so a rectangle 20 wide leaves an inside of width 0 and is blurred as
    // a whole. The - 1 in the call is there because BlurArea's limits are inclusive.
    if (int64_t(inner.Right) - inner.Left <= 1 || int64_t(inner.Bottom) - inner.Top <= 1) {
        // Too small to have a solid inside: blur the whole shadow.
        BlurArea(Bitmap, kernel, Rect64(L - d, T - d, Rt - 1 + d, B - 1 + d), TRect{});
        return;
    }

    // The edge profile: a solid run of 4f pixels between 2f empty ones on
    // each side, blurred once.
    const int64_t f = std::max<int64_t>(br2, int64_t(std::ceil(Radius)));
    // With radius 3.2 f is 4 and n is 32: 33 pixels, of which 8 to 23 are solid. The middle of the
    // run is where the left half of the profile ends and the right half begins.
    const int64_t n = 8 * f;
    std::vector<TRGBTriple> profile(size_t(n + 1)), work(size_t(n + 1));
    std::fill(profile.begin() + 2 * f, profile.begin() + 6 * f, color);
    BlurRow(profile.data(), int32_t(n), kernel, work.data(), 0, int32_t(n), 0, -1);

    // Corner squares of half-size c around R's corner pixels.
    auto corner = [&](int64_t x, int64_t y) { return Rect64(x - c, y - c, x + c, y + c); };
    // R's right and bottom are exclusive, so its last pixels are at Rt - 1 and B - 1. The top-left
    // square must stay first, as it is the one blurred next and then mirrored.
    const TRect corners[4] = {corner(L, T), corner(L, B - 1), corner(Rt - 1, T), corner(Rt - 1, B - 1)};
    // The solid inside is excluded so that it keeps its full colour.
    BlurArea(Bitmap, kernel, corners[0], inner);
    // Mirroring does not clip, so a single square that reaches outside the bitmap sends all the
    // others through BlurArea, which does.
    const bool allInside = std::all_of(std::begin(corners), std::end(corners), [&](const TRect& q) {
        return clip.Contains(q.Left, q.Top, q.Right, q.Bottom);
    });
    if (SameCorners && allInside)
        MirrorCorners(Bitmap, L, T, Rt, B, c);
    else
        for (int i = 1; i < 4; ++i) BlurArea(Bitmap, kernel, corners[i], inner);

    // Straight edges, mirror images of each other: the left edge's columns
    // L - 2f .. L + 2f - 1 take profile pixels 0 .. 4f - 1, the right edge's
    // columns Rt - 2f .. Rt + 2f - 1 take 4f .. 8f - 1; rows alike.
    for (int64_t y = std::max<int64_t>(T + c, 0), last = std::min(B - 1 - c, clip.H - 1); y <= last; ++y) {
        PRow row = RowOf(Bitmap, y);
        // These rows lie between the corner squares, where the shadow changes only from left to
        // right, so copying the profile replaces a blur per row.
        CopyRow(row, clip, L - 2 * f, L + 2 * f - 1, profile, 0);
        CopyRow(row, clip, Rt - 2 * f, Rt + 2 * f - 1, profile, 4 * f);
    }
    // Top and bottom edges change only from row to row, so one profile pixel fills each row
    // between the corner squares.
    CopyRowToCols(Bitmap, clip, T - 2 * f, T + 2 * f - 1, L + c, Rt - 1 - c, profile, 0);
    CopyRowToCols(Bitmap, clip, B - 2 * f, B + 2 * f - 1, L + c, Rt - 1 - c, profile, 4 * f);
}

vcl::TBitmap* CreateEmptyBitmap(int32_t Width, int32_t Height, uint32_t Color) {
    // The unique_ptr frees the bitmap if a later step throws; on success the caller takes
    // ownership.
    auto bitmap = std::make_unique<vcl::TBitmap>();
    // GFillRect ignores bitmaps of any other format, so this has to be set before the fill.
    bitmap->SetPixelFormat(vcl::pf32bit);
    // A width or height of zero or less is not passed on, and the bitmap keeps its initial size in
    // that direction.
    if (Width > 0) bitmap->SetWidth(Width);
    if (Height > 0) bitmap->SetHeight(Height);
    // The rectangle is read back from the bitmap, so it fits the size really set. Colour 0 leaves
    // the pixels as the bitmap created them.
    if (Color != 0) GFillRect(bitmap.get(), TRect{0, 0, bitmap->Width(), bitmap->Height()}, Color);
    return bitmap.release();
}

}  // namespace qmt
