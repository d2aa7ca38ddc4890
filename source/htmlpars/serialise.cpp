// Serialisation: escaping of text and attributes and writing of nodes as HTML.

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

// Indexed by code units below 256. An entry is the number of units the escape adds, and 0 means
// the character is copied: "&" becomes "&amp;", five units for one, so its entry is 4. Until
// htmlpars_Initialization fills the table, nothing in this range is escaped.
uint8_t HtmlEncodeTable[256];
// Also escapes the double quotation mark but not the apostrophe, so values encoded with it must
// stand in double quotes, as WriteStart puts them.
uint8_t HtmlEncodeAttrTable[256];

namespace htmlpars_internal {

thread_local int32_t tWriteDepth = 0;

}  // namespace htmlpars_internal

// --- THtmlNode: serialisation

namespace {

// Writes S escaped into Out (anything with append(const UChar*, size_t)):
// runs of plain characters go in one piece. Attr selects the attribute table
// (quotation marks escaped, surrogates copied).
template <class TOut>
void EncodeInto(TOut& Out, UStringView S, bool Attr) {
    const uint8_t* table = Attr ? HtmlEncodeAttrTable : HtmlEncodeTable;
    const UChar* p = S.data();
    const UChar* end = p + S.size();
    // The units from run up to p are plain and not yet written. Each escape must flush them first
    // and then set run behind the character it replaced, or text would be lost or written twice.
    const UChar* run = p;
    auto flush = [&](const UChar* q) {
        if (q > run) Out.append(run, size_t(q - run));
    };
    while (p < end) {
        const UChar c = *p;
        if (c < 256) {
            if (table[c] == 0) {
                ++p;
                continue;
            }
            flush(p);
            // Only characters with an entry other than 0 get here, and of these just 0xA0 is left
            // to the default. A new table entry therefore needs its own case, or it would come out
            // as a no-break space.
            switch (c) {
                case u'"': Out.append(u"&quot;", 6); break;
                case u'&': Out.append(u"&amp;", 5); break;
                case u'<': Out.append(u"&lt;", 4); break;
                case u'>': Out.append(u"&gt;", 4); break;
                default: Out.append(u"&nbsp;", 6); break;
            }
            run = ++p;
            continue;
        }
        if (Attr || !IsSurrogate(c)) {
            ++p;
            continue;
        }
        flush(p);
        if (IsHighSurrogate(c) && p + 1 < end && IsLowSurrogate(p[1])) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written with six hex
            // digits as "&#x01F600;". Those ten units for two are the 8 extra that EncodeOverhead
            // counts.
            const uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            static constexpr char16_t kHex[] = u"0123456789ABCDEF";
            UChar buf[10] = {u'&', u'#', u'x'};
            for (int k = 0; k < 6; ++k) buf[3 + k] = kHex[(cp >> (4 * (5 - k))) & 0xF];
            buf[9] = u';';
            Out.append(buf, 10);
            p += 2;
        } else {
            // A surrogate without its partner is no character, so the replacement character stands
            // in for it: eight units for one.
            Out.append(u"&#xFFFD;", 8);
            ++p;
        }
        run = p;
    }
    flush(p);
}

// Gives TFastString the append call that EncodeInto expects, so the same code fills a string or
// the builder. It holds only a reference, so the builder must outlive it.
struct TFastStringOut {
    TFastString& FS;
    void append(const UChar* p, size_t n) { FS.Add(UStringView(p, n)); }
};

// Has to agree with what EncodeInto writes, since Encode returns the text unchanged when the
// result is 0. "a<b" gives 3. The sum runs in 64 bits and is capped on return.
int32_t EncodeOverhead(UStringView S, bool Attr) {
    const uint8_t* table = Attr ? HtmlEncodeAttrTable : HtmlEncodeTable;
    int64_t extra = 0;
    for (size_t i = 0; i < S.size(); ++i) {
        const UChar c = S[i];
        if (c < 256) {
            extra += table[c];
        } else if (!Attr && IsSurrogate(c)) {
            if (IsHighSurrogate(c) && i + 1 < S.size() && IsLowSurrogate(S[i + 1])) {
                extra += 8;
                ++i;
            } else {
                extra += 7;
            }
        }
    }
    return int32_t(std::min<int64_t>(extra, std::numeric_limits<int32_t>::max()));
}

UString Encode(const UString& S, int32_t ExtraLength, bool Attr) {
    if (S.empty()) return S;
    // A negative ExtraLength asks for a count here. A caller's 0 does not skip the encoding; it
    // only reserves no extra room.
    if (ExtraLength < 0) {
        ExtraLength = EncodeOverhead(S, Attr);
        if (ExtraLength == 0) return S;
    }
    UString r;
    // Only a hint: the caller's count is never trusted as a size.
    r.reserve(S.size() + size_t(std::min<int64_t>(ExtraLength, int64_t(S.size()) * 9)));
    EncodeInto(r, S, Attr);
    return r;
}

}  // namespace

UString HtmlEncode(const UString& S, int32_t ExtraLength) { return Encode(S, ExtraLength, false); }
UString HtmlEncodeAttr(const UString& S, int32_t ExtraLength) { return Encode(S, ExtraLength, true); }
int32_t HtmlEncodeNodeOverhead(UStringView S) { return EncodeOverhead(S, false); }

void HtmlEncodeTo(TFastString& FS, UStringView S) {
    TFastStringOut out{FS};
    EncodeInto(out, S, false);
}

void HtmlEncodeAttrTo(TFastString& FS, UStringView S) {
    TFastStringOut out{FS};
    EncodeInto(out, S, true);
}

namespace {

// Comments, directives and CDATA go out unescaped, because the tokenizer reads them without
// decoding references. Only text is escaped.
void WriteByType(TFastString& FS, const THtNode* N) {
    switch (N->TagType) {
        case htComment: FS.Add(u"<!--").Add(N->fContent).Add(u"-->"); break;
        case htDirective: FS.Add(u"<?").Add(N->fContent).Add(u"?>"); break;
        case htCData: FS.Add(u"<![CDATA[").Add(N->fContent).Add(u"]]>"); break;
        default: HtmlEncodeTo(FS, N->fContent); break;
    }
}

}  // namespace

// True tells the caller to write the children and then call WriteClose; on false the node is
// complete. In that case any children are not visited, so NoteHtmlBelow searches them for an html
// tag that no later WriteOpen would meet.
bool THtmlNode::WriteOpen(TFastString& FS) {
    const bool children = WriteStart(FS);
    if (FS.NoteHtmlTag && !FS.HtmlTagNoted) {
        if (fTag == u"html")
            FS.HtmlTagNoted = true;
        else if (!children)
            NoteHtmlBelow(FS);
    }
    return children;
}

void THtmlNode::NoteHtmlBelow(TFastString& FS) const {
    if (FS.NoteHtmlTag && !FS.HtmlTagNoted && Count() > 0 && FindNode(u"html")) FS.HtmlTagNoted = true;
}

bool THtmlNode::WriteStart(TFastString& FS) {
    if (fTag.empty()) {
        WriteByType(FS, this);
        // Without a tag, only a node that has no parent goes on to its children.
        return !fParent && Count() > 0;
    }
    // The body is written as it stands, just as ReadBody took it: escaping would turn "a<b" in a
    // script into different code. Child nodes are not written.
    if (fTag == sScript || fTag == sStyle) {
        FS.AddChar(u'<').Add(fTag);
        if (fAttributes && fAttributes->Count() > 0) fAttributes->FastAsString(FS);
        FS.AddChar(u'>').Add(fContent).Add2Char(u'<', u'/').Add(fTag).AddChar(u'>');
        return false;
    }
    if (!fAttributes && !fNodes) {
        if (TagType == htComment || fTag == u"!")
            FS.Add(u"<!--").Add(fContent).Add(u"-->");
        else if (TagType == htDirective || fTag == u"?")
            FS.Add(u"<?").Add(fContent).Add(u"?>");
        else if (IsVoidTag(fTag))
            FS.AddChar(u'<').Add(fTag).Add2Char(u'/', u'>');
        else
            FS.AddChar(u'<').Add(fTag).Add2Char(u'>', u'<').AddChar(u'/').Add(fTag).AddChar(u'>');
        return false;
    }
    // A tagged node without a parent that gets this far writes its children but no tags of its
    // own; WriteClose makes the same test, so start and end tags stay paired.
    if (fParent) {
        FS.AddChar(u'<').Add(fTag);
        // The charset comes from FS.Charset and not from the node, and none of the node's own
        // attributes is written.
        if (fTag == u"meta" && fAttributes && SameText(fAttributes->GetAttribute(u"http-equiv"), u"content-type")) {
            if (FS.Charset.empty())
                FS.Add(u" http-equiv=\"Content-Type\" content=\"text/html;\"");
            else
                FS.Add(u" http-equiv=\"Content-Type\" content=\"text/html; charset=").Add(FS.Charset).AddChar(u'"');
        } else if (fAttributes) {
            for (const THtAttribute& a : fAttributes->List) {
                FS.AddChar(u' ').Add(a.Name).Add2Char(u'=', u'"');
                HtmlEncodeAttrTo(FS, a.Value);
                FS.AddChar(u'"');
            }
        }
        // Without children the element is finished here, so the result is false and WriteClose
        // must not follow.
        if (Count() == 0) {
            if (IsVoidTag(fTag))
                FS.Add2Char(u'/', u'>');
            else
                FS.Add2Char(u'>', u'<').AddChar(u'/').Add(fTag).AddChar(u'>');
            return false;
        }
        FS.AddChar(u'>');
    }
    return Count() > 0;
}

void THtmlNode::WriteClose(TFastString& FS) {
    if (fParent && !fTag.empty()) FS.Add2Char(u'<', u'/').Add(fTag).AddChar(u'>');
}

// Does the work of FastInnerHTML with a stack of its own, so a deeply nested tree does not use up
// the call stack. Each entry holds an open node and the index of its next child.
void THtmlNode::WriteSubtree(TFastString& FS) {
    std::vector<std::pair<THtmlNode*, int32_t>> stack;
    if (WriteOpen(FS)) stack.emplace_back(this, 0);
    while (!stack.empty()) {
        // n and i refer into the vector, so both are used up before it changes: i is advanced
        // before a push that may move the entries, and n is copied before the pop.
        auto& [n, i] = stack.back();
        if (i >= n->Count()) {
            THtmlNode* done = n;
            stack.pop_back();
            done->WriteClose(FS);
            continue;
        }
        THtmlNode* c = static_cast<THtmlNode*>(ChildAt(n->fNodes, i++));
        if (c && c->WriteOpen(FS)) stack.emplace_back(c, 0);
    }
}

// Writes the node with its own tags. GetOuterHTML calls it on the node itself, GetInnerHTML on
// each child in turn.
void THtmlNode::FastInnerHTML(TFastString& FS) {
    TDepthGuard guard;
    if (guard.Deep()) {
        WriteSubtree(FS);
        return;
    }
    if (!WriteOpen(FS)) return;
    for (int32_t i = 0; i < Count(); ++i) {
        // Siblings lie apart in memory: fetching the next one while this one
        // is written hides much of the wait for it.
        if (i + 1 < Count()) __builtin_prefetch(ChildAt(fNodes, i + 1));
        if (THtmlNode* c = static_cast<THtmlNode*>(ChildAt(fNodes, i))) c->FastInnerHTML(FS);
    }
    WriteClose(FS);
}

UString THtmlNode::GetOuterHTML() {
    TFastString fs(65500);
    FastInnerHTML(fs);
    return fs.AsString();
}

UString THtmlNode::GetInnerHTML() {
    TFastString fs(65500);
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* c = static_cast<THtmlNode*>(ChildAt(fNodes, i))) c->FastInnerHTML(fs);
    return fs.AsString();
}

}  // namespace qmt
