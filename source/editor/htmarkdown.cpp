#include "htmarkdown.h"
#include <algorithm>
#include "htmlpars.h"

using namespace qmt::rtl;

namespace qmt {

QMT_IMPLEMENT_CLASS(TMDParser, TObject)

namespace {

constexpr int32_t kMaxLevel = 0xFFFF;

uint16_t Saturated16(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, kMaxLevel)); }

bool IsBlankChar(UChar c) { return c <= u' '; }

// True when the text holds at least one Mark and nothing but Marks and blanks.
bool OnlyMarks(UStringView s, UChar Mark) {
    bool seen = false;
    for (UChar c : s) {
        if (c == Mark)
            seen = true;
        else if (c != u' ' && c != u'\t')
            return false;
    }
    return seen;
}

// A tab is one level and restarts the count of spaces; four spaces in a row are one.
int32_t IndentLevel(UStringView s) {
    int32_t level = 0, spaces = 0;
    for (UChar c : s) {
        if (c == u'\t') {
            ++level;
            spaces = 0;
        } else if (c == u' ') {
            if (++spaces == 4) {
                ++level;
                spaces = 0;
            }
        } else {
            break;
        }
    }
    return level;
}

// The line without its first indentation level: up to a tab, or four spaces.
UStringView DropFirstLevel(UStringView s) {
    size_t spaces = 0;
    while (spaces < s.size() && spaces < 4) {
        if (s[spaces] == u'\t') return s.substr(spaces + 1);
        if (s[spaces] != u' ') break;
        ++spaces;
    }
    return spaces == 4 ? s.substr(4) : s;
}

// Position of the first "." of an ordered-list line: at least one character
// before it, all of them tabs, spaces or digits; npos otherwise.
size_t OrderedListDot(UStringView s) {
    const size_t dot = s.find(u'.');
    if (dot == UStringView::npos || dot == 0) return UStringView::npos;
    for (size_t i = 0; i < dot; ++i)
        if (s[i] != u'\t' && s[i] != u' ' && !IsAsciiDigit(s[i])) return UStringView::npos;
    return dot;
}

// Answers "the first match at or after Start" for starts that never go back,
// scanning each character at most once in all.
struct TNextMatch {
    size_t From = 0;
    size_t At = 0;
    bool Valid = false;

    template <class TPred>
    size_t Find(size_t Start, size_t N, TPred Match) {
        if (Valid && Start >= From && Start <= At) return At;
        size_t j = Start;
        while (j < N && !Match(j)) ++j;
        From = Start;
        At = j;
        Valid = true;
        return j;
    }
};

// Characters the inline converter looks at; everything else is copied in runs.
bool IsInlineMark(UChar c) {
    switch (c) {
        case u'&': case u'*': case u'_': case u'<': case u'>': case u'~': case u'!': case u'[': case u'`':
            return true;
        default:
            return false;
    }
}

}  // namespace

TMDParser::TMDParser(const UString& AText) {
    const size_t n = AText.size();
    size_t i = 0;
    while (i < n) {
        size_t e = i;
        while (e < n && AText[e] != u'\r' && AText[e] != u'\n') ++e;
        Lines.emplace_back();
        Lines.back().s.assign(AText, i, e - i);
        // CR, LF and CR LF each end a line.
        if (e < n) e += AText[e] == u'\r' && e + 1 < n && AText[e + 1] == u'\n' ? 2 : 1;
        i = e;
        GetLineType();
    }
}

TMDLineType TMDParser::PrevLineType() const {
    return Lines.size() >= 2 ? Lines[Lines.size() - 2].LType : mlBlankLine;
}

void TMDParser::LevelUp(TMDLineType AType) {
    if (Lines.size() >= 2) {
        Lines[Lines.size() - 2].LType = AType;
        Lines.pop_back();
    } else {
        Lines.back().LType = AType;
    }
}

void TMDParser::AddLink(UStringView AText) {
    const size_t cut = AText.find(u"]:");
    const UString id = LowerCase(AText.substr(1, cut - 1));
    // The first definition of an id is the one links find.
    if (fLinkIndex.ValueOf(id) < 0) fLinkIndex.Add(id, fLinks.Count());
    fLinks.Add(id + u"=" + Trim(AText.substr(cut + 2)));
}

void TMDParser::GetLineType() {
    TMDLine& L = Lines.back();
    L.Param = 0;
    L.LType = mlNone;
    L.QuoteLevel = Saturated16(LastQuoteLevel);
    const bool quoted = !L.s.empty() && L.s[0] == u'>';
    if (quoted) {
        int32_t level = 0;
        size_t i = 0;
        while (i < L.s.size() && L.s[i] == u'>') {
            level = std::min(level + 1, kMaxLevel);
            ++i;
            for (int32_t k = 0; k < 3 && i < L.s.size() && L.s[i] == u' '; ++k) ++i;
        }
        L.s.erase(0, i);
        L.QuoteLevel = Saturated16(level);
    }
    LastQuoteLevel = L.QuoteLevel;

    if (std::all_of(L.s.begin(), L.s.end(), IsBlankChar)) {
        L.LType = mlBlankLine;
        if (!quoted) LastQuoteLevel = 0;
        InHTMLBlock = false;
        return;
    }

    if (!InHTMLBlock) {
        L.Ident = Saturated16(IndentLevel(L.s));
        const UString text = Trim(L.s);
        if (L.Ident == 0 && OnlyMarks(text, u'=')) {
            LevelUp(mlH1Line);
            return;
        }
        if (L.Ident == 0 && OnlyMarks(text, u'-')) {
            const TMDLineType prev = PrevLineType();
            // An underline under a plain line outside any quote makes a heading too.
            const bool underline = quoted || (prev == mlNone && L.QuoteLevel == 0);
            if (!quoted) LastQuoteLevel = 0;
            if (prev == mlBlankLine) {
                L.LType = mlHRuler;
            } else if (underline) {
                LevelUp(mlH2Line);
                return;
            }
        } else if (L.Ident == 0 && (OnlyMarks(text, u'_') || OnlyMarks(text, u'*'))) {
            L.LType = mlHRuler;
            if (!quoted) LastQuoteLevel = 0;
        } else if (L.Ident == 0 && text[0] == u'#') {
            L.LType = mlHeader;
            UString s = TrimLeft(L.s);
            size_t hashes = 0;
            while (hashes < s.size() && s[hashes] == u'#') ++hashes;
            size_t end = s.size();
            while (end > hashes && s[end - 1] == u'#') --end;
            L.Param = Saturated16(static_cast<int32_t>(std::min<size_t>(hashes, kMaxLevel)));
            L.s = s.substr(hashes, end - hashes);
        } else if (text.size() >= 2 && (text[0] == u'+' || text[0] == u'*' || text[0] == u'-') && text[1] == u' ') {
            L.LType = mlList;
        } else if (OrderedListDot(L.s) != UStringView::npos) {
            L.LType = mlOrderedList;
        } else if (L.Ident == 0 && text[0] == u'[' && text.find(u"]:") != UString::npos) {
            AddLink(text);
            Lines.pop_back();
            return;
        }
    }

    if (!InHTMLBlock && L.s[0] == u'<' && PrevLineType() == mlBlankLine) InHTMLBlock = true;
    if (InHTMLBlock) {
        L.LType = mlHTML;
    } else {
        const size_t n = L.s.size();
        L.AddLineBreak = n >= 2 && IsBlankChar(L.s[n - 1]) && IsBlankChar(L.s[n - 2]);
    }
}

void TMDParser::CloseLists(std::vector<UStringView>& AStack, int32_t& AListDepth) {
    while (!AStack.empty()) {
        OutStream->Add(u"</li>\r\n").Add(AStack.back()).Add(u"\r\n");
        AStack.pop_back();
    }
    AListDepth = 0;
}

void TMDParser::Render() {
    OutStream = std::make_unique<TFastString>(65535);
    TFastString& out = *OutStream;
    int32_t quoteDepth = 0, listDepth = 0;
    bool inCode = false;
    std::vector<UStringView> closing;  // the closing tags of the open lists, innermost last

    if (!Lines.empty() && Lines[0].LType == mlNone) out.Add(u"<p>");
    for (size_t i = 0; i < Lines.size(); ++i) {
        const TMDLine& L = Lines[i];
        TMDLineType t = L.LType;
        for (; quoteDepth < L.QuoteLevel; ++quoteDepth) out.Add(u"<blockquote>\r\n");
        for (; quoteDepth > L.QuoteLevel; --quoteDepth) out.Add(u"</blockquote>\r\n");

        const bool listItem = t == mlOrderedList || t == mlList;
        if (listItem && L.Ident > listDepth) t = mlNone;
        if (t == mlNone && L.Ident > listDepth && !inCode) {
            out.Add(u"<pre><code>\r\n");
            inCode = true;
        } else if (L.Ident <= listDepth && inCode) {
            out.Add(u"</code></pre>\r\n");
            inCode = false;
        }
        if (L.Ident == 0 && t != mlBlankLine && t != mlOrderedList && t != mlList) CloseLists(closing, listDepth);

        switch (t) {
            case mlNone:
                if (inCode)
                    HtmlEncodeTo(out, DropFirstLevel(L.s));
                else
                    EscapeTo(out, L.s);
                out.Add(u"\r\n");
                break;
            case mlHTML:
                out.Add(L.s).Add(u"\r\n");
                break;
            case mlBlankLine:
                out.Add(i + 1 < Lines.size() && Lines[i + 1].LType == mlNone && !inCode ? u"<p>" : u"\r\n");
                break;
            case mlH1Line:
            case mlH2Line: {
                const UStringView level = t == mlH1Line ? u"1" : u"2";
                out.Add(u"<h").Add(level).Add(u">");
                EscapeTo(out, L.s);
                out.Add(u"</h").Add(level).Add(u">\r\n");
                break;
            }
            case mlHeader: {
                const UString level = IntToStr(L.Param);
                out.Add(u"<h").Add(level).Add(u">");
                EscapeTo(out, L.s);
                out.Add(u"</h").Add(level).Add(u">\r\n");
                break;
            }
            case mlHRuler:
                out.Add(u"<hr/>\r\n");
                break;
            case mlOrderedList:
            case mlList: {
                const UString item = t == mlOrderedList ? L.s.substr(OrderedListDot(L.s) + 1) : Trim(L.s).substr(1);
                const int32_t d = L.Ident;
                if (listDepth < d + 1) {
                    out.Add(t == mlOrderedList ? u"<ol>\r\n" : u"<ul>\r\n");
                    closing.push_back(t == mlOrderedList ? u"</ol>" : u"</ul>");
                } else if (listDepth > d + 1) {
                    for (int32_t k = listDepth - d - 1; k > 0 && !closing.empty(); --k) {
                        out.Add(closing.back()).Add(u"\r\n");
                        closing.pop_back();
                    }
                }
                if (d + 1 == listDepth) out.Add(u"</li>\r\n");
                out.Add(u"<li>");
                EscapeTo(out, item);
                listDepth = d + 1;
                break;
            }
        }
        if (L.AddLineBreak) out.Add(u"<br/>");
    }
    CloseLists(closing, listDepth);
    for (; quoteDepth > 0; --quoteDepth) out.Add(u"</blockquote>\r\n");
}

UString TMDParser::Escape(UStringView AText) {
    TFastString out(1024);
    EscapeTo(out, AText);
    return out.AsString();
}

void TMDParser::EscapeTo(TFastString& Out, UStringView s) {
    const size_t n = s.size();
    const auto escaped = [&](size_t j) { return j > 0 && s[j - 1] == u'\\'; };
    const auto closeBracket = [&](size_t j) { return s[j] == u']' && !escaped(j); };
    TNextMatch bracket, idBracket, paren, tick, doubleTick;
    // Many "[" can share one "]": what follows it is looked at once.
    size_t cachedClose = UStringView::npos, cachedAfter = 0;
    size_t cachedIdOpen = UStringView::npos;
    int32_t cachedLink = -1;

    // A link or image whose "[" is at Open; false when the text there is none.
    const auto tryLink = [&](size_t Open, bool Image, size_t& Next) -> bool {
        const size_t close = bracket.Find(Open + 1, n, closeBracket);
        if (close >= n) return false;
        const UStringView text = s.substr(Open + 1, close - Open - 1);
        if (close != cachedClose) {
            cachedClose = close;
            cachedAfter = close + 1;
            while (cachedAfter < n && IsBlankChar(s[cachedAfter])) ++cachedAfter;
        }
        const size_t after = cachedAfter;
        if (after < n && s[after] == u'(') {
            const size_t end = paren.Find(after + 1, n, [&](size_t j) { return s[j] == u')'; });
            if (end >= n) return false;
            const UStringView inner = s.substr(after + 1, end - after - 1);
            const size_t quote = inner.find(u'"');
            const UStringView target = inner.substr(0, quote);
            const UStringView title = quote == UStringView::npos ? UStringView() : inner.substr(quote);
            if (Image) {
                Out.Add(u"<img src=\"").Add(target).Add(u"\"");
                if (!text.empty()) {
                    Out.Add(u" alt=\"");
                    HtmlEncodeAttrTo(Out, text);
                    Out.Add(u"\"");
                }
                if (!title.empty()) Out.Add(u" title=").Add(title);
                Out.Add(u"/>");
            } else {
                Out.Add(u"<a href=\"").Add(target).Add(u"\"");
                if (!title.empty()) Out.Add(u" title=").Add(title);
                Out.Add(u">");
                EscapeTo(Out, text);
                Out.Add(u"</a>");
            }
            Next = end + 1;
            return true;
        }
        if (after < n && s[after] == u'[') {
            const size_t idClose = idBracket.Find(after + 1, n, closeBracket);
            if (idClose >= n) return false;
            if (after != cachedIdOpen) {
                cachedIdOpen = after;
                const UStringView id = idClose == after + 1 ? text : s.substr(after + 1, idClose - after - 1);
                cachedLink = fLinkIndex.ValueOf(LowerCase(id));
            }
            if (cachedLink < 0) return false;
            const UString def = fLinks.Strings(cachedLink);
            const UStringView value = UStringView(def).substr(def.find(u'=') + 1);
            const size_t space = value.find(u' ');
            UStringView target = value.substr(0, space);
            if (target.size() >= 2 && target.front() == u'<' && target.back() == u'>')
                target = target.substr(1, target.size() - 2);
            UString title = space == UStringView::npos ? UString() : Trim(value.substr(space + 1));
            title = title.size() >= 2 ? title.substr(1, title.size() - 2) : UString();
            if (Image) {
                Out.Add(u"<img src=\"").Add(target).Add(u"\"");
                if (!title.empty()) Out.Add(u" title=\"").Add(title).Add(u"\"");
                if (!text.empty()) {
                    Out.Add(u" alt=\"");
                    HtmlEncodeAttrTo(Out, text);
                    Out.Add(u"\"");
                }
                Out.Add(u"/>");
            } else {
                Out.Add(u"<a href=\"").Add(target).Add(u"\"");
                if (!title.empty()) Out.Add(u" title=\"").Add(title).Add(u"\"");
                Out.Add(u">");
                EscapeTo(Out, text);
                Out.Add(u"</a>");
            }
            Next = idClose + 1;
            return true;
        }
        return false;
    };

    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && !IsInlineMark(s[run])) ++run;
        if (run > i) {
            Out.Add(s.substr(i, run - i));
            i = run;
            if (i >= n) break;
        }
        const UChar c = s[i];
        switch (c) {
            case u'&': {
                const size_t semi = s.substr(i + 1, 7).find(u';');
                if (semi != UStringView::npos) {
                    Out.Add(s.substr(i, semi + 2));  // a character reference, kept as written
                    i += semi + 2;
                } else {
                    Out.Add(u"&amp;");
                    ++i;
                }
                break;
            }
            case u'*':
            case u'_':
                if (escaped(i)) {
                    Out.AddChar(c);
                    ++i;
                } else if (i + 1 < n && s[i + 1] == c) {
                    fBold = !fBold;
                    Out.Add(fBold ? u"<strong>" : u"</strong>");
                    i += 2;
                } else {
                    fEM = !fEM;
                    Out.Add(fEM ? u"<em>" : u"</em>");
                    ++i;
                }
                break;
            case u'<':
                Out.Add(i + 1 < n && s[i + 1] == u' ' ? u"&lt;" : u"<");
                ++i;
                break;
            case u'>':
                Out.Add(i > 0 && s[i - 1] == u' ' ? u"&gt;" : u">");
                ++i;
                break;
            case u'~':
                if (!escaped(i) && i + 1 < n && s[i + 1] == u'~') {
                    fStrikeout = !fStrikeout;
                    Out.Add(fStrikeout ? u"<s>" : u"</s>");
                    i += 2;
                } else {
                    Out.AddChar(c);
                    ++i;
                }
                break;
            case u'!':
            case u'[': {
                size_t next = 0;
                const bool image = c == u'!';
                if (image ? i + 1 < n && s[i + 1] == u'[' && tryLink(i + 1, true, next)
                          : !escaped(i) && tryLink(i, false, next)) {
                    i = next;
                } else {
                    // Not a link: the text is written as it stands and read on.
                    Out.AddChar(c);
                    ++i;
                }
                break;
            }
            case u'`': {
                if (escaped(i)) {
                    Out.AddChar(c);
                    ++i;
                    break;
                }
                const bool pair = i + 1 < n && s[i + 1] == u'`';
                const size_t from = i + (pair ? 2 : 1);
                const size_t close =
                    pair ? doubleTick.Find(from, n, [&](size_t j) { return s[j] == u'`' && j + 1 < n && s[j + 1] == u'`'; })
                         : tick.Find(from, n, [&](size_t j) { return s[j] == u'`'; });
                if (close >= n) {
                    // An unclosed span is plain text.
                    Out.Add(s.substr(i, from - i));
                    i = from;
                } else {
                    HtmlEncodeTo(Out, s.substr(from, close - from));
                    i = close + (pair ? 2 : 1);
                }
                break;
            }
            default:
                Out.AddChar(c);
                ++i;
        }
    }
}

}  // namespace qmt
