// CSS reading: the tokenizer over the character scanner, and the parser that
// yields a style sheet one section (rule) at a time.
#pragma once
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
    TCSSAnimation* Animation = nullptr;      // owned; Assign leaves it alone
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
    // The style's animation, made on first call (one iteration); marked Present.
    TCSSAnimation* CreateAnimation();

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

// (end of styled node)

// --- Box geometry and float map

// (end of box geometry and float map)

// --- Unit start-up
void htmlcss_Initialization();
void htmlcss_Finalization();

}  // namespace qmt
