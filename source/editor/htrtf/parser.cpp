// The RTF parser's core: formatting state and its stack, groups, control
// words, text and paragraph output, and the entry points.
#include <algorithm>
#include "htrtf.h"
#include "htrtf/internal.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/files.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(TRTFFont, TObject)
QMT_IMPLEMENT_CLASS(TRTFSection, TObject)
QMT_IMPLEMENT_CLASS(TRTFStackItem, TObject)
QMT_IMPLEMENT_CLASS(TRTFStack, TObject)
QMT_IMPLEMENT_CLASS(TRTFParser, TObject)

namespace {

const char16_t kStyleBlock[] =
    u"<style>p.MsoNormal, li.MsoNormal, div.MsoNormal{\tmargin-top:0cm;\tmargin-right:0cm;\tmargin-bottom: "
    u"1.0pt; margin-left:0cm;\tline-height:107%;\tfont-size:11.0pt;}</style>\r\n";

// Numbers in CSS always take a point, whatever the locale.
const TFormatSettings& CssNumberSettings() {
    static const TFormatSettings settings;
    return settings;
}

// A run of spaces as HTML: pairs of spaces become "&nbsp; " until no two
// spaces follow each other.
void AddSpaces(UString& Out, size_t Count) {
    if (Count < 2) {
        Out.append(Count, u' ');
        return;
    }
    const size_t pairs = Count % 2 == 0 ? Count / 2 : (Count - 3) / 2;
    for (size_t i = 0; i < pairs; ++i) Out += u"&nbsp; ";
    if (Count % 2) Out += u"&nbsp;&nbsp; ";
}

// Tabs as four spaces, and runs of spaces kept visible.
UString KeepSpaces(const UString& Text) {
    UString out;
    out.reserve(Text.size() + 16);
    size_t spaces = 0;
    for (UChar c : Text) {
        if (c == u' ' || c == u'\t') {
            spaces += c == u' ' ? 1 : 4;
            continue;
        }
        AddSpaces(out, spaces);
        spaces = 0;
        out.push_back(c);
    }
    AddSpaces(out, spaces);
    return out;
}

}  // namespace

// --- TRTFSection

void TRTFSection::AddProperty(UStringView PropName, UStringView PropValue) {
    auto it = std::find_if(SL.begin(), SL.end(), [&](const TRTFProperty& p) { return p.Name == PropName; });
    if (PropValue.empty()) {
        if (it != SL.end()) SL.erase(it);
    } else if (it != SL.end()) {
        it->Value = PropValue;
    } else {
        SL.push_back({UString(PropName), UString(PropValue)});
    }
}

UString TRTFSection::GetValue(UStringView PropName) const {
    for (const TRTFProperty& p : SL)
        if (p.Name == PropName) return p.Value;
    return UString();
}

UString TRTFSection::AsString() const {
    UString r;
    for (const TRTFProperty& p : SL) {
        if (BlankString(p.Value)) continue;
        r += p.Name;
        r += u": ";
        if (p.Value.find(u' ') != UString::npos)
            r += u"'" + p.Value + u"'";
        else
            r += p.Value;
        r += u';';
    }
    return r;
}

bool TRTFSection::SameAs(const TRTFSection* Other) const {
    if (SL.size() != Other->SL.size()) return false;
    for (size_t i = 0; i < SL.size(); ++i)
        if (SL[i].Name != Other->SL[i].Name || SL[i].Value != Other->SL[i].Value) return false;
    return true;
}

// --- TRTFStack

void TRTFStack::Push(const TRTFSection* APara, const TRTFSection* ASection, int32_t ACodePage,
                     int32_t AUnicodeSkip) {
    if (FOverflow > 0 || L.Count() >= MaxDepth) {
        ++FOverflow;
        return;
    }
    auto* item = new TRTFStackItem;
    item->Para.Assign(APara);
    item->Section.Assign(ASection);
    item->CodePage = ACodePage;
    item->UnicodeSkip = AUnicodeSkip;
    L.Add(item);
}

const TRTFStackItem* TRTFStack::Top() const {
    if (FOverflow > 0 || L.Count() == 0) return nullptr;
    return static_cast<const TRTFStackItem*>(L.Last());
}

bool TRTFStack::Pop(TRTFSection* APara, TRTFSection* ASection, int32_t& ACodePage, int32_t& AUnicodeSkip) {
    if (FOverflow > 0) {
        --FOverflow;
        return false;
    }
    if (L.Count() == 0) return false;
    auto* item = static_cast<TRTFStackItem*>(L.Last());
    APara->Assign(&item->Para);
    ASection->Assign(&item->Section);
    ACodePage = item->CodePage;
    AUnicodeSkip = item->UnicodeSkip;
    L.Delete(L.Count() - 1);
    return true;
}

bool TRTFStack::Pop(TRTFSection* APara, TRTFSection* ASection, int32_t& ACodePage) {
    int32_t skip = 1;
    return Pop(APara, ASection, ACodePage, skip);
}

// --- TRTFParser: life cycle and entry points

TRTFParser::TRTFParser(const UString& s)
    : OutStream(new TFastString(65535)),
      DefaultParaStyles(new TStringList),
      FontTable(new TStringList(true)),
      Styles(new TStringList(dupIgnore, true, false)) {
    size_t start = 0;
    while (start < s.size() && s[start] <= u' ') ++start;
    Tokenizer.reset(new TRTFTokenizer(start == 0 ? s : s.substr(start)));
    Styles->SetOwnsObjects(true);
    BodyMargins[0] = BodyMargins[2] = 1440 / 15;
    BodyMargins[1] = BodyMargins[3] = 1800 / 15;
}

TRTFParser::~TRTFParser() = default;

void TRTFParser::SetCodePage(int32_t Value) {
    if (Value != 0 && (Value < 0 || !IsCodePageSupported(static_cast<uint32_t>(Value)))) return;
    fCodePage = Value;
    Tokenizer->CodePage = Value;
}

void TRTFParser::Parse() {
    if (RootDirectory.empty()) RootDirectory = IncludeTrailingPathDelimiter(ExtractFilePath(ProgramFileName()));
    OutStream->Add(kStyleBlock);
    NewPara(true);
    while (Next()) ProcessToken();
    FlushPending();
    OutStream->Add(BottomHTML);
}

UString TRTFParser::Style() const {
    UString r = Format(u"@page {margin: %dpx %dpx %dpx %dpx;}",
                       {BodyMargins[0], BodyMargins[1], BodyMargins[2], BodyMargins[3]});
    if (DefFont >= 0 && DefFont < FontTable->Count())
        r += u"body {font-family: '" + static_cast<TRTFFont*>(FontTable->Objects(DefFont))->FontName + u"'}";
    return r;
}

UString TRTFParser::ConvertFile(const UString& FileName, const TRTFPrepareImageEvent& PrepareImage) {
    const std::string bytes = FileToStrA(FileName);
    TRTFParser parser(AnsiToUnicode(bytes, CP_ACP));
    parser.SetOnPrepareImage(PrepareImage);
    parser.Parse();
    return u"<style>\r\n" + parser.Style() + u"\r\n" + u"</style>" + parser.OutStream->AsString();
}

UString RTFStringtoHTML(const UString& s) {
    TRTFParser parser(s);
    parser.Parse();
    return parser.OutStream->AsString();
}

// --- Groups and the state stack

void TRTFParser::PushState() { Stack.Push(&ParaStyle, &SectionStyle, fCodePage, FUnicodeSkip); }

void TRTFParser::PopState() {
    const TRTFStackItem* top = Stack.Top();
    if (top && !SectionText.empty() && !top->Section.SameAs(&SectionStyle)) FlushSection();
    int32_t codePage = fCodePage;
    if (Stack.Pop(&ParaStyle, &SectionStyle, codePage, FUnicodeSkip)) SetCodePage(codePage);
}

void TRTFParser::SkipGroup(UString* Text) {
    int32_t depth = 1;
    for (bool more = true; more; more = Next()) {
        const TRTFToken& t = Tokenizer->Token;
        if (t.CType == rtGroupStart) {
            ++depth;
        } else if (t.CType == rtGroupEnd) {
            if (--depth == 0) break;
        } else if (Text && (t.CType == rtString || t.CType == rtUString)) {
            *Text += t.Name;
        }
    }
    PopState();
}

bool TRTFParser::EnterNestedGroup() {
    PushState();
    if (!Next()) return false;
    if (Tokenizer->Token.CType == rtControlSymbol && Tokenizer->Token.Name == u"*") return Next();
    return true;
}

void TRTFParser::ProcessToken() {
    const TRTFToken& t = Tokenizer->Token;
    switch (t.CType) {
        case rtGroupStart:
            ReadGroup();
            break;
        case rtGroupEnd:
            PopState();  // an end without a saved state restores nothing
            break;
        case rtString:  // the tokenizer decodes runs in the code page in force
        case rtUString:
        case rtSemicolon:
            AddText(t.Name);
            break;
        case rtControlword:
            ProcessControlWord();
            break;
        case rtControlSymbol:
            ProcessControlSymbol();
            break;
        case rtCRLF:
            break;
    }
}

void TRTFParser::ReadGroup() {
    PushState();
    if (!Next()) return;
    // Each further group start opens a group of its own.
    while (Tokenizer->Token.CType == rtGroupStart) {
        PushState();
        if (!Next()) return;
    }
    bool ignorable = false;
    if (Tokenizer->Token.CType == rtControlSymbol && Tokenizer->Token.Name == u"*") {
        ignorable = true;
        if (!Next()) return;
    }
    const TRTFToken& t = Tokenizer->Token;
    if (t.CType != rtControlword) {
        if (ignorable)
            SkipGroup();
        else
            ProcessToken();
        return;
    }
    const UString name = t.Name;
    if (name == u"rtf" || name == u"field" || name == u"fldrslt") return;
    if (name == u"colortbl") {
        if (Next()) ReadColorTable();
    } else if (name == u"fonttbl") {
        ReadFontTable();
    } else if (name == u"stylesheet") {
        ReadStyleSheet();
    } else if (name == u"shp" || name == u"shppict" || name == u"pict") {
        ReadShape(name);
    } else if (name == u"rtlch") {
        AddSectionProperty(u"direction", u"rtl");
    } else if (name == u"ltrch") {
        AddSectionProperty(u"direction", u"");
    } else if (name == u"fldinst") {
        ReadFieldInstruction();
    } else if (ignorable || name == u"nonshppict" || name == u"generator" || name == u"info" ||
               name == u"footerr" || name == u"headerr") {
        SkipGroup();
    } else {
        ProcessControlWord();
    }
}

// A field's instruction is not shown (its result is); a SYMBOL field names
// its character by a decimal number.
void TRTFParser::ReadFieldInstruction() {
    UString text;
    if (!Next()) return;
    SkipGroup(&text);
    const UString instruction = TrimLeft(text);
    if (!AnsiStartsWith(instruction, u"SYMBOL")) return;
    const size_t start = std::min<size_t>(7, instruction.size());
    const size_t end = std::min(instruction.find(u' ', start), instruction.size());
    const UStringView digits = UStringView(instruction).substr(start, end - start);
    if (digits.empty() || digits.size() > 7) return;
    int32_t code = 0;
    for (UChar c : digits) {
        if (!IsAsciiDigit(c)) return;
        code = code * 10 + (c - u'0');
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
    AddHtml(u"<span style=\"font-family: Symbol\">&#" + IntToStr(code) + u";</span>");
    ParaHasText = true;
}

// --- Text

void TRTFParser::AddHtml(UStringView Html) {
    if (FPendingHighSurrogate) {
        SectionText += HtmlEncode(UString(1, FPendingHighSurrogate));
        FPendingHighSurrogate = 0;
    }
    SectionText.append(Html);
}

void TRTFParser::AddText(const UString& Text) {
    AddHtml(HtmlEncode(Text));
    ParaHasText = true;
}

void TRTFParser::AddUnicodeChar(int32_t Code) {
    const auto c = static_cast<UChar>(static_cast<uint32_t>(Code) & 0xFFFF);
    if (c == 0) return;
    ParaHasText = true;
    if (IsLowSurrogate(c) && FPendingHighSurrogate) {
        const UString pair{FPendingHighSurrogate, c};
        FPendingHighSurrogate = 0;
        SectionText += HtmlEncode(pair);
        return;
    }
    if (IsHighSurrogate(c)) {
        AddHtml(u"");  // a high surrogate waiting already stands alone
        FPendingHighSurrogate = c;
        return;
    }
    AddHtml(HtmlEncode(UString(1, c)));
}

void TRTFParser::AddSectionProperty(const UString& Name, const UString& Value) {
    if (SectionStyle.GetValue(Name) == Value) return;
    FlushSection();
    SectionStyle.AddProperty(Name, Value);
}

void TRTFParser::FlushSection() {
    AddHtml(u"");
    if (SectionText.empty()) return;
    UString text = SectionText.find(u'<') == UString::npos ? KeepSpaces(SectionText) : std::move(SectionText);
    const UString css = SectionStyle.AsString();
    if (css.empty())
        ParaText.push_back(std::move(text));
    else
        ParaText.push_back(u"<span style=\"" + HtmlEncodeAttr(css) + u"\">" + text + u"</span>");
    SectionText.clear();
}

// --- Paragraphs

void TRTFParser::NewPara(bool Force) {
    if (!ParaHasText) ParaHasText = !ParaText.empty();
    if (!ParaHasText && !Force) {
        ParaText.clear();
        return;
    }
    if (Force && !ParaHasText) ParaText.push_back(u"&nbsp;");
    // A paragraph after the last row of a table that was not marked as last.
    if (Table.State == stTable && !Para.InTable) {
        OutStream->Add(u"</table>");
        Table.Reset();
    }
    OpenRowAndCell();
    OutStream->Add(u"<p class=\"MsoNormal\"");
    const UString css = ParaStyle.AsString();
    if (!css.empty()) OutStream->Add(u" style=\"").Add(HtmlEncodeAttr(css)).AddChar(u'"');
    OutStream->Add(u">\r\n");
    for (const UString& piece : ParaText) OutStream->Add(piece);
    ParaHasText = false;
    ParaText.clear();
}

// Text after the last paragraph mark is a last paragraph.
void TRTFParser::FlushPending() {
    FlushSection();
    NewPara(false);
}

// --- Control words and symbols

void TRTFParser::ProcessControlSymbol() {
    const UString& name = Tokenizer->Token.Name;
    if (name == u"*") {
        if (!Next()) return;
        if (Tokenizer->Token.CType != rtControlword || !ProcessControlWord()) SkipGroup();
    } else if (name == u"\r" || name == u"\n") {
        FlushSection();
        NewPara(false);
    } else if (name == u"~") {
        AddHtml(u"&nbsp;");
        ParaHasText = true;
    }
}

UString TRTFParser::ColorHex(int32_t N) const { return u"#" + htmlColortoHex(ColorTable[static_cast<size_t>(N - 1)]); }

const TRTFFont* TRTFParser::FontByNumber(int32_t N) const {
    auto it = FFontIndex.find(N);
    return it == FFontIndex.end() ? nullptr : static_cast<const TRTFFont*>(FontTable->Objects(it->second));
}

const TRTFFont* TRTFParser::FontForFamily(int32_t N) const {
    auto it = FFontIndex.find(N);
    if (it == FFontIndex.end() || it->second == DefFont) return nullptr;
    return static_cast<const TRTFFont*>(FontTable->Objects(it->second));
}

bool TRTFParser::ProcessControlWord() {
    const UString& w = Tokenizer->Token.Name;
    const int32_t N = Tokenizer->Token.Param;
    if (w.empty()) return true;
    if (ProcessTableWord(w, N)) return true;
    const auto onOff = [&](const char16_t* prop, const char16_t* value) {
        AddSectionProperty(prop, N != 0 ? value : u"");
    };
    const auto half = [&](int64_t n) { return FormatFloat(u"0.#", n / 2.0, CssNumberSettings()) + u"pt"; };
    switch (w[0]) {
        case u'a':
            if (w == u"ansicpg") {
                SetCodePage(N);
                if (fCodePage == N) fDocCodePage = N;
            }
            return true;
        case u'b':
            if (w == u"b") {
                onOff(u"font-weight", u"bold");
            } else if (w == u"bin") {
                Tokenizer->ReadBinary(N);  // binary data outside a picture is not text
            } else {
                return false;
            }
            return true;
        case u'c':
            if (w == u"caps") {
                onOff(u"text-transform", u"uppercase");
            } else if (w == u"cf") {
                if (N == 0)
                    AddSectionProperty(u"color", u"");
                else if (ColorNumberValid(N) && ColorTable[static_cast<size_t>(N - 1)] != 0)
                    AddSectionProperty(u"color", ColorHex(N));
            } else {
                return false;
            }
            return true;
        case u'd':
            if (w == u"deff") {
                DefFont = N;
            } else if (w == u"dn") {
                AddSectionProperty(u"position", u"relative");
                AddSectionProperty(u"top", half(N));
            }
            return true;
        case u'e':
            if (w != u"embo") return false;
            onOff(u"text-shadow", u"-1px -1px white");
            return true;
        case u'f':
            if (w == u"fs") {
                AddSectionProperty(u"font-size", IntToStr(N / 2) + u"pt");
            } else if (w == u"fi") {
                ParaStyle.AddProperty(u"text-indent", IntToStr(N / 20) + u"pt");
            } else if (w == u"f") {
                if (const TRTFFont* font = FontForFamily(N)) AddSectionProperty(u"font-family", font->FontName);
            } else if (w == u"fldinst") {
                Next();
            } else {
                return false;
            }
            return true;
        case u'h':
            if (w != u"highlight") return false;
            if (N == 0)
                AddSectionProperty(u"background-color", u"");
            else if (ColorNumberValid(N))
                AddSectionProperty(u"background-color", ColorHex(N));
            return true;
        case u'i':
            if (w != u"i") return false;
            onOff(u"font-style", u"italic");
            return true;
        case u'l':
            if (w == u"li") {
                ParaStyle.AddProperty(u"margin-left", IntToStr(N / 15));
            } else if (w == u"lang") {
                const int32_t page = RTFLanguageCodePage(N);
                if (page == 0 || RTFIsLanguagePage(page)) SetCodePage(page);
            } else if (w == u"line") {
                AddHtml(u"<br>");
                ParaHasText = true;
            } else {
                return false;
            }
            return true;
        case u'm':
            if (w == u"margl")
                BodyMargins[3] = N / 15;
            else if (w == u"margr")
                BodyMargins[1] = N / 15;
            else if (w == u"margt")
                BodyMargins[0] = N / 15;
            else if (w == u"margb")
                BodyMargins[2] = N / 15;
            return true;
        case u'p':
            if (w == u"par") {
                FlushSection();
                NewPara(true);
            } else if (w == u"pard") {
                FlushSection();
                ParaStyle.Clear();
                Para.InTable = false;
                SetCodePage(fDocCodePage);
                if (FontTable->Count() > 0)
                    if (const TRTFFont* font = FontByNumber(DefFont))
                        ParaStyle.AddProperty(u"font-family", font->FontName);
                for (int32_t i = 0; i < DefaultParaStyles->Count(); ++i)
                    ParaStyle.AddProperty(DefaultParaStyles->Names(i), DefaultParaStyles->ValueFromIndex(i));
            } else if (w == u"plain") {
                // The text so far keeps the style it was written in.
                FlushSection();
                SetCodePage(fDocCodePage);
                SectionStyle.Clear();
            } else if (w == u"pntext") {
                SkipGroup();
            } else {
                return false;
            }
            return true;
        case u'q':
            if (w == u"qr")
                ParaStyle.AddProperty(u"text-align", u"right");
            else if (w == u"qc")
                ParaStyle.AddProperty(u"text-align", u"center");
            else if (w == u"ql")
                ParaStyle.AddProperty(u"text-align", u"");
            else
                return false;
            return true;
        case u'r':
            if (w != u"rtlch") return false;
            SectionStyle.AddProperty(u"direction", u"rtl");
            return true;
        case u's':
            if (w == u"s") {
                int32_t index = 0;
                if (Styles->Find(u"s" + IntToStr(N), index))
                    ParaStyle.Assign(static_cast<const TRTFSection*>(Styles->Objects(index)));
            } else if (w == u"sub" || w == u"super") {
                AddSectionProperty(u"vertical-align", w == u"sub" ? u"sub" : u"sup");
                AddSectionProperty(u"font-size", u".83em");
            } else if (w == u"sb") {
                ParaStyle.AddProperty(u"margin-top", IntToStr(N / 15) + u"px");
            } else if (w == u"sa") {
                ParaStyle.AddProperty(u"margin-bottom", IntToStr(N / 15) + u"px");
            }
            return true;
        case u't':
            if (w != u"tab") return false;
            AddHtml(u"&nbsp; &nbsp; ");
            ParaHasText = true;
            return true;
        case u'u':
            if (w == u"ul") {
                onOff(u"text-decoration", u"underline");
            } else if (w == u"ulnone") {
                AddSectionProperty(u"text-decoration", u"");
            } else if (w == u"up") {
                AddSectionProperty(u"position", u"relative");
                AddSectionProperty(u"top", half(-int64_t{N}));
            } else if (w == u"u") {
                AddUnicodeChar(N);
                Tokenizer->SkipFallback(FUnicodeSkip);
            } else if (w == u"uc") {
                FUnicodeSkip = N >= 0 ? N : 1;
            } else {
                return false;
            }
            return true;
        default:
            return false;
    }
}

}  // namespace qmt
