// CSS reading: the tokenizer over the character scanner, and the parser that
// yields a style sheet one section (rule) at a time.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>
#include "htcsskeywords.h"
#include "htmlpars.h"
#include "htutils.h"
#include "rtl/enums.h"
#include "rtl/exceptions.h"
#include "rtl/object.h"
#include "rtl/sets.h"
#include "rtl/stringlist.h"
#include "rtl/threads.h"
#include "rtl/types.h"
#include "rtl/ustring.h"

namespace qmt {

// --- Tokens

enum TCSSTokenType : uint8_t {
    ctUnknown, ctIdent, ctAtKeyword, ctString, ctBlockStart, ctBlockEnd, ctHash, ctNumber, ctPercentage,
    ctDimension, ctURI, ctCDO, ctCDC, ctComment, ctFunction, ctColon, ctSemicolon, ctComma, ctOpenPar,
    ctClosePar, ctDelimiter, ctOpenBr, ctCloseBr, ctSpace
};
QMT_ENUM_NAMES(TCSSTokenType, "ctUnknown", "ctIdent", "ctAtKeyword", "ctString", "ctBlockStart", "ctBlockEnd",
               "ctHash", "ctNumber", "ctPercentage", "ctDimension", "ctURI", "ctCDO", "ctCDC", "ctComment",
               "ctFunction", "ctColon", "ctSemicolon", "ctComma", "ctOpenPar", "ctClosePar", "ctDelimiter",
               "ctOpenBr", "ctCloseBr", "ctSpace")

struct TCSSToken {
    TCSSTokenType CType = ctUnknown;
    UString Name;
    int32_t StartPos = 0;  // 1-based, first character
    int32_t EndPos = 0;    // 1-based, last character
    int32_t Flags = 0;
    // A number's value, or (identifiers, functions, hashes) a colour or a
    // precomputed keyword ordinal in the same 32 bits.
    union {
        float AsFloat = 0;
        uint32_t Color;
    };
    TMeasureUnit MUnit = muPX;
};
using TCSSTokens = std::vector<TCSSToken>;
using PCSSToken = TCSSToken*;

// Keyword ordinals that PrepareValue stores for a word it does not know, and for "inherit".
constexpr uint32_t CSSKeywordUnknown = 999;
constexpr uint32_t CSSKeywordInherit = 888;

// Which method of the computed style applies a declaration; cvpNone means
// the declaration is ignored when applied.
enum TCSSValueProc : uint8_t {
    cvpNone, cvpDoApplyValue, cvpDoApplyBackground, cvpDoApplyColor, cvpDoApplyDisplay, cvpDoApplyFontFamily,
    cvpDoApplyFontSize, cvpDoApplyMargins, cvpDoApplyPaddings
};
QMT_ENUM_NAMES(TCSSValueProc, "cvpNone", "cvpDoApplyValue", "cvpDoApplyBackground", "cvpDoApplyColor",
               "cvpDoApplyDisplay", "cvpDoApplyFontFamily", "cvpDoApplyFontSize", "cvpDoApplyMargins",
               "cvpDoApplyPaddings")

// One declaration.
struct TCSSValue {
    UString Name;      // property name, A-Z lower-cased
    TCSSToken Prop;    // the property token as read
    TCSSTokens Value;  // without white space and comments
    bool Important = false;
    TCSSValueProc Proc = cvpNone;
};
using PCSSValue = TCSSValue*;

struct TCSSImport {
    TCSSToken URI;
    TCSSTokens Media;
};

enum TCSSMedia : uint8_t {
    cmAll, cmAural, cmBraille, cmHandheld, cmPrint, cmProjection, cmScreen, cmTV, cmUnknown
};
QMT_ENUM_NAMES(TCSSMedia, "cmAll", "cmAural", "cmBraille", "cmHandheld", "cmPrint", "cmProjection", "cmScreen",
               "cmTV", "cmUnknown")
using TCSSMedias = rtl::TSet<TCSSMedia, 16>;

// One selector as the parser read it: its tokens (comments dropped, white
// space kept between compounds, none at either end) and its place in the text.
// The selector chain is built from these tokens.
struct TCSSSelectorSource {
    TCSSTokens Tokens;
    int32_t StartPos = 0;
    int32_t EndPos = 0;
    // The selector written back from its tokens.
    UString Text() const;
};

// One rule: its selectors, its declarations and the at-rule context it was read in.
class TCSSSelector;
class TCSSSelectors;
class TCSSSection : public rtl::TObject {
    QMT_DECLARE_CLASS(TCSSSection)
public:
    explicit TCSSSection(bool FOwnsSelectors = true);
    ~TCSSSection() override;
    TCSSSection(const TCSSSection&) = delete;
    TCSSSection& operator=(const TCSSSection&) = delete;

    std::vector<TCSSSelectorSource> SelectorSources;  // as read; BuildSelectors makes Selectors of them
    TCSSSelectors* Selectors = nullptr;                // the selector chains
    // A deque, so that pointers to declarations stay valid while the section grows.
    std::deque<TCSSValue> Values;
    int32_t SelectorsStartPos = 0;
    int32_t SelectorsEndPos = 0;
    int32_t BlockStartPos = 0;
    int32_t BlockEndPos = 0;
    int32_t AtIndex = 0;  // index into the parser's AtSelectors; 0 outside at-rules
    TCSSMedias Medias;
    int32_t MinWidth = 0, MaxWidth = 0, MinDeviceWidth = 0, MaxDeviceWidth = 0;
    bool FontFace = false;
    UString KeyFrameName;  // the @keyframes block the rule belongs to
    bool Custom = false;   // read from a sheet parsed with the custom flag

    int32_t Count() const { return static_cast<int32_t>(Values.size()); }
    // The last declaration of that (lower-case) property, or nullptr.
    TCSSValue* ValuebyName(UStringView Name);

    // Selector chains of SelectorSources; sources that are no selector are dropped.
    void BuildSelectors();
    void AddSelector(TCSSSelector* S);
    void AddValue(const TCSSValue& V) { Values.push_back(V); }
    void DeleteValue(int32_t Index);
    bool CheckMedia(TCSSMedia Media, int32_t Width, int32_t DeviceWidth) const;
    // Same media, widths, at-rule and custom flag: nothing in the cascade tells the two apart.
    bool SameCondition(const TCSSSection& Other) const;
    UString AsString() const;
    UString AsInlineString() const;
};

using rtl::Exception;
QMT_DECLARE_EXCEPTION(ECSSParserError, Exception);

// Code point to UTF-16; raises "Argument out of range" for surrogates and values past U+10FFFF.
UString ConvertFromUtf32(uint32_t CodePoint);

// Tokens written back as CSS text: strings and URLs quoted and escaped so
// that reading the text again gives the same tokens.
UString CSSTokentoString(const TCSSToken& T);
UString CSSTokenstoString(const TCSSTokens& Tokens);

// DecodeAlign: a text-align word by its first character.
THAlign DecodeAlign(UStringView s);

// Sets Name, Proc and the precomputed keyword of a declaration read from CSS.
void PrepareValue(TCSSValue& V);

class TCSSTokenizer : public rtl::TObject {
    QMT_DECLARE_CLASS(TCSSTokenizer)
public:
    TCSSTokenizer(const UString& s, bool ConvertNumbers);
    TCSSTokenizer(const TCSSTokenizer&) = delete;
    TCSSTokenizer& operator=(const TCSSTokenizer&) = delete;
    bool NextToken();

    rtl::RefPtr<TStringParser> SP;
    bool fConvertNumbers = false;
    TCSSToken Token;
    bool Empty = false;
    // Whether the last NextToken produced a token (false only at the very end).
    bool LastRead() const { return FLastRead; }

private:
    int32_t PosOf(const UChar* q) const { return static_cast<int32_t>(q - FBase) + 1; }
    const UChar* ReadEscape(const UChar* q, UString& Res) const;
    const UChar* ReadIdent(const UChar* q, UString& Res) const;
    const UChar* ReadString(const UChar* q, UString& Res) const;
    const UChar* ReadNumber(const UChar* q);
    const UChar* ReadURI(const UChar* q);
    const UChar* FBase = nullptr;
    const UChar* FEnd = nullptr;
    bool FLastRead = false;
};

class TCSSParser : public rtl::TObject {
    QMT_DECLARE_CLASS(TCSSParser)
public:
    TCSSParser(const UString& s, bool ConvertNumbers);
    ~TCSSParser() override;
    TCSSParser(const TCSSParser&) = delete;
    TCSSParser& operator=(const TCSSParser&) = delete;

    // Reads the next rule into Section; false when nothing remained.
    bool NextSection();
    // Every remaining token, white space and comments included.
    TCSSTokens ParseValue();
    // Hands the section last read to the caller.
    TCSSSection* TakeSection() { return std::exchange(Section, nullptr); }

    TCSSTokenizer* Tokenizer = nullptr;
    TCSSTokens L;
    int32_t CurrentAt = 0;
    TCSSMedias CurrentMedias;
    int32_t CurrentMinWidth = 0, CurrentMaxWidth = 0, CurrentMinDeviceWidth = 0, CurrentMaxDeviceWidth = 0;
    bool fConvertNumbers = false;
    TCSSSection* Section = nullptr;
    rtl::TStringList* AtSelectors = nullptr;
    std::vector<TCSSImport> Imports;
    UString Charset;
    UString KeyFrameName;

private:
    const TCSSToken& Tok() const { return Tokenizer->Token; }
    bool AtEnd() const { return Tokenizer->Empty; }
    void Next() { Tokenizer->NextToken(); }
    void SkipBlanks();
    void SkipSection();
    void SkipValue();
    void CloseAtBlock();
    void AddSelector();
    void AddValue();
    void AddAtKeyword();
    void ReadMediaPrelude(bool Media, const UString& Keyword);
    void ReadBlock();
};

// Guards the unit's shared state (made on first use); created by the unit's start-up.
extern rtl::TCriticalSection* HtCSSSection;

// --- Selectors, matching and specificity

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

    bool TestUniversal(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestTag(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestID(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestClass(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestTagClass(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestPCCondition(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestPCClass(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestAll(const THtmlNode* E, const TCSSPseudo& APseudo) const;
    bool TestCondition(const THtmlNode* E) const;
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

private:
    bool TestClasses(const THtmlNode* E) const;
    bool TestPseudo(const THtmlNode* E, const TCSSPseudo& APseudo) const;
};

// The selector chain of one selector's tokens, its test procedures chosen;
// nullptr when the tokens are no selector this library understands.
TCSSSelector* CSSSelectorFromTokens(const TCSSTokens& Tokens);

class TCSSSelectors : public THtObjectList {
    QMT_DECLARE_CLASS(TCSSSelectors)
public:
    explicit TCSSSelectors(bool AOwnsObjects = false) : THtObjectList(AOwnsObjects) {}
    ~TCSSSelectors() override;
    TCSSSelector* GetSelector(int32_t Index) const { return static_cast<TCSSSelector*>(Items(Index)); }
    // Files a plain universal selector, folding its declarations into the
    // rule placed just before it when nothing could tell the two apart.
    void DistinctAdd(TCSSSelector* SL);

    UString Key;
    int32_t StartPos = 0, EndPos = 0;
};

// One declaration as text, "name: tokens;" or "name: tokens!important;".
UString CSSValuetoString(const TCSSValue& V);

// (end of selectors, matching and specificity)

// --- Style sheet, cascade and key frames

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
    // Takes the section over.
    void AddSection(TCSSSection* ASection);
    TCSSSection* FindSection(float Percent) const;

    UString KeyFrameName;

private:
    std::vector<TCSSSection*> FSections;  // owned, each once
};

class TCSSKeyFrameMap : public THtObjectDictionary {
    QMT_DECLARE_CLASS(TCSSKeyFrameMap)
public:
    TCSSKeyFrameMap();
    void AddSection(const UString& KeyFrameName, TCSSSection* ASection);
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
    // Takes the rules of Source in, leaving Source as it was.
    void Assign(const TCSSStyleSheet* Source);
    rtl::TStringList* Imports();
    UString AsInlineString() const;
    TCSSTokens ValuebyName(UStringView PropName) const;
    void GetElementSelectors(const THtmlNode* E, TCSSWeightList* WL, TCSSPseudo APseudo, TCSSMedia AMedia,
                             int32_t AMediaWidth, int32_t AMediaDeviceWidth) const;
    void GetAnimationSelectors(UStringView KeyFramesName, float Percent, TCSSWeightList* WL) const;
    void GetAnimationSteps(UStringView KeyFramesName, TCSSAnimationSteps& Steps) const;
    // Places a selector (its rightmost compound) in the maps.
    void AddSelector(TCSSSelector* SL);
    static bool TestElement(const THtmlNode* E, const TCSSSelector* S, TCSSPseudo Pseudo);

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
    int32_t RefCounter = 0;
    int32_t SelectorCounter = 10000;
    UString URL;

private:
    // Selectors placed here whose creation index this sheet gave out, so that
    // an assigned selector keeps the index of the sheet that parsed it.
    void PlaceSelector(TCSSSelector* SL, bool Distinct);
    std::vector<std::unique_ptr<TCSSSelector>> FShared;  // copies of assigned selectors
};

// (end of style sheet, cascade and key frames)

// --- CSS values

// Receives every colour read from a declaration and may change it.
using THtColorConversionProc = std::function<void(uint32_t& Color)>;

class TBaseElementStyle;
// The base of the painter's image objects: the size in pixels, filled by
// whoever decodes the image.
class TBaseHtImage : public rtl::TObject {
public:
    int32_t Width = 0;
    int32_t Height = 0;
};
class TStyledHTMLNode;
class TBaseSurface;

// A cursor over the tokens of one declaration's value. Readers leave it on the
// last token of what they read; the caller steps on.
struct TCSSTokenSequence {
    int32_t Index = 0;
    TCSSTokens* fPTokens = nullptr;  // colour names are cached in the tokens
    int32_t Count = 0;
    PCSSToken T = nullptr;  // nullptr past the end
    bool Eof = true;
    THtColorConversionProc Conversion;

    void Init(TCSSTokens* PTokens, THtColorConversionProc AConversion = {});
    bool Next(int32_t Step = 1);
    // The token Offset places after the current one, nullptr outside.
    PCSSToken Peek(int32_t Offset) const;
    bool ReadColor(uint32_t& Color);
};

// xPixels of a measure whose pixels are not computed yet.
constexpr int32_t MeasureNotComputed = -123456;

// A CSS length: the number as written, its unit, and its whole pixels cached.
struct TMeasure {
    float fValue = 0;
    mutable int32_t xPixels = MeasureNotComputed;
    TMeasureUnit fMUnit = muPX;
    TMeasureFlags Flags;
    TBaseElementStyle* Style = nullptr;  // owner: zoom, font size, element, surface
    const float* Parent = nullptr;       // base of a percentage, in pixels

    bool GetAuto() const { return !Flags.Contains(mfNotAuto); }
    void SetAuto(bool Value);
    void Reset() { xPixels = MeasureNotComputed; }
    TMeasureUnit MUnit() const { return fMUnit; }
    void SetMUnit(TMeasureUnit U);
    float Value() const { return fValue; }
    void SetValue(float V);
    void SetPixels(int32_t N);
    void SetFPixels(float V);
    // Copies everything but the owner.
    void Assign(const TMeasure& Src);
    bool Relative() const { return fMUnit == muPercent || GetAuto(); }
    int32_t GetPixels() const;
    float GetFPixels() const;
    void Decode(TCSSTokenSequence& TS);
    void Parse(UStringView s);
    UString AsString() const;

private:
    double RawPixels(bool& HalfEven) const;
};
using PMeasure = TMeasure*;
using THtMeasureRect = std::array<TMeasure, 4>;  // top, right, bottom, left

struct THtBorderStyle {
    uint32_t Color = 0;  // HtNoneColor: not set
    TMeasure Width;
    TMeasure Radius;   // horizontal radius of the corner that starts this side
    TMeasure Radius2;  // its vertical radius
    TLineStyle LineStyle = lsNone;

    void Assign(const THtBorderStyle& A) { *this = A; }
    int32_t W() const;
    float FW() const;
    UString CSS() const;
    void DecodeStyle(TCSSTokenSequence& TS, bool Reset);
};
using PHtBorderStyle = THtBorderStyle*;

// Sides 0 top, 1 right, 2 bottom, 3 left; corners 0 top-left ... 3 bottom-left.
class THtBorder : public rtl::TObject {
    QMT_DECLARE_CLASS(THtBorder)
public:
    THtBorderStyle B[4];

    void Assign(const THtBorder& A);
    void Reset();
    void Decode(const UString& Param, TCSSTokenSequence& TS, TBaseElementStyle* Style);
    UString CSS() const;
    bool Same(const THtBorder& A) const;
};

struct TGradientStop {
    TMeasure Pos;
    uint32_t Color = 0;
};

struct TGradient {
    TGradientDirection Direction = gsTop;
    float Angle = 0;
    std::vector<TGradientStop> Colors;
    // By content: direction, angle and every stop's position and colour.
    bool Same(const TGradient& G) const;
};

class TElementBackground : public rtl::TObject {
    QMT_DECLARE_CLASS(TElementBackground)
public:
    uint32_t Color = 0;  // HtNoneColor: none
    UString Image;
    UString fImage;
    TBaseHtImage* HI = nullptr;
    TBaseHtImage* OldHI = nullptr;
    TGradient Gradient;
    TBackgroundRepeat BgRepeat = brRepeat;
    TBackgroundOrigin Origin = boPaddingBox;
    TBackgroundAttachment Attachment = baScroll;
    TBackgroundSize BackgroundSize = bsAuto;
    TMeasure SizeX, SizeY, PositionX, PositionY;
    float Blur = 0;

    void Parse(TCSSTokenSequence& TS);
    bool Present() const;
    void Assign(const TElementBackground& B);
    void Reset();
};

struct TTransformItem {
    TTransformType TransformType = ttNone;
    std::vector<TMeasure> Values;
};

class TTransform : public rtl::TObject {
    QMT_DECLARE_CLASS(TTransform)
public:
    std::vector<TTransformItem> Items;
    TBaseElementStyle* Style = nullptr;
    TMeasure OriginX, OriginY;

    void Decode(TCSSTokenSequence& TS);
    void DecodeOrigin(TCSSTokenSequence& TS);
    bool Same(const TTransform& T) const;
    void Reset();
    void Assign(const TTransform& ATransform);
    void SetRotation(float Value);
    void SetRotationX(float Value);
    void SetScaleX(float Value);
    void SetScaleY(float Value);
    void SetTranslateX(float Value);
    void SetTranslateY(float Value);
    PMeasure TranslateX(bool Required);
    PMeasure TranslateY(bool Required);
    PMeasure ScaleX(bool Required);
    PMeasure ScaleY(bool Required);
    PMeasure Rotate(bool Required);
    PMeasure RotateX(bool Required);

private:
    PMeasure Find(std::initializer_list<std::pair<TTransformType, size_t>> Where);
    PMeasure Require(std::initializer_list<std::pair<TTransformType, size_t>> Where, TTransformType Add,
                     float Value, bool Pixels);
};

class TBoxReflect : public rtl::TObject {
    QMT_DECLARE_CLASS(TBoxReflect)
public:
    TCSSBoxReflect Position = brNone;
    TMeasure Offset;
    TGradient Gradient;

    void Decode(TCSSTokenSequence& TS);
    void Assign(const TBoxReflect& BR);
};

class TElementShadow : public rtl::TObject {
    QMT_DECLARE_CLASS(TElementShadow)
public:
    ~TElementShadow() override;
    TMeasure HOffset, VOffset, Blur;
    uint32_t Color = 0;
    float Opacity = 0;  // 0: no shadow
    rtl::TObject* ShadowCache = nullptr;  // a THtShadowCache of the painter; owned
    bool Inset = false;

    void Parse(TCSSTokenSequence& TS);
    void ParseTextShadow(TCSSTokenSequence& TS);
    bool NoShadow() const;
    bool Same(const TElementShadow& ES) const;
    void Assign(const TElementShadow& ES);
    void Reset();
    void FreeCache();
};

// (end of css values)

// --- Computed style

class TCSSAnimation;   // the running key-frame animation of the cascade
class TCSSWeightList;  // the cascade's ordered declarations

class TCSSTransition : public rtl::TObject {
    QMT_DECLARE_CLASS(TCSSTransition)
public:
    int32_t Time = 0;    // ms
    int32_t Delay = -1;  // ms; -1 when not given
    uint32_t Color = 0;  // start values of the element layer
    float Float = 0;
    TCSSTiming Timing = tmEase;
};

// The class object of the computed styles: the styled node picks one.
class TElementStyleClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual TBaseElementStyle* Create() const;
};

class TBaseElementStyle : public rtl::TObject {
public:
    static const TElementStyleClass& StaticClass();
    const TElementStyleClass* ClassType() const override;

    TBaseElementStyle();
    ~TBaseElementStyle() override;
    TBaseElementStyle(const TBaseElementStyle&) = delete;
    TBaseElementStyle& operator=(const TBaseElementStyle&) = delete;

    TStyledHTMLNode* fElement = nullptr;
    float IntFontSize = 0;
    TBaseSurface* fSurface = nullptr;
    THtBorder* fBorder = nullptr;
    TElementBackground* fBackground = nullptr;
    TBaseElementStyle* Old = nullptr;
    THtMeasureRect Margin;
    THtMeasureRect Padding;
    TMeasure FontSize, Left, Top, Right, Bottom, Width, Height, MinHeight, MaxHeight, MinWidth, MaxWidth,
        LineHeight, BorderSpacingX, BorderSpacingY, TextIndent, LetterSpacing;
    TBorderCollapse BorderCollapse = bcSeparate;
    THAlign HAlign = thInherit;
    TVAlign VAlign = vaBaseLine;
    TDisplayStyle fDisplay = dsInline;
    TFloat Float = fNone;
    TElementPosition fPosition = epStatic;
    int32_t ZIndex = 0;  // a CSS z-index n is kept as n + 10
    TElementClears Clear;
    THtFontStyles TextStyle;
    TElementOverflow OverflowX = eoVisible, OverflowY = eoVisible;
    float Zoom = 1;
    TListStyleType ListStyleType = lstCircle;
    TWhiteSpace WhiteSpace = wsNormal;
    TCSSWordWrap WordWrap = wwNormal;
    TCSSTextTransform TextTransform = cttNone;
    TFlexDirection FlexDirection = fdRow;
    int32_t StyleCounter = 0;
    TBoxSizing BoxSizing = bsContentbox;
    TElementCursor ElementCursor = ecAuto;
    uint32_t fTextColor = 0;
    uint32_t fBorderColor = 0;
    float fBorderRadius = 0;  // the top-left radius in pixels as last applied
    uint32_t TextDecorationColor = 0;
    float fOpacity = 1;
    TElementResize Resize = erNone;
    TCSSPageBreak PageBreakBefore = pbAuto, PageBreakAfter = pbAuto, PageBreakInside = pbAuto;
    TCSSDraggable Draggable = dgFalse;
    TCSSTextOverflow TextOverflow = toClip;
    TCSSTableLayout TableLayout = tlAuto;
    TCSSVisibility Visibility = cvVisible;
    TCSSAppearance Appearance = caNone;
    float BGTransitionProgress = 1;
    TCSSDirection Direction = cdLTR;
    bool ContentEditable = false;
    TCSSPseudo CurrentPC;
    TFastStringList* Transitions = nullptr;  // property name -> TCSSTransition; sorted, owning
    TCSSAnimation* Animation = nullptr;
    int32_t TransitionDelay = 0;  // ms
    UString FontName;
    UString RunningBlock;
    TTransform* Transform = nullptr;
    TBoxReflect* BoxReflect = nullptr;
    TElementShadow* BoxShadow = nullptr;
    TElementShadow* TextShadow = nullptr;
    TCSSPointerEvents PointerEvents = peAuto;
    int32_t Page = 0;

    virtual void DoApplyValue(const TCSSValue& V, TCSSTokenSequence& TS);
    virtual void SetPointers();
    virtual bool Same(const TBaseElementStyle& S, bool LayoutOnly) const;
    virtual TTransform* CreateTransform();
    virtual void Assign(const TBaseElementStyle& S);
    virtual void Inherit(const TBaseElementStyle& S);
    virtual void Reset();

    TStyledHTMLNode* Element() const { return fElement; }
    void SetElement(TStyledHTMLNode* Value);
    THtBorder* BorderObject() const { return fBorder; }
    THtBorder* CreateBorder();
    PHtBorderStyle Border(int32_t Index);
    TElementBackground* Background();
    TElementBackground* GetBackground() { return Background(); }
    TElementShadow* CreateTextShadow();
    TElementShadow* CreateBoxShadow();

    TDisplayStyle Display() const { return fDisplay; }
    TElementPosition Position() const { return fPosition; }
    uint32_t TextColor() const { return fTextColor; }
    uint32_t BorderColor() const { return fBorderColor; }
    float Opacity() const { return fOpacity; }
    void SetBorderColor(uint32_t Value);
    void SetBorderRadius(float Value);
    void SetBackgroundColor(uint32_t Value);
    void SetShadowColor(uint32_t Value);
    void SetZoom(float Value);
    void SetOpacity(float Value);

    bool ApplyPseudoClass(TCSSPseudoClass PClass, bool Add);
    THAlign Align() const;
    THAlign GetAlign() const { return Align(); }
    bool BorderPresent() const;
    bool BackgroundPresent() const;
    bool NoShadow() const;
    int32_t MaxBorderRadiusX() const;
    int32_t MaxBorderRadiusY() const;
    int32_t MaxBorderRadius() const;
    bool BorderOneStyle() const;
    bool BorderOneRadius(int32_t RX, int32_t RY) const;
    void SetSolidBorder(int32_t AWidth, uint32_t AColor);
    rtl::TRect ScaleRect(const rtl::TRect& R) const;
    // The surface's scale factor; 1 without a surface or for a scale of 0 or less.
    float ScaleFactor() const;
    // Applies one declaration of the cascade through its Proc.
    void ApplyCSSValue(TCSSValue& V, const THtColorConversionProc& Conversion = {});
    // Applies the cascade's declarations first to last: later ones overwrite.
    void ApplyValue(const TCSSWeightList& WL);

    // Property dispatch.
    void DoApplyDisplay(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyBackground(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyColor(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyFontFamily(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyFontSize(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyMargins(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyPaddings(const TCSSValue& V, TCSSTokenSequence& TS);
    void DecodeMargins(const UString& Name, TCSSTokenSequence& TS);
    void DecodePaddings(const UString& Name, TCSSTokenSequence& TS);
    void DecodeFont(const UString& Name, TCSSTokenSequence& TS);
    void AddAnimation(TCSSTokenSequence& TS);
    void AddTransition(TCSSTokenSequence& TS);
    static void FamilytoFont(UString& Name);

    // Every length, Margin through LetterSpacing, in declared order.
    std::array<TMeasure*, 24> Measures();
    std::array<const TMeasure*, 24> Measures() const;

private:
    void BindMeasures();
    static bool CompareMeasures(const TMeasure& A, const TMeasure& B);
    void ResetPixelCaches();
    void DecodeSides(THtMeasureRect& R, const UString& Name, UStringView Shorthand, TCSSTokenSequence& TS);
};

// (end of computed style)

// --- Property dispatch of the computed style

// (end of property dispatch of the computed style)

// --- Built-in style sheets and value decoders

// A named paper size in millimetres.
struct TPageSize {
    UString Name;
    int32_t Width = 0;
    int32_t Height = 0;
};
extern const std::array<TPageSize, 13> PageSizes;

// The process-wide default sheet, made and parsed on first use under
// HtCSSSection (the unit must have started); afterwards only read. Its rules
// have weight 0 and the creation indices 1, 2, 3 ... in text order.
TCSSStyleSheet* HTML4StyleSheet();
// The default sheet's text as parsed.
const UString& HTML4StyleSheetText();

// The pixel size of a font element's size attribute ("3", "+1", "12pt").
int32_t DecodeFontSize(UStringView s);

// (end of built-in style sheets and value decoders)

// --- Styled node

// State flags of a styled node; a 32-bit set.
enum TElementFlag : uint8_t {
    efDrag, efDragMoved, efHasFloatElements, efHasAnimatedImages, efHSizeTracking, efVSizeTracking,
    efPBBeforeProcessed, efPBAfterProcessed, efPBInsideProcessed, efDrawn, efCompletelyDrawn,
    efSelfStyleProcessed, efDesignerSelected, efChecked, efMultiClass, efLineBreak, efNeedRecalc,
    efHasBlockElements, efHasBackground, efHasBorder, efVisible, efStyleCalculated, efHasCounters,
    efHasOutOfFlowElements, efText, efSpellChecked
};
QMT_ENUM_NAMES(TElementFlag, "efDrag", "efDragMoved", "efHasFloatElements", "efHasAnimatedImages",
    "efHSizeTracking", "efVSizeTracking", "efPBBeforeProcessed", "efPBAfterProcessed", "efPBInsideProcessed",
    "efDrawn", "efCompletelyDrawn", "efSelfStyleProcessed", "efDesignerSelected", "efChecked", "efMultiClass",
    "efLineBreak", "efNeedRecalc", "efHasBlockElements", "efHasBackground", "efHasBorder", "efVisible",
    "efStyleCalculated", "efHasCounters", "efHasOutOfFlowElements", "efText", "efSpellChecked")
using TElementFlags = rtl::TSet<TElementFlag, 32>;

// Which sizes of a box are known before its content is laid out: fixed ones
// do not depend on layout at all, definite ones are known beforehand.
enum TCSSSizeFlag : uint8_t {
    sfFixedWidth, sfDefiniteWidth, sfFixedOuterDelta, sfDefiniteOuterDelta, sfFixedMinWidth,
    sfDefiniteMinWidth, sfFixedMaxWidth, sfDefiniteMaxWidth, sfFixedHeight, sfDefiniteHeight,
    sfFixedOuterVDelta, sfDefiniteOuterVDelta, sfFixedMinHeight, sfDefiniteMinHeight, sfFixedMaxHeight,
    sfDefiniteMaxHeight, sfGrowToContainer
};
QMT_ENUM_NAMES(TCSSSizeFlag, "sfFixedWidth", "sfDefiniteWidth", "sfFixedOuterDelta", "sfDefiniteOuterDelta",
    "sfFixedMinWidth", "sfDefiniteMinWidth", "sfFixedMaxWidth", "sfDefiniteMaxWidth", "sfFixedHeight",
    "sfDefiniteHeight", "sfFixedOuterVDelta", "sfDefiniteOuterVDelta", "sfFixedMinHeight",
    "sfDefiniteMinHeight", "sfFixedMaxHeight", "sfDefiniteMaxHeight", "sfGrowToContainer")
using TCSSSizeFlags = rtl::TSet<TCSSSizeFlag, 32>;

struct TCSSCounter {
    UString Name;
    int32_t Value = 0;
};

class TBlockFloats;

// A selector query: the first section of the query text read as a rule.
class TJQueryProcessor : public rtl::TObject {
public:
    explicit TJQueryProcessor(const UString& Query);
    ~TJQueryProcessor() override;
    TJQueryProcessor(const TJQueryProcessor&) = delete;
    TJQueryProcessor& operator=(const TJQueryProcessor&) = delete;
    TCSSSection* Section = nullptr;  // owned; nullptr when the query is no selector
};

// The HTML element that carries style: computed style, inline sheet,
// class hashes, flags, counters, boxes and its float map.
class TStyledHTMLNode : public TCSSMatchNode {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    TStyledHTMLNode() = default;
    ~TStyledHTMLNode() override;

    // Selector matching.
    const TClassesArray& CSSClasses() const override { return fClassHashes; }
    bool MultiClass() const override { return Flags.Contains(efMultiClass); }
    TCSSPseudo CurrentPC() const override;

    // Replaced operations of the plain node.
    IHtNodeListPtr GetJQueryList(const UString& Query, bool FirstOnly) override;
    void SetAttribute(const UString& Name, const UString& Value) override;
    THtmlNode* InternalParse(THtmlParser& HP) override;
    void SetOuterHTML(const UString& Value) override;
    void SetStyleClass(const UString& Value) override;
    THtmlNode* CheckTagOrder(const UString& Tag, THtmlNode* ARoot) override;
    UString GetInnerText() override;
    void CSS(const UString& Declarations) override;
    void AddClass(const UString& CSSClass) override;
    void RemoveClass(const UString& CSSClass) override;
    bool HasClass(const UString& CSSClass) override;
    // Presentational attributes take effect as the parser hands them over.
    void ParseAttributes(THtmlParser& HP) override;

    // New virtual operations. The element of the layout overrides the
    // position and drawing questions; a lone styled node answers from its boxes.
    virtual rtl::TRectF* GetDrawRect() { return &BorderRect; }
    virtual void SetUserWidth(int32_t Value) { FUserWidth = Value; }
    virtual void CreateStyle();
    virtual const TElementStyleClass* GetStyleClass() const;
    virtual float GetRealLeft() const;
    virtual float GetRealTop() const;
    virtual float GetSurfaceLeft() const { return GetRealLeft(); }
    virtual float GetSurfaceTop() const { return GetRealTop(); }
    virtual void FindContainer();
    // A node that moves takes its subtree's percentage bases and containers
    // along: they pointed into the old ancestors, which may be freed next.
    void SetParent(THtNode* Value) override;
    void RebindSubtree();
    virtual void SetContainer() {}
    virtual void ResetStyle();
    virtual UString GetCSSContent(const UString& s) { return s; }
    virtual void ClearSelfStyleSheet();
    virtual TStyledHTMLNode* RootNodeElement();
    virtual bool QuirksMode() const { return false; }
    virtual void CalcRects();
    virtual int32_t VScrollBarWidth() const { return 0; }
    virtual void ParseAttribute(const UString& Param, const UString& Value);
    virtual void StyleChanged() {}
    virtual rtl::TRectF Rects(int32_t Line) const;
    virtual bool RelativeWidth() const;
    virtual int32_t StartLine() const { return 0; }
    virtual int32_t EndLine() const { return 0; }
    virtual bool Visible() const { return Flags.Contains(efVisible); }
    virtual bool IsText() const { return false; }
    virtual bool IsReplacedElement() const { return false; }
    virtual int32_t StyleHeight() const;

    // Properties.
    TBaseElementStyle* BaseStyle() const { return fStyle; }
    void SetBaseStyle(TBaseElementStyle* Value);
    TBlockFloats* FloatMap() { return GetFloatMap(); }
    TBlockFloats* GetFloatMap();
    bool HasFloatMap() const { return fFloatMap != nullptr; }
    float RealLeft() const { return GetRealLeft(); }
    float RealTop() const { return GetRealTop(); }
    float SurfaceLeft() const { return GetSurfaceLeft(); }
    float SurfaceTop() const { return GetSurfaceTop(); }
    int32_t PageX() const { return GetPageX(); }
    int32_t PageY() const { return GetPageY(); }
    int32_t UserWidth() const { return FUserWidth; }
    int32_t UserHeight() const { return FUserHeight; }
    void SetUserHeight(int32_t Value) { FUserHeight = Value; }
    const UString& VirtualSelfStyle() const { return fVirtualSelfStyle; }
    TStyledHTMLNode* StyledParent() const { return dynamic_cast<TStyledHTMLNode*>(fParent); }

    // Style and classes.
    void GetClassesHashes();
    void AddVirtualCSS(const UString& css);
    void AddVirtualCSS2(const UString& CSSName, const UString& CSSValue);
    void AddCSS(const UString& css, bool UpdateStyleAttr = false, int32_t AWeight = 0);
    void ClearCSS(const UString& PropName, bool UpdateStyleAttr = false);
    void UniqueSelfStyle();
    // A private inline sheet of the style attribute and the presentational
    // declarations, both at the inline weight: what the style computation uses.
    TCSSStyleSheet* MakeSelfStyleSheet() const;
    void ResetCSSCounter(TCSSTokenSequence& TS);
    void IncrementCSSCounter(const UString& Name);
    static UString ListCountertoString(TListStyleType T, int32_t Value);
    static UString IntToRoman(int32_t Value);
    uint32_t BackgroundColor() const;
    void DebugPrint(const UString& Offset, rtl::TStrings* L);

    // Tree queries and tests.
    IHtNodeListPtr JQuery(const UString& Query, bool FirstOnly = false);
    void JQuery(const UString& Query, const THtNodeProcRef& Proc);
    bool RelativeHeight() const;
    bool OutofFlow() const;
    bool InFlow() const { return !OutofFlow(); }
    bool IsRunning() const;
    bool IsBlock() const;
    bool IsBlockOrInlineBlock() const;
    bool IsBlockContainer() const;
    bool IsAbsoluteContainer() const;
    TStyledHTMLNode* AbsoluteParent() const;
    TStyledHTMLNode* BlockContainer() const;
    TStyledHTMLNode* NearestBlockParent() const;
    THtNode* FirstNonEmptyChild() const;
    THtNode* LastNonEmptyChild() const;
    bool SameLine(const TStyledHTMLNode* E) const;
    bool IsLineBreak() const { return Flags.Contains(efLineBreak); }
    void SetFlag(TElementFlag Flag, bool Value, bool RecursiveUp = false, bool RecursiveDown = false,
                 const TStyledHTMLNode* StopElement = nullptr);

    // Box geometry.
    rtl::TRectF InnerRect() const;
    rtl::TRectF PaddingRect() const;
    float CalcWidth() const { return OuterRect.Width(); }
    float CalcHeight() const { return OuterRect.Height(); }
    void OffsetRects(int32_t dx, int32_t dy);
    int32_t InnerDeltaX() const;
    int32_t InnerDeltaY() const;
    int32_t OuterDeltaX() const;
    int32_t OuterDeltaY() const;
    float GetLeftDelta() const;
    float GetTopDelta() const;
    int32_t RightDelta() const;
    int32_t TopBorder() const;
    int32_t BottomBorder() const;
    int32_t GetPageX() const;
    int32_t GetPageY() const;
    void RTLInc(int32_t& X, int32_t Value) const;
    void CalcSizeFlags(bool Reset);
    void GrowtoContainer();
    bool MarginCollapsible(int32_t Side) const;
    bool MarginCollapsibleSibling(int32_t Side) const;
    THtNode* PreviousMarginElement() const;
    int32_t GetLeft(int32_t y1, int32_t y2) const;
    int32_t GetRight(int32_t y1, int32_t y2) const;
    int32_t GetLeftClearTop(const TStyledHTMLNode* LastElement = nullptr) const;
    int32_t GetRightClearTop(const TStyledHTMLNode* LastElement = nullptr) const;

    TBaseElementStyle* fStyle = nullptr;  // owned
    TBlockFloats* fFloatMap = nullptr;    // owned; made on first read of FloatMap
    UString fVirtualSelfStyle;
    TClassesArray fClassHashes;
    TCSSStyleSheet* SelfStyleSheet = nullptr;  // owned unless RefCounter is not 0
    int64_t Index = 0;  // document order, the value x 10000
    rtl::TRectF OuterRect;
    rtl::TRectF BorderRect;
    float ContentWidth = 0, ContentHeight = 0;
    float InnerWidth = 0, InnerHeight = 0;
    float VDelta = 0;
    TStyledHTMLNode* Container = nullptr;
    TElementFlags Flags;
    TCSSSizeFlags SizeFlags;
    int32_t FUserWidth = 0, FUserHeight = 0;
    TStyledHTMLNode* Before = nullptr;
    TStyledHTMLNode* After = nullptr;
    std::vector<TCSSCounter> Counters;
    float LeftDelta = 0, TopDelta = 0;
    int32_t StartPage = 0;

private:
    void ReplaceSelfStyleSheet(TCSSStyleSheet* S);
    void RewriteStyleAttribute();
    void QueryWalk(const TCSSSection* Section, THtNodeList* List, bool FirstOnly);
};

// (end of styled node)

// --- Box geometry and float map

// A band from Top (inclusive) to Bottom (exclusive) in which the floats of
// one side take Offset pixels from that side's content edge.
struct TBlockSideRec {
    int32_t Top = 0;
    int32_t Bottom = 0;
    int32_t Offset = 0;
    friend bool operator==(const TBlockSideRec&, const TBlockSideRec&) = default;
};

// The floats of one side: bands sorted by Top, disjoint, gaps allowed.
class TBlockSide : public rtl::TObject {
public:
    void AddBlock(int32_t ATop, int32_t ABottom, int32_t ARight);
    int32_t MaxOffset(int32_t ATop, int32_t ABottom) const;
    int32_t ClearTop() const { return A.empty() ? 0 : A.back().Bottom; }
    void Clear();
    bool Empty() const { return A.empty(); }
    int32_t Y(int32_t AWidth, int32_t StartY, int32_t Height, int32_t BlockWidth, int32_t& NewOffset) const;
    void Assign(const TBlockSide& Source, int32_t OffsetDelta, int32_t TopDelta);
    rtl::TPoint MaxOffsetBlock() const;

    std::vector<TBlockSideRec> A;
    int32_t MaxTop = 0;
};

// The float map of a block: where its floats leave room, in whole pixels of
// its content box.
class TBlockFloats : public rtl::TObject {
public:
    explicit TBlockFloats(TStyledHTMLNode* AContainer) : Container(AContainer) {}
    ~TBlockFloats() override;
    TBlockFloats(const TBlockFloats&) = delete;
    TBlockFloats& operator=(const TBlockFloats&) = delete;

    void Clear();
    int32_t Y(int32_t AWidth, int32_t StartY, int32_t Height, int32_t& OffsetLeft, int32_t& OffsetRight,
              bool ClearLeft, bool ClearRight);
    int32_t MaxWidth(int32_t StartY, int32_t Height, int32_t& OffsetLeft, int32_t& OffsetRight);
    void AddBlock(const TStyledHTMLNode* E);
    void AddRange(int32_t Y1, int32_t Y2, int32_t LeftOffset, int32_t RightOffset);
    void AddContainerFloats();
    int32_t MaxTop() const { return std::max(LeftSide->MaxTop, RightSide->MaxTop); }

    TBlockSide* LeftSide = new TBlockSide;   // owned
    TBlockSide* RightSide = new TBlockSide;  // owned
    int32_t BlockWidth = 0, BlockTop = 0, BlockBottom = 0;
    TStyledHTMLNode* Container = nullptr;  // the owner

private:
    void RefreshBlock();
    // The outer node's map when bands of this block must be reported there.
    TBlockFloats* OuterMap() const;
};

// One cached rendering of an element shadow.
class THtShadowCache : public rtl::TObject {
public:
    ~THtShadowCache() override { delete B; }
    rtl::TRect R;
    rtl::TObject* B = nullptr;        // the cached bitmap; owned
    TElementShadow* Shadow = nullptr;  // not owned
};

// A document's drawing surface; the layout's surface completes it.
class TBaseSurface : public rtl::TObject {
public:
    virtual void SetScale(float Value) = 0;
    virtual void SetClipRect(float x1, float y1, float x2, float y2);
    virtual bool InView(const rtl::TRect& R) const;
    virtual bool InView(const rtl::TRectF& R) const;
    virtual void RegisterCustomFont(const UString& FontName, const UString& FontUrl) = 0;
    virtual void ClearCache() = 0;

    bool ClearType() const { return fClearType; }
    bool Paged() const { return fPaged; }
    float ScaleFactor() const { return fScaleFactor; }

    bool fClearType = false;
    bool fPaged = false;
    float fScaleFactor = 0;
    float fPageWidthMM = 0, fPageHeightMM = 0;
    int32_t DPI = 0;
    rtl::TRect ClipRect;
    int32_t PageWidthPixels = 0, PageHeightPixels = 0;
};

// (end of box geometry and float map)

// --- Unit start-up
void htmlcss_Initialization();
void htmlcss_Finalization();

}  // namespace qmt
