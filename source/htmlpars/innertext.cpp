// Inner text: the text content of nodes, as shown and raw, and URL replacement in text.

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

// --- THtmlNode: text

namespace {

bool IsRawType(THTMLTokenType t) {
    return t == htScript || t == htStyle || t == htComment || t == htDirective || t == htCData;
}

bool IsTextBlockTag(UStringView t) {
    return InTags(t, {u"p", u"pre", u"blockquote", u"li", u"tr", u"div", u"h1", u"h2", u"h3", u"h4", u"h5"});
}

}  // namespace

// Gives the text a node contributes before its children are added. Links give nothing here because
// their text comes from their child nodes.
UString THtmlNode::InnerTextOwn() {
    if (fTag == u"br") return u"\r\n";
    if (fTag == u"a" || fTag == u"img" || IsRawType(TagType)) return UString();
    return fContent;
}

// Runs once all the children's text is in Text, since trimming and the empty test need the whole.
// An empty block adds no line break, but an empty cell still gets its tab.
void THtmlNode::InnerTextFinish(UString& Text) {
    if (!Text.empty() && IsTextBlockTag(fTag)) {
        Text = Trim(Text);
        bool first = false;
        // A block that comes first in a block or body parent gets no line break, and blank text
        // before it doesn't count. In a div holding p "a" and p "b", the first p gives "a" and the
        // second "\r\nb". Under any other parent the break is added even to a first child.
        if (THtmlNode* p = Parent(); p && (IsTextBlockTag(p->fTag) || p->fTag == u"body")) {
            first = true;
            for (int32_t i = NodeIndex() - 1; i >= 0 && first; --i) {
                const THtNode* s = ChildAt(p->fNodes, i);
                first = s && s->fTag.empty() && s->TagType == htUnknown && BlankString(s->fContent);
            }
        }
        if (!first) Text.insert(0, u"\r\n");
    }
    if ((fTag == u"td" || fTag == u"th") && fParent && fParent->LastChildTag() != this) Text += u'\t';
}

UString THtmlNode::InnerTextLoop() {
    struct TFrame {
        THtmlNode* N;
        int32_t I;
        UString Text;
    };
    std::vector<TFrame> stack;
    stack.push_back({this, 0, InnerTextOwn()});
    if (IsRawType(TagType) || fTag == u"noscript") stack.back().I = Count();
    for (;;) {
        TFrame& f = stack.back();
        if (f.I < f.N->Count()) {
            THtmlNode* c = static_cast<THtmlNode*>(ChildAt(f.N->fNodes, f.I++));
            if (!c) continue;
            TFrame child{c, 0, c->InnerTextOwn()};
            if (IsRawType(c->TagType) || c->fTag == u"noscript") child.I = c->Count();
            stack.push_back(std::move(child));
            continue;
        }
        f.N->InnerTextFinish(f.Text);
        if (stack.size() == 1) return std::move(f.Text);
        // The text is moved out before pop_back destroys its frame, then joins the parent's, which
        // keeps document order.
        UString t = std::move(f.Text);
        stack.pop_back();
        stack.back().Text += t;
    }
}

UString THtmlNode::GetInnerText() {
    TDepthGuard guard;
    // The depth counter is per thread and shared with the other users of TDepthGuard, so the
    // switch to the loop depends on all their nested calls.
    if (guard.Deep()) return InnerTextLoop();
    UString r = InnerTextOwn();
    if (IsRawType(TagType) || fTag == u"noscript") return r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* c = static_cast<THtmlNode*>(ChildAt(fNodes, i))) r += c->GetInnerText();
    InnerTextFinish(r);
    return r;
}

void THtmlNode::SetInnerText(const UString& Value) {
    // An untagged first child is kept and reused. The others are deleted from the end, so it stays
    // at index 0.
    THtNode* keep = Count() > 0 && ChildAt(fNodes, 0) && ChildAt(fNodes, 0)->fTag.empty() ? ChildAt(fNodes, 0)
                                                                                           : nullptr;
    while (Count() > (keep ? 1 : 0)) DeleteChild(ChildAt(fNodes, fNodes->Count() - 1));
    if (!keep) {
        THtmlNode* t = AddChild(GetElementClass(UString(), nullptr));
        t->fTag.clear();
        keep = t;
    }
    keep->SetContent(Value);
}

// Adds only what lies below this node; GetRawInnerText has already dealt with a childless text
// node.
UString THtmlNode::RawInnerTextLoop() {
    UString r;
    std::vector<std::pair<THtNode*, int32_t>> stack{{this, 0}};
    while (!stack.empty()) {
        auto& [n, i] = stack.back();
        if (i >= n->Count()) {
            stack.pop_back();
            continue;
        }
        THtNode* c = ChildAt(n->fNodes, i++);
        if (!c || IsRawType(c->TagType) || c->fTag == u"noscript") continue;
        if (c->fTag.empty()) r += c->fContent;
        // This may reallocate the stack and invalidate n and i, so it must stay the last use of
        // them in the pass.
        if (c->Count() > 0) stack.emplace_back(c, 0);
    }
    return r;
}

// Unlike GetInnerText, this joins the text nodes as they are, without trimming, line breaks or
// tabs.
UString THtmlNode::GetRawInnerText() {
    if (IsRawType(TagType) || fTag == u"noscript") return UString();
    // A text node gives its text.
    if (fTag.empty() && Count() == 0) return fContent;
    TDepthGuard guard;
    if (guard.Deep()) return RawInnerTextLoop();
    UString r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* c = static_cast<THtmlNode*>(ChildAt(fNodes, i))) r += c->GetRawInnerText();
    return r;
}

UString ReplaceTextURLs(const UString& Text, const THtReplaceURLFunc& Replace) {
    auto isAlnum = [](UChar c) { return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'); };
    // The final test of c is needed because strchr also finds the terminating zero of its string.
    auto isWordChar = [&](UChar c) { return isAlnum(c) || (c < 128 && std::strchr("%'+,-./:=@_", char(c)) && c); };
    UString r;
    r.reserve(Text.size());
    size_t i = 0;
    const size_t n = Text.size();
    while (i < n) {
        const size_t start = i;
        while (i < n && !isAlnum(Text[i])) ++i;
        r.append(Text, start, i - start);
        if (i >= n) break;
        const size_t ws = i;
        while (i < n && isWordChar(Text[i])) ++i;
        UString word = Text.substr(ws, i - ws);
        // A word starts with a letter or digit, so it is never empty and the search can begin at
        // 1. Only a dotted word takes in a query: "a.com?x=1" is one word, while "why?" ends
        // before the mark.
        const bool dotAfterFirst = word.find(u'.', 1) != UString::npos;
        if (i < n && Text[i] == u'?' && dotAfterFirst) {
            const size_t qs = i;
            while (i < n && Text[i] > u' ' && Text[i] <= 126 && Text[i] != u'"') ++i;
            word += Text.substr(qs, i - qs);
        }
        const UString low = LowerCase(word);
        bool isURL = low.starts_with(u"http://") || low.starts_with(u"https://") || low.starts_with(u"www.");
        if (!isURL && dotAfterFirst) {
            UStringView host(low);
            host = host.substr(0, std::min(host.find(u'/'), host.find(u'?')));
            static constexpr UStringView kDomains[] = {u".com", u".net", u".org", u".int", u".edu", u".gov"};
            for (UStringView d : kDomains) isURL = isURL || host.ends_with(d);
            // Any two characters after a final dot pass as a country ending: "site.de" has 7
            // characters and its dot at index 4.
            isURL = isURL || (host.size() >= 3 && host[host.size() - 3] == u'.');
        }
        if (!isURL || !Replace) {
            r += word;
            continue;
        }
        if (word.find(u"//") == UString::npos && !low.starts_with(u"http")) word.insert(0, u"http://");
        r += Replace(word);
    }
    return r;
}

}  // namespace qmt
