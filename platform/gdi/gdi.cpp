/*
 * Implements device contexts, fonts, pixel transfers and button frames of the Win32 GDI interface
 * on top of the gfx engine. Handles are plain pointers, so calls look them up with IsValidDC or
 * ObjectKind before they follow them. Font objects resolve their engine face when they are built,
 * and the text calls read the face of the selected font or of DefaultFont. The blits all end in
 * Transfer, which tries a direct row copy, then draws onto the target's pixels, and hands a
 * finished image to PutImage when the target has no surface. The tables of added fonts are shared
 * state under gFontLock.
 */
#include "gdi.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include "rtl/exceptions.h"
#include "gfx/context.h"
#include "gfx/text.h"
#include "draw.h"
#include "metafile.h"

namespace qmt::gdi {

// --- device contexts

TDeviceContext::TDeviceContext(TSurfaceSource ASource, TFontSource AFontSource)
    : FSource(std::move(ASource)), FFontSource(std::move(AFontSource)) {
    // The destructor makes the matching call with false, so a context is registered for exactly as
    // long as it lives.
    RegisterDC(this, true);
}
TDeviceContext::~TDeviceContext() { RegisterDC(this, false); }

// The drawing state is built at the first call, so callers can use the reference without a null
// test.
TDrawStates& TDeviceContext::Drawing() {
    if (!FDrawing) FDrawing = std::make_unique<TDrawStates>();
    return *FDrawing;
}

// Returns the font selected before, which may be null; SelectObject turns that into DefaultFont.
// Only the pointer is kept, so the font must outlive its selection.
HFONT TDeviceContext::SelectFont(HFONT AFont) {
    HFONT old = Font();
    FFont = AFont;
    return old;
}

HDC GetDC(void*) {
    // One context without a surface source serves every call. It is a static object, which is why
    // ReleaseDC has nothing to free and DeleteDC turns it away.
    static TDeviceContext screen(nullptr);
    return &screen;
}

int32_t ReleaseDC(void*, HDC) { return 1; }

// The context holds the bare pointer, so Image must outlive it. The caller ends the context with
// DeleteDC.
HDC CreateImageDC(gfx::TImageSurface* Image) {
    return new TDeviceContext([Image] { return Image; });
}

BOOL DeleteDC(HDC DC) {
    if (!IsValidDC(DC) || DC == GetDC(nullptr)) {
        rtl::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    delete DC;
    return 1;
}

int32_t GetDeviceCaps(HDC DC, int32_t Index) {
    // The resolution, depth and blend answers are constants and need no valid context. The two
    // sizes come from DeviceArea and are 0 for a null or unknown context.
    switch (Index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case BITSPIXEL: return 32;
        case HORZRES: return DC && IsValidDC(DC) ? DeviceArea(DC).right : 0;
        case VERTRES: return DC && IsValidDC(DC) ? DeviceArea(DC).bottom : 0;
        case SHADEBLENDCAPS: return SB_CONST_ALPHA | SB_PIXEL_ALPHA;
        default: return 0;
    }
}

// --- fonts

void SetFaceName(LOGFONTW& LogFont, rtl::UStringView Name) {
    // One place stays free for the closing zero: with 32 places, a name of 40 characters is cut to
    // 31.
    const size_t n = std::min<size_t>(Name.size(), LF_FACESIZE - 1);
    // Clearing the whole array first keeps the tail of a longer, older name from showing after a
    // shorter one.
    std::fill(std::begin(LogFont.lfFaceName), std::end(LogFont.lfFaceName), u'\0');
    std::copy_n(Name.begin(), n, LogFont.lfFaceName);
}

rtl::UString FaceName(const LOGFONTW& LogFont) {
    // When the array holds no zero the search stops at its end, so a name that fills it is still
    // read within bounds.
    const WCHAR* end = std::find(std::begin(LogFont.lfFaceName), std::end(LogFont.lfFaceName), u'\0');
    return rtl::UString(std::begin(LogFont.lfFaceName), end);
}

namespace {

// The size comes in separately because TGdiFont works out the em itself; lfHeight is not read
// here.
gfx::TFontDesc DescOf(const LOGFONTW& lf, double em) {
    gfx::TFontDesc d;
    d.Family = FaceName(lf);
    if (d.Family.empty()) d.Family = u"Arial";
    d.SizePx = em;
    // A weight of zero or less means no preference and becomes FW_NORMAL; others are held to 1
    // through 1000, so 1200 becomes 1000.
    d.Weight = lf.lfWeight > 0 ? std::clamp<int32_t>(lf.lfWeight, 1, 1000) : FW_NORMAL;
    d.Italic = lf.lfItalic != 0;
    return d;
}

double CellOf(const gfx::TFont& f) { return f.Metrics().WinAscent + f.Metrics().WinDescent; }

}  // namespace

// Zero height stands for an em of 16 and a negative height gives the em directly: -16 asks for 16.
// The height is converted to double before its sign is dropped, so the lowest integer cannot
// overflow.
TGdiFont::TGdiFont(const LOGFONTW& ALogFont) : FLogFont(ALogFont) {
    // Heights beyond the engine's sizes are clamped by it.
    double h = FLogFont.lfHeight == 0 ? 16 : std::fabs(double(FLogFont.lfHeight));
    // For zero and negative heights this face is final. For a positive one it only serves to
    // measure the cell: if height 20 gives a cell of 25, the second lookup asks for 20 * 20 / 25 =
    // 16, whose cell comes to about 20 when metrics scale with size.
    FFace = gfx::FindFont(DescOf(FLogFont, h));
    // A positive height is the cell's: the em is the part of it the face gives the em.
    if (FLogFont.lfHeight > 0 && CellOf(*FFace) > 0) FFace = gfx::FindFont(DescOf(FLogFont, h * h / CellOf(*FFace)));
}

HFONT CreateFontIndirectW(const LOGFONTW* LogFont) {
    if (!LogFont) {
        rtl::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The caller owns the new font and gives it back through DeleteObject, which needs the
    // registration below to recognise its kind.
    auto* f = new TGdiFont(*LogFont);
    RegisterObject(f, kFontObject);
    return f;
}

BOOL DeleteObject(HGDIOBJ Obj) {
    // DefaultFont is a static object and must not reach delete. This refusal sets no error code.
    if (!Obj || Obj == DefaultFont()) return 0;
    switch (ObjectKind(Obj)) {
        case kPenObject: return DeletePen(static_cast<HPEN>(Obj));
        case kBrushObject: return DeleteBrush(static_cast<HBRUSH>(Obj));
        case kBitmapObject: return DeleteBitmap(static_cast<HBITMAP>(Obj));
        case kRegionObject: return DeleteRgn(static_cast<HRGN>(Obj));
        // The font leaves the table before its memory is freed, so the table does not keep a dead
        // address that a later object might reuse.
        case kFontObject: RegisterObject(Obj, 0); delete static_cast<TGdiFont*>(Obj); return 1;
        default: rtl::SetLastError(ERROR_INVALID_HANDLE); return 0;
    }
}

HGDIOBJ SelectObject(HDC DC, HGDIOBJ Obj) {
    if (!IsValidDC(DC) || !Obj) {
        rtl::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    switch (ObjectKind(Obj)) {
        case kPenObject: return SelectPen(DC, static_cast<HPEN>(Obj));
        case kBrushObject: return SelectBrush(DC, static_cast<HBRUSH>(Obj));
        case kBitmapObject: return SelectBitmap(DC, static_cast<HBITMAP>(Obj));
        case kRegionObject: {
            // A region yields the kind of the resulting clip, cast to a handle, instead of a
            // previous object. Callers must not select or delete that value.
            const int32_t kind = SelectClipRgn(DC, static_cast<HRGN>(Obj));
            return kind == ERROR_REGION ? nullptr : reinterpret_cast<HGDIOBJ>(intptr_t(kind));
        }
        // Fonts have no case of their own. DefaultFont is built without a RegisterObject call, and
        // it is selected through this path too.
        default: break;
    }
    HFONT old = DC->SelectFont(static_cast<HFONT>(Obj));
    // A context with no font yet reports DefaultFont, so null is left to mean failure and the
    // result can be selected again to restore the state.
    return old ? old : DefaultFont();
}

// --- private fonts

namespace {

// 32 MiB, the limit for font files and for fonts passed in memory.
constexpr size_t kMaxFontFileBytes = size_t(32) << 20;

// The fonts one AddFontMemResourceEx registered.
struct TMemFonts {
    rtl::UString Family;
};

// Guards MemFonts and FontFiles. Those functions do not lock, so a caller must hold this for as
// long as it uses the set or an iterator into it.
std::mutex gFontLock;
std::unordered_set<const TMemFonts*>& MemFonts() {
    static std::unordered_set<const TMemFonts*> fonts;
    return fonts;
}

// Registers the bytes under the family they name; the family, empty on failure.
rtl::UString AddFontBytes(std::vector<uint8_t> Data) {
    // The family has to be read before the bytes are moved into the engine on the next line.
    const rtl::UString family = gfx::FontDataFamily(Data);
    if (family.empty() || !gfx::AddPrivateFontData(std::move(Data), family)) return {};
    return family;
}

// The font files added, each as often as it was added.
std::unordered_multiset<rtl::UString>& FontFiles() {
    static std::unordered_multiset<rtl::UString> files;
    return files;
}

}  // namespace

int32_t AddFontResourceExW(const WCHAR* FileName, DWORD, void*) {
    std::vector<uint8_t> data;
    if (!FileName || !gfx::ReadFontFile(rtl::Utf16ToUtf8(rtl::UString(FileName)), data, kMaxFontFileBytes)) {
        rtl::SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (AddFontBytes(std::move(data)).empty()) {
        rtl::SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    // Reading and registering the file are done by now, so the lock covers only the change to the
    // set.
    std::lock_guard lock(gFontLock);
    FontFiles().insert(rtl::UString(FileName));
    return 1;
}

BOOL RemoveFontResourceExW(const WCHAR* FileName, DWORD, void*) {
    // The faces stay known to the engine for text already laid out with them;
    // the file only stops counting as added.
    std::lock_guard lock(gFontLock);
    auto it = FileName ? FontFiles().find(rtl::UString(FileName)) : FontFiles().end();
    if (it == FontFiles().end()) {
        rtl::SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // Erasing by iterator drops a single entry; erasing by name would drop every one. A file added
    // twice therefore takes two removals.
    FontFiles().erase(it);
    return 1;
}

HANDLE AddFontMemResourceEx(const void* Data, DWORD Size, void*, DWORD* Count) {
    if (!Data || Size == 0 || Size > kMaxFontFileBytes || !Count) {
        rtl::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* p = static_cast<const uint8_t*>(Data);
    // The bytes are copied, so the caller may free its buffer once the call returns.
    rtl::UString family = AddFontBytes(std::vector<uint8_t>(p, p + Size));
    if (family.empty()) {
        rtl::SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    *Count = 1;
    // The address of this record is the handle given out. It stays valid until
    // RemoveFontMemResourceEx frees it.
    auto* fonts = new TMemFonts{std::move(family)};
    std::lock_guard lock(gFontLock);
    MemFonts().insert(fonts);
    return const_cast<TMemFonts*>(fonts);
}

BOOL RemoveFontMemResourceEx(HANDLE Fonts) {
    std::lock_guard lock(gFontLock);
    // The handle is only compared with known addresses before it is followed, so one that was
    // already removed is refused without touching its memory.
    auto it = MemFonts().find(static_cast<const TMemFonts*>(Fonts));
    if (it == MemFonts().end()) {
        rtl::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The record is freed while the iterator is still usable. The set hashes the pointer and not
    // its target, so the erase that follows does not read freed memory. The engine is not told to
    // drop the family.
    delete *it;
    MemFonts().erase(it);
    return 1;
}

HFONT DefaultFont() {
    // Built at the first call and kept for the whole run. The negative height makes 16 the em
    // itself, so one face lookup is enough.
    static TGdiFont font = [] {
        LOGFONTW lf;
        lf.lfHeight = -16;
        SetFaceName(lf, u"Arial");
        return TGdiFont(lf);
    }();
    return &font;
}

namespace {

HFONT FontOf(HDC DC) { return DC->Font() ? DC->Font() : DefaultFont(); }

// Fails a call: a context that does not exist, else a bad parameter.
BOOL Refuse(HDC DC) {
    rtl::SetLastError(IsValidDC(DC) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
}

TEXTMETRICW MetricsOf(const TGdiFont& Font) {
    const gfx::TFont& f = *Font.Face();
    const gfx::TFontMetrics& m = f.Metrics();
    TEXTMETRICW tm;
    tm.tmAscent = LONG(std::lround(m.WinAscent));
    tm.tmDescent = LONG(std::lround(m.WinDescent));
    // The height is the sum of the rounded parts, so the three fields always agree: 14.5 and 3.5
    // give 15 + 4 = 19, although the exact sum is 18.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // The part of the cell beyond the em: a height of 19 with an em of 16 gives 3. A cell smaller
    // than the em gives 0.
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - LONG(std::lround(f.SizePx())));
    tm.tmExternalLeading = LONG(std::lround(m.WinLineGap));
    tm.tmAveCharWidth = LONG(std::lround(m.AvgCharWidth));
    tm.tmMaxCharWidth = LONG(std::lround(m.MaxCharWidth));
    // Weight and style repeat what the LOGFONTW asked for, not what the face found really has.
    tm.tmWeight = Font.LogFont().lfWeight > 0 ? Font.LogFont().lfWeight : FW_NORMAL;
    tm.tmItalic = Font.LogFont().lfItalic;
    tm.tmUnderlined = Font.LogFont().lfUnderline;
    tm.tmStruckOut = Font.LogFont().lfStrikeOut;
    tm.tmCharSet = Font.LogFont().lfCharSet;
    // Set for variable pitch: the bit's meaning is the reverse of its name.
    tm.tmPitchAndFamily = BYTE((m.FixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
    return tm;
}

}  // namespace

BOOL GetTextMetricsW(HDC DC, TEXTMETRICW* Metrics) {
    if (!IsValidDC(DC) || !Metrics) return Refuse(DC);
    *Metrics = MetricsOf(*FontOf(DC));
    return 1;
}

BOOL GetTextExtentPoint32W(HDC DC, const WCHAR* Text, int32_t Count, SIZE* Size) {
    // Null text is accepted when Count is 0; the result is then zero wide and one cell high.
    if (!IsValidDC(DC) || !Size || Count < 0 || (Count > 0 && !Text)) return Refuse(DC);
    const TGdiFont& font = *FontOf(DC);
    const double w = Count ? gfx::MeasureText(font.Face(), rtl::UStringView(Text, size_t(Count))) : 0;
    Size->cx = LONG(std::lround(w));
    // The height depends on the font alone, so strings of any content measure equally high.
    Size->cy = MetricsOf(font).tmHeight;
    return 1;
}

int32_t EnumFontFamiliesExW(HDC DC, const LOGFONTW* LogFont, FONTENUMPROCW Proc, LPARAM Data, DWORD) {
    if (!IsValidDC(DC) || !Proc) return Refuse(DC);
    const rtl::UString wanted = LogFont ? FaceName(*LogFont) : rtl::UString();
    // Stays 1 when no family matches and the callback never runs. Otherwise the last callback's
    // answer is returned.
    int32_t result = 1;
    for (const rtl::UString& family : gfx::FontFamilies()) {
        // A null LogFont or an empty face name lets all families through.
        if (!wanted.empty() && rtl::CompareText(wanted, family) != 0) continue;
        ENUMLOGFONTEXW elf;
        // The caller's other attributes carry over to each family; height and face name are then
        // overwritten.
        if (LogFont) elf.elfLogFont = *LogFont;
        elf.elfLogFont.lfHeight = -16;
        SetFaceName(elf.elfLogFont, family);
        // The full name field has 64 places, so at most 63 characters are copied.
        const size_t n = std::min<size_t>(family.size(), 63);
        std::copy_n(family.begin(), n, elf.elfFullName);
        std::copy_n(u"Regular", 7, elf.elfStyle);
        NEWTEXTMETRICEXW ntm;
        TGdiFont font(elf.elfLogFont);
        ntm.ntmTm = MetricsOf(font);
        // Both structures are locals of this pass, so the callback must copy what it wants to
        // keep. A zero answer ends the loop.
        result = Proc(&elf, &ntm, TRUETYPE_FONTTYPE, Data);
        if (result == 0) break;
    }
    return result;
}

// --- pixel transfers

namespace {

// The part of Src's rectangle that lies in its image, as a new image; the
// rectangle is shifted to the part kept. Nil when nothing is left.
std::unique_ptr<gfx::TImageSurface> CopyOut(const gfx::TImageSurface& Src, int32_t& x, int32_t& y, int32_t& w,
                                            int32_t& h) {
    // Clips in 64 bits so that x + w cannot overflow. For example, x = -5 and w = 20 keep columns
    // 0 to 15, and the caller gets back x = 0 and w = 15.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + w, Src.Width()), y1 = std::min<int64_t>(int64_t(y) + h, Src.Height());
    if (x1 <= x0 || y1 <= y0) return nullptr;
    auto out = std::make_unique<gfx::TImageSurface>(int32_t(x1 - x0), int32_t(y1 - y0));
    for (int64_t r = y0; r < y1; ++r)
        std::memcpy(out->Row(int32_t(r - y0)), Src.Row(int32_t(r)) + x0, size_t(x1 - x0) * 4);
    out->MarkDirty();
    // Written only on success; when null is returned the caller's rectangle is unchanged.
    x = int32_t(x0), y = int32_t(y0), w = int32_t(x1 - x0), h = int32_t(y1 - y0);
    return out;
}

// An unscaled copy between two images without clip or transform: the rows
// move straight across. False when the call is not of that kind.
bool CopyRows(HDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Src, int32_t XSrc, int32_t YSrc) {
    gfx::TImageSurface* dst = Dest->Surface();
    const gfx::TImageSurface* src = Src->Surface();
    const gfx::TMatrix& m = Dest->World;
    // Each test rules out a case that plain row copies cannot serve: overlap within one image, a
    // clip, scaling or rotation, and offsets of part of a pixel. The 1e9 bound keeps the later
    // conversion to integer in range.
    if (!dst || !src || src == dst || Dest->Drawing().Now.Clip || m.M11 != 1 || m.M12 != 0 || m.M21 != 0 ||
        m.M22 != 1 || m.Dx != std::trunc(m.Dx) || m.Dy != std::trunc(m.Dy) || std::fabs(m.Dx) > 1e9 ||
        std::fabs(m.Dy) > 1e9)
        return false;
    const int64_t dx = int64_t(X) + int64_t(m.Dx), dy = int64_t(Y) + int64_t(m.Dy);
    const int64_t sx = XSrc, sy = YSrc;
    // The bounds are in source coordinates, where destination column 0 lies at sx - dx. With XSrc
    // = 5 and X = -10 the copy starts at source column 15, which lands on destination column 15 -
    // 5 - 10 = 0.
    const int64_t x0 = std::max<int64_t>({0, sx, sx - dx}), y0 = std::max<int64_t>({0, sy, sy - dy});
    const int64_t x1 = std::min<int64_t>({sx + W, src->Width(), sx - dx + dst->Width()});
    const int64_t y1 = std::min<int64_t>({sy + H, src->Height(), sy - dy + dst->Height()});
    // With no overlap the work is already complete, so true keeps Transfer from trying the slower
    // way.
    if (x0 >= x1 || y0 >= y1) return true;
    // Rows lie one image width apart: the first of each image gives the rest.
    uint32_t* to = dst->Row(int32_t(y0 - sy + dy)) + (x0 - sx + dx);
    const uint32_t* from = src->Row(int32_t(y0)) + x0;
    for (int64_t r = y0; r < y1; ++r, to += dst->Width(), from += src->Width())
        std::memcpy(to, from, size_t(x1 - x0) * 4);
    dst->MarkDirty();
    return true;
}

// Draws part of Src into the destination rectangle (logical, under the
// world transform and the clip): copied, or blended over with Opacity.
BOOL Transfer(HDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Src, int32_t XSrc, int32_t YSrc, int32_t WSrc,
              int32_t HSrc, bool Blend, double Opacity, bool SourceAlpha, gfx::TFilter Filter) {
    if (!IsValidDC(Dest) || !IsValidDC(Src)) {
        rtl::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (W <= 0 || H <= 0 || WSrc <= 0 || HSrc <= 0) {
        rtl::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only an unblended, unscaled copy that keeps the source's alpha may take the short way, since
    // CopyRows moves pixels unchanged.
    if (!Blend && SourceAlpha && W == WSrc && H == HSrc && CopyRows(Dest, X, Y, W, H, Src, XSrc, YSrc)) return 1;
    const gfx::TImageSurface* src = Src->Surface();
    if (!src) return 1;  // nothing to draw from: not a failure
    int32_t cx = XSrc, cy = YSrc, cw = WSrc, ch = HSrc;
    // A copy first: source and destination may be the same image.
    std::unique_ptr<gfx::TImageSurface> part = CopyOut(*src, cx, cy, cw, ch);
    // A source rectangle wholly outside its image draws nothing and still succeeds.
    if (!part) return 1;
    if (!SourceAlpha) {
        // Makes each pixel opaque. This works on the private copy, so the source image keeps its
        // own alpha.
        for (int32_t r = 0; r < part->Height(); ++r)
            for (uint32_t* p = part->Row(r), *e = p + part->Width(); p < e; ++p) *p |= 0xFF000000u;
        part->MarkDirty();
    }
    // Where the kept part lands in the destination rectangle (logical).
    const double kx = double(W) / WSrc, ky = double(H) / HSrc;
    // Clipping the source must not stretch the rest. With W = 200, WSrc = 100 and XSrc = -10 on a
    // source at least 90 wide, the scale is 2 and columns 0 to 90 land at X + 20, 180 wide.
    const gfx::TRectD dest = gfx::TRectD::FromSize(X + (cx - XSrc) * kx, Y + (cy - YSrc) * ky, cw * kx, ch * ky);
    // Its device quadrangle and the pixels whose centres it covers.
    std::vector<gfx::TPointD> quad;
    // The first corner comes again at the end to close the outline. Each corner is transformed by
    // itself, because a rotated rectangle is no longer upright.
    for (const gfx::TPointD& c : {gfx::TPointD{dest.Left, dest.Top}, gfx::TPointD{dest.Right, dest.Top},
                                  gfx::TPointD{dest.Right, dest.Bottom}, gfx::TPointD{dest.Left, dest.Bottom},
                                  gfx::TPointD{dest.Left, dest.Top}})
        quad.push_back(Dest->World.Apply(c));
    TGdiRegion shape = PolygonRegion({quad}, ALTERNATE);
    const RECT area = DeviceArea(Dest);
    TGdiRegion visible;
    visible.Rects.push_back(area);
    // The region serves as operand and result, and from here on it lies within the device area.
    CombineRgn(&shape, &shape, &visible, RGN_AND);
    if (shape.Rects.empty()) return 1;
    if (gfx::TImageSurface* target = Dest->Surface()) {
        // Straight onto the pixels, cut to the shape and the clip.
        if (const auto& clip = Dest->Drawing().Now.Clip) CombineRgn(&shape, &shape, const_cast<TGdiRegion*>(clip.get()), RGN_AND);
        if (shape.Rects.empty()) return 1;
        // Hides the device rectangle of the same name; in this block the name means the clip
        // outline.
        gfx::TPath area;
        for (const RECT& r : shape.Rects) area.AddRect({double(r.left), double(r.top), double(r.right), double(r.bottom)});
        area.SetFillMode(gfx::fmWinding);
        gfx::TContext c(*target);
        c.SetAntialias(false);
        // The clip goes in before the matrix because the region is already in device pixels, while
        // dest is logical and still needs the world transform.
        c.ClipPath(area);
        c.SetMatrix(Dest->World);
        c.SetOperator(Blend ? gfx::opOver : gfx::opSource);
        if (part->Width() == 1 && part->Height() == 1) {
            // One pixel stretched (how translucent fills are made): its colour over the area.
            const uint32_t p = part->Pixel(0, 0), a = p >> 24;
            // Divides a channel by alpha, with rounding: 64 at alpha 128 gives (64 * 255 + 64) /
            // 128 = 128. Zero alpha gives 0 instead of a division by zero, and a channel above its
            // alpha is capped at 255.
            const auto straight = [a](uint32_t v) { return a ? std::min<uint32_t>(255, (v * 255 + a / 2) / a) : 0; };
            c.SetColor(a << 24 | straight((p >> 16) & 0xFF) << 16 | straight((p >> 8) & 0xFF) << 8 | straight(p & 0xFF));
            return c.Paint(Opacity) ? 1 : 0;
        }
        return c.DrawImage(*part, dest, std::nullopt, Opacity, Filter) ? 1 : 0;
    }
    RECT box;
    GetRgnBox(&shape, &box);
    // Without a surface, the result is drawn into an image just large enough for the visible
    // shape.
    gfx::TImageSurface out(box.right - box.left, box.bottom - box.top);
    out.Clear(0);
    {
        gfx::TContext c(out);
        c.SetAntialias(false);
        // After the world transform, the box's corner is moved to the origin: with box.left = 100,
        // device column 100 falls on column 0 of the image.
        c.SetMatrix(Dest->World.Then(gfx::TMatrix::Translation(-box.left, -box.top)));
        // The image starts blank, so the pixels are stored as they are; any blending with the
        // target is left to PutImage.
        c.SetOperator(gfx::opSource);
        if (!c.DrawImage(*part, dest, std::nullopt, Opacity, Filter)) return 0;
    }
    PutImage(Dest, out, box.left, box.top, Blend, &shape);
    return 1;
}

// StretchBlt calls this before Transfer has checked the handle, so the validity test is needed
// here. An unknown context gets the nearest filter, and Transfer then reports the error.
gfx::TFilter StretchFilter(HDC DC) {
    return IsValidDC(DC) && DC->Drawing().Now.StretchMode == HALFTONE ? gfx::flGood : gfx::flNearest;
}

}  // namespace

BOOL BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
            DWORD Rop) {
    if (Rop != SRCCOPY) {
        rtl::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Equal sizes and kept alpha make this call eligible for CopyRows.
    return Transfer(Dest, X, Y, Width, Height, Src, XSrc, YSrc, Width, Height, false, 1, true, gfx::flNearest);
}

BOOL StretchBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
                int32_t WidthSrc, int32_t HeightSrc, DWORD Rop) {
    if (Rop != SRCCOPY) {
        rtl::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Transfer(Dest, X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc, false, 1, true,
                    StretchFilter(Dest));
}

BOOL AlphaBlend(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
                int32_t WidthSrc, int32_t HeightSrc, BLENDFUNCTION Blend) {
    if (Blend.BlendOp != AC_SRC_OVER) {
        rtl::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Constant alpha 128 becomes an opacity of about 0.5. Without AC_SRC_ALPHA the source counts
    // as opaque, whatever its alpha bytes hold.
    return Transfer(Dest, X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc, true,
                    Blend.SourceConstantAlpha / 255.0, (Blend.AlphaFormat & AC_SRC_ALPHA) != 0, gfx::flBilinear);
}

// --- frame controls

namespace {

constexpr uint32_t kHighlight = 0xFFFFFFFF, kLight = 0xFFE3E3E3, kShadow = 0xFFA0A0A0, kDarkShadow = 0xFF696969,
                   kFace = 0xFFF0F0F0, kText = 0xFF000000, kGrayText = 0xFF6D6D6D;

// Two-pixel 3-D border: TopLeft colours outside and inside, BottomRight likewise.
void Border(gfx::TContext& c, gfx::TRectD r, uint32_t tlOut, uint32_t brOut, uint32_t tlIn, uint32_t brIn) {
    // Each pass draws a ring one pixel wide and then shrinks the rectangle by one on every side.
    for (int i = 0; i < 2; ++i) {
        const uint32_t tl = i == 0 ? tlOut : tlIn, br = i == 0 ? brOut : brIn;
        c.SetColor(tl);
        // The top and left strips stop one pixel short, which leaves the top right and bottom left
        // corners to the bottom-right colour.
        c.FillRect({r.Left, r.Top, r.Right - 1, r.Top + 1});
        c.FillRect({r.Left, r.Top, r.Left + 1, r.Bottom - 1});
        c.SetColor(br);
        c.FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
        c.FillRect({r.Right - 1, r.Top, r.Right, r.Bottom});
        r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    }
}

}  // namespace

BOOL DrawFrameControl(HDC DC, const RECT* R, UINT Type, UINT State) {
    if (!IsValidDC(DC) || !R || Type != DFC_BUTTON) return Refuse(DC);
    gfx::TImageSurface* s = DC->Surface();
    // No surface or an empty rectangle counts as success with nothing drawn.
    if (!s || R->right <= R->left || R->bottom <= R->top) return 1;
    gfx::TContext c(*s);
    c.SetAntialias(false);
    const gfx::TRectD box{double(R->left), double(R->top), double(R->right), double(R->bottom)};
    const bool inactive = State & DFCS_INACTIVE, pushed = State & DFCS_PUSHED, checked = State & DFCS_CHECKED;
    // Push button is tested first, then radio button; anything else is drawn as a check box, whose
    // DFCS_BUTTONCHECK value is zero and cannot be tested as a bit.
    if (State & DFCS_BUTTONPUSH) {
        c.SetColor(kFace);
        c.FillRect(box);
        // Pressing swaps the light and dark sides, which makes the button look sunken.
        if (pushed) Border(c, box, kDarkShadow, kHighlight, kShadow, kLight);
        else Border(c, box, kHighlight, kDarkShadow, kLight, kShadow);
        return 1;
    }
    // Check boxes and radio buttons: a square (or circle) the size of the smaller side.
    const double side = std::min(box.Width(), box.Height());
    // Placed at the left edge and centred vertically: a box 10 wide and 20 high gives a side of
    // 10, starting 5 below the top.
    const gfx::TRectD sq = gfx::TRectD::FromSize(box.Left, box.Top + (box.Height() - side) / 2, side, side);
    const uint32_t well = pushed || inactive ? kFace : kHighlight, mark = inactive ? kGrayText : kText;
    if (State & DFCS_BUTTONRADIO) {
        // Smoothing is turned on for the curves only; the straight edges of the other controls
        // stay sharp without it.
        c.SetAntialias(true);
        gfx::TPath outer, inner;
        outer.AddEllipse(sq);
        c.SetColor(kShadow);
        c.Fill(outer);
        // The smaller ellipse covers all but a rim one pixel wide of the shadow-coloured one, and
        // that rim is the outline.
        inner.AddEllipse({sq.Left + 1, sq.Top + 1, sq.Right - 1, sq.Bottom - 1});
        c.SetColor(well);
        c.Fill(inner);
        if (checked) {
            gfx::TPath dot;
            // The dot takes the middle third: a side of 12 gives an inset of 4 and a dot 4 wide.
            const double k = side / 3;
            dot.AddEllipse({sq.Left + k, sq.Top + k, sq.Right - k, sq.Bottom - k});
            c.SetColor(mark);
            c.Fill(dot);
        }
        return 1;
    }
    c.SetColor(well);
    c.FillRect(sq);
    Border(c, sq, kShadow, kHighlight, kDarkShadow, kLight);
    if (checked) {
        // The tick of a 13-pixel box, scaled to this one.
        const double k = side / 13;
        gfx::TPath tick;
        tick.MoveTo(sq.Left + 3.5 * k, sq.Top + 6 * k);
        tick.LineTo(sq.Left + 5.5 * k, sq.Top + 8.5 * k);
        tick.LineTo(sq.Left + 9.5 * k, sq.Top + 3.5 * k);
        gfx::TStrokeStyle st;
        // The line grows with the box but stays visible in small ones: a side of 26 gives 4, while
        // a side of 8 would give about 1.2 and is raised to 1.5.
        st.Width = std::max(1.5, 2 * k);
        c.SetColor(mark);
        c.Stroke(tick, st);
    }
    return 1;
}

}  // namespace qmt::gdi
