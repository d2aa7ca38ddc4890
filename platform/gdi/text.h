// Text on device contexts: single lines and word-wrapped blocks in a
// rectangle (DrawText), text at a point with the alignment and optional
// advances (ExtTextOut, TextOut), in the selected font and text colour.
//
// Text is shaped and measured as GetTextExtentPoint32 measures it; it is
// drawn under the world transform and the clip, and, like every other GDI
// drawing here, with opaque pixels only (no anti-aliasing). On metafile
// contexts text goes to the records as text.
#pragma once
#include <cstdint>
#include "draw.h"
#include "gdi.h"

namespace qmt::gdi {

constexpr int32_t TRANSPARENT = 1;
constexpr int32_t OPAQUE = 2;
// OPAQUE fills the text's cell with the background colour first. Answers the mode before, 0 on failure.
int32_t SetBkMode(HDC DC, int32_t Mode);
COLORREF SetBkColor(HDC DC, COLORREF Color);

constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;
// Where ExtTextOut and TextOut put the reference point of the text.
UINT SetTextAlign(HDC DC, UINT Align);

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT ETO_RTLREADING = 0x0080;
// Count characters at (X, Y) (logical) by the text alignment; Dx: the
// advance of each character in logical units (nil: the font's). ETO_OPAQUE
// fills R with the background colour, ETO_CLIPPED clips to R.
BOOL ExtTextOutW(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, const WCHAR* Text, UINT Count,
                 const int32_t* Dx);
BOOL TextOutW(HDC DC, int32_t X, int32_t Y, const WCHAR* Text, int32_t Count);

constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_EXTERNALLEADING = 0x00000200;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_RTLREADING = 0x00020000;

struct DRAWTEXTPARAMS {
    UINT cbSize = sizeof(DRAWTEXTPARAMS);
    int32_t iTabLength = 8, iLeftMargin = 0, iRightMargin = 0;
    UINT uiLengthDrawn = 0;
};

// Text in the logical rectangle R: one line (DT_SINGLELINE, aligned by
// DT_LEFT/CENTER/RIGHT and DT_TOP/VCENTER/BOTTOM) or lines broken at blanks
// to R's width (DT_WORDBREAK) and at line breaks; "&" marks the next
// character's underline unless DT_NOPREFIX ("&&" is one "&"); DT_END_ELLIPSIS
// cuts a line that is too wide with "..."; clipped to R unless DT_NOCLIP.
// DT_CALCRECT draws nothing and sets R's right and bottom to what the text
// covers. Count -1: up to a terminating zero. Answers the height of the text
// (0 on failure).
int32_t DrawTextW(HDC DC, const WCHAR* Text, int32_t Count, RECT* R, UINT Format);
int32_t DrawTextExW(HDC DC, WCHAR* Text, int32_t Count, RECT* R, UINT Format, DRAWTEXTPARAMS* Params);

}  // namespace qmt::gdi
