// Render targets: drawing calls onto the raster engine, clips and layers,
// brushes and bitmaps, and the three kinds of target.
#include <algorithm>
#include <cmath>
#include "d2d.h"
#include "gfx/text.h"

namespace qmt::d2d {

namespace {

uint8_t ToByte(FLOAT v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return uint8_t(std::lround(v * 255));
}

// Straight, not premultiplied, ARGB: opacity scales the alpha alone. Red with alpha 0.5 at opacity
// 0.5 gives 0x40FF0000.
uint32_t ToArgb(const D2D1_COLOR_F& c, FLOAT opacity) {
    return uint32_t(ToByte(c.a * opacity)) << 24 | uint32_t(ToByte(c.r)) << 16 | uint32_t(ToByte(c.g)) << 8 |
           ToByte(c.b);
}

gfx::TRectD ToRect(const D2D1_RECT_F& r) { return {r.left, r.top, r.right, r.bottom}; }

bool Finite(const D2D1_RECT_F& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

gfx::TFilter ToFilter(D2D1_BITMAP_INTERPOLATION_MODE m) {
    return m == D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR ? gfx::flNearest : gfx::flBilinear;
}

// Opacity goes into each stop's alpha here, so a gradient needs no group in Paint(). Stops are
// added in the order given; CreateGradientStopCollection() has already sorted them.
void AddStops(gfx::TPaint& p, const ID2D1GradientStopCollection* stops, FLOAT opacity) {
    if (!stops) return;
    for (const D2D1_GRADIENT_STOP& s : stops->Stops) p.AddStop(s.position, ToArgb(s.color, opacity));
    p.SetExtend(stops->ExtendMode == D2D1_EXTEND_MODE_WRAP     ? gfx::exRepeat
                : stops->ExtendMode == D2D1_EXTEND_MODE_MIRROR ? gfx::exReflect
                                                               : gfx::exPad);
}

// Pixels from 32-bit BGRA rows as the alpha mode says.
std::shared_ptr<gfx::TImageSurface> PixelsFrom(D2D1_SIZE_U size, const void* data, UINT32 pitch,
                                               D2D1_ALPHA_MODE alpha) {
    auto img = std::make_shared<gfx::TImageSurface>(int32_t(size.width), int32_t(size.height));
    if (!data) return img;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (UINT32 y = 0; y < size.height; ++y) {
        // pitch may exceed width * 4 when rows are padded. The product is taken in size_t so that
        // large images do not overflow 32 bits.
        const uint8_t* src = bytes + size_t(y) * pitch;
        uint32_t* row = img->Row(int32_t(y));
        for (UINT32 x = 0; x < size.width; ++x, src += 4) {
            // Built from single bytes, so the result does not depend on the machine's byte order:
            // bytes 10 20 30 FF give 0xFF302010.
            const uint32_t v = uint32_t(src[3]) << 24 | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
            // Surfaces hold premultiplied pixels, so straight input is converted, IGNORE forces
            // full alpha, and premultiplied input is taken as it is.
            row[x] = alpha == D2D1_ALPHA_MODE_IGNORE     ? (v | 0xFF000000u)
                     : alpha == D2D1_ALPHA_MODE_STRAIGHT ? gfx::Premultiply(v)
                                                         : v;
        }
    }
    img->MarkDirty();
    return img;
}

}  // namespace

// --- brushes

std::optional<gfx::TPaint> ID2D1SolidColorBrush::Paint() const { return gfx::TPaint::Solid(Argb()); }

uint32_t ID2D1SolidColorBrush::Argb() const { return ToArgb(Color, Opacity); }

std::optional<gfx::TPaint> ID2D1LinearGradientBrush::Paint() const {
    // No value means that there is nothing to paint with: the render target's Paint() then skips
    // the drawing without an error.
    if (!Stops || Stops->Stops.empty()) return std::nullopt;
    gfx::TPaint p = gfx::TPaint::Linear({Start.x, Start.y}, {End.x, End.y});
    AddStops(p, Stops.get(), Opacity);
    return p;
}

std::optional<gfx::TPaint> ID2D1RadialGradientBrush::Paint() const {
    // A zero, negative or NaN radius gives no paint; radiusX is a divisor in the next step.
    if (!Stops || Stops->Stops.empty() || !(Props.radiusX > 0) || !(Props.radiusY > 0)) return std::nullopt;
    // An elliptic gradient is a circular one of radius rx, scaled vertically.
    const double sy = Props.radiusY / Props.radiusX;
    // The vertical values are divided by sy because the matrix at the end multiplies them again.
    // Radii 100 by 50 round (200, 100) give sy = 0.5, a circle of radius 100 round (200, 200), and
    // after scaling the wanted ellipse.
    const gfx::TPointD c{Props.center.x, Props.center.y / sy};
    const gfx::TPointD f{c.X + Props.gradientOriginOffset.x, c.Y + Props.gradientOriginOffset.y / sy};
    gfx::TPaint p = gfx::TPaint::Radial(f, 0, c, Props.radiusX);
    AddStops(p, Stops.get(), Opacity);
    if (sy != 1) p.SetMatrix(gfx::TMatrix::Scaling(1, sy));
    return p;
}

std::optional<gfx::TPaint> ID2D1BitmapBrush::Paint() const {
    // Opacity is not part of this paint; the render target applies it through a group.
    if (!Bitmap || !Bitmap->Pixels) return std::nullopt;
    // The raster engine extends both ways alike: a wrap in either direction
    // tiles (callers limit the filled area to one tile the other way).
    const bool wrap = Props.extendModeX == D2D1_EXTEND_MODE_WRAP || Props.extendModeY == D2D1_EXTEND_MODE_WRAP;
    const bool mirror = Props.extendModeX == D2D1_EXTEND_MODE_MIRROR || Props.extendModeY == D2D1_EXTEND_MODE_MIRROR;
    return gfx::TPaint::Image(*Bitmap->Pixels, wrap ? gfx::exRepeat : mirror ? gfx::exReflect : gfx::exPad, {},
                              ToFilter(Props.interpolationMode));
}

// --- bitmaps

D2D1_SIZE_F ID2D1Bitmap::GetSize() const {
    return Pixels ? D2D1_SIZE_F{FLOAT(Pixels->Width()), FLOAT(Pixels->Height())} : D2D1_SIZE_F{};
}

D2D1_SIZE_U ID2D1Bitmap::GetPixelSize() const {
    return Pixels ? D2D1_SIZE_U{UINT32(Pixels->Width()), UINT32(Pixels->Height())} : D2D1_SIZE_U{};
}

std::shared_ptr<const gfx::TImageSurface> ID2D1Bitmap::Render(gfx::TPointD& origin) const {
    origin = {};
    // The live pixels are shared, not copied; ID2D1Effect::Render() clones them before writing.
    return Pixels;
}

HRESULT ID2D1Bitmap::CopyFromBitmap(const D2D1_POINT_2F* destPoint, ID2D1Bitmap* bitmap, const D2D1_RECT_U* srcRect) {
    if (!bitmap || !bitmap->Pixels || !Pixels) return E_INVALIDARG;
    const gfx::TImageSurface& src = *bitmap->Pixels;
    D2D1_RECT_U r = srcRect ? *srcRect : D2D1_RECT_U{0, 0, UINT32(src.Width()), UINT32(src.Height())};
    // Cut to the source's size. A left or top beyond it leaves the loops with nothing to do and is
    // no error.
    r.right = std::min<UINT32>(r.right, UINT32(src.Width()));
    r.bottom = std::min<UINT32>(r.bottom, UINT32(src.Height()));
    // Signed 64-bit positions let a copy start left of or above this bitmap: with dx = -2 the
    // first two columns are skipped and the third lands in column 0.
    const int64_t dx = destPoint ? int64_t(destPoint->x) : 0, dy = destPoint ? int64_t(destPoint->y) : 0;
    for (UINT32 y = r.top; y < r.bottom; ++y) {
        const int64_t ty = dy + (y - r.top);
        if (ty < 0 || ty >= Pixels->Height()) continue;
        for (UINT32 x = r.left; x < r.right; ++x) {
            const int64_t tx = dx + (x - r.left);
            if (tx >= 0 && tx < Pixels->Width()) Pixels->Row(int32_t(ty))[tx] = src.Row(int32_t(y))[x];
        }
    }
    Pixels->MarkDirty();
    return S_OK;
}

HRESULT ID2D1Bitmap::CopyFromMemory(const D2D1_RECT_U* dstRect, const void* srcData, UINT32 pitch) {
    if (!Pixels || !srcData) return E_INVALIDARG;
    const D2D1_RECT_U r = dstRect ? *dstRect : D2D1_RECT_U{0, 0, UINT32(Pixels->Width()), UINT32(Pixels->Height())};
    // Unlike in CopyFromBitmap(), nothing is cut to fit: a rectangle that is inverted or reaches
    // outside the bitmap fails before a pixel is written.
    if (r.right > UINT32(Pixels->Width()) || r.bottom > UINT32(Pixels->Height()) || r.left > r.right ||
        r.top > r.bottom)
        return E_INVALIDARG;
    // Incoming bytes are read by the bitmap's own alpha mode, so one created with IGNORE stays
    // opaque.
    const auto src = PixelsFrom({r.right - r.left, std::max<UINT32>(r.bottom - r.top, 1)}, srcData, pitch, AlphaMode);
    for (UINT32 y = r.top; y < r.bottom; ++y)
        std::copy_n(src->Row(int32_t(y - r.top)), r.right - r.left, Pixels->Row(int32_t(y)) + r.left);
    Pixels->MarkDirty();
    return S_OK;
}

// --- command lists

ID2D1CommandList::ID2D1CommandList() : Recording(std::make_unique<gfx::TRecordingSurface>()) {}

HRESULT ID2D1CommandList::Close() {
    // A closed list can still be drawn, but ID2D1DeviceContext::TargetSurface() no longer accepts
    // it as a target.
    if (FClosed) return D2DERR_WRONG_STATE;
    FClosed = true;
    return S_OK;
}

std::shared_ptr<const gfx::TImageSurface> ID2D1CommandList::Render(gfx::TPointD& origin) const {
    const gfx::TRectD ink = Recording->InkExtents();
    if (ink.IsEmpty()) return nullptr;
    // The ink is widened to whole pixels: 10.3 to 20.2 gives l = 10 and a width of 11.
    const double l = std::floor(ink.Left), t = std::floor(ink.Top);
    const int64_t w = int64_t(std::ceil(ink.Right) - l), h = int64_t(std::ceil(ink.Bottom) - t);
    if (!gfx::IsImageSizeAllowed(w, h)) return nullptr;
    auto img = std::make_shared<gfx::TImageSurface>(int32_t(w), int32_t(h));
    gfx::TContext c(*img);
    // Moved so that the ink starts at pixel (0, 0); origin tells the caller where that pixel
    // belongs.
    c.DrawSurface(*Recording, -l, -t);
    origin = {l, t};
    return img;
}

// --- render targets

ID2D1RenderTarget::ID2D1RenderTarget() = default;
ID2D1RenderTarget::~ID2D1RenderTarget() = default;

// Picks what to draw on: an existing context from TargetContext(), which is preferred, or else a
// new context on the surface from TargetSurface(). Transform, antialias mode and blend persist
// from one BeginDraw() to the next, so Apply() loads them into the context at the end.
void ID2D1RenderTarget::BeginDraw() {
    FOwnContext.reset();
    FContext = nullptr;
    FInDraw = true;
    FPushed = 0;
    FError = S_OK;
    gfx::TPointD offset;
    std::optional<gfx::TRectD> clip;
    if (gfx::TContext* external = TargetContext(offset, clip)) {
        // Drawing goes on in the target's state, which the scene leaves as it found it.
        FContext = external;
        // Taken before Save(), so that EndDraw() unwinds this Save() too, along with pushes left
        // open.
        FExternalDepth = external->SaveDepth();
        external->Save();
        // The offset works inside the host context's own matrix, so the host's placement still
        // applies to the whole drawing.
        FBase = gfx::TMatrix::Translation(offset.X, offset.Y).Then(external->Matrix());
    } else {
        gfx::TSurface* s = TargetSurface(offset, clip);
        if (!s) {
            // There is no return value here, so EndDraw() reports this. FInDraw stays true, and
            // the calls until then draw nothing.
            FError = D2DERR_INVALID_TARGET;
            return;
        }
        FOwnContext = std::make_unique<gfx::TContext>(*s);
        FContext = FOwnContext.get();
        FBase = gfx::TMatrix::Translation(offset.X, offset.Y);
    }
    // Must come before Apply(): the clip is given in the target's coordinates, and FTransform
    // would move it.
    if (clip) FContext->ClipRect(*clip);
    Apply();
}

HRESULT ID2D1RenderTarget::EndDraw() {
    if (!FInDraw) return D2DERR_WRONG_STATE;
    FInDraw = false;
    // An error noted while drawing takes precedence over an unbalanced push.
    HRESULT hr = FError;
    if (FPushed != 0 && SUCCEEDED(hr)) hr = D2DERR_PUSH_POP_UNBALANCED;
    // Only a borrowed context has to be unwound, back to the depth it had before BeginDraw(); our
    // own is simply destroyed. The loop also ends if Restore() fails.
    if (FContext && !FOwnContext)
        while (FContext->SaveDepth() > FExternalDepth && FContext->Restore()) {
        }
    FOwnContext.reset();
    FContext = nullptr;
    FPushed = 0;
    Flush();
    FError = S_OK;
    return hr;
}

// Loads the target's transform, antialias mode and blend into the context. Clear(), the pops and
// copying draws call it too, since a Restore() or a temporary operator can leave the context with
// settings other than the members.
void ID2D1RenderTarget::Apply() {
    if (!FContext) return;
    // User transform first, then the base: with a translation by (5, 5) and a base offset of (100,
    // 50), point (0, 0) lands on (105, 55).
    const gfx::TMatrix m = ToGfx(FTransform).Then(FBase);
    if (!FContext->SetMatrix(m)) Failed(D2DERR_BAD_NUMBER);
    FContext->SetAntialias(FAntialias == D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FContext->SetOperator(FBlend == D2D1_PRIMITIVE_BLEND_COPY  ? gfx::opSource
                          : FBlend == D2D1_PRIMITIVE_BLEND_ADD ? gfx::opAdd
                                                               : gfx::opOver);
}

void ID2D1RenderTarget::SetTransform(const D2D1_MATRIX_3X2_F& m) {
    FTransform = m;
    Apply();
}

void ID2D1RenderTarget::SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) {
    FAntialias = mode;
    // Outside a drawing only the member changes, and BeginDraw() passes it on.
    if (FContext) FContext->SetAntialias(mode == D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
}

D2D1_SIZE_F ID2D1RenderTarget::GetSize() const { return {FLOAT(FSize.width), FLOAT(FSize.height)}; }
D2D1_SIZE_U ID2D1RenderTarget::GetPixelSize() const { return FSize; }

HRESULT ID2D1RenderTarget::CreateSolidColorBrush(const D2D1_COLOR_F& color, const D2D1_BRUSH_PROPERTIES* props,
                                                 rtl::RefPtr<ID2D1SolidColorBrush>& brush) {
    rtl::RefPtr<ID2D1SolidColorBrush> b(new ID2D1SolidColorBrush);
    b->Color = color;
    // Null props keep the brush's default opacity and transform.
    if (props) b->Opacity = props->opacity, b->Transform = props->transform;
    brush = b;
    return S_OK;
}

HRESULT ID2D1RenderTarget::CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count,
                                                        D2D1_GAMMA gamma, D2D1_EXTEND_MODE extend,
                                                        rtl::RefPtr<ID2D1GradientStopCollection>& result) {
    result.reset();
    if (!stops || count == 0) return E_INVALIDARG;
    rtl::RefPtr<ID2D1GradientStopCollection> c(new ID2D1GradientStopCollection);
    c->Stops.assign(stops, stops + count);
    // The sort is stable because two stops at one position form a hard edge: red then blue at 0.5
    // must keep that order.
    std::stable_sort(c->Stops.begin(), c->Stops.end(),
                     [](const D2D1_GRADIENT_STOP& a, const D2D1_GRADIENT_STOP& b) { return a.position < b.position; });
    c->Gamma = gamma;
    c->ExtendMode = extend;
    result = c;
    return S_OK;
}

HRESULT ID2D1RenderTarget::CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& lprops,
                                                     const D2D1_BRUSH_PROPERTIES* props,
                                                     ID2D1GradientStopCollection* stops,
                                                     rtl::RefPtr<ID2D1LinearGradientBrush>& brush) {
    brush.reset();
    if (!stops) return E_INVALIDARG;
    rtl::RefPtr<ID2D1LinearGradientBrush> b(new ID2D1LinearGradientBrush);
    b->Start = lprops.startPoint;
    b->End = lprops.endPoint;
    b->Stops = stops;
    if (props) b->Opacity = props->opacity, b->Transform = props->transform;
    brush = b;
    return S_OK;
}

HRESULT ID2D1RenderTarget::CreateRadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES& rprops,
                                                     const D2D1_BRUSH_PROPERTIES* props,
                                                     ID2D1GradientStopCollection* stops,
                                                     rtl::RefPtr<ID2D1RadialGradientBrush>& brush) {
    brush.reset();
    if (!stops) return E_INVALIDARG;
    rtl::RefPtr<ID2D1RadialGradientBrush> b(new ID2D1RadialGradientBrush);
    b->Props = rprops;
    b->Stops = stops;
    if (props) b->Opacity = props->opacity, b->Transform = props->transform;
    brush = b;
    return S_OK;
}

HRESULT ID2D1RenderTarget::CreateBitmapBrush(ID2D1Bitmap* bitmap, const D2D1_BITMAP_BRUSH_PROPERTIES* bprops,
                                             const D2D1_BRUSH_PROPERTIES* props, rtl::RefPtr<ID2D1BitmapBrush>& brush) {
    rtl::RefPtr<ID2D1BitmapBrush> b(new ID2D1BitmapBrush);
    b->Bitmap = bitmap;
    if (bprops) b->Props = *bprops;
    if (props) b->Opacity = props->opacity, b->Transform = props->transform;
    brush = b;
    return S_OK;
}

HRESULT ID2D1RenderTarget::CreateBitmap(D2D1_SIZE_U size, const void* srcData, UINT32 pitch,
                                        const D2D1_BITMAP_PROPERTIES& props, rtl::RefPtr<ID2D1Bitmap>& bitmap) {
    bitmap.reset();
    if (!gfx::IsImageSizeAllowed(size.width, size.height) || size.width == 0 || size.height == 0)
        return E_INVALIDARG;
    // Each row must hold size.width pixels of 4 bytes; without data the pitch does not matter.
    if (srcData && pitch < size.width * 4) return E_INVALIDARG;
    // Straight pixels have been premultiplied by PixelsFrom(), so the bitmap is marked
    // premultiplied. CopyFromMemory() therefore takes later data as premultiplied too.
    bitmap = new ID2D1Bitmap(PixelsFrom(size, srcData, pitch, props.pixelFormat.alphaMode),
                             props.pixelFormat.alphaMode == D2D1_ALPHA_MODE_IGNORE ? D2D1_ALPHA_MODE_IGNORE
                                                                                   : D2D1_ALPHA_MODE_PREMULTIPLIED);
    return S_OK;
}

HRESULT ID2D1RenderTarget::CreateLayer(const D2D1_SIZE_F*, rtl::RefPtr<ID2D1Layer>& layer) {
    // The size hint is not used, as PushLayer() works with clips and makes no use of the layer
    // object.
    layer = new ID2D1Layer;
    return S_OK;
}

HRESULT ID2D1RenderTarget::CreateCompatibleRenderTarget(const D2D1_SIZE_F* size, const D2D1_SIZE_U* pixelSize,
                                                        const D2D1_PIXEL_FORMAT*, uint32_t,
                                                        rtl::RefPtr<ID2D1BitmapRenderTarget>& target) {
    target.reset();
    // Pixel size wins over size, and the target's own size is the fallback. Fractions round up, so
    // 10.2 by 5 gives 11 by 5 pixels.
    D2D1_SIZE_U s = pixelSize ? *pixelSize
                    : size    ? D2D1_SIZE_U{UINT32(std::ceil(size->width)), UINT32(std::ceil(size->height))}
                              : FSize;
    if (!gfx::IsImageSizeAllowed(s.width, s.height) || s.width == 0 || s.height == 0) return E_INVALIDARG;
    rtl::RefPtr<ID2D1BitmapRenderTarget> t(new ID2D1BitmapRenderTarget);
    t->FFactory = FFactory;
    t->FBitmap = new ID2D1Bitmap(std::make_shared<gfx::TImageSurface>(int32_t(s.width), int32_t(s.height)),
                                 D2D1_ALPHA_MODE_PREMULTIPLIED);
    target = t;
    return S_OK;
}

HRESULT ID2D1RenderTarget::CreateDrawingStateBlock(rtl::RefPtr<ID2D1DrawingStateBlock>& block) {
    block = new ID2D1DrawingStateBlock;
    return S_OK;
}

// --- drawing

bool ID2D1RenderTarget::Paint(ID2D1Brush* brush, const std::function<bool(gfx::TContext&)>& draw) {
    // Strokes and fills come through here: the brush is put on the context, then draw issues the
    // call. Outside BeginDraw() and EndDraw() that is an error; a missing target or brush draws
    // nothing.
    if (!FInDraw) {
        Failed(D2DERR_WRONG_STATE);
        return false;
    }
    if (!FContext || !brush) return false;
    if (auto* solid = dynamic_cast<ID2D1SolidColorBrush*>(brush)) {
        // Opacity is already in the colour, so solid brushes need neither a paint nor a group.
        FContext->SetColor(solid->Argb());
        return draw(*FContext);
    }
    std::optional<gfx::TPaint> p = brush->Paint();
    if (!p) return false;
    if (!brush->Transform.IsIdentity() && !p->SetMatrix(ToGfx(brush->Transform))) return false;
    // The image paint carries no opacity, so the drawing goes into a group that is blended in one
    // go. Gradients have it in their stops.
    const bool group = dynamic_cast<ID2D1BitmapBrush*>(brush) && brush->Opacity < 1;
    if (group) FContext->PushGroup();
    FContext->SetPaint(*p);
    const bool ok = draw(*FContext);
    // Popped even when draw fails, since the push must be matched; ok is kept for that reason.
    if (group) FContext->PopGroup(std::max(0.0f, brush->Opacity));
    return ok;
}

void ID2D1RenderTarget::Stroke(const gfx::TPath& p, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
    if (!std::isfinite(width) || width < 0) return Failed(E_INVALIDARG);
    gfx::TStrokeStyle s;
    if (style) s = style->ForWidth(width);
    else s.Width = width;
    Paint(brush, [&](gfx::TContext& c) { return c.Stroke(p, s); });
}

void ID2D1RenderTarget::FillShape(const gfx::TPath& p, ID2D1Brush* brush) {
    Paint(brush, [&](gfx::TContext& c) { return c.Fill(p); });
}

void ID2D1RenderTarget::Clear(const D2D1_COLOR_F* color) {
    if (!FInDraw) return Failed(D2DERR_WRONG_STATE);
    if (!FContext) return;
    FContext->Save();
    // opSource replaces pixels together with their alpha instead of blending, so a null colour
    // clears to transparent.
    FContext->SetOperator(gfx::opSource);
    FContext->SetColor(color ? ToArgb(*color, 1) : 0);
    FContext->Paint();
    FContext->Restore();
    Apply();
}

void ID2D1RenderTarget::DrawLine(D2D1_POINT_2F p0, D2D1_POINT_2F p1, ID2D1Brush* brush, FLOAT width,
                                 ID2D1StrokeStyle* style) {
    gfx::TPath p;
    p.MoveTo(p0.x, p0.y);
    p.LineTo(p1.x, p1.y);
    Stroke(p, brush, width, style);
}

void ID2D1RenderTarget::DrawRectangle(const D2D1_RECT_F& r, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
    if (!Finite(r)) return;
    gfx::TPath p;
    // Drawn as one closed path, so the starting corner is joined like the others instead of
    // getting caps.
    p.MoveTo(r.left, r.top);
    p.LineTo(r.right, r.top);
    p.LineTo(r.right, r.bottom);
    p.LineTo(r.left, r.bottom);
    p.Close();
    Stroke(p, brush, width, style);
}

void ID2D1RenderTarget::FillRectangle(const D2D1_RECT_F& r, ID2D1Brush* brush) {
    if (!Finite(r)) return;
    // Edges may come in either order; they are sorted so that an inverted rectangle is filled as
    // its upright twin.
    const gfx::TRectD rect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                           std::max(r.top, r.bottom)};
    Paint(brush, [&](gfx::TContext& c) { return c.FillRect(rect); });
}

void ID2D1RenderTarget::DrawRoundedRectangle(const D2D1_ROUNDED_RECT& r, ID2D1Brush* brush, FLOAT width,
                                             ID2D1StrokeStyle* style) {
    if (!Finite(r.rect)) return;
    gfx::TPath p;
    p.AddRoundRect(ToRect(r.rect), std::fabs(r.radiusX), std::fabs(r.radiusY));
    Stroke(p, brush, width, style);
}

void ID2D1RenderTarget::FillRoundedRectangle(const D2D1_ROUNDED_RECT& r, ID2D1Brush* brush) {
    if (!Finite(r.rect)) return;
    gfx::TPath p;
    p.SetFillMode(gfx::fmWinding);
    p.AddRoundRect(ToRect(r.rect), std::fabs(r.radiusX), std::fabs(r.radiusY));
    FillShape(p, brush);
}

void ID2D1RenderTarget::DrawEllipse(const D2D1_ELLIPSE& e, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
    gfx::TPath p;
    p.AddEllipse({e.point.x - e.radiusX, e.point.y - e.radiusY, e.point.x + e.radiusX, e.point.y + e.radiusY});
    Stroke(p, brush, width, style);
}

void ID2D1RenderTarget::FillEllipse(const D2D1_ELLIPSE& e, ID2D1Brush* brush) {
    gfx::TPath p;
    p.AddEllipse({e.point.x - e.radiusX, e.point.y - e.radiusY, e.point.x + e.radiusX, e.point.y + e.radiusY});
    FillShape(p, brush);
}

void ID2D1RenderTarget::DrawGeometry(ID2D1Geometry* g, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
    if (g) Stroke(g->Path(), brush, width, style);
}

void ID2D1RenderTarget::FillGeometry(ID2D1Geometry* g, ID2D1Brush* brush, ID2D1Brush*) {
    if (g) FillShape(g->Path(), brush);
}

void ID2D1RenderTarget::DrawImageAt(const gfx::TImageSurface& image, double x, double y,
                                    const std::optional<gfx::TRectD>& source, double opacity, gfx::TFilter filter,
                                    bool copy) {
    if (!FContext) return;
    // The destination has the source's size, so the image is drawn unscaled, apart from the
    // transform.
    const double w = source ? source->Width() : image.Width(), h = source ? source->Height() : image.Height();
    if (copy) FContext->SetOperator(gfx::opSource);
    FContext->DrawImage(image, gfx::TRectD::FromSize(x, y, w, h), source, opacity, filter);
    if (copy) Apply();
}

void ID2D1RenderTarget::DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity,
                                   D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source) {
    if (!FInDraw) return Failed(D2DERR_WRONG_STATE);
    if (!FContext || !bitmap || !bitmap->Pixels || !(opacity > 0)) return;
    if (auto* b1 = dynamic_cast<ID2D1Bitmap1*>(bitmap); b1 && (b1->Options & D2D1_BITMAP_OPTIONS_CANNOT_DRAW))
        return Failed(D2DERR_UNSUPPORTED_OPERATION);
    const D2D1_SIZE_F size = bitmap->GetSize();
    // Without a destination the bitmap is drawn at its natural size at (0, 0); with one, the
    // source part is stretched to fill it.
    const D2D1_RECT_F d = dest ? *dest : D2D1_RECT_F{0, 0, size.width, size.height};
    if (!Finite(d) || (source && !Finite(*source))) return;
    std::optional<gfx::TRectD> src;
    if (source) src = ToRect(*source);
    FContext->DrawImage(*bitmap->Pixels, ToRect(d), src, std::min(1.0f, opacity), ToFilter(mode));
}

void ID2D1RenderTarget::DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                                       uint32_t) {
    if (!FInDraw) return Failed(D2DERR_WRONG_STATE);
    if (!FContext || !layout || !brush) return;
    DWRITE_LINE_METRICS line;
    UINT32 n = 0;
    // Only the first line's metrics are fetched: all runs are placed on that one baseline.
    layout->GetLineMetrics(&line, 1, n);
    const double x0 = origin.x + layout->LineLeft(), baseline = origin.y + line.baseline;
    for (const IDWriteTextLayout::TRun& run : layout->Runs()) {
        auto* b = dynamic_cast<ID2D1Brush*>(run.Effect.get());
        if (!b) b = brush;
        auto* solid = dynamic_cast<ID2D1SolidColorBrush*>(b);
        // Glyphs are drawn in one colour, so a gradient or bitmap brush comes out as opaque black.
        const uint32_t argb = solid ? solid->Argb() : 0xFF000000u;
        if ((argb >> 24) == 0) continue;
        gfx::DrawGlyphRun(*FContext, run.Glyphs, x0 + run.X, baseline, argb);
        // Both lines are measured from the baseline and are at least 1 unit thick, so a thickness
        // of 0.6 is drawn as 1.
        if (run.Strike || run.Underline) {
            const gfx::TFontMetrics& m = run.Font->Metrics();
            FContext->SetColor(argb);
            if (run.Strike)
                FContext->FillRect(gfx::TRectD::FromSize(x0 + run.X, baseline + m.StrikeoutPosition, run.Width,
                                                         std::max(1.0, m.StrikeoutThickness)));
            if (run.Underline)
                FContext->FillRect(gfx::TRectD::FromSize(x0 + run.X, baseline + m.UnderlinePosition, run.Width,
                                                         std::max(1.0, m.UnderlineThickness)));
        }
    }
}

void ID2D1RenderTarget::PushAxisAlignedClip(const D2D1_RECT_F& r, D2D1_ANTIALIAS_MODE) {
    if (!FInDraw) return Failed(D2DERR_WRONG_STATE);
    // Counted even without a context, so that a missing target does not make balanced calls look
    // unbalanced.
    ++FPushed;
    if (!FContext) return;
    FContext->Save();
    // The Save() above is made even for a rectangle that is not finite, since the matching pop
    // restores once per push.
    if (Finite(r)) FContext->ClipRect(ToRect(r));
}

void ID2D1RenderTarget::PopAxisAlignedClip() {
    if (FPushed <= 0) return Failed(D2DERR_PUSH_POP_UNBALANCED);
    --FPushed;
    if (!FContext) return;
    FContext->Restore();
    // Restore() brings back the matrix of the push, but a transform set since then stays in force,
    // so it is loaded again.
    Apply();
}

void ID2D1RenderTarget::PushLayer(const D2D1_LAYER_PARAMETERS& params, ID2D1Layer*) {
    if (!FInDraw) return Failed(D2DERR_WRONG_STATE);
    ++FPushed;
    if (!FContext) return;
    FContext->Save();
    if (params.geometricMask) {
        // The mask has its own transform, applied before the target's. The clip is set under the
        // combined matrix, then Apply() returns to the usual one for the content bounds, which are
        // in the target's coordinates.
        FContext->SetMatrix(ToGfx(params.maskTransform).Then(ToGfx(FTransform)).Then(FBase));
        FContext->ClipPath(params.geometricMask->Path());
        Apply();
    }
    // Bounds whose right edge is 1e30 or more are taken as unlimited and add no clip.
    if (Finite(params.contentBounds) && params.contentBounds.right < 1e30f)
        FContext->ClipRect(ToRect(params.contentBounds));
}

// Clips and layers share one counter and each hold one Save(), so the same pop serves both.
void ID2D1RenderTarget::PopLayer() { PopAxisAlignedClip(); }

// --- the three targets

HRESULT ID2D1BitmapRenderTarget::GetBitmap(rtl::RefPtr<ID2D1Bitmap>& bitmap) const {
    // The same bitmap that is drawn into, not a snapshot, so later drawing shows in it.
    bitmap = FBitmap;
    return bitmap ? S_OK : E_FAIL;
}

gfx::TSurface* ID2D1BitmapRenderTarget::TargetSurface(gfx::TPointD& offset, std::optional<gfx::TRectD>&) {
    offset = {};
    if (!FBitmap || !FBitmap->Pixels) return nullptr;
    FSize = FBitmap->GetPixelSize();
    return FBitmap->Pixels.get();
}

HRESULT ID2D1DCRenderTarget::BindDC(gdi::HDC dc, const D2D_RECT_L& rect) {
    // Width and height are stored unsigned, so an inverted rectangle is refused; an empty one
    // passes. On failure the earlier binding stays.
    if (!dc || rect.right < rect.left || rect.bottom < rect.top) return E_INVALIDARG;
    FDC = dc;
    FRect = rect;
    FSize = {UINT32(rect.right - rect.left), UINT32(rect.bottom - rect.top)};
    return S_OK;
}

gfx::TContext* ID2D1DCRenderTarget::TargetContext(gfx::TPointD& offset, std::optional<gfx::TRectD>& clip) {
    // Null here sends BeginDraw() on to TargetSurface(), which offers the DC's surface instead.
    if (!FDC || !FDC->Target) return nullptr;
    // Offset and clip are both in DC coordinates: bound to (10, 20)-(110, 70), a point (0, 0)
    // lands on (10, 20) and nothing is drawn past (110, 70).
    offset = {double(FRect.left), double(FRect.top)};
    clip = gfx::TRectD{double(FRect.left), double(FRect.top), double(FRect.right), double(FRect.bottom)};
    return FDC->Target;
}

gfx::TSurface* ID2D1DCRenderTarget::TargetSurface(gfx::TPointD& offset, std::optional<gfx::TRectD>& clip) {
    if (!FDC) return nullptr;
    gfx::TImageSurface* s = FDC->Surface();
    if (!s) return nullptr;
    offset = {double(FRect.left), double(FRect.top)};
    // What lies outside the bound rectangle stays as it is.
    clip = gfx::TRectD{double(FRect.left), double(FRect.top), double(FRect.right), double(FRect.bottom)};
    return s;
}

void ID2D1DeviceContext::SetTarget(ID2D1Image* target) {
    FTarget = target;
    // For a command list FSize keeps its former value. The context in use is not changed here; a
    // new target takes effect at the next BeginDraw().
    if (auto* b = dynamic_cast<ID2D1Bitmap*>(target)) FSize = b->GetPixelSize();
}

void ID2D1DeviceContext::SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND blend) {
    FBlend = blend;
    Apply();
}

gfx::TSurface* ID2D1DeviceContext::TargetSurface(gfx::TPointD& offset, std::optional<gfx::TRectD>&) {
    offset = {};
    if (auto* b = dynamic_cast<ID2D1Bitmap1*>(FTarget.get())) {
        // Only bitmaps made with the TARGET option can be drawn on. Null makes BeginDraw() note
        // D2DERR_INVALID_TARGET.
        if (!(b->Options & D2D1_BITMAP_OPTIONS_TARGET) || !b->Pixels) return nullptr;
        FSize = b->GetPixelSize();
        return b->Pixels.get();
    }
    // Drawing on a list goes into its recording, to be replayed by DrawImage() or rasterised by
    // Render().
    if (auto* l = dynamic_cast<ID2D1CommandList*>(FTarget.get())) return l->Closed() ? nullptr : l->Recording.get();
    return nullptr;
}

HRESULT ID2D1DeviceContext::CreateBitmap(D2D1_SIZE_U size, const void* srcData, UINT32 pitch,
                                         const D2D1_BITMAP_PROPERTIES1& props, rtl::RefPtr<ID2D1Bitmap1>& bitmap) {
    bitmap.reset();
    if (!gfx::IsImageSizeAllowed(size.width, size.height) || size.width == 0 || size.height == 0)
        return E_INVALIDARG;
    if (srcData && pitch < size.width * 4) return E_INVALIDARG;
    rtl::RefPtr<ID2D1Bitmap1> b(new ID2D1Bitmap1(PixelsFrom(size, srcData, pitch, props.pixelFormat.alphaMode),
                                                 props.pixelFormat.alphaMode == D2D1_ALPHA_MODE_IGNORE
                                                     ? D2D1_ALPHA_MODE_IGNORE
                                                     : D2D1_ALPHA_MODE_PREMULTIPLIED));
    b->Options = props.bitmapOptions;
    bitmap = b;
    return S_OK;
}

HRESULT ID2D1DeviceContext::CreateBitmapFromDxgiSurface(IDXGISurface* surface, const D2D1_BITMAP_PROPERTIES1* props,
                                                        rtl::RefPtr<ID2D1Bitmap1>& bitmap) {
    bitmap.reset();
    if (!surface || !surface->Pixels) return E_INVALIDARG;
    // The surface's pixels are shared, so drawing on the bitmap changes the surface itself without
    // a copy back.
    rtl::RefPtr<ID2D1Bitmap1> b(new ID2D1Bitmap1(surface->Pixels, D2D1_ALPHA_MODE_PREMULTIPLIED));
    b->Options = props ? props->bitmapOptions : D2D1_BITMAP_OPTIONS_TARGET;
    bitmap = b;
    return S_OK;
}

HRESULT ID2D1DeviceContext::CreateCommandList(rtl::RefPtr<ID2D1CommandList>& list) {
    rtl::RefPtr<ID2D1CommandList> l(new ID2D1CommandList);
    l->FFactory = FFactory;
    list = l;
    return S_OK;
}

HRESULT ID2D1DeviceContext::CreateEffect(const GUID& effectId, rtl::RefPtr<ID2D1Effect>& effect) {
    effect.reset();
    TEffectKind kind;
    // Each branch sets kind or returns, so it is never read unset; an unknown id leaves effect
    // null.
    if (effectId == CLSID_D2D1Shadow) kind = ekShadow;
    else if (effectId == CLSID_D2D1GaussianBlur) kind = ekGaussianBlur;
    else if (effectId == CLSID_D2D1Composite) kind = ekComposite;
    else return E_INVALIDARG;
    effect = new ID2D1Effect(kind);
    return S_OK;
}

void ID2D1DeviceContext::DrawImage(ID2D1Image* image, const D2D1_POINT_2F* targetOffset, const D2D1_RECT_F* imageRect,
                                   D2D1_INTERPOLATION_MODE interpolation, D2D1_COMPOSITE_MODE composite) {
    if (!FInDraw) return Failed(D2DERR_WRONG_STATE);
    if (!FContext || !image) return;
    const double x = targetOffset ? targetOffset->x : 0, y = targetOffset ? targetOffset->y : 0;
    const bool copy = composite == D2D1_COMPOSITE_MODE_SOURCE_COPY;
    if (auto* list = dynamic_cast<ID2D1CommandList*>(image)) {
        // A list cannot be replayed into its own recording.
        if (list == FTarget.get()) return Failed(D2DERR_INVALID_TARGET);
        if (copy) FContext->SetOperator(gfx::opSource);
        // Replayed as drawing commands, not as pixels, so shapes stay sharp under an enlarging
        // transform.
        FContext->DrawSurface(*list->Recording, x, y);
        if (copy) Apply();
        return;
    }
    gfx::TPointD origin;
    const std::shared_ptr<const gfx::TImageSurface> pixels = image->Render(origin);
    if (!pixels) return;
    std::optional<gfx::TRectD> src;
    // Rendered pixels may start away from the image's zero point, as those of an effect on a
    // command list can, so origin is added to the offset.
    double dx = x + origin.X, dy = y + origin.Y;
    if (imageRect) {
        // imageRect is in image coordinates, while the pixels begin at origin: with origin (10,
        // 5), a rectangle (12, 8)-(20, 20) reads pixels (2, 3)-(10, 15).
        src = gfx::TRectD{imageRect->left - origin.X, imageRect->top - origin.Y, imageRect->right - origin.X,
                          imageRect->bottom - origin.Y};
        dx = x + imageRect->left, dy = y + imageRect->top;
    }
    DrawImageAt(*pixels, dx, dy, src, 1,
                interpolation == D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR ? gfx::flNearest : gfx::flBilinear, copy);
}

}  // namespace qmt::d2d
