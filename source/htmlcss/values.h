// CSS values: the token cursor, lengths, borders, backgrounds, transforms, reflections and shadows.
#pragma once
#include <cmath>
#include <limits>
#include "htmlcss/cascade.h"

namespace qmt {

// Receives every colour read from a declaration and may change it.
using THtColorConversionProc = std::function<void(uint32_t& Color)>;

class TBaseElementStyle;
// The base of the painter's image objects: the size in pixels, filled by
// whoever decodes the image.
class TBaseHtImage : public rtl::TObject {
public:
    int32_t Width = 0;
    int32_t Height = 0;
};
class TStyledHTMLNode;
class TBaseSurface;

// A cursor over the tokens of one declaration's value. Readers leave it on the
// last token of what they read; the caller steps on.
struct TCSSTokenSequence {
    int32_t Index = 0;
    TCSSTokens* fPTokens = nullptr;  // colour names are cached in the tokens
    int32_t Count = 0;
    PCSSToken T = nullptr;  // nullptr past the end
    bool Eof = true;
    // The caller's, and alive as long as the cursor reads colours: a cursor
    // is made for every declaration applied, and copying the function into
    // each would cost more than reading the declaration.
    const THtColorConversionProc* Conversion = nullptr;

    void Init(TCSSTokens* PTokens, const THtColorConversionProc* AConversion = nullptr);
    bool Next(int32_t Step = 1);
    // The token Offset places after the current one, nullptr outside.
    PCSSToken Peek(int32_t Offset) const;
    bool ReadColor(uint32_t& Color);
};

// xPixels of a measure whose pixels are not computed yet.
constexpr int32_t MeasureNotComputed = -123456;

// A CSS length: the number as written, its unit, and its whole pixels cached;
// a length in pixels also keeps its fractional pixels (NaN until computed, a
// value no computation gives). Whoever changes the number, the unit or the
// owner's zoom calls Reset, as for the whole pixels.
// The number, the caches, the unit and the flags fill the first 16 bytes:
// what GetPixels reads of a cached or zero length is there.
struct TMeasure {
    float fValue = 0;
    mutable int32_t xPixels = MeasureNotComputed;
    mutable float xFPixels = std::numeric_limits<float>::quiet_NaN();
    TMeasureUnit fMUnit = muPX;
    TMeasureFlags Flags;
    TBaseElementStyle* Style = nullptr;  // owner: zoom, font size, element, surface
    const float* Parent = nullptr;       // base of a percentage, in pixels

    bool GetAuto() const { return !Flags.Contains(mfNotAuto); }
    void SetAuto(bool Value);
    void Reset() {
        xPixels = MeasureNotComputed;
        xFPixels = std::numeric_limits<float>::quiet_NaN();
    }
    TMeasureUnit MUnit() const { return fMUnit; }
    void SetMUnit(TMeasureUnit U);
    float Value() const { return fValue; }
    void SetValue(float V);
    void SetPixels(int32_t N);
    void SetFPixels(float V);
    // Copies everything but the owner.
    void Assign(const TMeasure& Src);
    bool Relative() const { return fMUnit == muPercent || GetAuto(); }
    // Zero lengths and cached pixels are answered inline: layout reads
    // every box's margins, borders and paddings many times a pass.
    int32_t GetPixels() const {
        if (GetAuto() || Flags.Contains(mfZero)) return 0;
        const bool cached = fMUnit != muPercent && fMUnit != muEM && fMUnit != muVW && fMUnit != muVH;
        return cached && xPixels != MeasureNotComputed ? xPixels : ComputePixels();
    }
    float GetFPixels() const {
        if (GetAuto() || Flags.Contains(mfZero) || fValue == 0) return 0;
        return fMUnit == muPX && !std::isnan(xFPixels) ? xFPixels : ComputeFPixels();
    }
    void Decode(TCSSTokenSequence& TS);
    void Parse(UStringView s);
    UString AsString() const;

private:
    double RawPixels(bool& HalfEven) const;
    int32_t ComputePixels() const;
    float ComputeFPixels() const;
};
using PMeasure = TMeasure*;
using THtMeasureRect = std::array<TMeasure, 4>;  // top, right, bottom, left

struct THtBorderStyle {
    TLineStyle LineStyle = lsNone;
    uint32_t Color = 0;  // HtNoneColor: not set
    TMeasure Width;
    TMeasure Radius;   // horizontal radius of the corner that starts this side
    TMeasure Radius2;  // its vertical radius

    void Assign(const THtBorderStyle& A) { *this = A; }
    int32_t W() const;
    float FW() const;
    UString CSS() const;
    void DecodeStyle(TCSSTokenSequence& TS, bool Reset);
};
using PHtBorderStyle = THtBorderStyle*;

// Sides 0 top, 1 right, 2 bottom, 3 left; corners 0 top-left ... 3 bottom-left.
class THtBorder : public rtl::TObject {
    QMT_DECLARE_CLASS(THtBorder)
public:
    THtBorderStyle B[4];

    void Assign(const THtBorder& A);
    void Reset();
    void Decode(const UString& Param, TCSSTokenSequence& TS, TBaseElementStyle* Style);
    UString CSS() const;
    bool Same(const THtBorder& A) const;
};

struct TGradientStop {
    TMeasure Pos;
    uint32_t Color = 0;
};

struct TGradient {
    TGradientDirection Direction = gsTop;
    float Angle = 0;
    std::vector<TGradientStop> Colors;
    // By content: direction, angle and every stop's position and colour.
    bool Same(const TGradient& G) const;
};

class TElementBackground : public rtl::TObject {
    QMT_DECLARE_CLASS(TElementBackground)
public:
    uint32_t Color = 0;  // HtNoneColor: none
    UString Image;
    UString fImage;
    TBaseHtImage* HI = nullptr;
    TBaseHtImage* OldHI = nullptr;
    TGradient Gradient;
    TBackgroundRepeat BgRepeat = brRepeat;
    TBackgroundOrigin Origin = boPaddingBox;
    TBackgroundAttachment Attachment = baScroll;
    TBackgroundSize BackgroundSize = bsAuto;
    TMeasure SizeX, SizeY, PositionX, PositionY;
    float Blur = 0;

    void Parse(TCSSTokenSequence& TS);
    bool Present() const;
    void Assign(const TElementBackground& B);
    void Reset();
};

struct TTransformItem {
    TTransformType TransformType = ttNone;
    std::vector<TMeasure> Values;
};

class TTransform : public rtl::TObject {
    QMT_DECLARE_CLASS(TTransform)
public:
    std::vector<TTransformItem> Items;
    TBaseElementStyle* Style = nullptr;
    TMeasure OriginX, OriginY;

    void Decode(TCSSTokenSequence& TS);
    void DecodeOrigin(TCSSTokenSequence& TS);
    bool Same(const TTransform& T) const;
    void Reset();
    void Assign(const TTransform& ATransform);
    void SetRotation(float Value);
    void SetRotationX(float Value);
    void SetScaleX(float Value);
    void SetScaleY(float Value);
    void SetTranslateX(float Value);
    void SetTranslateY(float Value);
    PMeasure TranslateX(bool Required);
    PMeasure TranslateY(bool Required);
    PMeasure ScaleX(bool Required);
    PMeasure ScaleY(bool Required);
    PMeasure Rotate(bool Required);
    PMeasure RotateX(bool Required);

private:
    PMeasure Find(std::initializer_list<std::pair<TTransformType, size_t>> Where);
    PMeasure Require(std::initializer_list<std::pair<TTransformType, size_t>> Where, TTransformType Add,
                     float Value, bool Pixels);
};

class TBoxReflect : public rtl::TObject {
    QMT_DECLARE_CLASS(TBoxReflect)
public:
    TCSSBoxReflect Position = brNone;
    TMeasure Offset;
    TGradient Gradient;

    void Decode(TCSSTokenSequence& TS);
    void Assign(const TBoxReflect& BR);
};

class TElementShadow : public rtl::TObject {
    QMT_DECLARE_CLASS(TElementShadow)
public:
    ~TElementShadow() override;
    TMeasure HOffset, VOffset, Blur;
    uint32_t Color = 0;
    float Opacity = 0;  // 0: no shadow
    rtl::TObject* ShadowCache = nullptr;  // a THtShadowCache of the painter; owned
    bool Inset = false;

    void Parse(TCSSTokenSequence& TS);
    void ParseTextShadow(TCSSTokenSequence& TS);
    bool NoShadow() const;
    bool Same(const TElementShadow& ES) const;
    void Assign(const TElementShadow& ES);
    void Reset();
    void FreeCache();
};

}  // namespace qmt
