// The SVG writer: SVG fragments built with locale-independent numbers.
#include <iterator>
#include "htcanvas/internal.h"
#include "htmlpars.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// Appends SVG markup to the buffer inherited from TFastString. Path commands and whole elements
// are composed from a few small appenders, each returning the writer so that calls chain. Numbers
// take one of two routes, a direct one into the buffer and a slower one through FormatFloat, and
// both must give the same text. A path may be built in steps: BeginPath leaves the quote of its d
// attribute open, the path commands fill it, and EndPath closes it.
QMT_IMPLEMENT_CLASS(THtSVGWriter, TFastString)

namespace {

// Built on the first call and shared from then on. A thousand separator of 0 stands for none,
// since grouping would break up a coordinate.
const TFormatSettings& SVGFormatSettings() {
    static const TFormatSettings fs = [] {
        TFormatSettings s = TFormatSettings::Create();
        s.DecimalSeparator = u'.';
        s.ThousandSeparator = 0;
        return s;
    }();
    return fs;
}

UString FormatSVGNumber(UStringView Pattern, float Value) {
    // SVG has no infinity or NaN: coordinates that overflowed write as the largest float.
    constexpr float kMax = std::numeric_limits<float>::max();
    // NaN has to be caught first: it fails both comparisons in clamp and would come out unchanged.
    Value = std::isnan(Value) ? 0.0f : std::clamp(Value, -kMax, kMax);
    UString s = Trim(FormatFloat(Pattern, Value, SVGFormatSettings()));
    std::replace(s.begin(), s.end(), u',', u'.');
    if (s == u"-0") s.erase(0, 1);  // a tiny negative rounds to a signed zero
    return s;
}

}  // namespace

UString THtSVGWriter::FormatNumber(float Value) { return FormatSVGNumber(u"0.####", Value); }
UString THtSVGWriter::FormatWidth(float Value) { return FormatSVGNumber(u"0.##", Value); }

THtSVGWriter& THtSVGWriter::S(UStringView Value) {
    Add(Value);
    return *this;
}
// Works on an integer count of the smallest decimal and fills buf from its end backwards. With 4
// decimals 12.5 becomes 125000: the remainder 5000 shrinks to 5, then ".", "2" and "1" go in
// front, giving "12.5". The range test is negated so that NaN, which fails every comparison, also
// takes the slow route.
THtSVGWriter& THtSVGWriter::AddRounded(float Value, int Decimals) {
    // Numbers are written by the million: below 10^9 they go straight into
    // the buffer. Value x 10^Decimals (at most 10^4) is exact in a double
    // (24 + 14 bits), so rounding it half away from zero rounds as the
    // picture "0.####" (or "0.##") does.
    if (!(std::fabs(Value) < 1e9f)) return S(Decimals == 4 ? FormatNumber(Value) : FormatWidth(Value));
    static const double kScale[] = {1, 10, 100, 1000, 10000};
    const uint64_t unit = static_cast<uint64_t>(kScale[Decimals]);
    // Stays below 10^13 in magnitude, so the cast cannot overflow.
    const int64_t scaled = static_cast<int64_t>(std::round(static_cast<double>(Value) * kScale[Decimals]));
    uint64_t u = static_cast<uint64_t>(scaled < 0 ? -scaled : scaled);
    // The longest text is 15 characters: a sign, nine integer digits, the point and four decimals.
    UChar buf[24];
    UChar* const end = buf + std::size(buf);
    UChar* p = end;
    uint64_t frac = u % unit;
    // A whole number gets neither a point nor decimals.
    if (frac != 0) {
        int digits = Decimals;
        // Drops trailing zeros; it ends because frac is not 0 here.
        for (; frac % 10 == 0; frac /= 10) --digits;
        // Counts by digits, not until frac runs out, to keep leading zeros: 1.05 has frac 500, cut
        // to 5 with two digits left, and writes "05".
        for (; digits > 0; --digits, frac /= 10) *--p = static_cast<UChar>(u'0' + frac % 10);
        *--p = u'.';
    }
    u /= unit;
    // Runs at least once, so 0.5 keeps its leading zero and 0 writes "0".
    do {
        *--p = static_cast<UChar>(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    // The sign comes from the rounded value: -0.00001 rounds to 0 and writes "0", as
    // FormatSVGNumber does.
    if (scaled < 0) *--p = u'-';
    Add(UStringView(p, static_cast<size_t>(end - p)));
    return *this;
}

THtSVGWriter& THtSVGWriter::F(float Value) { return AddRounded(Value, 4); }
// The trailing space separates this number from the next one in path data.
THtSVGWriter& THtSVGWriter::FS(float Value) {
    F(Value);
    AddChar(u' ');
    return *this;
}

// Move(10, 20.5) appends "M10 20.5 ".
THtSVGWriter& THtSVGWriter::Move(float x, float y) { return S(u"M").FS(x).FS(y); }
THtSVGWriter& THtSVGWriter::MoveRel(float dx, float dy) { return S(u"m").FS(dx).FS(dy); }
THtSVGWriter& THtSVGWriter::LineTo(float x, float y) { return S(u"L").FS(x).FS(y); }
THtSVGWriter& THtSVGWriter::LineRel(float dx, float dy) { return S(u"l").FS(dx).FS(dy); }
THtSVGWriter& THtSVGWriter::H(float Value) { return S(u"H").FS(Value); }
THtSVGWriter& THtSVGWriter::HRel(float Delta) { return S(u"h").FS(Delta); }
THtSVGWriter& THtSVGWriter::V(float Value) { return S(u"V").FS(Value); }
THtSVGWriter& THtSVGWriter::VRel(float Delta) { return S(u"v").FS(Delta); }
THtSVGWriter& THtSVGWriter::Arc(float rx, float ry, float angle, int32_t large, int32_t sweep, float x, float y) {
    return S(u"A").FS(rx).FS(ry).FS(angle).FS(static_cast<float>(large)).FS(static_cast<float>(sweep)).FS(x).FS(y);
}
THtSVGWriter& THtSVGWriter::Z() { return S(u"z"); }

THtSVGWriter& THtSVGWriter::Color(uint32_t AColor) { return S(htmlColortoStr(AColor)); }

// Value goes out unchanged, so texts must pass through HtmlEncodeAttr before they get here.
THtSVGWriter& THtSVGWriter::AddAttr(UStringView Name, UStringView Value) {
    AddChar(u' ');
    Add(Name);
    Add2Char(u'=', u'"');
    Add(Value);
    AddChar(u'"');
    return *this;
}

// Writes both attributes even for 0, and the width with up to four decimals where FillAndStroke
// keeps two.
THtSVGWriter& THtSVGWriter::Stroke(uint32_t AColor, float AWidth) {
    return S(u" stroke=\"").Color(AColor).S(u"\" stroke-width=\"").F(AWidth).S(u"\"");
}

// A null pen adds nothing and the chain goes on.
THtSVGWriter& THtSVGWriter::Stroke(const THtPen* APen) {
    return APen ? Stroke(APen->Color(), APen->Width()) : *this;
}

THtSVGWriter& THtSVGWriter::FillAndStroke(uint32_t Fill, uint32_t Stroke, float StrokeWidth) {
    if (Fill != 0) AddAttr(u"fill", htmlColortoStr(Fill));
    if (Stroke != 0) AddAttr(u"stroke", htmlColortoStr(Stroke));
    // The test is on the unrounded width, so 0.004 still writes the attribute, as "0".
    if (StrokeWidth != 0) AddAttr(u"stroke-width", FormatWidth(StrokeWidth));
    return *this;
}

THtSVGWriter& THtSVGWriter::Line(float x1, float y1, float x2, float y2, uint32_t Stroke, float StrokeWidth) {
    S(u"<line");
    AddAttr(u"x1", FormatNumber(x1)).AddAttr(u"y1", FormatNumber(y1));
    AddAttr(u"x2", FormatNumber(x2)).AddAttr(u"y2", FormatNumber(y2));
    return FillAndStroke(0, Stroke, StrokeWidth).S(u"/>");
}

THtSVGWriter& THtSVGWriter::Circle(float cx, float cy, float r, uint32_t Fill, uint32_t Stroke, float StrokeWidth) {
    S(u"<circle");
    AddAttr(u"r", FormatNumber(r)).AddAttr(u"cx", FormatNumber(cx)).AddAttr(u"cy", FormatNumber(cy));
    return FillAndStroke(Fill, Stroke, StrokeWidth).S(u"/>");
}

THtSVGWriter& THtSVGWriter::Rect(float x, float y, float w, float h, uint32_t Fill, uint32_t Stroke,
                                 float StrokeWidth, const UString& Style) {
    S(u"<rect");
    AddAttr(u"x", FormatNumber(x)).AddAttr(u"y", FormatNumber(y));
    AddAttr(u"width", FormatNumber(w)).AddAttr(u"height", FormatNumber(h));
    FillAndStroke(Fill, Stroke, StrokeWidth);
    if (!Style.empty()) AddAttr(u"style", HtmlEncodeAttr(Style));
    return S(u"/>");
}

THtSVGWriter& THtSVGWriter::BeginPath(uint32_t Fill, uint32_t Stroke, float StrokeWidth, const UString& Style,
                                      bool CrispEdges, const UString& Attr) {
    S(u"<path ");
    // Colour 0 is spelled out as none because SVG by default fills a shape without this attribute
    // in black.
    AddAttr(u"fill", Fill != 0 ? htmlColortoStr(Fill) : UString(u"none"));
    if (Stroke != 0) AddAttr(u"stroke", htmlColortoStr(Stroke));
    // Gives the same text as FormatWidth without a temporary string.
    if (StrokeWidth != 0) S(u" stroke-width=\"").AddRounded(StrokeWidth, 2).AddChar(u'"');
    if (!Style.empty()) AddAttr(u"style", HtmlEncodeAttr(Style));
    if (CrispEdges) AddAttr(u"shape-rendering", u"crispEdges");
    AddChar(u' ');
    Add(Attr);
    return S(u" d=\"");
}

THtSVGWriter& THtSVGWriter::EndPath() { return S(u"\"/>"); }

THtSVGWriter& THtSVGWriter::Path(const UString& APath, uint32_t Fill, uint32_t Stroke, float StrokeWidth) {
    return BeginPath(Fill, Stroke, StrokeWidth, UString(), false, UString())
        .S(HtmlEncodeAttr(UString(APath)))
        .EndPath();
}

THtSVGWriter& THtSVGWriter::Text(float x, float y, const UString& Anchor, const UString& Value, const UString& Style,
                                 const UString& Transform, const UString& Attrs) {
    S(u"<text");
    // The trailing space is harmless, as x and y of a text element are lists of coordinates.
    AddAttr(u"x", FormatNumber(x) + u' ').AddAttr(u"y", FormatNumber(y) + u' ');
    if (!Anchor.empty()) AddAttr(u"text-anchor", HtmlEncodeAttr(Anchor));
    if (!Style.empty()) AddAttr(u"style", HtmlEncodeAttr(Style));
    if (!Transform.empty()) AddAttr(u"transform", HtmlEncodeAttr(Transform));
    if (!Attrs.empty()) {
        AddChar(u' ');
        Add(Attrs);
    }
    return S(u">").S(HtmlEncode(Value)).S(u"</text>");
}

}  // namespace qmt
