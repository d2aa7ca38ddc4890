// The text element: a text node or a "br", sharing its parent's style. Its
// display text is the node text after text-transform, always of the same
// length, so that one character index addresses both.
#include <algorithm>
#include <typeinfo>
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

const THtmlNodeClass& TTextElement::StaticClass() {
    static const THtmlNodeClassOf<TTextElement> cls("TTextElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TTextElement::ClassType() const { return &TTextElement::StaticClass(); }

TTextElement* AsText(THtNode* N) {
    if (!N) return nullptr;
    // The two common exact types by their type information, as AsElement does.
    const std::type_info* t = &typeid(*N);
    if (t == &typeid(TTextElement)) return static_cast<TTextElement*>(N);
    if (t == &typeid(TElement)) return nullptr;
    static const rtl::TClass* const text = &TTextElement::StaticClass();
    const rtl::TClass* c = N->ClassType();
    return c == text || c->InheritsFrom(text) ? static_cast<TTextElement*>(N) : nullptr;
}

TTextElement::TTextElement() = default;
TTextElement::~TTextElement() = default;

namespace {

bool InsideTemplate(const THtNode* N) {
    // Asked of every text in every style pass: the tag's length decides
    // at once for nearly every ancestor.
    constexpr UStringView templateTag = u"xtemplate";
    for (const THtNode* p = N->Parent(); p; p = p->Parent())
        if (p->Tag() == templateTag) return true;
    return false;
}

// Upper-cases the first letter of every word, one unit for one unit.
UString Capitalized(const UString& s) {
    UString r = s;
    bool wordStart = true;
    for (size_t i = 0; i < r.size(); ++i) {
        const UChar c = r[i];
        if (c <= u' ' || c == 0xA0) {
            wordStart = true;
            continue;
        }
        if (wordStart && !IsSurrogate(c)) {
            const UString up = AnsiUpperCase(UStringView(&r[i], 1));
            if (up.size() == 1) r[i] = up[0];
        }
        wordStart = false;
    }
    return r;
}

}  // namespace

// --- Style

void TTextElement::SetParent(THtNode* Value) {
    TElement::SetParent(Value);
    // Under any parent the text shows with that parent's style.
    if (TElement* p = AsElement(Value); p && p->fStyle != fStyle) SetStyle(p->fStyle, true);
    TextFlags.Include(tfFontChanged);
}

bool TTextElement::CalcStyle(TCSSStyleSheet* Styles) {
    bool visit = false, finish = false;
    return StyleSelf(Styles, nullptr, nullptr, visit, finish);
}

void TTextElement::StyleText() {
    TElement* p = AsElement(fParent);
    // The container of a text is its parent's block container, or the
    // parent when that is a block: no walk up the inline ancestors.
    if (p && p->fStyle && (p->fStyle->Display() != dsInline || p->fStyle->Float != fNone)) {
        if (Container != p) Container = p;
    } else if (p && p->Container) {
        Container = p->Container;
    } else {
        FindContainer();
    }
    if (p && p->fStyle != fStyle) SetStyle(p->fStyle, true);
    if (fTag == u"br") {
        Flags.Include(efLineBreak);
        if (fContent != u"\n") {
            fContent = u"\n";
            TextFlags.Exclude(tfTextPrepared);
        }
        Empty = false;
    }
    TextFlags.Include(tfFontChanged);
    if (fTemplate.empty() && !fContent.empty() && InsideTemplate(this)) fTemplate = fContent;
}

TWhiteSpace TTextElement::GetWhiteSpace() const {
    if (IsLineBreak()) return wsPreLine;
    const TBaseElementStyle* s = BaseStyle();
    return s ? s->WhiteSpace : wsNormal;
}

void TTextElement::CanvasClassChanged() {
    TElement::CanvasClassChanged();
    Font = nullptr;
}

// --- Content

void TTextElement::SetContent(const UString& Value) {
    TElement::SetContent(Value);
    TextFlags.Exclude(tfTextPrepared);
    if (InsideTemplate(this)) fTemplate = Value;
}

bool TTextElement::AskTemplate(UString& Answer) const {
    if (fTemplate.empty() || !Document || !Document->OnGetParam) return false;
    Answer = Document->OnGetParam(const_cast<TTextElement*>(this), fTemplate);
    return true;
}

void TTextElement::ApplyTextTransform() {
    const TBaseElementStyle* s = BaseStyle();
    fTransform = s ? s->TextTransform : cttNone;
    UString t;
    switch (fTransform) {
    case cttLowerCase: t = AnsiLowerCase(fContent); break;
    case cttUpperCase: t = AnsiUpperCase(fContent); break;
    case cttCapitalize: t = Capitalized(fContent); break;
    default: break;
    }
    // Case mapping works code point for code point and keeps the length;
    // should a mapping ever change it, the text stays as it is, since every
    // index into the display text is an index into the node text.
    Text = t.size() == fContent.size() && fTransform != cttNone ? std::move(t) : fContent;
}

void TTextElement::PrepareText() {
    UString answer;
    if (AskTemplate(answer)) fContent = answer;
    ApplyTextTransform();
    TextFlags.Include(tfTextPrepared);
    PrepareRuns();
}

// --- Font

bool TTextElement::ApplyFont() {
    TElementStyle* s = GetStyle();
    const THtCanvasClass* cls = Document ? Document->CanvasClass() : nullptr;
    if (!s || !cls) return false;
    const float scale = s->ScaleFactor();
    bool result = false;
    if (TextFlags.Contains(tfFontChanged) || !Font || Font->Scale != scale) {
        TextFlags.Exclude(tfFontChanged);
        const int32_t size = Round32(double(s->FontSize.GetFPixels()) * s->Zoom * Document->FontScale());
        // The family's text compared last, past the cheaper tests that
        // mostly tell the fonts of a document apart.
        auto fits = [&](const THtFont* F) {
            return F->Height == float(size) && F->Style == s->TextStyle && F->Scale == scale &&
                   F->Family() == s->FontName;
        };
        if (!Font || !fits(Font)) {
            // A font a text before took, when it is the one asked for, is
            // what the class's cache would answer, without its locked lookup.
            THtFont* f = nullptr;
            for (const THtDocument::TTextFont& r : Document->fRecentTextFonts)
                if (r.Class == cls && r.Font && fits(r.Font)) {
                    f = r.Font;
                    break;
                }
            if (!f) {
                f = cls->GetFont(s->FontName, size, s->TextStyle, scale);
                Document->fRecentTextFonts[Document->fNextTextFont] = {cls, f};
                Document->fNextTextFont = (Document->fNextTextFont + 1) % Document->fRecentTextFonts.size();
            }
            const bool changed = f != Font;
            Font = f;
            if (changed || !cls->GetFlags().Contains(hcfCacheTextWidth)) CalcRunWidths();
            result = true;
        }
    }
    if (Font) {
        if (Document->DefaultColorOnly)
            Font->SetColor(Document->DefaultTextColor, s->Opacity(), Document->DefaultTextColor);
        else
            Font->SetColor(s->TextColor(), s->Opacity(), s->TextDecorationColor);
    }
    return result;
}

float TTextElement::LineHeight() const {
    const TBaseElementStyle* s = BaseStyle();
    const float own = Font ? Font->LineHeight : (s ? s->FontSize.GetFPixels() : 0);
    if (!s) return own;
    const TMeasure& lh = s->LineHeight;
    if (lh.GetAuto() || lh.Flags.Contains(mfInherit) || lh.Flags.Contains(mfInitial)) return own;
    const float v = lh.MUnit() == muNone ? lh.Value() * own : lh.GetFPixels();
    return std::max(v, own);
}

// --- Geometry

float TTextElement::GetSurfaceLeft() const {
    if (!Container || Container == this) return TElement::GetSurfaceLeft();
    return Container->GetSurfaceLeft() + Container->LeftDelta;
}

float TTextElement::GetSurfaceTop() const {
    if (!Container || Container == this) return TElement::GetSurfaceTop();
    return Container->GetSurfaceTop() + Container->InnerRect().Top + Container->VDelta;
}

// --- Box pass

void TTextElement::SetBlockNeighbours() {
    auto skipped = [](const TElement* e) {
        return !e->IsText() && (!e->BaseStyle() || e->BaseStyle()->Display() == dsNone || e->OutofFlow());
    };
    // Whether the text meets a block boundary on each side: a block-level
    // sibling, or the edge of its block's content through inline parents.
    // Both sides are looked for level by level, with one lookup of the place
    // in the parent's child list for each level; a node that is no element
    // ends a level's siblings on its side.
    bool left = false, right = false;
    bool leftKnown = false, rightKnown = false;
    const TElement* n = this;
    for (;;) {
        if (const THtNodeList* nodes = n->fParent ? n->fParent->fNodes : nullptr) {
            void* const* list = nodes->List();
            const int32_t count = nodes->Count();
            const int32_t at = nodes->IndexOf(const_cast<TElement*>(n));
            // The side's nearest sibling that takes part in the flow decides it.
            auto side = [&](int32_t Step, bool& Known, bool& IsBlock) {
                if (Known || at < 0) return;
                const TElement* sib;
                int32_t i = at;
                do {
                    i += Step;
                    sib = i >= 0 && i < count ? AsElement(static_cast<THtNode*>(list[i])) : nullptr;
                } while (sib && skipped(sib));
                if (sib) {
                    Known = true;
                    IsBlock = sib->IsBlock();
                }
            };
            side(-1, leftKnown, left);
            side(1, rightKnown, right);
            if (leftKnown && rightKnown) break;
        }
        // The edge of the container's content (most texts stop here), or of
        // a parent that is not inline: a boundary on each side still open.
        const TElement* p = n->fParent == Container ? nullptr : AsElement(n->fParent);
        if (!p || !p->BaseStyle() || p->BaseStyle()->Display() != dsInline) {
            if (!leftKnown) left = true;
            if (!rightKnown) right = true;
            break;
        }
        n = p;
    }
    SetOwnTextFlag(tfLeftIsBlock, left);
    SetOwnTextFlag(tfRightIsBlock, right);
    SetOwnTextFlag(tfNearBlock, left || right);
}

void TTextElement::SetOwnTextFlag(THtTextFlag Flag, bool Value) {
    // What SetTextFlag does for the element alone, without its cast.
    if (Value)
        TextFlags.Include(Flag);
    else
        TextFlags.Exclude(Flag);
}

bool TTextElement::CalcLayout() { return LineBlocks.Count() > 0; }

void TTextElement::CalcBoxes(TFlow* Flow) {
    UString answer;
    if (AskTemplate(answer) && answer != fContent) {
        const UString keep = fTemplate;
        SetContent(answer);
        fTemplate = keep;
    }
    if (fContent.empty()) {
        Empty = true;
        LineBlocks.Clear();
        return;
    }
    const TBaseElementStyle* s = BaseStyle();
    // A text prepared under another text-transform is prepared again: the
    // runs' widths belong to the display text they were measured on.
    if (!TextFlags.Contains(tfTextPrepared) || (s ? s->TextTransform : cttNone) != fTransform) PrepareText();
    Empty = Text.empty();
    const TWhiteSpace ws = GetWhiteSpace();
    SetBlockNeighbours();
    const bool blank = BlankString(Text);
    if (TextFlags.Contains(tfNearBlock)) SetOwnTextFlag(tfSpaceElement, ws == wsNormal && blank);
    if ((ws == wsNormal || ws == wsNowrap) && TextFlags.Contains(tfNearBlock) && blank) {
        Empty = !IsLineBreak();
        LineBlocks.Clear();
        return;
    }
    ApplyFont();
    CalcRuns();
    CalcNormal(Flow);
    Empty = LineBlocks.Count() == 0;
}

}  // namespace qmt
