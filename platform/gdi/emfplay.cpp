// Playing enhanced metafiles onto a raster-engine context: the records this
// layer writes (paths, clips, objects, text, alpha-blended bitmaps, link
// comments) and the common ones of other writers; the rest is skipped. Every
// field is checked against the record it lies in before it is read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include "gfx/surface.h"
#include "metafile.h"
#include "draw.h"
#include "rtl/exceptions.h"

namespace qmt::gdi {

namespace {

// The high bit of an object index marks a stock object and the bits below it are its stock number:
// 0x80000007 is BLACK_PEN. Without the bit the index is a slot in the player's object table.
constexpr uint32_t kStock = 0x80000000;
constexpr uint32_t kMaxHandles = 1 << 16;
// These hide the signed PS_ constants of draw.h inside this namespace, so record fields read as
// uint32_t are compared unsigned.
constexpr uint32_t PS_STYLE_MASK = 0x0F, PS_NULL = 5, PS_USERSTYLE = 7, PS_DASH = 1, PS_DOT = 2;
constexpr uint32_t BS_NULL = 1;
// Beyond this many device pixels from the origin the raster engine fails
// (and stays failed); no page reaches that far.
constexpr double kMaxDevice = 1 << 20;

struct TBrushObj {
    bool Null = false;
    uint32_t Argb = 0xFFFFFFFF;
};
// The default value is the stock black pen, solid and one pixel wide; Select relies on this when
// it resets to TPenObj().
struct TPenObj {
    bool Null = false;
    uint32_t Argb = 0xFF000000;
    double Width = 0;  // 0: one device pixel
    gfx::TStrokeStyle Style;
};
struct TFontObj {
    gfx::TFontDesc Desc;
    gfx::TFontRef Face;  // found once for the object, or at the first text drawn with the stock font
};
// One slot of the object table. Kind tells which member counts; kNone is an empty slot, and
// selecting it changes nothing.
struct TObj {
    enum : uint8_t { kNone, kBrush, kPen, kFont } Kind = kNone;
    TBrushObj Brush;
    TPenObj Pen;
    TFontObj Font;
};

// What EMR_SAVEDC pushes and EMR_RESTOREDC brings back. Brush, pen and font are copies, not
// references to table slots, so deleting an object or reusing its slot leaves a selected one in
// force.
struct TState {
    gfx::TMatrix World;
    TBrushObj Brush;
    TPenObj Pen;
    TFontObj Font;
    uint32_t TextColor = 0xFF000000;
    uint32_t TextAlign = 0;
    gfx::TFillMode FillMode = gfx::fmAlternate;
    double MiterLimit = 10;
};

// Turns 0x00BBGGRR into opaque 0xAARRGGBB by swapping red and blue: 0x00FF8040 becomes 0xFF4080FF.
uint32_t ArgbOf(uint32_t colorref) {
    return 0xFF000000u | ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// Plays one metafile. Play points rec and recSize at one record after another and hands each to
// Record, which updates s, builds path or draws on c. Record and its helpers answer false for a
// malformed record, which ends playback; a well-formed record that cannot be drawn is skipped with
// true.
class TPlayer {
public:
    TPlayer(gfx::TContext& AContext, std::span<const uint8_t> ABytes) : c(AContext), b(ABytes) {}
    bool Play(const gfx::TRectD& Dest);

private:
    // A record's field: false when it does not lie inside the record.
    bool Field(size_t Offset, size_t Size) const { return Offset <= recSize && Size <= recSize - Offset; }
    // Copies the bytes because an offset taken from the data need not be aligned. There is no
    // check here: the caller must first have shown, with Field or a size test, that the four bytes
    // exist.
    uint32_t U32(size_t Offset) const {
        uint32_t v;
        std::memcpy(&v, rec + Offset, 4);
        return v;
    }
    int32_t I32(size_t Offset) const { return int32_t(U32(Offset)); }
    float F32(size_t Offset) const {
        float v;
        std::memcpy(&v, rec + Offset, 4);
        return v;
    }
    gfx::TPointD Point(size_t Offset) const { return {double(I32(Offset)), double(I32(Offset + 4))}; }

    bool Record(uint32_t Type);
    // Logical coordinates go through the record's world transform first, then base. Code that sets
    // the matrix to base for a moment must call this before the next record draws.
    void ApplyWorld() { c.SetMatrix(s.World.Then(base)); }
    bool Points(bool Curves);
    bool CreateObject(uint32_t Type);
    void Select(uint32_t Index);
    bool Text();
    bool Blend();
    bool ClipRegion();
    void ClipToPage();
    // Whether a user-space box stays where the raster engine can draw.
    bool Tame(const gfx::TRectD& Box) const;

    gfx::TContext& c;
    std::span<const uint8_t> b;
    // The record being read, inside b. The offsets in the code count from the record's start, so
    // its type is at 0, its size at 4 and its own fields begin at 8.
    const uint8_t* rec = nullptr;
    size_t recSize = 0;
    // Maps the metafile's device pixels to the caller's context; set once by Play and constant
    // while the records run.
    gfx::TMatrix base;
    gfx::TRectD page;
    TState s;
    // Grows and shrinks in step with the Save and Restore calls on c made for the records, so that
    // s and the context's clip go back together.
    std::vector<TState> stack;
    // Sized once from the header. Creating, selecting or deleting an index beyond it is ignored.
    std::vector<TObj> objects;
    gfx::TPath path;
    bool inPath = false;
    gfx::TPointD current;
};

bool TPlayer::Play(const gfx::TRectD& Dest) {
    // The fixed part of the header is 88 bytes; this must come before the first U32, which reads
    // without a check.
    if (b.size() < 88) return false;
    rec = b.data(), recSize = std::min<size_t>(b.size(), U32(4));
    if (U32(0) != EMR_HEADER || recSize < 88 || U32(40) != 0x464D4520) return false;
    // The bounds (inclusive) are the page in device pixels.
    const double l = I32(8), t = I32(12), r = double(I32(16)) + 1, bt = double(I32(20)) + 1;
    // The bounds are inclusive, hence the + 1 above: 0 to 99 is 100 pixels wide. Empty bounds
    // would make the scale below divide by zero.
    if (!(r > l && bt > t) || Dest.IsEmpty()) return false;
    // The handle count is the low 16 bits of this field. At least one slot is kept, so a count of
    // 0 still gives a valid table.
    objects.resize(std::min<uint32_t>(kMaxHandles, std::max<uint32_t>(1, U32(56) & 0xFFFF)));
    page = {0, 0, r - l, bt - t};
    // Moves the bounds to the origin, scales them to Dest, moves them there and applies the
    // caller's matrix. With bounds 10 to 109 and Dest from 50 to 250 the scale is 2, and x = 60
    // goes to 50, 100 and then 150.
    base = gfx::TMatrix::Translation(-l, -t)
               .Then(gfx::TMatrix::Scaling(Dest.Width() / (r - l), Dest.Height() / (bt - t)))
               .Then(gfx::TMatrix::Translation(Dest.Left, Dest.Top))
               .Then(c.Matrix());
    // Remembered so that saves the records leave open can be undone at the end, whatever stopped
    // the playback.
    const int32_t depth = c.SaveDepth();
    c.Save();
    ClipToPage();
    bool ok = true;
    for (size_t at = 0; ok;) {
        if (at + 8 > b.size()) {
            ok = false;  // no end record
            break;
        }
        rec = b.data() + at;
        recSize = U32(4);
        // Eight bytes are the type and size themselves. The lower limit also makes the loop
        // advance, since a size of 0 would read the same record forever; the last test keeps the
        // record inside the buffer.
        if (recSize < 8 || recSize % 4 != 0 || recSize > b.size() - at) {
            ok = false;
            break;
        }
        const uint32_t type = U32(0);
        if (type == EMR_EOF) break;
        // The header at offset 0 was handled above; it passes through the loop for its size.
        if (at > 0) ok = Record(type);
        at += recSize;
    }
    // Undoes the Save above and any the records left open. A Restore that fails ends the loop, so
    // it cannot spin.
    while (c.SaveDepth() > depth && c.Restore()) {
    }
    return ok;
}

// Sets base for the clip rectangle, then puts the world transform back, so a caller can go on in
// logical coordinates.
void TPlayer::ClipToPage() {
    c.SetMatrix(base);
    c.ClipRect(page);
    ApplyWorld();
}

// Measures under the matrix now set on c, so the caller must have set the one it will draw with.
// With a scale of 2, a box reaching x = 600000 lands at 1200000, beyond the limit of 1048576, and
// is refused. A NaN bound fails the comparisons too.
bool TPlayer::Tame(const gfx::TRectD& Box) const {
    gfx::TPath p;
    if (!p.AddRect(Box)) return false;
    const gfx::TRectD d = p.Bounds(c.Matrix());
    return std::fabs(d.Left) < kMaxDevice && std::fabs(d.Top) < kMaxDevice && std::fabs(d.Right) < kMaxDevice &&
           std::fabs(d.Bottom) < kMaxDevice;
}

bool TPlayer::Record(uint32_t Type) {
    switch (Type) {
        case EMR_SAVEDC:
            stack.push_back(s);
            c.Save();
            return true;
        case EMR_RESTOREDC: {
            if (!Field(8, 4)) return false;
            const int32_t rel = I32(8);
            // Negative: that many levels back; positive: the level of that number.
            const int64_t to = rel < 0 ? int64_t(stack.size()) + rel : int64_t(rel) - 1;
            // A value of 0 gives to = -1 and ends here, as does a level that was not saved. The
            // 64-bit arithmetic keeps extreme values from overflowing.
            if (to < 0 || to >= int64_t(stack.size())) return true;  // nothing to go back to
            // The level sought is also the number of states left. With three saved, -1 gives to =
            // 2 and pops one, while 1 gives to = 0 and pops all three; s ends as the last one
            // popped.
            while (int64_t(stack.size()) > to) {
                s = stack.back();
                stack.pop_back();
                c.Restore();
            }
            ApplyWorld();
            return true;
        }
        case EMR_SETWORLDTRANSFORM: {
            if (!Field(8, 24)) return false;
            const gfx::TMatrix m{F32(8), F32(12), F32(16), F32(20), F32(24), F32(28)};
            // A singular matrix is ignored and the previous one stays, so the determinant used for
            // thin pens is not zero.
            if (m.IsInvertible()) s.World = m;
            ApplyWorld();
            return true;
        }
        case EMR_SETPOLYFILLMODE:
            if (!Field(8, 4)) return false;
            s.FillMode = U32(8) == 2 ? gfx::fmWinding : gfx::fmAlternate;
            return true;
        case EMR_SETTEXTCOLOR:
            if (!Field(8, 4)) return false;
            s.TextColor = ArgbOf(U32(8));
            return true;
        case EMR_SETTEXTALIGN:
            if (!Field(8, 4)) return false;
            s.TextAlign = U32(8);
            return true;
        case EMR_SETMITERLIMIT:
            if (!Field(8, 4)) return false;
            // A limit of 0 is raised to 1, and huge ones are cut to 1000.
            s.MiterLimit = std::clamp<double>(U32(8), 1, 1000);
            return true;
        case EMR_BEGINPATH:
            path.Clear();
            inPath = true;
            return true;
        // Stops recording but keeps the points for the fill, stroke or clip record that follows;
        // those clear them.
        case EMR_ENDPATH: inPath = false; return true;
        case EMR_MOVETOEX:
            if (!Field(8, 8)) return false;
            current = Point(8);
            if (inPath) path.MoveTo(current.X, current.Y);
            return true;
        case EMR_LINETO:
            if (!Field(8, 8)) return false;
            if (inPath) {
                // A figure that opens with a line starts at the current position, which may have
                // been set before the path began.
                if (path.IsEmpty()) path.MoveTo(current.X, current.Y);
                path.LineTo(I32(8), I32(12));
            }
            current = Point(8);
            return true;
        case EMR_POLYLINETO: return Points(false);
        case EMR_POLYBEZIERTO: return Points(true);
        case EMR_CLOSEFIGURE:
            if (inPath) path.Close();
            return true;
        case EMR_FILLPATH:
            if (!s.Brush.Null && Tame(path.Bounds())) {
                path.SetFillMode(s.FillMode);
                c.SetColor(s.Brush.Argb);
                c.Fill(path);
            }
            path.Clear();
            return true;
        case EMR_STROKEPATH:
            if (!s.Pen.Null) {
                gfx::TStrokeStyle st = s.Pen.Style;
                const gfx::TRectD box = path.Bounds();
                // The whole width is added on each side though a stroke covers half of it there,
                // which leaves room for joins and caps in the range test.
                const double grow = std::max(s.Pen.Width, 1.0);
                const double det = std::fabs(s.World.Determinant());
                // A width of 0 means one pixel, so the world's scale is divided out: a world scale
                // of 4 has determinant 16 and gives a width of 1/4. The scale of base still
                // applies to it.
                st.Width = s.Pen.Width > 0 ? s.Pen.Width : det > 0 ? 1 / std::sqrt(det) : 1;
                st.MiterLimit = s.MiterLimit;
                c.SetColor(s.Pen.Argb);
                if (st.IsValid() && Tame({box.Left - grow, box.Top - grow, box.Right + grow, box.Bottom + grow}))
                    c.Stroke(path, st);
            }
            path.Clear();
            return true;
        case EMR_SELECTCLIPPATH:
            if (!Field(8, 4)) return false;
            path.SetFillMode(s.FillMode);
            if (U32(8) == 5) {  // RGN_COPY
                // The page clip is set again after the reset, before the path narrows it.
                c.ResetClip();
                ClipToPage();
            }
            // A clip beyond reach shows nothing of what follows.
            if (Tame(path.Bounds())) c.ClipPath(path);
            else c.ClipRect({0, 0, 0, 0});
            path.Clear();
            return true;
        case EMR_EXTSELECTCLIPRGN: return ClipRegion();
        case EMR_CREATEBRUSHINDIRECT:
        case EMR_EXTCREATEPEN:
        case EMR_EXTCREATEFONTINDIRECTW: return CreateObject(Type);
        case EMR_SELECTOBJECT:
            if (!Field(8, 4)) return false;
            Select(U32(8));
            return true;
        case EMR_DELETEOBJECT:
            if (!Field(8, 4)) return false;
            if (U32(8) < objects.size()) objects[U32(8)] = TObj();
            return true;
        case EMR_EXTTEXTOUTW: return Text();
        case EMR_ALPHABLEND: return Blend();
        case EMR_GDICOMMENT: {
            if (!Field(8, 4)) return false;
            const uint32_t n = U32(8);
            // Checks the whole comment. Of its n bytes, 4 are the identifier and 16 the box, so n
            // >= 20 below keeps n - 20 from wrapping; n = 20 gives an empty target.
            if (!Field(12, n)) return false;
            if (n >= 20 && U32(12) == kLinkCommentId) {
                const gfx::TRectD r{F32(16), F32(20), F32(24), F32(28)};
                // The link's box is in the metafile's device pixels, not in logical units, so the
                // world transform is left out while it is added.
                c.SetMatrix(base);
                c.AddLink(r, std::string_view(reinterpret_cast<const char*>(rec + 32), n - 20));
                ApplyWorld();
            }
            return true;
        }
        default: return true;  // not ours to draw
    }
}

// Reads the count at 24 and the points from 28, eight bytes each, and appends them as lines or as
// Béziers of three points.
bool TPlayer::Points(bool Curves) {
    if (!Field(24, 4)) return false;
    const uint64_t n = U32(24);
    // The first test makes sure that recSize - 28 cannot wrap. A record of 52 bytes has room for
    // (52 - 28) / 8 = 3 points, one Bézier.
    if (!Field(28, 0) || n > (recSize - 28) / 8) return false;
    if (Curves && n % 3 != 0) return false;
    // Must come before the read of the last point, where n - 1 would wrap.
    if (n == 0) return true;
    if (inPath && path.IsEmpty()) path.MoveTo(current.X, current.Y);
    for (uint64_t i = 0; i < n; i += Curves ? 3 : 1) {
        const size_t at = 28 + size_t(i) * 8;
        if (!inPath) continue;
        if (Curves) {
            const gfx::TPointD p1 = Point(at), p2 = Point(at + 8), p3 = Point(at + 16);
            path.CurveTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
        } else {
            const gfx::TPointD p = Point(at);
            path.LineTo(p.X, p.Y);
        }
    }
    // The position follows the last point whether or not a path is recording.
    current = Point(28 + size_t(n - 1) * 8);
    return true;
}

// Builds the object aside and stores it at the end, so a record that fails halfway leaves its slot
// untouched.
bool TPlayer::CreateObject(uint32_t Type) {
    if (!Field(8, 4)) return false;
    const uint32_t ih = U32(8);
    TObj o;
    if (Type == EMR_CREATEBRUSHINDIRECT) {
        if (!Field(12, 12)) return false;
        o.Kind = TObj::kBrush;
        o.Brush.Null = U32(12) == BS_NULL;
        o.Brush.Argb = ArgbOf(U32(16));
    } else if (Type == EMR_EXTCREATEPEN) {
        // Covers the fields up to offset 52, where the dash lengths start; the subtraction of 52
        // below depends on it.
        if (!Field(28, 24)) return false;
        o.Kind = TObj::kPen;
        const uint32_t style = U32(28);
        o.Pen.Null = (style & PS_STYLE_MASK) == PS_NULL;
        o.Pen.Width = U32(32);
        o.Pen.Argb = ArgbOf(U32(40));
        const uint32_t cap = style & 0xF00, join = style & 0xF000;
        o.Pen.Style.Cap = cap == 0x100 ? gfx::lcSquare : cap == 0x200 ? gfx::lcFlat : gfx::lcRound;
        o.Pen.Style.Join = join == 0x1000 ? gfx::ljBevel : join == 0x2000 ? gfx::ljMiter : gfx::ljRound;
        const uint64_t entries = U32(48);
        if ((style & PS_STYLE_MASK) == PS_USERSTYLE) {
            if (entries > (recSize - 52) / 4) return false;
            // The record may hold more lengths, but 64 at most are kept.
            for (uint64_t i = 0; i < entries && i < 64; ++i) o.Pen.Style.Dashes.push_back(U32(52 + size_t(i) * 4));
        } else if ((style & PS_STYLE_MASK) == PS_DASH || (style & PS_STYLE_MASK) == PS_DOT) {
            // Dashes grow with the pen: width 4 gives 12 on and 4 off. The minimum of 1 keeps the
            // lengths above zero for a pen of width 0.
            const double w = std::max(1.0, o.Pen.Width);
            o.Pen.Style.Dashes = (style & PS_STYLE_MASK) == PS_DASH ? std::vector<double>{3 * w, w}
                                                                    : std::vector<double>{w, w};
        }
        // A pattern the style does not accept is dropped, and the pen draws solid instead of
        // ending the playback.
        if (!o.Pen.Style.IsValid()) o.Pen.Style.Dashes.clear();
    } else {
        if (!Field(12, 92)) return false;
        o.Kind = TObj::kFont;
        const int32_t h = I32(12);
        // The sign of the height is dropped, and 0 becomes 16. Widening to double first makes the
        // absolute value of the smallest integer representable.
        o.Font.Desc.SizePx = h == 0 ? 16 : std::min(1e6, std::fabs(double(h)));
        o.Font.Desc.Weight = std::clamp<int32_t>(I32(28) == 0 ? 400 : I32(28), 1, 1000);
        o.Font.Desc.Italic = rec[32] != 0;
        rtl::UString face;
        // The name ends at a zero or after 32 units, so one that fills the field without a
        // terminator is read no further.
        for (size_t i = 0; i < 32; ++i) {
            uint16_t ch;
            std::memcpy(&ch, rec + 40 + i * 2, 2);
            if (!ch) break;
            face.push_back(char16_t(ch));
        }
        o.Font.Desc.Family = face.empty() ? u"Arial" : face;
        // Looked up at creation, so that selecting the font again or drawing more text reuses the
        // face.
        o.Font.Face = gfx::FindFont(o.Font.Desc);
    }
    if (ih < objects.size()) objects[ih] = std::move(o);
    return true;
}

// Takes stock objects by the numbers of draw.h and others from the table. An unknown stock number,
// an index out of range or an empty slot leaves the selection as it was.
void TPlayer::Select(uint32_t Index) {
    if (Index & kStock) {
        switch (Index & ~kStock) {
            case 0: s.Brush = {false, 0xFFFFFFFF}; break;  // white brush
            case 4: s.Brush = {false, 0xFF000000}; break;  // black brush
            case 5: s.Brush.Null = true; break;
            case 6: s.Pen = TPenObj(), s.Pen.Argb = 0xFFFFFFFF; break;
            case 7: s.Pen = TPenObj(); break;
            case 8: s.Pen.Null = true; break;
            default:
                // The stock fonts share the default description. The new object has no face yet,
                // so Text finds one at the first use.
                if ((Index & ~kStock) >= 10 && (Index & ~kStock) <= 17) s.Font = TFontObj();
                break;
        }
        return;
    }
    if (Index >= objects.size()) return;
    const TObj& o = objects[Index];
    if (o.Kind == TObj::kBrush) s.Brush = o.Brush;
    else if (o.Kind == TObj::kPen) s.Pen = o.Pen;
    else if (o.Kind == TObj::kFont) s.Font = o.Font;
}

bool TPlayer::Text() {
    if (!Field(36, 20)) return false;
    const gfx::TPointD ref = Point(36);
    const uint64_t n = U32(44), off = U32(48);
    // The offset counts from the start of the record and n counts 16-bit units. Testing off first
    // keeps the subtraction from wrapping, and the limit on n also bounds the allocation below.
    if (off > recSize || n > (recSize - off) / 2) return false;
    rtl::UString text(size_t(n), u'\0');
    std::memcpy(text.data(), rec + off, size_t(n) * 2);
    if (text.empty()) return true;
    // The face is kept in the current state, so later texts with the same selection skip the
    // search.
    if (!s.Font.Face) s.Font.Face = gfx::FindFont(s.Font.Desc);
    const gfx::TFontRef& face = s.Font.Face;
    if (!face) return true;
    const gfx::TGlyphRun run = gfx::ShapeText(face, text);
    const gfx::TFontMetrics& m = face->Metrics();
    // y becomes the baseline. With the reference at 100, ascent 12 and descent 3, top alignment
    // gives 112 and bottom alignment 97; with both bits set the reference is the baseline already.
    double y = ref.Y;
    const uint32_t vertical = s.TextAlign & 0x18;
    if (vertical == 0) y += m.Ascent;          // top
    else if (vertical == 8) y -= m.Descent;    // bottom
    double x = ref.X;
    // Right is 2 and centre is 6, so both bits are compared. A run 80 wide at x = 100 starts at 20
    // when right-aligned and at 60 when centred.
    if ((s.TextAlign & 6) == 2) x -= run.Width;  // right
    else if ((s.TextAlign & 6) == 6) x -= run.Width / 2;
    // One font size above and below the baseline stands for the text's height in the range test.
    if (Tame({x, y - s.Font.Desc.SizePx, x + run.Width, y + s.Font.Desc.SizePx}))
        gfx::DrawGlyphRun(c, run, x, y, s.TextColor);
    return true;
}

bool TPlayer::Blend() {
    if (!Field(8, 100)) return false;
    const double x = I32(24), y = I32(28), w = I32(32), h = I32(36);
    // Byte 42 is the alpha for the whole bitmap. Despite its name, op is the blend's alpha-format
    // byte, whose lowest bit says that the pixels carry their own alpha.
    const uint8_t global = rec[42], op = rec[43];
    const uint32_t offBmi = U32(84), cbBmi = U32(88), offBits = U32(92), cbBits = U32(96);
    if (cbBmi == 0 || cbBits == 0) return true;
    // Both blocks must lie inside the record, and 40 bytes are the bitmap header from which size
    // and depth are read next.
    if (!Field(offBmi, cbBmi) || !Field(offBits, cbBits) || cbBmi < 40) return false;
    int32_t bw, bh;
    uint16_t bits;
    std::memcpy(&bw, rec + offBmi + 4, 4);
    std::memcpy(&bh, rec + offBmi + 8, 4);
    std::memcpy(&bits, rec + offBmi + 14, 2);
    const bool topDown = bh < 0;
    // Widened before the sign is dropped, as the smallest 32-bit height has no positive
    // counterpart.
    const int64_t ah = std::llabs(int64_t(bh));
    // Formats and sizes that cannot be shown are skipped, and the playback goes on.
    if (bits != 32 || bw <= 0 || ah <= 0 || !gfx::IsImageSizeAllowed(bw, ah)) return true;
    if (uint64_t(bw) * uint64_t(ah) * 4 > cbBits) return false;
    gfx::TImageSurface img(bw, int32_t(ah));
    for (int32_t row = 0; row < int32_t(ah); ++row) {
        // A positive height means the rows are stored bottom up: of three rows, image row 0 comes
        // from stored row 2.
        const size_t src = offBits + size_t(topDown ? row : int32_t(ah) - 1 - row) * size_t(bw) * 4;
        uint32_t* d = img.Row(row);
        std::memcpy(d, rec + src, size_t(bw) * 4);
        // Without per-pixel alpha the pixels are opaque.
        if (!(op & 1))
            for (int32_t i = 0; i < bw; ++i) d[i] |= 0xFF000000u;
        else  // premultiplied values never exceed their alpha
            for (int32_t i = 0; i < bw; ++i) {
                // Cuts colours to the alpha: with alpha 0x80, a red of 0xFF becomes 0x80.
                const uint32_t a = d[i] >> 24;
                const uint32_t r = std::min((d[i] >> 16) & 0xFF, a), g = std::min((d[i] >> 8) & 0xFF, a),
                               bl = std::min(d[i] & 0xFF, a);
                d[i] = (a << 24) | (r << 16) | (g << 8) | bl;
            }
    }
    img.MarkDirty();
    if (!(w > 0 && h > 0) || !Tame({x, y, x + w, y + h})) return true;
    c.DrawImage(img, {x, y, x + w, y + h}, std::nullopt, global / 255.0);
    return true;
}

// The region data begins at 16 with a header of 32 bytes, the rectangle count at 24, and the
// rectangles follow from 48, 16 bytes each.
bool TPlayer::ClipRegion() {
    if (!Field(8, 8)) return false;
    const uint32_t cb = U32(8), mode = U32(12);
    if (!Field(16, cb)) return false;
    if (cb == 0) {
        if (mode == 5) {
            c.ResetClip();
            ClipToPage();
        }
        return true;
    }
    // Makes sure the count can be read and that cb - 32 below does not wrap.
    if (cb < 32) return false;
    const uint64_t n = U32(24);
    if (n > (cb - 32) / 16) return false;
    gfx::TPath area;
    for (uint64_t i = 0; i < n; ++i) {
        const size_t at = 48 + size_t(i) * 16;
        area.AddRect({double(I32(at)), double(I32(at + 4)), double(I32(at + 8)), double(I32(at + 12))});
    }
    // Winding makes overlapping rectangles add up; the alternate rule would cut their overlap out.
    area.SetFillMode(gfx::fmWinding);
    c.SetMatrix(base);
    // Tame measures with the matrix on c, so base has to be set around it.
    const bool tame = Tame(area.Bounds());
    ApplyWorld();
    if (!tame) return true;
    if (mode == 5) c.ResetClip(), ClipToPage();
    if (mode == 5 || mode == 1) {
        // Region rectangles are in device units.
        c.SetMatrix(base);
        c.ClipPath(area);
        ApplyWorld();
    }
    return true;
}

}  // namespace

// True means the end record was reached. On false, whatever was drawn before the bad record stays.
bool PlayEnhMetaFileBytes(gfx::TContext& Context, std::span<const uint8_t> Bytes, const gfx::TRectD& Dest) {
    TPlayer player(Context, Bytes);
    return player.Play(Dest);
}

bool PlayEnhMetaFileOn(gfx::TContext& Context, HENHMETAFILE Meta, const gfx::TRectD& Dest) {
    return Meta && PlayEnhMetaFileBytes(Context, Meta->Bytes, Dest);
}

// Plays in one of three ways: straight onto a target context, through a temporary image when the
// context records another metafile, or onto the context's own surface.
BOOL PlayEnhMetaFile(HDC DC, HENHMETAFILE Meta, const RECT* Dest) {
    if (!IsValidDC(DC)) {
        rtl::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!Meta || !Dest) {
        rtl::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const gfx::TRectD dest{double(Dest->left), double(Dest->top), double(Dest->right), double(Dest->bottom)};
    // The context's clip (device pixels) holds for what the records draw.
    const auto clipTo = [&](gfx::TContext& c) {
        const auto& clip = DC->Drawing().Now.Clip;
        if (!clip) return;
        // The rectangles are device pixels, so this has to run before the context's world
        // transform is put on c.
        gfx::TPath area;
        for (const RECT& r : clip->Rects) area.AddRect({double(r.left), double(r.top), double(r.right), double(r.bottom)});
        area.SetFillMode(gfx::fmWinding);
        c.ClipPath(area);
    };
    if (DC->Target) {
        gfx::TContext& c = *DC->Target;
        // The target belongs to someone else, so its clip and matrix are put back even when the
        // playback fails.
        c.Save();
        clipTo(c);
        c.Transform(DC->World);
        const bool done = PlayEnhMetaFileOn(c, Meta, dest);
        c.Restore();
        return done ? 1 : 0;
    }
    gfx::TImageSurface* target = DC->Surface();
    if (DC->Recorder) {
        // Onto another metafile: as the pixels of the device box it covers.
        gfx::TPath box;
        box.AddRect(dest);
        const gfx::TRectD b = box.Bounds(DC->World);
        const RECT area = DeviceArea(DC);
        // The limits of 1e9 come before the conversion, which is undefined for a double out of
        // LONG's range. Rounding outwards keeps partly covered pixels: 10.3 to 20.2 becomes 10 to
        // 21.
        const LONG l = std::max<LONG>(area.left, LONG(std::floor(std::max(b.Left, -1e9))));
        const LONG t = std::max<LONG>(area.top, LONG(std::floor(std::max(b.Top, -1e9))));
        const LONG r = std::min<LONG>(area.right, LONG(std::ceil(std::min(b.Right, 1e9))));
        const LONG bt = std::min<LONG>(area.bottom, LONG(std::ceil(std::min(b.Bottom, 1e9))));
        // A box wholly outside the area draws nothing, which counts as success; it also keeps the
        // image size positive.
        if (l >= r || t >= bt) return 1;
        gfx::TImageSurface pixels(r - l, bt - t);
        pixels.Clear(0);
        gfx::TContext c(pixels);
        // Shifts device pixel (l, t) to the image's (0, 0); PutImage below moves it back and
        // applies the clip.
        c.SetMatrix(DC->World.Then(gfx::TMatrix::Translation(-l, -t)));
        const bool done = PlayEnhMetaFileOn(c, Meta, dest);
        // Done even when the playback failed, so the records before the bad one show, as on the
        // other routes.
        PutImage(DC, pixels, l, t, true);
        return done ? 1 : 0;
    }
    if (!target) return 1;  // nothing to draw on (a memory context without a bitmap): not a failure
    gfx::TContext c(*target);
    clipTo(c);
    c.SetMatrix(DC->World);
    return PlayEnhMetaFileOn(c, Meta, dest) ? 1 : 0;
}

// The context keeps the bare pointer and draws through it later, so Target must outlive it. A nil
// Target gives nil without setting the last error.
HDC CreateContextDC(gfx::TContext* Target) {
    if (!Target) return nullptr;
    auto* dc = new TDeviceContext(nullptr);
    dc->Target = Target;
    return dc;
}

// Both modes are accepted, but contexts stay in the advanced one, so that is the mode answered.
int32_t SetGraphicsMode(HDC DC, int32_t Mode) {
    if (!IsValidDC(DC)) return rtl::SetLastError(ERROR_INVALID_HANDLE), 0;
    if (Mode != GM_COMPATIBLE && Mode != GM_ADVANCED) return rtl::SetLastError(ERROR_INVALID_PARAMETER), 0;
    return GM_ADVANCED;
}

BOOL SetWorldTransform(HDC DC, const XFORM* T) {
    if (!IsValidDC(DC)) return rtl::SetLastError(ERROR_INVALID_HANDLE), 0;
    // A nil T gives the identity here so that nothing is read through it; the next line then
    // refuses it along with singular matrices, and the old transform stays.
    const gfx::TMatrix m = T ? gfx::TMatrix{T->eM11, T->eM12, T->eM21, T->eM22, T->eDx, T->eDy} : gfx::TMatrix{};
    if (!T || !m.IsInvertible()) return rtl::SetLastError(ERROR_INVALID_PARAMETER), 0;
    DC->World = m;
    return 1;
}

BOOL GetWorldTransform(HDC DC, XFORM* T) {
    if (!IsValidDC(DC)) return rtl::SetLastError(ERROR_INVALID_HANDLE), 0;
    if (!T) return rtl::SetLastError(ERROR_INVALID_PARAMETER), 0;
    // Hands out a copy, narrowed to the floats of XFORM.
    const gfx::TMatrix& m = DC->World;
    *T = {float(m.M11), float(m.M12), float(m.M21), float(m.M22), float(m.Dx), float(m.Dy)};
    return 1;
}

}  // namespace qmt::gdi
