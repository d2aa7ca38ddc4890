// What elements take in while they are parsed: the attributes, style
// elements into the document's sheet (through the shared sheet cache),
// scripts into the script adapter, linked style sheets, and the
// attributes of a nested body, which belong to the document.
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htutils.h"

namespace qmt {

using namespace qmt::rtl;
// Literals compared with tags and names are views: their length is known when compiled.
using namespace std::literals;

namespace {

// The text of a style element without the comment or CDATA markers, which
// are cut by length.
UString StyleText(const UString& Raw) {
    UString s = Trim(Raw);
    auto cut = [&](size_t Front, size_t Back) { return s.size() >= Front + Back ? s.substr(Front, s.size() - Front - Back) : UString(); };
    if (s.starts_with(u"<!--")) return cut(4, 3);
    if (s.starts_with(u"<![CDATA[")) return cut(9, 3);
    return s;
}

// The sheet of Text in Cache under Key, parsed on first use; Url is where
// the sheet's imports are read from.
TCSSStyleSheet* CachedSheet(TSelfStyles* Cache, const UString& Key, const UString& Url, const UString& Text) {
    TCSSStyleSheet* sheet = nullptr;
    if (Cache->FindSS(Key, sheet)) return sheet;
    auto* parsed = new TCSSStyleSheet();
    parsed->URL = Url;
    parsed->Parse(Text, -1, false);
    return Cache->AddSS(Key, parsed);
}

bool StartsText(UStringView s, UStringView Prefix) {
    return s.size() >= Prefix.size() && SameText(s.substr(0, Prefix.size()), Prefix);
}

}  // namespace

void TElement::ParseAttributes(THtmlParser& HP) {
    // A nested body's attributes are the document's.
    if (fTag == u"xbody"sv && Document && Document != this) {
        Document->ParseAttributes(HP);
        return;
    }
    THtmlNode::ParseAttributes(HP);
    if (!Document) {
        TStyledHTMLNode::ParseAttributes(HP);
        return;
    }
    if (fTag == sStyle) {
        const bool css = !HasAttribute(u"type") || SameText(GetAttribute(u"type"), u"text/css");
        if (css) {
            const UString text = StyleText(fContent);
            Document->AssignSharedSheet(CachedSheet(HtGlobalStyles(), text, UString(), text));
        }
    } else if (fTag == sScript) {
        const UString src = GetAttribute(u"src");
        const UString text = src.empty() ? fContent : Document->GetURL(src, this);
        // An empty inline block still tells the adapter the page has script.
        if (!text.empty() || src.empty())
            if (THtScriptAdapter* a = Document->ScriptAdapter()) a->AddScript(text, GetAttribute(u"type"));
    }
    if (!fAttributes || fAttributes->Count() == 0) return;
    if (fTag == u"link"sv) {
        const UString rel = GetAttribute(u"rel");
        if (SameText(GetAttribute(u"type"), u"text/css") || SameText(rel, u"stylesheet")) {
            bool skip = false;
            if (HasAttribute(u"media")) {
                const UString media = Trim(GetAttribute(u"media"));
                int32_t m = 0;
                if (!SameText(media, u"all") && IsEnum2(u"cm", media, EnumInfo<TCSSMedia>(), m) &&
                    TCSSMedia(m) != Document->Media)
                    skip = true;
            }
            const UString href = GetAttribute(u"href");
            if (href.empty() || StartsText(rel, u"alternate")) skip = true;
            if (!skip) {
                // Parsed once for all the documents that link the same text
                // from the same place; the length keeps URL and text apart.
                const UString text = Document->GetURL(href, this);
                if (!text.empty())
                    Document->AssignSharedSheet(
                        CachedSheet(HtLinkedStyles(), IntToStr(int64_t(href.size())) + u':' + href + text, href, text));
            }
        }
    }
    const std::vector<THtAttribute> list = fAttributes->List;
    for (const THtAttribute& a : list) ParseAttribute(a.Name, a.Value);
}

void TElement::ParseAttribute(const UString& Param, const UString& Value) {
    TStyledHTMLNode::ParseAttribute(Param, Value);
    if (Param == u"link"sv && fTag == u"body"sv && Document) Document->Styles->Parse(u"a {color: " + Value + u";}", -1, false);
}

}  // namespace qmt
