// The graphics object: state, transforms, clips, and the drawing of shapes and images.
#include <algorithm>
#include <cmath>
#include "gdiplus.h"
#include "gdi/draw.h"

namespace qmt::gdiplus {

namespace {

// Turns drawing calls into pixels on a surface or, when the device context is recording a
// metafile, into metafile records. FContext carries transform and clip in both cases; for a
// metafile it is state only, so clip changes, Save and Restore go to FContext and FMeta alike, and
// the two must stay in step. Most shape calls build a path and end in DrawPath or FillPath, which
// use the context or branch to MetaStroke and MetaFill. Those fall back on MetaRaster, which
// records a bitmap drawn aside, where a plain record will not do. FDevice is applied after the
// caller's own transform.
gfx::TRectD ToRect(float x, float y, float w, float h) { return gfx::TRectD::FromSize(x, y, w, h); }

// Guards the box arithmetic of FillRectangle and DrawImage. Visible works with std::max and
// std::min, where a NaN can survive or vanish depending on the order of the arguments.
bool FiniteBox(float x, float y, float w, float h) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
}

// The part of r that can show: the raster engine loses coordinates far
// beyond the target, so huge boxes are cut to the clip (a pixel wider).
gfx::TRectD Visible(const gfx::TContext& c, gfx::TRectD r) {
    // A box that misses the clip comes out with Right below Left or Bottom below Top, so callers
    // have to test IsEmpty. With a clip from 0 to 100, a box from -1000000 to 1000000 becomes -1
    // to 101, while one from 200 to 300 becomes 200 to 101.
    const gfx::TRectD clip = c.ClipBounds();
    r.Left = std::max(r.Left, clip.Left - 1), r.Top = std::max(r.Top, clip.Top - 1);
    r.Right = std::min(r.Right, clip.Right + 1), r.Bottom = std::min(r.Bottom, clip.Bottom + 1);
    return r;
}

}  // namespace

// Chooses the target first, then takes over the transform and clip of the DC, and applies them
// last. On an invalid DC or a missing surface FContext stays null, and Ready then turns drawing
// calls away.
TGPGraphics::TGPGraphics(gdi::HDC DC) : FDC(DC), FMeta(gdi::MetaRecorder(DC)) {
    if (!gdi::IsValidDC(DC)) {
        SetStatus(InvalidParameter);
        return;
    }
    if (!FMeta) {
        Init(DC->Surface());
    } else {
        // The state (transform, clip) lives in a context over an empty
        // recording of the page; nothing is drawn on it.
        FMetaState = std::make_unique<gfx::TRecordingSurface>(gfx::TRectD{0, 0, double(FMeta->Width()),
                                                                          double(FMeta->Height())});
        FContext = std::make_unique<gfx::TContext>(*FMetaState);
        FContext->SetAntialias(false);
        // What this object clips stays its own: the records get it back at the end.
        FMeta->Save();
    }
    if (!FContext) return;
    // The context's transform and clip of the moment lie under everything
    // this object draws, whatever its own transform and clip become.
    FDevice = DC->World;
    // The rectangles are copied into a path, so a later change of the DC's clip does not reach
    // this object.
    if (const auto& clip = DC->Drawing().Now.Clip) {
        FDeviceClip = std::make_unique<gfx::TPath>();
        for (const gdi::RECT& r : clip->Rects)
            FDeviceClip->AddRect({double(r.left), double(r.top), double(r.right), double(r.bottom)});
        // The rectangles add up to one area. Winding fill keeps a place covered by two of them
        // inside, where alternate fill would make it a hole.
        FDeviceClip->SetFillMode(gfx::fmWinding);
    }
    ClipToDevice();
    FContext->SetMatrix(FDevice);
}

// Intersects the current clip with the one taken from the DC. ResetClip calls this right after
// emptying the clip, so a reset cannot open more than the DC allowed.
void TGPGraphics::ClipToDevice() {
    if (!FDeviceClip) return;
    const gfx::TMatrix m = FContext->Matrix();
    // FDeviceClip is in device pixels, hence the identity matrix while it is applied. MetaClip
    // reads the context's matrix too, so it has to run before the old one is put back.
    FContext->SetMatrix({});
    FContext->ClipPath(*FDeviceClip);
    if (FMeta) MetaClip(*FDeviceClip);
    FContext->SetMatrix(m);
}

// Drawing needs writable pixels: a null image, or one that is not a TGPBitmap, hands Init a null
// surface and ends in WrongState.
TGPGraphics::TGPGraphics(TGPImage* Image) {
    auto* bitmap = dynamic_cast<TGPBitmap*>(Image);
    Init(bitmap ? bitmap->MutableSurface() : nullptr);
}

TGPGraphics::TGPGraphics(gfx::TImageSurface* Pixels) { Init(Pixels); }

// Undoes the constructor's Save and one more for each state still on FStates, so two Saves left
// open give Restore(3). The order of the tests matters: the DC has to be known as valid before it
// is asked for its recorder.
TGPGraphics::~TGPGraphics() {
    // Only while the metafile is still recording (closing it frees the context).
    if (FMeta && FContext && gdi::IsValidDC(FDC) && gdi::MetaRecorder(FDC) == FMeta)
        FMeta->Restore(int32_t(FStates.size()) + 1);
}

// The surface is borrowed. Nothing here deletes it, and it has to outlive this object, because the
// context draws straight into it.
void TGPGraphics::Init(gfx::TImageSurface* Target) {
    FTarget = Target;
    if (!FTarget) {
        SetStatus(WrongState);
        return;
    }
    FContext = std::make_unique<gfx::TContext>(*FTarget);
    // The platform's defaults: aliased shapes, source-over, bilinear images.
    FContext->SetAntialias(false);
}

bool TGPGraphics::Ready() const { return FContext != nullptr; }

// The mode is not set on the context. DrawImage asks for the filter at each call, so a new mode
// counts from the next image on.
gfx::TFilter TGPGraphics::Filter() const {
    switch (FInterpolation) {
        case InterpolationModeNearestNeighbor: return gfx::flNearest;
        case InterpolationModeHighQuality:
        case InterpolationModeHighQualityBicubic:
        case InterpolationModeHighQualityBilinear:
        case InterpolationModeBicubic: return gfx::flGood;
        default: return gfx::flBilinear;
    }
}

// --- state

GraphicsState TGPGraphics::Save() {
    // Ids come from a running counter and not from the stack depth, so a second Restore with the
    // same id finds nothing and fails.
    const GraphicsState id = FNextState++;
    FStates.push_back({id, FSmoothing, FCompositing, FInterpolation, FTextHint});
    if (FContext) FContext->Save();
    if (FMeta) FMeta->Save();
    SetStatus(Ok);
    return id;
}

// Goes back to the state with this id and drops those saved after it. With ids 4, 5 and 6 on the
// stack, Restore(5) undoes two levels on context and recorder and leaves 4. An unknown id changes
// nothing but the status.
Status TGPGraphics::Restore(GraphicsState State) {
    auto it = std::find_if(FStates.begin(), FStates.end(), [&](const TSaved& s) { return s.Id == State; });
    if (it == FStates.end()) return SetStatus(InvalidParameter);
    // Copied because the erase below ends the life of the entry.
    const TSaved saved = *it;
    for (size_t n = size_t(FStates.end() - it); n > 0; --n)
        if (FContext) FContext->Restore();
    // The recorder takes the number of levels at once. It has to be worked out before the erase,
    // which invalidates the iterator.
    if (FMeta) FMeta->Restore(int32_t(FStates.end() - it));
    FStates.erase(it, FStates.end());
    // These are this object's copies of the modes. Antialiasing and operator are not set on the
    // context again, so they have to come back with its own Restore.
    FSmoothing = saved.Smoothing;
    FCompositing = saved.Compositing;
    FInterpolation = saved.Interpolation;
    FTextHint = saved.TextHint;
    return SetStatus(Ok);
}

// --- transforms

Status TGPGraphics::SetTransform(const TGPMatrix* Matrix) {
    if (!Matrix) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    // The caller's matrix comes first, FDevice second. With a device offset of 100 and a caller's
    // scale of 2, x = 10 lands on 10 * 2 + 100 = 120.
    return SetStatus(FContext->SetMatrix(Matrix->Native().Then(FDevice)) ? Ok : InvalidParameter);
}

// Takes FDevice off the context's matrix again, which leaves the part the caller set: for a device
// offset of 100 under a scale of 2, just the scale.
gfx::TMatrix TGPGraphics::World() const {
    if (!FContext) return {};
    const gfx::TMatrix m = FContext->Matrix();
    return FDevice.IsIdentity() ? m : m.Then(FDevice.Inverted());
}

Status TGPGraphics::GetTransform(TGPMatrix* Matrix) const {
    if (!Matrix) return SetStatus(InvalidParameter);
    *Matrix = TGPMatrix(World());
    return SetStatus(Ok);
}

Status TGPGraphics::ResetTransform() {
    if (!Ready()) return SetStatus(WrongState);
    FContext->SetMatrix(FDevice);
    return SetStatus(Ok);
}

// Prepend applies the new step before the current transform, append after it but still before
// FDevice. That is why the sum is built on World: appended to the context's full matrix, the step
// would act on the device part as well.
Status TGPGraphics::MultiplyTransform(const TGPMatrix* Matrix, MatrixOrder Order) {
    if (!Matrix) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    const gfx::TMatrix now = World();
    const gfx::TMatrix m = Order == MatrixOrderPrepend ? Matrix->Native().Then(now) : now.Then(Matrix->Native());
    return SetStatus(FContext->SetMatrix(m.Then(FDevice)) ? Ok : InvalidParameter);
}

Status TGPGraphics::TranslateTransform(float dx, float dy, MatrixOrder Order) {
    const TGPMatrix m(gfx::TMatrix::Translation(dx, dy));
    return MultiplyTransform(&m, Order);
}

Status TGPGraphics::ScaleTransform(float sx, float sy, MatrixOrder Order) {
    const TGPMatrix m(gfx::TMatrix::Scaling(sx, sy));
    return MultiplyTransform(&m, Order);
}

Status TGPGraphics::RotateTransform(float Angle, MatrixOrder Order) {
    const TGPMatrix m(gfx::TMatrix::Rotation(Angle));
    return MultiplyTransform(&m, Order);
}

// --- clips

Status TGPGraphics::SetClip(const TGPRectF& Rect, CombineMode Mode) {
    if (!Ready()) return SetStatus(WrongState);
    // Replace goes back to the clip of the DC and narrows that; other modes narrow the clip now in
    // force.
    if (Mode == CombineModeReplace) ResetClip();
    const gfx::TRectD r = ToRect(Rect.X, Rect.Y, Rect.Width, Rect.Height);
    const bool done = FContext->ClipRect(r);
    // The recorder hears of the rectangle if the context took it, so that both hold the same clip.
    if (FMeta && done) {
        gfx::TPath p;
        p.AddRect(r);
        MetaClip(p);
    }
    return SetStatus(done ? Ok : InvalidParameter);
}

Status TGPGraphics::SetClip(const TGPRegion* Region, CombineMode Mode) {
    if (!Region) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    if (Mode == CombineModeReplace) ResetClip();
    return IntersectClip(Region);
}

Status TGPGraphics::IntersectClip(const TGPRectF& Rect) { return SetClip(Rect, CombineModeIntersect); }

// A region is the overlap of its box and its areas, so clipping to one after the other gives the
// intersection. An infinite region has neither and leaves the clip as it was.
Status TGPGraphics::IntersectClip(const TGPRegion* Region) {
    if (!Region) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    bool ok = !Region->Box() || FContext->ClipRect(*Region->Box());
    // The call stands before ok, so one failed area does not keep the later ones from being
    // applied.
    for (const gfx::TPath& p : Region->Areas()) ok = FContext->ClipPath(p) && ok;
    if (FMeta) {
        if (Region->Box()) {
            gfx::TPath box;
            box.AddRect(*Region->Box());
            MetaClip(box);
        }
        for (const gfx::TPath& p : Region->Areas()) MetaClip(p);
    }
    return SetStatus(ok ? Ok : InvalidParameter);
}

Status TGPGraphics::ResetClip() {
    if (!Ready()) return SetStatus(WrongState);
    FContext->ResetClip();
    if (FMeta) FMeta->ResetClip();
    ClipToDevice();
    return SetStatus(Ok);
}

Status TGPGraphics::GetClipBounds(TGPRectF* Rect) const {
    if (!Rect) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    const gfx::TRectD b = FContext->ClipBounds();
    *Rect = {float(b.Left), float(b.Top), float(b.Width()), float(b.Height())};
    return SetStatus(Ok);
}

// --- modes

Status TGPGraphics::SetSmoothingMode(SmoothingMode Mode) {
    FSmoothing = Mode;
    if (FContext) FContext->SetAntialias(Mode == SmoothingModeAntiAlias || Mode == SmoothingModeHighQuality);
    return SetStatus(Ok);
}

Status TGPGraphics::SetCompositingMode(CompositingMode Mode) {
    // Kept beside the context's operator because MetaFill has to know the mode when it chooses
    // between a record and a bitmap.
    FCompositing = Mode;
    if (FContext) FContext->SetOperator(Mode == CompositingModeSourceCopy ? gfx::opSource : gfx::opOver);
    return SetStatus(Ok);
}

Status TGPGraphics::SetInterpolationMode(InterpolationMode Mode) {
    FInterpolation = Mode;
    return SetStatus(Ok);
}

Status TGPGraphics::SetTextRenderingHint(TextRenderingHint Hint) {
    FTextHint = Hint;
    return SetStatus(Ok);
}

// --- shapes

Status TGPGraphics::Clear(ARGB Color) {
    if (!Ready()) return SetStatus(WrongState);
    if (FMeta) {
        gfx::TPath page;
        page.AddRect(FContext->ClipBounds());
        // A new page is transparent already.
        if (gfx::ColorA(Color) == 0) return SetStatus(Ok);
        const TGPSolidBrush brush(Color);
        return MetaFill(page, &brush);
    }
    FContext->Save();
    // The source operator replaces pixels together with their alpha, so clearing to a transparent
    // colour takes the old content away instead of leaving it. Save and Restore confine operator
    // and colour to this call.
    FContext->SetOperator(gfx::opSource);
    FContext->SetColor(Color);
    const bool done = FContext->Paint();
    FContext->Restore();
    return Result(done);
}

Status TGPGraphics::DrawPath(const TGPPen* Pen, const TGPGraphicsPath* Path) {
    if (!Pen || !Path) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    ARGB color = 0;
    Pen->GetColor(&color);
    FContext->SetColor(color);
    const gfx::TPath& p = Path->Native();
    if (FMeta) return MetaStroke(p, Pen);
    // Inset pens stroke closed shapes inside their outline: a stroke twice as
    // wide, clipped to the shape. Open figures are stroked on their line.
    bool closed = !p.IsEmpty();
    // Closed means that a close stands before each later move and at the very end. Move, line,
    // line, close passes; move, line, move, line, close does not, since its first figure stays
    // open.
    for (size_t i = 0; closed && i < p.Verbs().size(); ++i)
        if (p.Verbs()[i] == gfx::pvMoveTo && i > 0 && p.Verbs()[i - 1] != gfx::pvClose) closed = false;
    closed = closed && p.Verbs().back() == gfx::pvClose;
    if (Pen->GetAlignment() != PenAlignmentInset || !closed) return Result(FContext->Stroke(p, Pen->Stroke()));
    gfx::TStrokeStyle wide = Pen->Stroke();
    // Pen->Stroke() has already scaled the dashes by the pen's own width, so doubling the width
    // here leaves their lengths alone. A pen of width 4 is stroked 8 wide, 4 to each side of the
    // outline, and the clip keeps the inner 4.
    wide.Width *= 2;
    FContext->Save();
    FContext->ClipPath(p);
    const bool done = FContext->Stroke(p, wide);
    FContext->Restore();
    return Result(done);
}

Status TGPGraphics::FillPath(const TGPBrush* Brush, const TGPGraphicsPath* Path) {
    if (!Brush || !Path) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    if (FMeta) return MetaFill(Path->Native(), Brush);
    Brush->Apply(*FContext);
    return Result(FContext->Fill(Path->Native()));
}

Status TGPGraphics::FillRegion(const TGPBrush* Brush, const TGPRegion* Region) {
    if (!Brush || !Region) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    if (FMeta) {
        // The region serves as a clip for a moment, and then the whole clip box is filled. This
        // class's own Save and Restore are used, not the context's, because the recorder has to go
        // through the same steps.
        Save();
        const GraphicsState state = FStates.back().Id;
        IntersectClip(Region);
        gfx::TPath all;
        all.AddRect(FContext->ClipBounds());
        const Status done = MetaFill(all, Brush);
        Restore(state);
        // Restore has put its own result into the status, so that of the fill is set once more.
        return SetStatus(done);
    }
    // Without a recorder the context alone is clipped and painted. An infinite region adds no clip
    // and so paints the whole of the current one.
    FContext->Save();
    if (Region->Box()) FContext->ClipRect(*Region->Box());
    for (const gfx::TPath& p : Region->Areas()) FContext->ClipPath(p);
    Brush->Apply(*FContext);
    const bool done = FContext->Paint();
    FContext->Restore();
    return Result(done);
}

// The pen is not tested here or in the other Draw helpers: a null one reaches DrawPath, which
// refuses it.
Status TGPGraphics::DrawLine(const TGPPen* Pen, float x1, float y1, float x2, float y2) {
    TGPGraphicsPath p;
    if (p.AddLine(x1, y1, x2, y2) != Ok) return SetStatus(InvalidParameter);
    return DrawPath(Pen, &p);
}

Status TGPGraphics::DrawArc(const TGPPen* Pen, float x, float y, float Width, float Height, float StartAngle,
                            float SweepAngle) {
    TGPGraphicsPath p;
    if (p.AddArc(x, y, Width, Height, StartAngle, SweepAngle) != Ok) return SetStatus(InvalidParameter);
    return DrawPath(Pen, &p);
}

Status TGPGraphics::DrawEllipse(const TGPPen* Pen, float x, float y, float Width, float Height) {
    TGPGraphicsPath p;
    if (p.AddEllipse(x, y, Width, Height) != Ok) return SetStatus(InvalidParameter);
    return DrawPath(Pen, &p);
}

Status TGPGraphics::FillEllipse(const TGPBrush* Brush, float x, float y, float Width, float Height) {
    TGPGraphicsPath p;
    if (p.AddEllipse(x, y, Width, Height) != Ok) return SetStatus(InvalidParameter);
    return FillPath(Brush, &p);
}

Status TGPGraphics::DrawRectangle(const TGPPen* Pen, float x, float y, float Width, float Height) {
    TGPGraphicsPath p;
    if (p.AddRectangle({x, y, Width, Height}) != Ok) return SetStatus(InvalidParameter);
    return DrawPath(Pen, &p);
}

Status TGPGraphics::FillRectangle(const TGPBrush* Brush, float x, float y, float Width, float Height) {
    if (!Brush) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    if (!FiniteBox(x, y, Width, Height)) return SetStatus(InvalidParameter);
    // Cutting the box suits a fill, whose new edges lie outside the clip. DrawRectangle leaves its
    // box whole, as a wide pen could show along cut edges.
    const gfx::TRectD r = Visible(*FContext, ToRect(x, y, Width, Height));
    if (r.IsEmpty()) return SetStatus(Ok);
    if (FMeta) {
        gfx::TPath p;
        p.AddRect(r);
        return MetaFill(p, Brush);
    }
    Brush->Apply(*FContext);
    return Result(FContext->FillRect(r));
}

// --- images

Status TGPGraphics::DrawImage(const TGPImage* Image, float x, float y) {
    if (!Image) return SetStatus(InvalidParameter);
    return DrawImage(Image, {x, y, float(Image->GetWidth()), float(Image->GetHeight())});
}

Status TGPGraphics::DrawImage(const TGPImage* Image, const TGPRectF& Dest) {
    if (!Image) return SetStatus(InvalidParameter);
    return DrawImage(Image, Dest, 0, 0, float(Image->GetWidth()), float(Image->GetHeight()), UnitPixel, nullptr);
}

Status TGPGraphics::DrawImage(const TGPImage* Image, const TGPRectF& Dest, float SrcX, float SrcY, float SrcWidth,
                              float SrcHeight, Unit, const TGPImageAttributes* Attributes) {
    if (!Image) return SetStatus(InvalidParameter);
    const gfx::TImageSurface* pixels = Image->Surface();
    if (!pixels) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    if (!FiniteBox(Dest.X, Dest.Y, Dest.Width, Dest.Height) || !FiniteBox(SrcX, SrcY, SrcWidth, SrcHeight))
        return SetStatus(InvalidParameter);
    const ColorMatrix* cm = Attributes ? Attributes->Matrix() : nullptr;
    double opacity = 1;
    std::unique_ptr<gfx::TImageSurface> adjusted;
    // A matrix that merely scales alpha needs no work on pixels: its factor becomes the opacity,
    // held to 0 to 1. For other matrices a recoloured copy is made, and adjusted owns it until the
    // call ends.
    if (cm && IsAlphaScaleOnly(*cm)) opacity = std::clamp<double>(cm->m[3][3], 0, 1);
    else if (cm) adjusted = ApplyColorMatrix(*pixels, *cm);
    // Only the part of the destination that can show, with the matching part of the source.
    const gfx::TRectD dest = ToRect(Dest.X, Dest.Y, Dest.Width, Dest.Height);
    const gfx::TRectD shown = Visible(*FContext, dest);
    // dest is tested as well because its width and height are the divisors below.
    if (shown.IsEmpty() || dest.IsEmpty()) return SetStatus(Ok);
    const double kx = SrcWidth / dest.Width(), ky = SrcHeight / dest.Height();
    // Cuts the source in the same proportion as the destination. A source from 0 to 50 drawn to 0
    // to 200 has kx = 0.25; if 100 to 200 is what shows, the source part is 25 to 50.
    const gfx::TRectD src{SrcX + (shown.Left - dest.Left) * kx, SrcY + (shown.Top - dest.Top) * ky,
                          SrcX + (shown.Right - dest.Left) * kx, SrcY + (shown.Bottom - dest.Top) * ky};
    const gfx::TImageSurface& image = adjusted ? *adjusted : *pixels;
    if (FMeta) {
        gfx::TPath box;
        box.AddRect(shown);
        // MetaRaster wants its bounds in device pixels, hence the box taken through the matrix,
        // while the callback goes on in the caller's units.
        return MetaRaster(box.Bounds(FContext->Matrix()), [&](gfx::TContext& c) {
            return c.DrawImage(image, shown, src, opacity, Filter());
        });
    }
    return Result(FContext->DrawImage(image, shown, src, opacity, Filter()));
}

// --- metafile output

void TGPGraphics::MetaClip(const gfx::TPath& Path) { FMeta->ClipPath(Path, FContext->Matrix()); }

Status TGPGraphics::MetaFill(const gfx::TPath& Path, const TGPBrush* Brush) {
    const auto* solid = dynamic_cast<const TGPSolidBrush*>(Brush);
    // The fill record takes a single colour. Gradients, textures, translucent colours and
    // source-copy go through a bitmap instead.
    if (solid && gfx::ColorA(solid->Color()) == 255 && FCompositing == CompositingModeSourceOver) {
        FMeta->FillPath(Path, FContext->Matrix(), solid->Color());
        return SetStatus(Ok);
    }
    return MetaRaster(Path.Bounds(FContext->Matrix()), [&](gfx::TContext& c) {
        Brush->Apply(c);
        return c.Fill(Path);
    });
}

Status TGPGraphics::MetaStroke(const gfx::TPath& Path, const TGPPen* Pen) {
    ARGB color = 0;
    Pen->GetColor(&color);
    const gfx::TStrokeStyle style = Pen->Stroke();
    bool closed = !Path.IsEmpty() && Path.Verbs().back() == gfx::pvClose;
    for (size_t i = 1; closed && i < Path.Verbs().size(); ++i)
        if (Path.Verbs()[i] == gfx::pvMoveTo && Path.Verbs()[i - 1] != gfx::pvClose) closed = false;
    const bool inset = Pen->GetAlignment() == PenAlignmentInset && closed;
    if (gfx::ColorA(color) == 255 && style.IsValid()) {
        if (!inset) {
            FMeta->StrokePath(Path, FContext->Matrix(), color, style);
            return SetStatus(Ok);
        }
        // Inside the outline: twice as wide, clipped to the shape.
        gfx::TStrokeStyle wide = style;
        wide.Width *= 2;
        // This clip is put on FMeta alone and undone before the return, so FContext and FStates
        // stay in step with the recorder.
        FMeta->Save();
        MetaClip(Path);
        FMeta->StrokePath(Path, FContext->Matrix(), color, wide);
        FMeta->Restore(1);
        return SetStatus(Ok);
    }
    const gfx::TMatrix m = FContext->Matrix();
    gfx::TRectD r = Path.Bounds(m);
    // Widens the box by the stroke outside the path, in device pixels. The root of the determinant
    // is the scale: a pen of width 4 under a scale of 2 gives 4 * 2 + 2 = 10 on each side. The
    // full width also covers the doubled stroke of an inset pen.
    const double grow = style.Width * std::sqrt(std::fabs(m.Determinant())) + 2;
    r = {r.Left - grow, r.Top - grow, r.Right + grow, r.Bottom + grow};
    return MetaRaster(r, [&](gfx::TContext& c) {
        c.SetColor(color);
        if (!inset) return c.Stroke(Path, style);
        gfx::TStrokeStyle wide = style;
        wide.Width *= 2;
        // Needs no Save, as the clip goes away with the temporary context.
        c.ClipPath(Path);
        return c.Stroke(Path, wide);
    });
}

// Runs Draw on a bitmap just large enough for the visible part of Bounds, then records that bitmap
// as one alpha blend.
Status TGPGraphics::MetaRaster(gfx::TRectD Bounds, const std::function<bool(gfx::TContext&)>& Draw) {
    // Only the part within the page and the clip can show.
    gfx::TPath clip;
    clip.AddRect(FContext->ClipBounds());
    const gfx::TRectD shown = clip.Bounds(FContext->Matrix());
    const double l = std::max({0.0, Bounds.Left, shown.Left}), t = std::max({0.0, Bounds.Top, shown.Top});
    const double r = std::min({double(FMeta->Width()), Bounds.Right, shown.Right});
    const double b = std::min({double(FMeta->Height()), Bounds.Bottom, shown.Bottom});
    // Having nothing to show counts as success. Written as a negation, the test also ends here for
    // a NaN.
    if (!(r > l && b > t)) return SetStatus(Ok);
    // Rounded outwards, so that partly covered border pixels are kept: 10.4 to 20.2 gives x = 10
    // and w = 21 - 10 = 11.
    const int32_t x = int32_t(std::floor(l)), y = int32_t(std::floor(t));
    const int32_t w = int32_t(std::ceil(r)) - x, h = int32_t(std::ceil(b)) - y;
    if (!gfx::IsImageSizeAllowed(w, h)) return SetStatus(OutOfMemory);
    gfx::TImageSurface pixels(w, h);
    bool done;
    {
        // The context lives in a block of its own and is gone before the recorder reads the
        // pixels.
        gfx::TContext c(pixels);
        c.SetAntialias(FContext->Antialias());
        // Shifts device position (x, y) to the bitmap's (0, 0), so Draw can use the same
        // coordinates as on the page.
        c.SetMatrix(FContext->Matrix().Then(gfx::TMatrix::Translation(-x, -y)));
        done = Draw(c);
    }
    FMeta->AlphaBlend(x, y, pixels);
    return Result(done);
}

}  // namespace qmt::gdiplus

