// The style sheet and its cascade: rules keyed by their rightmost compound, matching elements and
// the weighted values they get.
#include "internal.h"
#include <memory>

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// --- Style sheet, cascade and key frames

QMT_IMPLEMENT_CLASS(TCSSWeightList, TIDList)
QMT_IMPLEMENT_CLASS(TCSSStyleMap, THtObjectDictionary)
QMT_IMPLEMENT_CLASS(TCSSKeyFrameList, TIDList)
QMT_IMPLEMENT_CLASS(TCSSKeyFrameMap, THtObjectDictionary)
QMT_IMPLEMENT_CLASS(TCSSAnimation, TObject)
QMT_IMPLEMENT_CLASS(TCSSStyleSheet, TObject)

namespace {

// How far a chain match got; lets the ancestor and sibling searches stop
// early instead of backtracking through every combination.
enum TChainMatch : uint8_t { chMatched, chFailsLocally, chFailsAllSiblings, chFailsCompletely };

// State: N's pseudo-classes joined with the pseudo-elements asked for.
bool CompoundHolds(const TCSSSelector* S, const THtmlNode* N, const TCSSPseudo& State) {
    // The node has to pass S itself and then fail each entry of SNot, all judged against the same
    // State; one :not argument that matches is enough to reject the compound.
    if (!S->RunTest(N, State)) return false;
    for (const TCSSSelector* n : S->SNot)
        if (n->RunTest(N, State)) return false;
    return true;
}

// NState, when given, is N's state as CompoundHolds takes it: a caller that
// tries many rules on one element works it out once.
TChainMatch MatchChain(const TCSSSelector* S, const THtmlNode* N, const TCSSPseudo& Pseudo,
                       const TCSSPseudo* NState = nullptr) {
    // chFailsLocally says only that N is the wrong node, so a caller's search may try another one.
    // NState serves this first compound alone: the recursive calls below leave it out, because an
    // ancestor or sibling has a state of its own.
    if (!CompoundHolds(S, N, NState ? *NState : CurrentPCOf(N) + Pseudo)) return chFailsLocally;
    const TCSSSelector* T = S->Parent;
    if (!T) return chMatched;
    switch (S->Position) {
    case spDescendant:
        // Walks up until the rest of the chain holds. For ".x > .y .z", a .y whose parent is not
        // .x fails locally, and the walk goes on to a .y higher up. chFailsAllSiblings also lets
        // it continue, since a higher ancestor has other siblings; only chFailsCompletely ends it
        // early.
        for (const THtmlNode* a = N->Parent(); a; a = a->Parent()) {
            if (!IsElementNode(a)) continue;
            const TChainMatch r = MatchChain(T, a, Pseudo);
            if (r == chMatched || r == chFailsCompletely) return r;
        }
        // A search begun at a higher node would see only a part of the ancestors just tried, and
        // N's siblings have the same ones, so no retry can succeed.
        return chFailsCompletely;
    case spChild: {
        const THtmlNode* p = N->Parent();
        if (!IsElementNode(p)) return chFailsCompletely;
        return MatchChain(T, p, Pseudo);
    }
    case spSibling: {
        const THtmlNode* s = PreviousElement(N);
        // With no element before N there is nothing for T to match. For "a + b ~ c" this answer
        // ends the walk over c's earlier siblings once b turns out to be the first element, while
        // a descendant search further out may still go on.
        return s ? MatchChain(T, s, Pseudo) : chFailsAllSiblings;
    }
    case spAllSiblings:
        for (const THtmlNode* s = PreviousElement(N); s; s = PreviousElement(s)) {
            // Only a local failure is worth another sibling. A stronger failure would be the same
            // for the siblings further back, which have the same parent and fewer elements before
            // them.
            const TChainMatch r = MatchChain(T, s, Pseudo);
            if (r != chFailsLocally) return r;
        }
        return chFailsAllSiblings;
    }
    return chFailsCompletely;
}

// The pseudo-elements whose rules TPseudoElementKeys keeps apart, in its order.
constexpr std::array<TCSSPseudoClass, 2> kKeyedPseudoElements = {pcBefore, pcAfter};

// The dictionary reads an entry's key out of the list itself through this function, so a list must
// have its Key before it is added and must not change it while it is stored.
const UString& SelectorsKey(const TObject* O) { return static_cast<const TCSSSelectors*>(O)->Key; }

// A second entry for a selector of another sheet: same compound, same
// section, its own creation index; the chain to its left stays with its owner.
TCSSSelector* ShareSelector(const TCSSSelector* S) {
    auto* c = new TCSSSelector(S->Parent);
    c->OwnsChain = false;
    c->FirstPseudo = S->FirstPseudo;
    c->PseudoCount = S->PseudoCount;
    c->Position = S->Position;
    c->Tag = S->Tag;
    c->ID = S->ID;
    c->Condition = S->Condition;
    c->Universal = S->Universal;
    c->Classes = S->Classes;
    c->Pseudo = S->Pseudo;
    c->PseudoParam = S->PseudoParam;
    c->SNot = S->SNot;
    // The section is borrowed, not copied: the shared entry reads its values and media conditions
    // from the source sheet's section, which therefore has to outlive this entry, as does the
    // chain passed as Parent.
    c->Section = S->Section;
    c->Weight = S->Weight;
    // PlaceSelector keeps this index while it lies between 1 and 9999 and gives the entry a new
    // number otherwise.
    c->CreationIndex = S->CreationIndex;
    c->StartPos = S->StartPos;
    c->EndPos = S->EndPos;
    c->Test = S->Test;
    return c;
}

}  // namespace

// IDs hold unsigned weights in a signed field. Compared as signed, a weight with its top bit set
// would come first; here -1 counts as 4294967295 and sorts after 1.
int TCSSWeightList::CompareIDs(int32_t A, int32_t B) const {
    const uint32_t a = uint32_t(A), b = uint32_t(B);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TCSSWeightList::AddValue(uint32_t Weight, uint32_t SelectorIndex, PCSSValue PValues) {
    // After every item not above (Weight, SelectorIndex): equal ones keep their order.
    const TIDItem* items = List();
    // Tells whether the key belongs strictly before an item. With items (10,1), (10,3), (20,2),
    // the key (10,3) is not before the second item but is before the third, so it goes in at index
    // 2, behind its equal.
    auto before = [](const std::pair<uint32_t, uint32_t>& k, const TIDItem& it) {
        const uint32_t w = uint32_t(it.FID);
        return k.first < w || (k.first == w && k.second < it.FTag);
    };
    const std::pair key(Weight, SelectorIndex);
    const int32_t n = Count();
    // Rules come mostly in the list's order: then the place is the end.
    const int32_t i = n == 0 || !before(key, items[n - 1])
                          ? n
                          : int32_t(std::upper_bound(items, items + n, key, before) - items);
    InsertObject(i, int32_t(Weight), PValues);
    // The tag is set only after the insertion, which takes just the weight and the value; the next
    // search relies on it to order items of equal weight.
    List()[i].FTag = SelectorIndex;
}

TCSSStyleMap::TCSSStyleMap(bool APseudo)
    : THtObjectDictionary(15, false, THtNameOffset{&SelectorsKey, nullptr}, RSHash), IsPseudo(APseudo) {}

TCSSStyleMap::~TCSSStyleMap() { Clear(); }

void TCSSStyleMap::AddSelector(const UString& Key, TCSSSelector* SL, bool Distinct, TCSSPseudoClass APseudo) {
    // A pseudo map ignores Key and finds its list by the pseudo-class alone, which is why callers
    // can pass an empty string for it.
    TCSSSelectors* l = IsPseudo ? FindPseudoList(APseudo) : FindList(Key);
    if (!l) {
        l = new TCSSSelectors(false);
        // The key has to be in place before AddObject below, since the dictionary takes it from
        // the list. FLists records the list in both kinds of map, so that counting, walking and
        // freeing need not know which kind it is.
        l->Key = IsPseudo ? rtl::EnumName(APseudo) : Key;
        FLists.push_back(l);
        if (IsPseudo)
            PseudoMap.emplace_back(APseudo, l);
        else
            AddObject(l);
    }
    // Gathers all pseudo-classes of the selector, not just the one it is filed under. The set is
    // used only to rule out the whole map quickly, so having too much in it costs time but loses
    // no rule.
    if (IsPseudo) PseudoSet += SL->Pseudo;
    if (Distinct)
        l->DistinctAdd(SL);
    else
        l->Add(SL);
}

TCSSSelectors* TCSSStyleMap::FindList(UStringView Key) const { return static_cast<TCSSSelectors*>(Get(Key)); }

// Hash must be what RSHash gives for Key, because the map was constructed with that function. It
// spares the cascade from hashing the same tag or class name again.
TCSSSelectors* TCSSStyleMap::FindList(int32_t Hash, UStringView Key) const {
    return static_cast<TCSSSelectors*>(GetHashed(Hash, Key));
}

TCSSSelectors* TCSSStyleMap::FindPseudoList(TCSSPseudoClass APseudo) const {
    for (const auto& [pc, l] : PseudoMap)
        if (pc == APseudo) return l;
    return nullptr;
}

TCSSSelectors* TCSSStyleMap::GetSelectors(int32_t Index) const {
    return Index >= 0 && size_t(Index) < FLists.size() ? FLists[size_t(Index)] : nullptr;
}

int32_t TCSSStyleMap::ListCount() const { return int32_t(FLists.size()); }

void TCSSStyleMap::RemoveSection(const TCSSSection* SC) {
    // Runs backwards because a deletion moves the later entries down. Emptied lists stay in the
    // map, and PseudoSet is not narrowed, which is harmless for a set that only rules lists out.
    for (TCSSSelectors* l : FLists)
        for (int32_t i = l->Count() - 1; i >= 0; --i)
            if (l->GetSelector(i)->Section == SC) l->Delete(i);
}

void TCSSStyleMap::Clear() {
    // The dictionary and PseudoMap only refer to the lists; FLists is what they are deleted
    // through, each once. The lookups are emptied first so that they do not refer to deleted
    // lists.
    THtObjectDictionary::Clear(15);
    PseudoMap.clear();
    PseudoSet = {};
    for (TCSSSelectors* l : FLists) delete l;
    FLists.clear();
}

TCSSStyleSheet::~TCSSStyleSheet() {
    delete Ids;
    delete Tags;
    delete Classes;
    delete Conditions;
    delete Pseudo;
    delete KeyFrames;
    delete fImports;
    delete fSections;
}

void TCSSStyleSheet::Parse(const UString& s, int32_t SetWeight, bool Custom) {
    if (Trim(s).empty()) return;
    TCSSParser p(s, true);
    while (p.NextSection()) {
        // The section is held here until something takes it over with release(). Those skipped by
        // a continue, such as empty ones and font faces, are freed at the end of the round.
        std::unique_ptr<TCSSSection> sc(p.TakeSection());
        if (!sc || sc->Values.empty()) continue;
        if (sc->FontFace) {
            const TCSSValue* family = sc->ValuebyName(u"font-family");
            const TCSSValue* src = sc->ValuebyName(u"src");
            if (family && src && !family->Value.empty() && !src->Value.empty() &&
                !SameText(family->Value[0].Name, u"inherit"))
                CustomFonts.push_back({family->Value[0].Name, src->Value[0].Name});
            continue;
        }
        sc->BuildSelectors();
        if (!sc->KeyFrameName.empty()) {
            if (!KeyFrames) KeyFrames = new TCSSKeyFrameMap();
            // The name is copied before the call because release() empties sc. Arguments have no
            // fixed order of evaluation, so reading sc->KeyFrameName in the same call could go
            // through a null pointer.
            const UString name = sc->KeyFrameName;
            KeyFrames->AddSection(name, sc.release());
            continue;
        }
        sc->Custom = Custom;
        for (int32_t i = 0; i < sc->Selectors->Count(); ++i) {
            TCSSSelector* sel = sc->Selectors->GetSelector(i);
            // A SetWeight of -1 asks for the weight worked out from the selector; any other value
            // is given to all selectors of the sheet, which then differ in the cascade only by
            // creation index and importance.
            sel->Weight = SetWeight == -1 ? uint32_t(sel->CalcWeight()) : uint32_t(SetWeight);
            PlaceSelector(sel, true);
        }
        if (sc->MinWidth || sc->MaxWidth || sc->MinDeviceWidth || sc->MaxDeviceWidth)
            HasMediaQueries = HasMediaSizeQueries = true;
        // A condition on the medium alone sets only the general flag, so MediaWidthFlips can still
        // return at once for a sheet that has no width conditions.
        if (!(sc->Medias == TCSSMedias{cmAll})) HasMediaQueries = true;
        fSections->Add(sc.release());
    }
    for (const TCSSImport& imp : p.Imports)
        Imports()->Add(URL.empty() ? imp.URI.Name : CombineUrl(URL, imp.URI.Name));
}

void TCSSStyleSheet::AddSelector(TCSSSelector* SL) { PlaceSelector(SL, true); }

// Files a selector under one key, the first that applies in the order below: a selector with tag
// div and an ID goes to the div list, not to Ids. GetElementSelectors looks lists up by the same
// keys, so a change of order here has to be matched there. A selector with none of these parts is
// filed nowhere.
void TCSSStyleSheet::PlaceSelector(TCSSSelector* SL, bool Distinct) {
    ++SelectorCounter;
    SL->CalcAncestorKeys();
    if (SL->ReadsSiblings()) FSiblingReaders.push_back(SL);
    int32_t siblingRun = 0;
    // Looks for chains that reach past the element directly before. "a + b + c" makes a run of 2
    // and sets the flag; "a + b > c + d" does not, because the child step between the two sibling
    // steps resets the run to 0. A single "~" is enough.
    for (const TCSSSelector* s = SL; s && s->Parent && !HasFarSiblings; s = s->Parent) {
        siblingRun = s->Position == spSibling || s->Position == spAllSiblings ? siblingRun + 1 : 0;
        if (s->Position == spAllSiblings || siblingRun > 1) HasFarSiblings = true;
    }
    // An index from 1 to 9999 that came with the selector is kept; anything else is replaced by
    // the running count, which goes up for each placed selector whether it is used or not.
    if (SL->CreationIndex < 1 || SL->CreationIndex > 9999) SL->CreationIndex = SelectorCounter;
    auto pseudoMap = [&]() -> TCSSStyleMap* {
        if (!Pseudo) Pseudo = new TCSSStyleMap(true);
        return Pseudo;
    };
    // Ids, Classes and Conditions stay null until a first selector needs them, as does Pseudo, so
    // readers test for null. Tags is used without such a test.
    auto map = [](TCSSStyleMap*& m) -> TCSSStyleMap* {
        if (!m) m = new TCSSStyleMap(false);
        return m;
    };
    // This comes before the tag case so that a rule like "p::before" is not put in the list of p.
    // Lookups for a pseudo-element read only the Pseudo map and would miss it there.
    if (SL->Pseudo.Contains(pcBefore) || SL->Pseudo.Contains(pcAfter)) {
        for (size_t k = 0; k < kKeyedPseudoElements.size(); ++k)
            if (SL->Pseudo.Contains(kKeyedPseudoElements[k])) FPseudoElementKeys[k].Add(*SL);
        pseudoMap()->AddSelector(UString(), SL, false, SL->FirstPseudo);
    } else if (!SL->Tag.empty())
        Tags->AddSelector(SL->Tag, SL, Distinct && SL->PlainUniversal(), pcNone);
    else if (!SL->Pseudo.Empty())
        pseudoMap()->AddSelector(UString(), SL, false, SL->FirstPseudo);
    else if (!SL->ID.empty())
        map(Ids)->AddSelector(SL->ID, SL, false, pcNone);
    else if (!SL->Classes.empty())
        map(Classes)->AddSelector(SL->Classes[0].s, SL, false, pcNone);
    else if (!SL->Condition.empty())
        map(Conditions)->AddSelector(LowerAZ(SL->Condition), SL, false, pcNone);
    else if (!SL->SNot.empty())
        // ":not(.x)" alone applies to every element but those.
        Tags->AddSelector(UString(sAsterisk), SL, false, pcNone);
}

void TCSSStyleSheet::Clear() {
    // The maps are emptied before the sections and FShared because their lists point to those
    // selectors. SelectorCounter is left alone, so rules added later go on from the old count.
    for (TCSSStyleMap* m : {Ids, Tags, Classes, Conditions, Pseudo})
        if (m) m->Clear();
    fSections->Clear();
    FShared.clear();
    FSiblingReaders.clear();
    FPseudoElementKeys = {};
    CustomFonts.clear();
    delete KeyFrames;
    KeyFrames = nullptr;
    HasMediaQueries = HasMediaSizeQueries = HasFarSiblings = false;
}

void TCSSStyleSheet::ClearProp(UStringView PropName) {
    // Only this sheet's own sections: assigned ones belong to their sheet.
    for (int32_t i = 0; i < fSections->Count(); ++i) {
        auto* sc = static_cast<TCSSSection*>(fSections->Items(i));
        // Goes backwards because DeleteValue shifts the later values, and removes repeated
        // declarations too. A section left without values stays in place; the cascade passes over
        // it.
        for (int32_t j = sc->Count() - 1; j >= 0; --j)
            if (SameText(sc->Values[size_t(j)].Name, PropName)) sc->DeleteValue(j);
    }
}

void TCSSStyleSheet::ClearSection(UStringView Selector) {
    for (int32_t i = fSections->Count() - 1; i >= 0; --i) {
        auto* sc = static_cast<TCSSSection*>(fSections->Items(i));
        // Only the first selector is compared, by its exact text. A section for "a, b" is found by
        // "a" but not by "b", and then goes with all its selectors.
        if (sc->Selectors->Count() == 0 || sc->Selectors->GetSelector(0)->AsString() != Selector) continue;
        sc->Values.clear();
        // Maps and sibling readers must let go of the selectors before the section is deleted. The
        // pseudo-element keys stay as they are: a key too many only makes MayMatch answer true
        // more often.
        for (TCSSStyleMap* m : {Ids, Tags, Classes, Conditions, Pseudo})
            if (m) m->RemoveSection(sc);
        std::erase_if(FSiblingReaders, [sc](const TCSSSelector* S) { return S->Section == sc; });
        fSections->Delete(i);
        delete sc;
    }
}

void TCSSStyleSheet::Assign(const TCSSStyleSheet* Source) {
    if (!Source || Source == this) return;
    // Only sections held by the source itself are walked, not entries it shares from yet another
    // sheet.
    for (int32_t i = 0; i < Source->fSections->Count(); ++i) {
        const auto* sc = static_cast<const TCSSSection*>(Source->fSections->Items(i));
        for (int32_t j = 0; j < sc->Selectors->Count(); ++j) {
            FShared.emplace_back(ShareSelector(sc->Selectors->GetSelector(j)));
            // Never merged: the section stays the source's, unchanged.
            PlaceSelector(FShared.back().get(), false);
        }
    }
    // The source's key frames and font faces come with its rules.
    if (Source->KeyFrames) {
        if (!KeyFrames) KeyFrames = new TCSSKeyFrameMap();
        Source->KeyFrames->Traverse(nullptr, [this](TObject*, TObject* V) {
            const auto* l = static_cast<const TCSSKeyFrameList*>(V);
            for (TCSSSection* sc : l->Sections()) KeyFrames->AddSection(l->KeyFrameName, sc, false);
        });
    }
    CustomFonts.insert(CustomFonts.end(), Source->CustomFonts.begin(), Source->CustomFonts.end());
    // Without these flags the cascade would not call CheckMedia, and shared rules would apply
    // whatever their media condition says. HasFarSiblings needs no such line, as PlaceSelector
    // works it out for the shared entries.
    HasMediaQueries = HasMediaQueries || Source->HasMediaQueries;
    HasMediaSizeQueries = HasMediaSizeQueries || Source->HasMediaSizeQueries;
}

std::vector<const TCSSSelector*> TCSSStyleSheet::MediaWidthFlips(TCSSMedia AMedia, int32_t OldWidth, int32_t NewWidth,
                                                                 int32_t AMediaDeviceWidth) const {
    std::vector<const TCSSSelector*> r;
    if (!HasMediaSizeQueries) return r;
    // Reports a section whose media answer differs between the two widths. With a minimum width of
    // 600, going from 500 to 700 flips it, and going from 700 to 800 does not.
    auto flips = [&](const TCSSSection* sc) {
        if (!sc || sc->Values.empty() || !sc->WidthConditioned()) return false;
        return sc->CheckMedia(AMedia, OldWidth, AMediaDeviceWidth) != sc->CheckMedia(AMedia, NewWidth, AMediaDeviceWidth);
    };
    for (int32_t i = 0; i < fSections->Count(); ++i) {
        const auto* sc = static_cast<const TCSSSection*>(fSections->Items(i));
        if (flips(sc))
            for (int32_t j = 0; j < sc->Selectors->Count(); ++j) r.push_back(sc->Selectors->GetSelector(j));
    }
    // Shared selectors are looked at one by one because their sections are not in fSections. The
    // returned pointers are borrowed and hold only while the sheet keeps its rules.
    for (const auto& sel : FShared)
        if (flips(sel->Section)) r.push_back(sel.get());
    return r;
}

TStringList* TCSSStyleSheet::Imports() {
    if (!fImports) fImports = new TStringList();
    return fImports;
}

UString TCSSStyleSheet::AsInlineString() const {
    std::vector<const TCSSSection*> seen;
    UString r;
    for (const TCSSStyleMap* m : {Tags, Ids, Pseudo, Classes, Conditions}) {
        if (!m) continue;
        for (int32_t i = 0; i < m->ListCount(); ++i) {
            const TCSSSelectors* l = m->GetSelectors(i);
            for (int32_t j = 0; j < l->Count(); ++j) {
                const TCSSSection* sc = l->GetSelector(j)->Section;
                // A section with several selectors turns up once for each of them; seen lets its
                // text in only the first time. The text follows the order of the maps and their
                // lists, not that of the source.
                if (!sc || std::find(seen.begin(), seen.end(), sc) != seen.end()) continue;
                seen.push_back(sc);
                const UString s = sc->AsInlineString();
                if (s.empty()) continue;
                if (!r.empty()) r.push_back(u' ');
                r += s;
            }
        }
    }
    return Trim(r);
}

TCSSTokens TCSSStyleSheet::ValuebyName(UStringView PropName) const {
    if (fSections->Count() == 0) return {};
    // Only the first section is asked, so a property set in a later one is not found.
    auto* sc = static_cast<TCSSSection*>(fSections->Items(0));
    const TCSSValue* v = sc->ValuebyName(LowerAZ(PropName));
    return v ? v->Value : TCSSTokens{};
}

namespace {

// TestElement with E's state (CompoundHolds) worked out by the caller.
bool ElementMatches(const THtmlNode* E, const TCSSSelector* S, const TCSSPseudo& APseudo, const TCSSPseudo& EState) {
    // The rule must name all the pseudo-classes asked for. When pcBefore is asked for, "p::before"
    // passes on to the chain match, while plain "p" stops here and does not leak its values into
    // the pseudo-element.
    if (!APseudo.Empty() && !(APseudo <= S->Pseudo)) return false;
    return MatchChain(S, E, APseudo, &EState) == chMatched;
}

}  // namespace

bool TCSSStyleSheet::TestElement(const THtmlNode* E, const TCSSSelector* S, TCSSPseudo APseudo) {
    return E && S && ElementMatches(E, S, APseudo, CurrentPCOf(E) + APseudo);
}

bool TCSSStyleSheet::SiblingRulesMayMatch(const THtmlNode* E) const {
    // Each is a few comparisons; many would cost more than they save.
    constexpr size_t kLookedAt = 32;
    // True is the cautious answer and means only that a match cannot be excluded. False is given
    // when no sibling-reading rule holds for E, and so also when there are none.
    if (FSiblingReaders.size() > kLookedAt) return true;
    return std::any_of(FSiblingReaders.begin(), FSiblingReaders.end(),
                       [E](const TCSSSelector* S) { return S->HoldsApartFromState(E); });
}

void TCSSStyleSheet::TPseudoElementKeys::Add(const TCSSSelector& S) {
    // Each attribute is looked for on every lookup: past a few, that costs more than it saves.
    constexpr size_t kAttributesLookedFor = 8;
    // One part that the rule requires is enough, since an element without it cannot match. Classes
    // are noted by hash: two names with equal hashes may let an element through needlessly but
    // never shut out a matching one.
    if (!S.Classes.empty())
        Classes.insert(AncestorKey(akClass, uint32_t(S.Classes[0].hash)));
    else if (!S.ID.empty())
        Ids.insert(AncestorKey(akID, S.ID));
    else if (!S.Tag.empty() && !S.Universal)
        Tags.insert(AncestorKey(akTag, S.Tag));
    else if (const UStringView a = S.RequiredAttribute(); !a.empty() && Attributes.size() < kAttributesLookedFor) {
        // A repeated attribute is stored once. With eight stored, a further rule that gets this
        // far sets Unkeyed, even for an attribute already listed, and MayMatch then answers true
        // for any element.
        if (std::find(Attributes.begin(), Attributes.end(), a) == Attributes.end()) Attributes.emplace_back(a);
    } else
        Unkeyed = true;
}

bool TCSSStyleSheet::TPseudoElementKeys::MayMatch(const TCSSCascadeSubject& E) const {
    // False is certain, true is only a possibility. With no keys at all the answer is false, so a
    // sheet without rules for this pseudo-element is left at once.
    if (Unkeyed) return true;
    if (!Classes.empty())
        for (const TCSSClassRec& c : *E.Classes)
            if (Classes.contains(AncestorKey(akClass, uint32_t(c.hash)))) return true;
    if (!Tags.empty() && Tags.contains(AncestorKey(akTag, E.Node->Tag()))) return true;
    if (!Ids.empty() && E.ID && Ids.contains(AncestorKey(akID, *E.ID))) return true;
    return std::any_of(Attributes.begin(), Attributes.end(),
                       [&E](const UString& A) { return AttrValue(E.Node, A) != nullptr; });
}

// Reads the element's ID, tag hash, state and classes once, so that one subject can serve several
// lookups. The pseudo-element asked for is not part of State; each lookup adds its own. E must not
// be null.
TCSSCascadeSubject::TCSSCascadeSubject(const THtmlNode* E)
    : Node(E), ID(AttrValue(E, u"id")), TagHash(RSHash(E->Tag())), State(CurrentPCOf(E)) {
    Classes = &ElementClasses(E, FOwnClasses);
}

void TCSSStyleSheet::GetElementSelectors(const THtmlNode* E, TCSSWeightList* WL, TCSSPseudo APseudo,
                                         TCSSMedia AMedia, int32_t AMediaWidth, int32_t AMediaDeviceWidth,
                                         TCSSAncestorFilter* Ancestors) const {
    if (!E || !WL) return;
    GetElementSelectors(TCSSCascadeSubject(E), WL, APseudo, AMedia, AMediaWidth, AMediaDeviceWidth, Ancestors);
}

void TCSSStyleSheet::GetElementSelectors(const TCSSCascadeSubject& Subject, TCSSWeightList* WL, TCSSPseudo APseudo,
                                         TCSSMedia AMedia, int32_t AMediaWidth, int32_t AMediaDeviceWidth,
                                         TCSSAncestorFilter* Ancestors) const {
    if (!WL) return;
    const THtmlNode* E = Subject.Node;
    if (Ancestors) Ancestors->MoveTo(E);
    // Made only when needed: the filter's counters are 4 KB to clear.
    std::unique_ptr<TCSSAncestorFilter> ownFilter;
    TCSSAncestorFilter* filter = Ancestors;
    const TClassesArray* cls = Subject.Classes;
    // Only a rule of the pseudo-element asked for can match; most elements
    // have nothing such a rule needs.
    for (size_t k = 0; k < kKeyedPseudoElements.size(); ++k)
        if (APseudo.Contains(kKeyedPseudoElements[k]) && !FPseudoElementKeys[k].MayMatch(Subject)) return;
    const TCSSPseudo state = Subject.State + APseudo;
    // A compound of classes needs its first class on E: a look at the hashes
    // passes over most rules of a long list keyed otherwise (pseudo-elements).
    auto mayHaveClasses = [&](const TCSSSelector& S) {
        if (S.Classes.empty()) return true;
        const int32_t h = S.Classes[0].hash;
        return std::any_of(cls->begin(), cls->end(), [h](const TCSSClassRec& c) { return c.hash == h; });
    };
    auto add = [&](const TCSSSelectors* L) {
        if (!L) return;
        const bool indexed = L->Indexed();
        // Kept between calls: the cascade asks several times for every element.
        thread_local std::vector<const TCSSSelector*> candidates;
        if (indexed) {
            // Without a walk's filter, one of E's own: reading E's ancestors
            // once costs less than testing every rule of a long list.
            if (!filter) {
                ownFilter = std::make_unique<TCSSAncestorFilter>();
                ownFilter->MoveTo(E);
                // The filter built here also serves the lists added later in this call, including
                // unindexed ones.
                filter = ownFilter.get();
            }
            L->Candidates(*filter, *cls, candidates);
        }
        const int32_t n = indexed ? int32_t(candidates.size()) : L->Count();
        for (int32_t i = 0; i < n; ++i) {
            const TCSSSelector* s = indexed ? candidates[size_t(i)] : L->GetSelector(i);
            if (filter && !filter->MayMatch(*s)) continue;
            if (!mayHaveClasses(*s)) continue;
            const TCSSSection* sc = s->Section;
            if (!sc || sc->Values.empty()) continue;
            const bool applies = !HasMediaQueries || sc->CheckMedia(AMedia, AMediaWidth, AMediaDeviceWidth);
            // A rule under a width condition is matched also where its answer
            // is no, so that a width change knows whether it concerns any element.
            const bool noted = !sc->WidthConditioned() || s->MatchedAnElement.load(std::memory_order_relaxed);
            if (!applies && noted) continue;
            if (!ElementMatches(E, s, APseudo, state)) continue;
            // The flag is set once and then spares the work: a width-conditioned rule that does
            // not apply is matched until it first hits an element, and from then on the test of
            // noted skips it. Relaxed access will do, as no other data depends on the flag.
            if (!noted) s->MatchedAnElement.store(true, std::memory_order_relaxed);
            if (!applies) continue;
            // The list receives pointers into the section's values, so these must not be changed
            // or freed while WL is in use. Important values get the extra weight bits one by one,
            // so a rule can be split between two places in the order.
            for (const TCSSValue& v : sc->Values)
                WL->AddValue(v.Important ? s->Weight | CSSImportantWeight : s->Weight, uint32_t(s->CreationIndex),
                             const_cast<PCSSValue>(&v));
        }
    };
    // A lookup for a pseudo-element skips these maps, because PlaceSelector files all ::before and
    // ::after rules in Pseudo.
    if (APseudo.Empty()) {
        if (Ids && Subject.ID) add(Ids->FindList(*Subject.ID));
        if (Classes)
            for (const TCSSClassRec& c : *cls) add(Classes->FindList(c.hash, c.s));
        add(Tags->FindList(Subject.TagHash, E->Tag()));
        static const int32_t asteriskHash = RSHash(sAsterisk);
        add(Tags->FindList(asteriskHash, sAsterisk));
        // These rules test attributes of E itself: without any, none matches,
        // nor does a rule whose attribute E lacks.
        auto mayMatchAttributes = [E](const TCSSSelectors* L) {
            for (int32_t i = 0; i < L->Count(); ++i) {
                const UStringView a = L->GetSelector(i)->RequiredAttribute();
                if (a.empty() || AttrValue(E, a)) return true;
            }
            return false;
        };
        if (Conditions && E->Attributes())
            for (int32_t i = 0; i < Conditions->ListCount(); ++i)
                if (const TCSSSelectors* l = Conditions->GetSelectors(i); l && mayMatchAttributes(l)) add(l);
    }
    if (Pseudo) {
        // S only chooses which lists to read: pcNthChild is put in so that rules filed under it
        // are always tried. The match itself still uses state, without this addition.
        const TCSSPseudo S = state + TCSSPseudo{pcNthChild};
        if (!(S * Pseudo->PseudoSet).Empty())
            for (const auto& [pc, l] : Pseudo->PseudoMap)
                if (S.Contains(pc)) add(l);
    }
}

void TCSSStyleSheet::GetAnimationSelectors(UStringView KeyFramesName, float Percent, TCSSWeightList* WL) const {
    if (!KeyFrames || !WL) return;
    const TCSSKeyFrameList* l = KeyFrames->GetKeyFrameList(KeyFramesName);
    const TCSSSection* sc = l ? l->FindSection(Percent) : nullptr;
    if (!sc) return;
    // All values go in with the same weight and index, so AddValue keeps them in the order of
    // declaration. Their own Important mark is not read.
    for (const TCSSValue& v : sc->Values) WL->AddValue(CSSImportantWeight, 0, const_cast<PCSSValue>(&v));
}

void TCSSStyleSheet::GetAnimationSteps(UStringView KeyFramesName, TCSSAnimationSteps& Steps) const {
    // Cleared before the lookup, so an unknown name leaves the caller with no steps instead of
    // those of an earlier call.
    Steps.clear();
    const TCSSKeyFrameList* l = KeyFrames ? KeyFrames->GetKeyFrameList(KeyFramesName) : nullptr;
    if (!l) return;
    for (int32_t i = 0; i < l->Count(); ++i) Steps.push_back(l->Get(i));
}

}  // namespace qmt
