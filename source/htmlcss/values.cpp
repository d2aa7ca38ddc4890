// CSS values: the token cursor, lengths, borders, backgrounds, gradients, transforms, reflections
// and shadows.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// Turns the tokens of a CSS declaration into typed style values, and compares, copies and resets
// them. A cursor walks the token list; the Decode and Parse methods start at its current token,
// and their loops end when T turns null. Single lengths are read by TMeasure, which works out
// pixels on demand through its Style (zoom, font size, drawing size) and its Parent, the base for
// percentages. Borders, backgrounds, transforms, reflections and shadows are built from those
// measures and from ReadColor, which writes resolved colours back into the tokens, so the token
// list is shared state.
QMT_IMPLEMENT_CLASS(THtBorder, TObject)
QMT_IMPLEMENT_CLASS(TElementBackground, TObject)
QMT_IMPLEMENT_CLASS(TTransform, TObject)
QMT_IMPLEMENT_CLASS(TBoxReflect, TObject)
QMT_IMPLEMENT_CLASS(TElementShadow, TObject)

namespace {

// Document numbers can be any float; products of them must not overflow a Single.
inline float ToSingle(double v) {
    // NaN has to go first: each comparison with it is false, so clamp would hand it back
    // unchanged.
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}
// Rounds before clamping, in 64 bits, so a channel of 300 becomes 255 and -5 becomes 0 instead of
// wrapping around in a byte.
inline uint8_t ByteChannel(double v) { return static_cast<uint8_t>(std::clamp<int64_t>(Round(v), 0, 255)); }

// Steps past the arguments of the function the cursor is on, onto its ")".
void SkipFunction(TCSSTokenSequence& TS) {
    int32_t depth = 0;
    while (TS.Next()) {
        const TCSSTokenType k = TS.T->CType;
        if (k == ctFunction || k == ctOpenPar) {
            if (k == ctOpenPar && depth == 0) continue;  // the function's own "("
            // Only the function token raises the depth, not the "(" after it, or a nested call
            // would count twice. For a(b(1)) the depth goes 0, 1, 0, and the second ")" ends the
            // walk.
            if (k == ctFunction) ++depth;
        } else if (k == ctClosePar) {
            if (depth == 0) return;
            --depth;
        }
    }
}

const TFormatSettings& PointSettings() {
    // Built once and shared. CSS numbers use a point whatever the system's locale says, so both
    // parsing and printing of measures go through these settings.
    static const TFormatSettings s = [] {
        TFormatSettings f;
        f.DecimalSeparator = u'.';
        return f;
    }();
    return s;
}

// Degrees run clockwise from the top: right is 90, bottom 180, left -90. A value outside the cases
// counts as bottom.
float DirectionAngle(TGradientDirection D) {
    switch (D) {
    case gsTop: return 0;
    case gsLeft: return -90;
    case gsRight: return 90;
    case gsBottom: return 180;
    case gsTopLeft: return -45;
    case gsTopRight: return 45;
    case gsBottomLeft: return -135;
    case gsBottomRight: return 135;
    }
    return 180;
}

// Joins two side words in either order, so "left top" and "top left" agree. Two words that make no
// corner, such as left and right, give the first one.
TGradientDirection Corner(TGradientDirection A, TGradientDirection B) {
    auto is = [&](TGradientDirection x, TGradientDirection y) { return (A == x && B == y) || (A == y && B == x); };
    if (is(gsLeft, gsTop)) return gsTopLeft;
    if (is(gsLeft, gsBottom)) return gsBottomLeft;
    if (is(gsRight, gsTop)) return gsTopRight;
    if (is(gsRight, gsBottom)) return gsBottomRight;
    return A;
}

// Side 0..3 named by the word after "border-"; -1 when none.
int32_t BorderSide(const UString& Param) {
    // The caller must have checked that Param starts with "border-", whose 7 characters are cut
    // off here. Corner names match too: "border-top-left-radius" gives 0, so a result alone does
    // not prove that a side was meant.
    const UStringView rest = UStringView(Param).substr(7);
    if (rest.starts_with(u"top")) return 0;
    if (rest.starts_with(u"right")) return 1;
    if (rest.starts_with(u"bottom")) return 2;
    if (rest.starts_with(u"left")) return 3;
    return -1;
}

}  // namespace

// TCSSTokenSequence

void TCSSTokenSequence::Init(TCSSTokens* PTokens, const THtColorConversionProc* AConversion) {
    // The cursor keeps the pointers and copies nothing. The tokens and the conversion must outlive
    // it, and the list must not be resized while T points into it.
    fPTokens = PTokens;
    Conversion = AConversion;
    Count = PTokens ? static_cast<int32_t>(PTokens->size()) : 0;
    Index = 0;
    Eof = Count == 0;
    if (Count > 0) T = &(*PTokens)[0];
}

bool TCSSTokenSequence::Next(int32_t Step) {
    // Saturating, so that no step leaves the range of the index.
    Index = SaturateCast<int32_t>(int64_t(Index) + Step);
    // Outside the list T is null, but Index keeps its place, so a later negative step can come
    // back in. With 3 tokens and Index 3, Next(-1) lands on token 2.
    const bool in = Index >= 0 && Index < Count;
    Eof = !in;
    T = in ? &(*fPTokens)[size_t(Index)] : nullptr;
    return in;
}

// Looks ahead or back without moving the cursor; a place outside the list gives null. The sum is
// made in 64 bits so that it cannot overflow.
PCSSToken TCSSTokenSequence::Peek(int32_t Offset) const {
    const int64_t i = int64_t(Index) + Offset;
    return i >= 0 && i < Count ? &(*fPTokens)[size_t(i)] : nullptr;
}

// The result does not tell whether Color changed. An unknown word leaves Color alone and still
// gives true, while a bare number may set Color and gives false. A function moves the cursor to
// its ")"; other tokens leave it in place, so the caller steps on itself.
bool TCSSTokenSequence::ReadColor(uint32_t& Color) {
    if (!T) return false;
    bool result = true;
    bool set = false;
    switch (T->CType) {
    case ctIdent:
        // The token caches its colour, and 0 means it was not looked up yet. An unknown word
        // caches HtInvalidColor and is not searched again. A word flagged 1 is looked up at each
        // read, since its cached value is not relied on.
        if (T->Color == 0 || T->Flags == 1) {
            if (T->Color == 0 && SameText(T->Name, u"inherit")) return false;
            int32_t isSys = 0;
            T->Color = htmlHextoColorSys(T->Name, isSys);
            T->Flags = isSys;
        }
        if (T->Color != HtInvalidColor) {
            Color = T->Color;
            set = true;
        }
        break;
    case ctHash:
        // The parser resolves hash colours; a token made elsewhere is resolved here once.
        if (T->Color == 0) T->Color = htmlHextoColor(u"#" + T->Name);
        if (T->Color != HtInvalidColor) {
            Color = T->Color;
            set = true;
        }
        break;
    case ctNumber: {
        // "303030": the digits of a colour written without "#".
        const uint32_t c = htmlHextoColor(u"#" + T->Name);
        if (c != HtInvalidColor) {
            Color = c;
            set = true;
        }
        result = false;
        break;
    }
    case ctFunction: {
        uint32_t c = 0;
        int32_t channels = 0;
        while (Next() && T->CType != ctClosePar) {
            const bool pct = T->CType == ctPercentage;
            if (T->CType != ctNumber && !pct) continue;
            const double v = T->AsFloat;
            if (channels < 3) {
                // Each channel is shifted in from the right, red first: rgb(255, 128, 0) grows as
                // FF, FF80, FF8000. A percentage is scaled to 255 before rounding.
                c = (c << 8) | ByteChannel(pct ? v * 255 / 100 : v);
            } else if (channels == 3) {
                // The fourth number is alpha as a fraction or a percentage, and goes into the top
                // byte: 0.5 gives 127.5, rounded to 128. Further numbers are counted but not used.
                const double a = std::clamp(pct ? v / 100 : v, 0.0, 1.0);
                c = (c & 0x00FFFFFFu) | (uint32_t(ByteChannel(a * 255)) << 24);
            }
            ++channels;
        }
        // var(), calc() and other functions without three channels are no colour.
        if (channels < 3) return false;
        // Three channels without alpha mean an opaque colour; left at 0, the top byte would make
        // it fully transparent.
        if (channels == 3) c |= 0xFF000000u;
        Color = c;
        set = true;
        break;
    }
    default:
        return false;
    }
    // The conversion works on the caller's Color only. The token keeps the unconverted value, so
    // reading it again does not convert twice.
    if (set && Conversion && *Conversion) (*Conversion)(Color);
    return result;
}

// TMeasure

void TMeasure::SetAuto(bool Value) {
    // Auto is the absence of mfNotAuto. The number and unit stay as they were, so fValue means
    // nothing by itself until GetAuto has been asked.
    if (Value) Flags -= mfNotAuto;
    else Flags += mfNotAuto;
}

void TMeasure::SetMUnit(TMeasureUnit U) {
    if (U == fMUnit) return;
    fMUnit = U;
    // Pixel values are kept inside the measure, so a change of unit or number must be followed by
    // Reset, or old pixels would be returned.
    Reset();
}

void TMeasure::SetValue(float V) {
    // An equal value returns before the flags are touched. An auto measure whose fValue is 0
    // therefore stays auto after SetValue(0).
    if (V == fValue) return;
    fValue = V;
    Flags += mfNotAuto;
    if (V == 0) Flags += mfZero;
    else Flags -= mfZero;
    Flags -= mfInitial;
    Reset();
}

void TMeasure::SetPixels(int32_t N) { SetFPixels(float(N)); }

void TMeasure::SetFPixels(float V) {
    SetValue(V);
    // Set again because SetValue may have returned early: SetFPixels(0) on an auto measure that
    // holds 0 must still end as a given length of 0.
    Flags += mfNotAuto;
    if (V == 0) Flags += mfZero;  // SetValue keeps the flags of an unchanged value
    SetMUnit(muPX);
}

void TMeasure::Assign(const TMeasure& Src) {
    fValue = Src.fValue;
    fMUnit = Src.fMUnit;
    Flags = Src.Flags;
    Reset();  // the pixels follow this owner's zoom, not the source's
    // Parent is taken over from the source while Style stays this measure's own. A caller that
    // needs a different percentage base has to put Parent back afterwards, as the corner radii do.
    Parent = Src.Parent;
}

// Pixels before rounding; HalfEven tells how to round them.
double TMeasure::RawPixels(bool& HalfEven) const {
    HalfEven = false;
    const double z = Style ? Style->Zoom : 1;
    const double v = fValue;
    switch (fMUnit) {
    case muPX: return v * z;
    // A percentage counts from the length Parent points to and takes no zoom of its own: 50 with a
    // base of 200 gives 100. Without a base it is 0.
    case muPercent: return Parent ? v * *Parent / 100 : 0;
    case muIN: return v * z * 96;
    case muMM: return v * z * 96 / 25.4;
    // Absolute units rest on 96 pixels to the inch and 72 points to the inch, so 12pt is 12 * 96 /
    // 72 = 16 pixels at zoom 1.
    case muPt: return v * z * 96 / 72;
    case muCM: return v * z * 96 / 2.54;
    case muPC: return v * z * 16;
    // An ex is a fixed 11 pixels before zoom; the font is not asked.
    case muEX: return v * z * 11;
    case muEM: {
        if (!Style) return v * 16;  // no owner: the usual medium font
        // A font size in em counts from the parent style's size, since counting from its own would
        // make it depend on itself. Without a parent style the base is *Parent when set, else this
        // style's IntFontSize.
        if (this == &Style->FontSize) {
            if (const TBaseElementStyle* ps = ParentStyleOf(*Style); ps && ps != Style)
                return MathRound(ps->IntFontSize) * v * z;
            HalfEven = z == 1;
            return v * (Parent ? *Parent : Style->IntFontSize) * z;
        }
        HalfEven = z == 1;
        return v * z * Style->IntFontSize;
    }
    case muREM:
        if (!Style) return v * 16;
        if (ParentStyleOf(*Style)) {
            const TBaseElementStyle* root = RootStyleOf(*Style);
            // The root's computed size: its IntFontSize is the base its own
            // percentages count from, not its size.
            return (root ? root->FontSize.GetPixels() : 13) * v * z;
        }
        // The root style has no root above it to ask. Reading its own FontSize here would come
        // straight back to this case when that size is itself in rem, so a fixed base of 13 is
        // used.
        return v * z * 13;
    case muVW: case muVH: {
        if (!Style) return 0;
        float w = 0, h = 0;
        ElementDrawSize(*Style, w, h);
        // With a drawing width of 800, zoom 1 and a scale factor of 2, 50vw gives 50 * 800 / 100 /
        // 2 = 200.
        return v * z * (fMUnit == muVW ? w : h) / 100 / Style->ScaleFactor();
    }
    default: return v;  // ms, s, deg and plain numbers
    }
}

int32_t TMeasure::ComputePixels() const {
    bool halfEven = false;
    const double p = RawPixels(halfEven);
    // Both roundings differ only on ties, so RawPixels decides which one applies; em lengths at
    // zoom 1 take Round32. The result is also kept in xPixels.
    xPixels = halfEven ? Round32(p) : MathRound(p);
    return xPixels;
}

float TMeasure::ComputeFPixels() const {
    // Pixels, most lengths of a box, without the walk through every unit.
    if (fMUnit == muPX) return xFPixels = ToSingle(double(fValue) * (Style ? double(Style->Zoom) : 1));
    // Times, angles and bare numbers have no length here, though ComputePixels still rounds their
    // value: 45deg gives 0 from this method and 45 from that one.
    if (fMUnit == muMS || fMUnit == muS || fMUnit == muDeg || fMUnit == muNone) return 0;
    bool halfEven = false;
    return ToSingle(RawPixels(halfEven));
}

void TMeasure::Decode(TCSSTokenSequence& TS) {
    // All earlier flags go, so an old inherit or position word cannot linger. The number and unit
    // stay as they were when the token is null or of a kind not handled below. The cursor is not
    // moved.
    Flags = {mfNotAuto};
    Reset();
    const TCSSToken* t = TS.T;
    auto put = [&](float v, TMeasureUnit u) {
        fValue = v;
        fMUnit = u;
    };
    if (t) switch (t->CType) {
        case ctNumber: put(t->AsFloat, muPX); break;
        case ctPercentage: put(t->AsFloat, muPercent); break;
        case ctDimension: put(t->AsFloat, t->MUnit); break;
        case ctFunction: Flags = {}; break;  // calc() and the like are not computed
        case ctIdent: {
            const UString w = LowerAZ(t->Name);
            // The word "medium" has two meanings: 18 pixels for a font size and 2 for other
            // measures, such as a border's width. Only the address tells which measure this is.
            const bool fontSize = Style && this == &Style->FontSize;
            if (w == u"auto") {
                fValue = 0;
                Flags = {};
            } else if (w == u"inherit") Flags += mfInherit;
            else if (w == u"initial") Flags += mfInitial;
            else if (w == u"normal") Flags = {};
            else if (w == u"left") SetPosition(*this, 0, mfLeft);
            else if (w == u"center") SetPosition(*this, 50, mfCenter);
            else if (w == u"right") SetPosition(*this, 100, mfRight);
            else if (w == u"top") SetPosition(*this, 0, mfTop);
            else if (w == u"bottom") SetPosition(*this, 100, mfBottom);
            else if (w == u"thin") put(1, muPX);
            else if (w == u"thick") put(3, muPX);
            else if (w == u"medium") put(fontSize ? 18 : 2, muPX);
            else if (w == u"xx-small") put(9, muPX);
            else if (w == u"x-small") put(10, muPX);
            else if (w == u"small") put(14, muPX);
            else if (w == u"large") put(22, muPX);
            else if (w == u"xx-large") put(26, muPX);
            else if (w == u"smaller") put(80, muPercent);
            else if (w == u"larger") put(120, muPercent);
            break;
        }
        default: break;
        }
    // Runs for words as well. Auto stores 0 and so carries mfZero without mfNotAuto, which is why
    // readers must test auto before zero, as AsString does.
    if (fValue == 0) Flags += mfZero;
}

void TMeasure::Parse(UStringView s) {
    if (s.empty()) return;
    Reset();
    if (s == u"auto") {
        fValue = 0;
        Flags -= mfNotAuto;
        return;
    }
    if (s == u"inherit") {
        Flags += mfInherit;
        return;
    }
    Flags -= mfInherit;
    // Takes the leading run of digits, points and minus signs as the number and looks at the two
    // characters after it for the unit. In "12.5em" the run has 4 characters, and "e" with "m"
    // picks muEM.
    size_t n = 0;
    while (n < s.size() && (s[n] == u'-' || s[n] == u'.' || (s[n] >= u'0' && s[n] <= u'9'))) ++n;
    if (n == 0) return;
    // A number without a unit stays unitless here, while Decode turns a plain number token into
    // pixels.
    TMeasureUnit u = muNone;
    if (n < s.size()) {
        const UChar a = s[n], b = n + 1 < s.size() ? s[n + 1] : 0;
        static constexpr std::pair<const char16_t*, TMeasureUnit> kUnits[] = {
            {u"cm", muCM}, {u"em", muEM}, {u"ex", muEX}, {u"in", muIN}, {u"mm", muMM}, {u"px", muPX},
            {u"pt", muPt}, {u"pc", muPC}, {u"vw", muVW}, {u"vh", muVH}};
        if (a == u'%') u = muPercent;
        else if (a == u'r') u = muREM;
        else if (a == u's') u = muS;
        else
            for (const auto& [name, unit] : kUnits)
                if (name[0] == a && name[1] == b) u = unit;
    }
    double v = 0;
    // The scan lets through text such as "1.2.3", which is no number. On failure the old number
    // and unit are kept, and nothing below runs.
    if (!TryStrToFloat(s.substr(0, n), v, PointSettings()) || !std::isfinite(v)) return;
    fValue = ToSingle(v);
    fMUnit = u;
    Flags += mfNotAuto;
    if (fValue == 0) Flags += mfZero;
    else Flags -= mfZero;
}

UString TMeasure::AsString() const {
    if (GetAuto()) return u"auto";
    if (Flags.Contains(mfZero)) return u"0";
    // Indexed by TMeasureUnit, so the order must follow that enum up to muNone, whose suffix is
    // empty. A new unit needs its entry at the same place.
    static constexpr const char16_t* kSuffix[] = {u"px", u"%",  u"in", u"mm", u"pt", u"cm", u"em", u"ex",
                                                  u"pc", u"ms", u"s",  u"rem", u"vw", u"vh", u"deg", u""};
    return FormatFloat(u"0.###", fValue, PointSettings()) + kSuffix[fMUnit <= muNone ? fMUnit : muNone];
}

// THtBorderStyle

int32_t THtBorderStyle::W() const {
    if (LineStyle == lsNone) return 0;
    const int32_t w = Width.GetPixels();
    // A thin line must not vanish in whole pixels: a width of 0.3 rounds to 0 and is reported as
    // 1. FW still gives 0.3.
    return w == 0 && Width.GetFPixels() > 0 ? 1 : w;
}

float THtBorderStyle::FW() const { return LineStyle == lsNone ? 0 : Width.GetFPixels(); }

UString THtBorderStyle::CSS() const {
    // Dropping two characters removes the "ls" prefix of the enum name. The width is the computed
    // pixel width, zoom included, not the length as written.
    return EnumName(LineStyle).substr(2) + u" " + htmlColortoStr(Color) + u" " + IntToStr(W()) + u"px";
}

void THtBorderStyle::DecodeStyle(TCSSTokenSequence& TS, bool Reset) {
    if (Reset) {
        LineStyle = lsNone;
        // Clearing the flags makes the width auto, which is how the last step of this method knows
        // whether a width was given.
        Width.Flags = {};
        Width.SetMUnit(muPX);
        Width.Reset();
        Color = 0xFF000000;
    }
    for (; TS.T && TS.T->CType != ctComma; TS.Next()) {
        const TCSSToken* t = TS.T;
        switch (t->CType) {
        case ctIdent:
            // A word can be a line style, a width or a colour, and is tried in that order, so the
            // parts may come in any order. What is neither style nor width goes to ReadColor,
            // which ignores words it does not know.
            if (Keyword(u"ls", t, LineStyle)) break;
            if (IsWord(t, u"thin") || IsWord(t, u"thick")) Width.Decode(TS);
            else TS.ReadColor(Color);
            break;
        case ctNumber: case ctPercentage: case ctDimension: Width.Decode(TS); break;
        case ctHash: case ctFunction: TS.ReadColor(Color); break;
        default: break;
        }
    }
    // A line style without a width gets 3 pixels: "solid red" has no length, so the width is still
    // auto here. Without a line style the width stays auto.
    if (LineStyle != lsNone && Width.GetAuto()) Width.SetPixels(3);
}

// THtBorder

void THtBorder::Assign(const THtBorder& A) {
    for (int i = 0; i < 4; ++i) B[i].Assign(A.B[i]);
}

void THtBorder::Reset() {
    for (THtBorderStyle& s : B) {
        s.LineStyle = lsNone;
        s.Color = 0;
        s.Width.SetAuto(true);
        s.Width.Reset();
        // Square corners, as a new border has: a radius a rule gave before
        // would round the box of a style that no longer says so.
        for (TMeasure* r : {&s.Radius, &s.Radius2}) {
            // The fields are written directly because SetValue would mark the radius as given.
            r->fValue = 0;
            r->fMUnit = muPX;
            r->Flags = {};
            r->Reset();
        }
    }
}

// The property name picks the branch, with the endings tested before the shorthands. Style may be
// null; then only the border itself is filled, and the copies of radius and colour in the style
// and its BorderCollapse are left out.
void THtBorder::Decode(const UString& Param, TCSSTokenSequence& TS, TBaseElementStyle* Style) {
    const UStringView p = Param;
    const int32_t side = p.starts_with(u"border-") ? BorderSide(Param) : -1;
    // Up to four values of the current declaration, each read by Read into index 0..3; a "," ends them.
    auto readFour = [&](auto read) {
        int32_t n = 0;
        while (TS.T && n < 4 && TS.T->CType != ctComma) {
            // A token that read refuses is passed over without using up a side, so stray tokens do
            // not shift the later values.
            if (read(n)) ++n;
            TS.Next();
        }
        return n;
    };
    auto defaultWidths = [&] {
        for (THtBorderStyle& s : B)
            if (s.LineStyle != lsNone && s.Width.GetAuto()) s.Width.SetPixels(3);
    };
    if (p.ends_with(u"-radius")) {
        // A corner given one radius is as high as it is wide: the vertical
        // radius takes the horizontal one's length and keeps its own base,
        // the box's height.
        auto roundCorner = [](THtBorderStyle& s) {
            const float* height = s.Radius2.Parent;
            s.Radius2.Assign(s.Radius);
            s.Radius2.Parent = height;
        };
        if (p == u"border-radius") {
            int32_t n = 0;
            while (TS.T && TS.T->CType != ctComma) {
                // The length after "/" replaces the vertical radius of the corner just read, which
                // roundCorner had set equal to the horizontal one. "10px / 5px" makes corner 0 10
                // wide and 5 high, and RepeatSides then hands both radii on.
                if (IsKindOf(TS.T, ctDelimiter) && TS.T->Name == u"/") {
                    if (n > 0 && IsLength(TS.Peek(1))) {
                        TS.Next();
                        B[n - 1].Radius2.Decode(TS);
                    }
                } else if (n < 4 && (IsLength(TS.T) || TS.T->CType == ctIdent)) {
                    B[n].Radius.Decode(TS);
                    roundCorner(B[n]);
                    ++n;
                }
                TS.Next();
            }
            RepeatSides(n, [&](int to, int from) {
                B[to].Radius.Assign(B[from].Radius);
                B[to].Radius2.Assign(B[from].Radius2);
            });
            // The style keeps one radius in pixels, that of the top left corner, and only when at
            // least one value was read.
            if (Style && n > 0) Style->fBorderRadius = B[0].Radius.GetFPixels();
            return;
        }
        // Corners share the array with the sides and run clockwise from the top left, so B[1]
        // holds both the right side and the top right corner.
        static constexpr const char16_t* kCorners[] = {u"border-top-left-radius", u"border-top-right-radius",
                                                       u"border-bottom-right-radius", u"border-bottom-left-radius"};
        for (int i = 0; i < 4; ++i)
            if (p == kCorners[i] && TS.T) {
                B[i].Radius.Decode(TS);
                roundCorner(B[i]);
            }
        return;
    }
    if (p.ends_with(u"-color")) {
        if (p == u"border-color") {
            // Colours are read into a copy that starts with the present ones. When no value
            // counts, the sides keep what they had.
            uint32_t c[4] = {B[0].Color, B[1].Color, B[2].Color, B[3].Color};
            int32_t n = 0;
            while (TS.T && n < 4 && TS.ReadColor(c[n])) {
                ++n;
                TS.Next();
            }
            RepeatSides(n, [&](int to, int from) { c[to] = c[from]; });
            if (n == 0) return;
            for (int i = 0; i < 4; ++i) B[i].Color = c[i];
            if (Style) Style->fBorderColor = c[0];
        } else if (side >= 0) {
            TS.ReadColor(B[side].Color);
        }
        return;
    }
    if (p.ends_with(u"-width")) {
        if (p == u"border-width") {
            const int32_t n = readFour([&](int32_t i) {
                if (!IsLength(TS.T) && TS.T->CType != ctIdent) return false;
                B[i].Width.Decode(TS);
                return true;
            });
            RepeatSides(n, [&](int to, int from) { B[to].Width.Assign(B[from].Width); });
        } else if (side >= 0 && TS.T) {
            B[side].Width.Decode(TS);
        }
        return;
    }
    if (p.ends_with(u"-style")) {
        if (p == u"border-style") {
            const int32_t n = readFour([&](int32_t i) { return Keyword(u"ls", TS.T, B[i].LineStyle); });
            RepeatSides(n, [&](int to, int from) { B[to].LineStyle = B[from].LineStyle; });
            // Without this, "border-style: solid" alone would leave the widths auto. Widths given
            // earlier are not auto and are kept, and a later border-width replaces the 3 pixels.
            defaultWidths();
        } else if (side >= 0) {
            Keyword(u"ls", TS.T, B[side].LineStyle);
        }
        return;
    }
    if (p == u"border-collapse") {
        if (Style) Keyword(u"bc", TS.T, Style->BorderCollapse);
        return;
    }
    if (p == u"border" || (side >= 0 && (p == u"border-top" || p == u"border-right" || p == u"border-bottom" ||
                                         p == u"border-left"))) {
        // The value is read once into a copy and then handed out part by part. Copying whole sides
        // would also overwrite the radii, and Assign lets each Width keep its own Style.
        THtBorderStyle s = B[0];
        s.DecodeStyle(TS, true);
        for (int i = 0; i < 4; ++i)
            if (side < 0 || side == i) {
                B[i].Width.Assign(s.Width);
                B[i].LineStyle = s.LineStyle;
                B[i].Color = s.Color;
            }
    }
}

UString THtBorder::CSS() const {
    static constexpr const char16_t* kNames[] = {u"border-top: ", u"border-right: ", u"border-bottom: ",
                                                 u"border-left: "};
    UString r;
    for (int i = 0; i < 4; ++i)
        if (B[i].LineStyle != lsNone) r += kNames[i] + B[i].CSS() + u";";
    return r;
}

bool THtBorder::Same(const THtBorder& A) const {
    for (int i = 0; i < 4; ++i) {
        const THtBorderStyle &a = B[i], &b = A.B[i];
        if (a.LineStyle != b.LineStyle || a.Color != b.Color || a.Width.fValue != b.Width.fValue ||
            a.Radius.fValue != b.Radius.fValue)
            return false;
    }
    return true;
}

// TGradient, TElementBackground

bool TGradient::Same(const TGradient& G) const {
    // The stop counts must be equal before the loop, which indexes both lists with the same
    // number.
    if (Direction != G.Direction || Angle != G.Angle || Colors.size() != G.Colors.size()) return false;
    for (size_t i = 0; i < Colors.size(); ++i) {
        const TGradientStop &a = Colors[i], &b = G.Colors[i];
        if (a.Color != b.Color || a.Pos.fValue != b.Pos.fValue || a.Pos.fMUnit != b.Pos.fMUnit ||
            a.Pos.GetAuto() != b.Pos.GetAuto())
            return false;
    }
    return true;
}

namespace {

// The direction words after "(" of a gradient: an optional "to", one or two side words.
bool ReadGradientDirection(TCSSTokenSequence& TS, TGradient& G) {
    // On success the cursor stands after the direction words. On failure G is unchanged, but a
    // leading "to" has already been passed.
    const bool to = IsWord(TS.T, u"to");
    if (to) TS.Next();
    TGradientDirection d1 = gsBottom, d2 = gsBottom;
    if (!Keyword(u"gs", TS.T, d1)) return false;
    TS.Next();
    if (Keyword(u"gs", TS.T, d2)) {
        d1 = Corner(d1, d2);
        TS.Next();
    } else if (!to && d1 == gsTop) {
        d1 = gsBottom;  // the old form names the side it starts from
    }
    // Direction and Angle are set together so that they agree: "to left top" becomes gsTopLeft
    // with -45.
    G.Direction = d1;
    G.Angle = DirectionAngle(d1);
    return true;
}

// "linear-gradient(...)", the cursor on the function; false when a stop's colour cannot be read.
bool ParseLinearGradient(TCSSTokenSequence& TS, TGradient& G) {
    G.Angle = 180;
    G.Direction = gsBottom;
    G.Colors.clear();
    TS.Next();
    if (IsKindOf(TS.T, ctOpenPar)) TS.Next();
    // An angle is looked for only when no side word was found. It sets Angle alone, and Direction
    // stays at gsBottom.
    if (!ReadGradientDirection(TS, G) && IsKindOf(TS.T, ctDimension) && TS.T->MUnit == muDeg) {
        G.Angle = TS.T->AsFloat;
        TS.Next();
    }
    bool ok = true;
    // ReadColor leaves the cursor on the ")" of an rgb() stop, and the step of this loop passes
    // it, so only the gradient's own ")" ends the list.
    for (; TS.T && TS.T->CType != ctClosePar; TS.Next()) {
        const TCSSTokenType k = TS.T->CType;
        if (k == ctIdent || k == ctHash || k == ctFunction) {
            TGradientStop stop;
            // The first unreadable colour ends the gradient. Stops read before it remain and still
            // get their positions below.
            if (!TS.ReadColor(stop.Color)) {
                ok = false;
                break;
            }
            G.Colors.push_back(stop);
        } else if ((k == ctPercentage || k == ctDimension) && !G.Colors.empty()) {
            G.Colors.back().Pos.Decode(TS);
        }
    }
    const size_t n = G.Colors.size();
    for (size_t i = 0; i < n; ++i) {
        TMeasure& pos = G.Colors[i].Pos;
        // Only stops without a position are spread, each by its place in the whole list. Three
        // bare colours get 0, 50 and 100; "red, green 20%, blue" gives 0, 20 and 100.
        if (!pos.GetAuto()) continue;
        pos.Flags = {mfNotAuto};
        pos.fMUnit = muPercent;
        // The test for more than one stop avoids a division by zero; a single stop sits at 0.
        pos.fValue = n > 1 ? float(double(i) * 100 / double(n - 1)) : 0;
        if (pos.fValue == 0) pos.Flags += mfZero;
    }
    return ok;
}

// Decodes the token at Index into M, the cursor back where it was.
void DecodeAt(TMeasure& M, TCSSTokenSequence& TS, int32_t Index) {
    const int32_t here = TS.Index;
    // Index must lie inside the list, because T is used right away without a null test. The caller
    // passes only indexes it has visited.
    TS.Next(Index - here);
    // Plain numbers are rounded to whole pixels here, and "middle" is handled apart because
    // TMeasure::Decode does not know that word.
    if (TS.T->CType == ctNumber) M.SetPixels(MathRound(TS.T->AsFloat));
    else if (IsWord(TS.T, u"middle")) {
        M.Flags = {mfNotAuto};
        SetPosition(M, 50, mfCenter);
        M.Reset();
    } else M.Decode(TS);
    // The way back is a relative step from the new Index. It also works when the cursor had
    // already run past the end, and T is then null again.
    TS.Next(here - TS.Index);
}

}  // namespace

void TElementBackground::Parse(TCSSTokenSequence& TS) {
    // A first token starting with "-", such as a vendor-prefixed function, makes the whole
    // declaration be ignored, with the former background kept.
    if (!TS.T || (!TS.T->Name.empty() && TS.T->Name[0] == u'-')) return;
    Gradient.Colors.clear();
    // Only the token indexes are noted in the loop, -1 for none, and decoded afterwards. An
    // undecided value goes to x while x is free, else to y, so "center top" and "top center" both
    // give x the center and y the top.
    int32_t x = -1, y = -1;
    auto position = [&](bool vertical) { (vertical ? y : x) = TS.Index; };
    for (bool more = true; more && TS.T; TS.Next()) {
        const TCSSToken* t = TS.T;
        switch (t->CType) {
        case ctIdent:
            // This word drops colour and image and ends the reading at once, so positions noted
            // before it are not decoded.
            if (IsWord(t, u"none")) {
                Color = HtNoneColor;
                Image.clear();
                return;
            }
            // A word whose colour the token already holds is taken as a colour before the keyword
            // tests; the final else still tries unknown words as colours.
            if (t->Color != 0) TS.ReadColor(Color);
            else if (Keyword(u"br", t, BgRepeat) || Keyword(u"bo", t, Origin) || Keyword(u"ba", t, Attachment)) {
            } else if (IsWord(t, u"left") || IsWord(t, u"right")) position(false);
            else if (IsWord(t, u"top") || IsWord(t, u"bottom") || IsWord(t, u"middle")) position(true);
            else if (IsWord(t, u"center")) position(x >= 0);
            else TS.ReadColor(Color);
            break;
        case ctNumber: case ctDimension: position(x >= 0); break;
        case ctHash: TS.ReadColor(Color); break;
        case ctURI: Image = HTTPDecode(t->Name); break;
        case ctFunction: {
            const UString name = LowerAZ(t->Name);
            if (name == u"linear-gradient") {
                more = ParseLinearGradient(TS, Gradient);
            } else if (name == u"blur") {
                // The argument sits two tokens on, after the name and the "(". It is peeked at so
                // that SkipFunction can still start from the function token.
                if (const TCSSToken* a = TS.Peek(2); IsLength(a)) Blur = a->AsFloat;
                SkipFunction(TS);
            } else if (name.starts_with(u"rgb")) {
                TS.ReadColor(Color);
            } else {
                // Arguments of other functions must be skipped, or their numbers would be taken
                // for positions and their words for colours.
                SkipFunction(TS);
            }
            break;
        }
        default: break;
        }
        // Leaves before the loop's own step, so the cursor stays where the gradient failed.
        if (!more) break;
    }
    if (x >= 0) DecodeAt(PositionX, TS, x);
    if (y >= 0) DecodeAt(PositionY, TS, y);
}

bool TElementBackground::Present() const {
    // The top byte is alpha, and a colour with alpha 0 paints nothing. HtNoneColor is a marker and
    // is ruled out by name, whatever its bits are.
    return (Color != HtNoneColor && (Color >> 24) != 0) || !Gradient.Colors.empty() || !Image.empty();
}

void TElementBackground::Assign(const TElementBackground& B) {
    Color = B.Color;
    Image = B.Image;
    Gradient = B.Gradient;
    BgRepeat = B.BgRepeat;
    Origin = B.Origin;
    Attachment = B.Attachment;
    BackgroundSize = B.BackgroundSize;  // a change of size must repaint
    SizeX.Assign(B.SizeX);
    SizeY.Assign(B.SizeY);
    PositionX.Assign(B.PositionX);
    PositionY.Assign(B.PositionY);
    Blur = B.Blur;
}

void TElementBackground::Reset() {
    // Clears all that Present looks at, together with fImage and Blur. Size, position, repeat,
    // origin and attachment keep their values.
    Color = HtTransparentColor;
    Image.clear();
    fImage.clear();
    Gradient.Colors.clear();
    Blur = 0;
}

// TTransform

void TTransform::Decode(TCSSTokenSequence& TS) {
    Items.clear();
    TTransformType tt = ttNone;
    // Reads one item after another and stops at the first token that names no transform, which
    // includes the end of the list.
    while (Keyword(u"tt", TS.T, tt)) {
        TTransformItem& item = Items.emplace_back();
        item.TransformType = tt;
        const bool call = TS.T->CType == ctFunction;
        TS.Next();
        if (call) {
            if (IsKindOf(TS.T, ctOpenPar)) TS.Next();
            for (; TS.T && TS.T->CType != ctClosePar; TS.Next()) {
                if (TS.T->CType == ctComma || TS.T->CType == ctSpace) continue;
                TMeasure& m = item.Values.emplace_back();
                // Each value needs its owner, because zoom and em lengths are worked out through
                // Style when pixels are asked for.
                m.Style = Style;
                m.Decode(TS);
            }
            TS.Next();
        }
        // Fills in the missing second argument: translate(10px) becomes 10px and 0, scale(2)
        // becomes 2 and 2. TranslateY and ScaleY look for that argument at index 1.
        if ((tt == ttTranslate || tt == ttTranslate3d || tt == ttScale) && item.Values.size() == 1) {
            TMeasure second = item.Values[0];
            if (tt != ttScale) {
                second.fValue = 0;
                second.Flags += mfZero;
                second.Reset();
            }
            item.Values.push_back(second);
        }
    }
}

void TTransform::DecodeOrigin(TCSSTokenSequence& TS) {
    OriginX.Decode(TS);
    // With a single value OriginY keeps what it held.
    if (TS.Next()) OriginY.Decode(TS);
}

bool TTransform::Same(const TTransform& T) const {
    if (Items.size() != T.Items.size()) return false;
    // Without items the origin has no effect, so two empty transforms are equal whatever their
    // origins.
    if (Items.empty()) return true;
    if (OriginX.Flags != T.OriginX.Flags || OriginY.Flags != T.OriginY.Flags) return false;
    for (size_t i = 0; i < Items.size(); ++i) {
        const TTransformItem &a = Items[i], &b = T.Items[i];
        if (a.TransformType != b.TransformType || a.Values.size() != b.Values.size()) return false;
        for (size_t k = 0; k < a.Values.size(); ++k)
            if (a.Values[k].fValue != b.Values[k].fValue) return false;
    }
    return true;
}

void TTransform::Reset() {
    Items.clear();
    OriginX.Style = Style;
    OriginY.Style = Style;
}

void TTransform::Assign(const TTransform& ATransform) {
    Items = ATransform.Items;
    OriginX.Assign(ATransform.OriginX);
    OriginY.Assign(ATransform.OriginY);
}

PMeasure TTransform::Find(std::initializer_list<std::pair<TTransformType, size_t>> Where) {
    // Items are searched in their order, so the earliest fitting one wins, and the size test
    // passes over items with too few arguments. The pointer leads into Items and must not be kept
    // across a change to that list.
    for (TTransformItem& item : Items)
        for (const auto& [type, arg] : Where)
            if (item.TransformType == type && arg < item.Values.size()) return &item.Values[arg];
    return nullptr;
}

PMeasure TTransform::Require(std::initializer_list<std::pair<TTransformType, size_t>> Where, TTransformType Add,
                             float Value, bool Pixels) {
    if (PMeasure m = Find(Where)) return m;
    // Nothing fits, so an item is added at the end with a start value from the caller: 0 for
    // shifts and rotations, 1 for scales. The added item therefore changes nothing until a value
    // is set.
    TTransformItem& item = Items.emplace_back();
    item.TransformType = Add;
    TMeasure& m = item.Values.emplace_back();
    m.Style = Style;
    m.fValue = Value;
    // Without Pixels the flags are empty, so the new value counts as auto until SetValue gives it
    // a different number.
    m.Flags = Pixels ? TMeasureFlags{mfNotAuto} : TMeasureFlags{};
    if (Value == 0 && Pixels) m.Flags += mfZero;
    return &m;
}

namespace {
void SetIfFound(PMeasure m, float Value) {
    // The setters look up with Required false, so they do nothing when the transform has no such
    // item. To be sure of one, call the getter with true first.
    if (m) m->SetValue(Value);
}
}  // namespace

void TTransform::SetRotation(float Value) { SetIfFound(Rotate(false), Value); }
void TTransform::SetRotationX(float Value) { SetIfFound(RotateX(false), Value); }
void TTransform::SetScaleX(float Value) { SetIfFound(ScaleX(false), Value); }
void TTransform::SetScaleY(float Value) { SetIfFound(ScaleY(false), Value); }
void TTransform::SetTranslateX(float Value) { SetIfFound(TranslateX(false), Value); }
void TTransform::SetTranslateY(float Value) { SetIfFound(TranslateY(false), Value); }

PMeasure TTransform::TranslateX(bool Required) {
    const auto where = {std::pair{ttTranslate, size_t(0)}, {ttTranslateX, 0}, {ttTranslate3d, 0}};
    return Required ? Require(where, ttTranslateX, 0, true) : Find(where);
}
PMeasure TTransform::TranslateY(bool Required) {
    // The vertical shift is argument 1 of the combined forms but argument 0 of translateY, so each
    // type is paired with its own index.
    const auto where = {std::pair{ttTranslate, size_t(1)}, {ttTranslate3d, 1}, {ttTranslateY, 0}};
    return Required ? Require(where, ttTranslateY, 0, true) : Find(where);
}
PMeasure TTransform::ScaleX(bool Required) {
    const auto where = {std::pair{ttScale, size_t(0)}, {ttScaleX, 0}};
    return Required ? Require(where, ttScaleX, 1, false) : Find(where);
}
PMeasure TTransform::ScaleY(bool Required) {
    const auto where = {std::pair{ttScale, size_t(1)}, {ttScaleY, 0}};
    return Required ? Require(where, ttScaleY, 1, false) : Find(where);
}
PMeasure TTransform::Rotate(bool Required) {
    const auto where = {std::pair{ttRotate, size_t(0)}};
    return Required ? Require(where, ttRotate, 0, false) : Find(where);
}
PMeasure TTransform::RotateX(bool Required) {
    const auto where = {std::pair{ttRotateX, size_t(0)}};
    return Required ? Require(where, ttRotateX, 0, false) : Find(where);
}

// TBoxReflect

void TBoxReflect::Decode(TCSSTokenSequence& TS) {
    // The value has to begin with a side word; anything else leaves the reflection as it was.
    if (!TS.T || TS.T->CType != ctIdent || !Keyword(u"br", TS.T, Position)) return;
    for (TS.Next(); TS.T; TS.Next()) {
        if (IsLength(TS.T)) {
            Offset.Decode(TS);
        } else if (TS.T->CType == ctFunction && SameText(TS.T->Name, u"linear-gradient")) {
            Gradient.Colors.clear();
            TS.Next();
            if (IsKindOf(TS.T, ctOpenPar)) TS.Next();
            ReadGradientDirection(TS, Gradient);
            for (; TS.T && TS.T->CType != ctClosePar; TS.Next()) {
                const TCSSTokenType k = TS.T->CType;
                if (k == ctIdent || k == ctHash || k == ctFunction) {
                    TGradientStop stop;
                    // An unreadable colour is passed over and the other stops are still read,
                    // unlike in a background, where it ends the gradient.
                    if (!TS.ReadColor(stop.Color)) continue;
                    stop.Pos.Flags = {mfNotAuto};
                    stop.Pos.fMUnit = muPercent;
                    // The first stop starts at 0 percent and later ones at 100, until a position
                    // after the colour replaces that. "red, blue 50%" gives 0 and 50.
                    stop.Pos.fValue = Gradient.Colors.empty() ? 0 : 100;
                    if (stop.Pos.fValue == 0) stop.Pos.Flags += mfZero;
                    Gradient.Colors.push_back(stop);
                } else if ((k == ctPercentage || k == ctDimension) && !Gradient.Colors.empty()) {
                    Gradient.Colors.back().Pos.Decode(TS);
                }
            }
        }
    }
}

void TBoxReflect::Assign(const TBoxReflect& BR) {
    Position = BR.Position;
    Offset.Assign(BR.Offset);
    Gradient = BR.Gradient;
}

// TElementShadow

TElementShadow::~TElementShadow() { FreeCache(); }

// The cache is owned here. FreeAndNil also clears the pointer, so a repeated call, as from the
// destructor after Assign, frees nothing twice.
void TElementShadow::FreeCache() { FreeAndNil(ShadowCache); }

void TElementShadow::Parse(TCSSTokenSequence& TS) {
    Inset = false;
    if (IsKindOf(TS.T, ctIdent)) {
        Inset = SameText(TS.T->Name, u"inset");
        TS.Next();
    }
    // Lengths are known by their order alone: horizontal offset, vertical offset, blur. When the
    // tokens run out, the remaining measures keep their former values.
    for (TMeasure* m : {&HOffset, &VOffset, &Blur}) {
        if (!TS.T) break;
        m->Decode(TS);
        TS.Next();
    }
    if (IsKindOf(TS.T, ctDimension)) {  // the spread is not drawn
        if (!TS.Next()) return;
    }
    if (TS.T) TS.ReadColor(Color);
    // A lone word such as "none" also gets here with the offsets untouched. After Reset those are
    // auto, so NoShadow still holds although Opacity is 1.
    Opacity = 1;
}

void TElementShadow::ParseTextShadow(TCSSTokenSequence& TS) {
    // The colour may stand before or after the lengths. For rgb() the cursor ends on its ")", so
    // one step is enough to reach the first length.
    if (TS.T && (TS.T->CType == ctIdent || TS.T->CType == ctHash || TS.T->CType == ctFunction)) {
        TS.ReadColor(Color);
        TS.Next();
    }
    for (TMeasure* m : {&HOffset, &VOffset, &Blur}) {
        if (!TS.T) break;
        m->Decode(TS);
        TS.Next();
    }
    if (TS.T) TS.ReadColor(Color);
    Opacity = 1;
}

bool TElementShadow::NoShadow() const {
    // A zero offset or blur is a given length and does not switch the shadow off; an auto one
    // does.
    return HOffset.GetAuto() || VOffset.GetAuto() || Blur.GetAuto() || Opacity == 0;
}

bool TElementShadow::Same(const TElementShadow& ES) const {
    // Two shadows of colour 0, the value Reset leaves, count as equal without a look at their
    // lengths.
    if (Color == 0 && ES.Color == 0) return true;
    return Color == ES.Color && HOffset.fValue == ES.HOffset.fValue && VOffset.fValue == ES.VOffset.fValue &&
           Blur.fValue == ES.Blur.fValue && Opacity == ES.Opacity && Inset == ES.Inset;
}

void TElementShadow::Assign(const TElementShadow& ES) {
    // The cache belongs to the old values, so it is dropped before they are replaced; the source's
    // cache is not taken over.
    FreeCache();
    HOffset.Assign(ES.HOffset);
    VOffset.Assign(ES.VOffset);
    Blur.Assign(ES.Blur);
    Color = ES.Color;
    Opacity = ES.Opacity;
    Inset = ES.Inset;
}

void TElementShadow::Reset() {
    // Auto lengths and an Opacity of 0 each make NoShadow true by themselves, so a later parse has
    // to supply both lengths and opacity.
    HOffset.SetAuto(true);
    VOffset.SetAuto(true);
    Blur.SetAuto(true);
    Opacity = 0;
    Color = 0;
}

}  // namespace qmt
