// Text: runs drawn through layouts, prepared text objects and their underlines.
#include <algorithm>
#include <cmath>
#include "htcanvasdx/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::d2d;
using namespace qmt::htcanvasdx_internal;

namespace {

uint32_t DrawTextOptions() {
    // The colour glyph option is passed only where the Windows8 flag is set, as older Direct2D
    // does not know it.
    return UnitObjects().Windows8 ? D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT : D2D1_DRAW_TEXT_OPTIONS_NONE;
}

// The layout of ALength characters from AFirstChar, on one line with the font's baseline.
RefPtr<IDWriteTextLayout> LineLayout(const UString& s, const THtFontDX* Font, const TRectF& R, int32_t AFirstChar,
                                     int32_t ALength, bool RTL) {
    RefPtr<IDWriteTextLayout> layout;
    // A layout can't be made with a negative size, so a reversed rectangle counts as empty.
    const float w = std::max(0.0f, R.Right - R.Left), h = std::max(0.0f, R.Bottom - R.Top);
    // Line breaks and tabs left in the text are drawn as the spaces the layout counted, not as missing glyphs.
    UString spaced;
    // AFirstChar counts from 1, and the range must already have passed RunRange, since nothing
    // here checks it against s. Blanks are replaced one for one, so ALength still holds for the
    // new text.
    const UStringView text = TextAsMeasured(UStringView(s.data() + (AFirstChar - 1), size_t(ALength)), spaced);
    if (FAILED(Factory()->CreateTextLayout(text.data(), uint32_t(ALength), Font->Font.get(), w, h, layout)))
        return nullptr;
    // Uniform spacing puts the baseline exactly Ascent below the layout's top. DrawString and
    // DrawTextObject depend on this when they place the layout at the baseline minus Ascent.
    layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, 0, Font->Ascent);
    // Drawn as measured: without kerning.
    if (IDWriteTypography* t = UnitObjects().Typography.get()) layout->SetTypography(t, {0, uint32_t(ALength)});
    if (RTL) layout->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
    // A run wider than R continues past its right edge instead of starting a second line.
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    return layout;
}

// The range of s a run covers; false when it is empty.
bool RunRange(const UString& s, int32_t& AFirstChar, int32_t& ALength) {
    const int32_t len = int32_t(std::min<size_t>(s.size(), INT32_MAX));
    // A negative length means up to the end: in a string of 10 characters, from character 4 on, it
    // becomes 7.
    if (ALength < 0) ALength = len - AFirstChar + 1;
    if (ALength < 1 || AFirstChar < 1 || AFirstChar > len) return false;
    // A length that reaches past the end is cut, not refused: 20 characters from the 4th of 10
    // become 7.
    ALength = std::min(ALength, len - AFirstChar + 1);
    return true;
}

}  // namespace

UStringView htcanvasdx_internal::TextAsMeasured(UStringView Text, UString& Buffer) {
    const auto blank = [](char16_t c) { return c == u'\r' || c == u'\n' || c == u'\t'; };
    // The usual text has none of these and is returned without a copy. The result is a view either
    // way, so the text behind it, or Buffer, has to outlive it.
    if (std::none_of(Text.begin(), Text.end(), blank)) return Text;
    Buffer.assign(Text);
    std::replace_if(Buffer.begin(), Buffer.end(), blank, u' ');
    return Buffer;
}

void THtCanvasDX::DrawString(const UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                             bool RTL, bool) {
    auto* font = dynamic_cast<THtFontDX*>(Font);
    if (!FContext || !font || !font->Font || !FiniteRect(R)) return;
    if (!RunRange(s, AFirstChar, ALength)) return;
    FSolidBrush->SetColor(D2DColor(font->Color));
    const bool faded = font->Opacity != 1;
    // The brush serves other drawing as well, so each way out from here on sets its opacity back
    // to 1.
    if (faded) FSolidBrush->SetOpacity(std::clamp(font->Opacity, 0.0f, 1.0f));
    // The baseline is rounded to a whole pixel and the underline is measured from it: a top of
    // 10.3 and an ascent of 12.4 give 23, and the layout is placed at 10.6.
    const float b = float(Round32(R.Top + font->Ascent));
    // A string of nothing but spaces needs no layout, yet its underline is still drawn below. The
    // test looks at the whole of s, not just the run.
    const bool blank = std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' '; });
    if (!blank) {
        RefPtr<IDWriteTextLayout> layout = LineLayout(s, font, R, AFirstChar, ALength, RTL);
        UnitObjects().Layout = layout;
        if (!layout) {
            if (faded) FSolidBrush->SetOpacity(1);
            return;
        }
        if (font->Style.Contains(hfsStrikeOut)) layout->SetStrikethrough(1, {0, uint32_t(ALength) + 1});
        FContext->DrawTextLayout({R.Left - 0.5f, b - font->Ascent}, layout.get(), FSolidBrush.get(), DrawTextOptions());
    }
    if (font->Style.Contains(hfsUnderline)) {
        const float y = float(Round32(b + font->Underline)) + 0.5f;
        // A decoration colour of 0 counts as not set, and the line takes the text's colour.
        FSolidBrush->SetColor(D2DColor(font->TextDecorationColor ? font->TextDecorationColor : font->Color));
        FContext->DrawLine({R.Left, y}, {R.Right, y}, FSolidBrush.get(), float(font->UnderlineHeight));
    }
    if (faded) FSolidBrush->SetOpacity(1);
}

THtTextObject* THtCanvasDX::CreateTextObject(const UString& s, THtFont* Font, const TRectF& R, int32_t AFirstChar,
                                             int32_t ALength, bool RTL, bool) {
    auto* font = dynamic_cast<THtFontDX*>(Font);
    if (!font || !font->Font || !FiniteRect(R) || !RunRange(s, AFirstChar, ALength)) return nullptr;
    RefPtr<IDWriteTextLayout> layout = LineLayout(s, font, R, AFirstChar, ALength, RTL);
    if (!layout) return nullptr;
    auto* t = new THtTextObjectDX;
    // SetColor finds the render target for its brushes through the owner.
    t->Owner = this;
    t->Layout = layout;
    return t;
}

void THtCanvasDX::DrawTextObject(THtTextObject* TextObject, const TRectF& R, THtFont* Font) {
    auto* t = dynamic_cast<THtTextObjectDX*>(TextObject);
    auto* font = dynamic_cast<THtFontDX*>(Font);
    // The opacity test is negated so that NaN stops here together with zero and negative values.
    if (!FContext || !t || !t->Layout || !font || !(font->Opacity > 0) || !FiniteRect(R)) return;
    const bool faded = font->Opacity != 1;
    if (faded) FSolidBrush->SetOpacity(std::min(font->Opacity, 1.0f));
    const float b = float(Round32(R.Top + font->Ascent));
    for (const THtTextObjectDX::TUnderline& u : t->Underlines) {
        // Kerning is switched off for the range before it is measured, so that the line is as long
        // as the unkerned text.
        if (IDWriteTypography* typ = UnitObjects().Typography.get())
            t->Layout->SetTypography(typ, {uint32_t(std::max(0, u.FirstChar - 1)), uint32_t(std::max(0, u.Length))});
        DWRITE_HIT_TEST_METRICS hit;
        uint32_t n = 0;
        // Turns the character range into a box. R's corner is passed as the origin, so hit.left is
        // already a canvas coordinate. If this fails, only this one underline is left out.
        if (FAILED(t->Layout->HitTestTextRange(uint32_t(std::max(0, u.FirstChar - 1)), uint32_t(std::max(0, u.Length)),
                                               R.Left, R.Top, &hit, 1, n)))
            continue;
        float y = float(Round32(b + font->Underline));
        // A line is centred on y, so an odd height needs a pixel's middle: height 1 at 30.5 fills
        // row 30, while height 2 at 30 fills rows 29 and 30.
        if (font->UnderlineHeight % 2 == 1) y += 0.5f;
        FSolidBrush->SetColor(D2DColor(u.Color));
        FContext->DrawLine({hit.left, y}, {hit.left + hit.width, y}, FSolidBrush.get(), float(font->UnderlineHeight));
    }
    // The underlines have left their own colours in the brush, so the text's colour is set only
    // now. The text is drawn over the lines.
    FSolidBrush->SetColor(D2DColor(font->Color));
    FContext->DrawTextLayout({R.Left - 0.5f, b - font->Ascent}, t->Layout.get(), FSolidBrush.get(), DrawTextOptions());
    if (faded) FSolidBrush->SetOpacity(1);
}

// --- THtTextObjectDX

void THtTextObjectDX::SetColor(uint32_t AColor, int32_t AFirstChar, int32_t ALength) {
    if (!Layout || !Owner) return;
    ID2D1RenderTarget* target = Owner->Context();
    // A brush belongs to the render target that made it. When the owner has no context, the shared
    // DC render target makes it instead.
    if (!target) target = D2DHelper()->DCRenderTarget();
    RefPtr<ID2D1SolidColorBrush> brush;
    OleCheck(target->CreateSolidColorBrush(D2DColor(AColor), nullptr, brush));
    // Direct2D paints a range with the brush attached to it as its drawing effect, and the
    // remaining text with the brush given to DrawTextLayout. Positions count from 1 here and from
    // 0 in the layout.
    Layout->SetDrawingEffect(brush.get(), {uint32_t(std::max(0, AFirstChar - 1)), uint32_t(std::max(0, ALength))});
}

void THtTextObjectDX::SetStyle(THtFontStyles Style, int32_t FirstChar, int32_t ALength, uint32_t AUnderlineColor) {
    if (!Layout) return;
    const DWRITE_TEXT_RANGE range{uint32_t(std::max(0, FirstChar - 1)), uint32_t(std::max(0, ALength))};
    // The first match wins: bold goes before light, and light before ultra light. A style with
    // none of them sets the range back to normal weight.
    Layout->SetFontWeight(Style.Contains(hfsBold)         ? DWRITE_FONT_WEIGHT_BOLD
                          : Style.Contains(hfsLight)      ? DWRITE_FONT_WEIGHT_LIGHT
                          : Style.Contains(hfsUltraLight) ? DWRITE_FONT_WEIGHT_ULTRA_LIGHT
                                                          : DWRITE_FONT_WEIGHT_NORMAL,
                          range);
    Layout->SetFontStyle(Style.Contains(hfsItalic) ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, range);
    Layout->SetStrikethrough(Style.Contains(hfsStrikeOut) ? 1 : 0, range);
    // The underline is not set on the layout: DrawTextObject draws it, with its own colour and the
    // font's line height. Entries are only added, so a second call for the same range adds a
    // second line.
    if (Style.Contains(hfsUnderline)) Underlines.push_back({FirstChar, ALength, AUnderlineColor});
}

void THtTextObjectDX::SetAlignment(THAlign Align) {
    // Other alignments leave the layout as it was made.
    if (Layout && Align == thJustify) Layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_JUSTIFIED);
}

}  // namespace qmt
