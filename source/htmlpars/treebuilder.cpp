// Tree construction: parsing text into nodes, with the repair of misnested and unclosed tags.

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

// --- THtmlNode: parsing

void THtmlNode::ParseAttributes(THtmlParser& HP) {
    // The attribute object moves over from the parser: the old one is freed first, and the
    // parser's pointer is cleared so that one object never has two holders.
    delete fAttributes;
    fAttributes = HP.Attributes;
    HP.Attributes = nullptr;
}

void THtmlNode::ParseAttributes(const UString& s) {
    // The blank keeps a last unquoted value from taking the slash.
    THtmlParser hp(u"<x " + s + u" />", false);
    if (hp.NextItem()) ParseAttributes(hp);
}

void THtmlNode::PushMisnested(THtmlParser& HP) {
    // Bounded, so that a document of repeated misnesting stays linear.
    const int32_t n = HP.IncorrectStack.Count();
    if (n >= HtMaxReopenStack) return;
    int32_t same = 0;
    for (int32_t i = 0; i < n; ++i)
        if (static_cast<THtNode*>(HP.IncorrectStack.Items(i))->fTag == fTag) ++same;
    if (same < HtMaxReopenSameTag) HP.IncorrectStack.Add(this);
}

// Each entry copies the nearest paragraph and table section from the entry outside it, then puts
// itself in if it is one. For Root, table, p the last entry has Paragraph 2 and TableSection 1.
void THtmlParser::PushOpenElement(THtmlNode* Node) {
    TOpenElement e;
    e.Node = Node;
    const int32_t at = int32_t(OpenElements.size());
    if (at > 0) {
        e.Paragraph = OpenElements.back().Paragraph;
        e.TableSection = OpenElements.back().TableSection;
    }
    const UString& tag = Node->fTag;
    if (tag == u"p"sv)
        e.Paragraph = at;
    else if (IsTableTag(tag) || tag == u"tbody"sv || tag == u"thead"sv)
        e.TableSection = at;
    OpenElements.push_back(e);
    if (FTrackTags) TrackTag(int32_t(OpenElements.size()) - 1);
}

// Links the open elements of one tag: with spans at 1 and 2, the map gives 2, SameTag of entry 2
// gives 1 and that of entry 1 gives -1. The outer entry must be tracked already, as its indexes
// are copied.
void THtmlParser::TrackTag(int32_t At) {
    TOpenElement& e = OpenElements[size_t(At)];
    if (At > 0) {
        const TOpenElement& outer = OpenElements[size_t(At) - 1];
        e.TableGroup = outer.TableGroup;
        e.Table = outer.Table;
        e.Div = outer.Div;
    }
    const UString& tag = e.Node->fTag;
    if (IsTableTag(tag)) e.TableGroup = At;
    if (tag == u"table"sv) e.Table = At;
    if (tag == u"div"sv) e.Div = At;
    // Map entries stay where they are when the map grows.
    e.Innermost = &FInnermostOpen.try_emplace(tag, -1).first->second;
    e.SameTag = *e.Innermost;
    *e.Innermost = At;
}

// False means that OpenElements does not describe the chain from Root to Innermost, and Found is
// left untouched; true makes Found the answer, nil included.
bool THtmlParser::FindOpenParagraph(const THtmlNode* Innermost, THtmlNode*& Found) const {
    if (OpenElements.empty() || OpenElements.front().Node != Root || OpenElements.back().Node != Innermost)
        return false;
    // Index 0 is Root, which the walk leaves out.
    const TOpenElement& e = OpenElements.back();
    // A paragraph outside the innermost table section does not count. With p at 1 and table at 2
    // the result is nil; a further p at 3 is found, since 3 > 2.
    Found = e.Paragraph > 0 && e.Paragraph > e.TableSection ? OpenElements[size_t(e.Paragraph)].Node : nullptr;
    return true;
}

void THtmlParser::PopOpenElement() {
    const TOpenElement& e = OpenElements.back();
    if (e.Innermost) *e.Innermost = e.SameTag;
    OpenElements.pop_back();
}

// Foretells whether the walk in InternalParse would find an element for this end tag. The stops
// below mirror that walk's break conditions, so a change to one needs the same change in the
// other.
bool THtmlParser::EndTagMayClose(const UString& ATag) {
    // The search goes up to Root: when that is not where the open elements
    // start, it reaches nodes not tracked here.
    if (OpenElements.empty() || OpenElements.front().Node != Root) return true;
    // Until the first end tag gets here, pushes skip the map. The catch-up starts at index 0,
    // since each entry copies from the one before it.
    if (!FTrackTags) {
        FTrackTags = true;
        for (int32_t i = 0; i < int32_t(OpenElements.size()); ++i) TrackTag(i);
    }
    const auto it = FInnermostOpen.find(ATag);
    if (it == FInnermostOpen.end() || it->second < 0) return false;
    // The innermost open element that stops the search comes before any
    // element with the tag (no element stops the search for its own tag).
    const TOpenElement& top = OpenElements.back();
    int32_t stop = -1;
    if (ATag == u"tr"sv || ATag == u"td"sv || ATag == u"th"sv) stop = top.Table;
    if (!IsTableTag(ATag)) stop = std::max(stop, top.TableGroup);
    if (ATag == u"span"sv) stop = std::max(stop, top.Div);
    return it->second > stop;
}

// Opens the last noted element again as a child of this node. The walk notes inner elements before
// outer ones, so the last is the outermost, and the child's own InternalParse reopens the rest
// inside it.
THtmlNode* THtmlNode::ReopenPending(THtmlParser& HP) {
    THtmlNode* e = static_cast<THtmlNode*>(HP.IncorrectStack.Last());
    HP.IncorrectStack.Delete(HP.IncorrectStack.Count() - 1);
    THtmlNode* c = AddChild(GetElementClass(e->fTag, HP.GlobalRoot));
    c->fTag = e->fTag;
    c->TagType = e->TagType;
    c->CopyAttributesFrom(e);
    // Makes InternalParse keep the tag and attributes just copied: the parser's current item is
    // the content that follows, not this element's start tag.
    HP.RepeatCurrent = true;
    return c->InternalParse(HP);
}

// Takes the current item as this node's start tag, unless RepeatCurrent is set, and reads content
// up to its end. Nil means that only this node ended; otherwise the result is the outermost node
// that ends.
THtmlNode* THtmlNode::InternalParse(THtmlParser& HP) {
    struct TDepth {
        THtmlParser& P;
        explicit TDepth(THtmlParser& AP) : P(AP) { ++P.NestingDepth; }
        ~TDepth() { --P.NestingDepth; }
    } depth(HP);
    if (!HP.RepeatCurrent) {
        if (!HP.Tag.empty()) fTag = HP.Tag;
        TagType = HP.TagType;
        ParseAttributes(HP);
        if (HP.TagClosed) return nullptr;
    }
    struct TOpen {
        THtmlParser& P;
        TOpen(THtmlParser& AP, THtmlNode* N) : P(AP) { P.PushOpenElement(N); }
        ~TOpen() { P.PopOpenElement(); }
    } open(HP, this);
    THtmlNode* result = nullptr;
    // A child's result: true when this node ends too.
    auto childEnded = [&](THtmlNode* R) {
        // The ending runs outwards until R's parent is reached. When an end tag b arrives inside i
        // inside b, i returns b, b passes it on because it is not its own parent, and b's parent
        // reads on.
        if (R && R->fParent != this) {
            result = R;
            return true;
        }
        return false;
    };
    const bool canNest = HP.NestingDepth < HtMaxNodeDepth;
    while (HP.NextItem()) {
        if (HP.TagType == htIdent && HP.IsCloseTag) {
            const UString& tag = HP.Tag;
            if (tag == fTag) break;
            THtObjectList& stack = HP.IncorrectStack;
            // An end tag for an element waiting to be reopened cancels it: after b, i, end b, end
            // i, nothing is reopened. Backwards, because Delete shifts the later entries.
            for (int32_t i = stack.Count() - 1; i >= 0; --i)
                if (static_cast<THtNode*>(stack.Items(i))->fTag == tag) stack.Delete(i);
            const int32_t kept = stack.Count();
            // Most stray end tags are known as such at once; the walk is
            // then left out (it would change nothing).
            if (!HP.EndTagMayClose(tag)) continue;
            const bool rowCell = tag == u"tr"sv || tag == u"td"sv || tag == u"th"sv;
            THtmlNode* found = nullptr;
            for (THtmlNode* n = this; n; n = n->Parent()) {
                if (rowCell && n->fTag == u"table"sv) break;
                if (!IsTableTag(tag) && IsTableTag(n->fTag)) break;
                if (tag == u"span"sv && n->fTag == u"div"sv) break;
                if (n->fTag == tag) {
                    found = n;
                    break;
                }
                // Formatting elements passed on the way are closed along with the found one, and
                // noted so that following content gets them back.
                if (IsFormattingTag(n->fTag)) n->PushMisnested(HP);
                // Nodes above the one being parsed into are not the text's to close.
                if (n == HP.Root) break;
            }
            if (found) {
                result = found;
                break;
            }
            // Nothing was closed after all, so what the walk noted is taken off again; otherwise
            // elements still open would be opened a second time.
            stack.SetCount(kept);
            continue;
        }
        if (HP.IncorrectStack.Count() > 0) {
            if (canNest) {
                if (childEnded(ReopenPending(HP))) break;
                continue;
            }
            HP.IncorrectStack.Clear();
        }
        switch (HP.TagType) {
            case htIdent: {
                const UString& tag = HP.Tag;  // read before the child takes the next item
                if (IsVoidTag(tag)) {
                    HP.TagClosed = true;
                } else if (canNest && (tag == u"td"sv || tag == u"th"sv) &&
                           (fTag == u"table"sv || fTag == u"thead"sv || fTag == u"tbody"sv)) {
                    // A cell directly under a table or section gets the row it lacks;
                    // RepeatCurrent leaves the cell as the item that the new row reads first.
                    THtmlNode* tr = AddChild(GetElementClass(u"tr", HP.GlobalRoot));
                    tr->fTag = u"tr";
                    tr->TagType = htIdent;
                    HP.RepeatCurrent = true;
                    if (childEnded(tr->InternalParse(HP))) goto done;
                    continue;
                } else if (THtmlNode* close = CheckTagOrder(tag, HP.Root)) {
                    // The tag cannot open inside the node that CheckTagOrder gave, so parsing
                    // backs out to that node's parent, which meets the same tag again.
                    HP.RepeatCurrent = true;
                    return close;
                }
                THtmlNode* c = AddChild(GetElementClass(tag, HP.GlobalRoot));
                c->fTag = tag;
                if (!canNest) {
                    // Too deep: the element goes in empty and its content follows as siblings.
                    c->TagType = HP.TagType;
                    c->ParseAttributes(HP);
                    continue;
                }
                if (childEnded(c->InternalParse(HP))) goto done;
                continue;
            }
            case htString: {
                THtmlNode* c = AddChild(GetElementClass(UString(), HP.GlobalRoot));
                // The parser clears Value before the next item.
                c->fContent = std::move(HP.Value);
                continue;
            }
            case htScript:
            case htStyle: {
                THtmlNode* c = AddChild(GetElementClass(HP.Tag, HP.GlobalRoot));
                c->fTag = HP.Tag;
                c->TagType = HP.TagType;
                c->fContent = std::move(HP.Value);
                c->ParseAttributes(HP);
                continue;
            }
            case htComment:
            case htDirective: {
                const UString tag = HP.TagType == htComment ? u"!" : u"?";
                THtmlNode* c = AddChild(GetElementClass(tag, HP.GlobalRoot));
                c->fTag = tag;
                c->TagType = HP.TagType;
                c->fContent = std::move(HP.Value);
                c->ParseAttributes(HP);
                continue;
            }
            case htCData: {
                THtmlNode* c = AddChild(GetElementClass(u"!", HP.GlobalRoot));
                c->fTag.clear();
                c->TagType = htCData;
                c->fContent = std::move(HP.Value);
                continue;
            }
            default:
                continue;
        }
    }
done:
    AfterParse();
    return result;
}

void THtmlNode::Parse(const UString& Html) {
    ClearChildren();
    {
        THtmlParser hp(Html, false);
        hp.GlobalRoot = dynamic_cast<THtmlNode*>(Root());
        // End-tag walks stop at this node, so the text cannot close elements around it.
        hp.Root = this;
        InternalParse(hp);
    }
    // Blanks after a leading declaration: the reader passes over leading
    // blanks, so they would not survive writing and reading again.
    if (Count() > 0) {
        THtNode* first = ChildAt(fNodes, 0);
        if (first->fTag.empty() && first->TagType == htUnknown && first->Count() == 0 && BlankString(first->fContent))
            DeleteChild(first);
    }
    if (!fParent && !NodebyName(u"body") && !NodebyName(u"html")) fTag = u"body";
}

// Parses into a temporary div, then moves the results into this node. Gives the first new node,
// nil when the text yields none.
THtmlNode* THtmlNode::AddHTML(const UString& Html) {
    THtmlNode* holder = AddChild(GetElementClass(u"div", nullptr));
    holder->fTag = u"div";
    holder->Parse(Html);
    THtmlNode* first = holder->Count() > 0 ? static_cast<THtmlNode*>(ChildAt(holder->fNodes, 0)) : nullptr;
    holder->MoveChildrentoParent(true);
    DeleteChild(holder);
    return first;
}

void THtmlNode::SetInnerHTML(const UString& Value) {
    ClearChildren();
    THtmlNode* holder = AddChild(GetElementClass(u"div", nullptr));
    holder->fTag = u"div";
    {
        // Inside a tag, leading blanks of Value no longer start the text, where the reader would
        // pass over them. The holder takes this div as its own start tag.
        THtmlParser hp(u"<div>" + Value + u"</div>", false);
        hp.Root = holder;
        hp.GlobalRoot = dynamic_cast<THtmlNode*>(Root());
        if (hp.NextItem()) holder->InternalParse(hp);
    }
    holder->fTag = u"div";
    holder->MoveChildrentoParent(true);
    DeleteChild(holder);
}

// This node turns into the first element of Value and stays in its place in the tree. Without any
// item it keeps its tag but loses its children and attributes.
void THtmlNode::SetOuterHTML(const UString& Value) {
    ClearChildren();
    delete fAttributes;
    fAttributes = nullptr;
    THtmlParser hp(Value, false);
    hp.Root = this;
    hp.GlobalRoot = dynamic_cast<THtmlNode*>(Root());
    if (!hp.NextItem()) return;
    bool afterDeclaration = false;
    for (;;) {
        // Declarations and the blanks after them are passed over, as InternalParse takes the
        // current item for this node's start tag.
        if (hp.TagType == htCustom) {
            afterDeclaration = true;
        } else if (!(afterDeclaration && hp.TagType == htString && BlankString(hp.Value))) {
            break;
        }
        if (!hp.NextItem()) return;
    }
    InternalParse(hp);
}

}  // namespace qmt
