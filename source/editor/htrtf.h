// RTF reader: turns an RTF document into HTML with inline CSS (paragraphs,
// character formatting, code pages, tables, pictures and shapes), in one pass.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "htmlpars.h"
#include "htutils.h"
#include "htxml.h"
#include "rtl/enums.h"
#include "rtl/lists.h"
#include "rtl/object.h"
#include "rtl/streams.h"
#include "rtl/stringhash.h"
#include "rtl/stringlist.h"
#include "rtl/ustring.h"
#include "rtl/zlibstreams.h"

struct z_stream_s;

namespace qmt {

// --- Tokens

enum TRTFTokenType : uint8_t {
    rtGroupStart,
    rtGroupEnd,
    rtString,
    rtUString,  // a text run that held at least one escaped byte (already decoded)
    rtControlword,
    rtControlSymbol,
    rtCRLF,  // never produced
    rtSemicolon,
};
QMT_ENUM_NAMES(TRTFTokenType, "rtGroupStart", "rtGroupEnd", "rtString", "rtUString", "rtControlword",
               "rtControlSymbol", "rtCRLF", "rtSemicolon")

struct TRTFToken {
    TRTFTokenType CType = rtGroupStart;
    // The run's text, the control word's letters, the symbol's character, or "{", "}", ";".
    UString Name;
    // The control word's number, -1 when it has none (saturated to 32 bits).
    int32_t Param = -1;
    // 1-based positions in the source of the token's first and last character.
    int32_t StartPos = 0;
    int32_t EndPos = 0;
};

class TRTFTokenizer : public rtl::TObject {
    QMT_DECLARE_CLASS(TRTFTokenizer)
public:
    explicit TRTFTokenizer(const UString& s);

    // Reads the next token into Token; false (and Empty set) at the end of the text.
    bool NextToken();
    // Skips the fallback text of a Unicode character: Count units, an escaped
    // byte or a control word counting as one; a group mark ends it early.
    void SkipFallback(int32_t Count);
    // The next Count characters (at most what is left) as raw bytes, untokenized.
    std::string ReadBinary(int32_t Count);

    rtl::RefPtr<TStringParser> SP;
    int32_t OpenCount = 0;  // group starts minus group ends seen so far
    // The page of the text's bytes, escaped or widened through the ANSI page;
    // 0: an escaped byte is the character of its code, other text stays.
    int32_t CodePage = 0;
    bool Empty = false;
    TRTFToken Token;

private:
    void ReadTextRun();
    void ReadControl();
    void FlushEscapedBytes(std::string& Bytes, UString& Text) const;
};

// --- Formatting state

class TRTFFont : public rtl::TObject {
    QMT_DECLARE_CLASS(TRTFFont)
public:
    UString FontName;
    int32_t Codepage = 0;  // from the font's character set
};

struct TRTFProperty {
    UString Name;
    UString Value;
};

// CSS properties as name=value pairs, in the order first set.
class TRTFSection : public rtl::TObject {
    QMT_DECLARE_CLASS(TRTFSection)
public:
    void Clear() { SL.clear(); }
    void Assign(const TRTFSection* Source) { SL = Source->SL; }
    // An empty value removes the property.
    void AddProperty(UStringView PropName, UStringView PropValue);
    // Empty when absent.
    UString GetValue(UStringView PropName) const;
    // "name: value;" for every property whose value is not blank, a value
    // holding a space in single quotes.
    UString AsString() const;
    bool Empty() const { return SL.empty(); }
    bool SameAs(const TRTFSection* Other) const;

    std::vector<TRTFProperty> SL;
};

class TRTFStackItem : public rtl::TObject {
    QMT_DECLARE_CLASS(TRTFStackItem)
public:
    TRTFSection Para;
    TRTFSection Section;
    int32_t CodePage = 0;
    int32_t UnicodeSkip = 1;  // fallback units after \u (the word "uc")
};

// Saved states of the open groups. At most MaxDepth are kept: deeper groups
// save nothing and their ends restore nothing, so hostile nesting costs no memory.
class TRTFStack : public rtl::TObject {
    QMT_DECLARE_CLASS(TRTFStack)
public:
    static constexpr int32_t MaxDepth = 1000;

    void Push(const TRTFSection* APara, const TRTFSection* ASection, int32_t ACodePage, int32_t AUnicodeSkip = 1);
    // False when nothing was saved for this group (empty stack, or a group beyond MaxDepth).
    bool Pop(TRTFSection* APara, TRTFSection* ASection, int32_t& ACodePage, int32_t& AUnicodeSkip);
    bool Pop(TRTFSection* APara, TRTFSection* ASection, int32_t& ACodePage);
    // The state the next Pop restores; nil when it restores nothing.
    const TRTFStackItem* Top() const;
    int32_t Count() const { return L.Count(); }

    rtl::TObjectList L{true};

private:
    int32_t FOverflow = 0;  // open groups beyond MaxDepth
};

// --- Tables

enum TTableState : uint8_t { stNone, stTable, stRow, stCell };
QMT_ENUM_NAMES(TTableState, "stNone", "stTable", "stRow", "stCell")

struct TRTFTable {
    TTableState State = stNone;
    bool LastRow = false;
    bool CellEnd = false;
    int32_t CellBorder[4] = {};  // top, right, bottom, left, in pixels
    UString CellWidth;           // "width: Npt;" or empty
    UString BGColor;             // "#RRGGBB" or empty
    int32_t CellColSpan = 0;
    void Reset();
};

struct TRTFPara {
    bool InTable = false;
};

// The picture callback of the RTF and DOCX readers: called once per picture
// before it is written; the handler may replace the bytes and the extension.
// Width and Height (CSS pixels, 0 when unknown) are input only.
using TRTFPrepareImageEvent = std::function<void(rtl::TObject* Sender, std::vector<uint8_t>& PictData,
                                                 UString& Ext, int32_t Width, int32_t Height)>;

// --- Parser

struct TRTFPicture;

class TRTFParser : public rtl::TObject {
    QMT_DECLARE_CLASS(TRTFParser)
public:
    explicit TRTFParser(const UString& s);
    ~TRTFParser() override;
    TRTFParser(const TRTFParser&) = delete;
    TRTFParser& operator=(const TRTFParser&) = delete;

    // Converts the whole text into OutStream.
    void Parse();
    // The CSS of the page and the body.
    UString Style() const;
    // The file converted: "<style>", Style and "</style>", then the body.
    // A missing or unreadable file raises the file system's error.
    static UString ConvertFile(const UString& FileName, const TRTFPrepareImageEvent& PrepareImage = nullptr);

    bool EmbedImages() const { return fEmbedImages; }
    void SetEmbedImages(bool Value) { fEmbedImages = Value; }
    const TRTFPrepareImageEvent& OnPrepareImage() const { return fOnPrepareImage; }
    void SetOnPrepareImage(const TRTFPrepareImageEvent& Value) { fOnPrepareImage = Value; }
    int32_t CodePage() const { return fCodePage; }
    // A page that cannot be decoded here leaves the one in force.
    void SetCodePage(int32_t Value);

    std::unique_ptr<TRTFTokenizer> Tokenizer;
    std::unique_ptr<TFastString> OutStream;
    UString RTFCharacterSet;
    UString RootDirectory;  // folder of saved pictures; the program's folder by default
    UString BottomHTML;     // written after the body (pictures behind the text)
    // name=value pairs added to the paragraph style at every "pard".
    std::unique_ptr<rtl::TStringList> DefaultParaStyles;

private:
    // Main loop and groups
    void ProcessToken();
    bool Next() { return Tokenizer->NextToken(); }
    bool IsWord(UStringView Name) const {
        return Tokenizer->Token.CType == rtControlword && Tokenizer->Token.Name == Name;
    }
    void ReadGroup();
    // Reads to the end of the group the current token is in (the current
    // token counts), then restores the state saved at its start; the text
    // runs met on the way go to Text when given.
    void SkipGroup(UString* Text = nullptr);
    // At a nested group start: saves the state and moves to the group's
    // first word, past a "*". False at the end of the text.
    bool EnterNestedGroup();
    void PushState();
    void PopState();
    bool ProcessControlWord();
    void ProcessControlSymbol();
    void ReadFieldInstruction();

    // Text and paragraphs
    void AddText(const UString& Text);
    void AddHtml(UStringView Html);
    void AddUnicodeChar(int32_t Code);
    void AddSectionProperty(const UString& Name, const UString& Value);
    void FlushSection();
    void NewPara(bool Force);
    void FlushPending();

    // Font, colour and style tables
    void ReadColorTable();
    void ReadFontTable();
    bool ReadFont(bool InGroup);
    void ReadStyleSheet();
    void ReadStyle();
    bool ColorNumberValid(int32_t N) const { return N >= 1 && N <= static_cast<int32_t>(ColorTable.size()); }
    UString ColorHex(int32_t N) const;
    // The font of number N when its table position is not DefFont, else nil.
    const TRTFFont* FontForFamily(int32_t N) const;
    const TRTFFont* FontByNumber(int32_t N) const;

    // Tables
    bool ProcessTableWord(const UString& Word, int32_t N);
    void OpenRowAndCell();

    // Pictures and shapes
    void ReadShape(const UString& FirstWord);
    void ReadPicture(TRTFPicture& Pict);
    void ReadShapeInstance(TRTFPicture& Pict);
    void ReadShapeProperty(TRTFPicture& Pict);
    void ReadShapeValue(TRTFPicture& Pict);
    void WritePicture(TRTFPicture& Pict);

    std::vector<uint32_t> ColorTable;
    std::unique_ptr<rtl::TStringList> FontTable;  // number text -> owned TRTFFont, reading order
    std::unordered_map<int32_t, int32_t> FFontIndex;  // number -> first position in FontTable
    std::unique_ptr<rtl::TStringList> Styles;     // "s" + number -> owned TRTFSection, sorted
    bool ParaHasText = false;
    int32_t ImageIndex = 0;
    bool fEmbedImages = true;
    TRTFPrepareImageEvent fOnPrepareImage;
    int32_t DefFont = 0;
    TRTFPara Para;
    UString SectionText;
    std::vector<UString> ParaText;
    TRTFTable Table;
    int32_t BodyMargins[4] = {};  // top, right, bottom, left, in pixels
    int32_t fCodePage = 0;
    int32_t fDocCodePage = 0;
    int32_t FUnicodeSkip = 1;
    UChar FPendingHighSurrogate = 0;
    TRTFStack Stack;
    TRTFSection ParaStyle;
    TRTFSection SectionStyle;
};

// The body of RTF text as HTML (no style block), without an image handler.
UString RTFStringtoHTML(const UString& s);

// --- ZIP container (read only: no encryption, multi-disk or ZIP64 records)

class EZipException : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EZipException"; }
};

// One central-directory entry, its fields in file order.
struct TZipHeader {
    uint16_t MadeByVersion = 0;
    uint16_t RequiredVersion = 0;
    uint16_t Flag = 0;  // bit 3: the sizes follow the data
    uint16_t CompressionMethod = 0;  // 0 stored, anything else deflate
    uint32_t ModifiedDateTime = 0;
    uint32_t CRC32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint16_t FileNameLength = 0;
    uint16_t ExtraFieldLength = 0;
    uint16_t FileCommentLength = 0;
    uint16_t DiskNumberStart = 0;
    uint16_t InternalAttributes = 0;
    uint32_t ExternalAttributes = 0;
    uint32_t LocalHeaderOffset = 0;
    rtl::TBytes FileName;
    rtl::TBytes ExtraField;
    rtl::TBytes FileComment;
};

// The end-of-central-directory record after its signature.
struct TZipHeaderEnd {
    uint16_t DiskNumber = 0;
    uint16_t CentralDirStartDisk = 0;
    uint16_t NumEntriesThisDisk = 0;
    uint16_t CentralDirEntries = 0;
    uint32_t CentralDirSize = 0;
    uint32_t CentralDirOffset = 0;
    uint16_t CommentLength = 0;
};

// Inflates a source stream (not owned) from its position; window bits -15
// read raw deflate data. Input the deflate stream did not use goes back to
// the source when the stream ends.
class TXZDecompressionStream : public rtl::TCustomZStream {
    QMT_DECLARE_CLASS(TXZDecompressionStream)
public:
    TXZDecompressionStream(rtl::TStream* Source, int32_t WindowBits);
    ~TXZDecompressionStream() override;
    TXZDecompressionStream(const TXZDecompressionStream&) = delete;
    TXZDecompressionStream& operator=(const TXZDecompressionStream&) = delete;

    // Raises EZDecompressionError with zlib's message for corrupt data.
    int32_t Read(void* Buffer, int32_t Count) override;
    using rtl::TStream::Read;
    int32_t Write(const void* Buffer, int32_t Count) override;
    using rtl::TStream::Write;

    // Takes at most Count bytes from the source (-1: up to its end).
    void SetSourceLimit(int64_t Count) { FSourceLeft = Count; }
    // The end of the deflate stream was reached.
    bool Finished() const { return FFinished; }
    // Source bytes inflated so far.
    int64_t SourceUsed() const;

private:
    std::unique_ptr<z_stream_s> FZStream;
    std::vector<uint8_t> FBuffer;
    rtl::TStream* FStream = nullptr;
    int64_t FStreamPos = 0;
    int64_t FSourceLeft = -1;
    bool FFinished = false;
};

class TZipFile : public rtl::TObject {
    QMT_DECLARE_CLASS(TZipFile)
public:
    // Reads the central directory of the stream (not owned) from its position.
    void Open(rtl::TStream* ZipStream);
    // The first entry whose name equals FileName ignoring ASCII case, or -1.
    int32_t Indexof(const UString& FileName) const;
    // The extracted bytes of the named entry, checked against its CRC-32.
    void Read(const UString& FileName, rtl::TBytes& Bytes);

    std::vector<TZipHeader> Files;
    rtl::TBytes FComment;
    // What one archive may extract: an entry, all entries together, and the
    // ratio of output to input past the first MiB of an entry's output.
    int64_t MaxEntrySize = int64_t{256} << 20;
    int64_t MaxTotalSize = int64_t{1} << 30;
    int32_t MaxRatio = 200;

private:
    bool FindHeaderEnd(TZipHeaderEnd& End);
    void ReadExact(void* Buffer, int64_t Count);
    void ReadEntryData(const TZipHeader& Header, rtl::TStream* Data, bool Deflated, rtl::TBytes& Bytes);

    rtl::TStream* FStream = nullptr;
    int64_t FStartFileData = 0;
    int64_t FEndFileData = 0;
    int64_t FTotalRead = 0;
    std::unordered_map<UString, int32_t> FNameIndex;  // ASCII lower-case name -> first entry
};

// --- DOCX converter

// The counters that numbered lists pass on to the lists made after them:
// per level, the latest value set from each list position on. Setting a
// value hides what was set later in the list order before, so each level
// keeps an ascending stack and a lookup is a binary search.
struct TDOCXListCounters {
    struct TEvent {
        size_t ListIndex = 0;
        uint64_t Time = 0;
        int32_t Value = 0;
    };
    static constexpr int32_t MaxLevel = 20;
    std::vector<TEvent> Levels[MaxLevel + 1];
    uint64_t Clock = 0;
    void Set(size_t ListIndex, int32_t Level, int32_t Value, uint64_t Time);
    // The latest value set for lists at ListIndex and after it; nil when none.
    const TEvent* Find(size_t ListIndex, int32_t Level) const;
};

// The numbering of one list ("w:num") and its levels 0-20.
class TDOCXNumbering : public rtl::TObject {
    QMT_DECLARE_CLASS(TDOCXNumbering)
public:
    static constexpr int32_t MaxLevel = TDOCXListCounters::MaxLevel;
    // Base is the "w:abstractNum" the list uses (nil when missing); AListIndex
    // its position among the lists made so far.
    TDOCXNumbering(THtXMLNode* ANode, THtXMLNode* ABase, TDOCXListCounters* ACounters, size_t AListIndex);
    // Counts a paragraph at Level; numbered kinds pass the count on to the
    // lists made after this one and restart the deeper levels.
    void Process(int32_t Level);
    // The marker of a paragraph at Level, ending with a space.
    UString AsString(int32_t Level);
    // The counter of a level now.
    int32_t Value(int32_t Level) const;

    THtXMLNode* Node = nullptr;
    THtXMLNode* Base = nullptr;
    TDOCXListCounters* List = nullptr;
    size_t ListIndex = 0;
    int32_t Values[MaxLevel + 1] = {};  // as of the list's last use
    int32_t ListTypes[MaxLevel + 1] = {};  // 0 bullet, 4 decimal, 5/6 lower/upper letter, 9/10 lower/upper Roman, 1 none
    THtXMLNode* ParaStyles[MaxLevel + 1] = {};

private:
    uint64_t FCreated = 0;  // counts passed on before the list was made do not reach it
    uint64_t FOwnTime[MaxLevel + 1] = {};  // when a bullet or plain level of this list itself was counted
};

// Converts a DOCX document into one HTML document with its style sheet.
class TDOCXConverter : public rtl::TObject {
    QMT_DECLARE_CLASS(TDOCXConverter)
public:
    TDOCXConverter();
    ~TDOCXConverter() override;
    TDOCXConverter(const TDOCXConverter&) = delete;
    TDOCXConverter& operator=(const TDOCXConverter&) = delete;

    void ParseFile(const UString& AFileName);
    void ParseBytes(const rtl::TBytes& ABytes);
    // The stream stays the caller's.
    void ParseStream(rtl::TStream* Stream);
    static UString ConvertFile(const UString& FileName, const TRTFPrepareImageEvent& AOnPrepareImage = nullptr);
    static UString ConvertStream(rtl::TStream* Stream);

    TFastString* OutString() const { return fOut.get(); }
    const TRTFPrepareImageEvent& OnPrepareImage() const { return fOnPrepareImage; }
    void SetOnPrepareImage(const TRTFPrepareImageEvent& Value) { fOnPrepareImage = Value; }

private:
    using TRelations = std::unordered_map<UString, UString>;  // relation id -> target

    void Convert();
    std::unique_ptr<THtXMLNode> ReadPart(const UString& Name, bool& Found);
    void ReadRelations(const UString& PartName, TRelations& Relations);
    UString Relation(const UString& Id) const;

    void ConvertNode(THtXMLNode* N, int32_t Depth);
    // The per-element state a converted element starts from.
    void ClearElementState();
    void ConvertElement(THtXMLNode* N, int32_t Depth);
    void ConvertText(THtXMLNode* N);
    void DecodeStyles();
    void DecodeStyle(THtXMLNode* N, int32_t Depth);
    THtXMLNode* FindStyle(const UString& Id);
    void GetInheritedProps(const UString& Id);
    void GetTableProps(THtXMLNode* Style);
    UString ProptoStyle(THtXMLNode* N, bool Inherited, bool Flag);
    UString DecodeBorderSide(THtXMLNode* N) const;
    UString DecodeBorder(THtXMLNode* N) const;
    UString DecodePadding(THtXMLNode* N) const;
    TDOCXNumbering* GetNumbering(const UString& Id);
    int32_t CountRowSpan(THtXMLNode* Cell) const;
    void AddDrawing(THtXMLNode* N);
    void AddPict(THtXMLNode* N);
    void AddImage(const UString& RelationId, int32_t Width, int32_t Height, const UString& StyleAttribute);
    UString GetHeaderFooter(const UString& Id, int32_t Depth);

    std::unique_ptr<THtXMLNode> fDoc, fStyles, fRels, fNumbers;
    std::unique_ptr<rtl::TStream> fInStream;
    std::unique_ptr<TZipFile> fZip;
    std::unique_ptr<TFastString> fOut;
    // State of the element being converted.
    UString fTagClass, fColSpan, fNumID, fNumLevel;
    bool fRowSpanStart = false, fRowSpanContinue = false;
    UString fParaStart, fParaEnd, fParaIdent;
    UString fCellBorder, fCellPaddings;
    UString fDefaultParaStyle, fBodyStyle;
    THtXMLNode* fDefTableStyle = nullptr;
    UString fLastSpanStyle;
    int32_t fLastSpanEnd = -1;  // output length right after the last span's end tag
    std::vector<std::unique_ptr<TDOCXNumbering>> fNumList;
    TDOCXListCounters fListCounters;
    std::unordered_map<UString, TDOCXNumbering*> fNumById;
    std::unordered_map<UString, THtXMLNode*> fNumNodes, fAbstractNums;
    bool fHasHeader = false, fHasFooter = false;
    int32_t fPageNum = 0;
    UString TextFrameProps, fOpenFrame;
    rtl::TStringHash fStyleTable{256};  // style id -> position among the children of fStyles
    bool fStylesIndexed = false;
    UString SpecialFieldText;
    TRTFPrepareImageEvent fOnPrepareImage;
    TRelations fDocRelations;
    const TRelations* fRelations = &fDocRelations;  // those of the part being converted
    int32_t fCurrentIndex = 0;  // position of the element being converted among its parent's children
    int32_t fRowIndex = 0;      // position of the row being converted in its table
};

// The HTML of a DOCX document held in memory, without an image handler.
UString DocXtoHTML(const rtl::TBytes& ABytes);

}  // namespace qmt
