// Tokens and sections of a style sheet, the tokenizer over the character scanner, and the parser that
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
    // font-family: the font name of the first family, put together once here
    // rather than by every element that applies the declaration.
    UString FontName;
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
    bool WidthConditioned() const { return MinWidth || MaxWidth || MinDeviceWidth || MaxDeviceWidth; }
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

}  // namespace qmt
