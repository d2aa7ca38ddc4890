// Drawing objects: brushes, pens, fonts, images and off-screen bitmaps.
#include "htcanvas/internal.h"
#include <algorithm>
#include <cmath>
#include "rtl/codepages.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// --- THtBrush

THtBrush* THtBrushClass::Create(uint32_t AColor) const {
    auto* b = new THtBrush(AColor);
    b->AfterConstruction();
    return b;
}

THtBrush* THtBrushClass::CreateGradient(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle) const {
    auto* b = new THtBrush(R, StartColor, EndColor, AAngle);
    b->AfterConstruction();
    return b;
}

THtBrush* THtBrushClass::CreateRadialGradient(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX,
                                              float AFY, float ARadius, THtMatrix* AMatrix) const {
    auto* b = new THtBrush(AOffsetX, AOffsetY, ACx, ACy, AFX, AFY, ARadius, AMatrix);
    b->AfterConstruction();
    return b;
}

const THtBrushClass& THtBrush::StaticClass() {
    static const THtBrushClass cls("THtBrush", &TObject::StaticClass());
    return cls;
}
const THtBrushClass* THtBrush::ClassType() const { return &StaticClass(); }

// The two colours are dropped, so the brush has no stops until SetGradientColors is called, and
// its plain colour stays 0.
THtBrush::THtBrush(const TRectF& R, uint32_t, uint32_t, float AAngle)
    : Kind(hbGradient), Angle(AAngle), GradientRect(R) {}

// The brush's unique_ptr takes AMatrix over; the caller must neither free it nor hand it to a
// second brush.
THtBrush::THtBrush(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY, float ARadius,
                   THtMatrix* AMatrix)
    : Kind(hbRadial),
      OffsetX(AOffsetX),
      OffsetY(AOffsetY),
      CX(ACx),
      CY(ACy),
      FX(AFX),
      FY(AFY),
      Radius(ARadius),
      Matrix(AMatrix) {}

// Positions {0, 0.5} with colours {A, B} become {0, 0.5, 1} with {A, B, B}. Empty positions get no
// closing stop, and a list that already ends at exactly 1 is stored unchanged, so passing stored
// stops through again adds nothing.
void THtBrush::SetGradientColors(const TSingleArray& Positions, const TCardinalArray& Colors) {
    GradientPositions = Positions;
    GradientColors = Colors;
    if (!GradientPositions.empty() && GradientPositions.back() != 1.0f) {
        GradientPositions.push_back(1.0f);
        // Without colours there is nothing to repeat: the stop gets transparent.
        GradientColors.push_back(Colors.empty() ? 0 : Colors.back());
    }
}

// Goes through the virtual class object, so a back-end's brush clones into its own class. Kind
// selects the constructor, and the fields are then copied one by one because each constructor
// fills only some of them. The caller owns the result.
THtBrush* THtBrush::Clone() const {
    const THtBrushClass* cls = ClassType();
    std::unique_ptr<THtBrush> b;
    switch (Kind) {
        // The zeros stand for colours that do not matter here: the real stops are copied by
        // SetGradientColors at the end.
        case hbGradient: b.reset(cls->CreateGradient(GradientRect, 0, 0, Angle)); break;
        case hbRadial:
            // The constructor takes its matrix: give it its own copy.
            b.reset(cls->CreateRadialGradient(OffsetX, OffsetY, CX, CY, FX, FY, Radius,
                                              Matrix ? Matrix->Clone() : nullptr));
            break;
        default: b.reset(cls->Create(Color())); break;
    }
    // The gradient constructors take no plain colour, so it has to be set separately for them.
    b->SetColor(Color());
    b->Kind = Kind;
    b->OffsetX = OffsetX;
    b->OffsetY = OffsetY;
    b->CX = CX;
    b->CY = CY;
    b->FX = FX;
    b->FY = FY;
    b->Radius = Radius;
    b->Angle = Angle;
    b->GradientRect = GradientRect;
    // Only the radial constructor is given a matrix. This covers a brush of another kind that
    // carries one, without cloning the matrix twice for a radial brush.
    if (Matrix && !b->Matrix) b->Matrix.reset(Matrix->Clone());
    b->SetGradientColors(GradientPositions, GradientColors);
    return b.release();
}

// --- THtPen

THtPen* THtPenClass::Create(uint32_t AColor, float AWidth) const {
    auto* p = new THtPen(AColor, AWidth);
    p->AfterConstruction();
    return p;
}

const THtPenClass& THtPen::StaticClass() {
    static const THtPenClass cls("THtPen", &TObject::StaticClass());
    return cls;
}
const THtPenClass* THtPen::ClassType() const { return &StaticClass(); }

// With a width of 2, dashes {6, 4} are stored as {3, 2}. The division uses the width at the time
// of the call and SetWidth does not repeat it, so set the width first when the lengths are
// absolute.
void THtPen::SetDashes(const TSingleArray& ADashes) {
    const float w = GetWidth();
    // A hairline has width 0; dividing by it would make every dash infinite.
    const float unit = w == 0 || !std::isfinite(w) ? 1.0f : w;
    Dashes.resize(ADashes.size());
    for (size_t i = 0; i < ADashes.size(); ++i) Dashes[i] = ADashes[i] / unit;
}

// The caller owns the copy.
THtPen* THtPen::Clone() const {
    std::unique_ptr<THtPen> p(ClassType()->Create(GetColor(), GetWidth()));
    p->SetLineJoin(GetLineJoin());
    p->SetStyle(GetStyle());
    p->SetDashOffset(GetDashOffset());
    p->fMode = fMode;
    // Copied directly because the lengths are already in multiples of the width. SetDashes would
    // divide them again, turning a stored 3 into 1.5 for a pen of width 2.
    p->Dashes = Dashes;
    return p.release();
}

// --- THtFont

THtFont* THtFontClass::Create(const THtCanvasClass* ACanvasClass) const {
    auto* f = new THtFont(ACanvasClass);
    f->AfterConstruction();
    return f;
}

const THtFontClass& THtFont::StaticClass() {
    static const THtFontClass cls("THtFont", &TObject::StaticClass());
    return cls;
}
const THtFontClass* THtFont::ClassType() const { return &StaticClass(); }

// The font owns Brush through a raw pointer. The class forbids copying, since two fonts holding
// the same pointer would both delete it.
THtFont::~THtFont() { delete Brush; }

// Runs after the constructor has finished, so the virtual SetColor reaches a derived class's
// override. The decoration colour 0 resolves to the same black.
void THtFont::AfterConstruction() { SetColor(0xFF000000, 1.0f, 0); }

void THtFont::SetFont(const UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) {
    fFamily = NewFamily;
    Height = NewHeight;
    // There are 96 CSS pixels and 72 points to the inch, so a height of 16 gives 12 points.
    Size = NewHeight * 72 / 96;
    Style = NewStyle;
    if (AScale != 0) Scale = AScale;
}

void THtFont::SetColor(uint32_t NewColor, float NewOpacity, uint32_t NewTextDecorationColor) {
    Color = NewColor;
    Opacity = NewOpacity;
    TextDecorationColor = NewTextDecorationColor != 0 ? NewTextDecorationColor : NewColor;
}

// --- THtImage

THtImage* THtImageClass::NewInstance() const { return new THtImage(); }

// The virtual NewInstance supplies an object of the class this is called on. The unique_ptr frees
// it if AfterConstruction raises.
THtImage* THtImageClass::Create() const {
    std::unique_ptr<THtImage> img(NewInstance());
    img->AfterConstruction();
    return img.release();
}

// OnLoaded is called on a finished object, so a derived class's override receives the data. Empty
// data gives an image without a source stream, the same as Create().
THtImage* THtImageClass::Create(const std::vector<uint8_t>& Data) const {
    std::unique_ptr<THtImage> img(Create());
    if (!Data.empty()) img->OnLoaded(Data);
    return img.release();
}

THtImage* THtImageClass::Create(const UString& Data) const {
    std::unique_ptr<THtImage> img(Create());
    if (!Data.empty()) img->OnLoaded(Data);
    return img.release();
}

const THtImageClass& THtImage::StaticClass() {
    static const THtImageClass cls("THtImage", &TObject::StaticClass());
    return cls;
}
const THtImageClass* THtImage::ClassType() const { return &StaticClass(); }

// Ends in the virtual byte overload, so a class that overrides only that one handles both kinds of
// input.
void THtImage::OnLoaded(const UString& Data) {
    const std::string bytes = UnicodeToAnsi(Data);
    OnLoaded(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Replacing FSource frees the previous stream, so a pointer obtained earlier from GetImageData is
// no longer valid. The format answer is ignored: unrecognised bytes are still kept. Neither
// fLoaded nor State is changed here.
void THtImage::OnLoaded(const std::vector<uint8_t>& Data) {
    FSource = std::make_unique<rtl::TBytesStream>(Data);
    GetFormat(Data);
}

bool THtImage::NextFrame(int32_t) { return false; }

bool THtImage::GetFormat(const std::vector<uint8_t>& Data) {
    // The checks below read up to d[4], so this bound also keeps them inside the data.
    if (Data.size() <= 5) return false;
    const uint8_t* d = Data.data();
    // Lowers ASCII letters only, so that "<SVG" matches as well as "<svg". The tag must be the
    // very first thing in the data; text starting with "<?xml" is not recognised.
    auto lower = [](uint8_t c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (d[0] == 0xFF && d[1] == 0xD8)
        Format = hifJPEG;
    else if (d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G' && d[4] == 0x0D)
        Format = hifPNG;
    else if (d[0] == 'G' && d[1] == 'I' && d[2] == 'F')
        Format = hifGIF;
    else if (d[0] == 'B' && d[1] == 'M')
        Format = hifBitmap;
    else if (d[0] == '<' && lower(d[1]) == 's' && lower(d[2]) == 'v' && lower(d[3]) == 'g')
        Format = hifSVG;
    else
        return false;
    return true;
}

// --- THtBitmap

THtBitmap* THtBitmapClass::Create(int32_t AWidth, int32_t AHeight, bool DIB) const {
    auto* b = new THtBitmap(AWidth, AHeight, DIB);
    b->AfterConstruction();
    return b;
}

// Nil is the answer for a back-end that does not override this, and it tells the caller to use an
// ordinary buffer.
THtBitmap* THtBitmapClass::CreateOnCanvas(TObject*, int32_t, int32_t) const { return nullptr; }

const THtBitmapClass& THtBitmap::StaticClass() {
    static const THtBitmapClass cls("THtBitmap", &TObject::StaticClass());
    return cls;
}
const THtBitmapClass* THtBitmap::ClassType() const { return &StaticClass(); }

int32_t THtBitmap::GetHeight() const { AbstractCall(); }
int32_t THtBitmap::GetWidth() const { AbstractCall(); }
TObject* THtBitmap::GetCanvas() const { AbstractCall(); }
void THtBitmap::FillRect(const TRect&, uint32_t) { AbstractCall(); }
// Does nothing instead of raising like its neighbours, so a back-end that does not override it
// leaves the bitmap's contents as they were.
void THtBitmap::CopyFromCanvas(TObject*, const TRect&) {}
void THtBitmap::DrawOnCanvas(TObject*, const TRectF&, uint8_t, bool) { AbstractCall(); }
void THtBitmap::SetSize(int32_t, int32_t) { AbstractCall(); }

}  // namespace qmt
