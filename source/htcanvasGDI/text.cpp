// Text on the device-context canvas: one line through the platform's text
// drawing, in device pixels whenever the scene is scaled.
#include <algorithm>
#include <cmath>
#include "htcanvasGDI/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdi;
using namespace qmt::htcanvasGDI_internal;

void THtCanvasGDI::DrawString(const UString& s, const TRectF& R, THtFont* AFont, int32_t AFirstChar, int32_t ALength,
                              bool RTL, bool Ellipsis) {
    auto* font = dynamic_cast<THtFontGDI*>(AFont);
    // Opacity is not blended: text is drawn opaque or not at all.
    if (!font || !Canvas || IsTransparent(font->Color) || font->Opacity == 0) return;
    const int32_t len = int32_t(s.size());
    if (ALength == -1) ALength = len - AFirstChar + 1;
    const int32_t first = std::max(1, AFirstChar);
    ALength = std::min(ALength, len - first + 1);
    if (ALength <= 0) return;
    UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP;
    if (RTL) format |= DT_RTLREADING;
    if (Ellipsis) format |= DT_END_ELLIPSIS;
    RECT r{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    Canvas->Brush()->SetColor(vcl::clWhite);
    Canvas->Brush()->SetStyle(vcl::bsClear);
    HDC dc = DC();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Color2Win(font->Color));
    const auto draw = [&](RECT& Box) {
        const HGDIOBJ old = SelectObject(dc, font->Font->Handle());
        const WCHAR* text = s.data() + (first - 1);
        int32_t done = 0;
        if (Ellipsis) {
            // DrawTextEx may write the shortened text back.
            UString copy(text, size_t(ALength));
            done = DrawTextExW(dc, copy.data(), ALength, &Box, format, nullptr);
        } else {
            done = DrawTextW(dc, text, ALength, &Box, format);
        }
        SelectObject(dc, old);
        if (done == 0) RaiseLastOSError();
    };
    if (FScale == 1) {
        if (font->Scale != FScale) font->CheckScale(FScale);
        draw(r);
    } else {
        XFORM now;
        GetWorldTransform(dc, &now);
        if (now.eM12 != 0 || now.eM21 != 0) {
            // Turned or skewed text goes through the transform at the font's own size.
            r.right = r.left + Ceil(double(R.Right - R.Left) * FScale);
            font->CheckScale(1);
            draw(r);
        } else {
            font->CheckScale(FScale);
            POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            Check(LPtoDP(dc, corners, 2));
            RECT d{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
            const int32_t saved = SaveDC(dc);
            if (saved == 0) RaiseLastOSError();
            Finally restore([dc, saved] { RestoreDC(dc, saved); });
            CheckTransformMode();
            const XFORM identity;
            Check(SetWorldTransform(dc, &identity));
            draw(d);
        }
    }
    // The platform font carries no underline: it is drawn here.
    if (font->Style.Contains(hfsUnderline)) {
        const THtPen pen(font->TextDecorationColor ? font->TextDecorationColor : font->Color, 1);
        AssignPen(&pen);
        const int32_t y = Round32(R.Top + font->Ascent + font->Descent) - 1;
        MoveToEx(dc, Round32(R.Left), y, nullptr);
        gdi::LineTo(dc, Round32(R.Right), y);
    }
}

}  // namespace qmt
