// The style sheet and its cascade, and the key frames of animations.
#pragma once
#include <unordered_set>
#include "htmlcss/selectors.h"

namespace qmt {

// The declarations that apply to an element, ascending by weight and then by
// creation index (both unsigned): applied first to last, the later one wins.
// FID is the weight, FObject the declaration (PCSSValue), FTag the index.
class TCSSWeightList : public TIDList {
    QMT_DECLARE_CLASS(TCSSWeightList)
public:
    explicit TCSSWeightList(int32_t ACapacity = 0, std::function<void(uint32_t& Color)> AColorConversion = {})
        : TIDList(ACapacity), ColorConversion(std::move(AColorConversion)) {
        SetSorted(false);  // AddValue keeps the order itself
    }
    void AddValue(uint32_t Weight, uint32_t SelectorIndex, PCSSValue PValues);
    PCSSValue GetValue(int32_t Index) const { return static_cast<PCSSValue>(GetObject(Index)); }
    uint32_t Weight(int32_t Index) const { return static_cast<uint32_t>(Get(Index)); }

    std::function<void(uint32_t& Color)> ColorConversion;

protected:
    int CompareIDs(int32_t A, int32_t B) const override;
};

// Weight of "!important" declarations and of the inline style attribute.
constexpr uint32_t CSSImportantWeight = 0xFF000000u;

class TCSSStyleMap : public THtObjectDictionary {
    QMT_DECLARE_CLASS(TCSSStyleMap)
public:
    explicit TCSSStyleMap(bool APseudo);
    ~TCSSStyleMap() override;
    void AddSelector(const UString& Key, TCSSSelector* SL, bool Distinct, TCSSPseudoClass Pseudo);
    TCSSSelectors* FindList(UStringView Key) const;
    TCSSSelectors* FindList(int32_t Hash, UStringView Key) const;
    TCSSSelectors* FindPseudoList(TCSSPseudoClass Pseudo) const;
    // The Index-th list (pseudo maps: in the order they were made).
    TCSSSelectors* GetSelectors(int32_t Index) const;
    int32_t ListCount() const;
    void RemoveSection(const TCSSSection* SC);
    void Clear();

    bool IsPseudo = false;
    std::vector<std::pair<TCSSPseudoClass, TCSSSelectors*>> PseudoMap;
    TCSSPseudo PseudoSet;

private:
    std::vector<TCSSSelectors*> FLists;  // every list, in the order made; owned
};

class TCSSKeyFrameList : public TIDList {
    QMT_DECLARE_CLASS(TCSSKeyFrameList)
public:
    explicit TCSSKeyFrameList(const UString& AName) : KeyFrameName(AName) {}
    ~TCSSKeyFrameList() override;
    // Takes the section over, or (Owned false) uses one that another sheet
    // owns and that outlives this list.
    void AddSection(TCSSSection* ASection, bool Owned = true);
    TCSSSection* FindSection(float Percent) const;
    // Every section added, in the order added.
    const std::vector<TCSSSection*>& Sections() const { return FSections; }

    UString KeyFrameName;

private:
    std::vector<TCSSSection*> FSections;
    std::vector<TCSSSection*> FOwned;  // each once
};

class TCSSKeyFrameMap : public THtObjectDictionary {
    QMT_DECLARE_CLASS(TCSSKeyFrameMap)
public:
    TCSSKeyFrameMap();
    void AddSection(const UString& KeyFrameName, TCSSSection* ASection, bool Owned = true);
    TCSSKeyFrameList* GetKeyFrameList(UStringView KeyFrameName) const;
};

using TCSSAnimationSteps = std::vector<int32_t>;

class TCSSAnimation : public rtl::TObject {
    QMT_DECLARE_CLASS(TCSSAnimation)
public:
    // Advances by StepTime ms; true when a key frame other than the last was reached.
    bool Step(int64_t StepTime);

    UString Name;
    int32_t Time = 0;
    int32_t Delay = 0;
    TCSSTiming Timing = tmEase;
    int32_t TimePassed = 0;
    int32_t IterationCount = 1;
    bool Present = false;
    TCSSAnimationSteps Steps;
    int32_t TransitionTime = 0;
};

struct TCSSCustomFont {
    UString FamilyName;
    UString Src;
};

// The tags, ids and classes of an element's ancestors, kept while a walk of
// the tree in document order styles one element after another, so that a
// rule whose ancestors cannot be there is refused without walking up. A
// counting Bloom filter: it may hold a key that is not there, never miss
// one that is. One filter serves one walk of a tree that does not change
// meanwhile; Clear it when the tree changes.
class TCSSAncestorFilter {
public:
    // Holds the ancestors of E from now on. After the element before E in
    // document order this costs a push or a few pops; anything else reads
    // E's ancestors again.
    void MoveTo(const THtNode* E);
    void Clear();
    // False when S cannot match an element with these ancestors.
    bool MayMatch(const TCSSSelector& S) const;
    bool MayContain(uint32_t Key) const;
    // Each distinct key held, with the number of ancestors that have it.
    const std::unordered_map<uint32_t, uint32_t>& Keys() const { return FDistinct; }

private:
    void Push(const THtNode* N);
    void Pop();
    struct TEntry {
        const THtNode* Node;
        size_t FirstKey;
    };
    std::vector<TEntry> FStack;   // outermost first
    std::vector<uint32_t> FKeys;  // the keys of every entry, in stack order
    std::array<uint8_t, 4096> FCounts{};
    std::unordered_map<uint32_t, uint32_t> FDistinct;
};

// What the cascade reads of one element, worked out once for every sheet
// and pseudo-element it is asked about instead of once per call: the match
// node, the classes, the id, the tag's hash and the pseudo-class state.
// Holds while E's attributes and state stay as they are.
class TCSSCascadeSubject {
public:
    explicit TCSSCascadeSubject(const THtmlNode* E);
    TCSSCascadeSubject(const TCSSCascadeSubject&) = delete;
    TCSSCascadeSubject& operator=(const TCSSCascadeSubject&) = delete;

    const THtmlNode* Node = nullptr;
    const TCSSMatchNode* Match = nullptr;
    const TClassesArray* Classes = nullptr;
    const UString* ID = nullptr;  // nullptr without an id attribute
    int32_t TagHash = 0;          // as the style maps key tags
    TCSSPseudo State;             // the element's pseudo-classes

private:
    TClassesArray FOwnClasses;  // of a node that is not a match node
};

class TCSSStyleSheet : public rtl::TObject {
    QMT_DECLARE_CLASS(TCSSStyleSheet)
public:
    TCSSStyleSheet();
    ~TCSSStyleSheet() override;
    TCSSStyleSheet(const TCSSStyleSheet&) = delete;
    TCSSStyleSheet& operator=(const TCSSStyleSheet&) = delete;

    // SetWeight -1 weighs each selector by its specificity.
    void Parse(const UString& s, int32_t SetWeight = -1, bool Custom = false);
    void Clear();
    void ClearProp(UStringView PropName);
    void ClearSection(UStringView Selector);
    // Takes the rules, key frames and font faces of Source in, leaving Source
    // as it was; Source outlives this sheet.
    void Assign(const TCSSStyleSheet* Source);
    rtl::TStringList* Imports();
    UString AsInlineString() const;
    TCSSTokens ValuebyName(UStringView PropName) const;
    // Ancestors, when given, is moved to E and refuses rules early; the
    // declarations collected are the same with it or without. Without it a
    // long list of rules still reads E's ancestors once instead of testing
    // every rule.
    void GetElementSelectors(const THtmlNode* E, TCSSWeightList* WL, TCSSPseudo APseudo, TCSSMedia AMedia,
                             int32_t AMediaWidth, int32_t AMediaDeviceWidth,
                             TCSSAncestorFilter* Ancestors = nullptr) const;
    // The same for a subject worked out before, to be shared by several calls.
    void GetElementSelectors(const TCSSCascadeSubject& Subject, TCSSWeightList* WL, TCSSPseudo APseudo,
                             TCSSMedia AMedia, int32_t AMediaWidth, int32_t AMediaDeviceWidth,
                             TCSSAncestorFilter* Ancestors = nullptr) const;
    // The selectors of the rules with a width condition, of this sheet or
    // assigned to it, that apply at one of the two widths and not at the
    // other: the elements they match are the ones a width change restyles.
    std::vector<const TCSSSelector*> MediaWidthFlips(TCSSMedia AMedia, int32_t OldWidth, int32_t NewWidth,
                                                     int32_t AMediaDeviceWidth) const;
    void GetAnimationSelectors(UStringView KeyFramesName, float Percent, TCSSWeightList* WL) const;
    void GetAnimationSteps(UStringView KeyFramesName, TCSSAnimationSteps& Steps) const;
    // Places a selector (its rightmost compound) in the maps.
    void AddSelector(TCSSSelector* SL);
    static bool TestElement(const THtmlNode* E, const TCSSSelector* S, TCSSPseudo Pseudo);
    // A rule whose own compound reads E's siblings and may hold for E, so
    // that it may tell E from an earlier sibling of the same tag, attributes
    // and pseudo-classes. Past a few dozen such rules, true without looking.
    bool SiblingRulesMayMatch(const THtmlNode* E) const;

    const THtObjectList* Sections() const { return fSections; }

    THtObjectList* fSections = nullptr;  // owned, text order
    UString Key;
    TCSSStyleMap* Ids = nullptr;
    TCSSStyleMap* Tags = nullptr;
    TCSSStyleMap* Classes = nullptr;
    TCSSStyleMap* Conditions = nullptr;
    TCSSStyleMap* Pseudo = nullptr;
    TCSSKeyFrameMap* KeyFrames = nullptr;
    rtl::TStringList* fImports = nullptr;
    std::vector<TCSSCustomFont> CustomFonts;
    bool HasMediaQueries = false;
    bool HasMediaSizeQueries = false;
    // A rule that reads more than the sibling just before an element ("~",
    // or "+" twice in a row): a change of one element may restyle every later sibling.
    bool HasFarSiblings = false;
    int32_t RefCounter = 0;
    int32_t SelectorCounter = 10000;
    UString URL;

private:
    // What an element needs for a rule of one pseudo-element to match it,
    // read off the rule's own compound: its first class, else its id, else
    // its tag (their keys as TCSSAncestorFilter has them), else an attribute
    // its conditions ask to be there. A rule with none of these, or past a
    // few such attributes, may match any element. Rules taken out stay:
    // asking in vain changes no result.
    struct TPseudoElementKeys {
        void Add(const TCSSSelector& S);
        bool MayMatch(const TCSSCascadeSubject& E) const;
        std::unordered_set<uint32_t> Classes, Ids, Tags;
        std::vector<UString> Attributes;
        bool Unkeyed = false;
    };
    // For ::before and ::after.
    std::array<TPseudoElementKeys, 2> FPseudoElementKeys;
    // Selectors placed here whose creation index this sheet gave out, so that
    // an assigned selector keeps the index of the sheet that parsed it.
    void PlaceSelector(TCSSSelector* SL, bool Distinct);
    std::vector<std::unique_ptr<TCSSSelector>> FShared;  // copies of assigned selectors
    std::vector<const TCSSSelector*> FSiblingReaders;     // the placed selectors that ReadsSiblings
};

}  // namespace qmt
