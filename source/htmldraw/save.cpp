// Writing the document: its outer HTML with the declarations in front, the
// file and stream saves in each encoding, the local copy with its
// resources, and the image file readers.
#include "htmldraw.h"
#include <map>
#include <set>
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/codepages.h"
#include "rtl/encoding.h"
#include "rtl/files.h"
#include "vcl/bitmap.h"

namespace qmt {

using namespace qmt::rtl;

// Turns the document into HTML text and writes that text to files and streams. WriteOuterHTML
// builds the text; GetOuterHTML uses it for the plain form and FileText for the form that may be
// wrapped in an html element. The savers work inside SaveWith, which puts the wanted Encoding and
// Codepage on the document while they run, because WriteOuterHTML takes the charset name from
// those two fields. SavetoLocalFile first copies style sheets and images beside the page and
// points their elements at the copies, then hands over to SavetoFile. The image readers at the end
// take no part in saving.
void THtDocument::WriteOuterHTML(TFastString& FS, bool AsFile) {
    if (fChanged) CalcStyle(Styles.get());
    switch (Encoding) {
        case heUTF8: FS.Charset = u"utf-8"; break;
        case heUTF16: FS.Charset = u"utf-16"; break;
        // A Codepage of 0 stands for the system's ANSI code page; 1252 gives the name
        // windows-1252.
        case heANSI: FS.Charset = u"windows-" + IntToStr(int32_t(Codepage ? Codepage : AnsiCodePage())); break;
        default: break;
    }
    // The children go first into a builder of their own: while writing them
    // the serialiser notes whether an "html" element stands among them, which
    // decides the tags written in front.
    TFastString body(65500);
    // The children are written into body and not into FS, so body needs the same charset name.
    body.Charset = FS.Charset;
    body.NoteHtmlTag = true;
    for (int32_t i = 0; i < Count(); ++i) static_cast<THtmlNode*>(GetNode(i))->FastInnerHTML(body);
    const bool htmlInside = body.HtmlTagNoted;
    // Only file output gets the wrapper, and only when neither the document's own tag nor a
    // written child already supplies html.
    const bool wrap = AsFile && fTag != u"html" && !htmlInside;
    if (wrap) FS.Add(u"<html>");
    if (fProcessingInstructins)
        for (int32_t i = 0; i < fProcessingInstructins->Count(); ++i) {
            if (i > 0) FS.Add(u"\r\n");
            FS.Add(fProcessingInstructins->Strings(i));
        }
    // The document's own tag is written only around two or more children; with a single child, or
    // with an html element inside, the children stand alone.
    const bool ownTag = !fTag.empty() && Count() >= 2 && !htmlInside;
    if (ownTag) {
        FS.AddChar(u'<').Add(fTag);
        if (fAttributes) fAttributes->FastAsString(FS);
        FS.AddChar(u'>');
    }
    FS.AddBuilder(body);
    if (ownTag) FS.Add2Char(u'<', u'/').Add(fTag).AddChar(u'>');
    if (wrap) FS.Add(u"</html>");
}

UString THtDocument::GetOuterHTML() {
    TFastString fs(65500);
    WriteOuterHTML(fs, false);
    return fs.AsString();
}

UString THtDocument::FileText() {
    TFastString fs(65500);
    WriteOuterHTML(fs, true);
    return fs.AsString();
}

// Runs Save with the document's Encoding and Codepage replaced. The guard puts the old values back
// even when Save throws, so a failed write leaves the document's settings as they were.
void THtDocument::SaveWith(THtmlEncoding AEncoding, uint32_t ACodePage, const std::function<void()>& Save) {
    const THtmlEncoding oldEncoding = Encoding;
    const uint32_t oldCodepage = Codepage;
    auto restore = Finally([&] {
        Encoding = oldEncoding;
        Codepage = oldCodepage;
    });
    Encoding = AEncoding;
    Codepage = ACodePage;
    Save();
}

void THtDocument::SaveToFileUTF8(const UString& FileName) {
    SaveWith(heUTF8, Codepage, [&] {
        TFastString fs(65500);
        WriteOuterHTML(fs, true);
        // The UTF-8 byte order mark goes first; the 3 added to the reserved size is its length.
        std::string bytes("\xEF\xBB\xBF");
        bytes.reserve(size_t(fs.TotalLength()) + 3);
        fs.AppendUTF8To(bytes);
        StrtoFileR(bytes, FileName);
    });
}

void THtDocument::SaveToFileANSI(const UString& FileName, uint32_t ACodePage) {
    // FileText must run inside SaveWith, so that the charset it names is the code page the text is
    // converted to. Both places read 0 as the system code page.
    SaveWith(heANSI, ACodePage, [&] { StrtoFileR(UnicodeToAnsi(FileText(), ACodePage ? ACodePage : AnsiCodePage()), FileName); });
}

// Writes pure ASCII: a character from 128 up becomes a decimal reference, so é is written as
// &#233; and the text survives whatever code page it is read in.
void THtDocument::SaveToFileANSIEncoded(const UString& FileName) {
    SaveWith(heANSI, Codepage ? Codepage : AnsiCodePage(), [&] {
        const UString text = FileText();
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            const UChar c = text[i];
            if (c < 128) {
                out += char(c);
                continue;
            }
            uint32_t cp = c;
            if (IsHighSurrogate(c) && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600, written as &#128512;. The extra step of i passes over the low
                // half, which would otherwise be written again as a lone surrogate.
                cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                cp = 0xFFFD;  // a lone surrogate is no character
            }
            out += "&#" + std::to_string(cp) + ";";
        }
        StrtoFileR(out, FileName);
    });
}

void THtDocument::SavetoFileUnicode(const UString& FileName) {
    SaveWith(heUTF16, Codepage, [&] { StrtoFile(FileText(), FileName); });
}

void THtDocument::SavetoFile(const UString& FileName, THtmlEncoding AEncoding) {
    switch (AEncoding) {
        case heANSI: SaveToFileANSI(FileName, 0); break;
        case heUTF16: SavetoFileUnicode(FileName); break;
        default: SaveToFileUTF8(FileName); break;
    }
}

void THtDocument::SavetoStream(TStream* AStream, THtmlEncoding AEncoding) {
    SaveWith(AEncoding, Codepage, [&] {
        const UString text = GetOuterHTML();
        std::string bytes("\xFF\xFE");
        bytes.reserve(text.size() * 2 + 2);
        // Low byte first, to agree with the FF FE mark in front: U+20AC is written as AC 20.
        for (UChar c : text) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        AStream->WriteBuffer(bytes.data(), int32_t(bytes.size()));
    });
}

// --- Local copy

namespace {

constexpr size_t HtMaxLocalNameLength = 128;

// A file name inside the resource folder for a reference: no separators,
// no names that lead out of the folder, none that the folder holds already.
UString LocalName(const UString& Ref, int32_t Number, std::set<UString>& Used) {
    size_t from = 0;
    while (from < Ref.size() && Ref[from] == u'/') ++from;
    UString s = Ref.substr(from);
    // The query is cut off before the characters are replaced, so css/a.css?v=1 becomes css_a.css.
    if (const size_t q = s.find(u'?'); q != UString::npos) s.resize(q);
    bool control = false;
    for (UChar& c : s) {
        if (c < u' ' || c == 0x7F) control = true;
        if (c == u'*' || c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'%' || c == u'$' || c == u':')
            c = u'_';
    }
    // Names that are empty, too long, made of dots or hold control characters give way to the
    // caller's number.
    if (s.empty() || s == u"." || s == u".." || control || s.size() > HtMaxLocalNameLength) s = IntToStr(Number);
    UString name = s;
    // Names are compared in lower case, so two that differ only in case do not overwrite each
    // other where the file system ignores case. The number goes before the extension and is added
    // to s, not to the last attempt: a.css, a_2.css, a_3.css.
    for (int32_t n = 2; !Used.insert(LowerCase(name)).second; ++n) {
        const size_t dot = s.rfind(u'.');
        name = dot == UString::npos || dot == 0 ? s + u"_" + IntToStr(n)
                                                : s.substr(0, dot) + u"_" + IntToStr(n) + s.substr(dot);
    }
    return name;
}

// An alternate sheet is refused even when its type is text/css; otherwise either the rel or the
// type is enough.
bool IsStyleSheetLink(const THtNode* E) {
    const UString rel = E->GetAttribute(u"rel");
    if (rel.starts_with(u"alternate")) return false;
    return SameText(rel, u"stylesheet") || SameText(E->GetAttribute(u"type"), u"text/css");
}

}  // namespace

// Changes the href and src attributes of this document itself, and they keep the local paths after
// the save.
void THtDocument::SavetoLocalFile(const UString& FileName, THtmlEncoding AEncoding) {
    const UString folder = FileName + u".files";
    const UString prefix = ExtractFileName(FileName) + u".files/";
    std::set<UString> used;
    std::map<UString, UString> named;  // a reference met again keeps its name
    auto nameFor = [&](const UString& Ref, int32_t Number) {
        auto it = named.find(Ref);
        if (it == named.end()) it = named.emplace(Ref, LocalName(Ref, Number, used)).first;
        return it->second;
    };
    bool folderMade = false;
    auto target = [&](const UString& Name) {
        // The folder is made when the first resource is ready to be written, so a page without
        // copied resources gets none.
        if (!folderMade) folderMade = ForceDirectories(folder);
        return folder + u"/" + Name;
    };
    IHtNodeListPtr links = XPath(u"//link");
    for (int32_t i = 0; links && i < links->GetCount(); ++i) {
        auto* e = dynamic_cast<TElement*>(links->GetNode(i));
        if (!e || !IsStyleSheetLink(e)) continue;
        const UString href = e->GetAttribute(u"href");
        if (href.empty()) continue;
        try {
            const UString text = GetURL(href, e);
            if (text.empty()) continue;
            const UString name = nameFor(href, i);
            StrtoFile(text, target(name));
            // The reference changes only after the file is written; if fetching or writing throws,
            // the element keeps its original address.
            e->SetAttribute(u"href", prefix + name);
        } catch (const Exception&) {
            // One resource that cannot be copied leaves the others to go.
        }
    }
    if (OnGetImage) {
        IHtNodeListPtr images = XPath(u"//img");
        for (int32_t i = 0; images && i < images->GetCount(); ++i) {
            auto* e = dynamic_cast<TElement*>(images->GetNode(i));
            if (!e) continue;
            const UString src = e->GetAttribute(u"src");
            if (src.empty() || src.starts_with(u"data")) continue;
            try {
                const std::vector<uint8_t> bytes = OnGetImage(this, src, e);
                if (bytes.empty()) continue;
                const UString name = nameFor(src, i);
                StrtoFileR(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), target(name));
                e->SetAttribute(u"src", prefix + name);
            } catch (const Exception&) {
            }
        }
    }
    SavetoFile(FileName, AEncoding);
}

// --- Image files

UString THtDocument::ImageListItem(TObject* ImageList, int32_t Index) const {
    return fCanvasClass->ImageListItemtoString(ImageList, Index);
}

std::vector<uint8_t> THtDocument::ImageListItemtoBytes(TObject* ImageList, int32_t Index) const {
    return fCanvasClass->ImageListItemtoBytes(ImageList, Index);
}

// A bmp file is loaded and converted to 24 bits a pixel; other files are returned byte for byte. A
// blank name or an rtl exception gives an empty result, so callers test for emptiness.
std::vector<uint8_t> THtDocument::ImageFiletoBytes(const UString& FileName) {
    if (Trim(FileName).empty()) return {};
    try {
        if (SameText(ExtractFileExt(FileName), u".bmp")) {
            vcl::TBitmap bmp;
            bmp.LoadFromFile(FileName);
            bmp.SetPixelFormat(vcl::pf24bit);
            return BitmaptoBytes(&bmp);
        }
        const std::string s = FileToStrA(FileName);
        return std::vector<uint8_t>(s.begin(), s.end());
    } catch (const Exception&) {
        return {};
    }
}

UString THtDocument::ImageFiletoString(const UString& FileName) {
    const std::vector<uint8_t> b = ImageFiletoBytes(FileName);
    UString s;
    s.reserve(b.size());
    // Each byte becomes one character from 0 to 255 without decoding, so the bytes can be taken
    // back out unchanged.
    for (uint8_t c : b) s += UChar(c);
    return s;
}

}  // namespace qmt
