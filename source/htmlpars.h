// HTML parsing: the character scanner under every tokenizer, the character
// tests that line breaking and editing use, the HTML/XML tokenizer with its
// character tables and entities, attribute lists, the item parser, and the
// colour names and values.
#pragma once
#include <cstdint>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>
#include "htdictionary.h"
#include "htutils.h"
#include "rtl/dates.h"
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

// Names met lately, each in a slot chosen by its length and its ends: a
// name found in its slot is known to have been interned already, without
// a walk of the trie.
class THtRecentNames {
public:
    UString& Slot(const UChar* p, size_t Len) {
        return FNames[(Len * 7 + (Len ? p[0] + p[Len - 1] * 3u : 0u)) % FNames.size()];
    }
    static bool Holds(const UString& S, const UChar* p, size_t Len) {
        return S.size() == Len && std::equal(p, p + Len, S.data());
    }

private:
    std::array<UString, 32> FNames;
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
    void SetName(THTMLTokenType AType, UChar c);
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
    THtRecentNames FRecentTags;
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
    static void* operator new(size_t Size);
    static void operator delete(void* P, size_t Size) noexcept;

    void Add(const UString& AttrName, const UString& AttrValue);
    // True with the index of the first equal entry; otherwise false with the insertion index.
    bool Find(UStringView AttrName, int32_t& Index) const;
    int32_t Indexof(UStringView AttrName) const;
    UString GetAttribute(UStringView Name) const;
    void SetAttribute(const UString& Name, const UString& Value);
    void ClearAttr(UStringView Name);
    // Many attributes at once, in O(n log n) where one call each would move
    // the tail every time. Items, in any order, count as calls in their
    // order: one whose Replace flag is set as SetAttribute, any other as an
    // Add that gives way to a name already there (an empty Replace: all
    // replace). The items are moved out of Items.
    void AddList(std::vector<THtAttribute>& Items, const std::vector<bool>& Replace);
    // Up to this many entries in all, AddList makes the calls one at a time:
    // so far a call costs no more than a share of AddList.
    static constexpr int32_t FewAttributes = 16;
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
    THtRecentNames FRecentAttrs;
    THtObjectList IncorrectStack{false};  // not owning
    // Elements open in the running InternalParse calls (see HtMaxNodeDepth).
    int32_t NestingDepth = 0;
    bool IgnoreMetaEncoding = false;

    // The elements whose InternalParse is running, outermost first, with
    // the nearest of each kind that stops an end tag's search (from the
    // first end tag that does not end the innermost element on; see
    // FTrackTags): so an end tag that closes nothing is known as such
    // without a walk up the tree.
    struct TOpenElement {
        THtmlNode* Node = nullptr;
        int32_t SameTag = -1;     // the next open element out with the same tag
        int32_t TableGroup = -1;  // the innermost open "table", "tr", "td" or "th"
        int32_t Table = -1;       // the innermost open "table"
        int32_t Div = -1;         // the innermost open "div"
        int32_t* Innermost = nullptr;  // where the tag's innermost open element is kept
        // Kept from the start, as every block start tag asks for them:
        int32_t Paragraph = -1;     // the innermost open "p"
        int32_t TableSection = -1;  // the innermost open "table", "tr", "td", "th", "tbody" or "thead"
    };
    std::vector<TOpenElement> OpenElements;
    void PushOpenElement(THtmlNode* Node);
    void PopOpenElement();
    // What a walk up from Innermost towards Root (Root left out) finds
    // first: an open "p" (given in Found) or a table part or "thead" or
    // "tbody" (Found nil). False when the open elements cannot tell: they
    // do not start at Root or do not end at Innermost.
    bool FindOpenParagraph(const THtmlNode* Innermost, THtmlNode*& Found) const;
    // False when the search for the open element that an end tag with this
    // tag closes (see InternalParse) cannot succeed.
    bool EndTagMayClose(const UString& ATag);

private:
    bool Next(bool AllowString) { return Tokenizer->NextToken(AllowString); }
    bool ReadTag();
    // Hands the waiting attributes of the tag to Attributes; gives Complete.
    bool TakeTagAttributes(bool Complete) {
        if (!FTagAttributes.empty()) AddTagAttributes();
        return Complete;
    }
    void AddTagAttributes();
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
    // The attributes of the tag being read past its first few, in their
    // order, handed to Attributes in one piece when the tag ends; the flag
    // is set for those written without a value (they replace an earlier one).
    std::vector<THtAttribute> FTagAttributes;
    std::vector<bool> FTagAttributeReplaces;
    // Tag to the index in OpenElements of its innermost open element (-1:
    // none). This and the rest of what OpenElements holds is kept from the
    // first end tag that does not end the innermost element on: a text
    // whose end tags all match pays nothing for it.
    std::unordered_map<UString, int32_t> FInnermostOpen;
    bool FTrackTags = false;
    void TrackTag(int32_t At);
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

// --- Node tree

class THtNode;
class THtmlNode;
class THtmlNodeClass;
class THtNodeList;
class IHtNodeList;
using IHtNodeListPtr = rtl::RefPtr<IHtNodeList>;

// The class object of THtNode: the virtual parameterless constructor.
class THtNodeClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtNode* Create() const;
};

// Elements are nested at most this deep when parsed: start tags beyond it
// go in as siblings. Writers and readers of deeper trees (built through the
// API) switch to loops below it, so no document reaches the stack's limit.
constexpr int32_t HtMaxNodeDepth = 512;
// Misnested formatting elements waiting to be reopened: at most this many in
// all, and at most HtMaxReopenSameTag of one tag.
constexpr int32_t HtMaxReopenStack = 32;
constexpr int32_t HtMaxReopenSameTag = 3;

// Called for each match of a search; clearing ContinueFlag stops it.
using THtNodeProc = std::function<void(THtNode* Node)>;
using THtNodeProcRef = std::function<void(THtNode* Node, bool& ContinueFlag)>;

struct TXPathNode;
using PXPathNode = const TXPathNode*;

// A node: tag, attributes, content, parent and owned children. The base of
// the HTML tree and the data tree.
class THtNode : public rtl::TObject {
public:
    static const THtNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    THtNode() = default;
    // Frees the subtree without recursion.
    ~THtNode() override;
    // Records come from the unit's own free lists (see nodememory.cpp).
    static void* operator new(size_t Size);
    static void operator delete(void* P, size_t Size) noexcept;
    THtNode(const THtNode&) = delete;
    THtNode& operator=(const THtNode&) = delete;

    // Virtual operations, in the design's order.
    virtual THtNodeList* GetNodes();
    virtual void SetParent(THtNode* Value);
    virtual void SetContent(const UString& Value);
    virtual void CallScriptFunction(rtl::TObject* Func) { (void)Func; }
    virtual int32_t ScriptCompare(rtl::TObject* Compare, THtNode* Other) {
        (void)Compare;
        (void)Other;
        return 0;
    }
    virtual THtAttributes* CreateAttributes();
    virtual void DeleteChild(THtNode* E);
    virtual IHtNodeListPtr GetJQueryList(const UString& Query, bool FirstOnly);
    virtual UString TextContent();
    virtual UString GetAttribute(UStringView Name) const;
    virtual void SetAttribute(const UString& Name, const UString& Value);

    // Properties.
    THtAttributes* Attributes() const { return fAttributes; }
    THtNodeList* ChildNodeList() const { return fNodes; }
    THtNodeList* Nodes() { return GetNodes(); }
    THtNode* Parent() const { return fParent; }
    int32_t Count() const;
    int32_t GetCount() const { return Count(); }
    // The Index-th child (the list's index error outside the list).
    THtNode* GetNode(int32_t Index) const;
    const UString& Content() const { return fContent; }
    const UString& Tag() const { return fTag; }
    void SetTag(const UString& Value) { fTag = Value; }

    // Structure.
    THtNode* AddNode(THtNode* Node);
    void Exchange(THtNode* Node1, THtNode* Node2);
    void MoveNode(THtNode* OldNode, THtNode* NewNode);
    void CopyAttributesFrom(const THtNode* Source);
    // Frees every child.
    void ClearChildren();

    // Navigation.
    THtNode* NextSibling() const;
    THtNode* PreviousSibling() const;
    THtNode* NextNode() const;
    THtNode* Last();
    THtNode* LastChild() const;
    THtNode* FirstChildTag() const;
    THtNode* LastChildTag() const;
    int32_t ChildIndex() const;
    int32_t NodeIndex() const;
    int32_t TagIndex() const;
    int32_t AbsoluteTagIndex() const;
    THtNode* Root();
    UString Path() const;
    bool HasAsParent(const THtNode* E) const;
    bool HasParentTag(UStringView ATag) const;
    THtNode* UpTo(UStringView ATag) const;
    THtNode* UpTo(std::initializer_list<UStringView> ATags) const;
    THtNode* FloatUpTo(std::initializer_list<UStringView> ATags, const THtNode* StopNode);
    THtNode* FloatUpOver(std::initializer_list<UStringView> ATags, const THtNode* StopNode, bool CrossTables);

    // Search; tags compare exactly.
    int32_t Countof(UStringView ATag) const;
    THtNode* NodebyName(UStringView NodeName) const;
    THtNode* NodebyNameIndex(UStringView AName, int32_t Index) const;
    THtNode* FindNode(UStringView NodeName) const;
    THtNode* NodebyAttr(UStringView AttrName, UStringView AttrValue) const;
    THtNode* NodebyNameAttr(UStringView NodeName, UStringView AttrName, UStringView AttrValue) const;
    THtNode* FindNodebyAttr(UStringView NodeName, UStringView AttrName, UStringView AttrValue) const;
    void EnumerateElements();

    // Attributes.
    void SetAttr(const UString& Name, const UString& Value);
    bool HasAttribute(UStringView AttrName) const;
    bool HasAttributeValue(UStringView AttrName, UStringView AttrValue) const;
    int32_t GetAttrI(UStringView Name) const;
    void SetAttrI(const UString& Name, int32_t Value);
    double GetFloat(UStringView Name) const;
    void SetFloat(const UString& Name, double Value);
    rtl::TDateTime GetDate(UStringView Name) const;
    void SetDate(const UString& Name, rtl::TDateTime Value);
    rtl::TDateTime GetTime(UStringView Name) const;
    void SetTime(const UString& Name, rtl::TDateTime Value);
    rtl::TDateTime GetDateTime(UStringView Name) const;
    void SetDateTime(const UString& Name, rtl::TDateTime Value);
    UString Id() const { return GetAttribute(u"id"); }
    UString GetId() const { return Id(); }
    void SetId(const UString& Value) { SetAttribute(u"id", Value); }
    UString StyleClass() const { return GetAttribute(u"class"); }
    UString SelfStyle() const { return GetAttribute(u"style"); }
    UString GetSelfStyle() const { return SelfStyle(); }

    // Re-decodes content and attribute values of the subtree: each string
    // back to the bytes of the ANSI code page, then as UTF-8 (heUTF8) or
    // through CodePage (heANSI; 0: the ANSI code page).
    void ChangeEncoding(THtmlEncoding NewEncoding, uint32_t CodePage);

    // XPath subset.
    IHtNodeListPtr XPath(const UString& Path, bool FirstOnly = false, THtNode* Current = nullptr);
    void XPath(const UString& Path, const THtNodeProcRef& Proc);
    UString XPathValue(const UString& Path);
    UString XPathValue(const UString& Path, THtNode* Current);
    bool EvaluateCondition(PXPathNode PN);
    // The same with the node's ChildIndex given (-1: not known), as a walk
    // over the siblings counts it.
    bool EvaluateCondition(PXPathNode PN, int32_t AChildIndex);
    void InternalXPath(PXPathNode PN, THtNodeList* List, bool FirstOnly);
    bool InternalXPathRef(PXPathNode PN, const THtNodeProcRef& Proc);

    // What walks of the tree read comes first, next to the object's vtable.
    THtNodeList* fNodes = nullptr;         // owned; created on first use
    THtNode* fParent = nullptr;
    THTMLTokenType TagType = htUnknown;
    // The node's place in its parent's list as that list last numbered it;
    // trusted only where the list holds the node there (THtNodeList::IndexOf).
    int32_t fIndex = -1;
    UString fTag;
    UString fContent;
    THtAttributes* fAttributes = nullptr;  // owned; created on first use

private:
    void InternalXPathAt(PXPathNode PN, THtNodeList* List, bool FirstOnly, int32_t Depth);
    bool InternalXPathRefAt(PXPathNode PN, const THtNodeProcRef& Proc, int32_t Depth);
};

// An HTML element, text, comment, directive or CDATA node, with parsing,
// serialisation and text reading.
class THtmlNode : public THtNode {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    // ClassType() of an HTML node is always a THtmlNodeClass.
    const THtmlNodeClass* HtmlClassType() const;

    THtmlNode() = default;

    // Builds the subtree from the parser's items; nil, or the ancestor an
    // end tag (or CheckTagOrder) closed, up to which the callers unwind.
    virtual THtmlNode* InternalParse(THtmlParser& HP);
    virtual void AfterParse() {}
    virtual const THtmlNodeClass* GetElementClass(const UString& Tag, THtmlNode* ARoot);
    virtual UString GetInnerHTML();
    virtual void SetInnerHTML(const UString& Value);
    virtual UString GetOuterHTML();
    virtual void SetOuterHTML(const UString& Value);
    virtual void SetStyleClass(const UString& Value);
    // An open node that must end before a child with Tag starts; nil here.
    virtual THtmlNode* CheckTagOrder(const UString& Tag, THtmlNode* ARoot);
    virtual void SetSelfStyle(const UString& Value);
    virtual UString GetInnerText();
    virtual void SetInnerText(const UString& Value);
    virtual UString GetRawInnerText();
    virtual THtmlNode* AddChild(const THtmlNodeClass* NodeClass);
    virtual void Parse(const UString& Html);
    // Writes this node with its subtree (its own tags too).
    virtual void FastInnerHTML(TFastString& FS);
    virtual void ParseAttributes(THtmlParser& HP);
    virtual void MoveChildrentoParent(bool ABefore);
    virtual THtmlNode* AddHTML(const UString& Html);
    // The style engine fills these four in.
    virtual void CSS(const UString& Declarations) { (void)Declarations; }
    virtual void AddClass(const UString& AClass) { (void)AClass; }
    virtual void RemoveClass(const UString& AClass) { (void)AClass; }
    virtual bool HasClass(const UString& AClass) {
        (void)AClass;
        return false;
    }

    THtmlNode* Parent() const { return static_cast<THtmlNode*>(fParent); }
    THtmlNode* GetParent() const { return Parent(); }
    THtmlNode* GetNode(int32_t Index) const { return static_cast<THtmlNode*>(THtNode::GetNode(Index)); }
    THtmlNode* FindNode(UStringView NodeName) const { return static_cast<THtmlNode*>(THtNode::FindNode(NodeName)); }
    UString InnerHTML() { return GetInnerHTML(); }
    UString OuterHTML() { return GetOuterHTML(); }
    UString InnerText() { return GetInnerText(); }
    UString RawInnerText() { return GetRawInnerText(); }
    void ToggleClass(const UString& CSSClass);
    void ParseAttributes(const UString& s);
    void MoveChildrento(THtmlNode* E, int32_t Index);

protected:
    // For a writer that leaves this node's children out: notes an "html"
    // element among them when FS asks for it.
    void NoteHtmlBelow(TFastString& FS) const;

private:
    // The parts of FastInnerHTML around the children; WriteOpen tells
    // whether the children are written (and notes an "html" element when FS
    // asks for it), WriteStart only writes.
    bool WriteOpen(TFastString& FS);
    bool WriteStart(TFastString& FS);
    void WriteClose(TFastString& FS);
    // The same walk with a loop, for subtrees below HtMaxNodeDepth.
    void WriteSubtree(TFastString& FS);
    UString InnerTextOwn();
    void InnerTextFinish(UString& Text);
    UString InnerTextLoop();
    UString RawInnerTextLoop();
    THtmlNode* ReopenPending(THtmlParser& HP);
    void PushMisnested(THtmlParser& HP);
};

// The class object of THtmlNode and its descendants.
class THtmlNodeClass : public THtNodeClass {
public:
    using THtNodeClass::THtNodeClass;
    THtmlNode* Create() const override;
    // The virtual constructor, then the tag.
    THtmlNode* Create(const UString& ATag) const;
};

// Class object of a node class T with a public parameterless constructor:
// a node class declares `static const THtmlNodeClass& StaticClass()` and
// returns a function-local THtmlNodeClassOf<T> from it.
template <class T, class TBaseClass = THtmlNodeClass>
class THtmlNodeClassOf : public TBaseClass {
public:
    using TBaseClass::TBaseClass;
    using TBaseClass::Create;
    T* Create() const override {
        T* n = new T;
        n->AfterConstruction();
        return n;
    }
};

// One registration: the node class for a tag.
class THtElementClassContainer : public rtl::TObject {
    QMT_DECLARE_CLASS(THtElementClassContainer)
public:
    THtElementClassContainer(const UString& ATag, const THtmlNodeClass* C) : Tag(ATag), ElementClass(C) {}
    UString Tag;
    const THtmlNodeClass* ElementClass = nullptr;
};

// Node classes by lower-case tag. Filled at start-up, then only read; the
// one-entry cache is guarded, so lookups may run on several threads.
class TElementClasses : public THtObjectDictionary {
    QMT_DECLARE_CLASS(TElementClasses)
public:
    TElementClasses();
    const THtmlNodeClass* GetElementClass(const UString& Tag);
    void Register(const UString& Tag, const THtmlNodeClass* C);

    const THtmlNodeClass* Asterisk = nullptr;
    const THtmlNodeClass* Empty = nullptr;
    UString CachedTag;
    const THtmlNodeClass* CachedClass = nullptr;
    const THtmlNodeClass* DefaultClass = nullptr;

private:
    std::mutex FCacheLock;
};

// --- HTML serialisation and inner text

// Text escaping: "&", "<", ">" and U+00A0 as entities, a surrogate pair as
// "&#x" + six hexadecimal digits + ";", a lone surrogate as "&#xFFFD;".
// ExtraLength -1 counts the growth (a text needing none comes back as it
// is); any other value is only a reserve hint.
UString HtmlEncode(const UString& S, int32_t ExtraLength = -1);
// The growth HtmlEncode gives S.
int32_t HtmlEncodeNodeOverhead(UStringView S);
// Appends S escaped as HtmlEncode does, without an intermediate string.
void HtmlEncodeTo(TFastString& FS, UStringView S);
void HtmlEncodeAttrTo(TFastString& FS, UStringView S);

using THtReplaceURLFunc = std::function<UString(const UString& URL)>;
// The text with every web address replaced by what Replace gives for it.
UString ReplaceTextURLs(const UString& Text, const THtReplaceURLFunc& Replace);

// --- Node lists

class THtNodeListEnumerator;

// What queries hand out: a reference-counted list of nodes.
class IHtNodeList : public virtual rtl::IInterface {
public:
    virtual THtNode* GetNode(int32_t Index) const = 0;
    virtual int32_t GetCount() const = 0;
    virtual THtNodeListEnumerator GetEnumerator() const = 0;
    virtual THtNode* AddNode(THtNode* Node) = 0;
    virtual UString GetAttr(const UString& Name) const = 0;
    virtual void SetAttr(const UString& Name, const UString& Value) = 0;
    virtual UString GetCSS(const UString& Name) const = 0;
    virtual void SetCSS(const UString& Name, const UString& Value) = 0;
    virtual UString GetHTML() const = 0;
    virtual void SetHTML(const UString& Value) = 0;
    virtual IHtNodeListPtr AddClass(const UString& AClassName) = 0;
    virtual IHtNodeListPtr RemoveClass(const UString& AClassName) = 0;
    virtual IHtNodeListPtr ToggleClass(const UString& AClassName) = 0;

    class iterator;
    iterator begin() const;
    iterator end() const;
};

class THtNodeListEnumerator {
public:
    THtNodeListEnumerator() = default;
    explicit THtNodeListEnumerator(const IHtNodeList* AList) : FList(AList) {}
    bool MoveNext() {
        if (!FList || FIndex >= FList->GetCount() - 1) return false;
        ++FIndex;
        return true;
    }
    THtNode* GetCurrent() const { return FList->GetNode(FIndex); }
    THtNode* Current() const { return GetCurrent(); }

    int32_t FIndex = -1;
    const IHtNodeList* FList = nullptr;
};

// Range-for over a list: the nodes in order (nil entries included).
class IHtNodeList::iterator {
public:
    iterator(const IHtNodeList* AList, int32_t AIndex) : FList(AList), FIndex(AIndex) {}
    THtNode* operator*() const { return FList->GetNode(FIndex); }
    iterator& operator++() {
        ++FIndex;
        return *this;
    }
    bool operator==(const iterator& o) const { return FIndex == o.FIndex; }

private:
    const IHtNodeList* FList;
    int32_t FIndex;
};
inline IHtNodeList::iterator IHtNodeList::begin() const { return iterator(this, 0); }
inline IHtNodeList::iterator IHtNodeList::end() const { return iterator(this, GetCount()); }

enum THtSortCompareType : uint8_t { scCaseSensitive, scCaseInsensitive, scFloat, scDate };
QMT_ENUM_NAMES(THtSortCompareType, "scCaseSensitive", "scCaseInsensitive", "scFloat", "scDate");
using THtNodeCompareAttrProc = int32_t (*)(THtNode* N1, THtNode* N2, const UString& Attr);

// The children of a node (owning, not reference-counted) or the result of a
// query (not owning, reference-counted). The replacing operations refuse an
// owning list: they would free or orphan nodes still in the tree.
class THtNodeList : public THtObjectList, public IHtNodeList {
    QMT_DECLARE_CLASS(THtNodeList)
public:
    THtNodeList() : THtNodeList(false, true) {}
    // A node's own list keeps its item array with the tree's records.
    THtNodeList(bool AOwnsObjects, bool AIsRefCounted);
    ~THtNodeList() override;
    static void* operator new(size_t Size);
    static void operator delete(void* P, size_t Size) noexcept;

    int32_t _AddRef() override;
    int32_t _Release() override;
    int32_t RefCount() const { return FRefCount.load(); }

    THtNode* GetNode(int32_t Index) const override;
    int32_t GetCount() const override { return Count(); }
    THtNodeListEnumerator GetEnumerator() const override { return THtNodeListEnumerator(this); }
    THtNode* AddNode(THtNode* Node) override;
    void AddProc(THtNode* Node) { AddNode(Node); }
    UString GetAttr(const UString& Name) const override;
    void SetAttr(const UString& Name, const UString& Value) override;
    UString GetCSS(const UString& Name) const override;
    void SetCSS(const UString& Name, const UString& Value) override;
    UString GetHTML() const override;
    void SetHTML(const UString& Value) override;
    IHtNodeListPtr AddClass(const UString& AClassName) override;
    IHtNodeListPtr RemoveClass(const UString& AClassName) override;
    IHtNodeListPtr ToggleClass(const UString& AClassName) override;
    THtNode* Nodes(int32_t Index) const { return GetNode(Index); }
    THtNode* operator[](int32_t Index) const { return GetNode(Index); }

    // A node's own list of children (an owning list) numbers them as it
    // changes, so that a child finds its place without a search. These hide
    // the base class's operations of the same names and keep the numbers
    // right; a change made through the base class shows as a number that no
    // longer matches, and the list is numbered anew when that is met.
    int32_t IndexOf(void* Item) const;
    int32_t Add(void* Item) {
        const int32_t i = TList::Add(Item);
        if (fOwnsObjects && Item) static_cast<THtNode*>(Item)->fIndex = i;
        return i;
    }
    void Insert(int32_t Index, void* Item);
    // Items in order at Index, in one move.
    void InsertNodes(int32_t Index, const std::vector<THtNode*>& Items);
    void Delete(int32_t Index);
    int32_t Remove(void* Item);
    void* Extract(void* Item);
    void Exchange(int32_t Index1, int32_t Index2);
    void Move(int32_t CurIndex, int32_t NewIndex);
    void SetItems(int32_t Index, void* Item);
    void Put(int32_t Index, void* Item) { SetItems(Index, Item); }
    void Pack();
    void Sort(const rtl::TListSortCompare& Compare);
    void Clear() override;
    // How many of the children before Index pass Counted. A walk over the
    // children asks in constant time each: the counts are kept until the
    // list changes before the place asked about.
    int32_t CountBefore(int32_t Index, bool (*Counted)(const THtNode*)) const;

    // Per-node operations; nil entries are passed over.
    THtNodeList* Attribute(const UString& Name, const UString& Value);
    THtNodeList* Style(const UString& StyleName, const UString& StyleValue);
    THtNodeList* on(const UString& EventName, const UString& Func);
    THtNodeList* Each(rtl::TObject* Func);
    // Replacing operations (query results only: an owning list raises EListError).
    THtNodeList* First();
    THtNodeList* Last();
    THtNodeList* Parent();
    THtNodeList* Children();
    THtNodeList* Append(const UString& Tag);
    THtNodeList* Text(const UString& s);
    // Sorting; the tree is not changed (SortElements swaps siblings in it).
    void SortbyAttr(const UString& AttrName, THtSortCompareType Compare, bool Asc = true);
    void SortElements(rtl::TObject* Compare, bool Asc = true);

    bool IsRefCounted = false;

protected:
    std::atomic<int32_t> FRefCount{0};

private:
    friend class THtNode;
    // Takes the last entry out, without notification: a node's destructor
    // empties its lists this way.
    void* PopLast() { return FList[size_t(--FCount)]; }
    void CheckNotOwning() const;
    struct TCountsBefore;
    mutable TCountsBefore* FCountsBefore = nullptr;  // owned; made by the first CountBefore
    // Numbers the children at From..To-1 (a list of children only).
    void Renumber(int32_t From, int32_t To) const;
    THtNodeList* ReplaceBy(const std::vector<THtNode*>& r);
    void QuickSort(const std::function<int32_t(THtNode*, THtNode*)>& Compare, bool SwapInTree);
};

// Asked for every child in every walk: kept inline.
inline int32_t THtNode::Count() const { return fNodes ? fNodes->Count() : 0; }

// --- XPath subset

enum TXPathNodeKind : uint8_t { xkTag, xkAttr, xkAsterisk, xkParent, xkCurrent };
QMT_ENUM_NAMES(TXPathNodeKind, "xkTag", "xkAttr", "xkAsterisk", "xkParent", "xkCurrent");
enum TXConditionType : uint8_t { ctEQ, ctNotEQ, ctLess, ctAbove, ctLessEQ, ctAboveEQ, ctIndex };
QMT_ENUM_NAMES(TXConditionType, "ctEQ", "ctNotEQ", "ctLess", "ctAbove", "ctLessEQ", "ctAboveEQ", "ctIndex");
enum TXBoolOp : uint8_t { boAnd, boOr, boNot };
QMT_ENUM_NAMES(TXBoolOp, "boAnd", "boOr", "boNot");

struct TXCondition {
    UString left, right;
    bool leftstr = false, rightstr = false;
    bool leftattr = false, rightattr = false;
    TXConditionType ctype = ctEQ;
    int32_t index = 0;  // -1: last()
    TXBoolOp Op = boAnd;
};

class TXPathProcessor;

struct TXPathNode {
    TXPathNodeKind Kind = xkTag;
    bool All = false;  // written after "//"
    UString Tag;
    std::vector<TXCondition> Conditions;
    const TXPathNode* Next = nullptr;
    TXPathProcessor* Processor = nullptr;
};

// A path compiled into its steps. Paths of more than HtMaxXPathSteps steps
// select nothing (the searches recurse once per step).
constexpr int32_t HtMaxXPathSteps = 256;

class TXPathProcessor : public rtl::TObject {
    QMT_DECLARE_CLASS(TXPathProcessor)
public:
    explicit TXPathProcessor(const UString& xpath);
    TXPathProcessor(const TXPathProcessor&) = delete;
    TXPathProcessor& operator=(const TXPathProcessor&) = delete;

    void ExtractPathPart(const UChar*& p, const UChar* pend, TXPathNode& PN);
    void ParseConditions(const UString& s, TXPathNode& PN);
    // The first step; nil for an empty path.
    PXPathNode FirstStep() const { return Nodes.empty() ? nullptr : &Nodes.front(); }

    bool Root = false;
    UString Value;
    std::vector<TXPathNode> Nodes;
    THtNode* Current = nullptr;
};

// Reads one operand of a condition.
void XPathReadPart(TStringParser& Parser, UString& Text, bool& IsString, bool& IsAttr);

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
