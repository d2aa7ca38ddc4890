/*
 * Implements a canvas that writes its calls as text lines into a log instead of drawing, with a
 * font whose metrics are plain fractions of its height, so that results do not depend on installed
 * fonts. Canvas calls are formatted by Record, which can also throw at a chosen call; many shape
 * calls then go on to the base class, which may add lines of its own. Transformation and clip live
 * in one state that SaveState and RestoreState stack and GetClipBounds reads. The canvas class
 * object owns the font cache and the failure counter, and its canvases reach it through Origin.
 */
#include "support/test_canvas.h"
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>

namespace qmt::test {

using namespace qmt::rtl;

// Narrowing to float first gives the shortest text that reads back as the same float: 0.1f widened
// to double prints as 0.1, not 0.10000000149011612. Negative zero becomes 0, so the sign of a zero
// never makes two logs differ.
std::string Num(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    std::string s(buf, r.ptr);
    return s == "-0" ? "0" : s;
}

std::string Hex(uint32_t Color) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(Color));
    return buf;
}

// Quotes inside the text are not escaped.
std::string Quote(const UString& s) { return '"' + Utf16ToUtf8(s) + '"'; }

namespace {

// The bounds of R's four corners under M.
TRectF MappedBounds(const THtMatrixData& M, const TRectF& R) {
    const THtCustomMatrix m(M.m11, M.m12, M.m21, M.m22, M.m31, M.m32);
    // Under a rotation or mirroring any corner can become an extreme, so two opposite corners
    // would not be enough.
    const TPointF p[4] = {m.TransformPoint({R.Left, R.Top}), m.TransformPoint({R.Right, R.Top}),
                          m.TransformPoint({R.Left, R.Bottom}), m.TransformPoint({R.Right, R.Bottom})};
    TRectF b{p[0].X, p[0].Y, p[0].X, p[0].Y};
    for (const TPointF& q : p) {
        b.Left = std::min(b.Left, q.X);
        b.Top = std::min(b.Top, q.Y);
        b.Right = std::max(b.Right, q.X);
        b.Bottom = std::max(b.Bottom, q.Y);
    }
    return b;
}

// Takes the text from the path itself when it is a custom path, else from the custom path it
// carries, else from its own AsString. A null path reads nil.
UString PathText(const THtPath* Path) {
    if (!Path) return u"nil";
    if (const auto* c = dynamic_cast<const THtCustomPath*>(Path)) return c->AsString();
    return Path->CustomPath() ? Path->CustomPath()->AsString() : Path->AsString();
}

}  // namespace

// --- TTestFont

const THtFontClass& TTestFont::StaticClass() {
    struct TCls : THtFontClass {
        using THtFontClass::THtFontClass;
        THtFont* Create(const THtCanvasClass* ACanvasClass) const override {
            auto* f = new TTestFont(ACanvasClass);
            f->AfterConstruction();
            return f;
        }
    };
    static const TCls cls("TTestFont", &THtFont::StaticClass());
    return cls;
}
const THtFontClass* TTestFont::ClassType() const { return &StaticClass(); }

// The base class runs first, so the metrics set here are the ones that stay. A height of 16 gives
// ascent 12, line height 20, descent 8 and a width of 8 for a space. Descent is the remainder, so
// ascent and descent add up to the line height.
void TTestFont::SetFont(const UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) {
    THtFont::SetFont(NewFamily, NewHeight, NewStyle, AScale);
    RealName = NewFamily;
    Ascent = NewHeight * 3 / 4;
    LineHeight = NewHeight * 5 / 4;
    Descent = LineHeight - Ascent;
    SpaceWidth = FixedCharWidth = MinCharWidth = NewHeight / 2;
    Fixed = true;
}

// --- TTestCanvasClass

TTestCanvasClass::~TTestCanvasClass() = default;

// The unique_ptr frees the canvas if a setup step throws. Origin is set after AfterConstruction,
// so nothing recorded before that can count towards FailAt.
THtCanvas* TTestCanvasClass::CreateFromCanvas(TObject* ACanvas) const {
    std::unique_ptr<TTestCanvas> c(new TTestCanvas(ACanvas));
    c->AfterConstruction();
    c->Origin = this;
    c->SetCached(Caching);
    return c.release();
}

const THtBitmapClass* TTestCanvasClass::BitmapClass() const {
    struct TCls : THtBitmapClass {
        using THtBitmapClass::THtBitmapClass;
        THtBitmap* Create(int32_t AWidth, int32_t AHeight, bool DIB) const override {
            return new TTestBitmap(AWidth, AHeight, DIB);
        }
    };
    static const TCls cls("TTestBitmap", &THtBitmap::StaticClass());
    return &cls;
}

// --- TTestBitmap

void TTestBitmap::FillRect(const TRect& R, uint32_t Color) {
    Log.push_back("FillRect(" + Num(R.Left) + "," + Num(R.Top) + "," + Num(R.Right) + "," + Num(R.Bottom) + "," +
                  Hex(Color) + ")");
}
void TTestBitmap::CopyFromCanvas(TObject*, const TRect& R) {
    Log.push_back("CopyFromCanvas(" + Num(R.Left) + "," + Num(R.Top) + "," + Num(R.Right) + "," + Num(R.Bottom) +
                  ")");
}
void TTestBitmap::DrawOnCanvas(TObject*, const TRectF& R, uint8_t Alpha, bool) {
    Log.push_back("DrawOnCanvas(" + Num(R.Left) + "," + Num(R.Top) + "," + Num(R.Right) + "," + Num(R.Bottom) + "," +
                  Num(Alpha) + ")");
}
void TTestBitmap::SetSize(int32_t NewWidth, int32_t NewHeight) {
    // The size fields are set directly here; the base class is not called.
    fW = NewWidth;
    fH = NewHeight;
    Log.push_back("SetSize(" + Num(NewWidth) + "," + Num(NewHeight) + ")");
}

const THtFontClass* TTestCanvasClass::FontClass() const { return &TTestFont::StaticClass(); }
const THtMatrixClass* TTestCanvasClass::MatrixClass() const { return &THtCustomMatrix::StaticClass(); }
const THtPathClass* TTestCanvasClass::PathClass() const { return &THtCustomPath::StaticClass(); }

THtFontCache& TTestCanvasClass::Cache() const {
    // Built on the first request, and only once even when several threads ask together.
    std::call_once(fCacheOnce, [this] { fCache = std::make_unique<THtFontCache>(this); });
    return *fCache;
}

THtFont* TTestCanvasClass::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style,
                                   float ScaleFactor) const {
    return Cache().GetFont(FontName, Size, Style, ScaleFactor);
}

bool TTestCanvasClass::HasFont(const UString& FontName) const { return Cache().HasFont(FontName); }

// Counts half the font height for each UTF-16 unit of the range that lies inside s, so a surrogate
// pair counts twice; the scale is ignored. For 5 characters, first 4 and length 10, last is
// min(13, 5) = 5, so 2 characters at height 16 measure 16. A first of 0 with length 3 covers only
// characters 1 and 2. The 64-bit sums keep a huge length from overflowing.
float TTestCanvasClass::MeasureString(const UString& s, const THtFont* Font, float, int32_t AFirstChar,
                                      int32_t ALength) const {
    if (!Font || ALength <= 0) return 0;
    const int64_t first = std::max<int64_t>(AFirstChar, 1);
    const int64_t last = std::min<int64_t>(int64_t(AFirstChar) + ALength - 1, static_cast<int64_t>(s.size()));
    return last < first ? 0 : static_cast<float>(last - first + 1) * Font->Height / 2;
}

// --- TTestCanvas

TTestCanvasClass& TTestCanvas::StaticClass() {
    static TTestCanvasClass cls("TTestCanvas", &THtCanvas::StaticClass());
    return cls;
}
const THtCanvasClass* TTestCanvas::ClassType() const { return &StaticClass(); }

// A class object apart from StaticClass, with its own font cache and counter; CreateFromCanvas
// hands Caching on to each canvas.
TTestCanvasClass& TTestCanvas::CachingClass() {
    static TTestCanvasClass cls("TTestCachingCanvas", &THtCanvas::StaticClass());
    cls.Caching = true;
    return cls;
}

// Raises nothing until a test sets FailAt. Being a separate object, it leaves the canvases of
// StaticClass unaffected.
TTestCanvasClass& TTestCanvas::RaisingClass() {
    static TTestCanvasClass cls("TTestRaisingCanvas", &THtCanvas::StaticClass());
    return cls;
}

std::unique_ptr<TTestCanvas> TTestCanvas::Make() {
    return std::unique_ptr<TTestCanvas>(static_cast<TTestCanvas*>(StaticClass().CreateFromCanvas(nullptr)));
}

std::vector<std::string> TTestCanvas::Calls(const std::string& Name) const {
    std::vector<std::string> r;
    // The bracket ends the name, so asking for IntersectClip does not also return
    // IntersectClipPath lines.
    const std::string prefix = Name + "(";
    for (const std::string& line : Log)
        if (line.compare(0, prefix.size(), prefix) == 0) r.push_back(line);
    return r;
}

// Writes Name(numbers,extras) without spaces, the numbers always before the texts whatever the
// parameter order of the call. The line is logged before the throw, so a failing call is the last
// one in the log. Callers that change state do so after Record, and a failed call leaves that
// state as it was.
void TTestCanvas::Record(const char* Name, std::initializer_list<double> Args,
                         std::initializer_list<std::string> Extras) {
    std::string line = Name;
    line += '(';
    bool first = true;
    auto sep = [&] {
        if (!first) line += ',';
        first = false;
    };
    for (double a : Args) {
        sep();
        line += Num(a);
    }
    for (const std::string& e : Extras) {
        sep();
        line += e;
    }
    line += ')';
    Log.push_back(std::move(line));
    // Calls that undo state are made from clean-up code, which must not raise.
    const std::string_view name(Name);
    if (name == "RestoreState" || name == "EndScene" || name == "SetSmoothingMode") return;
    // With FailAt 3 the third counted call throws, and later ones pass because the count has moved
    // beyond it. The count belongs to the class object, so it runs on across its canvases until
    // reset, and it stands still while FailAt is 0.
    if (Origin && Origin->FailAt > 0 && ++Origin->CallCount == Origin->FailAt)
        throw Exception(u"test canvas: call " + IntToStr(Origin->FailAt) + u" fails");
}

void TTestCanvas::BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                             float AScale) {
    Record("BeginScene", {double(AViewPort.Left), double(AViewPort.Top), double(AViewPort.Right),
                          double(AViewPort.Bottom), double(AClipRect.Left), double(AClipRect.Top),
                          double(AClipRect.Right), double(AClipRect.Bottom), OffsetX, OffsetY, AScale});
    THtCanvas::BeginScene(AViewPort, AClipRect, OffsetX, OffsetY, AScale);
    // Drops whatever an earlier scene left saved or clipped. The tracked transformation restarts
    // at its default and does not take over RootMatrix, which is set up separately below.
    fState = {};
    fSaved.clear();
    // The scene's base transformation, as drawing back-ends set it.
    if (RootMatrix) {
        RootMatrix->Reset();
        if (AScale != 1 && AScale > 0) RootMatrix->Scale(AScale, AScale);
        const float scale = AScale > 0 ? AScale : 1;
        // The viewport is in target pixels and the offset in document units, so only the offset is
        // scaled: Left 10, OffsetX 5 and scale 2 pass 20. A scale of zero or less counts as 1.
        RootMatrix->Translate(float(AViewPort.Left) + OffsetX * scale, float(AViewPort.Top) + OffsetY * scale);
    }
}

void TTestCanvas::EndScene() {
    Record("EndScene", {});
    THtCanvas::EndScene();
}

// The background colour is logged last, after the scale, because Record puts texts behind numbers.
void TTestCanvas::CachedDraw(TObject*, const TRectF& R, float DocOffsetX, float DocOffsetY, uint32_t BackgroundColor,
                             float ADocScale) {
    Record("CachedDraw", {R.Left, R.Top, R.Right, R.Bottom, DocOffsetX, DocOffsetY, ADocScale}, {Hex(BackgroundColor)});
}

void TTestCanvas::SetSmoothingMode(bool ASmooth) {
    Record("SetSmoothingMode", {ASmooth ? 1.0 : 0.0});
    Smooth = ASmooth;
}

namespace {
// A text object that logs nothing itself: the canvas logs its making and drawing.
class TTestTextObject : public THtTextObject {
public:
    explicit TTestTextObject(const UString& s) : Text(s) {}
    void SetColor(uint32_t, int32_t, int32_t) override {}
    void SetStyle(THtFontStyles, int32_t, int32_t, uint32_t) override {}
    void SetAlignment(THAlign) override {}
    UString Text;
};
}  // namespace

THtTextObject* TTestCanvas::CreateTextObject(const UString& s, THtFont*, const TRectF& R, int32_t AFirstChar,
                                             int32_t ALength, bool, bool) {
    // The object keeps only the part to be drawn, which is what DrawTextObject logs later. It is
    // created after Record, so a call made to fail leaves no object behind.
    const UString part = Copy(s, AFirstChar, ALength);
    Record("CreateTextObject", {R.Left, R.Top, R.Right, R.Bottom}, {Quote(part)});
    return new TTestTextObject(part);
}

void TTestCanvas::DrawTextObject(THtTextObject* TextObject, const TRectF& R, THtFont*) {
    // A null object or one of another type is logged with an empty text.
    const auto* t = dynamic_cast<TTestTextObject*>(TextObject);
    Record("DrawTextObject", {R.Left, R.Top, R.Right, R.Bottom}, {Quote(t ? t->Text : UString())});
}

void TTestCanvas::SetImageColorMatrix(const THtColorMatrix& CM) {
    std::string rows;
    // Each row gets its own brackets, as in (1,0),(0,1), and the whole goes to Record as a single
    // extra.
    for (const auto& row : CM) {
        rows += rows.empty() ? "(" : ",(";
        for (size_t i = 0; i < row.size(); ++i) rows += (i ? "," : "") + Num(row[i]);
        rows += ")";
    }
    Record("SetImageColorMatrix", {}, {rows});
    THtCanvas::SetImageColorMatrix(CM);
}

void TTestCanvas::SaveState() {
    Record("SaveState", {});
    fSaved.push_back(fState);
}

void TTestCanvas::RestoreState() {
    Record("RestoreState", {});
    // A restore without a matching save is logged but changes nothing.
    if (fSaved.empty()) return;
    fState = fSaved.back();
    fSaved.pop_back();
}

// The clip is stored after transformation, so later changes of the transformation do not move it.
// Areas that do not meet leave an inverted rectangle: 0 to 100 cut with 120 to 150 gives Left 120
// and Right 100. It stays empty, since further cuts only raise Left and lower Right.
void TTestCanvas::ClipTo(const TRectF& R) {
    const TRectF b = MappedBounds(fState.Transform, R);
    if (!fState.Clipped) {
        fState.Clip = b;
        fState.Clipped = true;
        return;
    }
    TRectF& c = fState.Clip;
    c = {std::max(c.Left, b.Left), std::max(c.Top, b.Top), std::min(c.Right, b.Right), std::min(c.Bottom, b.Bottom)};
}

void TTestCanvas::IntersectClip(const TRectF& R) {
    Record("IntersectClip", {R.Left, R.Top, R.Right, R.Bottom});
    ClipTo(R);
}

// Only the bounding box of the path is used as the clip, so the tracked area can be larger than
// the path itself. A null path is logged as nil and clips nothing.
void TTestCanvas::IntersectClip(const THtPath* ClipPath) {
    Record("IntersectClipPath", {}, {Quote(PathText(ClipPath))});
    const auto* custom = dynamic_cast<const THtCustomPath*>(ClipPath);
    if (!custom && ClipPath) custom = ClipPath->CustomPath();
    if (!custom) return;  // a path without data: its bounds are unknown
    TRectF b;
    custom->GetBounds(b, nullptr);
    ClipTo(b);
}

void TTestCanvas::SetClip(const TRectF& R) {
    Record("SetClip", {R.Left, R.Top, R.Right, R.Bottom});
    // Clearing the flag makes ClipTo take R as it is instead of cutting it with the old clip.
    fState.Clipped = false;
    ClipTo(R);
}

// Gives the clip in the coordinates now in force, by mapping the stored one back through the
// inverse transformation. With a scale of 2, a clip of 10 to 30 is stored as 20 to 60 and comes
// back as 10 to 30. Under a rotation the result is a box around a box and may exceed the area
// clipped to. Without a clip it returns false and leaves R untouched.
bool TTestCanvas::GetClipBounds(TRectF& R) const {
    if (!fState.Clipped) return false;
    const THtMatrixData& t = fState.Transform;
    THtCustomMatrix inverse(t.m11, t.m12, t.m21, t.m22, t.m31, t.m32);
    // Under a singular transformation nothing can show.
    if (!inverse.Inverse()) {
        R = {0, 0, 0, 0};
        return true;
    }
    THtMatrixData d;
    inverse.GetMatrixData(d);
    const TRectF& c = fState.Clip;
    // An empty or inverted clip must not be mapped: taking minimum and maximum of its corners
    // would turn it into a real area.
    R = c.Left < c.Right && c.Top < c.Bottom ? MappedBounds(d, c) : TRectF{0, 0, 0, 0};
    return true;
}

// The pen style is not part of the line, so it is kept in LastPenStyle. Without a pen, width and
// colour are logged as 0 and the last style stays.
void TTestCanvas::DrawPath(const THtPen* Pen, const THtPath* Path) {
    if (Pen) LastPenStyle = Pen->Style();
    Record("DrawPath", {Pen ? Pen->Width() : 0.0f}, {Hex(Pen ? Pen->Color() : 0), Quote(PathText(Path))});
}

void TTestCanvas::FillPath(const THtBrush* Brush, const THtPath* Path) {
    if (Brush && Brush->Kind == hbGradient) {
        // Gradient(left,top,right,bottom,angle,stop,...,$colour,...)
        std::string line = "Gradient(" + Num(Brush->GradientRect.Left) + "," + Num(Brush->GradientRect.Top) + "," +
                           Num(Brush->GradientRect.Right) + "," + Num(Brush->GradientRect.Bottom) + "," +
                           Num(Brush->Angle);
        for (float p : Brush->GradientPositions) line += "," + Num(p);
        for (uint32_t c : Brush->GradientColors) line += "," + Hex(c);
        // Pushed straight into the log, ahead of the FillPath line it belongs to, so a gradient
        // fill still counts as one call for FailAt.
        Log.push_back(line + ")");
    }
    Record("FillPath", {}, {Hex(Brush ? Brush->Color() : 0), Quote(PathText(Path))});
}

void TTestCanvas::DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) {
    Record("DrawLine", {x1, y1, x2, y2});
    if (Pen) LastPenStyle = Pen->Style();
    // The base class runs after the line is logged, so anything it calls on this canvas appears
    // below it; the other shape methods keep the same order.
    THtCanvas::DrawLine(Pen, x1, y1, x2, y2);
}

void TTestCanvas::DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) {
    Record("DrawArc", {x, y, w, h, StartAngle, SweepAngle});
    THtCanvas::DrawArc(Pen, x, y, w, h, StartAngle, SweepAngle);
}

void TTestCanvas::DrawImage(THtImage* Image, const TRectF& R, float Opacity) {
    Record("DrawImage", {R.Left, R.Top, RWF(R), RHF(R), Opacity});
    THtCanvas::DrawImage(Image, R, Opacity);
}

void TTestCanvas::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    Record("FillEllipse", {x, y, w, h});
    THtCanvas::FillEllipse(Brush, x, y, w, h);
}

void TTestCanvas::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    Record("DrawEllipse", {x, y, w, h});
    THtCanvas::DrawEllipse(Pen, x, y, w, h);
}

void TTestCanvas::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    Record("FillRectangle", {x, y, w, h});
    THtCanvas::FillRectangle(Brush, x, y, w, h);
}

void TTestCanvas::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    Record("DrawRectangle", {x, y, w, h});
    THtCanvas::DrawRectangle(Pen, x, y, w, h);
}

void TTestCanvas::RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) {
    Record("RoundRect", {R.Left, R.Top, R.Right, R.Bottom, RadiusX, RadiusY});
    // The pieces the base class draws the outline from are logged after this line, so a test
    // counting arcs or lines has to allow for them.
    THtCanvas::RoundRect(Pen, R, RadiusX, RadiusY);
}

void TTestCanvas::FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) {
    Record("FillRoundRect", {R.Left, R.Top, R.Right, R.Bottom, RadiusX, RadiusY});
    THtCanvas::FillRoundRect(Brush, R, RadiusX, RadiusY);
}

// Logs only the part of s that is drawn, with the font's colour, or 0 without a font. The two
// flags are not logged.
void TTestCanvas::DrawString(const UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                             bool, bool) {
    Record("DrawString", {R.Left, R.Top, R.Right, R.Bottom},
           {Hex(Font ? Font->Color : 0), Quote(Copy(s, AFirstChar, ALength))});
}

void TTestCanvas::DrawLink(const TRectF& R, const UString& Href, bool IsAnchor) {
    Record("DrawLink", {R.Left, R.Top, R.Right, R.Bottom, IsAnchor ? 1.0 : 0.0}, {Quote(Href)});
}

void TTestCanvas::MatrixTransform(const THtMatrix* M, bool Add) {
    // A null matrix counts as the identity: added it changes nothing, otherwise it resets the
    // transformation.
    THtMatrixData d{1, 0, 0, 1, 0, 0};
    if (M) M->GetMatrixData(d);
    Record("MatrixTransform", {d.m11, d.m12, d.m21, d.m22, d.m31, d.m32, Add ? 1.0 : 0.0});
    // Added, M applies first; else it replaces the transformation.
    if (!Add) {
        fState.Transform = d;
        return;
    }
    const THtMatrixData& o = fState.Transform;
    // t is a copy, so the product is complete before the state is overwritten.
    THtCustomMatrix t(o.m11, o.m12, o.m21, o.m22, o.m31, o.m32);
    const THtCustomMatrix m(d.m11, d.m12, d.m21, d.m22, d.m31, d.m32);
    t.Multiply(&m);
    t.GetMatrixData(fState.Transform);
}

void TTestCanvas::DrawShadow(const THtPath* Path, const THtShadowProps& Props) {
    Record("DrawShadow", {Props.HOffset, Props.VOffset, Props.Blur, Props.Inset ? 1.0 : 0.0},
           {Hex(Props.Color), Quote(PathText(Path))});
}

// The path is left out of the log, so tests see only the rectangle and the radius.
void TTestCanvas::BlurRect(const TRectF& R, const THtPath*, float BlurRadius) {
    Record("BlurRect", {R.Left, R.Top, R.Right, R.Bottom, BlurRadius});
}

void TTestCanvas::CopyRect(const TRectF& RSource, const TRectF& RDest) {
    Record("CopyRect", {RSource.Left, RSource.Top, RSource.Right, RSource.Bottom, RDest.Left, RDest.Top, RDest.Right,
                        RDest.Bottom});
}

void TTestCanvas::NewPage(TCSSOrientation Orientation) {
    // The orientation appears as the number of its enum value.
    Record("NewPage", {double(Orientation)});
    THtCanvas::NewPage(Orientation);
}

void TTestCanvas::EndPaging() { Record("EndPaging", {}); }

bool TTestCanvas::Print(TObject*, const UString& Title) {
    Record("Print", {}, {Quote(Title)});
    // Reports success without printing, so the caller goes on as after a finished job.
    return true;
}

}  // namespace qmt::test
