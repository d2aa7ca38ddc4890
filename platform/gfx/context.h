// A drawing context on a surface: graphics state with save/restore, transforms,
// clipping, paints, fills, strokes, images and compositing operators.
//
// The context never lets cairo enter its (sticky) error state on a bad request:
// singular or non-finite matrices, invalid stroke styles, unbalanced restores
// and the like are refused, reported through the result and LastError(), and
// leave the state as it was.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "gfxtypes.h"
#include "paint.h"
#include "path.h"

namespace qmt::gfx {

class TSurface;
class TImageSurface;

enum TOperator : uint8_t { opOver, opSource, opClear, opDifference, opMultiply, opScreen, opAdd, opXor };

// The pixels a gradient gives over a shape's device box, kept once the same
// fill comes a second time (a shape painted again where it was), so that
// later fills composite them instead of computing the gradient again. They
// are used only when the gradient, its matrix, the user-to-device transform
// and the box are exactly those they were made with, and they are the very
// pixels the gradient gives there. A copy starts empty.
class TPaintPixels {
public:
    TPaintPixels() = default;
    TPaintPixels(const TPaintPixels&) {}
    TPaintPixels& operator=(const TPaintPixels&) {
        Clear();
        return *this;
    }
    TPaintPixels(TPaintPixels&& o) noexcept { *this = std::move(o); }
    TPaintPixels& operator=(TPaintPixels&& o) noexcept;
    ~TPaintPixels() { Clear(); }
    void Clear();
    // The pixels of the gradient that is Cr's source over the device box
    // (Left, Top, Width, Height): the kept ones when they match, made when
    // the same fill comes a second time, else nil.
    cairo_surface_t* Pixels(cairo_t* Cr, int32_t Left, int32_t Top, int32_t Width, int32_t Height);

private:
    cairo_surface_t* FSurface = nullptr;
    int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;  // the device box they cover
    std::vector<double> FKey;
};

class TContext {
public:
    // The surface must outlive the context.
    explicit TContext(TSurface& target);
    ~TContext();
    TContext(const TContext&) = delete;
    TContext& operator=(const TContext&) = delete;

    // True while cairo's context is healthy (refused requests do not change it).
    bool Ok() const;
    // Why the last request was refused or failed; empty when none was.
    const std::string& LastError() const { return FLastError; }
    void ClearError() { FLastError.clear(); }

    // Saves the whole graphics state (matrix, clip, paint, operator, antialiasing).
    void Save();
    // Refused when there is no matching Save (or a group is open above it).
    bool Restore();
    int32_t SaveDepth() const { return int32_t(FStack.size()); }

    // The current user-to-device transform.
    TMatrix Matrix() const;
    bool SetMatrix(const TMatrix& m);
    // Prepends m, so that m applies to coordinates first (as GDI+ MatrixOrderPrepend).
    bool Transform(const TMatrix& m);
    bool Translate(double dx, double dy) { return Transform(TMatrix::Translation(dx, dy)); }
    bool Scale(double sx, double sy) { return Transform(TMatrix::Scaling(sx, sy)); }
    bool Rotate(double degrees) { return Transform(TMatrix::Rotation(degrees)); }

    // Intersect the clip (in user space) with a rectangle or a path (by its fill mode).
    bool ClipRect(const TRectD& r);
    bool ClipPath(const TPath& p);
    void ResetClip();
    // The clip's bounds in user space.
    TRectD ClipBounds() const;

    void SetAntialias(bool on);
    bool Antialias() const;
    void SetOperator(TOperator op);
    TOperator Operator() const;

    void SetColor(uint32_t argb);
    // The context keeps its own reference; the paint may go away afterwards.
    void SetPaint(const TPaint& paint);

    // A gradient fill keeps its pixels in Kept (when given and the shape is
    // small) and composites those it kept before when they still match; the
    // paint must have been set under the current transform.
    bool Fill(const TPath& p, TPaintPixels* Kept = nullptr);
    bool FillRect(const TRectD& r);
    bool Stroke(const TPath& p, const TStrokeStyle& s);
    // Paints the current paint over the whole clip.
    bool Paint(double opacity = 1);

    // Draws the source rectangle of the image (its whole area when omitted) into
    // dest, with an opacity from 0 to 1.
    bool DrawImage(const TImageSurface& image, const TRectD& dest, std::optional<TRectD> source = std::nullopt,
                   double opacity = 1, TFilter filter = flGood);
    // Draws any surface (a recording for instance) with its origin at (x, y).
    bool DrawSurface(const TSurface& s, double x, double y, double opacity = 1);

    // Redirects drawing to a transparent layer until PopGroup composites it with
    // the opacity (and the operator that was current at PushGroup).
    void PushGroup();
    bool PopGroup(double opacity = 1);

    // A link area on PDF pages (ignored by other surfaces); rect in user space,
    // within +-1e9. Empty URIs and ones with control characters are refused.
    bool AddLink(const TRectD& r, std::string_view uri);

    // For the engine's own units (text drawing).
    cairo_t* Native() const { return FCr; }
    // Changes whenever the transform, the clip, the operator or the group
    // drawn into does; never the same for two states of any contexts.
    uint64_t StateSerial() const { return FSerial; }
    // Records a refusal; returns false for convenient `return Fail(...)`.
    bool Fail(std::string why);
    // Turns a cairo failure after a drawing call into a reported one.
    bool CheckStatus();

private:
    enum TFrame : uint8_t { kSave, kGroup };
    void StateChanged();
    cairo_t* FCr = nullptr;
    uint64_t FSerial = 0;
    std::vector<TFrame> FStack;
    std::string FLastError;
};

}  // namespace qmt::gfx
