// HTML parsing: the character scanner under every tokenizer, the character
// tests that line breaking and editing use, the HTML/XML tokenizer with its
// character tables and entities, attribute lists, the item parser, and the
// colour names and values.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "htdictionary.h"
#include "htutils.h"
#include "rtl/enums.h"
#include "rtl/exceptions.h"
#include "rtl/object.h"
#include "rtl/threads.h"
#include "rtl/sets.h"
#include "rtl/ustring.h"

namespace qmt {

void htmlpars_Initialization();
void htmlpars_Finalization();

// --- Character scanner

using rtl::TSysCharSet;

// The reading steps of the scanner; every step moves the cursor past what it read.
class IStringParser : public virtual rtl::IInterface {
public:
    virtual UChar GetCurrent() const = 0;
    virtual void Init(const UString& A) = 0;
    virtual void ReadWord(UString& Res, bool DoSkipBlanks) = 0;
    virtual bool ReadParam(UString& Res) = 0;
    virtual void ReadtoChar(UChar c, UString& Res, bool DoSkipBlanks) = 0;
    virtual void ReadtoWordBreak(UString& Res) = 0;
    virtual void ReadtoChars(const TSysCharSet& Chars, UString& Res) = 0;
    virtual bool Empty() const = 0;
    virtual void Skip(int32_t n) = 0;
    virtual void Skipto(UChar c) = 0;
    virtual void ReadLn(UString& Res) = 0;
    virtual int32_t ReadInt() = 0;
    virtual int64_t ReadHex() = 0;
    virtual double ReadNum() = 0;
    virtual long double ReadNumEx() = 0;
    virtual int32_t Pos() const = 0;
    virtual void SkipBlanks() = 0;
    virtual void SkipEndBlanks() = 0;
    virtual UString Tail() const = 0;
    virtual const UChar* PTail() const = 0;
    virtual int32_t CharPos(UChar c) const = 0;
    virtual UChar Next() = 0;
};

// A cursor over an owned UTF-16 text. "Blank" is any character of code 32 or
// less. The text is always followed by a 0, which is what Current gives at
// the end; tokenizers may scan from PTail() themselves and then set p.
class TStringParser : public rtl::TInterfacedObject, public IStringParser {
    QMT_DECLARE_CLASS(TStringParser)
public:
    explicit TStringParser(const UString& A = UString());
    // The cursor points into the owned text: copies would share it.
    TStringParser(const TStringParser&) = delete;
    TStringParser& operator=(const TStringParser&) = delete;

    UChar Current() const { return *p; }
    UChar GetCurrent() const override { return *p; }
    void Init(const UString& A) override;
    void ReadWord(UString& Res, bool DoSkipBlanks) override;
    bool ReadParam(UString& Res) override;
    void ReadtoChar(UChar c, UString& Res, bool DoSkipBlanks) override;
    void ReadtoWordBreak(UString& Res) override;
    void ReadtoChars(const TSysCharSet& Chars, UString& Res) override;
    bool Empty() const override { return p == pend; }
    void Skip(int32_t n) override;
    void Skipto(UChar c) override;
    void ReadLn(UString& Res) override;
    int32_t ReadInt() override;
    int64_t ReadHex() override;
    double ReadNum() override;
    long double ReadNumEx() override;
    int32_t Pos() const override;
    void SkipBlanks() override;
    void SkipEndBlanks() override;
    UString Tail() const override;
    const UChar* PTail() const override { return p; }
    int32_t CharPos(UChar c) const override;
    UChar Next() override;

    int64_t ReadBin();
    bool ReadIntOrFloat(int64_t& IntValue, long double& ExtValue);
    int32_t Line() const;
    bool StartsWith(UStringView Prefix) const;
    bool First() const;

    UString s;
    UChar fNull = 0;
    const UChar* p = &fNull;
    const UChar* pend = &fNull;
    // The strict number readers raise EConvertError "Incorrect number" on malformed numbers.
    bool RaiseException = false;

private:
    const UChar* Start() const { return s.empty() ? &fNull : s.data(); }
    bool IsDigit() const { return p < pend && *p >= u'0' && *p <= u'9'; }
    [[noreturn]] void RaiseIncorrectNumber() const;
    void SkipBlanksAndComma();
    bool ReadMinusSign();
    bool ReadIntSign();
    void CheckNumberStart() const;
    long double ReadFraction(bool Strict);
    bool ReadExponent(int32_t& Exponent);
};

// CJK ideographs and compatibility ideographs, by the high byte of the code.
bool IsChinese(UChar ch);
bool HasChinese(UStringView s);
// The Unicode letter test (general category L).
bool IsLetter(UChar ch);
using rtl::IsHighSurrogate;
// Lower-cases the ASCII letters A-Z in place.
void vLower(UString& s);
// As vLower, but leaves a text that holds no upper-case ASCII letter untouched.
void hLower(UString& s);

// --- HTML tokenizer

// Raised in XML mode for malformed markup: the message ends with the line
// (line feeds before the cursor) and the cursor's 1-based position.
class EHtmlParserException : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EHtmlParserException"; }
};

enum THTMLTokenType : uint8_t {
    htUnknown,
    htIdent,
    htSpace,
    htString,
    htTagStart,
    htTagEnd,
    htTagClose,
    htEq,
    htScript,
    htStyle,
    htComment,
    htDirective,
    htCData,
    htCustom
};
QMT_ENUM_NAMES(THTMLTokenType, "htUnknown", "htIdent", "htSpace", "htString", "htTagStart", "htTagEnd",
               "htTagClose", "htEq", "htScript", "htStyle", "htComment", "htDirective", "htCData", "htCustom");

struct THTMLToken {
    THTMLTokenType CType = htUnknown;
    UString Name;          // the token's text
    int32_t StartPos = 0;  // 0-based index of its first character
    int32_t EndPos = 0;    // 0-based index of the character after it
};

// Character classes of the tokenizer: [c] for a character inside a tag,
// [256 + c] outside one. Characters above 255 are htUnknown.
extern uint8_t TokenTypeTable[513];

// A named character reference, without "&" and ";".
struct THtmlEntity {
    UString Name;
    uint32_t Value = 0;
};
constexpr int32_t HtEntityCount = 2125;
// The references sorted by name (ordinal); filled at start-up.
extern std::vector<THtmlEntity> HtEntities;

class THtEntityDictionary;

// An interned tag or attribute name with its precomputed RSHash.
class THtStringRec : public rtl::TObject {
    QMT_DECLARE_CLASS(THtStringRec)
public:
    explicit THtStringRec(const UString& AValue);
    UString Value;
    uint32_t Hash = 0;
};

// Cuts an HTML or XML text into tokens. One tokenizer belongs to one thread.
class THTMLTokenizer : public rtl::TObject {
    QMT_DECLARE_CLASS(THTMLTokenizer)
public:
    // Starts past leading blanks.
    explicit THTMLTokenizer(const UString& s);
    ~THTMLTokenizer() override;
    THTMLTokenizer(const THTMLTokenizer&) = delete;
    THTMLTokenizer& operator=(const THTMLTokenizer&) = delete;

    // Reads the next token into Token; false at the end of the text, and
    // when a run of blanks inside a tag reaches the end. Without AllowString,
    // quote characters inside a tag are passed over.
    bool NextToken(bool AllowString);

    rtl::RefPtr<TStringParser> SP;
    UString FCurrentTag;
    bool FInTag = false;
    const THtEntityDictionary* EntityDictionary = nullptr;
    THTMLToken Token;
    bool Empty = false;
    bool XMLMode = false;
    THtStringTrie* TagList = nullptr;  // not owned; nil: tag names are not interned

private:
    int32_t IndexOf(const UChar* q) const { return static_cast<int32_t>(q - SP->s.data()); }
    void ReadText(const UChar* p);
    void ReadName(const UChar* p);
    void ReadTagName(const UChar* p);
    void ReadQuoted(const UChar* p);
    void ReadComment(const UChar* p);
    void ReadCData(const UChar* p);
    void ReadDeclaration(const UChar* p);
    void ReadDirective(const UChar* p);
    void ReadBody(const UChar* p, UStringView EndTag, THTMLTokenType AType);
    // Decodes the reference whose "&" is at p onto Out; returns the
    // position after it, or nil when p does not start a reference.
    const UChar* ReadReference(const UChar* p, UChar Stop, UString& Out) const;
    // Appends text from p up to Stop (or the end), decoding references.
    const UChar* ReadDecoded(const UChar* p, UChar Stop, UString& Out) const;
    void InternTagName(const UChar* p, const UChar* q);
    [[noreturn]] void RaiseError(const UString& What, const UChar* At) const;
    int32_t FInterned = 0;  // code units this tokenizer added to TagList
};

// The named character references of HtEntities, case-sensitive.
class THtEntityDictionary : public THtPointerDictionary {
    QMT_DECLARE_CLASS(THtEntityDictionary)
public:
    THtEntityDictionary();
    // The code point of the CharCount characters at p; 0 when unknown.
    uint32_t FindEntity(const UChar* p, int32_t CharCount) const;
};

// Declared for the interface; not used by this build.
class THtEntityContainer : public rtl::TObject {
    QMT_DECLARE_CLASS(THtEntityContainer)
public:
    UString Name;
    THtmlEntity* Entity = nullptr;
};

extern THtEntityDictionary* GlobalEntityDictionary;
// Every tag name met in HTML mode (interned, within a budget); starts with
// "*" and "style". Read and written only under HtGlobalTagListSection.
extern THtStringTrie* HtGlobalTagList;
extern rtl::TCriticalSection* HtGlobalTagListSection;
// Attribute names met in HTML mode, under GlobalAttrListSection.
extern THtStringTrie* GlobalAttrList;
extern rtl::TCriticalSection* GlobalAttrListSection;

inline constexpr UStringView sAsterisk = u"*";
inline constexpr UStringView sStyle = u"style";
inline constexpr UStringView sScript = u"script";

// Names longer than this, and names beyond a trie's budget of interned
// code units, stay plain strings: document input cannot grow the tries
// without bound.
constexpr int32_t HtMaxInternedNameLength = 32;
constexpr int32_t HtInternBudget = 4096;

// Extra characters that escaping adds per character code 0..255.
extern uint8_t HtmlEncodeTable[256];
extern uint8_t HtmlEncodeAttrTable[256];
// Attribute value escaping: '"', '&', '<', '>' and U+00A0 become entities.
// ExtraLength -1 counts the growth; a text needing none comes back as it is.
UString HtmlEncodeAttr(const UString& S, int32_t ExtraLength = -1);

// --- Attributes and item parser

struct THtAttribute {
    UString Name;
    UString Value;
};
using PHtAttribute = THtAttribute*;

// Attributes kept sorted by name, so that lookups are binary searches and
// every serialisation writes them in name order.
class THtAttributes : public rtl::TObject {
    QMT_DECLARE_CLASS(THtAttributes)
public:
    explicit THtAttributes(bool ACaseSensitive = false) : CaseSensitive(ACaseSensitive) {}

    void Add(const UString& AttrName, const UString& AttrValue);
    // True with the index of the first equal entry; otherwise false with the insertion index.
    bool Find(UStringView AttrName, int32_t& Index) const;
    int32_t Indexof(UStringView AttrName) const;
    UString GetAttribute(UStringView Name) const;
    void SetAttribute(const UString& Name, const UString& Value);
    void ClearAttr(UStringView Name);
    void Clear() { List.clear(); }
    // Indices outside 0..Count-1 raise ERangeError.
    const UString& GetName(int32_t i) const;
    const UString& GetValue(int32_t i) const;
    void SetValue(int32_t i, const UString& Value);
    PHtAttribute GetItem(int32_t i);
    UString AsString() const;
    void FastAsString(TFastString& FS) const;
    void FastAsUTF8String(TFastRawString& FS) const;
    int32_t Count() const { return static_cast<int32_t>(List.size()); }

    bool CaseSensitive = false;
    std::vector<THtAttribute> List;

private:
    // The order of the list: first character, then the whole name.
    int Compare(const UString& Stored, UStringView Name) const;
    void CheckIndex(int32_t i) const;
    UString StoredName(const UString& Name) const;
};

enum THtmlEncoding : uint8_t { heDefault, heUTF8, heUTF16, heANSI };
QMT_ENUM_NAMES(THtmlEncoding, "heDefault", "heUTF8", "heUTF16", "heANSI");

class THtmlNode;

// Turns the token stream into items: start tags with their attributes, end
// tags, texts, comments, directives, CDATA, declarations and script/style
// elements with their bodies. One parser reads one text once.
class THtmlParser : public rtl::TObject {
    QMT_DECLARE_CLASS(THtmlParser)
public:
    THtmlParser(const UString& s, bool AXMLMode);
    ~THtmlParser() override;
    THtmlParser(const THtmlParser&) = delete;
    THtmlParser& operator=(const THtmlParser&) = delete;

    // False at the end of the text (also when it ends inside a tag).
    bool NextItem();
    // Re-decodes the rest of the text as UTF-8 when it is UTF-8 read
    // through the ANSI code page; other encodings are ignored.
    void ChangeEncoding(THtmlEncoding NewEncoding, uint32_t NewCodePage);

    UString attrname, attrvalue;
    THTMLTokenizer* Tokenizer = nullptr;  // owned; nil for an empty text
    bool XMLMode = false;
    bool FEncodingProcessed = false;
    THTMLTokenType TagType = htUnknown;
    UString Tag;
    UString Value;
    bool TagClosed = false;
    bool IsCloseTag = false;
    bool RepeatCurrent = false;
    // Owned until a node takes it (and sets this to nil).
    THtAttributes* Attributes = nullptr;
    bool CaseSensitive = false;
    THtmlNode* Root = nullptr;
    THtmlNode* GlobalRoot = nullptr;
    THtmlEncoding Encoding = heDefault;
    uint32_t Codepage = 0;
    int32_t StartPos = 0;
    THtStringTrie* TagList = nullptr;   // owned
    THtStringTrie* AttrList = nullptr;  // owned
    THtObjectList IncorrectStack{false};  // not owning
    bool IgnoreMetaEncoding = false;

private:
    bool Next(bool AllowString) { return Tokenizer->NextToken(AllowString); }
    bool ReadTag();
    bool ReadAttribute(bool& Reprocess);
    bool ReadAttributeValue(UString& AValue, bool& Dropped, bool& Reprocess);
    bool ConsumeRawElement();
    UString InternAttrName(const UString& Name);
    void CheckMetaEncoding();
    // Re-decodes the text after the cursor from the bytes it was read from
    // (through FromCodePage) with ToCodePage; false when the text cannot
    // have come from such bytes.
    bool Redecode(uint32_t FromCodePage, uint32_t ToCodePage, bool RequireUTF8);
    void RedecodeTree(THtmlEncoding AEncoding, uint32_t ACodePage);
    int32_t FInterned = 0;
};

// Whether the text, as bytes of the ANSI code page, is UTF-8 holding at
// least one multi-byte sequence.
bool IsUTF8(UStringView p);
// The same test on bytes.
bool IsUTF8Bytes(std::string_view Bytes);

enum THtTextRunBidi : uint8_t { bdLTR, bdRTL, bdWeakLRT, bdNeutral };
QMT_ENUM_NAMES(THtTextRunBidi, "bdLTR", "bdRTL", "bdWeakLRT", "bdNeutral");

// Direction class of a code point (surrogate pairs combined by the caller).
THtTextRunBidi CharBidi(uint32_t ch);
// The Arabic combining marks U+064B..U+0653.
bool IsCharModifier(uint32_t ch);

// --- Colour names and values

struct TColorPair {
    UString Name;
    uint32_t value = 0;  // 0x00RRGGBB, or a system colour index
};
constexpr int32_t HTMLColorCount = 144;
constexpr int32_t HTMLSysColorCount = 36;
// Lower-case names in alphabetical order; filled at start-up.
extern std::vector<TColorPair> HTMLColors;
extern std::vector<TColorPair> HTMLSysColors;
// The names of HTMLColors to their entries.
extern THtPointerDictionary* GlobalColorDictionary;

// Colour results that are not colours: an invalid text, "none", "transparent".
constexpr uint32_t HtInvalidColor = 1;
constexpr uint32_t HtNoneColor = 0x1FFFFFFF;
constexpr uint32_t HtTransparentColor = 0x00FFFFFF;

// Colour text ("#rgb", "#rrggbb", "#aarrggbb", names, system colour names,
// bare hexadecimal) to ARGB.
uint32_t htmlHextoColor(UStringView s);
// IsSys is 1 when the value came from a system colour name.
uint32_t htmlHextoColorSys(UStringView s, int32_t& IsSys);
// A colour name to opaque ARGB; 0 when unknown.
uint32_t HtStringtoColor(UStringView s);
// A system colour name to its current opaque ARGB; 0 when unknown.
uint32_t HtStringtoSysColor(UStringView s);
// "RRGGBB", alpha ignored.
UString htmlColortoHex(uint32_t Color);
// "#RRGGBB" when opaque, else "rgba(r,g,b,a)" with a point as separator.
UString htmlColortoStr(uint32_t Color);

}  // namespace qmt

// --- JSON tokenizer and parser

namespace qmt {

enum THtJSONTokenType : uint8_t {
    jtUnknown,
    jtIdent,
    jtValue,
    jtSpace,
    jtString,
    jtComma,
    jtObjectStart,
    jtObjectEnd,
    jtArrayStart,
    jtArrayEnd,
    jtColon,
    jtNumber,
    jtComment
};
QMT_ENUM_NAMES(THtJSONTokenType, "jtUnknown", "jtIdent", "jtValue", "jtSpace", "jtString", "jtComma",
               "jtObjectStart", "jtObjectEnd", "jtArrayStart", "jtArrayEnd", "jtColon", "jtNumber", "jtComment");

struct THtJSONToken {
    THtJSONTokenType CType = jtUnknown;
    UString Name;          // the token's text; for strings the decoded value
    double AsFloat = 0;    // the value of a number
    int32_t StartPos = 0;  // 0-based index of its first character
    int32_t EndPos = 0;    // 0-based index of the character after it
};

// Classes of the characters 0..255 (above: jtUnknown); filled at start-up.
extern uint8_t JSONTokenTypeTable[256];
void InitJSONTokenTypeTable();

class EHtJSONParserException : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EHtJSONParserException"; }
};

// Cuts JSON into tokens. Beyond strict JSON, names may be unquoted words.
// Malformed numbers raise EConvertError "Incorrect number".
class THtJSONTokenizer : public rtl::TObject {
    QMT_DECLARE_CLASS(THtJSONTokenizer)
public:
    explicit THtJSONTokenizer(const UString& s);
    THtJSONTokenizer(const THtJSONTokenizer&) = delete;
    THtJSONTokenizer& operator=(const THtJSONTokenizer&) = delete;

    // False at the end of the text (Empty is then set), and when a run of
    // blanks reaches it.
    bool NextToken();
    // NextToken, repeated while the token is blank.
    bool NextNSToken();
    // The token readers; each starts with the cursor on the token's first character.
    void ReadString();
    void ReadIdent();
    void ReadComment();

    rtl::RefPtr<TStringParser> SP;
    THtJSONToken Token;
    bool Empty = false;

private:
    int32_t Index() const { return SP->s.empty() ? 0 : static_cast<int32_t>(SP->p - SP->s.data()); }
    void SetType(THtJSONTokenType t) { Token.CType = t; }
};

// Reads "name": value members on top of the tokenizer.
class THtJSONParser : public rtl::TObject {
    QMT_DECLARE_CLASS(THtJSONParser)
public:
    explicit THtJSONParser(const UString& s);
    ~THtJSONParser() override;
    THtJSONParser(const THtJSONParser&) = delete;
    THtJSONParser& operator=(const THtJSONParser&) = delete;

    // With the current token a name: stores it in Name, reads ":" and the
    // value token, which stays current. Gives jtIdent for a simple value
    // (word, true/false/null, string), jtNumber, jtObjectStart or jtArrayStart.
    THtJSONTokenType NextNameValue();

    UString Name;
    THtJSONTokenizer* Tokenizer = nullptr;  // owned; nil for an empty text
    int32_t Level = 0;                      // nesting depth, kept by the reader of the data tree
};

// The deepest nesting of objects and arrays that JSON readers accept.
constexpr int32_t HtJSONMaxLevel = 1024;

}  // namespace qmt
