// The SVG-writing canvas: shapes and texts go into an SVG buffer instead of
// onto the device context; everything else (images, form controls, clips,
// transforms) still draws through the device-context canvas.
#include <charconv>
#include <limits>
#include "htcanvasGDI.h"
#include "htmlpars.h"
#include "rtl/exceptions.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Size hint of a scene's buffer, in characters.
constexpr int32_t kSceneBufferSize = 65545;

// Rounded (halves to even) into a 32-bit integer; ERangeError when it does not fit.
int32_t RoundChecked(double v) {
    const double r = std::nearbyint(v);
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        throw ERangeError(u"Range check error");
    return static_cast<int32_t>(r);
}

// Appends Name as the body of a single-quoted CSS string that stands in a
// double-quoted XML attribute: CSS escapes for the quote, the backslash and
// control characters, then entities for what the attribute cannot hold.
void AddCSSStringInAttr(THtSVGWriter& W, UStringView Name) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    for (const UChar c : Name) {
        switch (c) {
            case u'\'':
            case u'\\':
                W.AddChar(u'\\');
                W.AddChar(c);
                break;
            case u'"': W.S(u"&quot;"); break;
            case u'&': W.S(u"&amp;"); break;
            case u'<': W.S(u"&lt;"); break;
            case u'>': W.S(u"&gt;"); break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    W.AddChar(u'\\');
                    if (c >= 0x10) W.AddChar(kHex[c >> 4]);
                    W.AddChar(kHex[c & 15]);
                    W.AddChar(u' ');
                } else {
                    W.AddChar(c);
                }
        }
    }
}

// Appends the text escaped for XML content, no-break spaces as plain blanks.
void AddText(THtSVGWriter& W, UStringView Text) {
    size_t from = 0;
    for (size_t i = 0; i < Text.size(); ++i)
        if (Text[i] == u'\u00A0') {
            HtmlEncodeTo(W, Text.substr(from, i - from));
            W.AddChar(u' ');
            from = i + 1;
        }
    HtmlEncodeTo(W, Text.substr(from));
}

uint32_t BrushColor(const THtBrush* Brush) { return Brush ? Brush->Color() : 0; }

}  // namespace

// --- class object

THtCanvas* THtCanvasGDISVGClass::CreateFromCanvas(TObject* ACanvas) const {
    std::unique_ptr<THtCanvasGDISVG> c(new THtCanvasGDISVG(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtCanvasGDISVGClass& THtCanvasGDISVG::StaticClass() {
    static const THtCanvasGDISVGClass cls("THtCanvasGDISVG", &THtCanvasGDI::StaticClass());
    return cls;
}

const THtCanvasClass* THtCanvasGDISVG::ClassType() const { return &StaticClass(); }

// --- the canvas

THtCanvasGDISVG::THtCanvasGDISVG(TObject* ACanvas) : THtCanvasGDI(ACanvas) {}

THtCanvasGDISVG::~THtCanvasGDISVG() = default;

void THtCanvasGDISVG::BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                                 float AScale) {
    THtCanvasGDI::BeginScene(AViewPort, AClipRect, OffsetX, OffsetY, AScale);
    Buf = std::make_unique<THtSVGWriter>(kSceneBufferSize);
}

void THtCanvasGDISVG::DrawPath(const THtPen* Pen, const THtPath* Path) {
    if (!Buf || !Path) return;
    Buf->BeginPath(0, Pen ? Pen->Color() : 0, Pen ? Pen->Width() : 0, UString(), false, UString());
    HtmlEncodeAttrTo(*Buf, Path->AsString());
    Buf->EndPath();
}

void THtCanvasGDISVG::FillPath(const THtBrush* Brush, const THtPath* Path) {
    if (!Buf || !Path) return;
    Buf->BeginPath(BrushColor(Brush), 0, 0, UString(), false, UString());
    HtmlEncodeAttrTo(*Buf, Path->AsString());
    Buf->EndPath();
}

void THtCanvasGDISVG::DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) {
    if (!Buf) return;
    Buf->S(u"<line x1=\"").F(x1).S(u"\" y1=\"").F(y1).S(u"\" x2=\"").F(x2).S(u"\" y2=\"").F(y2).S(u"\"");
    Buf->Stroke(Pen).S(u"/>\r\n");
}

void THtCanvasGDISVG::DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle,
                              float SweepAngle) {
    if (!Buf) return;
    const gdi::POINT c{RoundChecked(double(x) + w / 2 - 0.5), RoundChecked(double(y) + h / 2 - 0.5)};
    const int32_t r = RoundChecked(double(w) / 2 - 0.1);
    const gdi::POINT s = GetPositionForAngle(c, r, StartAngle);
    const gdi::POINT e = GetPositionForAngle(c, r, StartAngle + SweepAngle);
    // Angles run clockwise: a negative sweep goes the other way round.
    const int32_t large = std::fabs(SweepAngle) >= 180 ? 1 : 0;
    const int32_t sweep = SweepAngle >= 0 ? 1 : 0;
    // An arc is only stroked; SVG would fill a path without a fill attribute.
    Buf->S(u"<path fill=\"none\"").Stroke(Pen).S(u" d=\"M").FS(float(s.x)).FS(float(s.y));
    Buf->Arc(w / 2, h / 2, 0, large, sweep, float(e.x), float(e.y)).S(u"\"/>");
}

void THtCanvasGDISVG::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    if (!Buf) return;
    Buf->S(u"<ellipse cx=\"").F(x + w / 2).S(u"\" cy=\"").F(y + h / 2).S(u"\" rx=\"").F(w / 2);
    Buf->S(u"\" ry=\"").F(h / 2).S(u"\" fill=\"").Color(BrushColor(Brush)).S(u"\"/>");
}

void THtCanvasGDISVG::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    if (!Buf) return;
    Buf->S(u"<ellipse cx=\"").F(x + w / 2).S(u"\" cy=\"").F(y + h / 2).S(u"\" rx=\"").F(w / 2);
    Buf->S(u"\" ry=\"").F(h / 2).S(u"\" fill=\"none\"").Stroke(Pen).S(u"/>");
}

void THtCanvasGDISVG::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    if (!Buf) return;
    Buf->S(u"<rect x=\"").F(x).S(u"\" y=\"").F(y).S(u"\" width=\"").F(w).S(u"\" height=\"").F(h);
    Buf->S(u"\" fill=\"").Color(BrushColor(Brush)).S(u"\"/>");
}

void THtCanvasGDISVG::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    if (!Buf) return;
    Buf->S(u"<rect fill=\"none\" x=\"").F(x).S(u"\" y=\"").F(y).S(u"\" width=\"").F(w).S(u"\" height=\"").F(h);
    Buf->S(u"\"").Stroke(Pen).S(u"/>");
}

void THtCanvasGDISVG::RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) {
    if (!Buf) return;
    Buf->S(u"<rect fill=\"none\" x=\"").F(R.Left).S(u"\" y=\"").F(R.Top).S(u"\" width=\"").F(R.Right - R.Left);
    Buf->S(u"\" height=\"").F(R.Bottom - R.Top).S(u"\" rx=\"").F(RadiusX).S(u"\" ry=\"").F(RadiusY).S(u"\"");
    Buf->Stroke(Pen).S(u"/>");
}

void THtCanvasGDISVG::DrawString(const UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar,
                                 int32_t ALength, bool /*RTL*/, bool /*Ellipsis*/) {
    if (!Buf || !Font) return;
    // ALength characters from the 1-based AFirstChar, clamped to the text; below 0 the rest.
    const size_t from = std::min(size_t(std::max(AFirstChar, 1) - 1), s.size());
    const size_t count = ALength < 0 ? s.size() - from : std::min(size_t(ALength), s.size() - from);
    THtSVGWriter& W = *Buf;
    W.S(u"<text x=\"").F(R.Left).S(u"\" y=\"").F(R.Top + Font->Ascent).S(u"\" fill=\"").Color(Font->Color);
    W.S(u"\" style=\"font-family: '");
    AddCSSStringInAttr(W, Font->RealName);
    W.S(u"'; font-size: ").F(Font->Size).S(u"pt;");
    const THtFontStyles st = Font->Style;
    if (st.Contains(hfsBold)) W.S(u"font-weight: bold;");
    if (st.Contains(hfsItalic)) W.S(u"font-style: italic;");
    if (st.Contains(hfsUnderline) && st.Contains(hfsStrikeOut))
        W.S(u"text-decoration: underline line-through;");
    else if (st.Contains(hfsUnderline))
        W.S(u"text-decoration: underline;");
    else if (st.Contains(hfsStrikeOut))
        W.S(u"text-decoration: line-through;");
    W.S(u"\">");
    AddText(W, UStringView(s).substr(from, count));
    W.S(u"</text>\r\n");
}

void THtCanvasGDISVG::SavetoFile(const UString& FileName, int32_t AWidth, int32_t AHeight) {
    std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";
    out += "<svg version=\"1.0\" xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    auto addInt = [&out](int32_t v) {
        char digits[12];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    };
    addInt(AWidth);
    out += "\" height=\"";
    addInt(AHeight);
    out += "\">";
    // Before any scene there is nothing to write: an empty document.
    if (Buf) Buf->AppendUTF8To(out);
    out += "</svg>";
    StrtoFileA(out, FileName);
}

}  // namespace qmt
