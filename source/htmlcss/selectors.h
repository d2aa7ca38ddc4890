// Selectors: their compounds, specificity and the test of a compound against an element.
#pragma once
#include <atomic>
#include <unordered_map>
#include "htmlcss/tokens.h"

namespace qmt {

class THtmlNode;
class TCSSSelector;
class TCSSSection;

enum TSelectorPosition : uint8_t { spDescendant, spChild, spSibling, spAllSiblings };
QMT_ENUM_NAMES(TSelectorPosition, "spDescendant", "spChild", "spSibling", "spAllSiblings")

struct TCSSClassRec {
    UString s;  // trimmed, lower-cased
    int32_t hash = 0;
};
using TClassesArray = std::vector<TCSSClassRec>;

// The classes of a class attribute, as the styled node keeps them.
TClassesArray CSSClassesOf(UStringView ClassAttr);

// What selector matching asks of an element beyond the node tree. The styled
// node derives from this and keeps the answers current; a plain THtmlNode in
// the tree is matched with its class attribute and no pseudo-class state.
class TCSSMatchNode : public THtmlNode {
public:
    virtual const TClassesArray& CSSClasses() const = 0;
    // The class attribute holds more than one class.
    virtual bool MultiClass() const = 0;
    // The pseudo-classes the element is in now (hover, first-child, ...).
    virtual TCSSPseudo CurrentPC() const = 0;
};

// Test of one compound against a node, given the node's pseudo-class set
// joined with the pseudo-elements asked for.
using TCSSSelectorTestProc = bool (TCSSSelector::*)(const THtmlNode* E, const TCSSPseudo& APseudo) const;

class TCSSSelector : public rtl::TObject {
    QMT_DECLARE_CLASS(TCSSSelector)
public:
    explicit TCSSSelector(TCSSSelector* AParent = nullptr) : Parent(AParent) {}
    ~TCSSSelector() override;
    TCSSSelector(const TCSSSelector&) = delete;
    TCSSSelector& operator=(const TCSSSelector&) = delete;

    void AddClass(UStringView AClass);
    void AddPseudo(UStringView APseudo, const TCSSToken* PValue);
    // Picks the narrowest test for this compound and every one to its left.
    void DetermineTestProc();
    int32_t CalcWeight() const;
    UString AsString() const;
    // Tag "*" and nothing else: no id, class, pseudo-class, condition, negation or left neighbour.
    bool PlainUniversal() const;
    // Fills AncestorKeys from the compounds that must match ancestors of the element.
    void CalcAncestorKeys();

    bool TestUniversal(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestTag(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestID(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestClass(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestTagClass(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestPCCondition(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestPCClass(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestAll(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    // The tag, id, classes and attribute conditions of this compound hold for
    // E: what it asks beyond E's pseudo-classes and place among its siblings.
    bool HoldsApartFromState(const THtmlNode* E) const;
    // The compound or one of its negations reads the element's siblings: a
    // sibling combinator to its left, or :nth-child.
    bool ReadsSiblings() const;
    bool TestCondition(const THtmlNode* E) const;
    // An attribute that the conditions of this compound need an element to
    // have (one of them only asks for it to be there); empty when none does.
    UStringView RequiredAttribute() const;
    bool RunTest(const THtmlNode* E, const TCSSPseudo& APseudo) const { return (this->*Test)(E, APseudo); }

    TCSSPseudoClass FirstPseudo = pcNone;
    int32_t PseudoCount = 0;
    TSelectorPosition Position = spDescendant;
    UString Tag;
    UString ID;
    UString Condition;  // bracket groups separated by U+0001
    bool Universal = false;
    TClassesArray Classes;
    TCSSPseudo Pseudo;
    int32_t PseudoParam = 0;
    TCSSSelector* Child = nullptr;
    TCSSSelector* Parent = nullptr;  // owned
    std::vector<TCSSSelector*> SNot;  // owned
    TCSSSection* Section = nullptr;
    uint32_t Weight = 0;
    int32_t CreationIndex = 0;
    int32_t StartPos = 0, EndPos = 0;
    TCSSSelectorTestProc Test = &TCSSSelector::TestAll;
    // False for an entry that shares another sheet's chain and negations.
    bool OwnsChain = true;
    // Keys (TCSSAncestorFilter) of tags, ids and classes some ancestor of a
    // matching element must have; 0 ends the list.
    std::array<uint32_t, 4> AncestorKeys{};
    // Set by the cascade once the selector matched an element, whether its
    // rule's media answer held or not: a rule under a width condition that
    // never matched restyles nothing when that answer flips. Never cleared;
    // an element that starts to match is restyled, and matched, anyway.
    mutable std::atomic<bool> MatchedAnElement{false};

private:
    bool TestClasses(const THtmlNode* E) const;
    bool TestPseudo(const THtmlNode* E, const TCSSPseudo& APseudo) const;
};

// The selector chain of one selector's tokens, its test procedures chosen;
// nullptr when the tokens are no selector this library understands.
TCSSSelector* CSSSelectorFromTokens(const TCSSTokens& Tokens);

class TCSSAncestorFilter;

class TCSSSelectors : public THtObjectList {
    QMT_DECLARE_CLASS(TCSSSelectors)
public:
    explicit TCSSSelectors(bool AOwnsObjects = false) : THtObjectList(AOwnsObjects) {}
    ~TCSSSelectors() override;
    TCSSSelector* GetSelector(int32_t Index) const { return static_cast<TCSSSelector*>(Items(Index)); }
    // Files a plain universal selector, folding its declarations into the
    // rule placed just before it when nothing could tell the two apart.
    void DistinctAdd(TCSSSelector* SL);
    void Clear() override;
    // A long list of a style map keeps its selectors by the first class of
    // their own compound, else by their first ancestor key, so that the
    // selectors an element may match are found without going through the others.
    bool Indexed() const { return FIndexed; }
    // The selectors of an indexed list that an element of the classes
    // Classes under the filter's ancestors may match, and every one keyed by
    // neither, in the order they were added.
    void Candidates(const TCSSAncestorFilter& Ancestors, const TClassesArray& Classes,
                    std::vector<const TCSSSelector*>& Out) const;

    UString Key;
    int32_t StartPos = 0, EndPos = 0;

protected:
    void Notify(void* Ptr, rtl::TListNotification Action) override;

private:
    void IndexSelector(TCSSSelector* S);
    using TIndexEntry = std::pair<uint32_t, const TCSSSelector*>;  // order added, selector
    using TIndex = std::unordered_map<uint32_t, std::vector<TIndexEntry>>;
    // The bucket S is filed in: by its own first class, else FByAncestor.
    TIndex& IndexOf(const TCSSSelector* S, uint32_t& Key);
    TIndex FByAncestor;  // key 0: neither a class nor an ancestor key
    TIndex FByClass;     // the class hash of the compound's first class
    uint32_t FAdded = 0;
    bool FIndexed = false;

    // The rule folded last and where it stood: one folded into stands where
    // the last rule folded into it did, so that a run of them folds into one.
    const TCSSSelector* FFoldedInto = nullptr;
    int32_t FFoldedIndex = 0;
};

// One declaration as text, "name: tokens;" or "name: tokens!important;".
UString CSSValuetoString(const TCSSValue& V);

}  // namespace qmt
