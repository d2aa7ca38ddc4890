// The document header: colour table, font table and style sheet.
#include <algorithm>
#include "htrtf.h"
#include "htrtf/internal.h"

namespace qmt {

using namespace qmt::rtl;

UString SafeFontName(const UString& Name) {
    UString r;
    r.reserve(Name.size());
    for (UChar c : Name)
        if (c >= u' ' && UStringView(u"\"';\\<>{}").find(c) == UStringView::npos) r.push_back(c);
    return Trim(r);
}

void TRTFParser::ReadColorTable() {
    // The entries start at the first control word (a leading ";" is the "auto" entry).
    while (Tokenizer->Token.CType != rtGroupEnd && Tokenizer->Token.CType != rtControlword)
        if (!Next()) return;
    uint32_t red = 0, green = 0, blue = 0;
    const auto component = [](int32_t n) { return static_cast<uint32_t>(std::clamp(n, 0, 255)); };
    while (Tokenizer->Token.CType != rtGroupEnd) {
        const TRTFToken& t = Tokenizer->Token;
        switch (t.CType) {
            case rtControlword:
                if (t.Name == u"red")
                    red = component(t.Param);
                else if (t.Name == u"green")
                    green = component(t.Param);
                else if (t.Name == u"blue")
                    blue = component(t.Param);
                break;
            case rtSemicolon:
            case rtString:
            case rtUString:
                for (size_t n = std::count(t.Name.begin(), t.Name.end(), u';'); n > 0; --n)
                    ColorTable.push_back((red << 16) | (green << 8) | blue);
                break;
            case rtGroupStart:
                PushState();
                if (!Next()) return;
                SkipGroup();
                break;
            default:
                break;
        }
        if (!Next()) return;
    }
    PopState();
}

void TRTFParser::ReadFontTable() {
    while (Next()) {
        switch (Tokenizer->Token.CType) {
            case rtGroupEnd:
                PopState();
                return;
            case rtGroupStart:
                if (!ReadFont(true)) return;
                break;
            case rtControlword:
                // A table without inner groups; it ends at the group end.
                if (!ReadFont(false)) return;
                PopState();
                return;
            default:
                break;  // text, symbols and semicolons between fonts
        }
    }
}

// From the font's group start (InGroup) or its first control word. Without
// a group a ";" ends each font, and the table's group end is left current.
// False at the end of the text.
bool TRTFParser::ReadFont(bool InGroup) {
    int32_t number = 0;
    int32_t codePage = 0;
    UString name;
    bool started = false;
    const auto addFont = [&] {
        if (!started) return;
        auto* font = new TRTFFont;
        font->FontName = SafeFontName(name);
        font->Codepage = codePage;
        const int32_t position = FontTable->AddObject(IntToStr(number), font);
        FFontIndex.emplace(number, position);  // the first font of a number wins
        number = codePage = 0;
        name.clear();
        started = false;
    };
    if (InGroup && !Next()) return false;
    while (true) {
        const TRTFToken& t = Tokenizer->Token;
        switch (t.CType) {
            case rtGroupEnd:
                addFont();
                return true;
            case rtControlword:
                started = true;
                if (t.Name == u"f")
                    number = t.Param;
                else if (t.Name == u"fcharset")
                    codePage = RTFCharsetCodePage(t.Param);
                break;
            case rtString:
            case rtUString:
            case rtSemicolon:
                started = true;
                name += t.Name;
                if (!InGroup && t.Name.find(u';') != UString::npos) addFont();
                break;
            case rtGroupStart:
                PushState();
                if (!Next()) return false;
                SkipGroup();
                break;
            default:
                break;
        }
        if (!Next()) {
            addFont();
            return false;
        }
    }
}

void TRTFParser::ReadStyleSheet() {
    if (!Next()) return;
    while (Tokenizer->Token.CType != rtGroupEnd) {
        if (Tokenizer->Token.CType == rtGroupStart) ReadStyle();
        if (!Next()) return;
    }
    PopState();
}

// From the style's group start to its group end; kept only when it has an "s" word.
void TRTFParser::ReadStyle() {
    auto style = std::make_unique<TRTFSection>();
    bool numbered = false;
    int32_t number = 0;
    while (Next()) {
        const TRTFToken& t = Tokenizer->Token;
        if (t.CType == rtGroupEnd) break;
        if (t.CType == rtGroupStart) {
            PushState();
            if (!Next()) return;
            SkipGroup();
            continue;
        }
        if (t.CType != rtControlword) continue;  // the style's name
        const UString& w = t.Name;
        const int32_t N = t.Param;
        if (w == u"b") {
            style->AddProperty(u"font-weight", N != 0 ? u"bold" : u"");
        } else if (w == u"cf") {
            if (ColorNumberValid(N) && ColorTable[static_cast<size_t>(N - 1)] != 0)
                style->AddProperty(u"color", ColorHex(N));
        } else if (w == u"caps") {
            if (N > 0) style->AddProperty(u"text-transform", u"uppercase");
        } else if (w == u"fs") {
            style->AddProperty(u"font-size", IntToStr(N / 2) + u"pt");
        } else if (w == u"fi") {
            style->AddProperty(u"text-indent", IntToStr(N / 20) + u"pt");
        } else if (w == u"f") {
            if (const TRTFFont* font = FontForFamily(N)) style->AddProperty(u"font-family", font->FontName);
        } else if (w == u"highlight") {
            if (ColorNumberValid(N)) style->AddProperty(u"background-color", ColorHex(N));
        } else if (w == u"i") {
            style->AddProperty(u"font-style", N != 0 ? u"italic" : u"");
        } else if (w == u"qr" || w == u"qc" || w == u"ql" || w == u"qj") {
            style->AddProperty(u"text-align", w == u"qr"   ? u"right"
                                              : w == u"qc" ? u"center"
                                              : w == u"ql" ? u"left"
                                                           : u"justify");
        } else if (w == u"s") {
            numbered = true;
            number = N;
        } else if (w == u"ul") {
            style->AddProperty(u"text-decoration", u"underline");
        } else if (w == u"ulnone") {
            style->AddProperty(u"text-decoration", u"");
        }
    }
    if (!numbered) return;
    const UString key = u"s" + IntToStr(number);
    int32_t index = 0;
    if (Styles->Find(key, index))
        Styles->SetObjects(index, style.release());
    else
        Styles->AddObject(key, style.release());
}

}  // namespace qmt
