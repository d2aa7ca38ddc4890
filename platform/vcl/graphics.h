// Colour and cursor constants of the control framework, and the resolution of
// system colours.
#pragma once
#include <cstdint>
#include <functional>
#include "gdi/gdi.h"
#include "rtl/object.h"
#include "rtl/sets.h"
#include "rtl/syscolors.h"
#include "rtl/types.h"
#include "rtl/ustring.h"

namespace qmt::vcl {

using TColor = rtl::TColor;  // 0x00BBGGRR, or a system colour (negative)

// A system colour is clSystemColor or'ed with the index of the colour.
constexpr TColor SysColor(int32_t Index) { return TColor(0xFF000000u | uint32_t(Index)); }
constexpr TColor clSystemColor = TColor(0xFF000000u);

constexpr TColor clScrollBar = SysColor(rtl::COLOR_SCROLLBAR);
constexpr TColor clBackground = SysColor(rtl::COLOR_BACKGROUND);
constexpr TColor clActiveCaption = SysColor(rtl::COLOR_ACTIVECAPTION);
constexpr TColor clInactiveCaption = SysColor(rtl::COLOR_INACTIVECAPTION);
constexpr TColor clMenu = SysColor(rtl::COLOR_MENU);
constexpr TColor clWindow = SysColor(rtl::COLOR_WINDOW);
constexpr TColor clWindowFrame = SysColor(rtl::COLOR_WINDOWFRAME);
constexpr TColor clMenuText = SysColor(rtl::COLOR_MENUTEXT);
constexpr TColor clWindowText = SysColor(rtl::COLOR_WINDOWTEXT);
constexpr TColor clCaptionText = SysColor(rtl::COLOR_CAPTIONTEXT);
constexpr TColor clActiveBorder = SysColor(rtl::COLOR_ACTIVEBORDER);
constexpr TColor clInactiveBorder = SysColor(rtl::COLOR_INACTIVEBORDER);
constexpr TColor clAppWorkSpace = SysColor(rtl::COLOR_APPWORKSPACE);
constexpr TColor clHighlight = SysColor(rtl::COLOR_HIGHLIGHT);
constexpr TColor clHighlightText = SysColor(rtl::COLOR_HIGHLIGHTTEXT);
constexpr TColor clBtnFace = SysColor(rtl::COLOR_BTNFACE);
constexpr TColor clBtnShadow = SysColor(rtl::COLOR_BTNSHADOW);
constexpr TColor clGrayText = SysColor(rtl::COLOR_GRAYTEXT);
constexpr TColor clBtnText = SysColor(rtl::COLOR_BTNTEXT);
constexpr TColor clInactiveCaptionText = SysColor(rtl::COLOR_INACTIVECAPTIONTEXT);
constexpr TColor clBtnHighlight = SysColor(rtl::COLOR_BTNHIGHLIGHT);
constexpr TColor cl3DDkShadow = SysColor(rtl::COLOR_3DDKSHADOW);
constexpr TColor cl3DLight = SysColor(rtl::COLOR_3DLIGHT);
constexpr TColor clInfoText = SysColor(rtl::COLOR_INFOTEXT);
constexpr TColor clInfoBk = SysColor(rtl::COLOR_INFOBK);
constexpr TColor clHotLight = SysColor(rtl::COLOR_HOTLIGHT);
constexpr TColor clGradientActiveCaption = SysColor(rtl::COLOR_GRADIENTACTIVECAPTION);
constexpr TColor clGradientInactiveCaption = SysColor(rtl::COLOR_GRADIENTINACTIVECAPTION);
constexpr TColor clMenuHighlight = SysColor(rtl::COLOR_MENUHILIGHT);
constexpr TColor clMenuBar = SysColor(rtl::COLOR_MENUBAR);

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The colour reference of a colour: system colours resolved through the
// system colour table, other values unchanged.
int32_t ColorToRGB(TColor Color);
// The opaque ARGB value of a colour (system colours resolved).
uint32_t ColorToARGB(TColor Color);

// --- brushes

enum TBrushStyle : uint8_t { bsSolid, bsClear };

// What a canvas fills with: a colour, or nothing (bsClear).
class TBrush : public rtl::TObject {
    QMT_DECLARE_CLASS(TBrush)
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle Value) { FStyle = Value; }

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

// --- fonts

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = rtl::TSet<TFontStyle>;
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };

// A font description and the platform font made from it. Height and Size
// follow the platform's sign rule: a negative Height is the character (em)
// height in pixels, a positive one the cell height; Size is in points at
// PixelsPerInch, and Size = -Height * 72 / PixelsPerInch (rounded) for
// negative heights.
class TFont : public rtl::TObject {
    QMT_DECLARE_CLASS(TFont)
public:
    TFont();
    ~TFont() override;
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    const rtl::UString& Name() const { return FName; }
    void SetName(const rtl::UString& Value);
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t Value);
    int32_t Size() const;
    void SetSize(int32_t Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    uint8_t Charset() const { return FCharset; }
    void SetCharset(uint8_t Value);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch Value) { FPitch = Value; }
    int32_t PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int32_t Value);
    // Name, height, style, colour, charset and pitch of Source.
    void Assign(const TFont* Source);

    // The platform font; made on first use after each change and owned here.
    gdi::HFONT Handle();

    // After every change of the description (the colour is no part of it).
    std::function<void(rtl::TObject* Sender)> OnChange;

private:
    void Changed();
    rtl::UString FName = u"Tahoma";
    int32_t FHeight = -11;  // 8 points at 96 pixels per inch
    TFontStyles FStyle;
    TColor FColor = SysColor(rtl::COLOR_WINDOWTEXT);
    uint8_t FCharset = gdi::DEFAULT_CHARSET;
    TFontPitch FPitch = fpDefault;
    int32_t FPixelsPerInch = 96;
    gdi::HFONT FHandle = nullptr;
};

// The cell height (ascent + descent, rounded up) of the font's face; 0 without one.
int32_t TextCellHeight(TFont* Font);

// Mouse cursors.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSize = -22;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

}  // namespace qmt::vcl
