// The item parser: start tags with their attributes, end tags, text, encodings of the input.

#include "htmlpars.h"
#include "htmlpars/internal.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include "htgutils.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/syscolors.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlpars_internal;
// Literals compared with tags are views: their length is known when compiled.
using namespace std::literals;

QMT_IMPLEMENT_CLASS(THtmlParser, TObject)

namespace {

// How UTF-8 byte-order mark bytes read through code page 1251.
constexpr UStringView kBomAs1251 = u"\u043F\u00BB\u0457";
constexpr uint32_t kBomCodePage = 1251;

}  // namespace

THtmlParser::THtmlParser(const UString& s, bool AXMLMode) : XMLMode(AXMLMode) {
    if (s.empty()) return;
    Tokenizer = new THTMLTokenizer(s);
    if (s.size() > 3 && UStringView(s).starts_with(kBomAs1251)) {
        Tokenizer->SP->Skip(3);
        // The mark says the bytes were read through code page 1251.
        if (Redecode(kBomCodePage, CP_UTF8, true)) {
            Tokenizer->SP->SkipBlanks();
            RedecodeTree(heUTF8, 0);
        }
        Encoding = heUTF8;
    }
    Tokenizer->XMLMode = XMLMode;
    TagList = new THtStringTrie(true);
    AttrList = new THtStringTrie(true);
    // The parser's own tries start empty and fill with the names it meets
    // (the process-wide ones learn them too, under their locks). Copying the
    // process-wide tries here would cost every parser their whole size.
    if (XMLMode) AttrList->Add(u"class", new THtStringRec(u"class"));
    Tokenizer->TagList = TagList;
}

THtmlParser::~THtmlParser() {
    delete Tokenizer;
    delete Attributes;
    delete TagList;
    delete AttrList;
}

namespace {
std::optional<bool> UTF8Verdict(std::string_view Bytes, bool Partial);
}  // namespace

bool THtmlParser::Redecode(uint32_t FromCodePage, uint32_t ToCodePage, bool RequireUTF8) {
    if (!Tokenizer || !IsCodePageSupported(FromCodePage) || !IsCodePageSupported(ToCodePage)) return false;
    TStringParser& sp = *Tokenizer->SP;
    const UStringView rest(sp.p, size_t(sp.pend - sp.p));
    // Most texts are decided by their first non-ASCII characters: look at a
    // prefix first and convert the whole rest only when it leaves the answer open.
    constexpr size_t kPrefix = 16384;
    if (RequireUTF8 && rest.size() > kPrefix) {
        size_t cut = kPrefix;
        if (IsHighSurrogate(rest[cut - 1])) --cut;
        const UStringView head = rest.substr(0, cut);
        const std::string headBytes = UnicodeToAnsi(head, FromCodePage);
        if (AnsiToUnicode(headBytes, FromCodePage) != head) return false;
        if (UTF8Verdict(headBytes, true) == false) return false;
    }
    const std::string bytes = UnicodeToAnsi(rest, FromCodePage);
    // Text that was decoded right (it does not come back from those bytes) stays.
    if (AnsiToUnicode(bytes, FromCodePage) != rest) return false;
    if (RequireUTF8 && !IsUTF8Bytes(bytes)) return false;
    sp.Init(AnsiToUnicode(bytes, ToCodePage));
    return true;
}

void THtmlParser::ChangeEncoding(THtmlEncoding NewEncoding, uint32_t) {
    if (NewEncoding != heUTF8 || Encoding == heUTF8) return;
    if (Redecode(AnsiCodePage(), CP_UTF8, true)) RedecodeTree(heUTF8, 0);
    Encoding = heUTF8;
}

UString THtmlParser::InternAttrName(const UString& Name) {
    if (Name.size() >= 16 || !Internable(Name)) return Name;
    UString& recent = FRecentAttrs.Slot(Name.data(), Name.size());
    if (THtRecentNames::Holds(recent, Name.data(), Name.size())) return recent;
    recent = Name;
    TObject* v = nullptr;
    if (AttrList->Find(Name, v) && v) return static_cast<THtStringRec*>(v)->Value;
    const int32_t len = int32_t(Name.size());
    if (FInterned > HtInternBudget - len) return Name;
    FInterned += len;
    AttrList->Add(Name, new THtStringRec(Name));
    if (!XMLMode) InternGlobal(GlobalAttrList, GlobalAttrListSection, gAttrInterned, Name);
    return Name;
}

bool THtmlParser::NextItem() {
    if (RepeatCurrent) {
        RepeatCurrent = false;
        return true;
    }
    if (!Tokenizer || !Next(true)) return false;
    delete Attributes;
    Attributes = nullptr;
    Tag.clear();
    Value.clear();
    TagClosed = false;
    IsCloseTag = false;
    const THTMLToken& t = Tokenizer->Token;
    for (;;) {
        switch (t.CType) {
            case htString:
            case htScript:
            case htStyle:
            case htComment:
            case htDirective:
            case htCData:
            case htCustom:
                TagType = t.CType;
                Value = t.Name;
                TagClosed = true;
                StartPos = t.StartPos;
                return true;
            case htTagStart:
                if (!Next(true)) return false;
                if (t.CType == htTagClose) {
                    IsCloseTag = true;
                    if (!Next(true)) return false;
                }
                if (t.CType == htIdent) {
                    Tag = t.Name;
                    if (!CaseSensitive) hLower(Tag);
                    TagType = htIdent;
                    if (!ReadTag()) return false;
                    StartPos = Tokenizer->Token.StartPos;
                    return true;
                }
                // Not a tag after all: look at this token again.
                IsCloseTag = false;
                continue;
            default:
                if (!Next(true)) return false;
                continue;
        }
    }
}

// Reads the rest of a tag after its name; false when the text ends inside it.
bool THtmlParser::ReadTag() {
    // Left over when the last tag raised an error.
    FTagAttributes.clear();
    FTagAttributeReplaces.clear();
    const THTMLToken& t = Tokenizer->Token;
    bool reprocess = false;
    for (;;) {
        if (!reprocess && !Next(false)) return TakeTagAttributes(false);
        reprocess = false;
        switch (t.CType) {
            case htIdent:
                if (!IsCloseTag && !ReadAttribute(reprocess)) return TakeTagAttributes(false);
                continue;
            case htTagClose:
                TagClosed = true;
                continue;
            case htTagStart:
                // "<p <b>": the "<" starts the next item.
                Tokenizer->SP->p = Tokenizer->SP->s.data() + t.StartPos;
                break;
            case htScript:
            case htStyle:
                if (!TagClosed) {
                    TagType = t.CType;
                    Value = t.Name;
                }
                break;
            case htTagEnd:
                break;
            default:
                continue;
        }
        break;
    }
    TakeTagAttributes(true);
    if (XMLMode || IsCloseTag) return true;
    if (!TagClosed && (Tag == sScript || Tag == sStyle)) ConsumeRawElement();
    if (Tag == u"meta"sv && !IgnoreMetaEncoding) CheckMetaEncoding();
    return true;
}

void THtmlParser::AddTagAttributes() {
    Attributes->AddList(FTagAttributes, FTagAttributeReplaces);
    FTagAttributeReplaces.clear();
}

// The body of a script or style element has been read with its start tag:
// the element's end tag is consumed here.
bool THtmlParser::ConsumeRawElement() {
    TagClosed = true;
    const THTMLToken& t = Tokenizer->Token;
    for (;;) {
        if (!Next(true)) return false;
        if (t.CType == htIdent && SameText(t.Name, Tag)) break;
        if (t.CType == htString || t.CType == htScript || t.CType == htStyle || t.CType == htCData) Value += t.Name;
    }
    while (Next(false))
        if (t.CType == htTagEnd) break;
    return true;
}

// An attribute whose name is the current token. Reprocess is set when the
// token that ended it still has to be acted on by the tag.
bool THtmlParser::ReadAttribute(bool& Reprocess) {
    const THTMLToken& t = Tokenizer->Token;
    attrname = t.Name;
    if (!CaseSensitive) hLower(attrname);
    attrname = InternAttrName(attrname);
    do {
        if (!Next(false)) return false;
    } while (t.CType == htSpace || t.CType == htComment || t.CType == htDirective);
    if (!Attributes) Attributes = new THtAttributes(CaseSensitive);
    // The first few go straight into the list; the rest wait for the end
    // of the tag and go in together. Without a value an attribute replaces
    // an earlier value; with one, the first value stays.
    const bool direct = FTagAttributes.empty() && Attributes->Count() < THtAttributes::FewAttributes;
    if (t.CType != htEq) {
        if (direct) {
            Attributes->SetAttribute(attrname, UString());
        } else {
            FTagAttributes.push_back({attrname, UString()});
            FTagAttributeReplaces.push_back(true);
        }
        Reprocess = true;
        return true;
    }
    bool dropped = false;
    attrvalue.clear();
    if (!ReadAttributeValue(attrvalue, dropped, Reprocess)) return false;
    if (dropped) return true;
    if (!direct) {
        FTagAttributes.push_back({attrname, attrvalue});
        FTagAttributeReplaces.push_back(false);
        return true;
    }
    // One search for the check and the place; the name is stored as it is
    // (lower case already unless the parser is case-sensitive).
    int32_t at = 0;
    if (!Attributes->Find(attrname, at))
        Attributes->List.insert(Attributes->List.begin() + at, THtAttribute{attrname, std::move(attrvalue)});
    return true;
}

bool THtmlParser::ReadAttributeValue(UString& AValue, bool& Dropped, bool& Reprocess) {
    const THTMLToken& t = Tokenizer->Token;
    do {
        if (!Next(true)) return false;
    } while (t.CType == htSpace || t.CType == htComment || t.CType == htDirective);
    if (XMLMode && t.CType != htString) {
        const TStringParser& sp = *Tokenizer->SP;
        throw EHtmlParserException(u"Attribute " + attrname + u" value expected but " + t.Name + u" found. Line " +
                                   IntToStr(sp.Line()) + u" position " + IntToStr(sp.Pos()));
    }
    if (t.CType == htString) {
        AValue = t.Name;
        return true;
    }
    if (t.CType == htTagClose) {
        // "href=/path" is a value; "href=/>" is the tag's closing slash.
        if (!Next(false)) return false;
        if (t.CType != htIdent) {
            TagClosed = true;
            Dropped = true;
            Reprocess = true;
            return true;
        }
        AValue = u"/";
    }
    if (t.CType != htIdent) {
        Dropped = true;
        Reprocess = true;
        return true;
    }
    AValue += t.Name;
    for (;;) {
        if (!Next(false)) return false;
        switch (t.CType) {
            case htSpace:
                return true;
            case htTagEnd:
            case htTagStart:
            case htScript:
            case htStyle:
                Reprocess = true;
                return true;
            default:
                AValue += t.Name;
                break;
        }
    }
}

void THtmlParser::CheckMetaEncoding() {
    if (FEncodingProcessed || !Attributes || Attributes->Count() == 0) return;
    UString cs;
    if (SameText(Attributes->GetAttribute(u"http-equiv"), u"content-type"))
        cs = LowerCase(Attributes->GetAttribute(u"content"));
    if (cs.empty()) cs = LowerCase(Attributes->GetAttribute(u"charset"));
    if (cs.empty()) return;
    FEncodingProcessed = true;
    if (Pos(u"utf-8", cs) > 0) {
        ChangeEncoding(heUTF8, 0);
        return;
    }
    uint32_t cp = 0;
    static constexpr struct {
        UStringView Name;
        uint32_t CodePage;
    } kPages[] = {{u"iso-8859-1", 1252}, {u"iso-8859-2", 28592}, {u"iso-8859-9", 1254}, {u"koi8", 20866}};
    for (const auto& k : kPages)
        if (Pos(k.Name, cs) > 0) {
            cp = k.CodePage;
            break;
        }
    if (cp == 0) {
        if (const int32_t i = Pos(u"windows-", cs); i > 0)
            cp = uint32_t(std::max(0, StrToIntDef(Copy(cs, i + 8, 4), 0)));
        else if (Pos(u"gb2312", cs) > 0)
            cp = 936;
    }
    if (cp == 0) {
        // Any other label the code pages know; UTF-16 text is decoded already.
        const int32_t i = Pos(u"charset=", cs);
        cp = CodePageFromCharsetName(i > 0 ? UStringView(cs).substr(size_t(i) + 7) : UStringView(cs));
        if (cp == CP_UTF16LE || cp == CP_UTF16BE) cp = 0;
    }
    if (cp == 0 || Encoding != heDefault) return;
    if (Redecode(AnsiCodePage(), cp, false)) {
        Encoding = heANSI;
        Codepage = cp;
        RedecodeTree(heANSI, cp);
    }
}

namespace {

// The verdict of IsUTF8Bytes, reached as soon as the bytes seen decide it:
// the first sequence that is not valid UTF-8 ends the scan. With Partial set,
// Bytes may be the start of a longer text, and a sequence cut off by its end
// leaves the verdict open (the result is then empty).
std::optional<bool> UTF8Verdict(std::string_view Bytes, bool Partial) {
    const size_t n = Bytes.size();
    auto at = [&](size_t k) -> uint8_t { return k < n ? uint8_t(Bytes[k]) : 0; };
    auto cont = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    bool multi = false;
    size_t i = 0;
    while (i < n) {
        const uint8_t c = at(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (Partial && n - i < 4) return std::nullopt;  // the sequence may go on past the end
        if (c == 0xC0 || c == 0xC1) return false;
        if (c <= 0xDF) {
            if (c < 0xC2) break;  // a stray continuation byte
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (c <= 0xEF) {
            const uint8_t c1 = at(i + 1);
            const bool ok = c == 0xE0 ? (c1 >= 0xA0 && c1 <= 0xBF)
                            : c == 0xED ? (c1 >= 0x80 && c1 <= 0x9F)
                                        : (c1 >= 0x80 && c1 <= 0xBF);
            if (!ok || !cont(i + 2)) break;
            i += 3;
        } else if (c <= 0xF4) {
            const uint8_t c1 = at(i + 1);
            const bool ok = c == 0xF0 ? (c1 >= 0x90 && c1 <= 0xBF)
                            : c == 0xF4 ? (c1 >= 0x80 && c1 <= 0x8F)
                                        : (c1 >= 0x80 && c1 <= 0xBF);
            if (!ok || !cont(i + 2) || !cont(i + 3)) break;
            i += 4;
        } else {
            break;
        }
        multi = true;
    }
    if (i < n) return multi;  // decided by the sequence that ended the scan
    if (Partial) return std::nullopt;
    return multi;
}

}  // namespace

bool IsUTF8Bytes(std::string_view Bytes) { return *UTF8Verdict(Bytes, false); }

bool IsUTF8(UStringView p) {
    if (p.empty()) return false;
    return IsUTF8Bytes(UnicodeToAnsi(p, AnsiCodePage()));
}

THtTextRunBidi CharBidi(uint32_t ch) {
    if (ch >= u'0' && ch <= u'9') return bdWeakLRT;
    if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) return bdLTR;
    if (ch < 127) return bdNeutral;
    static constexpr uint32_t kRtl[][2] = {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}, {0x0600, 0x06FF}, {0x0750, 0x077F},
                                           {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}, {0x10E60, 0x10E7F}};
    for (const auto& r : kRtl)
        if (ch >= r[0] && ch <= r[1]) return bdRTL;
    return bdLTR;
}

bool IsCharModifier(uint32_t ch) { return ch >= 0x064B && ch <= 0x0653; }

}  // namespace qmt
