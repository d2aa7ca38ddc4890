#include "context.h"
#include <algorithm>
#include <atomic>
#include <charconv>
#include "gfxcairo.h"
#include "surface.h"

namespace qmt::gfx {

static bool FiniteRect(const TRectD& r) {
    return std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) && std::isfinite(r.Bottom);
}

// The serial of the latest state of any context.
static std::atomic<uint64_t> LastSerial{0};

void TContext::StateChanged() { FSerial = ++LastSerial; }

TContext::TContext(TSurface& target) : FCr(cairo_create(target.Native())), FSerial(++LastSerial) {
    if (cairo_status(FCr) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_status(FCr));
        cairo_destroy(FCr);
        throw EGfxError("Cannot create drawing context: " + why);
    }
}

TContext::~TContext() { cairo_destroy(FCr); }

bool TContext::Ok() const { return cairo_status(FCr) == CAIRO_STATUS_SUCCESS; }

bool TContext::Fail(std::string why) {
    FLastError = std::move(why);
    return false;
}

bool TContext::CheckStatus() {
    cairo_status_t st = cairo_status(FCr);
    if (st == CAIRO_STATUS_SUCCESS) return true;
    return Fail(std::string("Drawing failed: ") + cairo_status_to_string(st));
}

void TContext::Save() {
    cairo_save(FCr);
    FStack.push_back(kSave);
}

bool TContext::Restore() {
    if (FStack.empty() || FStack.back() != kSave) return Fail("Restore without a matching Save");
    FStack.pop_back();
    cairo_restore(FCr);
    StateChanged();
    return CheckStatus();
}

TMatrix TContext::Matrix() const {
    cairo_matrix_t m;
    cairo_get_matrix(FCr, &m);
    return FromCairo(m);
}

bool TContext::SetMatrix(const TMatrix& m) {
    StateChanged();
    if (!m.IsInvertible()) return Fail("Matrix is singular or not finite");
    cairo_matrix_t cm = ToCairo(m);
    cairo_set_matrix(FCr, &cm);
    return CheckStatus();
}

bool TContext::Transform(const TMatrix& m) {
    StateChanged();
    // Check the product too: two valid matrices can still multiply to a degenerate one.
    if (!m.IsInvertible() || !m.Then(Matrix()).IsInvertible()) return Fail("Matrix is singular or not finite");
    cairo_matrix_t cm = ToCairo(m);
    cairo_transform(FCr, &cm);
    return CheckStatus();
}

bool TContext::ClipRect(const TRectD& r) {
    StateChanged();
    if (!FiniteRect(r)) return Fail("Clip rectangle is not finite");
    cairo_new_path(FCr);
    cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
    cairo_clip(FCr);
    return CheckStatus();
}

bool TContext::ClipPath(const TPath& p) {
    StateChanged();
    SetCairoPath(FCr, p);
    cairo_clip(FCr);
    return CheckStatus();
}

void TContext::ResetClip() {
    StateChanged();
    cairo_reset_clip(FCr);
}

TRectD TContext::ClipBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(FCr, &x0, &y0, &x1, &y1);
    return {x0, y0, x1, y1};
}

void TContext::SetAntialias(bool on) {
    cairo_set_antialias(FCr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
bool TContext::Antialias() const { return cairo_get_antialias(FCr) != CAIRO_ANTIALIAS_NONE; }

static const cairo_operator_t kOperators[] = {CAIRO_OPERATOR_OVER,       CAIRO_OPERATOR_SOURCE,   CAIRO_OPERATOR_CLEAR,
                                              CAIRO_OPERATOR_DIFFERENCE, CAIRO_OPERATOR_MULTIPLY, CAIRO_OPERATOR_SCREEN,
                                              CAIRO_OPERATOR_ADD,        CAIRO_OPERATOR_XOR};

void TContext::SetOperator(TOperator op) {
    StateChanged();
    cairo_set_operator(FCr, kOperators[std::min<int>(op, opXor)]);
}

TOperator TContext::Operator() const {
    cairo_operator_t op = cairo_get_operator(FCr);
    for (int i = 0; i <= opXor; ++i)
        if (kOperators[i] == op) return TOperator(i);
    return opOver;
}

void TContext::SetColor(uint32_t c) {
    cairo_set_source_rgba(FCr, ColorR(c) / 255.0, ColorG(c) / 255.0, ColorB(c) / 255.0, ColorA(c) / 255.0);
}

void TContext::SetPaint(const TPaint& paint) {
    if (paint.Native()) cairo_set_source(FCr, paint.Native());
}

TPaintPixels& TPaintPixels::operator=(TPaintPixels&& o) noexcept {
    if (this == &o) return *this;
    Clear();
    FSurface = std::exchange(o.FSurface, nullptr);
    FLeft = o.FLeft;
    FTop = o.FTop;
    FWidth = o.FWidth;
    FHeight = o.FHeight;
    FKey = std::move(o.FKey);
    o.FKey.clear();
    return *this;
}

void TPaintPixels::Clear() {
    if (FSurface) cairo_surface_destroy(FSurface);
    FSurface = nullptr;
    FKey.clear();
}

namespace {

// Kept pixels cost 4 bytes each for as long as their brush lives: only small shapes keep them.
constexpr double kMaxKeptPixels = 1 << 16;
// The scratch surface is mostly address space (only the boxes' pages are
// touched), but targets beyond this keep nothing.
constexpr double kMaxScratchPixels = double(1 << 26);

// Everything that decides a gradient's pixels in device space: its kind,
// geometry, extend and stops, its matrix and the user-to-device transform.
std::vector<double> GradientKey(cairo_t* cr) {
    cairo_pattern_t* g = cairo_get_source(cr);
    std::vector<double> key{double(cairo_pattern_get_type(g)), double(cairo_pattern_get_extend(g))};
    double v[6];
    if (cairo_pattern_get_type(g) == CAIRO_PATTERN_TYPE_LINEAR) {
        cairo_pattern_get_linear_points(g, &v[0], &v[1], &v[2], &v[3]);
        key.insert(key.end(), v, v + 4);
    } else {
        cairo_pattern_get_radial_circles(g, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        key.insert(key.end(), v, v + 6);
    }
    int stops = 0;
    cairo_pattern_get_color_stop_count(g, &stops);
    for (int i = 0; i < stops; ++i) {
        cairo_pattern_get_color_stop_rgba(g, i, &v[0], &v[1], &v[2], &v[3], &v[4]);
        key.insert(key.end(), v, v + 5);
    }
    cairo_matrix_t m;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            cairo_pattern_get_matrix(g, &m);
        else
            cairo_get_matrix(cr, &m);
        key.insert(key.end(), {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    }
    return key;
}

}  // namespace

cairo_surface_t* TPaintPixels::Pixels(cairo_t* Cr, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
    std::vector<double> key = GradientKey(Cr);
    const bool same = FKey == key && FLeft == Left && FTop == Top && FWidth == Width && FHeight == Height;
    if (same && FSurface) return FSurface;
    // A fill seen for the first time is composited as it is: only one that
    // comes again in the same place is worth keeping.
    if (!same) {
        Clear();
        FLeft = Left;
        FTop = Top;
        FWidth = Width;
        FHeight = Height;
        FKey = std::move(key);
        return nullptr;
    }
    // The gradient's pixels depend on where in device space they are
    // computed: they are made at their own place in a scratch surface of the
    // target's extent (only the pages of the box are touched) and copied out.
    struct TScratch {
        ~TScratch() {
            if (Surface) cairo_surface_destroy(Surface);
        }
        cairo_surface_t* Surface = nullptr;
    };
    thread_local TScratch scratch;
    const int32_t needW = Left + Width, needH = Top + Height;
    if (double(needW) * needH > kMaxScratchPixels) return nullptr;
    if (!scratch.Surface || cairo_image_surface_get_width(scratch.Surface) < needW ||
        cairo_image_surface_get_height(scratch.Surface) < needH) {
        const int32_t w = scratch.Surface ? std::max(cairo_image_surface_get_width(scratch.Surface), needW) : needW;
        const int32_t h = scratch.Surface ? std::max(cairo_image_surface_get_height(scratch.Surface), needH) : needH;
        if (scratch.Surface) cairo_surface_destroy(scratch.Surface);
        scratch.Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(scratch.Surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(scratch.Surface);
            scratch.Surface = nullptr;
            return nullptr;
        }
    }
    // Over a cleared box, as over the target: cairo computes the gradient
    // over the same extents (the box within the gradient's own), and what
    // lies outside them stays transparent.
    cairo_surface_flush(scratch.Surface);
    unsigned char* data = cairo_image_surface_get_data(scratch.Surface);
    const int stride = cairo_image_surface_get_stride(scratch.Surface);
    auto row = [&](int32_t y) { return data + ptrdiff_t(y) * stride + ptrdiff_t(Left) * 4; };
    for (int32_t y = Top; y < Top + Height; ++y) std::fill_n(row(y), size_t(Width) * 4, 0);
    cairo_surface_mark_dirty_rectangle(scratch.Surface, Left, Top, Width, Height);
    cairo_t* g = cairo_create(scratch.Surface);
    cairo_matrix_t ctm;
    cairo_get_matrix(Cr, &ctm);
    // The paint is set under the same transform as on the target.
    cairo_set_matrix(g, &ctm);
    cairo_set_source(g, cairo_get_source(Cr));
    cairo_identity_matrix(g);
    cairo_rectangle(g, Left, Top, Width, Height);
    cairo_fill(g);
    const bool made = cairo_status(g) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(g);
    if (!made) return nullptr;
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    cairo_surface_flush(scratch.Surface);
    cairo_surface_flush(pixels);
    unsigned char* to = cairo_image_surface_get_data(pixels);
    const int toStride = cairo_image_surface_get_stride(pixels);
    for (int32_t y = 0; y < Height; ++y) std::copy_n(row(Top + y), size_t(Width) * 4, to + ptrdiff_t(y) * toStride);
    cairo_surface_mark_dirty(pixels);
    FSurface = pixels;
    return FSurface;
}

// cairo composites a gradient fill row by row, each row paying the
// gradient's whole set-up; through a coverage mask of the shape's pixel box
// it is composited once, with the same coverage and the same colours. Only
// over a plain image target with the bounded operator; false leaves the
// fill to the caller. With Kept, a fill that comes again in the same place
// composites the gradient's pixels kept there instead of computing them.
bool OverPlainImage(cairo_t* cr) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    double ox = 0, oy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    return ox == 0 && oy == 0 && sx == 1 && sy == 1;
}

static bool FillGradientThroughMask(cairo_t* cr, const TPath& p, TPaintPixels* Kept) {
    const cairo_pattern_type_t kind = cairo_pattern_get_type(cairo_get_source(cr));
    if (kind != CAIRO_PATTERN_TYPE_LINEAR && kind != CAIRO_PATTERN_TYPE_RADIAL) return false;
    if (!OverPlainImage(cr)) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    // The device box of the shape within the clip and the target.
    auto deviceBox = [cr](double x0, double y0, double x1, double y1) {
        TRectD r{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (double x : {x0, x1})
            for (double y : {y0, y1}) {
                double dx = x, dy = y;
                cairo_user_to_device(cr, &dx, &dy);
                r = {std::min(r.Left, dx), std::min(r.Top, dy), std::max(r.Right, dx), std::max(r.Bottom, dy)};
            }
        return r;
    };
    const TRectD bounds = p.Bounds();
    const TRectD shape = deviceBox(bounds.Left, bounds.Top, bounds.Right, bounds.Bottom);
    if (!FiniteRect(shape)) return false;
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const TRectD clip = deviceBox(x0, y0, x1, y1);
    const double left = std::max(std::floor(std::max(shape.Left, clip.Left)), 0.0);
    const double top = std::max(std::floor(std::max(shape.Top, clip.Top)), 0.0);
    const double width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const double right = std::min(std::ceil(std::min(shape.Right, clip.Right)), width);
    const double bottom = std::min(std::ceil(std::min(shape.Bottom, clip.Bottom)), height);
    if (!(right > left) || !(bottom > top)) {
        cairo_new_path(cr);
        return true;
    }
    // A mask of more than a few megabytes costs more than it saves.
    if ((right - left) * (bottom - top) > double(1 << 22)) return false;
    // A clip of other shapes than rectangles is left to cairo.
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    if (clips->status != CAIRO_STATUS_SUCCESS) {
        cairo_rectangle_list_destroy(clips);
        return false;
    }
    const int bx = int(left), by = int(top), w = int(right - left), h = int(bottom - top);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* m = cairo_create(mask);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    ctm.x0 -= bx;
    ctm.y0 -= by;
    cairo_set_matrix(m, &ctm);
    cairo_set_antialias(m, cairo_get_antialias(cr));
    cairo_set_tolerance(m, cairo_get_tolerance(cr));
    // The clip goes into the coverage, cut as the fill itself would cut it.
    for (int i = 0; i < clips->num_rectangles; ++i) {
        const cairo_rectangle_t& c = clips->rectangles[i];
        cairo_rectangle(m, c.x, c.y, c.width, c.height);
    }
    cairo_rectangle_list_destroy(clips);
    cairo_clip(m);
    SetCairoPath(m, p);
    cairo_fill(m);
    const bool drawn = cairo_status(m) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(m);
    const bool keeps = Kept && double(w) * h <= kMaxKeptPixels;
    if (Kept && !keeps) Kept->Clear();
    cairo_surface_t* kept = drawn && keeps ? Kept->Pixels(cr, bx, by, w, h) : nullptr;
    if (drawn) {
        cairo_save(cr);
        cairo_reset_clip(cr);
        cairo_identity_matrix(cr);
        if (kept) cairo_set_source_surface(cr, kept, bx, by);
        cairo_mask_surface(cr, mask, bx, by);
        cairo_restore(cr);
        cairo_new_path(cr);
    }
    cairo_surface_destroy(mask);
    return drawn;
}

bool TContext::Fill(const TPath& p, TPaintPixels* Kept) {
    SetCairoPath(FCr, p);
    if (!FillGradientThroughMask(FCr, p, Kept)) cairo_fill(FCr);
    return CheckStatus();
}

bool TContext::FillRect(const TRectD& r) {
    if (!FiniteRect(r)) return Fail("Rectangle is not finite");
    cairo_new_path(FCr);
    cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
    cairo_fill(FCr);
    return CheckStatus();
}

bool TContext::Stroke(const TPath& p, const TStrokeStyle& s) {
    if (!s.IsValid()) return Fail("Invalid stroke style (width or dash pattern)");
    SetCairoPath(FCr, p);
    SetCairoStroke(FCr, s);
    cairo_stroke(FCr);
    return CheckStatus();
}

static double Opacity(double a) { return std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 1.0; }

bool TContext::Paint(double opacity) {
    cairo_paint_with_alpha(FCr, Opacity(opacity));
    return CheckStatus();
}

bool TContext::DrawImage(const TImageSurface& image, const TRectD& dest, std::optional<TRectD> source, double opacity,
                         TFilter filter) {
    TRectD src = source.value_or(TRectD{0, 0, double(image.Width()), double(image.Height())});
    if (!FiniteRect(dest) || !FiniteRect(src)) return Fail("Image rectangle is not finite");
    if (dest.IsEmpty() || src.IsEmpty()) return true;  // nothing to draw, not an error
    double sx = dest.Width() / src.Width(), sy = dest.Height() / src.Height();
    TMatrix m{sx, 0, 0, sy, dest.Left - src.Left * sx, dest.Top - src.Top * sy};
    if (!m.IsInvertible() || !m.Then(Matrix()).IsInvertible()) return Fail("Image scale is degenerate");
    cairo_save(FCr);
    cairo_new_path(FCr);
    cairo_rectangle(FCr, dest.Left, dest.Top, dest.Width(), dest.Height());
    cairo_clip(FCr);
    cairo_matrix_t cm = ToCairo(m);
    cairo_transform(FCr, &cm);
    cairo_set_source_surface(FCr, image.Native(), 0, 0);
    // Padding keeps scaled edges from fading into transparency.
    cairo_pattern_set_extend(cairo_get_source(FCr), CAIRO_EXTEND_PAD);
    static const cairo_filter_t filters[] = {CAIRO_FILTER_NEAREST, CAIRO_FILTER_BILINEAR, CAIRO_FILTER_GOOD};
    cairo_pattern_set_filter(cairo_get_source(FCr), filters[std::min<int>(filter, 2)]);
    cairo_paint_with_alpha(FCr, Opacity(opacity));
    cairo_restore(FCr);
    return CheckStatus();
}

bool TContext::DrawSurface(const TSurface& s, double x, double y, double opacity) {
    if (!std::isfinite(x) || !std::isfinite(y)) return Fail("Surface position is not finite");
    cairo_save(FCr);
    cairo_set_source_surface(FCr, s.Native(), x, y);
    cairo_paint_with_alpha(FCr, Opacity(opacity));
    cairo_restore(FCr);
    return CheckStatus();
}

void TContext::PushGroup() {
    StateChanged();
    cairo_push_group(FCr);
    FStack.push_back(kGroup);
}

bool TContext::PopGroup(double opacity) {
    StateChanged();
    if (FStack.empty() || FStack.back() != kGroup) return Fail("PopGroup without a matching PushGroup");
    FStack.pop_back();
    cairo_pattern_t* group = cairo_pop_group(FCr);
    // Composite through a saved state so that the caller's paint survives.
    cairo_save(FCr);
    cairo_set_source(FCr, group);
    cairo_paint_with_alpha(FCr, Opacity(opacity));
    cairo_restore(FCr);
    cairo_pattern_destroy(group);
    return CheckStatus();
}

// Numbers for cairo's attribute strings, independent of the C locale.
static bool AppendNum(std::string& s, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    if (r.ec != std::errc()) return false;
    s.append(buf, r.ptr);
    return true;
}

bool TContext::AddLink(const TRectD& r, std::string_view uri) {
    // Far beyond any page, and what keeps the numbers short.
    constexpr double kMaxLinkCoordinate = 1e9;
    if (!FiniteRect(r) || r.IsEmpty()) return Fail("Link rectangle is empty or not finite");
    for (double v : {r.Left, r.Top, r.Right, r.Bottom})
        if (std::abs(v) > kMaxLinkCoordinate) return Fail("Link rectangle is out of range");
    if (uri.empty()) return Fail("Link URI is empty");
    for (char c : uri)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Fail("Link URI contains control characters");
    std::string attrs = "rect=[";
    for (double v : {r.Left, r.Top, r.Width(), r.Height()}) {
        if (!AppendNum(attrs, v)) return Fail("Link rectangle cannot be written");
        attrs += ' ';
    }
    attrs.back() = ']';
    // cairo's attribute syntax: strings in single quotes, \ escapes ' and itself.
    attrs += " uri='";
    for (char c : uri) {
        if (c == '\'' || c == '\\') attrs += '\\';
        attrs += c;
    }
    attrs += "'";
    cairo_tag_begin(FCr, CAIRO_TAG_LINK, attrs.c_str());
    cairo_tag_end(FCr, CAIRO_TAG_LINK);
    return CheckStatus();
}

}  // namespace qmt::gfx
