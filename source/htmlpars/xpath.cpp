// The XPath subset: path parsing, conditions and evaluation over the node tree.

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

// --- XPath subset

namespace {

// Searches nest (a predicate may hold a path) and recurse once per step and
// per level they descend: both are bounded, so no path or tree exhausts the stack.
constexpr int32_t kMaxXPathRecursion = 1536;
constexpr int32_t kMaxXPathNesting = 16;
// Counted per thread, as each thread has its own stack to protect. The count is raised before the
// test, so 16 nested searches run and the seventeenth gives an empty result.
thread_local int32_t tXPathNesting = 0;

struct TXPathNesting {
    TXPathNesting() { ++tXPathNesting; }
    ~TXPathNesting() { --tXPathNesting; }
    bool TooDeep() const { return tXPathNesting > kMaxXPathNesting; }
};

bool IsCondStop(UChar c) { return c <= u' ' || c == u'!' || c == u'<' || c == u'=' || c == u'>'; }

// Whether the child N of Parent fits the step; Tagged counts the children
// with a tag before it (its ChildIndex), so that an index predicate costs no search.
bool StepMatches(const THtNode* Parent, THtNode* N, PXPathNode PN, UStringView Tag, int32_t Tagged) {
    // The count is valid only for a direct child of Parent; -1 makes the condition work the index
    // out itself. An empty Tag fits nodes without a tag, which is how text() selects.
    return (PN->Kind == xkAsterisk || N->fTag == Tag) &&
           (PN->Conditions.empty() || N->EvaluateCondition(PN, N->fParent == Parent ? Tagged : -1));
}

}  // namespace

QMT_IMPLEMENT_CLASS(TXPathProcessor, TObject)

TXPathProcessor::TXPathProcessor(const UString& xpath) {
    const UChar* p = xpath.data();
    const UChar* pend = p + xpath.size();
    if (p < pend && *p == u'/') {
        // Only the first slash is taken here. When a path starts with two, the second is left for
        // the first step, which it makes search all levels.
        Root = true;
        ++p;
    }
    if (pend - p >= 2 && p[0] == u'.' && p[1] == u'/') p += 2;
    while (p < pend) {
        if (int32_t(Nodes.size()) >= HtMaxXPathSteps) {
            // A path over the limit is emptied whole: cut short it would select the wrong nodes.
            Nodes.clear();
            return;
        }
        Nodes.emplace_back();
        TXPathNode& n = Nodes.back();
        n.Processor = this;
        ExtractPathPart(p, pend, n);
    }
    // Linked only now, because the vector may move its elements while it grows.
    for (size_t i = 0; i + 1 < Nodes.size(); ++i) Nodes[i].Next = &Nodes[i + 1];
}

// Reads one step and leaves p behind the slash that ends it. A slash at the very start is thus the
// second of a pair: with two between a and b, the first ends step a and the second sets All on
// step b.
void TXPathProcessor::ExtractPathPart(const UChar*& p, const UChar* pend, TXPathNode& PN) {
    if (p < pend && *p == u'/') {
        PN.All = true;
        ++p;
    }
    const UChar* start = p;
    const UChar* bracket = nullptr;
    bool quoted = false;
    int32_t depth = 0;
    // A slash in quotes or brackets belongs to the predicate and does not end the step.
    for (; p < pend; ++p) {
        const UChar c = *p;
        if (c == u'"' || c == u'\'') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == u'[') {
                if (!bracket) bracket = p;
                ++depth;
            } else if (c == u']') {
                --depth;
            } else if (c == u'/' && depth <= 0) {
                break;
            }
        }
    }
    const UChar* stepEnd = p;
    if (bracket) {
        PN.Tag.assign(start, bracket);
        // The step's last character is taken to be the "]".
        const UChar* condEnd = stepEnd - 1 > bracket ? stepEnd - 1 : bracket + 1;
        ParseConditions(UString(bracket + 1, condEnd), PN);
    } else {
        PN.Tag.assign(start, stepEnd);
    }
    if (PN.Tag == u"*")
        PN.Kind = xkAsterisk;
    else if (PN.Tag == u"..")
        PN.Kind = xkParent;
    else if (SameText(PN.Tag, u"current"))
        PN.Kind = xkCurrent;
    else if (PN.Tag == u"text()")
        PN.Tag.clear();
    else if (!PN.Tag.empty() && PN.Tag[0] == u'@') {
        PN.Kind = xkAttr;
        PN.Tag.erase(0, 1);
    }
    p = stepEnd < pend ? stepEnd + 1 : pend;
}

// Takes one operand up to a blank or comparison sign outside quotes and brackets, so b[c = 1]
// stays whole as a nested path. For @id='x' the first call gives id with IsAttr set; the call
// after the = gives x with IsString set.
void XPathReadPart(TStringParser& Parser, UString& Text, bool& IsString, bool& IsAttr) {
    const UChar* start = Parser.p;
    const UChar* p = start;
    bool quoted = false;
    int32_t depth = 0;
    for (; p < Parser.pend; ++p) {
        const UChar c = *p;
        if (c == u'"' || c == u'\'')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'[' || c == u'(')
            ++depth;
        else if (c == u']' || c == u')')
            --depth;
        else if (depth <= 0 && IsCondStop(c))
            break;
    }
    Parser.p = p;
    Text = Trim(UStringView(start, size_t(p - start)));
    IsString = false;
    IsAttr = false;
    if (!Text.empty() && (Text[0] == u'"' || Text[0] == u'\'')) {
        IsString = true;
        Text = Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : UString();
    } else if (!Text.empty() && Text[0] == u'@') {
        IsAttr = true;
        Text.erase(0, 1);
    }
}

// A predicate that is just a number or last() becomes one index condition; anything else is read
// as a chain of conditions. Text that only starts with a digit, as 1 = 1 does, falls through to
// the chain.
void TXPathProcessor::ParseConditions(const UString& s, TXPathNode& PN) {
    if (!s.empty() && s[0] >= u'0' && s[0] <= u'9') {
        int32_t v = 0;
        if (TryStrToInt(s, v)) {
            TXCondition c;
            c.ctype = ctIndex;
            c.index = v;
            PN.Conditions.push_back(c);
            return;
        }
    }
    if (SameText(s, u"last()")) {
        TXCondition c;
        c.ctype = ctIndex;
        c.index = -1;
        PN.Conditions.push_back(c);
        return;
    }
    TStringParser sp(s);
    while (!sp.Empty()) {
        const UChar* before = sp.p;
        sp.SkipBlanks();
        if (sp.Empty()) break;
        TXCondition c;
        // The word before a condition says how it joins those before it; the blank is part of the
        // match, so a name such as order is not split.
        if (sp.StartsWith(u"and ")) {
            sp.Skip(4);
        } else if (sp.StartsWith(u"or ")) {
            c.Op = boOr;
            sp.Skip(3);
        } else if (sp.StartsWith(u"not ")) {
            c.Op = boNot;
            sp.Skip(4);
        }
        sp.SkipBlanks();
        XPathReadPart(sp, c.left, c.leftstr, c.leftattr);
        sp.SkipBlanks();
        const UChar ch = sp.Current();
        const UChar ch2 = sp.pend - sp.p >= 2 ? sp.p[1] : 0;
        bool hasOp = true;
        if (ch == u'=') {
            c.ctype = ctEQ;
            sp.Skip(1);
        } else if (ch == u'!' && ch2 == u'=') {
            c.ctype = ctNotEQ;
            sp.Skip(2);
        } else if (ch == u'<') {
            c.ctype = ch2 == u'=' ? ctLessEQ : ctLess;
            sp.Skip(ch2 == u'=' ? 2 : 1);
        } else if (ch == u'>') {
            c.ctype = ch2 == u'=' ? ctAboveEQ : ctAbove;
            sp.Skip(ch2 == u'=' ? 2 : 1);
        } else {
            hasOp = false;
        }
        if (hasOp) {
            sp.SkipBlanks();
            XPathReadPart(sp, c.right, c.rightstr, c.rightattr);
        }
        PN.Conditions.push_back(c);
        // Text that fits no condition ("!" alone) is passed over.
        if (sp.p == before) sp.Skip(1);
    }
}

bool THtNode::EvaluateCondition(PXPathNode PN) { return EvaluateCondition(PN, -1); }

// AChildIndex is the node's index when the caller has counted it, else -1. Conditions fold from
// left to right without precedence: a or b and c means (a or b) and c.
bool THtNode::EvaluateCondition(PXPathNode PN, int32_t AChildIndex) {
    TXPathProcessor* proc = PN->Processor;
    auto valueOf = [&](const UString& Text, bool IsStr, bool IsAttr) -> UString {
        // Quoted text is settled first, so that '12' or 'text()' in quotes is not taken for a
        // number or a path.
        if (IsStr) return Text;
        if (IsAttr) return GetAttribute(Text);
        // A number stands for itself (no tag starts with a digit).
        if (!Text.empty() && (IsAsciiDigit(Text[0]) || (Text.size() > 1 && Text[0] == u'-' && IsAsciiDigit(Text[1]))))
            return Text;
        if (Text == u"text()") return TextContent();
        return XPathValue(Text, proc ? proc->Current : nullptr);
    };
    bool result = true;
    for (const TXCondition& c : PN->Conditions) {
        bool flag = false;
        if (c.ctype == ctIndex) {
            // Index 0 is the first child with a tag, whatever its name, and -1 the last. A node
            // without a parent meets no index condition.
            if (fParent) flag = c.index == -1 ? fParent->LastChildTag() == this
                                    : (AChildIndex >= 0 ? AChildIndex : ChildIndex()) == c.index;
        } else if (!c.right.empty() || c.rightstr) {
            const UString l = valueOf(c.left, c.leftstr, c.leftattr);
            const UString r = valueOf(c.right, c.rightstr, c.rightattr);
            if (c.ctype == ctEQ) {
                flag = l == r;
            } else if (c.ctype == ctNotEQ) {
                flag = l != r;
            } else {
                // Order is compared for whole numbers only, so 10 > 9 holds; if either side is no
                // integer the condition is false.
                int32_t a = 0, b = 0;
                if (TryStrToInt(l, a) && TryStrToInt(r, b)) {
                    switch (c.ctype) {
                        case ctLess: flag = a < b; break;
                        case ctAbove: flag = a > b; break;
                        case ctLessEQ: flag = a <= b; break;
                        default: flag = a >= b; break;
                    }
                }
            }
        } else if (c.leftstr) {
            flag = !c.left.empty();
        } else if (c.leftattr) {
            flag = HasAttribute(c.left);
        } else if (c.left == u"text()") {
            flag = !TextContent().empty();
        } else if (!c.left.empty()) {
            // A path holds when it selects at least one node. Current is nil here, so a current
            // step inside it selects nothing.
            IHtNodeListPtr l = XPath(c.left, true, nullptr);
            flag = l && l->GetCount() > 0;
        }
        switch (c.Op) {
            case boAnd: result = result && flag; break;
            case boOr: result = result || flag; break;
            case boNot: result = result && !flag; break;
        }
    }
    return result;
}

void THtNode::InternalXPath(PXPathNode PN, THtNodeList* List, bool FirstOnly) {
    InternalXPathAt(PN, List, FirstOnly, 0);
}

// With a List the matches are added to it; without one the text goes to the processor's Value. A
// null step (an empty path) or a branch past the depth bound gives nothing.
void THtNode::InternalXPathAt(PXPathNode PN, THtNodeList* List, bool FirstOnly, int32_t Depth) {
    if (!PN || Depth > kMaxXPathRecursion) return;
    TXPathProcessor* proc = PN->Processor;
    auto take = [&](THtNode* N) {
        if (List)
            List->Add(N);
        else
            proc->Value = N->TextContent();
    };
    switch (PN->Kind) {
        case xkAttr:
            if (List) {
                // A list holds nodes, so an attribute step adds the element that has the
                // attribute, not its value.
                if (HasAttribute(PN->Tag)) List->Add(this);
            } else {
                proc->Value = GetAttribute(PN->Tag);
            }
            return;
        case xkParent:
        case xkCurrent: {
            THtNode* n = PN->Kind == xkParent ? fParent : proc->Current;
            if (!n) return;
            if (PN->Next)
                n->InternalXPathAt(PN->Next, List, false, Depth + 1);
            else
                take(n);
            return;
        }
        default:
            break;
    }
    // The count covers only children with a tag: in p, text, b the b has index 1. The text gets
    // the count so far without raising it.
    for (int32_t i = 0, tagged = 0; i < Count(); ++i) {
        THtNode* c = ChildAt(fNodes, i);
        if (!c) continue;
        const int32_t childIndex = c->fTag.empty() ? tagged : tagged++;
        if (StepMatches(this, c, PN, PN->Tag, childIndex)) {
            if (PN->Next) {
                c->InternalXPathAt(PN->Next, List, false, Depth + 1);
            } else if (List) {
                List->Add(c);
                if (FirstOnly) break;
            } else {
                proc->Value = c->TextContent();
                if (PN->All) c->InternalXPathAt(PN, nullptr, false, Depth + 1);
                break;
            }
        }
        // The same step is tried again one level down, which lets it reach deeper levels; in a
        // list, a node comes before its descendants.
        if (PN->All) c->InternalXPathAt(PN, List, false, Depth + 1);
        if (FirstOnly && List && List->Count() > 0) break;
    }
}

bool THtNode::InternalXPathRef(PXPathNode PN, const THtNodeProcRef& Proc) {
    return InternalXPathRefAt(PN, Proc, 0);
}

// False means that Proc cleared its flag; each level passes it on, so the whole search stops. A
// null step or one past the depth bound gives true, and the search goes on elsewhere.
bool THtNode::InternalXPathRefAt(PXPathNode PN, const THtNodeProcRef& Proc, int32_t Depth) {
    if (!PN || Depth > kMaxXPathRecursion) return true;
    auto call = [&](THtNode* N) {
        bool go = true;
        Proc(N, go);
        return go;
    };
    if (PN->Kind == xkParent) {
        if (!fParent) return true;
        return PN->Next ? fParent->InternalXPathRefAt(PN->Next, Proc, Depth + 1) : call(fParent);
    }
    if (PN->Kind == xkAttr) return true;
    // This form sets no Current node, so a current step is matched as a plain tag name.
    const UStringView tag = PN->Kind == xkCurrent ? UStringView(u"current") : UStringView(PN->Tag);
    for (int32_t i = 0, tagged = 0; i < Count(); ++i) {
        THtNode* c = ChildAt(fNodes, i);
        if (!c) continue;
        const int32_t childIndex = c->fTag.empty() ? tagged : tagged++;
        // Descends before c itself is reported, so Proc gets deeper matches first, unlike the list
        // form.
        if (PN->All && !c->InternalXPathRefAt(PN, Proc, Depth + 1)) return false;
        if (StepMatches(this, c, PN, tag, childIndex)) {
            if (PN->Next) {
                if (!c->InternalXPathRefAt(PN->Next, Proc, Depth + 1)) return false;
            } else if (!call(c)) {
                return false;
            }
        }
    }
    return true;
}

// Gives a list even when nothing matches or the searches nest too deep. The search tests the
// children of its start, so the start node itself is not selected by name.
IHtNodeListPtr THtNode::XPath(const UString& Path, bool FirstOnly, THtNode* Current) {
    IHtNodeListPtr result(new THtNodeList(false, true));
    TXPathNesting nesting;
    if (nesting.TooDeep()) return result;
    TXPathProcessor proc(Path);
    proc.Current = Current;
    THtNode* start = proc.Root ? Root() : this;
    start->InternalXPath(proc.FirstStep(), static_cast<THtNodeList*>(result.get()), FirstOnly);
    return result;
}

void THtNode::XPath(const UString& Path, const THtNodeProcRef& Proc) {
    TXPathNesting nesting;
    if (nesting.TooDeep() || !Proc) return;
    TXPathProcessor proc(Path);
    THtNode* start = proc.Root ? Root() : this;
    start->InternalXPathRef(proc.FirstStep(), Proc);
}

// Makes this node the one that current steps stand for, also in the comparisons of predicates.
UString THtNode::XPathValue(const UString& Path) { return XPathValue(Path, this); }

UString THtNode::XPathValue(const UString& Path, THtNode* Current) {
    TXPathNesting nesting;
    if (nesting.TooDeep()) return UString();
    TXPathProcessor proc(Path);
    proc.Current = Current;
    THtNode* start = proc.Root ? Root() : this;
    // The null list selects value mode; Value stays empty when nothing matches.
    start->InternalXPath(proc.FirstStep(), nullptr, false);
    return proc.Value;
}

}  // namespace qmt
