// Property dispatch: each CSS property applied to the computed style.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// --- Property dispatch of the computed style

namespace {

// A time in ms: seconds count a thousand, halves to even.
int32_t MsOf(const TCSSToken* t) {
    // Widened to double before scaling, so 0.25s gives exactly 250. A unit other than muS, or
    // none, is taken as milliseconds already.
    const double v = t->MUnit == muS ? double(t->AsFloat) * 1000 : double(t->AsFloat);
    return Round32(v);
}

// An ordinal the parser stored in the first token, when it is one of the enumeration.
template <class E>
void Precomputed(const TCSSToken* t, E& Field) {
    // Color carries the ordinal here, not a colour. One at or past the number of names leaves
    // Field as it was, so a value set earlier stands.
    if (t->Color < EnumInfo<E>().Names.size()) Field = static_cast<E>(t->Color);
}

// The longest transition or animation, ms.
constexpr int32_t kMaxTransitionTime = 100000;

}  // namespace

void TBaseElementStyle::DoApplyDisplay(const TCSSValue&, TCSSTokenSequence& TS) {
    if (TS.T) Precomputed(TS.T, fDisplay);
}

void TBaseElementStyle::DoApplyBackground(const TCSSValue&, TCSSTokenSequence& TS) { Background()->Parse(TS); }

void TBaseElementStyle::DoApplyColor(const TCSSValue&, TCSSTokenSequence& TS) {
    if (!TS.T) return;
    if (IsWord(TS.T, u"inherit")) {
        const TBaseElementStyle* ps = ParentStyleOf(*this);
        // An element without a parent style has nothing to inherit and falls back to opaque black.
        fTextColor = ps ? ps->fTextColor : 0xFF000000;
    } else {
        TS.ReadColor(fTextColor);
    }
    // The colour of an hr is also given to its first border entry, and the border is created if
    // there is none yet. This follows both branches, so an inherited colour reaches the border
    // too.
    if (ElementIsTag(*this, u"hr")) CreateBorder()->B[0].Color = fTextColor;
}

// The family comes ready in the value, so the tokens are not read.
void TBaseElementStyle::DoApplyFontFamily(const TCSSValue& V, TCSSTokenSequence&) { FontName = V.FontName; }

void TBaseElementStyle::DoApplyFontSize(const TCSSValue&, TCSSTokenSequence& TS) {
    FontSize.Decode(TS);
    // Without a parent style IntFontSize keeps its value, and only FontSize records the
    // declaration.
    if (ParentStyleOf(*this)) IntFontSize = float(FontSize.GetPixels());
}

void TBaseElementStyle::DoApplyMargins(const TCSSValue& V, TCSSTokenSequence& TS) { DecodeMargins(V.Name, TS); }
void TBaseElementStyle::DoApplyPaddings(const TCSSValue& V, TCSSTokenSequence& TS) { DecodePaddings(V.Name, TS); }

// Handles the shorthand and its four longhands by what follows the shorthand's name. For
// "margin-left" the rest is "-left", which is the last of kSides, so R[3] is decoded. A rest that
// matches no side changes nothing.
void TBaseElementStyle::DecodeSides(THtMeasureRect& R, const UString& Name, UStringView Shorthand,
                                    TCSSTokenSequence& TS) {
    const UStringView n = Name;
    if (!n.starts_with(Shorthand)) return;
    const UStringView rest = n.substr(Shorthand.size());
    if (rest.empty()) {
        // k counts the sides read, in the order top, right, bottom, left. Reading ends after four
        // values or at a comma.
        int32_t k = 0;
        for (; TS.T && k < 4; TS.Next()) {
            if (TS.T->CType == ctComma) break;
            R[size_t(k++)].Decode(TS);
        }
        // Fills the sides that were not written from those that were, by the usual CSS rule: with
        // "1px 2px" k is 2, the bottom repeats the top and the left repeats the right.
        RepeatSides(k, [&](int to, int from) { R[size_t(to)].Assign(R[size_t(from)]); });
        return;
    }
    static constexpr const char16_t* kSides[] = {u"-top", u"-right", u"-bottom", u"-left"};
    for (size_t i = 0; i < 4; ++i)
        if (rest == kSides[i] && TS.T) R[i].Decode(TS);
}

void TBaseElementStyle::DecodeMargins(const UString& Name, TCSSTokenSequence& TS) {
    DecodeSides(Margin, Name, u"margin", TS);
}

void TBaseElementStyle::DecodePaddings(const UString& Name, TCSSTokenSequence& TS) {
    DecodeSides(Padding, Name, u"padding", TS);
}

// Replaces a generic family by a concrete font, ignoring case. Other names pass unchanged.
void TBaseElementStyle::FamilytoFont(UString& Name) {
    if (SameText(Name, u"monospace")) Name = u"Courier New";
    else if (SameText(Name, u"serif")) Name = u"Times New Roman";
    else if (SameText(Name, u"sans-serif")) Name = u"Arial";
}

// Reads the font shorthand token by token: style words, size, an optional line height after a
// slash, then the family. "bold 12px/1.5 Times New Roman" sets hfsBold, a size of 12px, a line
// height of 1.5 times the font size and the family "Times New Roman".
void TBaseElementStyle::DecodeFont(const UString&, TCSSTokenSequence& TS) {
    // The shorthand replaces the text style as a whole, so flags set by earlier declarations are
    // dropped first.
    TextStyle = {};
    UString family;
    bool started = false;
    for (; TS.T; TS.Next()) {
        const TCSSToken* t = TS.T;
        switch (t->CType) {
        case ctIdent:
            if (t->Name == u"bold") TextStyle += hfsBold;
            else if (t->Name == u"italic") TextStyle += hfsItalic;
            else if (t->Name == u"underline") TextStyle += hfsUnderline;
            else if (t->Name == u"strikeout") TextStyle += hfsStrikeOut;
            else if (t->Name == u"normal") TextStyle = {};
            else if (t->Name == u"inherit") {
            } else if (!started) {
                // The first word that is no style word begins the family. Only the part before a
                // comma is kept; without a comma find returns npos and substr takes the whole
                // name.
                const size_t comma = t->Name.find(u',');
                family = Trim(UStringView(t->Name).substr(0, comma));
                started = true;
            } else {
                // An unquoted family of several words arrives as several tokens, which are joined
                // with spaces again.
                family += u" " + t->Name;
            }
            break;
        case ctString:
            // A quoted name is complete in itself and replaces what was gathered so far.
            family = t->Name;
            started = true;
            break;
        case ctNumber: case ctPercentage: case ctDimension:
            FontSize.Decode(TS);
            if (ParentStyleOf(*this)) IntFontSize = float(FontSize.GetPixels());
            break;
        case ctDelimiter:
            // A slash counts only when a length follows it. The sequence is moved onto that length
            // here, and the loop's own step then passes it, so it is not read again as a font
            // size.
            if (t->Name == u"/" && IsLength(TS.Peek(1))) {
                TS.Next();
                LineHeight.Decode(TS);
                // A bare number is a factor of the font size, not a length, which muNone marks.
                if (TS.T->CType == ctNumber) LineHeight.fMUnit = muNone;
                // Refers to the field instead of copying its value, so a font size applied later
                // is seen through it.
                LineHeight.Parent = &IntFontSize;
            }
            break;
        default: break;
        }
    }
    // Without a family the font name stays, while the style and size read above remain applied.
    if (family.empty()) return;
    FamilytoFont(family);
    FontName = family;
}

// Reads one animation from the shorthand. "slide 2s linear 1s" gives the name slide, a time of
// 2000, linear timing and a delay of 1000.
void TBaseElementStyle::AddAnimation(TCSSTokenSequence& TS) {
    UString name;
    TCSSTiming timing = tmEase;
    for (; TS.T && TS.T->CType != ctDimension; TS.Next())
        if (TS.T->CType == ctIdent && !Keyword(u"tm", TS.T, timing)) name = TS.T->Name;
    // Without a duration the declaration has no effect, and an animation already there is left
    // alone.
    if (!TS.T) return;
    const int32_t time = MsOf(TS.T);
    // The duration is followed by the timing and the delay, each in its place.
    TS.Next();
    timing = tmEase;
    Keyword(u"tm", TS.T, timing);
    TS.Next();
    const int32_t delay = IsKindOf(TS.T, ctDimension) ? MsOf(TS.T) : 0;
    // An existing animation keeps its name, times and timing, and with them its progress in
    // TimePassed; only Present is set again.
    if (!Animation) {
        TCSSAnimation* a = CreateAnimation();
        a->Name = name;
        // The duration is held to the range from 0 to kMaxTransitionTime, so 200s becomes 100000.
        a->Time = std::clamp(time, 0, kMaxTransitionTime);
        a->Delay = delay;
        a->Timing = timing;
    }
    Animation->Present = true;
}

// Each turn of the loop reads one entry of the comma-separated list. "color 1s linear 500ms, width
// 2s" adds color with 1000, linear and 500, then width with 2000, ease and a delay of -1.
void TBaseElementStyle::AddTransition(TCSSTokenSequence& TS) {
    while (TS.T) {
        // An entry that names no property applies to all of them.
        UString prop = u"all";
        TCSSTiming timing = tmEase;
        for (; TS.T && TS.T->CType != ctDimension; TS.Next())
            if (TS.T->CType == ctIdent && !Keyword(u"tm", TS.T, timing)) prop = LowerAZ(TS.T->Name);
        // The list ends at an entry without a duration; the entries added before it stay.
        if (!TS.T) return;
        const int32_t time = std::clamp(MsOf(TS.T), 0, kMaxTransitionTime);
        TS.Next();
        timing = tmEase;
        if (Keyword(u"tm", TS.T, timing)) TS.Next();
        // -1 records that no delay was written, which keeps it apart from an explicit 0. Written
        // delays are raised to at least 0, so they cannot be mistaken for it.
        int32_t delay = -1;
        if (IsKindOf(TS.T, ctDimension)) {
            delay = std::max(0, MsOf(TS.T));
            TS.Next();
        }
        if (!Transitions) {
            Transitions = new TFastStringList();
            // Sorted so that Find can locate a name and AddObject keeps the order.
            Transitions->SetSorted(true);
        }
        auto add = [&](const UString& name) {
            int32_t i = 0;
            // The first entry for a property wins, including one left by an earlier declaration. A
            // repeated name creates no second object.
            if (Transitions->Find(name, i)) return;
            TCSSTransition* tr = new TCSSTransition();
            tr->Time = time;
            tr->Timing = timing;
            tr->Delay = delay;
            Transitions->AddObject(name, tr);
        };
        // The shorthand is entered under two longhand names, both with the same time, timing and
        // delay.
        if (prop == u"background") {
            add(u"background-color");
            add(u"background-image");
        } else {
            add(prop);
        }
        while (TS.T && TS.T->CType != ctComma) TS.Next();
        // Steps over the comma to the next entry. After the last entry there is no token left and
        // the outer loop ends.
        if (TS.T) TS.Next();
    }
}

// Applies one declaration to this style. The first letter of the name selects a group and the full
// name, compared with case, selects the property; a name that matches nothing is ignored. Within a
// group exact names have to come before a prefix test that would also accept them. The result
// depends on the order of calls: declarations arrive in cascade order and a later one overwrites
// what an earlier one set.
void TBaseElementStyle::DoApplyValue(const TCSSValue& V, TCSSTokenSequence& TS) {
    // t stays on the first token while TS moves on, so the word tests below still refer to the
    // start of the value.
    const TCSSToken* t = TS.T;
    if (!t || V.Name.empty()) return;
    const UString& n = V.Name;
    const UStringView nv = n;
    auto word = [&](UStringView w) { return IsWord(t, w); };
    auto length = [&](TMeasure& M) { M.Decode(TS); };
    switch (n[0]) {
    case u'-':
        if (n == u"-moz-transform") {
            // Shares the object with the unprefixed "transform", so whichever is applied later
            // decodes into the same one.
            if (!Transform) Transform = CreateTransform();
            Transform->Decode(TS);
        }
        return;
    case u'a':
        if (n == u"appearance") Keyword(u"ca", t, Appearance);
        else if (n == u"animation") AddAnimation(TS);
        else if (n == u"animation-name") CreateAnimation()->Name = t->Name;
        else if (n == u"animation-duration") {
            if (IsLength(t)) CreateAnimation()->Time = MsOf(t);
        } else if (n == u"animation-timing-function") {
            // Read into a local first, so that an unknown word does not create an animation.
            TCSSTiming timing = tmEase;
            if (Keyword(u"tm", t, timing)) CreateAnimation()->Timing = timing;
        }
        return;
    case u'b':
        if (n == u"background") DoApplyBackground(V, TS);
        else if (n == u"background-color") {
            TS.ReadColor(Background()->Color);
            // A plain colour takes the place of a gradient left by an earlier background. The call
            // above has already provided fBackground, so it can be used directly.
            fBackground->Gradient.Colors.clear();
        } else if (n == u"background-image") {
            if (!word(u"none")) Background()->Parse(TS);
        } else if (n == u"background-repeat") Keyword(u"br", t, Background()->BgRepeat);
        else if (n == u"background-attachment") Keyword(u"ba", t, Background()->Attachment);
        else if (n == u"background-size") {
            TElementBackground* b = Background();
            if (word(u"cover")) b->BackgroundSize = bsCover;
            else if (word(u"contain")) b->BackgroundSize = bsContain;
            else {
                // The second size is optional; with a single value SizeY keeps what it had.
                b->SizeX.Decode(TS);
                if (TS.Next()) b->SizeY.Decode(TS);
            }
        } else if (n == u"background-position") {
            TElementBackground* b = Background();
            // "top" or "bottom" in front means the vertical part was written first. "top left"
            // therefore decodes top into PositionY and left into PositionX, while "left top" takes
            // the usual order.
            const bool yFirst = word(u"top") || word(u"bottom");
            (yFirst ? b->PositionY : b->PositionX).Decode(TS);
            if (TS.Next()) (yFirst ? b->PositionX : b->PositionY).Decode(TS);
        } else if (n == u"border-spacing") {
            // This name has to be tested before the "border" prefix below, which would otherwise
            // pass it to the border's decoder.
            BorderSpacingX.Decode(TS);
            BorderSpacingY.Assign(BorderSpacingX);
        } else if (nv.starts_with(u"border")) {
            CreateBorder()->Decode(n, TS, this);
        } else if (n == u"bottom") length(Bottom);
        else if (n == u"box-shadow") {
            // "none" removes a shadow set by an earlier declaration; any other value is parsed
            // into the existing object or a new one.
            if (word(u"none")) FreeAndNil(BoxShadow);
            else {
                if (!BoxShadow) BoxShadow = CreateBoxShadow();
                BoxShadow->Parse(TS);
            }
        } else if (n == u"box-reflect") {
            if (!BoxReflect) BoxReflect = new TBoxReflect();
            BoxReflect->Decode(TS);
        } else if (n == u"box-sizing") Keyword(u"bs", t, BoxSizing);
        return;
    case u'c':
        if (n == u"clear") {
            if (word(u"left")) Clear = {ecLeft};
            else if (word(u"right")) Clear = {ecRight};
            else if (word(u"both")) Clear = {ecLeft, ecRight};
        } else if (n == u"color") DoApplyColor(V, TS);
        else if (n == u"content") {
            UString text;
            // The text is the names of all tokens put together without separators, so several
            // strings in a row become one.
            for (; TS.T; TS.Next()) text += TS.T->Name;
            if (text.starts_with(u"attr(")) {
                // Cuts out the attribute name between the parentheses: in "attr(title)" the
                // closing one is at 10, so 5 characters from position 5 give "title". If it is
                // absent, the rest of the text is used.
                const size_t close = text.find(u')');
                text = ParentAttribute(*this, text.substr(5, close == UString::npos ? UString::npos : close - 5));
            }
            SetElementContent(*this, text);
        } else if (n == u"counter-reset") ElementResetCounter(*this, TS);
        else if (n == u"counter-increment") ElementIncrementCounter(*this, t->Name);
        else if (n == u"cursor") Keyword(u"ec", t, ElementCursor);
        else if (n == u"contenteditable") ContentEditable = t->Name == u"true";
        return;
    case u'd':
        if (n == u"display") DoApplyDisplay(V, TS);
        else if (n == u"direction") Precomputed(t, Direction);
        else if (n == u"draggable") Precomputed(t, Draggable);
        return;
    case u'f':
        if (n == u"font-size") DoApplyFontSize(V, TS);
        else if (n == u"font") DecodeFont(n, TS);
        else if (n == u"font-family") DoApplyFontFamily(V, TS);
        else if (n == u"font-weight") {
            if (t->CType == ctNumber) {
                const float w = t->AsFloat;
                // Bold is cleared first, so a number can also take away inherited bold. 700 sets
                // bold, 400 to 600 set nothing, 300 sets light and 200 ultra light.
                TextStyle -= hfsBold;
                if (w > 600) TextStyle += hfsBold;
                else if (w < 300) TextStyle += hfsUltraLight;
                else if (w < 400) TextStyle += hfsLight;
            } else if (word(u"bold") || word(u"bolder")) {
                TextStyle += hfsBold;
            } else if (word(u"lighter")) {
                TextStyle -= hfsBold;
                TextStyle += hfsLight;
            } else {
                TextStyle -= hfsBold;
            }
        } else if (n == u"font-style") {
            if (word(u"italic")) TextStyle += hfsItalic;
            else TextStyle -= hfsItalic;
        } else if (n == u"float") {
            // A floated element cannot stay inline, so dsInline becomes dsBlock. Other display
            // values are kept, and a display declaration applied after this one overrides the
            // change.
            if (Keyword(u"f", t, Float) && (Float == fLeft || Float == fRight) && fDisplay == dsInline)
                fDisplay = dsBlock;
        } else if (n == u"flex-direction") Keyword(u"fd", t, FlexDirection);
        return;
    case u'h':
        if (n == u"height") length(Height);
        return;
    case u'l':
        if (n == u"left") length(Left);
        else if (n == u"line-height") {
            LineHeight.Decode(TS);
            const bool inherit = LineHeight.Flags.Contains(mfInherit);
            // A value without a unit or percent sign is a factor of the font size. "inherit" is
            // excepted so that its unit is not changed.
            if (t->CType != ctPercentage && t->CType != ctDimension && !inherit) LineHeight.fMUnit = muNone;
            // With no parent style there is nothing to inherit, so the line height becomes
            // automatic.
            if (inherit && !ParentStyleOf(*this)) LineHeight.SetAuto(true);
            // "normal" stands for 1.2 times the font size: 12px at a font size of 10px. The unit
            // was already set to muNone above, because the word is neither a percentage nor a
            // dimension.
            if (word(u"normal")) {
                LineHeight.Flags = {mfNotAuto};
                LineHeight.fValue = 1.2f;
            }
            LineHeight.Parent = &IntFontSize;
        } else if (nv.starts_with(u"list-style")) Keyword(u"lst", t, ListStyleType);
        else if (n == u"letter-spacing") length(LetterSpacing);
        return;
    case u'm':
        if (nv.starts_with(u"margin")) DecodeMargins(n, TS);
        else if (n == u"min-height") length(MinHeight);
        else if (n == u"max-height") length(MaxHeight);
        else if (n == u"min-width") length(MinWidth);
        else if (n == u"max-width") length(MaxWidth);
        return;
    case u'o':
        if (n == u"opacity") {
            // Only a number changes it: "inherit" and other words keep the inherited value.
            if (t->CType == ctNumber) fOpacity = std::clamp(t->AsFloat, 0.0f, 1.0f);
            else if (t->CType == ctPercentage) fOpacity = std::clamp(t->AsFloat / 100, 0.0f, 1.0f);
        } else if (n == u"overflow") {
            // The vertical overflow follows only if the word was recognised; otherwise both keep
            // their values.
            if (Keyword(u"eo", t, OverflowX)) OverflowY = OverflowX;
        } else if (n == u"overflow-x") Keyword(u"eo", t, OverflowX);
        else if (n == u"overflow-y") Keyword(u"eo", t, OverflowY);
        return;
    case u'p':
        if (nv.starts_with(u"padding")) DecodePaddings(n, TS);
        else if (n == u"position") {
            // The third token, when a recognised position has one, is kept as the name of the
            // running block.
            if (Keyword(u"ep", t, fPosition))
                if (const TCSSToken* name = TS.Peek(2)) RunningBlock = name->Name;
        } else if (n == u"page-break-before") Keyword(u"pb", t, PageBreakBefore);
        else if (n == u"page-break-after") Keyword(u"pb", t, PageBreakAfter);
        else if (n == u"page-break-inside") Keyword(u"pb", t, PageBreakInside);
        else if (n == u"pointer-events") PointerEvents = word(u"auto") ? peAuto : peNone;
        else if (n == u"page") {
            // The words are stored as reserved negative values. A number is stored as it is when
            // it stands alone and negated when more tokens follow, so 3 gives 3 or -3. Anything
            // else gives 0.
            if (t->Name == u"last") Page = -9991;
            else if (t->Name == u"last-") Page = -9994;
            else if (t->Name == u"odd") Page = -9992;
            else if (t->Name == u"even") Page = -9993;
            else if (int32_t k = 0; t->CType == ctNumber && TryStrToInt(t->Name, k))
                Page = TS.Count == 1 ? k : -k;
            else Page = 0;
        }
        return;
    case u'r':
        if (n == u"right") length(Right);
        else if (n == u"resize") Keyword(u"er", t, Resize);
        return;
    case u's':
        if (n == u"size") {
            UString r;
            // Joins the tokens with single spaces, so "A4 landscape" is kept whole. The result
            // goes into the same field that "position" uses, and the later declaration wins.
            for (; TS.T; TS.Next()) r += (r.empty() ? u"" : u" ") + TS.T->Name;
            RunningBlock = r;
        }
        return;
    case u't':
        if (n == u"text-align") Precomputed(t, HAlign);
        else if (n == u"text-decoration") {
            // Both line flags are cleared first, so the declaration replaces the decoration
            // instead of adding to it; a keyword that is unknown leaves none.
            TextStyle -= THtFontStyles{hfsUnderline, hfsStrikeOut};
            // The low byte of Color holds the style bits the parser worked out, one for each line.
            if (t->Color != CSSKeywordUnknown) TextStyle += THtFontStyles::FromBits(t->Color & 0xFF);
        } else if (n == u"top") length(Top);
        else if (n == u"transition") AddTransition(TS);
        else if (n == u"transition-delay") {
            if (IsLength(t)) TransitionDelay = MsOf(t);
            // Reaches only the transitions listed so far. Those added by a later "transition"
            // declaration keep the delay written there.
            if (Transitions)
                for (int32_t i = 0; i < Transitions->Count(); ++i)
                    static_cast<TCSSTransition*>(Transitions->Objects(i))->Delay = TransitionDelay;
        } else if (n == u"text-shadow") {
            if (!TextShadow) TextShadow = CreateTextShadow();
            TextShadow->ParseTextShadow(TS);
        } else if (n == u"transform") {
            if (!Transform) Transform = CreateTransform();
            Transform->Decode(TS);
        } else if (n == u"transform-origin") {
            // The origin may be declared before any transform, so the object is created here as
            // well and a later "transform" finds it.
            if (!Transform) Transform = CreateTransform();
            Transform->DecodeOrigin(TS);
        } else if (n == u"text-transform") Precomputed(t, TextTransform);
        else if (n == u"text-indent") length(TextIndent);
        else if (n == u"text-overflow") Precomputed(t, TextOverflow);
        else if (n == u"table-layout") TableLayout = word(u"fixed") ? tlFixed : tlAuto;
        else if (n == u"text-decoration-color") TS.ReadColor(TextDecorationColor);
        else if (n == u"text-decoration-line") {
            if (word(u"underline")) TextStyle += hfsUnderline;
        }
        return;
    case u'v':
        if (n == u"vertical-align") {
            if (t->Color == CSSKeywordInherit) {
                // Copied from the parent explicitly; without a parent style the current alignment
                // stays.
                if (const TBaseElementStyle* ps = ParentStyleOf(*this)) VAlign = ps->VAlign;
            } else {
                Precomputed(t, VAlign);
            }
        } else if (n == u"visibility") {
            // Inherited already: "inherit" keeps the parent's; "collapse"
            // outside a table hides like "hidden".
            if (word(u"inherit")) {
                if (const TBaseElementStyle* ps = ParentStyleOf(*this)) Visibility = ps->Visibility;
            } else {
                // Every word other than these two makes the element visible, which lets a child
                // show inside a hidden parent.
                Visibility = word(u"hidden") || word(u"collapse") ? cvHidden : cvVisible;
            }
        }
        return;
    case u'w':
        if (n == u"width") length(Width);
        else if (n == u"white-space") Precomputed(t, WhiteSpace);
        else if (n == u"word-wrap") WordWrap = word(u"break-word") ? wwBreakWord : wwNormal;
        else if (n == u"word-break") {
            if (word(u"break-all")) WordWrap = wwBreakWord;
        }
        return;
    case u'z':
        // Values are stored 10 higher than written: 5 gives 15 and -3 gives 7. "auto" is no number
        // and counts as 0, so it gives 10.
        if (n == u"z-index") ZIndex = Round32((IsLength(t) ? double(t->AsFloat) : 0) + 10);
        else if (n == u"zoom") {
            // A word has no number: it leaves the zoom rather than making it 0.
            if (t->CType == ctPercentage) Zoom = t->AsFloat / 100;
            else if (t->CType == ctNumber) Zoom = t->AsFloat;
            // Pixel values worked out under the previous zoom no longer hold once Zoom has
            // changed.
            ResetPixelCaches();
        }
        return;
    default: return;
    }
}

}  // namespace qmt
