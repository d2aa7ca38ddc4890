// What the sections of the style unit share among themselves and show nobody else.
#pragma once
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <tuple>
#include <typeinfo>
#include "htmlcss.h"
#include "htutils.h"
#include "rtl/rtlmath.h"

namespace qmt::htmlcss_internal {

inline UString LowerAZ(UStringView s) {
    UString r(s);
    hLower(r);
    return r;
}

// The colour of a hash token; 0 when "#" + Name is not a colour.
inline uint32_t HashColor(const UString& Name) {
    const uint32_t c = htmlHextoColor(u"#" + Name);
    return c == HtInvalidColor ? 0 : c;
}

inline bool IsKind(const TCSSToken& t, TCSSTokenType k, UChar c) { return t.CType == k && t.Name.size() == 1 && t.Name[0] == c; }

inline bool IsElementNode(const THtNode* N) {
    if (!N) return false;
    const UString& t = N->Tag();
    return !t.empty() && t[0] != u'!' && t[0] != u'?';
}

inline const THtmlNode* PreviousElement(const THtNode* N) {
    const THtNode* p = N->Parent();
    if (!p || !p->ChildNodeList()) return nullptr;
    const THtNodeList* l = p->ChildNodeList();
    for (int32_t i = N->NodeIndex(); --i >= 0;) {
        const THtNode* s = static_cast<const THtNode*>(l->Items(i));
        if (IsElementNode(s)) return static_cast<const THtmlNode*>(s);
    }
    return nullptr;
}

// The value of an attribute, nullptr when the node does not have it.
inline const UString* AttrValue(const THtNode* E, UStringView Name) {
    const THtAttributes* a = E->Attributes();
    if (!a) return nullptr;
    const int32_t i = a->Indexof(Name);
    return i >= 0 ? &a->List[size_t(i)].Value : nullptr;
}

// The key of a tag, an id or a class for the ancestor filter: a tag, an id
// and a class of one name are three keys. Never 0, which ends a key list.
enum TAncestorKeyKind : uint32_t { akTag = 0x01000193u, akID = 0x2545F491u, akClass = 0x9E3779B9u };
inline uint32_t AncestorKey(TAncestorKeyKind Kind, uint32_t Hash) {
    uint32_t h = (Hash ^ Kind) * 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h ? h : 1;
}
inline uint32_t AncestorKey(TAncestorKeyKind Kind, UStringView Name) {
    uint32_t h = 2166136261u;
    for (UChar c : Name) h = (h ^ c) * 16777619u;
    return AncestorKey(Kind, h);
}

// dynamic_cast<const T*>(N): the answer depends on N's type alone, and style
// binding asks for every node it touches, while a cast across modules
// compares type names. The last few types seen are kept with their answer;
// an answer never changes, so any thread may fill a slot and any may read it.
template <class T>
const T* CastByType(const THtNode* N) {
    if (!N) return nullptr;
    static std::array<std::atomic<const std::type_info*>, 4> is{}, isNot{};
    static std::atomic<uint32_t> next{0};
    const std::type_info* t = &typeid(*N);
    for (const auto& k : is)
        if (k.load(std::memory_order_relaxed) == t) return static_cast<const T*>(N);
    for (const auto& k : isNot)
        if (k.load(std::memory_order_relaxed) == t) return nullptr;
    const T* r = dynamic_cast<const T*>(N);
    (r ? is : isNot)[next.fetch_add(1, std::memory_order_relaxed) % is.size()].store(t, std::memory_order_relaxed);
    return r;
}
template <class T>
T* CastByType(THtNode* N) {
    return const_cast<T*>(CastByType<T>(static_cast<const THtNode*>(N)));
}

inline const TCSSMatchNode* MatchNodeOf(const THtNode* E) { return CastByType<TCSSMatchNode>(E); }

// E's classes: a match node's own, else read from its class attribute into Own.
inline const TClassesArray& ElementClasses(const THtNode* E, TClassesArray& Own) {
    if (const TCSSMatchNode* m = MatchNodeOf(E)) return m->CSSClasses();
    if (const UString* a = AttrValue(E, u"class")) Own = CSSClassesOf(*a);
    return Own;
}

inline TCSSPseudo CurrentPCOf(const THtmlNode* E) {
    const TCSSMatchNode* m = MatchNodeOf(E);
    return m ? m->CurrentPC() : TCSSPseudo{};
}

// What a style asks of its element and surface; a style without an element
// is computed as that of a lone element.
inline TStyledHTMLNode* StyledParentOf(const TBaseElementStyle& S) {
    return S.fElement ? CastByType<TStyledHTMLNode>(S.fElement->Parent()) : nullptr;
}
inline const TBaseElementStyle* ParentStyleOf(const TBaseElementStyle& S) {
    const TStyledHTMLNode* p = StyledParentOf(S);
    return p ? p->fStyle : nullptr;
}
inline const TBaseElementStyle* RootStyleOf(const TBaseElementStyle& S) {
    return S.fElement ? S.fElement->RootNodeElement()->fStyle : nullptr;
}
// The width and height of the element's drawing rectangle.
inline void ElementDrawSize(const TBaseElementStyle& S, float& W, float& H) {
    W = H = 0;
    if (!S.fElement) return;
    if (const TRectF* r = S.fElement->GetDrawRect()) {
        W = r->Width();
        H = r->Height();
    }
}
// InnerWidth and InnerHeight of the containing block (for absolute and fixed
// positions the absolute parent), or of the element itself.
inline void ContainerBases(const TBaseElementStyle& S, const float*& W, const float*& H) {
    W = H = nullptr;
    TStyledHTMLNode* e = S.fElement;
    if (!e) return;
    TStyledHTMLNode* c = S.Position() == epAbsolute || S.Position() == epFixed ? e->AbsoluteParent() : e->Container;
    if (!c) c = e;
    W = &c->InnerWidth;
    H = &c->InnerHeight;
}
inline void ElementBases(const TBaseElementStyle& S, const float*& W, const float*& H) {
    W = H = nullptr;
    if (!S.fElement) return;
    W = &S.fElement->InnerWidth;
    H = &S.fElement->InnerHeight;
}
inline bool ElementIsTag(const TBaseElementStyle& S, UStringView Tag) { return S.fElement && S.fElement->Tag() == Tag; }
inline bool ElementQuirksMode(const TBaseElementStyle& S) { return S.fElement && S.fElement->QuirksMode(); }
inline bool DocumentQuirksMode(const TBaseElementStyle& S) {
    return S.fElement && S.fElement->RootNodeElement()->QuirksMode();
}
inline void ElementStyleChanged(const TBaseElementStyle& S) {
    if (S.fElement) S.fElement->StyleChanged();
}
inline void ElementSetHasBackground(const TBaseElementStyle& S) {
    if (S.fElement) S.fElement->Flags.Include(efHasBackground);
}
inline std::vector<TBaseElementStyle*> ChildStyles(const TBaseElementStyle& S) {
    std::vector<TBaseElementStyle*> r;
    if (!S.fElement) return r;
    for (int32_t i = 0; i < S.fElement->Count(); ++i)
        if (auto* c = CastByType<TStyledHTMLNode>(S.fElement->THtNode::GetNode(i)); c && c->fStyle)
            r.push_back(c->fStyle);
    return r;
}
// attr() of a generated node names an attribute of the element it belongs to.
inline UString ParentAttribute(const TBaseElementStyle& S, const UString& Name) {
    const THtNode* p = S.fElement ? S.fElement->Parent() : nullptr;
    return p ? p->GetAttribute(Name) : UString();
}
inline void ElementResetCounter(const TBaseElementStyle& S, TCSSTokenSequence& TS) {
    if (S.fElement) S.fElement->ResetCSSCounter(TS);
}
inline void ElementIncrementCounter(const TBaseElementStyle& S, const UString& Name) {
    if (S.fElement) S.fElement->IncrementCSSCounter(Name);
}
inline void SetElementContent(const TBaseElementStyle& S, const UString& Text) {
    if (S.fElement) S.fElement->SetContent(S.fElement->GetCSSContent(Text));
}
inline float SurfaceScale(const TBaseSurface* Surface) { return Surface ? Surface->ScaleFactor() : 1; }

inline bool IsKindOf(const TCSSToken* t, TCSSTokenType k) { return t && t->CType == k; }
inline bool IsWord(const TCSSToken* t, UStringView w) { return t && t->CType == ctIdent && rtl::SameText(t->Name, w); }
inline bool IsLength(const TCSSToken* t) {
    return t && (t->CType == ctNumber || t->CType == ctPercentage || t->CType == ctDimension);
}

template <class E>
bool Keyword(UStringView Prefix, const TCSSToken* t, E& Value) {
    if (!t || (t->CType != ctIdent && t->CType != ctFunction)) return false;
    int32_t v = -1;
    if (!IsEnum2(Prefix, t->Name, rtl::EnumInfo<E>(), v)) return false;
    Value = static_cast<E>(v);
    return true;
}

// Position keyword of a measure.
inline void SetPosition(TMeasure& M, float Percent, TMeasureFlag Flag) {
    M.fValue = Percent;
    M.fMUnit = muPercent;
    M.Flags += Flag;
}

// CSS's repetition of one to three values over four sides.
template <class Copy>
void RepeatSides(int32_t n, Copy copy) {
    if (n <= 0 || n >= 4) return;
    if (n == 1) {
        copy(1, 0);
        copy(2, 0);
        copy(3, 0);
    } else {
        if (n < 3) copy(2, 0);
        copy(3, 1);
    }
}

}  // namespace qmt::htmlcss_internal
