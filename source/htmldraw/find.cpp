// Finding text in the document, one text element at a time.
#include <algorithm>
#include <vector>
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The nodes of a tree in document order from a start node, forwards or
// backwards. It keeps the child index of each level, so that a step costs
// the same however many siblings a node has.
class TDocumentWalk {
public:
    explicit TDocumentWalk(THtNode* Start) : fCurrent(Start) {
        for (THtNode* n = Start; n && n->Parent(); n = n->Parent())
            fPath.push_back({n->Parent(), n->Parent()->ChildNodeList()->IndexOf(n)});
        std::reverse(fPath.begin(), fPath.end());
    }
    THtNode* Current() const { return fCurrent; }
    void Next() {
        if (fCurrent->Count() > 0) {
            fPath.push_back({fCurrent, 0});
            fCurrent = fCurrent->GetNode(0);
            return;
        }
        while (!fPath.empty()) {
            TLevel& l = fPath.back();
            if (l.Index + 1 < l.Node->Count()) {
                fCurrent = l.Node->GetNode(++l.Index);
                return;
            }
            fPath.pop_back();
        }
        fCurrent = nullptr;
    }
    // The node before: the previous sibling's last descendant, else the parent.
    void Previous() {
        if (fPath.empty()) {
            fCurrent = nullptr;
            return;
        }
        TLevel& l = fPath.back();
        if (l.Index == 0) {
            fCurrent = l.Node;
            fPath.pop_back();
            return;
        }
        fCurrent = l.Node->GetNode(--l.Index);
        while (fCurrent->Count() > 0) {
            fPath.push_back({fCurrent, fCurrent->Count() - 1});
            fCurrent = fCurrent->GetNode(fCurrent->Count() - 1);
        }
    }

private:
    struct TLevel {
        THtNode* Node;
        int32_t Index;  // of the child on the way to the current node
    };
    std::vector<TLevel> fPath;
    THtNode* fCurrent;
};

// One search text looked for in many texts, forwards or backwards, by
// skipping on the character under the end of the window (Horspool). The
// skip tables go by the low byte of a character: characters that share it
// take the shortest skip among them, so no match is passed over.
class TTextSearch {
public:
    explicit TTextSearch(const UString& Needle) : fNeedle(Needle), fLength(Needle.size()) {
        std::fill(std::begin(fSkip), std::end(fSkip), fLength);
        std::fill(std::begin(fBackSkip), std::end(fBackSkip), fLength);
        for (size_t i = 0; i + 1 < fLength; ++i) fSkip[Needle[i] & 0xFF] = fLength - 1 - i;
        for (size_t i = fLength - 1; i > 0; --i) fBackSkip[Needle[i] & 0xFF] = i;
    }
    // The first match starting at From or later.
    size_t Find(const UString& S, size_t From) const {
        const UChar* s = S.data();
        const UChar last = fNeedle[fLength - 1];
        for (size_t pos = From; pos + fLength <= S.size(); pos += fSkip[s[pos + fLength - 1] & 0xFF])
            if (s[pos + fLength - 1] == last && Matches(s + pos)) return pos;
        return UString::npos;
    }
    // The last match starting at Upto or before.
    size_t FindLast(const UString& S, size_t Upto) const {
        if (S.size() < fLength) return UString::npos;
        const UChar* s = S.data();
        const UChar first = fNeedle[0];
        for (size_t pos = std::min(Upto, S.size() - fLength);;) {
            if (s[pos] == first && Matches(s + pos)) return pos;
            const size_t skip = fBackSkip[s[pos] & 0xFF];
            if (pos < skip) return UString::npos;
            pos -= skip;
        }
    }

private:
    bool Matches(const UChar* At) const { return std::equal(fNeedle.begin(), fNeedle.end(), At); }
    const UString& fNeedle;
    size_t fLength;
    size_t fSkip[256];
    size_t fBackSkip[256];
};

// S lower-cased into Out, which keeps its room from one text to the next.
void LowerInto(const UString& S, UString& Out) {
    Out.assign(S);
    for (UChar& c : Out) {
        if (c >= 0x80) {
            Out = AnsiLowerCase(S);
            return;
        }
        if (c >= u'A' && c <= u'Z') c = UChar(c + 32);
    }
}

}  // namespace

TElement* THtDocument::FindText(const UString& Text, int32_t& TextPos, TElement* StartElement, bool Down,
                                bool CaseSensitive) {
    if (!StartElement || Text.empty()) return nullptr;
    UString needle;
    if (CaseSensitive)
        needle = Text;
    else
        LowerInto(Text, needle);
    const size_t n = needle.size();
    const TTextSearch search(needle);
    UString lowered;
    // Most nodes that are not text share a few classes: one seen last is not asked again.
    const TClass* notText = nullptr;
    for (TDocumentWalk walk(StartElement); walk.Current(); Down ? walk.Next() : walk.Previous()) {
        THtNode* node = walk.Current();
        const TClass* cls = node->ClassType();
        if (cls == notText) continue;
        TTextElement* t = AsText(node);
        if (!t) {
            notText = cls;
            continue;
        }
        const UString* hay = &t->Content();
        const int32_t len = int32_t(hay->size());
        if (size_t(len) < n) continue;
        if (!CaseSensitive) {
            LowerInto(*hay, lowered);
            hay = &lowered;
        }
        size_t at;
        if (Down) {
            // From TextPos in the start element, held to the text; from the first character after it.
            const int32_t from = t == StartElement ? std::clamp(TextPos, 1, len + 1) : 1;
            at = search.Find(*hay, size_t(from - 1));
        } else {
            // The nearest match that ends at or before TextPos.
            const int32_t upto = t == StartElement ? std::clamp(TextPos, 0, len) : len;
            if (size_t(upto) < n) continue;
            at = search.FindLast(*hay, size_t(upto) - n);
        }
        if (at != UString::npos) {
            TextPos = int32_t(at) + 1;
            return t;
        }
    }
    return nullptr;
}

}  // namespace qmt
