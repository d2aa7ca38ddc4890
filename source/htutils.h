// String builders, lists and text helpers on which the rest of the library builds.
#pragma once
#include "rtl/lists.h"
#include "rtl/stringlist.h"
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>
#include "rtl/duplicates.h"
#include "rtl/dates.h"
#include "rtl/enums.h"
#include "rtl/format.h"
#include "rtl/object.h"
#include "rtl/rtlmath.h"
#include "rtl/sets.h"
#include "rtl/ustring.h"

namespace qmt {

void htutils_Initialization();
void htutils_Finalization();

// --- String builders and lists

// One chunk of a builder. Sizes count code units: UTF-16 characters in
// TFastString, bytes in TFastRawString.
template <class C>
struct TFSNodeT {
    C* Data = nullptr;  // nil until the chunk gets a buffer
    int32_t Size = 0;   // capacity of Data
    int32_t Len = 0;    // code units used
    TFSNodeT* Next = nullptr;
};
using TFSNode = TFSNodeT<rtl::UChar>;
using TFSRawNode = TFSNodeT<char>;

// The chunked builder shared by TFastString and TFastRawString. Text written
// so far is never moved: a full chunk stays as it is and the next piece goes
// into a new one, so appends are amortised constant time and the only copy is
// the final ToString. A piece appended by one call always lies in one chunk.
// TSelf is the concrete builder, so appending calls chain on it.
template <class C, class TSelf>
class TFastBuilder : public rtl::TObject {
public:
    using TNode = TFSNodeT<C>;
    using TView = std::basic_string_view<C>;
    using TText = std::basic_string<C>;

    // ADelta is the minimum size of a new chunk; nothing is allocated yet.
    explicit TFastBuilder(int32_t ADelta) : Delta(ADelta) {}
    ~TFastBuilder() override { Clear(); }
    TFastBuilder(const TFastBuilder&) = delete;
    TFastBuilder& operator=(const TFastBuilder&) = delete;

    TSelf& Add(TView s) {
        if (!s.empty()) {
            C* p = Reserve(s.size());
            std::memcpy(p, s.data(), s.size() * sizeof(C));
            Last->Len += static_cast<int32_t>(s.size());
        }
        return Self();
    }
    TSelf& AddChar(C c) {
        *Reserve(1) = c;
        ++Last->Len;
        return Self();
    }
    TSelf& Add2Char(C c1, C c2) {
        C* p = Reserve(2);
        p[0] = c1;
        p[1] = c2;
        Last->Len += 2;
        return Self();
    }
    TSelf& AddSpaces(int32_t SpaceCount);

    void ToString(TText& s) const;
    TText AsString() const {
        TText s;
        ToString(s);
        return s;
    }
    TText GetAsString() const { return AsString(); }

    // Frees every chunk but First; Delta (and Charset) stay.
    void Clear();
    // False for an empty s or a text shorter than s; case-sensitive.
    bool StartsWith(TView s) const;
    // 1-based position of the first occurrence of s, however many chunks it
    // spans; 0 when absent or when s is empty.
    int32_t PosOf(TView s) const;
    int32_t TotalLength() const { return TotalLen + Last->Len; }
    // Moves Other's text to the end of this one by relinking its chunks, no
    // copy; Other is left empty.
    TSelf& AddBuilder(TSelf& Other);

protected:
    // Room for n code units in the current chunk, or in a new one.
    C* Reserve(size_t n) {
        if (static_cast<size_t>(Last->Size - Last->Len) < n) return AddSpace(n);
        return Last->Data + Last->Len;
    }
    // Opens a chunk with room for at least Count code units and returns the
    // write position. The room left in a full chunk stays unused.
    C* AddSpace(size_t Count);

    // Shared by the builders that offer them (TFastString).
    bool EndsWith(TView s) const;
    void DeletefromEnd(int32_t ACount);
    C LastChar() const;

    TNode First;          // held inside the builder, never allocated
    TNode* Last = &First;  // the chunk that receives appends
    int32_t TotalLen = 0;  // length of every chunk before Last
    int32_t Delta = 0;

private:
    TSelf& Self() { return static_cast<TSelf&>(*this); }
    // Compares s with the text at the 0-based position Start.
    bool MatchAt(int64_t Start, TView s) const;
    static void FreeChain(TNode* n);
};

// UTF-16 text builder; every serialiser of the library writes into one.
class TFastString : public TFastBuilder<rtl::UChar, TFastString> {
    QMT_DECLARE_CLASS(TFastString)
public:
    // Callers pass 65535 for documents, smaller sizes elsewhere.
    explicit TFastString(int32_t ADelta) : TFastBuilder(ADelta) {}

    // An empty s matches any non-empty text.
    using TFastBuilder::EndsWith;
    // Removes the last ACount characters (all of them when ACount exceeds the text).
    using TFastBuilder::DeletefromEnd;
    // Character 0 when the text is empty.
    using TFastBuilder::LastChar;

    // Appends the text to Out as UTF-8, the bytes Utf16ToUtf8(AsString())
    // gives, without making the whole text first.
    void AppendUTF8To(std::string& Out) const;

    // Character-set name a serialiser writes into a content-type declaration.
    rtl::UString Charset;
    // While NoteHtmlTag is set, the node serialiser sets HtmlTagNoted once it
    // meets an "html" element, written or inside a subtree it leaves out, so
    // a document learns whether it holds one without a walk of its own.
    bool NoteHtmlTag = false;
    bool HtmlTagNoted = false;
};

// Byte builder, for raw bytes and UTF-8.
class TFastRawString : public TFastBuilder<char, TFastRawString> {
    QMT_DECLARE_CLASS(TFastRawString)
public:
    explicit TFastRawString(int32_t ADelta) : TFastBuilder(ADelta) {}

    // Appends s as UTF-8; a lone surrogate becomes U+FFFD.
    TFastRawString& AddUTF8(rtl::UStringView s);
    // The bytes, which the caller has written as UTF-8.
    void ToUTF8String(std::string& s) const { ToString(s); }
};

extern template class TFastBuilder<rtl::UChar, TFastString>;
extern template class TFastBuilder<char, TFastRawString>;

struct TIDItem {
    int32_t FID = 0;
    void* FObject = nullptr;
    uint32_t FTag = 0;  // free for descendants
};

// A list of 32-bit identifiers, each with a pointer and a tag, kept in one
// contiguous array. A new list is sorted. Errors are EStringListError with the
// texts "SListIndexError", "SSortedListError" and "SDuplicateString".
class TIDList : public rtl::TObject {
    QMT_DECLARE_CLASS(TIDList)
public:
    explicit TIDList(int32_t ACapacity = 0);
    ~TIDList() override;
    TIDList(const TIDList&) = delete;
    TIDList& operator=(const TIDList&) = delete;

    virtual void* GetObject(int32_t Index) const;
    virtual void Put(int32_t Index, int32_t ID);
    virtual void PutObject(int32_t Index, void* APointer);
    virtual void SetCapacity(int32_t NewCapacity);
    // Returns the new item's index; an equal ID goes after the existing ones.
    virtual int32_t Add(int32_t ID);
    // Keeps the memory.
    virtual void Clear();
    // The object is not freed.
    virtual void Delete(int32_t Index);
    // Through Put and PutObject: refused on a sorted list; tags stay in place.
    virtual void Exchange(int32_t Index1, int32_t Index2);
    // Binary search in the list's order; Index gets the match or the insertion point.
    virtual bool Find(int32_t ID, int32_t& Index) const;
    // The same search comparing IDs as unsigned 32-bit values.
    virtual bool FindCardinal(uint32_t ID, int32_t& Index) const;
    virtual int32_t IndexOf(int32_t ID) const;
    virtual void Insert(int32_t Index, int32_t ID);
    // Sorts an unsorted list; whole items move, tags included.
    virtual void Sort();

    int32_t AddObject(int32_t ID, void* APointer);
    void InsertObject(int32_t Index, int32_t ID, void* AObject);
    int32_t Get(int32_t Index) const;
    int32_t IndexOfObject(const void* AObject) const;
    // Frees every item's object (which must be a TObject); the pointers stay.
    void FreeObjects();

    TIDItem* List() const { return FList; }
    int32_t Capacity() const { return FCapacity; }
    bool Sorted() const { return FSorted; }
    // Switching to sorted sorts the list first.
    void SetSorted(bool Value);
    rtl::TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(rtl::TDuplicates Value) { FDuplicates = Value; }
    int32_t Count() const { return FCount; }

    int32_t Tag = 0;

protected:
    // The order of the list, used by Add, Find and Sort alike: signed here; a
    // descendant that keeps unsigned weights compares them unsigned.
    virtual int CompareIDs(int32_t A, int32_t B) const { return A < B ? -1 : (A > B ? 1 : 0); }

    // Makes room at Index and stores the ID with a nil object and tag 0;
    // descendants set the tag.
    void InsertItem(int32_t Index, int32_t ID);
    // Swaps ID and pointer of two items, not their tags.
    void ExchangeItems(int32_t Index1, int32_t Index2);
    void Grow();
    void QuickSort(int32_t L, int32_t R);
    [[noreturn]] void Error(const char* Msg, int32_t Data) const;

    TIDItem* FList = nullptr;
    int32_t FCapacity = 0;
    bool FSorted = false;
    rtl::TDuplicates FDuplicates = rtl::dupIgnore;
    int32_t FCount = 0;

private:
    void CheckIndex(int32_t Index) const {
        if (Index < 0 || Index >= FCount) Error("SListIndexError", Index);
    }
    template <class Less, class Equal>
    bool Search(Less less, Equal equal, int32_t& Index) const;
};

// A sorted string list with faster lookups; Find and FindPChar expect the
// list to be kept sorted by its user.
class TFastStringList : public rtl::TStringList {
public:
    TFastStringList() = default;
    ~TFastStringList() override;

    // Ordinal when case-sensitive, else only ASCII letters are folded.
    int CompareStrings(const UString& S1, const UString& S2) const override;
    // On success Index is the first match the binary search meets, otherwise
    // the insertion point.
    bool Find(const UString& S, int32_t& Index) const override;
    // Searches the Len characters at P by code-unit order; Index is written
    // only on success.
    bool FindPChar(const UChar* P, int32_t Len, int32_t& Index) const;
    // Frees every item's object, sets it to nil, then clears the list.
    void FreeListObjects();
    // The item array, for direct reads.
    const rtl::TStringItem* List() const { return FList.data(); }

    bool OwnsObjects = false;

private:
    template <class Compare>
    bool Search(Compare compare, int32_t& Index) const;
};

// A pointer list that may own its items. Clear (virtual, so it frees however
// the list is reached) is the only operation that frees: Delete and Remove
// never do.
class THtObjectList : public rtl::TList {
public:
    explicit THtObjectList(bool AOwnsObjects = false) : fOwnsObjects(AOwnsObjects) {}
    ~THtObjectList() override;

    void Clear() override;
    bool OwnsObjects() const { return fOwnsObjects; }
    void SetOwnsObjects(bool Value) { fOwnsObjects = Value; }

protected:
    bool fOwnsObjects = false;
};

// The plain pointer list under the library's own name.
class THtPointerList : public rtl::TList {};

// Free the object of every item; neither empties the list.
void FreeListObjects(rtl::TList* List);
void FreeStringListObjects(rtl::TStrings* List);

// --- Text helpers

enum THtFontStyle : uint8_t { hfsBold, hfsItalic, hfsUnderline, hfsStrikeOut, hfsLight, hfsUltraLight };
QMT_ENUM_NAMES(THtFontStyle, "hfsBold", "hfsItalic", "hfsUnderline", "hfsStrikeOut", "hfsLight", "hfsUltraLight")
using THtFontStyles = rtl::TSet<THtFontStyle>;

enum THtLogEventType : uint8_t { leInfo, leWarning, leError };
QMT_ENUM_NAMES(THtLogEventType, "leInfo", "leWarning", "leError")
// How components report messages.
using THtLogEvent = std::function<void(rtl::TObject* Sender, const UString& Text, THtLogEventType EventType)>;

using TCardinalArray = std::vector<uint32_t>;

// Gives a method a descriptive name in the type information.
class MethodDesc : public rtl::TObject {
    QMT_DECLARE_CLASS(MethodDesc)
public:
    explicit MethodDesc(UString AName) : Name(std::move(AName)) {}
    UString Name;
};

// Checksums: CRC-32 with the register starting at all bits set and no final
// inversion, so the result is the complement of the usual CRC-32. A fast name
// hash, not a file checksum. The table is built by htutils_Initialization.
// The text form hashes the low byte of each code unit, up to the first U+0000.
uint32_t CalcStrCRC32(UStringView s);
uint32_t CalcBytesCRC32(const std::vector<uint8_t>& Bytes);
uint32_t CalcBytesCRC32(const void* Data, size_t Count);

// Prefixes, suffixes and membership: case-sensitive, exact code units.
// An empty prefix never matches; an empty suffix always does.
bool AnsiStartsWith(UStringView s, UStringView Prefix);
bool AnsiStartsWith(std::string_view s, std::string_view Prefix);
bool AnsiEndsWith(UStringView s, UStringView Suffix);
bool StrIn(UStringView s, std::initializer_list<UStringView> Items);
// Empty, or nothing above U+0020.
bool BlankString(UStringView s);
bool BlankString(std::string_view s);
// Only tab, LF, CR, space and no-break space up to the first U+0000.
bool BlankOrNBSP(UStringView s);
inline bool Between(int32_t Value, int32_t Min, int32_t Max) { return Min <= Value && Value <= Max; }
inline bool Between(float Value, float Min, float Max) { return Min <= Value && Value <= Max; }
inline int32_t CompCardinal(uint32_t A, uint32_t B) { return A < B ? -1 : (A > B ? 1 : 0); }

// Characters. FindChar gives the 1-based position of the first c at or after
// Start, 0 when there is none or Start lies beyond the end.
int32_t FindChar(UChar c, UStringView s, int32_t Start = 1);
int32_t FindChar(char c, std::string_view s, int32_t Start = 1);
// ASCII letters only.
inline UChar CharLower(UChar c) { return rtl::LowerChar(c); }
inline char AnsiCharLower(char c) { return rtl::LowerChar(c); }
void ReplaceChar(UString& s, UChar Old, UChar New);
// Every non-overlapping occurrence of Old, from the left, without rescanning
// the replacement; s unchanged when Old is empty or longer than s.
UString ReplaceStr(UStringView s, UStringView Old, UStringView New);
// s becomes Value when empty, else s + Separator + Value.
void AddStr(UString& s, UStringView Value, UStringView Separator);

// Tokens and numbers.
// Takes the next token off s. With SkipDelimiters the leading delimiters and
// the delimiter after the token go with it; without, the leading delimiters
// are part of the token and the delimiter after it stays in s.
UString Q_StrTok(UString& s, UStringView Delimiters, bool SkipDelimiters);
// A float whose decimal separator may be "." or "," whatever the settings'
// (the default settings unless given); 0 when s does not start with a sign,
// "." or a digit, or does not convert to a finite number.
double iStrtoFloat(UStringView s);
double iStrtoFloat(UStringView s, const rtl::TFormatSettings& Settings);
// 0 when s is not an integer.
int32_t iStrtoInt(UStringView s);
// Hexadecimal with an optional "0x" in front or "h" behind; digits beyond "f"
// count on ("g" is 16), anything else as -1. Wraps at 32 bits.
int32_t HexToDec(UStringView s);
// Halves away from zero, saturating.
using rtl::MathRound;
void Q_FillLong(uint32_t Value, void* Dest, uint32_t Count);

// Keyword lookup: s without its hyphens (after Prefix) among the member names
// of an enumeration, ASCII case ignored. Value gets the ordinal or -1.
bool IsEnum(UStringView s, const rtl::TEnumInfo& EnumInfo, int32_t& Value);
bool IsEnum2(UStringView Prefix, UStringView s, const rtl::TEnumInfo& EnumInfo, int32_t& Value);

// URLs.
// Joins a relative link to the address of the page it appears on. Absolute
// links are the caller's business.
UString CombineUrl(UStringView Base, UStringView Relative);
// "%%" and "%" with two hexadecimal digits decoded to one code unit each
// (bytes are not read as UTF-8); "+" and everything else copied.
UString HTTPDecode(UStringView s);
// Form-value encoding: space as "+", others as percent-escaped UTF-8.
UString HtEncodeUrl(UStringView s);
// Reads the first entry of an address list ("Name <addr>", "'Name' <addr>",
// or a bare address) and returns the text after it.
UString SplitEmailAdress(UStringView s, UString& Name, UString& Address);

// Base64 in the MIME form (CR LF after every 76 characters); decoding skips
// white space and stops at "=" or a character outside the alphabet.
UString Base64EncodeBytes(const std::vector<uint8_t>& Bytes);
std::vector<uint8_t> Base64DecodetoBytes(UStringView s);
// Text through its UTF-8 bytes.
UString Base64EncodeString(UStringView s);
UString Base64DecodeString(UStringView s);
// The bytes of s.
std::string Base64EncodeString(std::string_view s);

// Files. Errors of the file system raise EFOpenError or EFCreateError.
// UTF-16 with or without a byte-order mark, else the ANSI code page.
UString FileToStr(const UString& FileName);
std::string FileToStrA(const UString& FileName);
// Writes FF FE and s as UTF-16 little-endian.
void StrtoFile(UStringView s, const UString& FileName);
// Write the bytes as they are.
void StrtoFileA(std::string_view s, const UString& FileName);
void StrtoFileR(std::string_view s, const UString& FileName);
// The regular file Base / Name, links resolved, when it lies below the folder
// Base (absolute, links resolved); else, or on an error of the file system,
// empty. Neither "..", links nor an absolute Name lead out of Base.
std::filesystem::path RegularFileBelow(const std::filesystem::path& Base, const std::filesystem::path& Name);

// Dates. Reads s by a pattern of fields: yyyy, yy, d, dd, m, mm, mmm (month
// abbreviation, English or Russian), mmmm (a whole name read by its first
// letters), MMM (English name in full), h, hh, nn, ss and pm; any other
// character skips one input character. An empty Format or "auto" chooses
// among yyyy-mm-dd[ hh:nn:ss], dd.mm.yy and dd.mm.yyyy[ h:nn:ss]; "cisco"
// reads a router's clock line. Fields out of range raise Exception
// "Invalid date/time " + s; impossible dates raise the encoder's EConvertError.
rtl::TDateTime StrtoDateFmt(UStringView s, UStringView Format);

// Clipboard.
// The "HTML Format" block around a UTF-8 fragment, without context.
std::string HTMLClipboardHeader(std::string_view Html);
// Puts Html (UTF-8) as "HTML Format", then Text as ANSI and as Unicode text,
// in that order, in place of what the clipboard held.
void CopyHTMLToClipBoard(UStringView Text, std::string_view Html);

}  // namespace qmt

// --- Name trie

#include <array>
#include <memory>
#include <vector>
#include "rtl/object.h"

namespace qmt {

// One node of a THtStringTrie.
class THtStringTrieItem : public rtl::TObject {
    QMT_DECLARE_CLASS(THtStringTrieItem)
public:
    using TItemTable = std::array<THtStringTrieItem*, 256>;

    THtStringTrieItem() = default;
    ~THtStringTrieItem() override;
    THtStringTrieItem(const THtStringTrieItem&) = delete;
    THtStringTrieItem& operator=(const THtStringTrieItem&) = delete;

    // The child for one byte of a key, made when AMake is set (else nil when absent).
    THtStringTrieItem* Child(uint8_t AByte, bool AMake);

    bool fOwnsObjects = false;          // whether this item frees Value
    rtl::TObject* Value = nullptr;      // nil: no key ends here
    std::unique_ptr<TItemTable> Items;  // children by byte; nil until the first one

private:
    friend class THtStringTrie;
    // Frees the value when owned and hands the children to APending, so
    // that deep trees are freed without deep recursion.
    void Release(std::vector<THtStringTrieItem*>& APending);
};

// Maps strings to objects two table steps per UTF-16 code unit (high byte,
// then low byte), without hashing or comparing strings. Keys end at their
// first code unit 0.
class THtStringTrie : public rtl::TObject {
    QMT_DECLARE_CLASS(THtStringTrie)
public:
    explicit THtStringTrie(bool AOwnsObjects);
    THtStringTrie(const THtStringTrie&) = delete;
    THtStringTrie& operator=(const THtStringTrie&) = delete;

    void Add(UStringView Key, rtl::TObject* Value);
    // False for the empty key and when the path breaks off (Value untouched);
    // otherwise Value gets what is stored and the result says whether it is non-nil.
    bool Find(UStringView Key, rtl::TObject*& Value) const;
    bool ContainsKey(UStringView Key) const;
    // The same for the Len code units at p; Len 0 looks at the empty key.
    bool FindPChar(const UChar* p, int32_t Len, rtl::TObject*& Value) const;
    // Replaces the tree by a copy of Source's that shares its values: copied
    // items never own them.
    void Assign(const THtStringTrie& Source);

    std::unique_ptr<THtStringTrieItem> Root;  // the item of the empty key
    bool fOwnsObjects = false;

private:
    const THtStringTrieItem* Walk(UStringView Key) const;
};

}  // namespace qmt
