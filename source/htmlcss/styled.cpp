// The styled node: an element of the tree with its style, classes, own style sheet, counters and
// tree tests.
#include "internal.h"
#include <optional>

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// --- Styled node

namespace {

// Weight given to the style attribute and to css added from code; AddCSS also falls back to it
// when its caller passes a weight of 0.
constexpr int32_t InlineWeight = int32_t(CSSImportantWeight);

// Characters up to and including the space count as blank, so tabs and line breaks do too, and an
// empty view is blank.
bool IsBlank(UStringView s) {
    for (UChar c : s)
        if (c > u' ') return false;
    return true;
}

bool InTagList(UStringView Tag, std::initializer_list<UStringView> L) {
    return std::find(L.begin(), L.end(), Tag) != L.end();
}

inline TStyledHTMLNode* AsStyled(THtNode* N) { return CastByType<TStyledHTMLNode>(N); }

// Relative position is not in this set, so callers that want it, such as IsAbsoluteContainer, test
// for it separately.
bool PositionedOut(TElementPosition P) { return P == epAbsolute || P == epFixed || P == epRunning; }

}  // namespace

const THtmlNodeClass& TStyledHTMLNode::StaticClass() {
    // Built on the first call, which also builds the parent's class object through the argument,
    // so the order in which source files initialise their statics does not matter.
    static const THtmlNodeClassOf<TStyledHTMLNode> cls("TStyledHTMLNode", &THtmlNode::StaticClass());
    return cls;
}
const THtNodeClass* TStyledHTMLNode::ClassType() const { return &StaticClass(); }

TStyledHTMLNode::~TStyledHTMLNode() {
    // A sheet with a nonzero RefCounter is still held elsewhere and is left alone; the node owns
    // its sheet only while the counter is zero.
    if (SelfStyleSheet && SelfStyleSheet->RefCounter == 0) delete SelfStyleSheet;
    delete fFloatMap;
    delete fStyle;
}

TCSSPseudo TStyledHTMLNode::CurrentPC() const { return fStyle ? fStyle->CurrentPC : TCSSPseudo{}; }

const TElementStyleClass* TStyledHTMLNode::GetStyleClass() const { return &TBaseElementStyle::StaticClass(); }

void TStyledHTMLNode::CreateStyle() {
    // Noted before the delete, because afterwards fStyle always holds the new style. Styles of the
    // children may point into the deleted one, so a replacement has to rebind them, while a first
    // creation has nothing to repair.
    const bool replaced = fStyle;
    delete fStyle;
    fStyle = GetStyleClass()->Create();
    fStyle->SetElement(this);
    if (replaced) RebindChildStyles();
}

void TStyledHTMLNode::SetBaseStyle(TBaseElementStyle* Value) {
    // Without this test, passing the current style again would delete the object that is about to
    // be kept. Any other Value becomes the node's own and is deleted by it later.
    if (Value == fStyle) return;
    const bool replaced = fStyle;
    delete fStyle;
    fStyle = Value;
    if (replaced) RebindChildStyles();
}

void TStyledHTMLNode::RebindChildStyles() {
    // Goes one level deep only: it renews the pointers of child styles and does not touch the
    // styles of grandchildren.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (auto* c = AsStyled(GetNode(i)); c && c->fStyle) c->fStyle->SetPointers();
}

void TStyledHTMLNode::ResetStyle() {
    if (fStyle) fStyle->Reset();
}

// A lone node sits at its container's content origin.
float TStyledHTMLNode::GetRealLeft() const {
    float x = 0;
    // Adds up the content offsets of the chain of containers: with inner lefts of 10 and 5 on the
    // way up, the result is 15. A node without styled ancestors is its own container (see
    // FindContainer), so the self test is what ends the loop.
    for (const TStyledHTMLNode* n = this; n && n->Container && n->Container != n; n = n->Container)
        x += n->Container->InnerRect().Left;
    return x;
}

float TStyledHTMLNode::GetRealTop() const {
    float y = 0;
    for (const TStyledHTMLNode* n = this; n && n->Container && n->Container != n; n = n->Container)
        y += n->Container->InnerRect().Top;
    return y;
}

// The index is ignored because this class has a single box to report.
TRectF TStyledHTMLNode::Rects(int32_t) const { return BorderRect; }

int32_t TStyledHTMLNode::StyleHeight() const { return fStyle ? fStyle->Height.GetPixels() : 0; }

// Style and classes

void TStyledHTMLNode::SetAttribute(const UString& Name, const UString& Value) {
    // Stored first, because the class branch of ParseAttribute reads the value back from the
    // attribute list through GetClassesHashes.
    SetAttr(Name, Value);
    ParseAttribute(Name, Value);
}

void TStyledHTMLNode::ParseAttributes(THtmlParser& HP) {
    // The base call fills fAttributes; only then can the list be turned into style.
    THtmlNode::ParseAttributes(HP);
    if (!fAttributes) return;
    // A copy: presentational attributes may rewrite the list (style, id).
    const std::vector<THtAttribute> list = fAttributes->List;
    for (const THtAttribute& a : list) ParseAttribute(a.Name, a.Value);
}

// Turns presentational attributes into declarations of the virtual self style, so that they take
// the same path as css. The switch on the first letter spares most names all but a few
// comparisons; names are expected in lower case, since nothing here folds them.
void TStyledHTMLNode::ParseAttribute(const UString& Param, const UString& Value) {
    using namespace std::literals;
    if (Param.empty()) return;
    // Creates the style on demand, so an attribute that writes straight into a style field works
    // on a node that has none yet.
    auto style = [&]() -> TBaseElementStyle& {
        if (!fStyle) CreateStyle();
        return *fStyle;
    };
    const bool body = fTag == u"body"sv;
    switch (Param[0]) {
    case u'a':
        if (Param == u"align"sv && fTag != u"table" && !Value.empty()) {
            THAlign a = DecodeAlign(Value);
            // Centring by attribute gets its own value, xcenter, in both the style field and the
            // declaration, which keeps it distinct from a plain css text-align of center.
            if (a == thCenter) {
                style().HAlign = thXCenter;
                AddVirtualCSS2(u"text-align", u"xcenter");
            } else {
                style().HAlign = a;
                AddVirtualCSS2(u"text-align", Value);
            }
        }
        return;
    case u'b':
        if (Param == u"background"sv && !Value.empty())
            AddVirtualCSS2(u"background-image", u"url(\"" + Value + u"\")");
        else if (Param == u"bgcolor"sv && !Value.empty())
            AddVirtualCSS2(u"background-color", Value);
        return;
    case u'c':
        if (Param == u"color"sv && !Value.empty())
            AddVirtualCSS2(u"color", Value);
        else if (Param == u"class"sv) {
            // Must be set before GetClassesHashes runs, since that method chooses between one name
            // and a split list by this flag.
            if (Value.find(u' ') != UString::npos) Flags.Include(efMultiClass);
            GetClassesHashes();
            StyleChanged();
        } else if (Param == u"contenteditable"sv)
            AddVirtualCSS2(u"contenteditable", Value);
        return;
    case u'd':
        if (Param == u"dir"sv && !Value.empty()) AddVirtualCSS2(u"direction", LowerCase(Value));
        return;
    case u'f':
        if (Param == u"face"sv || Param == u"family"sv) {
            // Only the first family of a list is kept: "Arial, Helvetica" gives the font name
            // Arial and the declaration font-family:'Arial'.
            const size_t comma = Value.find(u',');
            const UString name = comma == UString::npos ? Value : Value.substr(0, comma);
            style().FontName = name;
            AddVirtualCSS2(u"font-family", u"'" + name + u"'");
        }
        return;
    case u'h':
        if (Param == u"height"sv) {
            TMeasure& m = style().Height;
            m.Parse(Value);
            // A value that leaves the measure at auto yields no declaration, so it cannot override
            // a height set elsewhere.
            if (!m.GetAuto()) AddVirtualCSS2(Param, Value);
        } else if (Param == u"href"sv)
            SetContent(Value);
        return;
    case u'i':
        if (Param == u"id"sv) SetAttr(u"id", Value);  // SetId, without coming back here
        return;
    case u'l':
        if (Param == u"leftmargin"sv && body) AddVirtualCSS2(u"margin-left", Value + u"px");
        return;
    case u'm':
        if (!body) return;
        if (Param == u"marginwidth"sv) {
            // These attributes hold bare numbers, so the unit is appended: marginwidth="8" becomes
            // margin-left:8px and margin-right:8px.
            AddVirtualCSS2(u"margin-left", Value + u"px");
            AddVirtualCSS2(u"margin-right", Value + u"px");
        } else if (Param == u"marginheight"sv) {
            AddVirtualCSS2(u"margin-top", Value + u"px");
            AddVirtualCSS2(u"margin-bottom", Value + u"px");
        }
        return;
    case u'n':
        if (Param == u"nowrap"sv) AddVirtualCSS2(u"white-space", u"nowrap");
        return;
    case u's':
        if (Param == u"size"sv && fTag == u"font"sv) {
            const int32_t n = DecodeFontSize(Value);
            // A decoded size of 1 or less is treated as no size and leaves the font size alone.
            if (n > 1) AddVirtualCSS2(u"font-size", IntToStr(n) + u"px");
        } else if (Param == u"style"sv) {
            StyleChanged();
            // The attribute text is not parsed here; clearing the flag marks the self style as
            // still to be processed.
            Flags.Exclude(efSelfStyleProcessed);
        }
        return;
    case u't':
        if (Param == u"text"sv && body) AddVirtualCSS2(u"color", Value);
        else if (Param == u"topmargin"sv && body) AddVirtualCSS2(u"margin-top", Value + u"px");
        return;
    case u'v':
        if (Param == u"valign"sv) {
            UString w;
            // The enum names carry no hyphens, so "text-top" is looked up as "texttop". The
            // stripped word serves only for the check; the declaration keeps the value's own
            // hyphens.
            for (UChar c : Value)
                if (c != u'-') w += c;
            int32_t v = -1;
            if (!w.empty() && IsEnum2(u"va", w, EnumInfo<TVAlign>(), v))
                AddVirtualCSS2(u"vertical-align", LowerCase(Value));
        }
        return;
    case u'w':
        if (Param == u"width"sv) {
            TMeasure& m = style().Width;
            m.Parse(Value);
            if (!m.GetAuto()) AddVirtualCSS2(Param, Value);
        } else if (Param == u"wrap"sv && Value == u"soft"sv)
            AddVirtualCSS2(u"white-space", u"pre-wrap");
        return;
    default:
        return;
    }
}

void TStyledHTMLNode::SetStyleClass(const UString& Value) {
    THtmlNode::SetStyleClass(Value);
    // Unlike the class branch of ParseAttribute, this also clears the flag, so going from two
    // classes to one returns to the short path in GetClassesHashes.
    if (Value.find(u' ') != UString::npos)
        Flags.Include(efMultiClass);
    else
        Flags.Exclude(efMultiClass);
    GetClassesHashes();
    StyleChanged();
}

// Rebuilds the list of class names with their hashes from the stored attribute. Without
// attributes, without a class or with a blank one the list ends up empty. With efMultiClass set, "
// Foo  Bar " gives the two entries "foo" and "bar".
void TStyledHTMLNode::GetClassesHashes() {
    fClassHashes.clear();
    if (!fAttributes) return;
    // Every element with a class comes here while it is parsed: the value is
    // trimmed from where it is kept, without a copy of it first.
    const int32_t at = fAttributes->Indexof(u"class");
    if (at < 0) return;
    UString v = Trim(fAttributes->GetValue(at));
    if (v.empty()) return;
    // Folds ASCII letters only, before hashing, so that names differing just in case get the same
    // hash.
    for (UChar& c : v)
        if (c >= u'A' && c <= u'Z') c = UChar(c + 32);
    if (!Flags.Contains(efMultiClass)) {
        // The one class is the trimmed value itself.
        const int32_t hash = RSHash(v);
        // The hash was taken beforehand because a braced list is evaluated from left to right:
        // hashing inside it would read v after it had been moved from.
        fClassHashes.push_back({std::move(v), hash});
        return;
    }
    auto add = [&](UStringView s) { fClassHashes.push_back({UString(s), s.empty() ? 0 : RSHash(s)}); };
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && v[i] == u' ') ++i;
        const size_t start = i;
        while (i < v.size() && v[i] != u' ') ++i;
        // Runs of spaces produce no empty names.
        if (i > start) add(UStringView(v).substr(start, i - start));
    }
}

void TStyledHTMLNode::AddClass(const UString& CSSClass) {
    const UString cur = StyleClass();
    // The spaces around both strings make whole names match: "btn" is not found in " btn-large ".
    // The comparison is case sensitive, unlike that of RemoveClass.
    if ((u" " + cur + u" ").find(u" " + CSSClass + u" ") != UString::npos) return;
    // With no class yet, the joined value begins with a space and so sets efMultiClass;
    // GetClassesHashes trims and splits it, and still records one name.
    SetStyleClass(cur + u" " + CSSClass);
    StyleChanged();
}

// Splits the attribute at spaces, deletes the first entry equal to CSSClass without regard to case
// and joins the rest: removing "B" from "a b c" leaves "a c". A name that is absent changes
// nothing and triggers no restyling.
void TStyledHTMLNode::RemoveClass(const UString& CSSClass) {
    TStringList L;
    L.SetCaseSensitive(false);
    L.SetDelimiter(u' ');
    L.SetStrictDelimiter(true);
    L.SetDelimitedText(StyleClass());
    const int32_t i = L.IndexOf(CSSClass);
    if (i < 0) return;
    L.Delete(i);
    UString joined;
    for (int32_t k = 0; k < L.Count(); ++k) {
        if (k) joined += u' ';
        joined += L.Strings(k);
    }
    // Goes through SetStyleClass so that efMultiClass and the hashes follow the shorter list.
    SetStyleClass(Trim(joined));
    StyleChanged();
}

bool TStyledHTMLNode::HasClass(const UString& CSSClass) {
    return (u" " + StyleClass() + u" ").find(u" " + CSSClass + u" ") != UString::npos;
}

void TStyledHTMLNode::CSS(const UString& Declarations) { AddVirtualCSS(Declarations); }

// Sets one property of the virtual self style, replacing an earlier value of it: "color:red;"
// followed by color and blue becomes "color:blue;". The text is kept even when a sheet exists,
// because MakeSelfStyleSheet rebuilds from it.
void TStyledHTMLNode::AddVirtualCSS2(const UString& CSSName, const UString& CSSValue) {
    if (IsBlank(CSSValue)) return;
    if (!fVirtualSelfStyle.empty()) {
        // The text is wrapped as a rule and parsed, so the old declaration is removed by property
        // and not by searching the string, where "color" would also turn up inside
        // "background-color".
        TCSSStyleSheet scratch;
        scratch.Parse(u"*{" + fVirtualSelfStyle + u"}");
        scratch.ClearProp(CSSName);
        fVirtualSelfStyle = scratch.AsInlineString();
    }
    const UString decl = CSSName + u":" + CSSValue + u";";
    fVirtualSelfStyle += decl;
    // An existing sheet only needs the new declaration; without one, the cleared flag leaves the
    // whole text to be taken up later.
    if (SelfStyleSheet)
        AddCSS(decl, false, 0);
    else {
        Flags.Exclude(efSelfStyleProcessed);
        StyleChanged();
    }
}

// Like AddVirtualCSS2, but for a run of declarations: each property named in css is first taken
// out of the stored text, and then css is appended as written.
void TStyledHTMLNode::AddVirtualCSS(const UString& css) {
    if (IsBlank(css)) return;
    if (!fVirtualSelfStyle.empty()) {
        TCSSStyleSheet old, add;
        old.Parse(u"*{" + fVirtualSelfStyle + u"}");
        add.Parse(u"*{" + css + u"}");
        // When css yields no rule there is nothing to merge, and the stored text stays as it was.
        if (add.Sections()->Count() == 0) return;
        const TCSSSection* sc = static_cast<const TCSSSection*>(add.Sections()->Items(0));
        for (const TCSSValue& v : sc->Values) old.ClearProp(v.Name);
        fVirtualSelfStyle = old.AsInlineString();
    }
    fVirtualSelfStyle += css;
    // The next declaration is appended directly behind this text, so it has to end with a
    // separator.
    if (css.back() != u';') fVirtualSelfStyle += u';';
    if (SelfStyleSheet)
        AddCSS(css, false, 0);
    else {
        Flags.Exclude(efSelfStyleProcessed);
        StyleChanged();
    }
}

// Builds a fresh sheet from the node's own texts, the style attribute first and the virtual style
// after it. The caller owns the result.
TCSSStyleSheet* TStyledHTMLNode::MakeSelfStyleSheet() const {
    auto* s = new TCSSStyleSheet;
    if (fAttributes && fAttributes->Indexof(u"style") >= 0) s->Parse(u"*{" + SelfStyle() + u"}", InlineWeight);
    if (!fVirtualSelfStyle.empty()) s->Parse(u"*{" + fVirtualSelfStyle + u"}", InlineWeight);
    return s;
}

// S must not be the sheet already held: with a RefCounter of zero it would be deleted and then
// stored.
void TStyledHTMLNode::ReplaceSelfStyleSheet(TCSSStyleSheet* S) {
    if (SelfStyleSheet && SelfStyleSheet->RefCounter == 0) delete SelfStyleSheet;
    SelfStyleSheet = S;  // a shared sheet is only let go
}

// Uses SetAttr and not SetAttribute, whose ParseAttribute call would clear efSelfStyleProcessed
// and announce a change of style.
void TStyledHTMLNode::RewriteStyleAttribute() {
    // Stored as it stands: the sheet already holds it.
    SetAttr(u"style", SelfStyleSheet ? SelfStyleSheet->AsInlineString() : UString());
}

// Adds declarations to the node's own sheet, building that sheet first if needed. With
// UpdateStyleAttr the style attribute is rewritten from the whole sheet, not just from css.
void TStyledHTMLNode::AddCSS(const UString& css, bool UpdateStyleAttr, int32_t AWeight) {
    // A shared sheet is swapped for a private one before it is written to; otherwise the new
    // declaration would reach every node that uses it.
    if (SelfStyleSheet)
        UniqueSelfStyle();
    else {
        auto* s = new TCSSStyleSheet;
        // The sheet built here already takes in the style attribute, so the flag records that this
        // step is done.
        Flags.Include(efSelfStyleProcessed);
        if (fAttributes && fAttributes->Indexof(u"style") >= 0) s->Parse(u"*{" + SelfStyle() + u"}", InlineWeight);
        // Below every rule: the presentational hints lose to the sheets and the style attribute.
        if (!fVirtualSelfStyle.empty()) s->Parse(u"*{" + fVirtualSelfStyle + u"}", -1);
        SelfStyleSheet = s;
    }
    SelfStyleSheet->Parse(u"*{" + css + u"}", AWeight == 0 ? InlineWeight : AWeight);
    if (UpdateStyleAttr) RewriteStyleAttribute();
    StyleChanged();
}

void TStyledHTMLNode::UniqueSelfStyle() {
    // A RefCounter of zero means that the sheet is private already and can be changed in place.
    if (!SelfStyleSheet || SelfStyleSheet->RefCounter == 0) return;
    ReplaceSelfStyleSheet(MakeSelfStyleSheet());
}

void TStyledHTMLNode::ClearCSS(const UString& PropName, bool UpdateStyleAttr) {
    // A property the sheet does not set ends the call early, so no copy is made and no restyling
    // is triggered.
    if (!SelfStyleSheet || SelfStyleSheet->ValuebyName(PropName).empty()) return;
    if (SelfStyleSheet->RefCounter != 0) {
        auto* s = new TCSSStyleSheet;
        // The private copy comes from the shared sheet's present contents, not from the attribute,
        // and all its declarations get InlineWeight.
        s->Parse(u"* {" + SelfStyleSheet->AsInlineString() + u"}", InlineWeight);
        ReplaceSelfStyleSheet(s);
    }
    SelfStyleSheet->ClearProp(PropName);
    if (UpdateStyleAttr) RewriteStyleAttribute();
    StyleChanged();
}

void TStyledHTMLNode::ClearSelfStyleSheet() {
    if (!SelfStyleSheet) return;
    ReplaceSelfStyleSheet(nullptr);
    // With the sheet gone, the flag must go too, or the style attribute and virtual text would
    // count as already taken in.
    Flags.Exclude(efSelfStyleProcessed);
}

void TStyledHTMLNode::SetOuterHTML(const UString& Value) {
    ClearSelfStyleSheet();
    THtmlNode::SetOuterHTML(Value);
}

// Counters and list markers

void TStyledHTMLNode::ResetCSSCounter(TCSSTokenSequence& TS) {
    // Expects the counter's name as the current token and an optional number after it: "item 3"
    // sets item to 3, and "item" alone sets it to 0.
    if (!TS.T) return;
    const UString name = TS.T->Name;
    const PCSSToken next = TS.Peek(1);
    const int32_t value = next && next->CType == ctNumber ? Round32(next->AsFloat) : 0;
    // A counter already on this node is overwritten, so each name occurs once in the list.
    for (TCSSCounter& c : Counters)
        if (c.Name == name) {
            c.Value = value;
            return;
        }
    Counters.push_back({name, value});
    Flags.Include(efHasCounters);
}

// Counts up the nearest counter of that name, looking at this node first and then at its
// ancestors. If none has it, nothing happens and no counter is created.
void TStyledHTMLNode::IncrementCSSCounter(const UString& Name) {
    for (THtNode* n = this; n; n = n->Parent())
        if (TStyledHTMLNode* s = AsStyled(n))
            for (TCSSCounter& c : s->Counters)
                if (c.Name == Name) {
                    // The addition is done unsigned because signed overflow is undefined; the
                    // largest value wraps round instead.
                    c.Value = int32_t(uint32_t(c.Value) + 1u);
                    return;
                }
}

// Takes the largest step that still fits, again and again. The subtractive pairs are steps of
// their own, so 1994 becomes M, CM, XC, IV, that is MCMXCIV. Zero and negative values give an
// empty string.
UString TStyledHTMLNode::IntToRoman(int32_t Value) {
    static const std::pair<int32_t, const char16_t*> steps[] = {
        {1000, u"M"}, {900, u"CM"}, {500, u"D"}, {400, u"CD"}, {100, u"C"}, {90, u"XC"}, {50, u"L"},
        {40, u"XL"},  {10, u"X"},   {9, u"IX"},  {5, u"V"},    {4, u"IV"},  {1, u"I"}};
    UString r;
    // Thousands beyond a sane count would only make a huge text.
    if (Value > 100000) Value = 100000;
    for (const auto& [n, s] : steps)
        while (Value >= n) {
            r += s;
            Value -= n;
        }
    return r;
}

UString TStyledHTMLNode::ListCountertoString(TListStyleType T, int32_t Value) {
    // Shifts the number to a character code: 1 + 96 = 97 is "a", and 1 + 64 = 65 is "A". The sum
    // is made in 64 bits so that it cannot overflow, and codes from the surrogate range upwards
    // fall back to the decimal number.
    auto letter = [&](int32_t base) {
        const int64_t c = int64_t(Value) + base;
        return c > 0 && c < 0xD800 ? UString(1, UChar(c)) : IntToStr(Value);
    };
    switch (T) {
    case lstLowerAlpha:
    case lstLowerLatin: return letter(96);
    case lstUpperAlpha:
    case lstUpperLatin: return letter(64);
    case lstLowerRoman: return LowerCase(IntToRoman(Value));
    case lstUpperRoman: return IntToRoman(Value);
    default: return IntToStr(Value);
    }
}

namespace {

// The children of the node whose inner text is being made, as far as its
// list items have numbered themselves: an item's number then costs only the
// siblings after the item before it.
struct TItemNumbering {
    const THtNode* Parent = nullptr;
    int32_t Next = 0;   // the children before this one are counted
    int32_t Count = 0;  // of them, those with the tag
    UString Tag;
};
// Points to the record of the innermost GetInnerText running on this thread, or is null when none
// is running.
thread_local TItemNumbering* tItemNumbering = nullptr;

// The number of E's earlier siblings with its tag (as TagIndex), in the
// inner text of E's parent.
int32_t ItemNumber(const THtNode* E) {
    TItemNumbering* n = tItemNumbering;
    const THtNodeList* l = E->Parent() ? E->Parent()->ChildNodeList() : nullptr;
    // The record applies only to children of the node it was opened for; in any other case at
    // stays -1 and the slower TagIndex does the counting.
    const int32_t at = l && n && n->Parent == E->Parent() ? E->NodeIndex() : -1;
    if (at < 0) return E->TagIndex();
    // The count only runs forward, so an earlier item or a different tag starts it again from the
    // first child.
    if (at < n->Next || n->Tag != E->Tag()) {
        n->Next = 0;
        n->Count = 0;
        n->Tag = E->Tag();
    }
    // Stops before E itself, which makes the number zero-based. When three items ask in turn, each
    // call moves on from where the last one stopped instead of counting from the start.
    for (; n->Next < at; ++n->Next) {
        const THtNode* c = static_cast<const THtNode*>(l->Items(n->Next));
        if (c && c->Tag() == n->Tag) ++n->Count;
    }
    return n->Count;
}

}  // namespace

UString TStyledHTMLNode::GetInnerText() {
    if (fStyle && fStyle->Display() == dsNone) return {};
    if (InTagList(fTag, {u"script", u"style"}) || TagType == htComment || TagType == htDirective ||
        TagType == htScript || TagType == htStyle)
        return {};
    UString r;
    {
        // Saves the outer record before this node's own is put in place, and restores it in the
        // destructor, so an exception in the base call cannot leave a pointer to a dead local.
        struct TScope {
            TItemNumbering Own;
            TItemNumbering* Outer = tItemNumbering;
            ~TScope() { tItemNumbering = Outer; }
        } scope;
        scope.Own.Parent = this;
        tItemNumbering = &scope.Own;
        r = THtmlNode::GetInnerText();
    }
    // By now the scope has closed and the parent's record is current again, which is the one
    // ItemNumber needs for this item.
    if (!fStyle || fStyle->Display() != dsListItem) return r;
    TStyledHTMLNode* list = Container && Container != this ? Container : StyledParent();
    if (!list || !list->fStyle) return r;
    // Drops the first two characters of the item's text, the place of its line break, because each
    // marker below brings its own "\r\n" in front. Shorter text leaves an empty rest.
    const UString rest = r.size() > 2 ? r.substr(2) : UString();
    switch (list->fStyle->ListStyleType) {
    case lstNone: return r;
    case lstCircle:
    case lstDisk:
    case lstSquare: return u"\r\n* " + rest;
    default: {
        // An absent or unreadable start attribute counts as 1.
        const int32_t start = list->Attributes() && list->HasAttribute(u"start")
                                  ? StrToIntDef(Trim(list->GetAttribute(u"start")), 1)
                                  : 1;
        // ItemNumber is zero-based, so the third item of a list with start="5" gets 2 + 5 = 7.
        // Unsigned addition lets a huge start wrap without undefined behaviour.
        const int32_t n = int32_t(uint32_t(ItemNumber(this)) + uint32_t(start));
        return u"\r\n" + ListCountertoString(fStyle->ListStyleType, n) + u". " + rest;
    }
    }
}

// Finds the colour behind this node, with 0 for none. Only inline elements let the search pass on
// to their parent: the first styled node that is not inline ends it, with or without a background.
uint32_t TStyledHTMLNode::BackgroundColor() const {
    for (const THtNode* n = this; n; n = n->Parent()) {
        const TStyledHTMLNode* s = dynamic_cast<const TStyledHTMLNode*>(n);
        if (!s || !s->fStyle) continue;
        if (s->fStyle->BackgroundPresent()) return s->fStyle->fBackground ? s->fStyle->fBackground->Color : 0;
        if (s->fStyle->Display() != dsInline) return 0;
    }
    return 0;
}

void TStyledHTMLNode::DebugPrint(const UString& Offset, TStrings* L) {
    UString line;
    // The output is HTML, where a run of plain spaces would collapse and the indentation would be
    // lost.
    for (UChar c : Offset) line += c == u' ' ? UString(u"&nbsp;") : UString(1, c);
    line += u"<b>" + fTag + u"</b>";
    if (HasAttribute(u"class")) line += u"." + StyleClass();
    if (HasAttribute(u"id")) line += u"#" + Id();
    line += u"<span color=\"green\">" + fContent + u"</span> [" + IntToStr(Round32(RealLeft())) + u", " +
            IntToStr(Round32(RealTop())) + u"] (" + IntToStr(Round32(OuterRect.Left)) + u", " +
            IntToStr(Round32(OuterRect.Top)) + u", " + IntToStr(Round32(OuterRect.Right)) + u", " +
            IntToStr(Round32(OuterRect.Bottom)) + u")<br>";
    L->Add(line);
    for (int32_t i = 0; i < Count(); ++i)
        if (TStyledHTMLNode* c = AsStyled(THtNode::GetNode(i))) c->DebugPrint(Offset + u"  ", L);
}

// Parsing

namespace {
// The parser whose items the innermost running InternalParse reads.
thread_local const THtmlParser* tParser = nullptr;
}  // namespace

// Decides where a start tag belongs when the open elements do not allow it here. The rules are
// tried in order and the first that fits gives the answer; nullptr means that no rule moves the
// tag.
THtmlNode* TStyledHTMLNode::CheckTagOrder(const UString& Tag, THtmlNode* ARoot) {
    auto up = [&](std::initializer_list<UStringView> T) { return static_cast<THtmlNode*>(FloatUpTo(T, ARoot)); };
    auto over = [&](std::initializer_list<UStringView> T, bool Cross) {
        return static_cast<THtmlNode*>(FloatUpOver(T, ARoot, Cross));
    };
    // Asked for every start tag: views compare their lengths first.
    using namespace std::literals;
    const UStringView tag = Tag, own = fTag;
    static constexpr std::initializer_list<UStringView> kInRow = {u"tr", u"tbody", u"thead", u"tfoot",
                                                                  u"caption", u"td", u"th", u"font"};
    static constexpr std::initializer_list<UStringView> kInHead = {u"base", u"basefont", u"bgsound", u"link",
                                                                   u"meta", u"script", u"style", u"title"};
    static constexpr std::initializer_list<UStringView> kEndParagraph = {
        u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"dir", u"div", u"dl", u"fieldset",
        u"figcaption", u"figure", u"footer", u"header", u"hgroup", u"menu", u"nav", u"ol", u"p", u"pre",
        u"section", u"summary", u"ul", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"};
    // Has to come first: inside a row, a tag that cannot stand there is moved out past the table,
    // whatever the later rules would say about it.
    if (own == u"tr"sv && !InTagList(tag, kInRow))
        return over({u"table"}, true);
    if (tag == u"thead"sv || tag == u"tbody"sv) return up({u"table"});
    if (tag == u"tr"sv) return up({u"thead", u"tbody", u"tfoot", u"table"});
    if (tag == u"td"sv || tag == u"th"sv) return up({u"tr"});
    if (tag == u"table"sv && own == u"table"sv) return over({u"table"}, true);
    // Other tags in "t", such as title or tfoot, have no rule below, so they leave here without
    // going through the lists.
    if (!tag.empty() && tag[0] == u't') return nullptr;
    if (tag == u"li"sv) return up({u"ul", u"ol"});
    // An option ends at the next option or group, as a list item ends at the next item;
    // otherwise a select written without end tags would hold one option.
    if (tag == u"option"sv) return over({u"option"}, false);
    if (tag == u"optgroup"sv) return over({u"option", u"optgroup"}, false);
    if (tag == u"dt"sv || tag == u"dd"sv) return up({u"dl"});
    if (tag == u"body"sv) return over({u"head"}, false);
    // A tag that does not belong in a head ends the open head, so a div written there without a
    // closing head tag lands outside it.
    if (own == u"head"sv && !InTagList(tag, kInHead)) return over({u"head"}, false);
    if (InTagList(tag, kEndParagraph)) {
        // The parser knows the open "p" without a walk up the tree.
        THtmlNode* found = nullptr;
        // The parser's knowledge holds only for its own tree, hence the comparison of roots. When
        // it answers, found is returned as it stands; otherwise the tree is searched.
        if (tParser && tParser->Root == ARoot && tParser->FindOpenParagraph(this, found)) return found;
        return over({u"p"}, false);
    }
    return nullptr;
}

THtmlNode* TStyledHTMLNode::InternalParse(THtmlParser& HP) {
    using namespace std::literals;
    // A second body or html inside the document is renamed before the base class parses it, so
    // tests for those tags keep finding only the outer element.
    if (!HP.RepeatCurrent && !HP.IsCloseTag) {
        if (HP.Tag == u"body"sv) {
            if ((HP.Root && HP.Root != this && HP.Root->fTag == u"body") || (fParent && fParent->HasParentTag(u"body")) ||
                (fParent && fParent->fTag == u"body"))
                HP.Tag = u"xbody";
        } else if (HP.Tag == u"html"sv) {
            // Looks for an enclosing html or body; an html tag with neither above it keeps its
            // name.
            for (THtNode* p = fParent; p; p = p->fParent)
                if (p->fTag == u"html" || p->fTag == u"body") {
                    HP.Tag = u"xhtml";
                    break;
                }
        }
    }
    // Makes HP visible to CheckTagOrder for the length of the base call and puts the previous
    // parser back on every way out, since parses nest.
    struct TParserScope {
        const THtmlParser* Outer = tParser;
        explicit TParserScope(const THtmlParser& P) { tParser = &P; }
        ~TParserScope() { tParser = Outer; }
    };
    THtmlNode* r;
    {
        TParserScope scope(HP);
        r = THtmlNode::InternalParse(HP);
    }
    // Shorthand for coloured text: the tag "c:red" becomes a span with the colour red. The colour
    // is read from fTag before the tag is replaced.
    if (fTag.size() > 2 && fTag[0] == u'c' && fTag[1] == u':') {
        ParseAttribute(u"color", fTag.substr(2));
        fTag = u"span";
    }
    return r;
}

// Queries

TJQueryProcessor::TJQueryProcessor(const UString& Query) {
    // The empty braces turn the query into a complete rule, so "div.a" is read as "div.a{}" by the
    // ordinary css parser.
    TCSSParser p(Query + u"{}", true);
    if (!p.NextSection()) return;
    Section = p.TakeSection();
    if (!Section) return;
    Section->BuildSelectors();
    // QueryWalk reads these keys to decide whether an ancestor filter is worth keeping, so they
    // have to be ready before any walk.
    for (int32_t i = 0; i < Section->Selectors->Count(); ++i) Section->Selectors->GetSelector(i)->CalcAncestorKeys();
}

TJQueryProcessor::~TJQueryProcessor() { delete Section; }

// Visits the descendants in document order and adds each match to List. The starting node itself
// is not tested.
void TStyledHTMLNode::QueryWalk(const TCSSSection* Section, THtNodeList* List, bool FirstOnly) {
    // Explicit stack: documents may nest deeply.
    struct TFrame {
        THtNode* N;
        int32_t I;
    };
    std::vector<TFrame> stack{{this, 0}};
    const TCSSSelectors* sels = Section->Selectors;
    // Selectors that name ancestors are refused by the filter first, which
    // the walk keeps as it goes down and up.
    std::optional<TCSSAncestorFilter> ancestors;
    // The filter is created only if some selector has a first ancestor key other than 0; simple
    // queries skip its upkeep.
    for (int32_t i = 0; sels && i < sels->Count() && !ancestors; ++i)
        if (sels->GetSelector(i)->AncestorKeys[0] != 0) ancestors.emplace();
    while (!stack.empty()) {
        // This reference points into the vector and is invalid after a push_back, so the push is
        // the last thing the loop body does.
        TFrame& f = stack.back();
        if (f.I >= f.N->Count()) {
            stack.pop_back();
            continue;
        }
        // FirstOnly is checked only at the top level of the walk. The branch that holds the first
        // match is finished first, so the list may contain more than one node.
        if (FirstOnly && stack.size() == 1 && List->Count() > 0) return;
        THtNode* c = f.N->GetNode(f.I++);
        if (!c) continue;
        if (auto* h = dynamic_cast<THtmlNode*>(c); h && sels) {
            // Has to follow the walk to each element, since MayMatch judges by the ancestors of
            // the current one. It can only refuse; TestElement makes the decision.
            if (ancestors) ancestors->MoveTo(h);
            for (int32_t i = 0; i < sels->Count(); ++i) {
                const TCSSSelector* sel = sels->GetSelector(i);
                if ((!ancestors || ancestors->MayMatch(*sel)) && TCSSStyleSheet::TestElement(h, sel, {})) {
                    List->AddNode(c);
                    // One matching selector is enough; without the break, a node matching both
                    // parts of "a, .b" would be listed twice.
                    break;
                }
            }
        }
        if (FirstOnly && stack.size() == 1 && List->Count() > 0) return;
        if (c->Count() > 0) stack.push_back({c, 0});
    }
}

IHtNodeListPtr TStyledHTMLNode::GetJQueryList(const UString& Query, bool FirstOnly) {
    auto* list = new THtNodeList(false, true);
    // Takes hold of the list before the walk, so it is released even if the query throws. A query
    // that does not parse returns an empty list, not null.
    IHtNodeListPtr r(list);
    TJQueryProcessor q(Query);
    if (q.Section) QueryWalk(q.Section, list, FirstOnly);
    return r;
}

IHtNodeListPtr TStyledHTMLNode::JQuery(const UString& Query, bool FirstOnly) { return GetJQueryList(Query, FirstOnly); }

void TStyledHTMLNode::JQuery(const UString& Query, const THtNodeProcRef& Proc) {
    IHtNodeListPtr l = GetJQueryList(Query, false);
    // The callback ends the loop by clearing go. The list is complete before the first call.
    bool go = true;
    for (int32_t i = 0; go && i < l->GetCount(); ++i) Proc(l->GetNode(i), go);
}

// Tree tests

void TStyledHTMLNode::SetParent(THtNode* Value) {
    THtNode* old = Parent();
    THtmlNode::SetParent(Value);
    // Only a move away from an earlier parent needs this: containers and style pointers found
    // under the old place would otherwise stay in use.
    if (old && old != Value) RebindSubtree();
}

void TStyledHTMLNode::RebindSubtree() {
    // Outer nodes first, so that each container is settled before its content.
    std::vector<THtNode*> pending{this};
    while (!pending.empty()) {
        THtNode* n = pending.back();
        pending.pop_back();
        if (auto* s = AsStyled(n)) {
            s->FindContainer();
            if (s->fStyle) s->fStyle->SetPointers();
        }
        // Pushed from last to first, so that the stack hands the children back in document order.
        for (int32_t i = n->GetCount() - 1; i >= 0; --i) pending.push_back(n->GetNode(i));
    }
}

// A positioned node gets its container from AbsoluteParent. Any other takes the nearest styled
// ancestor that is floated or not inline, or failing that the topmost styled one. With no styled
// ancestor the node becomes its own container, which is why loops over Container test for that.
void TStyledHTMLNode::FindContainer() {
    TStyledHTMLNode* c = nullptr;
    if (fStyle && PositionedOut(fStyle->Position()))
        c = AbsoluteParent();
    else {
        TStyledHTMLNode* root = this;
        for (THtNode* p = fParent; p; p = p->Parent()) {
            TStyledHTMLNode* s = AsStyled(p);
            if (!s) continue;
            root = s;
            if (s->fStyle && (s->fStyle->Display() != dsInline || s->fStyle->Float != fNone)) {
                c = s;
                break;
            }
        }
        if (!c) c = root;
    }
    if (c != Container) {
        Container = c;
        SetContainer();
    }
}

TStyledHTMLNode* TStyledHTMLNode::RootNodeElement() {
    // Every rem length asks: the walk looks at tags only, since where the
    // walk stops is mostly a styled node, the answer. Tags compare by
    // length first.
    constexpr UStringView html = u"html";
    THtNode* top = nullptr;
    for (THtNode* p = fParent; p; p = p->Parent()) {
        top = p;
        if (UStringView(p->fTag) == html) break;
    }
    // A node without a parent is its own root.
    if (!top) return this;
    if (TStyledHTMLNode* s = AsStyled(top)) return s;
    // Reached when the walk ended at a node that is not styled: the second walk then keeps the
    // highest styled node found on the way to it.
    TStyledHTMLNode* r = this;
    for (THtNode* p = fParent; p; p = p->Parent()) {
        if (TStyledHTMLNode* s = AsStyled(p)) r = s;
        if (UStringView(p->fTag) == html) break;
    }
    return r;
}

bool TStyledHTMLNode::RelativeWidth() const {
    if (!fParent || !fStyle) return false;
    const TMeasure& w = fStyle->Width;
    const TStyledHTMLNode* c = Container && Container != this ? Container : nullptr;
    // An auto width is relative at once for floats, positioned boxes and inline blocks or tables.
    // Other boxes depend on their container, so the question passes upward; any width that is
    // neither auto nor a percentage ends it with false.
    if (w.GetAuto()) {
        if (OutofFlow() || fStyle->Display() == dsInlineBlock || fStyle->Display() == dsInlineTable) return true;
        return c && c->RelativeWidth();
    }
    if (w.MUnit() == muPercent) return c && c->RelativeWidth();
    return false;
}

bool TStyledHTMLNode::RelativeHeight() const {
    if (!fParent || !fStyle) return false;
    const TMeasure& h = fStyle->Height;
    if (h.GetAuto()) return true;
    // A height of 50% is relative inside a container of auto height, but not inside one of 200px.
    if (h.MUnit() == muPercent) return Container && Container != this && Container->RelativeHeight();
    return false;
}

bool TStyledHTMLNode::OutofFlow() const {
    if (!fStyle) return false;
    return PositionedOut(fStyle->Position()) || fStyle->Float != fNone;
}

bool TStyledHTMLNode::IsRunning() const {
    // Being inside a fixed or running box is enough, so the whole chain of containers is asked,
    // not just this node.
    for (const TStyledHTMLNode* n = this; n; n = n->Container) {
        if (n->fStyle && (n->fStyle->Position() == epFixed || n->fStyle->Position() == epRunning)) return true;
        if (n->Container == n) return false;
    }
    return false;
}

bool TStyledHTMLNode::IsBlock() const {
    if (IsText() || !fStyle) return false;
    switch (fStyle->Display()) {
    case dsBlock:
    case dsTable:
    case dsTableRow:
    case dsTableRowGroup:
    case dsTableCell:
    case dsListItem:
    case dsFlex: return true;
    default: return false;
    }
}

bool TStyledHTMLNode::IsBlockOrInlineBlock() const {
    return IsBlock() || (fStyle && (fStyle->Display() == dsInlineBlock || fStyle->Display() == dsInlineTable));
}

bool TStyledHTMLNode::IsBlockContainer() const {
    if (IsText()) return false;
    // The style's answer first: most boxes that ask are no body, and the tag
    // is compared only when the style says no.
    if (const TBaseElementStyle* S = fStyle) {
        switch (S->Display()) {
        case dsInlineBlock:
        case dsTable:
        case dsTableRow:
        case dsTableCell:
        case dsFlex:
        case dsInlineFlex:
        case dsInlineTable: return true;
        default: break;
        }
        // A box with another display, a plain block for instance, still counts once it is
        // positioned out, floated or clips its overflow on either axis.
        if (PositionedOut(S->Position()) || S->Float == fLeft || S->Float == fRight || S->OverflowX != eoVisible ||
            S->OverflowY != eoVisible)
            return true;
    }
    // The root and the body count whatever their style says, which gives the search in
    // BlockContainer a place to end.
    return !fParent || (fTag.size() == 4 && fTag == u"body");
}

bool TStyledHTMLNode::IsAbsoluteContainer() const {
    if (IsText()) return false;
    if (!fParent) return true;
    if (!fStyle) return false;
    return fStyle->Position() == epRelative || PositionedOut(fStyle->Position()) || fStyle->Transform;
}

TStyledHTMLNode* TStyledHTMLNode::AbsoluteParent() const {
    TStyledHTMLNode* root = const_cast<TStyledHTMLNode*>(this);
    for (THtNode* p = fParent; p; p = p->Parent()) {
        TStyledHTMLNode* s = AsStyled(p);
        if (!s) continue;
        root = s;
        // A float is accepted here as well as a node with a non-static position. If neither turns
        // up, the topmost styled ancestor serves, or the node itself when it has none.
        if (s->fStyle && (s->fStyle->Position() != epStatic || s->fStyle->Float == fLeft || s->fStyle->Float == fRight))
            return s;
    }
    return root;
}

TStyledHTMLNode* TStyledHTMLNode::BlockContainer() const {
    // Starts at the container, never at this node's own box. The self test comes after the check,
    // so a top node that contains itself is still considered once.
    for (TStyledHTMLNode* c = Container; c; c = c->Container) {
        if (c->IsBlockContainer()) return c;
        if (c->Container == c) break;
    }
    return nullptr;
}

TStyledHTMLNode* TStyledHTMLNode::NearestBlockParent() const {
    // Everything but inline counts here, inline blocks included, which is wider than IsBlock.
    for (THtNode* p = fParent; p; p = p->Parent())
        if (TStyledHTMLNode* s = AsStyled(p); s && s->fStyle && s->fStyle->Display() != dsInline) return s;
    return nullptr;
}

namespace {
bool NonEmptyChild(THtNode* c) {
    TStyledHTMLNode* s = dynamic_cast<TStyledHTMLNode*>(c);
    // A child outside the styled classes counts if it has a tag. Styled elements count even
    // without content, while text must be visible and more than white space.
    if (!s) return c && !c->fTag.empty();
    if (!s->IsText()) return true;
    return s->Visible() && !Trim(s->Content()).empty();
}
}  // namespace

THtNode* TStyledHTMLNode::FirstNonEmptyChild() const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = THtNode::GetNode(i); NonEmptyChild(c)) return c;
    return nullptr;
}

THtNode* TStyledHTMLNode::LastNonEmptyChild() const {
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (THtNode* c = THtNode::GetNode(i); NonEmptyChild(c)) return c;
    return nullptr;
}

bool TStyledHTMLNode::SameLine(const TStyledHTMLNode* E) const {
    return E && E->Container == Container && E->StartLine() <= EndLine() && E->EndLine() >= StartLine();
}

void TStyledHTMLNode::SetFlag(TElementFlag Flag, bool Value, bool RecursiveUp, bool RecursiveDown,
                              const TStyledHTMLNode* StopElement) {
    // Values of 32 and above are ignored, as they lie outside the range accepted for a flag.
    if (uint32_t(Flag) >= 32) return;
    if (Value)
        Flags.Include(Flag);
    else
        Flags.Exclude(Flag);
    // The stop element gets the flag itself, but nothing spreads from it in either direction.
    if (this == StopElement) return;
    if (RecursiveUp)
        for (THtNode* p = fParent; p; p = p->Parent())
            if (TStyledHTMLNode* s = AsStyled(p)) {
                if (Value)
                    s->Flags.Include(Flag);
                else
                    s->Flags.Exclude(Flag);
            }
    if (!RecursiveDown) return;
    // Children and their subtrees through an explicit stack; Before and After
    // of every node reached come along.
    std::vector<TStyledHTMLNode*> todo;
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (TStyledHTMLNode* s = AsStyled(THtNode::GetNode(i))) todo.push_back(s);
    while (!todo.empty()) {
        TStyledHTMLNode* s = todo.back();
        todo.pop_back();
        if (Value)
            s->Flags.Include(Flag);
        else
            s->Flags.Exclude(Flag);
        for (int32_t i = s->Count() - 1; i >= 0; --i)
            if (TStyledHTMLNode* c = AsStyled(s->THtNode::GetNode(i))) todo.push_back(c);
        // Before and After are kept apart from the child list, so they have to be queued
        // explicitly.
        for (TStyledHTMLNode* pe : {s->Before, s->After})
            if (pe) todo.push_back(pe);
    }
    // This node's own Before and After were not queued above; calling SetFlag on them reaches
    // their content too, and lets StopElement apply to them.
    for (TStyledHTMLNode* pe : {Before, After})
        if (pe) pe->SetFlag(Flag, Value, RecursiveUp, RecursiveDown, StopElement);
}

}  // namespace qmt
