// Drawing objects of the canvas (brushes, pens, fonts, images, bitmaps) and the font cache.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include "htcanvas/matrices.h"
#include "htdictionary.h"
#include "htmlcss.h"
#include "htutils.h"
#include "rtl/enums.h"
#include "rtl/object.h"
#include "rtl/streams.h"
#include "rtl/threads.h"
#include "rtl/types.h"
#include "rtl/ustring.h"

namespace qmt {

class THtCanvasClass;

enum THtBrushKind : uint8_t { hbSolid, hbGradient, hbRadial };
QMT_ENUM_NAMES(THtBrushKind, "hbSolid", "hbGradient", "hbRadial");
enum THtPenStyle : uint8_t { hpsSolid, hpsDash, hpsDot, hpsDashDot, hpsDashDotDot, hpsClear };
QMT_ENUM_NAMES(THtPenStyle, "hpsSolid", "hpsDash", "hpsDot", "hpsDashDot", "hpsDashDotDot", "hpsClear");
enum THtLineJoin : uint8_t { ljMiter, ljBevel, ljRound };
QMT_ENUM_NAMES(THtLineJoin, "ljMiter", "ljBevel", "ljRound");
enum THtLineDrawMode : uint8_t { ldmCopy, ldmXOR };
QMT_ENUM_NAMES(THtLineDrawMode, "ldmCopy", "ldmXOR");
enum THtImageState : uint8_t { hisNone, hisLoading, hisLoaded, hisFailed };
QMT_ENUM_NAMES(THtImageState, "hisNone", "hisLoading", "hisLoaded", "hisFailed");
enum THtImageFormat : uint8_t { hifUnknown, hifMeta, hifBitmap, hifJPEG, hifPNG, hifGIF, hifSVG };
QMT_ENUM_NAMES(THtImageFormat, "hifUnknown", "hifMeta", "hifBitmap", "hifJPEG", "hifPNG", "hifGIF", "hifSVG");

using TCardinalArray = std::vector<uint32_t>;
using TSingleArray = std::vector<float>;

// --- THtBrush

class THtBrush;

class THtBrushClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtBrush* Create(uint32_t AColor) const;
    // The base keeps neither colour; the stops come from SetGradientColors.
    virtual THtBrush* CreateGradient(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle) const;
    // Takes AMatrix (may be nil).
    virtual THtBrush* CreateRadialGradient(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY,
                                           float ARadius, THtMatrix* AMatrix) const;
};

class THtBrush : public rtl::TObject {
public:
    static const THtBrushClass& StaticClass();
    const THtBrushClass* ClassType() const override;

    explicit THtBrush(uint32_t AColor) : fColor(AColor) {}
    THtBrush(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle);
    THtBrush(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY, float ARadius,
             THtMatrix* AMatrix);
    THtBrush(const THtBrush&) = delete;
    THtBrush& operator=(const THtBrush&) = delete;

    uint32_t Color() const { return GetColor(); }

    virtual uint32_t GetColor() const { return fColor; }
    virtual void SetColor(uint32_t Value) { fColor = Value; }
    // Adds a closing stop at 1 with the last colour when the positions end short of it.
    virtual void SetGradientColors(const TSingleArray& Positions, const TCardinalArray& Colors);
    virtual THtBrush* Clone() const;

protected:
    uint32_t fColor = 0;

public:
    THtBrushKind Kind = hbSolid;
    float OffsetX = 0;
    float OffsetY = 0;
    float CX = 0;
    float CY = 0;
    float FX = 0;
    float FY = 0;
    float Radius = 0;
    std::unique_ptr<THtMatrix> Matrix;
    float Angle = 0;  // degrees as CSS gives them: 180 runs downwards, 90 rightwards
    TRectF GradientRect;
    TCardinalArray GradientColors;
    TSingleArray GradientPositions;
};

// --- THtPen

class THtPen;

class THtPenClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtPen* Create(uint32_t AColor, float AWidth) const;
};

class THtPen : public rtl::TObject {
public:
    static const THtPenClass& StaticClass();
    const THtPenClass* ClassType() const override;

    THtPen(uint32_t AColor, float AWidth) : fColor(AColor), fWidth(AWidth) {}

    uint32_t Color() const { return GetColor(); }
    float Width() const { return GetWidth(); }
    bool AlignInset() const { return GetAlignInset(); }
    THtPenStyle Style() const { return GetStyle(); }
    THtLineJoin LineJoin() const { return GetLineJoin(); }
    float DashOffset() const { return GetDashOffset(); }

    virtual uint32_t GetColor() const { return fColor; }
    virtual float GetWidth() const { return fWidth; }
    virtual void SetColor(uint32_t Value) { fColor = Value; }
    virtual void SetWidth(float Value) { fWidth = Value; }
    virtual bool GetAlignInset() const { return false; }
    virtual void SetAlignInset(bool) {}
    virtual THtPenStyle GetStyle() const { return fPenStyle; }
    virtual void SetStyle(THtPenStyle Value) { fPenStyle = Value; }
    virtual THtLineJoin GetLineJoin() const { return fLineJoin; }
    virtual void SetLineJoin(THtLineJoin Value) { fLineJoin = Value; }
    virtual float GetDashOffset() const { return fDashOffset; }
    virtual void SetDashOffset(float Value) { fDashOffset = Value; }
    // Stores the lengths in multiples of the current width; a pen of width 0
    // (a hairline) counts as width 1.
    virtual void SetDashes(const TSingleArray& ADashes);
    virtual THtPen* Clone() const;

protected:
    THtLineJoin fLineJoin = ljMiter;
    uint32_t fColor = 0;
    float fWidth = 0;
    THtPenStyle fPenStyle = hpsSolid;
    float fDashOffset = 0;

public:
    THtLineDrawMode fMode = ldmCopy;
    THtLineDrawMode Mode() const { return fMode; }
    void SetMode(THtLineDrawMode Value) { fMode = Value; }
    TSingleArray Dashes;  // in multiples of the width
};

// --- THtFont

class THtFont;

class THtFontClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtFont* Create(const THtCanvasClass* ACanvasClass) const;
};

class THtFont : public rtl::TObject {
public:
    static const THtFontClass& StaticClass();
    const THtFontClass* ClassType() const override;

    explicit THtFont(const THtCanvasClass* ACanvasClass) : CanvasClass(ACanvasClass) {}
    ~THtFont() override;
    THtFont(const THtFont&) = delete;
    THtFont& operator=(const THtFont&) = delete;
    // Opaque black.
    void AfterConstruction() override;

    const rtl::UString& Family() const { return fFamily; }

    // Size in points follows from the height in CSS pixels; a scale of 0 keeps the old one.
    virtual void SetFont(const rtl::UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale);
    // A decoration colour of 0 means the text colour.
    virtual void SetColor(uint32_t NewColor, float NewOpacity, uint32_t NewTextDecorationColor);

    rtl::UString fFontKey;  // the key a THtFontCache keeps the font under
    rtl::UString fFamily;
    rtl::UString RealName;
    float Size = 0;    // points
    float Height = 0;  // CSS pixels
    float Scale = 0;
    THtFontStyles Style;
    uint32_t Color = 0;
    uint32_t TextDecorationColor = 0;
    float Opacity = 0;
    float FixedCharWidth = 0;
    float MinCharWidth = 0;
    float SpaceWidth = 0;
    bool Custom = false;
    bool Fixed = false;
    float Ascent = 0;
    float Descent = 0;
    float LineHeight = 0;
    THtBrush* Brush = nullptr;  // owned
    const THtCanvasClass* CanvasClass = nullptr;
};

// --- THtImage

class THtImage;

// Image constructors are not virtual, yet they make an object of the class
// they are called on: NewInstance is that class's allocation.
class THtImageClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtImage* NewInstance() const;
    THtImage* Create() const;
    // Both call OnLoaded when Data is not empty.
    THtImage* Create(const std::vector<uint8_t>& Data) const;
    THtImage* Create(const rtl::UString& Data) const;
};

class THtImage : public TBaseHtImage {
public:
    static const THtImageClass& StaticClass();
    const THtImageClass* ClassType() const override;

    THtImage() = default;

    rtl::TStream* Data() { return GetImageData(); }
    bool Loaded() const { return fLoaded; }
    bool Shared() const { return fShared; }
    void SetShared(bool Value) { fShared = Value; }

    // The bytes the image was loaded from (nil when it was not loaded from
    // bytes): recordings copy an image through them, so that a recorded page
    // outlives the document that drew it.
    virtual rtl::TStream* GetImageData() { return FSource.get(); }
    // One byte per character, through the system ANSI code page.
    virtual void OnLoaded(const rtl::UString& Data);
    // The base keeps the bytes and recognises the format.
    virtual void OnLoaded(const std::vector<uint8_t>& Data);
    virtual bool NextFrame(int32_t StepTime);
    virtual void CheckFrame() {}

    // Sets Format from the magic bytes; needs more than 5 bytes. Format stays
    // as it was when nothing matches.
    bool GetFormat(const std::vector<uint8_t>& Data);

    bool fLoaded = false;
    bool fShared = false;  // somebody else's: caches must not free it
    bool Animated = false;
    int32_t TotalTime = 0;  // one animation cycle, ms
    THtImageState State = hisNone;
    THtImageFormat Format = hifUnknown;

private:
    std::unique_ptr<rtl::TBytesStream> FSource;
};

// --- THtBitmap

class THtBitmap;

class THtBitmapClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtBitmap* Create(int32_t AWidth, int32_t AHeight, bool DIB) const;
    // A bitmap over the pixels of ACanvas itself, standing in for a buffer of
    // AWidth x AHeight that would be copied onto it at its origin: nil unless
    // drawing on those pixels gives exactly what drawing on such a buffer and
    // copying it would. The caller frees it; ACanvas outlives it.
    virtual THtBitmap* CreateOnCanvas(rtl::TObject* ACanvas, int32_t AWidth, int32_t AHeight) const;
};

// An off-screen bitmap of a back-end; the abstract slots raise EAbstractError.
class THtBitmap : public rtl::TObject {
public:
    static const THtBitmapClass& StaticClass();
    const THtBitmapClass* ClassType() const override;

    THtBitmap(int32_t, int32_t, bool) {}

    int32_t Width() const { return GetWidth(); }
    int32_t Height() const { return GetHeight(); }
    rtl::TObject* Canvas() const { return GetCanvas(); }

    virtual int32_t GetHeight() const;
    virtual int32_t GetWidth() const;
    virtual rtl::TObject* GetCanvas() const;
    virtual void FillRect(const TRect& R, uint32_t Color);
    virtual void CopyFromCanvas(rtl::TObject* Canvas, const TRect& R);
    virtual void DrawOnCanvas(rtl::TObject* Canvas, const TRectF& R, uint8_t Alpha, bool AlphaBlend);
    virtual void SetSize(int32_t NewWidth, int32_t NewHeight);
};

// --- THtFontCache

// The fonts of one canvas class, shared by every thread that measures or draws.
class THtFontCache : public THtObjectDictionary {
    QMT_DECLARE_CLASS(THtFontCache)
public:
    explicit THtFontCache(const THtCanvasClass* ACanvasClass);
    THtFontCache(const THtFontCache&) = delete;
    THtFontCache& operator=(const THtFontCache&) = delete;

    // The scale is not part of the key: the first font made for a key serves every scale.
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor);
    bool HasFont(const rtl::UString& FontName);
    // "name|size|" and one character holding the style bits.
    static rtl::UString FontKey(const rtl::UString& FontName, int32_t Size, THtFontStyles Style);

    const THtCanvasClass* CanvasClass = nullptr;

private:
    rtl::TCriticalSection fSection;
    THtFont* Remembered(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, THtFont* Font);
    // The last lookups: a document's texts use a handful of fonts, asked
    // for over and over. The cache frees its fonts only with itself, so the
    // fonts stay valid.
    struct TRecentFont {
        rtl::UString Name;
        int32_t Size = 0;
        THtFontStyles Style;
        THtFont* Font = nullptr;
    };
    static constexpr size_t kRecentFonts = 8;
    std::array<TRecentFont, kRecentFonts> fRecent;
    size_t fNextRecent = 0;  // the entry the next new lookup takes
};

}  // namespace qmt
