// The DOCX converter: the container's parts as XML trees, walked element by
// element into HTML; pictures, headers, footers and list markers.
#include <algorithm>
#include "htrtf.h"
#include "htmlcss.h"
#include "htrtf/docxvalues.h"
#include "rtl/codepages.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::docx;

// Turns a word-processing package into one HTML string: ParseStream opens the ZIP container,
// Convert loads the main part, styles, relations and numbering as XML trees, and ConvertNode walks
// the main tree and appends HTML to fOut. ConvertNode handles leaf content itself and hands
// everything else to ConvertElement, which decodes properties, writes the tags and calls
// ConvertNode again for the children. The two share member fields that describe the element in
// hand, so what an element needs from them must be read or copied before its children are walked.
// List markers come from TDOCXNumbering objects, made at first use, which pass counts to each
// other through one TDOCXListCounters. Headers and footers run through the same walk with a
// temporary output buffer and their own relations.
QMT_IMPLEMENT_CLASS(TDOCXNumbering, TObject)
QMT_IMPLEMENT_CLASS(TDOCXConverter, TObject)

namespace {

// Deeper markup is not converted: no document needs it, and the walk stays shallow.
constexpr int32_t kMaxDepth = 256;

// Returns nil for an element without an HTML counterpart; ConvertElement then writes no tag of its
// own but still walks the children.
const char16_t* HtmlTagFor(const UString& Name) {
    static const char16_t* const kTags[][2] = {
        {u"w:hyperlink", u"a"}, {u"w:p", u"p"},         {u"w:r", u"span"},         {u"w:tc", u"td"},
        {u"w:tr", u"tr"},       {u"w:tbl", u"table"},   {u"w:document", u"html"}, {u"w:body", u"body"},
    };
    for (const auto& t : kTags)
        if (Name == t[0]) return t[1];
    return nullptr;
}

// The codes are those of ListTypes. Process counts 4 to 10 as numbered kinds, while an absent or
// unlisted format becomes 1, which adds nothing to the marker.
int32_t ListKind(const UString& Format) {
    if (Format == u"bullet") return 0;
    if (Format == u"decimal") return 4;
    if (Format == u"lowerLetter") return 5;
    if (Format == u"upperLetter") return 6;
    if (Format == u"lowerRoman") return 9;
    if (Format == u"upperRoman") return 10;
    return 1;
}

// A level number 0-20, or -1.
int32_t LevelNumber(const UString& s) {
    // Two digits at most keep the sum far from overflow: "20" is accepted, "21" fails the range
    // check at the end and "100" is refused here.
    if (s.empty() || s.size() > 2) return -1;
    int32_t v = 0;
    for (UChar c : s) {
        if (!IsAsciiDigit(c)) return -1;
        v = v * 10 + (c - u'0');
    }
    return v <= TDOCXNumbering::MaxLevel ? v : -1;
}

// Letters as list counters: a ... z, then aa, ab, ...
UString LetterCounter(int32_t Value, UChar First) {
    UString r;
    // Base 26 without a zero digit, last letter first, hence the v - 1. For 28, 27 % 26 = 1 gives
    // "b", then v = 27 / 26 = 1 gives "a", so the result is "ab"; 26 gives "z" and stops. Values
    // below 1 count as 1.
    for (int64_t v = std::max(Value, 1); v > 0; v = (v - 1) / 26) r.insert(r.begin(), static_cast<UChar>(First + (v - 1) % 26));
    return r;
}

// The dot is part of the result, as in ".png" for "media/image1.png". A dot that belongs to a
// folder name, before the last slash, does not count and yields an empty string.
UString Extension(const UString& Target) {
    const size_t dot = Target.rfind(u'.');
    const size_t slash = Target.rfind(u'/');
    if (dot == UString::npos || (slash != UString::npos && slash > dot)) return UString();
    return Target.substr(dot);
}

UString FirstWord(const UString& s) {
    const UString t = Trim(s);
    const size_t end = t.find_first_of(u" \t");
    return end == UString::npos ? t : t.substr(0, end);
}

}  // namespace

// --- TDOCXNumbering

void TDOCXListCounters::Set(size_t ListIndex, int32_t Level, int32_t Value, uint64_t Time) {
    // Entries from this list position on are dropped first, which keeps ListIndex strictly
    // ascending for the binary search in Find. With entries at 0, 2 and 5, a Set at 2 leaves 0 and
    // the new 2, and list 5 then sees the value of list 2.
    std::vector<TEvent>& events = Levels[Level];
    while (!events.empty() && events.back().ListIndex >= ListIndex) events.pop_back();
    events.push_back({ListIndex, Time, Value});
}

// upper_bound stops at the first entry beyond ListIndex, so the one before it is the nearest at or
// before that position. The pointer refers into the vector and must not be kept across a Set on
// the same level.
const TDOCXListCounters::TEvent* TDOCXListCounters::Find(size_t ListIndex, int32_t Level) const {
    const std::vector<TEvent>& events = Levels[Level];
    auto it = std::upper_bound(events.begin(), events.end(), ListIndex,
                               [](size_t index, const TEvent& e) { return index < e.ListIndex; });
    return it == events.begin() ? nullptr : &*std::prev(it);
}

// The nodes are borrowed from the numbering tree, which must outlive this object. ACounters must
// not be nil, since its clock is read here to tell older counts from newer ones.
TDOCXNumbering::TDOCXNumbering(THtXMLNode* ANode, THtXMLNode* ABase, TDOCXListCounters* ACounters, size_t AListIndex)
    : Node(ANode), Base(ABase), List(ACounters), ListIndex(AListIndex), FCreated(ACounters->Clock) {
    for (int32_t& k : ListTypes) k = 1;
    // Without a definition every level stays at kind 1, so paragraphs of the list are counted but
    // get no number or bullet.
    if (!Base) return;
    for (int32_t i = 0; i < Base->Count(); ++i) {
        THtXMLNode* lvl = Base->Nodes(i);
        if (lvl->Tag() != u"w:lvl") continue;
        const int32_t level = LevelNumber(Attr(lvl, u"w:ilvl"));
        if (level < 0) continue;
        ParaStyles[level] = lvl->NodebyName(u"w:pPr");
        ListTypes[level] = ListKind(Attr(lvl->NodebyName(u"w:numFmt"), u"w:val"));
    }
}

// A shared count wins only if it is newer than both this list and the list's own last count on the
// level. Say list 0 counts to 1, then list 1 is made and counts: the older count is ignored, so it
// gets 1. When list 0 then counts to 2, list 1 sees that newer 2 and its next paragraph gets 3.
int32_t TDOCXNumbering::Value(int32_t Level) const {
    const TDOCXListCounters::TEvent* passed = List->Find(ListIndex, Level);
    if (passed && passed->Time > FCreated && passed->Time > FOwnTime[Level]) return passed->Value;
    // The clock is advanced before each use, so a time of 0 means this list never counted the
    // level by itself.
    return FOwnTime[Level] ? Values[Level] : 0;
}

// Level must be within 0 to MaxLevel, as it indexes the arrays unchecked. Call this once per
// paragraph and before AsString, which only reads the counters. The count stops at INT32_MAX
// instead of overflowing.
void TDOCXNumbering::Process(int32_t Level) {
    const int32_t current = Value(Level);
    const int32_t value = current < INT32_MAX ? current + 1 : INT32_MAX;
    const uint64_t time = ++List->Clock;
    Values[Level] = value;
    if (ListTypes[Level] < 4 || ListTypes[Level] > 10) {
        FOwnTime[Level] = time;  // bullets and plain levels count for this list alone
        return;
    }
    List->Set(ListIndex, Level, value, time);
    // Zero makes the next paragraph on a deeper level count as 1: after 1.1 and 1.2, a new
    // top-level item 2 is followed by 2.1.
    for (int32_t deeper = Level + 1; deeper <= MaxLevel; ++deeper) List->Set(ListIndex, deeper, 0, time);
}

// Joins the counters of levels 0 to Level, so the second item under a first heading level reads
// "1.2. ". The result is HTML, and the caller adds it to the output unencoded.
UString TDOCXNumbering::AsString(int32_t Level) {
    UString r;
    for (int32_t l = 0; l <= Level; ++l) {
        Values[l] = Value(l);
        // An outer level that was never counted shows as 1, so a decimal list that starts on level
        // 1 begins with "1.1. ".
        const int32_t v = std::max(Values[l], 1);
        switch (ListTypes[l]) {
            case 0:
                // A bullet on any level up to the requested one replaces the whole marker,
                // including numbers already gathered from outer levels.
                return u"&#9679; ";
            case 4:
                r += IntToStr(v) + u".";
                break;
            case 5:
                r += LetterCounter(v, u'a') + u".";
                break;
            case 6:
                r += LetterCounter(v, u'A') + u".";
                break;
            case 9:
                r += TStyledHTMLNode::ListCountertoString(lstLowerRoman, v) + u".";
                break;
            case 10:
                r += TStyledHTMLNode::ListCountertoString(lstUpperRoman, v) + u".";
                break;
            default:
                break;
        }
    }
    return r + u" ";
}

// --- TDOCXConverter: parts

TDOCXConverter::TDOCXConverter() : fZip(new TZipFile), fOut(new TFastString(65530)) {}

TDOCXConverter::~TDOCXConverter() = default;

void TDOCXConverter::ParseFile(const UString& AFileName) {
    // The member keeps the stream alive while fZip reads from it, because the ZIP reader does not
    // own its stream.
    fInStream.reset(new TFileStream(AFileName, fmOpenRead | fmShareDenyWrite));
    ParseStream(fInStream.get());
}

void TDOCXConverter::ParseBytes(const TBytes& ABytes) {
    fInStream.reset(new TBytesStream(ABytes));
    ParseStream(fInStream.get());
}

void TDOCXConverter::ParseStream(TStream* Stream) {
    // Output, numbering and relation maps are not reset here, so a converter serves one document;
    // the static helpers create a new one for each call.
    fZip->Open(Stream);
    Convert();
}

UString TDOCXConverter::ConvertFile(const UString& FileName, const TRTFPrepareImageEvent& AOnPrepareImage) {
    TDOCXConverter converter;
    converter.SetOnPrepareImage(AOnPrepareImage);
    converter.ParseFile(FileName);
    return converter.OutString()->AsString();
}

UString TDOCXConverter::ConvertStream(TStream* Stream) {
    TDOCXConverter converter;
    converter.ParseStream(Stream);
    return converter.OutString()->AsString();
}

UString DocXtoHTML(const TBytes& ABytes) {
    TDOCXConverter converter;
    converter.ParseBytes(ABytes);
    return converter.OutString()->AsString();
}

// A part that is absent gives an empty placeholder element and Found = false, so callers can walk
// the result without a nil test.
std::unique_ptr<THtXMLNode> TDOCXConverter::ReadPart(const UString& Name, bool& Found) {
    Found = fZip->Indexof(Name) >= 0;
    if (!Found) return std::make_unique<THtXMLNode>(u"<dummy/>");
    TBytes bytes;
    fZip->Read(Name, bytes);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The UTF-8 byte order mark is three bytes and not part of the markup, so it is cut before
    // decoding.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const UString xml = Utf8ToUtf16(text);
    auto part = std::make_unique<THtXMLNode>(xml);
    // The reader stops quietly at the end of the text; a part cut short is an error.
    const UString end = TrimRight(xml);
    // The text must end with the root's closing tag. Ending in "/>" is enough only for a root with
    // neither children nor content; otherwise a text cut right after an empty child element would
    // pass as complete.
    const bool closed = AnsiEndsWith(end, u"</" + part->Tag() + u">") ||
                        (part->Count() == 0 && part->Content().empty() && AnsiEndsWith(end, u"/>"));
    if (!closed) throw EHtXML(u"Unexpected end of XML: /" + part->Tag() + u" expected");
    return part;
}

void TDOCXConverter::ReadRelations(const UString& PartName, TRelations& Relations) {
    bool found = false;
    std::unique_ptr<THtXMLNode> rels = ReadPart(PartName, found);
    for (int32_t i = 0; i < rels->Count(); ++i) {
        THtXMLNode* r = rels->Nodes(i);
        // emplace keeps the first target when an id occurs twice.
        if (r->LocalName() == u"Relationship") Relations.emplace(Attr(r, u"Id"), Attr(r, u"Target"));
    }
    // Only the main document's tree is kept in a member; the tree of a header or footer is freed
    // on return.
    if (&Relations == &fDocRelations) fRels = std::move(rels);
}

UString TDOCXConverter::Relation(const UString& Id) const {
    // Ids are unique only within one part, so the lookup goes through fRelations, which
    // GetHeaderFooter switches while it converts another part.
    auto it = fRelations->find(Id);
    return it == fRelations->end() ? UString() : it->second;
}

// Styles, relations and numbering must be loaded before the walk, which looks things up in them as
// it goes. An absent part is not an error here: its placeholder has no children to find.
void TDOCXConverter::Convert() {
    bool found = false;
    fDoc = ReadPart(u"word/document.xml", found);
    fStyles = ReadPart(u"word/styles.xml", found);
    ReadRelations(u"word/_rels/document.xml.rels", fDocRelations);
    fNumbers = ReadPart(u"word/numbering.xml", found);
    // Indexes the list nodes by id for GetNumbering. The maps hold pointers into fNumbers, so that
    // tree has to stay in place during the walk.
    for (int32_t i = 0; i < fNumbers->Count(); ++i) {
        THtXMLNode* n = fNumbers->Nodes(i);
        if (n->Tag() == u"w:num")
            fNumNodes.emplace(Attr(n, u"w:numId"), n);
        else if (n->Tag() == u"w:abstractNum")
            fAbstractNums.emplace(Attr(n, u"w:abstractNumId"), n);
    }
    ConvertNode(fDoc.get(), 0);
    // Elsewhere a frame is closed only by a later paragraph with different frame properties, so
    // one still open after the walk is closed here.
    if (!fOpenFrame.empty()) fOut->Add(u"</div>");
}

// Lists are made at first use, so their position, which decides who passes counts to whom, follows
// the order of use in the text and not the order in the numbering part. Unknown ids are remembered
// as nil. The objects are held by unique_ptr, so the pointers in fNumById stay valid when fNumList
// grows.
TDOCXNumbering* TDOCXConverter::GetNumbering(const UString& Id) {
    auto it = fNumById.find(Id);
    if (it != fNumById.end()) return it->second;
    TDOCXNumbering* result = nullptr;
    auto node = fNumNodes.find(Id);
    if (node != fNumNodes.end()) {
        auto base = fAbstractNums.find(Attr(node->second->NodebyName(u"w:abstractNumId"), u"w:val"));
        fNumList.push_back(std::make_unique<TDOCXNumbering>(
            node->second, base == fAbstractNums.end() ? nullptr : base->second, &fListCounters, fNumList.size()));
        result = fNumList.back().get();
    }
    fNumById.emplace(Id, result);
    return result;
}

// --- Elements

void TDOCXConverter::ConvertText(THtXMLNode* N) {
    // HTML collapses runs of blanks, so text marked to keep them is wrapped in a span that
    // preserves white space.
    const bool preserve = Attr(N, u"xml:space") == u"preserve";
    if (preserve) fOut->Add(u"<span style=\"white-space: pre-wrap\">");
    const UString text = N->GetValue();
    bool write = true;
    if (!SpecialFieldText.empty()) {
        // Only the page number replaces a field's result; other fields keep theirs.
        if (FirstWord(SpecialFieldText) == u"PAGE") {
            fOut->Add(u"<span class=\"pagenum\"/>");
            write = false;
        }
        // The instruction applies to the first text after it; clearing it lets the texts that
        // follow be written normally.
        SpecialFieldText.clear();
    }
    if (write) {
        if (!BlankString(text))
            fOut->Add(HtmlEncode(text));
        else
            fOut->Add(StringReplaceAll(text, u" ", u"&nbsp;"));
    }
    if (preserve) fOut->Add(u"</span>");
}

void TDOCXConverter::ConvertNode(THtXMLNode* N, int32_t Depth) {
    // Limits the recursion between ConvertNode and ConvertElement; the subtree below the limit is
    // left out without an error.
    if (Depth > kMaxDepth) return;
    const UString& name = N->Tag();
    if (name == u"w:t") {
        ConvertText(N);
    } else if (name == u"w:tab") {
        fOut->Add(u"      ");
    } else if (name == u"w:br") {
        if (Attr(N, u"w:type") == u"page") {
            fOut->Add(u"<div style=\"page-break-before: always;\"></div>");
            ++fPageNum;
        } else {
            fOut->Add(u"<br>");
        }
    } else if (name == u"w:cr") {
        fOut->Add(u"<br>");
    } else if (name == u"w:sym") {
        const UString code = Attr(N, u"w:char");
        // The code goes into the character reference unescaped, so only one to six hexadecimal
        // digits are let through; otherwise the symbol is left out.
        const bool hex = !code.empty() && code.size() <= 6 &&
                         std::all_of(code.begin(), code.end(), [](UChar c) { return HexDigitValue(c) >= 0; });
        if (hex)
            fOut->Add(u"<span style=\"font-family: '")
                .Add(HtmlEncodeAttr(SafeFontName(Attr(N, u"w:font"))))
                .Add(u"'\">&#x")
                .Add(code)
                .Add(u";</span>");
    } else if (name == u"w:drawing") {
        AddDrawing(N);
    } else if (name == u"w:pict") {
        AddPict(N);
    } else if (name == u"w:tblGrid") {
        for (int32_t i = 0; i < N->Count(); ++i) {
            int64_t w = 0;
            // Widths come in twentieths of a point, 1440 to the inch, and HTML takes pixels at 96
            // to the inch: 2880 becomes 192.
            if (N->Nodes(i)->Tag() == u"w:gridCol" && IntAttr(N->Nodes(i), u"w:w", w))
                fOut->Add(u"<col width=\"").Add(IntToStr(MathRound(double(w) * 96 / 1440))).Add(u"\"/>");
        }
    } else if (name == u"w:instrText") {
        // Only stored here; ConvertText decides about it when the next text arrives.
        SpecialFieldText = N->GetValue();
    } else if (name == u"w:headerReference" || name == u"w:footerReference") {
        const bool header = name == u"w:headerReference";
        bool& written = header ? fHasHeader : fHasFooter;
        // Other types, such as first-page or even-page headers, are passed over, and only the
        // first default header and the first default footer are written.
        if (Attr(N, u"w:type") == u"default" && !written) {
            written = true;  // before the part is read: a part that refers to itself ends here
            const UString content = GetHeaderFooter(Attr(N, u"r:id"), Depth);
            fOut->Add(header ? u"<div class=\"pageheader\">" : u"<div class=\"pagefooter\">").Add(content).Add(u"</div>");
        }
    } else {
        ConvertElement(N, Depth);
    }
}

// Keeps the properties of a parent or sibling from leaking into the next element. fCellBorder and
// fCellPaddings are left out on purpose: they pass down from an element to its descendants, and
// ConvertElement puts them back after each child.
void TDOCXConverter::ClearElementState() {
    fTagClass.clear();
    fColSpan.clear();
    fNumID.clear();
    fNumLevel.clear();
    fRowSpanStart = fRowSpanContinue = false;
    fParaStart.clear();
    fParaEnd.clear();
    fParaIdent.clear();
    TextFrameProps.clear();
}

// Works in a fixed order: decode properties, build the attributes, write the start tag and marker,
// walk the children, write the end tag. Property elements are walked as children too, which is how
// header and footer references inside section properties are reached.
void TDOCXConverter::ConvertElement(THtXMLNode* N, int32_t Depth) {
    ClearElementState();
    const int32_t myIndex = fCurrentIndex;
    const UString& name = N->Tag();
    const char16_t* known = HtmlTagFor(name);
    UString tag = known ? known : u"";
    UString attrs, style, marker;
    const int32_t savedRowIndex = fRowIndex;
    // Cells need the position of their row to count the rows below. The old value is restored at
    // the end, so a table nested in a cell does not disturb the outer one.
    if (name == u"w:tr") fRowIndex = myIndex;

    if (!tag.empty()) {
        if (name == u"w:hyperlink") {
            const UString target = Relation(Attr(N, u"r:id"));
            if (!target.empty()) attrs += u" href =\"" + HtmlEncodeAttr(target) + u"\"";
        }
        THtXMLNode* props = N->Count() > 0 && IsPropertyElement(N->Nodes(0)->Tag()) ? N->Nodes(0) : nullptr;
        if (props) {
            for (int32_t i = 0; i < props->Count(); ++i) {
                const UString& t = props->Nodes(i)->Tag();
                if (t == u"w:pStyle" || t == u"w:rStyle" || t == u"w:tblStyle" || t == u"w:tcStyle") {
                    fTagClass = Attr(props->Nodes(i), u"w:val");
                    if (THtXMLNode* s = FindStyle(fTagClass)) {
                        const UString styleName = Attr(s->NodebyName(u"w:name"), u"w:val");
                        // Exactly "heading 1" to "heading 5" become h1 to h5; "heading 6" keeps
                        // its tag. From here on a heading is no longer "p", so the paragraph-only
                        // steps below do not apply to it.
                        if (styleName.size() == 9 && AnsiStartsWith(styleName, u"heading ") && styleName[8] >= u'1' &&
                            styleName[8] <= u'5')
                            tag = u"h" + UString(1, styleName[8]);
                    }
                    break;
                }
            }
            if (name == u"w:p" && !fTagClass.empty()) {
                const UString id = fTagClass;
                GetInheritedProps(id);
                // The class must name the paragraph's own style, whatever the inheritance pass
                // left in the field.
                fTagClass = id;
            }
            // The fields tested below, such as fColSpan, fNumID and the row-span flags, were
            // emptied on entry and can only hold what the property decoding puts there, so those
            // tests must stay after it.
            style = ProptoStyle(props, false, false);
            if (name == u"w:tbl") style += u"border-collapse: collapse";
            // In CSS the later of two equal declarations wins, so the cell's own style comes last
            // and overrides the borders and paddings before it.
            if (name == u"w:tc") style = Trim(fCellBorder + fCellPaddings + style);
            if (!fColSpan.empty()) attrs += u" colspan=\"" + fColSpan + u"\"";
            if (!fTagClass.empty()) {
                const UString id = SafeStyleId(fTagClass);
                attrs += tag == u"p" ? u" class=\"docpara s_" + id + u"\"" : u" class=\"s_" + id + u"\"";
            } else if (tag == u"p") {
                attrs += u" class=\"docpara\"";
            }
        }
        if (name == u"w:tbl") GetTableProps(!fTagClass.empty() ? FindStyle(fTagClass) : fDefTableStyle);
        if (fRowSpanContinue && name == u"w:tc") {
            fRowIndex = savedRowIndex;
            return;  // covered by the cell above
        }
        if (fRowSpanStart && name == u"w:tc") {
            const int32_t span = CountRowSpan(N);
            if (span > 1) attrs += u" rowspan=\"" + IntToStr(span) + u"\"";
        }
        if (!fNumID.empty()) {
            // A paragraph without a level is on level 0; a level outside 0 to 20 gets no
            // numbering, which also protects the array indexing in Process.
            const int32_t level = fNumLevel.empty() ? 0 : LevelNumber(fNumLevel);
            TDOCXNumbering* numbering = level >= 0 ? GetNumbering(fNumID) : nullptr;
            if (numbering) {
                numbering->Process(level);
                marker = numbering->AsString(level);
                THtXMLNode* levelStyle = numbering->ParaStyles[level];
                // Decoding the level's properties may change TextFrameProps, but the frame is
                // decided by the paragraph itself, so its value is put back.
                const UString savedFrame = TextFrameProps;
                // The level's style goes in front so that the paragraph's own declarations
                // override it.
                style = ProptoStyle(levelStyle, false, false) + style;
                TextFrameProps = savedFrame;
            }
        }
        if (name == u"w:p") style = Trim(fParaStart + fParaEnd + fParaIdent + style);
        if (!style.empty()) attrs += u" style=\"" + HtmlEncodeAttr(style) + u"\"";
        if (tag == u"p") fOut->Add(u"\r\n");
    }

    // Text frames are paragraph properties: a paragraph opens, keeps or closes one.
    if (name == u"w:p" && TextFrameProps != fOpenFrame) {
        if (!fOpenFrame.empty()) fOut->Add(u"</div>");
        if (!TextFrameProps.empty()) fOut->Add(u"<div style=\"").Add(HtmlEncodeAttr(TextFrameProps)).Add(u"\">");
        fOpenFrame = TextFrameProps;
    }

    bool writeTags = !tag.empty();
    if (tag == u"span" && attrs.empty()) {
        writeTags = false;
    } else if (tag == u"span" && attrs == fLastSpanStyle && fOut->TotalLength() == fLastSpanEnd) {
        // Removes the seven characters of "</span>", so this run continues the previous element
        // and closes it again at the end. The length test proves that nothing was written in
        // between.
        fOut->DeletefromEnd(7);  // the same formatting as the run before: one element
    } else if (writeTags) {
        fOut->AddChar(u'<').Add(tag).Add(attrs).AddChar(u'>');
        if (tag == u"span") fLastSpanStyle = attrs;
    }
    fOut->Add(marker);

    fColSpan.clear();
    // Copied after this element's own properties are decoded, so each child starts from the same
    // values whatever a child before it changed.
    const UString cellBorder = fCellBorder, cellPaddings = fCellPaddings;
    // Runs between the start tag of the document and its children, so the styles are decoded
    // before the body is converted.
    if (name == u"w:document") DecodeStyles();
    const int32_t start = fOut->TotalLength();
    for (int32_t i = 0; i < N->Count(); ++i) {
        fCurrentIndex = i;
        ConvertNode(N->Nodes(i), Depth + 1);
        fCellBorder = cellBorder;
        fCellPaddings = cellPaddings;
    }
    fRowIndex = savedRowIndex;
    // An empty paragraph would collapse to no height in a browser. The start was measured after
    // the marker, so a list item without text gets the space too.
    if (tag == u"p" && fOut->TotalLength() == start) fOut->Add(u"&nbsp;");
    if (writeTags) {
        fOut->Add(u"</").Add(tag).AddChar(u'>');
        if (tag == u"span") fLastSpanEnd = fOut->TotalLength();
    }
}

// Must be called before the cell's children are walked, while fCurrentIndex still holds the cell's
// position in its row. A merge that starts in one row and continues in the next two gives 3.
int32_t TDOCXConverter::CountRowSpan(THtXMLNode* Cell) const {
    THtXMLNode* row = Cell->Parent();
    THtXMLNode* table = row ? row->Parent() : nullptr;
    if (!table) return 1;
    const int32_t column = fCurrentIndex;
    int32_t count = 1;
    // 65534 is the largest rowspan HTML allows.
    for (int32_t r = fRowIndex + 1; r < table->Count() && count < 65534; ++r) {
        THtXMLNode* next = table->Nodes(r);
        // Children that are not rows, and rows too short to have this position, are stepped over
        // without ending the span.
        if (next->Tag() != u"w:tr" || next->Count() <= column) continue;
        THtXMLNode* props = next->Nodes(column)->NodebyName(u"w:tcPr");
        THtXMLNode* merge = props ? props->NodebyName(u"w:vMerge") : nullptr;
        if (!merge || Attr(merge, u"w:val") == u"restart") break;
        ++count;
    }
    return count;
}

// --- Pictures, headers and footers

void TDOCXConverter::AddImage(const UString& RelationId, int32_t Width, int32_t Height, const UString& StyleAttribute) {
    const UString target = Relation(RelationId);
    // Targets are relative to the "word" folder: "media/image1.png" becomes
    // "word/media/image1.png", while "../media/image1.png" becomes "media/image1.png".
    const UString part = AnsiStartsWith(target, u"../") ? target.substr(3) : u"word/" + target;
    TBytes bytes;
    if (!target.empty() && fZip->Indexof(part) >= 0) fZip->Read(part, bytes);
    UString ext = Extension(target);
    // Runs even when the picture was not found, with empty bytes, so the handler can supply a
    // picture of its own.
    if (fOnPrepareImage) fOnPrepareImage(this, bytes, ext, Width, Height);
    fOut->Add(u"<img ").Add(StyleAttribute).Add(u" src=\"data:image/bitmap;base64,").Add(Base64EncodeBytes(bytes)).Add(u"\">");
}

void TDOCXConverter::AddDrawing(THtXMLNode* N) {
    THtXMLNode* blip = static_cast<THtXMLNode*>(N->FindNode(u"a:blip"));
    const UString id = Attr(blip, u"r:embed");
    if (id.empty()) return;
    THtXMLNode* extent = static_cast<THtXMLNode*>(N->FindNode(u"wp:extent"));
    int64_t cx = 0, cy = 0;
    // Both dimensions must be readable; otherwise the picture is written without a size and the
    // handler gets zeros.
    const bool sized = extent && IntAttr(extent, u"cx", cx) && IntAttr(extent, u"cy", cy);
    int32_t width = 0, height = 0;
    UString style;
    if (sized) {
        const auto pixels = [](int64_t emu) {
            // Drawing sizes are in EMU, 12700 to the point. An extent of 914400 is 72 points, or
            // 96 pixels at 96 to the inch.
            return static_cast<int32_t>(std::clamp<int64_t>(MathRound(double(emu) / 12700 * 96 / 72), 0, 32767));
        };
        width = pixels(cx);
        height = pixels(cy);
        style = u"style=\"width:" + Divided(double(cx), 12700) + u"pt;" + u"height: " + Divided(double(cy), 12700) + u"pt;\"";
    }
    AddImage(id, width, height, style);
}

void TDOCXConverter::AddPict(THtXMLNode* N) {
    THtXMLNode* shape = N->NodebyName(u"v:shape");
    THtXMLNode* data = shape ? shape->NodebyName(u"v:imagedata") : nullptr;
    const UString id = Attr(data, u"r:id");
    if (id.empty()) return;
    UString style;
    if (const UString s = Attr(shape, u"style"); !s.empty())
        style = u"style=\"" + HtmlEncodeAttr(StringReplaceAll(s, u"absolute", u"static")) + u"\"";
    AddImage(id, 0, 0, style);
}

UString TDOCXConverter::GetHeaderFooter(const UString& Id, int32_t Depth) {
    const UString target = Relation(Id);
    if (target.empty()) return UString();
    bool found = false;
    std::unique_ptr<THtXMLNode> part = ReadPart(u"word/" + target, found);
    // Its pictures are found through its own relations.
    TRelations relations;
    ReadRelations(u"word/_rels/" + target + u".rels", relations);
    // The running output is set aside so that the part's HTML can be collected separately and
    // returned as a string.
    std::unique_ptr<TFastString> saved = std::move(fOut);
    const TRelations* savedRelations = fRelations;
    fOut.reset(new TFastString(65535));
    fRelations = &relations;
    UString result;
    try {
        ConvertNode(part.get(), Depth + 1);
        result = fOut->AsString();
    } catch (...) {
        // fRelations points at a local map, so it must be switched back before an exception leaves
        // this method, just as on the normal path.
        fOut = std::move(saved);
        fRelations = savedRelations;
        throw;
    }
    fOut = std::move(saved);
    fRelations = savedRelations;
    // The stored length was measured in the temporary buffer. Were it to match the main output's
    // length by chance, the next run would delete seven characters that are not an end tag.
    fLastSpanEnd = -1;
    return result;
}

}  // namespace qmt
