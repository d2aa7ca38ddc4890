// The device-context drawing API the canvas back-ends and controls call: device
// contexts over raster-engine images (and one screen context), logical fonts
// with their text metrics and extents, font enumeration, pixel transfers with
// stretching and alpha blending, and the classic look of button frames.
//
// Handles are plain pointers to objects of this layer. A device context never
// owns the pixels it draws on: it asks its owner for the image at every call,
// since a bitmap's image changes when it is resized.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/surface.h"
#include "rtl/ustring.h"

namespace qmt::gdi {

using BOOL = int32_t;
using BYTE = uint8_t;
using WCHAR = char16_t;
using LONG = int32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using COLORREF = uint32_t;  // 0x00BBGGRR
using LPARAM = intptr_t;

struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};
struct SIZE {
    LONG cx = 0, cy = 0;
};

class TGdiFont;
class TDeviceContext;
class TEmfRecorder;
struct TDrawStates;
using HFONT = TGdiFont*;
using HDC = TDeviceContext*;
using HGDIOBJ = void*;

// --- device contexts

class TDeviceContext {
public:
    using TSurfaceSource = std::function<gfx::TImageSurface*()>;
    using TFontSource = std::function<HFONT()>;
    // AFontSource: the font of the owner, asked at every use, when none is selected.
    explicit TDeviceContext(TSurfaceSource ASource, TFontSource AFontSource = nullptr);
    ~TDeviceContext();
    TDeviceContext(const TDeviceContext&) = delete;
    TDeviceContext& operator=(const TDeviceContext&) = delete;

    // The pixels drawn on now; nil when the owner has none (an empty bitmap).
    gfx::TImageSurface* Surface() const { return FSource ? FSource() : nullptr; }
    // The selected font, else the owner's; nil for the default font.
    HFONT Font() const { return FFont ? FFont : FFontSource ? FFontSource() : nullptr; }
    // Answers the font in use before.
    HFONT SelectFont(HFONT AFont);
    // The font selected into the context itself; nil when the owner's is used.
    HFONT SelectedFont() const { return FFont; }

    // Set on metafile contexts: what is drawn goes to its records.
    std::unique_ptr<TEmfRecorder> Recorder;
    // Set on contexts over a vector target (a PDF page): metafiles play onto it.
    gfx::TContext* Target = nullptr;
    // The advanced graphics mode's world transform, applied when metafiles play.
    gfx::TMatrix World;
    // Pens, brushes, clip and saved states of the drawing calls (draw.h).
    TDrawStates& Drawing();

private:
    TSurfaceSource FSource;
    TFontSource FFontSource;
    HFONT FFont = nullptr;
    std::unique_ptr<TDrawStates> FDrawing;
};

// The screen: a context that measures and enumerates but has no pixels of
// its own (what is drawn on it is dropped). Never released.
HDC GetDC(void* hWnd);
int32_t ReleaseDC(void* hWnd, HDC DC);
// A context over an image the caller keeps alive; freed with DeleteDC.
HDC CreateImageDC(gfx::TImageSurface* Image);
BOOL DeleteDC(HDC DC);

constexpr int32_t LOGPIXELSX = 88;
constexpr int32_t LOGPIXELSY = 90;
constexpr int32_t BITSPIXEL = 12;
constexpr int32_t HORZRES = 8;
constexpr int32_t VERTRES = 10;
constexpr int32_t SHADEBLENDCAPS = 120;
constexpr int32_t SB_CONST_ALPHA = 0x01;
constexpr int32_t SB_PIXEL_ALPHA = 0x02;
// 96 dots per inch, 32 bits per pixel; the size of the context's image (of a
// metafile's page); every context blends (SB_CONST_ALPHA | SB_PIXEL_ALPHA).
int32_t GetDeviceCaps(HDC DC, int32_t Index);

// --- fonts

constexpr int32_t LF_FACESIZE = 32;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE ANSI_CHARSET = 0;

struct LOGFONTW {
    LONG lfHeight = 0;  // < 0: character height (em); > 0: cell height; 0: a default of 16 pixels
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;  // 0 means FW_NORMAL
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = DEFAULT_CHARSET;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    WCHAR lfFaceName[LF_FACESIZE] = {};
};

// Copies a face name into a LOGFONTW, cut to 31 characters.
void SetFaceName(LOGFONTW& LogFont, rtl::UStringView Name);
rtl::UString FaceName(const LOGFONTW& LogFont);

// A logical font: the description and the face it resolved to.
class TGdiFont {
public:
    explicit TGdiFont(const LOGFONTW& ALogFont);
    const LOGFONTW& LogFont() const { return FLogFont; }
    // The face at its em size in pixels.
    const gfx::TFontRef& Face() const { return FFace; }

private:
    LOGFONTW FLogFont;
    gfx::TFontRef FFace;
};

HFONT CreateFontIndirectW(const LOGFONTW* LogFont);
// Frees a font, pen, brush, bitmap or region of this layer (each known by
// its handle). Selected objects must be deselected first (as on the platform).
BOOL DeleteObject(HGDIOBJ Obj);
// Selects a font, pen, brush or bitmap (memory contexts) into the context and
// answers the one before; a region becomes the clip (SelectClipRgn) and the
// region's kind is answered. Nil on failure.
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Obj);
// Registers the handle of a pen, brush, bitmap or region for SelectObject
// and DeleteObject (Kind: 1 pen, 2 brush, 3 bitmap, 4 region, 5 font; 0 drops it).
void RegisterObject(HGDIOBJ Obj, int32_t Kind);

// --- private fonts

using HANDLE = void*;
constexpr DWORD FR_PRIVATE = 0x10;
constexpr DWORD FR_NOT_ENUM = 0x20;
// Registers the faces of a font file (a regular file of at most 32 MB) for
// this process under the family the file names; answers the number of
// faces added, 0 on failure (last error set).
int32_t AddFontResourceExW(const WCHAR* FileName, DWORD Flags, void* Reserved);
BOOL RemoveFontResourceExW(const WCHAR* FileName, DWORD Flags, void* Reserved);
// The same from bytes (copied); Count receives the number of faces. Nil on failure.
HANDLE AddFontMemResourceEx(const void* Data, DWORD Size, void* Reserved, DWORD* Count);
BOOL RemoveFontMemResourceEx(HANDLE Fonts);
// The font a context draws and measures with when none is selected (16 px Arial).
HFONT DefaultFont();

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a VARIABLE pitch font
// (the platform's inverted sense).
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE TMPF_DEVICE = 0x08;

struct TEXTMETRICW {
    LONG tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0;
    LONG tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0, tmOverhang = 0;
    LONG tmDigitizedAspectX = 96, tmDigitizedAspectY = 96;
    WCHAR tmFirstChar = 0x20, tmLastChar = 0xFFFC, tmDefaultChar = 0x1F, tmBreakChar = 0x20;
    BYTE tmItalic = 0, tmUnderlined = 0, tmStruckOut = 0, tmPitchAndFamily = 0, tmCharSet = DEFAULT_CHARSET;
};

// Metrics of the context's selected font. False for a nil context.
BOOL GetTextMetricsW(HDC DC, TEXTMETRICW* Metrics);
// The advance width (rounded) and the cell height of Count characters.
BOOL GetTextExtentPoint32W(HDC DC, const WCHAR* Text, int32_t Count, SIZE* Size);

constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD DEVICE_FONTTYPE = 0x0002;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[64] = {};
    WCHAR elfStyle[32] = {};
    WCHAR elfScript[32] = {};
};
struct NEWTEXTMETRICEXW {
    TEXTMETRICW ntmTm;
};
using FONTENUMPROCW = int32_t (*)(const ENUMLOGFONTEXW* LogFont, const NEWTEXTMETRICEXW* Metrics, DWORD FontType,
                                  LPARAM Data);

// Calls Proc for every installed and private family (LogFont's face name
// empty) or for the named one only; stops when Proc answers 0 and returns
// what it answered last (1 when nothing was enumerated). Every face here is
// scalable and reported as TrueType.
int32_t EnumFontFamiliesExW(HDC DC, const LOGFONTW* LogFont, FONTENUMPROCW Proc, LPARAM Data, DWORD Flags);

// --- pixel transfers
//
// The destination rectangle is logical: it goes through the destination's
// world transform (turned rectangles cover the pixels whose centres they
// cover) and is cut to its clip; the source rectangle is in the source's
// pixels. Failures set the last error.

constexpr DWORD SRCCOPY = 0x00CC0020;

// How StretchBlt and StretchDIBits scale: HALFTONE averages, the others pick pixels.
constexpr int32_t BLACKONWHITE = 1;
constexpr int32_t WHITEONBLACK = 2;
constexpr int32_t COLORONCOLOR = 3;
constexpr int32_t HALFTONE = 4;
// Answers the mode before, 0 on failure.
int32_t SetStretchBltMode(HDC DC, int32_t Mode);

// Copies a rectangle of Src's pixels to Dest; only SRCCOPY is supported.
BOOL BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
            DWORD Rop);
// The same, scaled from the source rectangle to the destination one.
BOOL StretchBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
                int32_t WidthSrc, int32_t HeightSrc, DWORD Rop);

constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;

struct BLENDFUNCTION {
    BYTE BlendOp = AC_SRC_OVER;
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 255;
    BYTE AlphaFormat = 0;  // AC_SRC_ALPHA: the source's per-pixel (premultiplied) alpha counts
};

BOOL AlphaBlend(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
                int32_t WidthSrc, int32_t HeightSrc, BLENDFUNCTION Blend);

// --- frame controls

constexpr UINT DFC_BUTTON = 4;
constexpr UINT DFCS_BUTTONCHECK = 0x0000;
constexpr UINT DFCS_BUTTONRADIO = 0x0004;
constexpr UINT DFCS_BUTTONPUSH = 0x0010;
constexpr UINT DFCS_INACTIVE = 0x0100;
constexpr UINT DFCS_PUSHED = 0x0200;
constexpr UINT DFCS_CHECKED = 0x0400;
constexpr UINT DFCS_HOT = 0x1000;

// The classic look of a check box, radio button or push button, filling R
// (device pixels). False for anything but DFC_BUTTON.
BOOL DrawFrameControl(HDC DC, const RECT* R, UINT Type, UINT State);

}  // namespace qmt::gdi
