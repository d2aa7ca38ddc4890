/*
 * Describes fonts and resolves colours. A font's setters edit the description and drop the
 * platform handle through Changed; Handle builds a new one on the next request, which
 * TextCellHeight then measures.
 */
#include "graphics.h"
#include <cmath>
#include "gfx/font.h"
#include "rtl/rtlmath.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TFont, rtl::TObject)
QMT_IMPLEMENT_CLASS(TBrush, rtl::TObject)

TFont::TFont() = default;

TFont::~TFont() { gdi::DeleteObject(FHandle); }

// Handles fetched earlier are invalid after this, so callers ask Handle again instead of keeping
// one.
void TFont::Changed() {
    gdi::DeleteObject(FHandle);
    FHandle = nullptr;
    if (OnChange) OnChange(this);
}

void TFont::SetName(const rtl::UString& Value) {
    if (Value == FName || Value.empty()) return;
    FName = Value;
    Changed();
}

void TFont::SetHeight(int32_t Value) {
    if (Value == FHeight) return;
    FHeight = Value;
    Changed();
}

// The default height of -11 at 96 pixels per inch gives 11 * 72 / 96 = 8.25, rounded to 8;
// SetSize(8) leads back to -11.
int32_t TFont::Size() const { return -rtl::MulDiv(FHeight, 72, FPixelsPerInch); }

void TFont::SetSize(int32_t Value) { SetHeight(-rtl::MulDiv(Value, FPixelsPerInch, 72)); }

void TFont::SetStyle(TFontStyles Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Changed();
}

void TFont::SetCharset(uint8_t Value) {
    if (Value == FCharset) return;
    FCharset = Value;
    Changed();
}

// Affects later size conversions; the height and the handle stay.
void TFont::SetPixelsPerInch(int32_t Value) {
    if (Value > 0) FPixelsPerInch = Value;
}

// The target keeps its own PixelsPerInch, and its handle is dropped even when both descriptions
// are equal.
void TFont::Assign(const TFont* Source) {
    if (!Source || Source == this) return;
    FName = Source->FName;
    FHeight = Source->FHeight;
    FStyle = Source->FStyle;
    FColor = Source->FColor;
    FCharset = Source->FCharset;
    FPitch = Source->FPitch;
    Changed();
}

gdi::HFONT TFont::Handle() {
    if (!FHandle) {
        gdi::LOGFONTW lf;
        lf.lfHeight = FHeight;
        lf.lfWeight = FStyle.Contains(fsBold) ? gdi::FW_BOLD : gdi::FW_NORMAL;
        lf.lfItalic = FStyle.Contains(fsItalic);
        lf.lfUnderline = FStyle.Contains(fsUnderline);
        lf.lfStrikeOut = FStyle.Contains(fsStrikeOut);
        lf.lfCharSet = FCharset;
        gdi::SetFaceName(lf, FName);
        FHandle = gdi::CreateFontIndirectW(&lf);
    }
    return FHandle;
}

uint32_t ColorToARGB(TColor Color) {
    const auto ref = uint32_t(ColorToRGB(Color));
    // Swaps red and blue: clSkyBlue, 0xF0CAA6, becomes 0xFFA6CAF0.
    return 0xFF000000u | ((ref & 0xFFu) << 16) | (ref & 0xFF00u) | ((ref >> 16) & 0xFFu);
}

int32_t TextCellHeight(TFont* Font) {
    gdi::HFONT f = Font ? Font->Handle() : nullptr;
    if (!f || !f->Face()) return 0;
    const gfx::TFontMetrics& m = f->Face()->Metrics();
    return int32_t(std::ceil(m.Ascent + m.Descent));
}

int32_t ColorToRGB(TColor Color) {
    // System colours have the top byte 0xFF, which makes them negative; the low byte is the index.
    if (Color < 0) return int32_t(rtl::GetSysColor(int32_t(uint32_t(Color) & 0xFFu)));
    return Color;
}

}  // namespace qmt::vcl
