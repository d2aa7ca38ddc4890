// Selectors: reading them from tokens, their specificity and the test of one compound against an
// element.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// --- Selectors, matching and specificity

QMT_IMPLEMENT_CLASS(TCSSSelector, TObject)
QMT_IMPLEMENT_CLASS(TCSSSelectors, THtObjectList)

namespace {

// Divides the bracket groups kept in one Condition string: "[a][b=c]" is stored as "a", this
// character, "b=c". ReadCondition drops it from the source text, so a group cannot contain it.
constexpr UChar kConditionSeparator = 0x0001;
// Nesting of ":not(...)" read from one selector; deeper ones make it invalid.
constexpr int kMaxNotDepth = 8;
// Compounds of one selector; matching recurses once per compound.
constexpr int kMaxCompounds = 64;

// 0-based index among the parent's element children (texts and comments not counted).
int32_t ElementIndex(const THtNode* N) {
    // A node without a parent, or whose parent has no child list, counts as the first child.
    const THtNode* p = N->Parent();
    if (!p || !p->ChildNodeList()) return 0;
    const THtNodeList* l = p->ChildNodeList();
    const int32_t i = N->NodeIndex();
    // With a negative NodeIndex the whole list is counted, which gives the number of element
    // children.
    return l->CountBefore(i < 0 ? l->Count() : i, IsElementNode);
}

bool StartsWith(UStringView s, UStringView p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
bool EndsWith(UStringView s, UStringView p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

bool TestOneCondition(const THtNode* E, UStringView Group) {
    const size_t eq = Group.find(u'=');
    // A group without "=" only asks that the attribute exists, whatever its value.
    if (eq == UStringView::npos) return AttrValue(E, Group) != nullptr;
    UString name = Trim(UString(Group.substr(0, eq)));
    const UString v = Trim(UString(Group.substr(eq + 1)));
    UChar op = u'=';
    // The operator is the character just before "=". For "lang|=en" the name is first read as
    // "lang|", then split into operator "|" and name "lang".
    if (!name.empty() && (name.back() == u'^' || name.back() == u'$' || name.back() == u'*' || name.back() == u'~' ||
                          name.back() == u'|')) {
        op = name.back();
        name.pop_back();
        name = Trim(name);
    }
    const UString* pv = AttrValue(E, name);
    const UStringView a = pv ? UStringView(*pv) : UStringView();
    switch (op) {
    // An empty operand is refused here and in the next two cases, because every string starts
    // with, ends with and contains the empty string.
    case u'^': return !v.empty() && StartsWith(a, v);
    case u'$': return !v.empty() && EndsWith(a, v);
    case u'*': return !v.empty() && a.find(v) != UStringView::npos;
    case u'~': {
        if (v.empty()) return false;
        // Spaces on both sides make the search hit whole words: " big red " contains " red ",
        // while " bigred " does not.
        const UString padded = u" " + UString(a) + u" ";
        return padded.find(u" " + v + u" ") != UString::npos;
    }
    // Holds for the value itself or the value followed by a hyphen: "en" accepts "en" and "en-US"
    // but not "english". The size test keeps a[v.size()] in range.
    case u'|': return a == v || (StartsWith(a, v) && a.size() > v.size() && a[v.size()] == u'-');
    default: return a == v;
    }
}

// Reads selector tokens into compounds. Returns nullptr for anything that is
// no selector: a dangling combinator, an unclosed bracket, a stray token.
class TSelectorReader {
public:
    TSelectorReader(const TCSSTokens& T, size_t From, size_t To) : FT(T), FPos(From), FEnd(To) {}

    // Reads left to right and returns the rightmost compound, with Parent leading to the compound
    // on its left. For "ul > li a" the result is a, its Parent li, and that one's Parent ul. The
    // caller owns the whole chain; nullptr means invalid or empty input.
    TCSSSelector* ReadChain(int Depth) {
        TCSSSelector* cur = nullptr;
        TSelectorPosition pos = spDescendant;
        bool pendingCombinator = false;
        for (;;) {
            while (FPos < FEnd && FT[FPos].CType == ctSpace) {
                ++FPos;
                // White space before the first compound is no combinator; after a compound it is
                // one until ">", "+" or "~" replaces it.
                if (cur) pendingCombinator = true;
            }
            if (FPos >= FEnd) break;
            const TCSSToken& t = FT[FPos];
            if (t.CType == ctDelimiter && (t.Name == u">" || t.Name == u"+" || t.Name == u"~")) {
                if (!cur) return Fail(cur);
                if (pendingCombinator && pos != spDescendant) return Fail(cur);  // "a > > b"
                pos = t.Name == u">" ? spChild : t.Name == u"+" ? spSibling : spAllSiblings;
                pendingCombinator = true;
                ++FPos;
                continue;
            }
            if (cur && !pendingCombinator) return Fail(cur);
            // The cap also bounds the recursion in matching, so raising it costs stack there.
            if (++FCompounds > kMaxCompounds) return Fail(cur);
            auto* s = new TCSSSelector(cur);
            // Position tells how this compound relates to its Parent on the left. The leftmost one
            // has no Parent and keeps the neutral spDescendant.
            s->Position = cur ? pos : spDescendant;
            s->StartPos = t.StartPos;
            cur = s;
            if (!ReadCompound(cur, Depth)) return Fail(cur);
            cur->EndPos = FPos > 0 ? FT[FPos - 1].EndPos : t.EndPos;
            pos = spDescendant;
            pendingCombinator = false;
        }
        // "a >" ends with an open combinator and is invalid, while "a" followed by white space is
        // fine because pos is still spDescendant.
        if (cur && pendingCombinator && pos != spDescendant) return Fail(cur);
        return cur;
    }

private:
    static TCSSSelector* Fail(TCSSSelector* s) {
        // The destructor also frees the compounds to the left, so one delete drops everything read
        // so far. Null is allowed.
        delete s;
        return nullptr;
    }

    bool At(TCSSTokenType k) const { return FPos < FEnd && FT[FPos].CType == k; }

    // Reads one compound: stops at white space, a combinator or the end.
    bool ReadCompound(TCSSSelector* S, int Depth) {
        bool any = false;
        while (FPos < FEnd) {
            const TCSSToken& t = FT[FPos];
            if (t.CType == ctSpace) break;
            if (t.CType == ctDelimiter && (t.Name == u">" || t.Name == u"+" || t.Name == u"~")) break;
            if (!ReadSimple(S, Depth, any)) return false;
            any = true;
        }
        // A compound without a single simple selector is invalid.
        return any;
    }

    bool ReadSimple(TCSSSelector* S, int Depth, bool NotFirst) {
        const TCSSToken& t = FT[FPos];
        switch (t.CType) {
        case ctIdent: case ctNumber: case ctPercentage: case ctDimension: case ctAtKeyword:
            // Type selectors; key frames read "from", "50%" and "to" as tags.
            if (NotFirst) return false;
            // Tags are stored in lower case, since the tests compare them with the element's tag
            // by plain equality. A type selector must come first in its compound.
            S->Tag = LowerAZ(t.Name);
            ++FPos;
            return true;
        case ctHash:
            if (t.Name.empty()) return false;
            S->ID = t.Name;
            ++FPos;
            return true;
        case ctDelimiter:
            if (t.Name == u"*") {
                if (NotFirst) return false;
                S->Tag = u"*";
                S->Universal = true;
                ++FPos;
                return true;
            }
            if (t.Name == u".") {
                ++FPos;
                // The class name must follow the dot directly; ". a" fails because a space token
                // stands between them.
                if (!At(ctIdent)) return false;
                S->AddClass(FT[FPos].Name);
                ++FPos;
                return true;
            }
            return false;
        case ctOpenBr: return ReadCondition(S);
        case ctColon: return ReadPseudo(S, Depth);
        default: return false;
        }
    }

    // Flattens one bracket group to text, which TestOneCondition takes apart again for each
    // element tested.
    bool ReadCondition(TCSSSelector* S) {
        ++FPos;
        UString text;
        while (FPos < FEnd && FT[FPos].CType != ctCloseBr) {
            const TCSSToken& t = FT[FPos];
            // Quoted values compare without their quotes.
            const UString part = t.CType == ctString ? t.Name : t.CType == ctSpace ? UString(u" ") : CSSTokentoString(t);
            for (UChar c : part)
                if (c != kConditionSeparator) text.push_back(c);
            ++FPos;
        }
        // The tokens ran out before the closing bracket. This check must come before the step over
        // that bracket.
        if (FPos >= FEnd) return false;
        ++FPos;
        text = Trim(text);
        if (text.empty()) return false;
        if (!S->Condition.empty()) S->Condition.push_back(kConditionSeparator);
        S->Condition += text;
        return true;
    }

    bool ReadPseudo(TCSSSelector* S, int Depth) {
        ++FPos;
        if (At(ctColon)) ++FPos;  // "::before"
        if (At(ctIdent)) {
            S->AddPseudo(FT[FPos].Name, nullptr);
            ++FPos;
            return true;
        }
        if (!At(ctFunction)) return false;
        const UString name = LowerAZ(FT[FPos].Name);
        ++FPos;
        if (!At(ctOpenPar)) return false;
        ++FPos;
        const size_t from = FPos;
        int nesting = 0;
        // Looks for the bracket that closes this function. In ":not(:nth-child(2))" the first
        // closing bracket only brings nesting from 1 back to 0, and the second one ends the loop.
        while (FPos < FEnd && !(FT[FPos].CType == ctClosePar && nesting == 0)) {
            // A function's bracket is a token of its own: counted once, there.
            if (FT[FPos].CType == ctOpenPar) ++nesting;
            if (FT[FPos].CType == ctClosePar) --nesting;
            ++FPos;
        }
        if (FPos >= FEnd) return false;
        const size_t to = FPos;
        ++FPos;
        if (name == u"not") {
            // Each nested negation starts another ReadChain on the stack, so the depth is limited
            // here before the inner reader is made.
            if (Depth >= kMaxNotDepth) return false;
            // The inner reader works on the same tokens but sees just the range between the
            // brackets, and it counts its compounds from zero.
            TSelectorReader inner(FT, from, to);
            TCSSSelector* n = inner.ReadChain(Depth + 1);
            // A negation is one compound.
            if (!n || n->Parent) {
                delete n;
                return false;
            }
            // From here on S owns the negation, and the destructor deletes it along with S.
            S->SNot.push_back(n);
            return true;
        }
        const TCSSToken* arg = nullptr;
        for (size_t i = from; i < to && !arg; ++i)
            if (FT[i].CType != ctSpace) arg = &FT[i];
        S->AddPseudo(name, arg);
        return true;
    }

    const TCSSTokens& FT;
    size_t FPos, FEnd;
    int FCompounds = 0;
};

}  // namespace

// Splits a class attribute at white space and control characters, lowers the case and drops
// repeats, keeping the first order: " B a b " gives b, a.
TClassesArray CSSClassesOf(UStringView ClassAttr) {
    TClassesArray r;
    size_t i = 0;
    while (i < ClassAttr.size()) {
        while (i < ClassAttr.size() && ClassAttr[i] <= u' ') ++i;
        const size_t start = i;
        while (i < ClassAttr.size() && ClassAttr[i] > u' ') ++i;
        // Reached when only white space was left; without it an empty class would be added.
        if (i == start) break;
        TCSSClassRec c;
        c.s = LowerAZ(ClassAttr.substr(start, i - start));
        // The hash is taken from the lowered name, as in AddClass, so that entries from both
        // places can be compared.
        c.hash = RSHash(c.s);
        if (std::none_of(r.begin(), r.end(), [&](const TCSSClassRec& x) { return x.s == c.s; }))
            r.push_back(std::move(c));
    }
    return r;
}

TCSSSelector::~TCSSSelector() {
    // A selector that doesn't own its chain shares Parent and the negations with another one, so
    // it must delete neither.
    if (!OwnsChain) return;
    // Walk the chain leftwards without recursion; negations are single compounds.
    TCSSSelector* p = Parent;
    while (p) {
        // Parent is cleared before the delete, so the destructor of p finds no chain and doesn't
        // recurse. Next is saved first because p is gone afterwards.
        TCSSSelector* next = std::exchange(p->Parent, nullptr);
        delete p;
        p = next;
    }
    for (TCSSSelector* n : SNot) delete n;
}

void TCSSSelector::AddClass(UStringView AClass) {
    TCSSClassRec c;
    c.s = LowerAZ(Trim(UString(AClass)));
    if (c.s.empty()) return;
    c.hash = RSHash(c.s);
    Classes.push_back(std::move(c));
}

void TCSSSelector::AddPseudo(UStringView APseudo, const TCSSToken* PValue) {
    int32_t v = -1;
    if (!IsEnum2(u"pc", APseudo, rtl::EnumInfo<TCSSPseudoClass>(), v) || v <= pcNone) return;
    const auto pc = static_cast<TCSSPseudoClass>(v);
    if (Pseudo.Contains(pc)) return;
    Pseudo.Include(pc);
    // Repeats have returned above, so this stays equal to the number of entries in Pseudo;
    // CalcWeight relies on it.
    ++PseudoCount;
    if (FirstPseudo == pcNone) FirstPseudo = pc;
    if (PValue) {
        // PseudoParam holds -1 for odd, -2 for even, or otherwise a position counted from 1.
        // TestPseudo decodes the same values, so change both together.
        if (SameText(PValue->Name, u"odd")) PseudoParam = -1;
        else if (SameText(PValue->Name, u"even")) PseudoParam = -2;
        else if (PValue->CType == ctNumber) PseudoParam = Round32(PValue->AsFloat);
        else PseudoParam = 0;  // "2n+1" and the like: matches nothing
    }
}

// True for a lone "*" with nothing attached and no compound to its left, the one form DistinctAdd
// may fold.
bool TCSSSelector::PlainUniversal() const {
    return Universal && ID.empty() && Classes.empty() && Pseudo.Empty() && Condition.empty() && SNot.empty() &&
           !Parent;
}

// Collects keys that must be present among the ancestors of a matching element, so a lookup can
// rule out this selector early. Each key is a necessary condition, so leaving some out when the
// array is full loses no match. Unused slots stay zero.
void TCSSSelector::CalcAncestorKeys() {
    AncestorKeys = {};
    size_t n = 0;
    auto add = [&](uint32_t Key) {
        if (n < AncestorKeys.size()) AncestorKeys[n++] = Key;
    };
    // A compound left of a descendant or child combinator matches an ancestor
    // of the element; one left of a sibling combinator a sibling, whose own
    // ancestors are the element's again.
    for (const TCSSSelector* s = this; s->Parent && n < AncestorKeys.size(); s = s->Parent) {
        // In "ul > li + li a" the step from a adds the key of the right li, the sibling step is
        // skipped, and the child step adds ul.
        if (s->Position != spDescendant && s->Position != spChild) continue;
        const TCSSSelector* a = s->Parent;
        if (!a->ID.empty()) add(AncestorKey(akID, a->ID));
        // Only the first class: a node of one class is compared by its first.
        if (!a->Classes.empty()) add(AncestorKey(akClass, uint32_t(a->Classes[0].hash)));
        if (!a->Tag.empty() && !a->Universal) add(AncestorKey(akTag, a->Tag));
    }
}

// Picks for each compound of the chain the cheapest test that covers its parts: "a" gets TestTag,
// "a.b" TestTagClass, and "a#b", which has no special test, TestAll. It has to run once the
// compounds are complete, since a part added later could go untested. None of these tests reads
// SNot.
void TCSSSelector::DetermineTestProc() {
    for (TCSSSelector* s = this; s; s = s->Parent) {
        const bool tag = !s->Tag.empty() && !s->Universal, id = !s->ID.empty(), cond = !s->Condition.empty(),
                   cls = !s->Classes.empty(), pc = !s->Pseudo.Empty();
        if (s->Universal && !id && !cond && !cls && !pc) s->Test = &TCSSSelector::TestUniversal;
        else if (s->Universal) s->Test = &TCSSSelector::TestAll;
        else if (tag && !id && !cond && !cls && !pc) s->Test = &TCSSSelector::TestTag;
        else if (!tag && id && !cond && !cls && !pc) s->Test = &TCSSSelector::TestID;
        else if (!tag && !id && !cond && cls && !pc) s->Test = &TCSSSelector::TestClass;
        else if (tag && !id && !cond && cls && !pc) s->Test = &TCSSSelector::TestTagClass;
        else if (!tag && !id && cond && !cls && pc) s->Test = &TCSSSelector::TestPCCondition;
        else if (!tag && !id && !cond && cls && pc) s->Test = &TCSSSelector::TestPCClass;
        else s->Test = &TCSSSelector::TestAll;
    }
}

// Adds 1 for a tag, 16 for each class or pseudo-class, 16 for attribute conditions and 256 for an
// ID, over the whole chain. "ul#nav li.on.big" gives 1 + 256 + 1 + 32 = 290. The universal
// selector adds nothing.
int32_t TCSSSelector::CalcWeight() const {
    int32_t w = 0;
    for (const TCSSSelector* s = this; s; s = s->Parent) {
        if (!s->Tag.empty() && !s->Universal) w += 1;
        w += 16 * int32_t(s->Classes.size());
        w += 16 * s->PseudoCount;
        if (!s->Condition.empty()) w += 16;
        if (!s->ID.empty()) w += 256;
    }
    return w;
}

UString TCSSSelector::AsString() const {
    static const UString kCombinators[] = {u" ", u">", u"+", u"~"};
    // The Parent links run from right to left, so the compounds are collected first and written in
    // reverse.
    std::vector<const TCSSSelector*> chain;
    for (const TCSSSelector* s = this; s; s = s->Parent) chain.push_back(s);
    UString r;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TCSSSelector* s = *it;
        // The combinator belongs to the compound on its right. The array is indexed by Position,
        // so its order must follow TSelectorPosition.
        if (s->Parent) r += kCombinators[s->Position];
        r += s->Tag;
        if (!s->ID.empty()) r += u"#" + s->ID;
        for (const TCSSClassRec& c : s->Classes) r += u"." + c.s;
        if (!s->Condition.empty()) {
            // Each bracket group on its own.
            r.push_back(u'[');
            for (UChar c : s->Condition) r += c == kConditionSeparator ? UString(u"][") : UString(1, c);
            r.push_back(u']');
        }
        const rtl::TEnumInfo& info = rtl::EnumInfo<TCSSPseudoClass>();
        // The first two letters of the enum name are the "pc" prefix that AddPseudo supplies when
        // it looks a name up; the output leaves them off.
        for (int32_t i = pcLink; i < info.Count(); ++i)
            if (s->Pseudo.Contains(static_cast<TCSSPseudoClass>(i))) r += u":" + info.Names[size_t(i)].substr(2);
        for (const TCSSSelector* n : s->SNot) r += u":not(" + n->AsString() + u")";
    }
    return r;
}

bool TCSSSelector::TestClasses(const THtmlNode* E) const {
    const TClassesArray* nodeClasses;
    bool multi;
    TClassesArray own;
    // A match node already holds its classes split and hashed; for other nodes the attribute is
    // split again on every call.
    if (const TCSSMatchNode* m = MatchNodeOf(E)) {
        nodeClasses = &m->CSSClasses();
        multi = m->MultiClass();
    } else {
        const UString* a = AttrValue(E, u"class");
        if (!a) return false;
        own = CSSClassesOf(*a);
        nodeClasses = &own;
        multi = own.size() > 1;
    }
    // An element with fewer classes than the selector cannot carry them all. Past this line both
    // lists have at least one entry, which makes the [0] below valid.
    if (nodeClasses->size() < Classes.size() || Classes.empty()) return Classes.empty();
    // With one class on the element, the check above leaves exactly one in the selector too, so
    // comparing the first entries is enough.
    if (!multi) return (*nodeClasses)[0].hash == Classes[0].hash && (*nodeClasses)[0].s == Classes[0].s;
    // Every class of the selector must be found, in any order. The hash rejects most candidates
    // cheaply, and the string comparison settles equal hashes.
    for (const TCSSClassRec& c : Classes)
        if (std::none_of(nodeClasses->begin(), nodeClasses->end(),
                         [&](const TCSSClassRec& x) { return x.hash == c.hash && x.s == c.s; }))
            return false;
    return true;
}

bool TCSSSelector::TestPseudo(const THtmlNode* E, const TCSSPseudo& APseudo) const {
    // Without nth-child the compound holds when all its pseudo-classes are in the set the caller
    // passes in.
    if (!Pseudo.Contains(pcNthChild)) return Pseudo <= APseudo;
    // The other pseudo-classes and pseudo-elements of the compound hold as well, odd and even too.
    if (!((Pseudo - TCSSPseudo{pcNthChild}) <= APseudo)) return false;
    const int32_t i = ElementIndex(E);
    // The index starts at 0 while CSS counts from 1, so the first child, with i = 0, is odd.
    if (PseudoParam == -1) return i % 2 == 0;
    if (PseudoParam == -2) return i % 2 == 1;
    // Widened to 64 bits so that adding 1 cannot overflow. A parameter of 2 matches i = 1, and 0
    // matches no element because the left side is at least 1.
    return int64_t(i) + 1 == PseudoParam;
}

// All bracket groups must hold; the first that fails ends the test. Callers come here only when
// Condition is not empty.
bool TCSSSelector::TestCondition(const THtmlNode* E) const {
    if (!E->Attributes()) return false;
    UStringView rest = Condition;
    for (;;) {
        const size_t k = rest.find(kConditionSeparator);
        // For the last group k is npos, and substr then takes the rest of the string.
        if (!TestOneCondition(E, rest.substr(0, k))) return false;
        if (k == UStringView::npos) return true;
        rest.remove_prefix(k + 1);
    }
}

// Returns the first group that only asks for an attribute to exist: for "[type=text][href]" that
// is "href". The result is a view into Condition and must not outlive it; an empty view means
// there is no such group.
UStringView TCSSSelector::RequiredAttribute() const {
    for (UStringView rest = Condition; !rest.empty();) {
        const size_t k = rest.find(kConditionSeparator);
        const UStringView group = rest.substr(0, k);
        if (!group.empty() && group.find(u'=') == UStringView::npos) return group;
        if (k == UStringView::npos) break;
        rest.remove_prefix(k + 1);
    }
    return {};
}

bool TCSSSelector::TestUniversal(const THtmlNode*, const TCSSPseudo&) const { return true; }

bool TCSSSelector::TestTag(const THtmlNode* E, const TCSSPseudo&) const { return E->Tag() == Tag; }

// The ID is compared exactly, case included, unlike tags and classes, which are stored in lower
// case.
bool TCSSSelector::TestID(const THtmlNode* E, const TCSSPseudo&) const {
    const UString* v = AttrValue(E, u"id");
    return v && *v == ID;
}

bool TCSSSelector::TestClass(const THtmlNode* E, const TCSSPseudo&) const { return TestClasses(E); }

bool TCSSSelector::TestTagClass(const THtmlNode* E, const TCSSPseudo&) const {
    return E->Tag() == Tag && TestClasses(E);
}

bool TCSSSelector::TestPCCondition(const THtmlNode* E, const TCSSPseudo& APseudo) const {
    return TestPseudo(E, APseudo) && TestCondition(E);
}

bool TCSSSelector::TestPCClass(const THtmlNode* E, const TCSSPseudo& APseudo) const {
    return TestPseudo(E, APseudo) && TestClasses(E);
}

bool TCSSSelector::TestAll(const THtmlNode* E, const TCSSPseudo& APseudo) const {
    // Pseudo-classes come last, after the parts that depend on the element alone.
    return HoldsApartFromState(E) && (Pseudo.Empty() || TestPseudo(E, APseudo));
}

// Tests tag, ID, classes and attributes but no pseudo-class, nth-child included, so a true result
// means the compound can match once its pseudo-classes hold too.
bool TCSSSelector::HoldsApartFromState(const THtmlNode* E) const {
    if (!Universal && !Tag.empty() && E->Tag() != Tag) return false;
    // TestID ignores its second argument, so an empty set will do.
    if (!ID.empty() && !TestID(E, {})) return false;
    if (!Classes.empty() && !TestClasses(E)) return false;
    return Condition.empty() || TestCondition(E);
}

// Tells whether the result for this compound depends on the element's siblings. It looks at this
// compound and its negations, not at Parent, so a whole chain has to be asked compound by
// compound.
bool TCSSSelector::ReadsSiblings() const {
    if (Position == spSibling || Position == spAllSiblings || Pseudo.Contains(pcNthChild)) return true;
    return std::any_of(SNot.begin(), SNot.end(), [](const TCSSSelector* N) { return N->Pseudo.Contains(pcNthChild); });
}

// Returns nullptr for invalid or empty input; otherwise the caller owns the chain. The tests are
// chosen only after reading, when each compound has all its parts.
TCSSSelector* CSSSelectorFromTokens(const TCSSTokens& Tokens) {
    TSelectorReader reader(Tokens, 0, Tokens.size());
    TCSSSelector* s = reader.ReadChain(0);
    if (s) s->DetermineTestProc();
    return s;
}

TCSSSelectors::~TCSSSelectors() { Clear(); }

void TCSSSelectors::DistinctAdd(TCSSSelector* SL) {
    // Only the plain universal rule placed just before SL, alone in its
    // section as SL is in its own, under the same conditions and weight:
    // merging anything else would move declarations across rules that the
    // cascade keeps apart. Never into an entry shared from another sheet:
    // its section belongs to that sheet, which must not change.
    TCSSSelector* f = Count() > 0 ? GetSelector(Count() - 1) : nullptr;
    TCSSSection* fs = f ? f->Section : nullptr;
    TCSSSection* ss = SL->Section;
    // After a fold the entry counts as standing where the last folded rule stood. With rules 5, 6
    // and 7 all plain "*", folding 6 into 5 sets FFoldedIndex to 6, so 7 still follows directly
    // and is folded as well.
    const int32_t standsAt = f && f == FFoldedInto ? FFoldedIndex : f ? f->CreationIndex : 0;
    // OwnsChain is false for an entry shared from another sheet. Both sections must hold exactly
    // one selector, or the moved values would start or stop applying to others.
    const bool merge = f && f->OwnsChain && fs && ss && fs != ss && f->PlainUniversal() && SL->PlainUniversal() &&
                       f->Weight == SL->Weight && int64_t(standsAt) + 1 == SL->CreationIndex &&
                       fs->Selectors->Count() == 1 && ss->Selectors->Count() == 1 && fs->SameCondition(*ss);
    if (!merge) {
        Add(SL);
        return;
    }
    FFoldedInto = f;
    FFoldedIndex = SL->CreationIndex;
    // Values with a known name overwrite the old entry in place and leave ss, so only new names
    // remain for the append below. Going backwards gives them to the last entry of a repeated
    // name, the one ValuebyName finds.
    for (auto it = fs->Values.rbegin(); it != fs->Values.rend(); ++it) {
        for (size_t j = 0; j < ss->Values.size();) {
            TCSSValue& v = ss->Values[j];
            if (!SameText(v.Name, it->Name)) {
                ++j;
                continue;
            }
            // A later normal declaration does not beat an earlier important one.
            if (v.Important || !it->Important) {
                // If ss repeats a name, its values arrive in order, so the later one wins here as
                // well unless the importance check stops it.
                it->Value = std::move(v.Value);
                it->Important = v.Important;
                it->Proc = v.Proc;
                it->FontName = std::move(v.FontName);
            }
            // The value is removed even when it lost. The next one moves into slot j, so j must
            // not advance.
            ss->DeleteValue(int32_t(j));
        }
    }
    for (TCSSValue& v : ss->Values) fs->Values.push_back(std::move(v));
    // The folded section keeps its selector but has no values left. SL was not added to this list,
    // so it stays with its own section.
    ss->Values.clear();
}

// The section creates and deletes the list itself; the flag is handed to the list and concerns the
// selectors in it.
TCSSSection::TCSSSection(bool FOwnsSelectors) : Selectors(new TCSSSelectors(FOwnsSelectors)) {}

TCSSSection::~TCSSSection() { delete Selectors; }

}  // namespace qmt
