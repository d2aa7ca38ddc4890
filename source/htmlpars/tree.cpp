// The node tree: nodes, their children, navigation, search, attributes and structure edits; element classes.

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

// --- Node tree

// --- class objects

THtNode* THtNodeClass::Create() const {
    // AfterConstruction is run here and not by the constructor, so a node built directly, like the
    // holder in ClearChildren, does not go through it.
    THtNode* n = new THtNode;
    n->AfterConstruction();
    return n;
}

THtmlNode* THtmlNodeClass::Create() const {
    THtmlNode* n = new THtmlNode;
    n->AfterConstruction();
    return n;
}

// The tag is stored as given, with no case folding. Tag searches in this file compare exactly, so
// the caller's spelling decides what they find.
THtmlNode* THtmlNodeClass::Create(const UString& ATag) const {
    THtmlNode* n = Create();
    n->fTag = ATag;
    return n;
}

// The class object is built on the first call, and asking for the parent's class object as an
// argument makes sure that one exists first, whatever the order of static initialisation.
const THtNodeClass& THtNode::StaticClass() {
    static const THtNodeClass cls("THtNode", &TObject::StaticClass());
    return cls;
}
const THtNodeClass* THtNode::ClassType() const { return &StaticClass(); }

const THtmlNodeClass& THtmlNode::StaticClass() {
    static const THtmlNodeClassOf<THtmlNode> cls("THtmlNode", &THtNode::StaticClass());
    return cls;
}
const THtNodeClass* THtmlNode::ClassType() const { return &StaticClass(); }
// The unchecked cast holds only as long as each class below THtmlNode returns a THtmlNodeClass
// from ClassType.
const THtmlNodeClass* THtmlNode::HtmlClassType() const { return static_cast<const THtmlNodeClass*>(ClassType()); }

// --- THtNode

namespace {

// Siblings fetched ahead of the tree free, which reaches them last first.
constexpr int32_t kFetchAhead = 8;

// A prefetch is only a hint and changes no state, so fetching a node that is never visited costs
// time but does no harm.
void FetchNode(const void* N) {
    if (!N) return;
    // Every cache line of the record: its fields are spread over all of them.
    const char* p = static_cast<const char*>(N);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(THtNode) / 2);
    __builtin_prefetch(p + sizeof(THtNode) - 1);
}

}  // namespace

THtNode::~THtNode() {
    // The subtree is taken apart from its last leaf upwards, with the parent
    // links as the way back: no recursion and no work list, so neither the
    // depth nor the size of the tree costs stack or memory here. The records
    // of the next few siblings are fetched while one is taken apart, which
    // keeps the walk from waiting on memory for each node in turn.
    THtNode* cur = this;
    bool entered = true;  // cur has just been reached: none of its children fetched yet
    for (;;) {
        THtNodeList* l = cur->fNodes;
        if (l && l->Count() > 0) {
            void* const* items = l->List();
            // On first arrival the siblings just before the last one are fetched. With 20 children
            // these are items 12 to 18; item 19 is popped right away.
            if (entered)
                for (int32_t i = std::max(l->Count() - kFetchAhead, 0); i < l->Count() - 1; ++i) FetchNode(items[i]);
            // The child leaves the list before the walk goes down into it, so no list holds a
            // pointer to a freed node and each pass brings the loop nearer its end.
            THtNode* c = static_cast<THtNode*>(l->PopLast());
            // One more sibling is fetched per pop, keeping the window full: after the first pop
            // from 20 children the count is 19 and item 11 is fetched. The items pointer was read
            // before the pop, so PopLast must leave the array in place.
            if (l->Count() >= kFetchAhead) FetchNode(items[l->Count() - kFetchAhead]);
            // A null entry is simply dropped. The walk then stays on cur, whose siblings ahead
            // were already fetched.
            entered = c != nullptr;
            if (c) {
                // The link is rewritten because it is the only way back up and may name another
                // node: children handed over by ClearChildren still point at their old parent, not
                // at the holder.
                c->fParent = cur;
                cur = c;
            }
            continue;
        }
        if (cur == this) break;
        // The parent must be read before the delete, since the link is gone with the record.
        THtNode* up = cur->fParent;
        cur->fParent = nullptr;
        delete cur;  // childless now: its own destructor does no walk
        cur = up;
        entered = false;
    }
    // The loop ends only at this node with no children left, so just the empty list and the
    // attributes remain to be freed.
    delete fNodes;
    delete fAttributes;
}

void* THtNode::operator new(size_t Size) { return NodeMemoryAlloc(Size); }
void THtNode::operator delete(void* P, size_t Size) noexcept { NodeMemoryFree(P, Size); }

// The list is made on first use, so a leaf carries a null fNodes. Code that only reads tests
// fNodes or Count() instead of calling this, which would allocate a list for each leaf it looks
// at.
THtNodeList* THtNode::GetNodes() {
    if (!fNodes) fNodes = new THtNodeList(true, false);
    return fNodes;
}

// Only the link changes. The caller has to keep the parent's child list in step, as AddChild and
// MoveChildrento do.
void THtNode::SetParent(THtNode* Value) { fParent = Value; }
void THtNode::SetContent(const UString& Value) { fContent = Value; }
THtAttributes* THtNode::CreateAttributes() { return new THtAttributes(false); }

// E must be a direct child. For null, a deeper descendant or a foreign node the exception comes
// before anything is changed. Otherwise E is taken out of the list and freed with its whole
// subtree, so pointers into it become invalid.
void THtNode::DeleteChild(THtNode* E) {
    const int32_t i = fNodes && E ? fNodes->IndexOf(E) : -1;
    if (i < 0) throw Exception(u"Child node not found");
    fNodes->Delete(i);
    delete E;
}

IHtNodeListPtr THtNode::GetJQueryList(const UString&, bool) { return nullptr; }

// Joins the node's own content with that of its direct untagged children and goes no deeper: with
// the children text "ab", a tag b holding "c", and text "d", the result adds "abd".
UString THtNode::TextContent() {
    UString r = fContent;
    if (fNodes)
        for (int32_t i = 0; i < fNodes->Count(); ++i)
            if (THtNode* c = ChildAt(fNodes, i); c && c->fTag.empty()) r += c->fContent;
    return r;
}

UString THtNode::GetAttribute(UStringView Name) const {
    return fAttributes ? fAttributes->GetAttribute(Name) : UString();
}

void THtNode::SetAttribute(const UString& Name, const UString& Value) { SetAttr(Name, Value); }

// Without a list every index is out of range, so the list error is raised here; otherwise the
// check is left to the list.
THtNode* THtNode::GetNode(int32_t Index) const {
    if (!fNodes) throw EListError(ListErrorMessage(SListIndexError, Index));
    return fNodes->GetNode(Index);
}

// Takes over Node, which must not be null. It is not removed from a former parent's list, so
// detach it first: a node held by two lists would be freed twice.
THtNode* THtNode::AddNode(THtNode* Node) {
    GetNodes()->Add(Node);
    Node->fParent = this;
    return Node;
}

// Does nothing unless both nodes are direct children of this one.
void THtNode::Exchange(THtNode* Node1, THtNode* Node2) {
    if (!fNodes) return;
    const int32_t i = fNodes->IndexOf(Node1), j = fNodes->IndexOf(Node2);
    if (i >= 0 && j >= 0) fNodes->Exchange(i, j);
}

// OldNode is moved to the index that NewNode holds before the move. If either is not a direct
// child, the order stays as it is.
void THtNode::MoveNode(THtNode* OldNode, THtNode* NewNode) {
    if (!fNodes) return;
    const int32_t i = fNodes->IndexOf(OldNode), j = fNodes->IndexOf(NewNode);
    if (i >= 0 && j >= 0) fNodes->Move(i, j);
}

// Merges rather than replaces: attributes of this node that Source lacks are kept, and those with
// the same name take Source's value.
void THtNode::CopyAttributesFrom(const THtNode* Source) {
    if (!Source || !Source->fAttributes) return;
    for (const THtAttribute& a : Source->fAttributes->List) SetAttr(a.Name, a.Value);
}

void THtNode::ClearChildren() {
    if (!fNodes || fNodes->Count() == 0) return;
    {
        // Freed through a detached holder, which takes the subtree apart with a loop.
        THtNode holder;
        // The holder takes over the list and its destructor frees the nodes at the end of the
        // block. This node is left with a null fNodes, which GetNodes fills again when needed.
        holder.fNodes = fNodes;
        fNodes = nullptr;
    }
    // Placed after the block so that it runs once the holder has freed the whole subtree.
    NodeMemoryOrder();
}

// The position is looked up in the parent's list on each call; nothing is stored in the node. A
// node without a parent, or not found in its parent's list, has no sibling.
THtNode* THtNode::NextSibling() const {
    if (!fParent || !fParent->fNodes) return nullptr;
    const int32_t i = fParent->fNodes->IndexOf(const_cast<THtNode*>(this));
    return i >= 0 && i + 1 < fParent->fNodes->Count() ? ChildAt(fParent->fNodes, i + 1) : nullptr;
}

THtNode* THtNode::PreviousSibling() const {
    if (!fParent || !fParent->fNodes) return nullptr;
    const int32_t i = fParent->fNodes->IndexOf(const_cast<THtNode*>(this));
    // The test covers both the first child (0) and a node that was not found (-1).
    return i > 0 ? ChildAt(fParent->fNodes, i - 1) : nullptr;
}

// Steps in document order: first child, else next sibling, else the next sibling of the nearest
// ancestor that has one. The climb does not stop at the node where a caller began, so a loop
// started at an inner node runs on past its subtree to the end of the tree.
THtNode* THtNode::NextNode() const {
    if (Count() > 0) return ChildAt(fNodes, 0);
    for (const THtNode* n = this; n; n = n->fParent)
        if (THtNode* s = n->NextSibling()) return s;
    return nullptr;
}

// Follows the last child down to the deepest level, giving the last node of the subtree in
// document order, or this node itself when it has no children.
THtNode* THtNode::Last() {
    THtNode* n = this;
    while (n->Count() > 0) n = ChildAt(n->fNodes, n->fNodes->Count() - 1);
    return n;
}

THtNode* THtNode::LastChild() const { return Count() > 0 ? ChildAt(fNodes, fNodes->Count() - 1) : nullptr; }

// Skips untagged children and those tagged "!".
THtNode* THtNode::FirstChildTag() const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && !c->fTag.empty() && c->fTag != u"!") return c;
    return nullptr;
}

// Only untagged children are skipped here, so unlike in FirstChildTag a child tagged "!" can be
// returned.
THtNode* THtNode::LastChildTag() const {
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (THtNode* c = ChildAt(fNodes, i); c && !c->fTag.empty()) return c;
    return nullptr;
}

// Counts the tagged siblings before this node. Among text, a, text, b the node b gets 1, while
// NodeIndex gives its raw list position, 3. A node without a parent gets 0.
int32_t THtNode::ChildIndex() const {
    if (!fParent || !fParent->fNodes) return 0;
    int32_t r = 0;
    for (int32_t i = 0; i < fParent->fNodes->Count(); ++i) {
        THtNode* c = ChildAt(fParent->fNodes, i);
        if (c == this) break;
        if (c && !c->fTag.empty()) ++r;
    }
    return r;
}

int32_t THtNode::NodeIndex() const {
    return fParent && fParent->fNodes ? fParent->fNodes->IndexOf(const_cast<THtNode*>(this)) : -1;
}

// Counts earlier siblings with the same tag, from zero. Passing the result with the tag to the
// parent's NodebyNameIndex leads back to this node.
int32_t THtNode::TagIndex() const {
    if (!fParent || !fParent->fNodes) return 0;
    int32_t r = 0;
    for (int32_t i = 0; i < fParent->fNodes->Count(); ++i) {
        THtNode* c = ChildAt(fParent->fNodes, i);
        if (c == this) break;
        if (c && c->fTag == fTag) ++r;
    }
    return r;
}

// Numbers the tagged nodes of the whole tree in document order. The root is 0 and the first tagged
// node after it is 1; an untagged node gets the number of the last tagged one before it. Each call
// walks from the root.
int32_t THtNode::AbsoluteTagIndex() const {
    THtNode* root = const_cast<THtNode*>(this)->Root();
    if (root == this) return 0;
    int32_t r = 0;
    for (const THtNode* n = root->NextNode(); n; n = n->NextNode()) {
        if (!n->fTag.empty()) ++r;
        if (n == this) break;
    }
    return r;
}

THtNode* THtNode::Root() {
    THtNode* n = this;
    while (n->fParent) n = n->fParent;
    return n;
}

// Tags are joined from the root down. An untagged node adds an empty part, so an untagged root
// above html and body gives "/html/body".
UString THtNode::Path() const {
    std::vector<const THtNode*> chain;
    for (const THtNode* n = this; n; n = n->fParent) chain.push_back(n);
    UString r;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) r += u'/';
        r += (*it)->fTag;
    }
    return r;
}

bool THtNode::HasAsParent(const THtNode* E) const {
    for (const THtNode* n = fParent; n; n = n->fParent)
        if (n == E) return true;
    return false;
}

bool THtNode::HasParentTag(UStringView ATag) const { return UpTo(ATag) != nullptr; }

// The search starts at the parent, so the node's own tag does not count.
THtNode* THtNode::UpTo(UStringView ATag) const {
    for (THtNode* n = fParent; n; n = n->fParent)
        if (n->fTag == ATag) return n;
    return nullptr;
}

THtNode* THtNode::UpTo(std::initializer_list<UStringView> ATags) const {
    for (THtNode* n = fParent; n; n = n->fParent)
        if (InTags(n->fTag, ATags)) return n;
    return nullptr;
}

// Returns the ancestor just below the match, not the match itself: from i in td > b > i, a search
// for td gives b. The result is null when this node itself matches, or when StopNode or the top
// comes first.
THtNode* THtNode::FloatUpTo(std::initializer_list<UStringView> ATags, const THtNode* StopNode) {
    THtNode* before = nullptr;
    for (THtNode* n = this; n && n != StopNode; n = n->fParent) {
        if (InTags(n->fTag, ATags)) return before;
        before = n;
    }
    return nullptr;
}

// Unlike UpTo this tests the node itself first, and it returns the match. StopNode is not tested.
THtNode* THtNode::FloatUpOver(std::initializer_list<UStringView> ATags, const THtNode* StopNode,
                              bool CrossTables) {
    for (THtNode* n = this; n && n != StopNode; n = n->fParent) {
        // This test comes before the match, so with CrossTables false a table tag ends the search
        // even when it is listed in ATags.
        if (!CrossTables && InTags(n->fTag, {u"td", u"th", u"tr", u"table", u"tbody", u"thead"})) return nullptr;
        if (InTags(n->fTag, ATags)) return n;
    }
    return nullptr;
}

int32_t THtNode::Countof(UStringView ATag) const {
    int32_t r = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && c->fTag == ATag) ++r;
    return r;
}

// Follows a path such as "body/div" one level per part. Each step takes the first child with that
// tag and does not go back: if the first body has no div, a second body is not tried.
THtNode* THtNode::NodebyName(UStringView NodeName) const {
    const THtNode* n = this;
    for (;;) {
        const size_t slash = NodeName.find(u'/');
        const UStringView part = NodeName.substr(0, slash);
        THtNode* found = nullptr;
        for (int32_t i = 0; i < n->Count() && !found; ++i)
            if (THtNode* c = ChildAt(n->fNodes, i); c && c->fTag == part) found = c;
        if (!found || slash == UStringView::npos) return found;
        n = found;
        NodeName.remove_prefix(slash + 1);
    }
}

// Index is lowered only when the tag matches, because of the order of the tests, so it counts
// matching children from zero.
THtNode* THtNode::NodebyNameIndex(UStringView AName, int32_t Index) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && c->fTag == AName && Index-- == 0) return c;
    return nullptr;
}

namespace {

// Depth-first pre-order walk of the descendants of N, with a loop; stops at
// the first node for which F is true.
template <class F>
THtNode* FindDescendant(const THtNode* N, F f) {
    if (N->Count() == 0) return nullptr;
    // Each entry holds a node and the index of its next child to visit, so the memory used follows
    // the depth of the tree, not its size.
    std::vector<std::pair<const THtNode*, int32_t>> stack{{N, 0}};
    while (!stack.empty()) {
        auto& [n, i] = stack.back();
        if (i >= n->Count()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before anything is pushed: emplace_back may move the stack's
        // storage, after which the references n and i must not be used.
        THtNode* c = ChildAt(n->fNodes, i++);
        if (!c) continue;
        if (f(c)) return c;
        if (c->Count() > 0) stack.emplace_back(c, 0);
    }
    return nullptr;
}

}  // namespace

THtNode* THtNode::FindNode(UStringView NodeName) const {
    return FindDescendant(this, [&](THtNode* c) { return c->fTag == NodeName; });
}

// The extra Indexof test makes an empty AttrValue match only children that really carry the
// attribute.
THtNode* THtNode::NodebyAttr(UStringView AttrName, UStringView AttrValue) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && c->fAttributes && c->GetAttribute(AttrName) == AttrValue &&
                                             c->fAttributes->Indexof(AttrName) >= 0)
            return c;
    return nullptr;
}

// There is no presence test as in NodebyAttr, so an empty AttrValue also matches a child that has
// no attributes at all.
THtNode* THtNode::NodebyNameAttr(UStringView NodeName, UStringView AttrName, UStringView AttrValue) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && c->fTag == NodeName && c->GetAttribute(AttrName) == AttrValue)
            return c;
    return nullptr;
}

// An empty NodeName accepts any tag. The first match in document order is returned, and this node
// itself is not tested.
THtNode* THtNode::FindNodebyAttr(UStringView NodeName, UStringView AttrName, UStringView AttrValue) const {
    return FindDescendant(this, [&](THtNode* c) {
        return (NodeName.empty() || c->fTag == NodeName) && c->GetAttribute(AttrName) == AttrValue;
    });
}

// Meant to start at the root: NextNode would carry a start at an inner node on into whatever
// follows it in the tree. Skipped nodes use up no number, so the ids run 0, 1, 2 without gaps.
void THtNode::EnumerateElements() {
    int32_t id = 0;
    for (THtNode* n = this; n; n = n->NextNode()) {
        if (n->fTag.empty() || n->TagType == htComment || n->TagType == htDirective || n->fTag == u"!" ||
            n->fTag == u"?")
            continue;
        const UString s = IntToStr(id++);
        n->SetAttr(u"_id", s);
        // An id already present is kept; only a datapacket without one gets the number just used
        // for _id.
        if (SameText(n->fTag, u"datapacket") && !n->HasAttribute(u"id")) n->SetAttr(u"id", s);
    }
}

void THtNode::SetAttr(const UString& Name, const UString& Value) {
    if (!fAttributes) {
        // An empty value on a node without attributes is not stored, which also saves making the
        // list.
        if (Value.empty()) return;
        fAttributes = CreateAttributes();
    }
    fAttributes->SetAttribute(Name, Value);
}

bool THtNode::HasAttribute(UStringView AttrName) const {
    return fAttributes && fAttributes->Indexof(AttrName) >= 0;
}

bool THtNode::HasAttributeValue(UStringView AttrName, UStringView AttrValue) const {
    return GetAttribute(AttrName) == AttrValue;
}

int32_t THtNode::GetAttrI(UStringView Name) const { return StrToInt(GetAttribute(Name)); }
void THtNode::SetAttrI(const UString& Name, int32_t Value) { SetAttr(Name, IntToStr(Value)); }
double THtNode::GetFloat(UStringView Name) const { return iStrtoFloat(GetAttribute(Name)); }
void THtNode::SetFloat(const UString& Name, double Value) {
    UString s = FloatToStr(Value);
    // The number is stored with a point even if FloatToStr gives a decimal comma, so "1,5" becomes
    // "1.5".
    ReplaceChar(s, u',', u'.');
    SetAttr(Name, s);
}

namespace {
// An empty string, as from a node without attributes, gives 0 instead of reaching the date parser.
TDateTime ReadDate(const UString& s, UStringView Format) { return s.empty() ? 0 : StrtoDateFmt(s, Format); }
}  // namespace

TDateTime THtNode::GetDate(UStringView Name) const { return ReadDate(GetAttribute(Name), u"yyyy-mm-dd"); }
void THtNode::SetDate(const UString& Name, TDateTime Value) { SetAttr(Name, FormatDateTime(u"yyyy-mm-dd", Value)); }
// In these formats nn means minutes, as mm is taken by the month.
TDateTime THtNode::GetTime(UStringView Name) const { return ReadDate(GetAttribute(Name), u"hh:nn:ss"); }
void THtNode::SetTime(const UString& Name, TDateTime Value) { SetAttr(Name, FormatDateTime(u"hh:nn:ss", Value)); }
TDateTime THtNode::GetDateTime(UStringView Name) const {
    return ReadDate(GetAttribute(Name), u"yyyy-mm-dd hh:nn:ss");
}
void THtNode::SetDateTime(const UString& Name, TDateTime Value) {
    SetAttr(Name, FormatDateTime(u"yyyy-mm-dd\"T\"hh:nn:ss", Value));
}

namespace {

// Undoes a decoding made with the ANSI code page and decodes the bytes again. With code page 1252,
// an é sent as UTF-8 (C3 A9) was read as "Ã©"; this turns it back into C3 A9 and then into é.
UString Redecoded(const UString& s, THtmlEncoding NewEncoding, uint32_t CodePage) {
    if (s.empty()) return s;
    const std::string bytes = UnicodeToAnsi(s, AnsiCodePage());
    // Text that did not come from such bytes (it does not survive the way back) stays.
    if (AnsiToUnicode(bytes, AnsiCodePage()) != s) return s;
    return AnsiToUnicode(bytes, NewEncoding == heUTF8 ? CP_UTF8 : CodePage);
}

}  // namespace

void THtNode::ChangeEncoding(THtmlEncoding NewEncoding, uint32_t CodePage) {
    if (NewEncoding != heUTF8 && NewEncoding != heANSI) return;
    if (NewEncoding == heANSI && CodePage == 0) CodePage = AnsiCodePage();
    // Tested before the first node is touched, so an unsupported code page leaves the tree
    // unchanged.
    if (!IsCodePageSupported(NewEncoding == heUTF8 ? CP_UTF8 : CodePage)) return;
    auto one = [&](THtNode* n) {
        n->fContent = Redecoded(n->fContent, NewEncoding, CodePage);
        if (n->fAttributes)
            for (THtAttribute& a : n->fAttributes->List) a.Value = Redecoded(a.Value, NewEncoding, CodePage);
    };
    // FindDescendant does not visit its starting node, so this one is converted separately.
    one(this);
    FindDescendant(this, [&](THtNode* c) {
        one(c);
        // Returning false keeps the walk going, so it reaches every descendant.
        return false;
    });
}

void THtmlParser::RedecodeTree(THtmlEncoding AEncoding, uint32_t ACodePage) {
    if (THtmlNode* r = Root ? Root : GlobalRoot) r->ChangeEncoding(AEncoding, ACodePage);
}

// --- THtmlNode: structure

const THtmlNodeClass* THtmlNode::GetElementClass(const UString& Tag, THtmlNode* ARoot) {
    // The question is passed on with a null ARoot, so it ends at a node without a parent, which
    // answers with its own class. Tag is not used here; it matters only to a root class that
    // overrides this method.
    if (ARoot) return ARoot->GetElementClass(Tag, nullptr);
    if (!fParent) return HtmlClassType();
    // A root of another kind of tree has no say: the node answers itself.
    THtmlNode* r = dynamic_cast<THtmlNode*>(Root());
    return r ? r->GetElementClass(Tag, nullptr) : HtmlClassType();
}

THtmlNode* THtmlNode::CheckTagOrder(const UString&, THtmlNode*) { return nullptr; }

// A null NodeClass makes a plain THtmlNode. The new child belongs to this node, and the returned
// pointer is only for filling it in.
THtmlNode* THtmlNode::AddChild(const THtmlNodeClass* NodeClass) {
    THtmlNode* n = (NodeClass ? NodeClass : &THtmlNode::StaticClass())->Create();
    n->SetParent(this);
    GetNodes()->Add(n);
    return n;
}

// The children take the place just before this node, which stays where it is, now empty: x, this,
// y with the children a and b becomes x, a, b, this, y.
void THtmlNode::MoveChildrentoParent(bool) {
    if (!fParent || Count() == 0) return;
    THtNodeList* pl = fParent->GetNodes();
    int32_t at = pl->IndexOf(this);
    if (at < 0) return;
    THtNodeList* l = fNodes;
    std::vector<THtNode*> moved;
    moved.reserve(size_t(l->Count()));
    for (int32_t i = 0; i < l->Count(); ++i) moved.push_back(ChildAt(l, i));
    // Calls the TList version by name, as only the pointers may be dropped: the nodes live on in
    // moved.
    l->TList::Clear();
    pl->InsertNodes(at, moved);
    for (THtNode* c : moved)
        if (c) c->SetParent(fParent);
}

void THtmlNode::MoveChildrento(THtmlNode* E, int32_t Index) {
    if (!E || E == this || Count() == 0) return;
    // A node cannot move into its own subtree: nothing moves when E lies
    // below one of the children (E itself, when a child, stays).
    const THtNode* top = E;
    while (top->fParent && top->fParent != this) top = top->fParent;
    // The climb ends at a child of this node only if E is in its subtree. If that child is E
    // itself the move goes ahead; if E lies deeper, moving would put E below itself and cut the
    // branch off from the tree.
    if (top->fParent == this && top != E) return;
    // Null entries go to kept along with E, so moved holds no nulls and the last loop needs no
    // test.
    std::vector<THtNode*> moved, kept;
    THtNodeList* l = fNodes;
    for (int32_t i = 0; i < l->Count(); ++i) {
        THtNode* c = ChildAt(l, i);
        (c && c != E ? moved : kept).push_back(c);
    }
    l->TList::Clear();
    l->InsertNodes(0, kept);
    THtNodeList* el = E->GetNodes();
    // A negative or too large Index means append.
    el->InsertNodes(Index < 0 || Index > el->Count() ? el->Count() : Index, moved);
    for (THtNode* c : moved) c->SetParent(E);
}

void THtmlNode::ToggleClass(const UString& CSSClass) {
    if (HasClass(CSSClass))
        RemoveClass(CSSClass);
    else
        AddClass(CSSClass);
}

// Replaces the whole class attribute, while ToggleClass changes a single class in it.
void THtmlNode::SetStyleClass(const UString& Value) { SetAttribute(u"class", Value); }
void THtmlNode::SetSelfStyle(const UString& Value) { SetAttribute(u"style", Value); }

// --- Element classes

QMT_IMPLEMENT_CLASS(THtElementClassContainer, TObject)
QMT_IMPLEMENT_CLASS(TElementClasses, THtObjectDictionary)

TElementClasses::TElementClasses()
    : THtObjectDictionary(32, true, HtClassFieldOffset<&THtElementClassContainer::Tag>(), nullptr),
      DefaultClass(&THtmlNode::StaticClass()) {}

void TElementClasses::Register(const UString& Tag, const THtmlNodeClass* C) {
    if (Tag == sAsterisk) {
        Asterisk = C;
    } else {
        const UString t = LowerCase(Tag);
        // Removing the old entry first lets a later registration of the same tag replace the
        // earlier one.
        Remove(t);
        AddObject(new THtElementClassContainer(t, C));
    }
    std::lock_guard<std::mutex> lock(FCacheLock);
    // The remembered answer may be out of date now, for example a tag that had fallen back to
    // Asterisk and has just been given its own class.
    CachedTag.clear();
    CachedClass = nullptr;
}

const THtmlNodeClass* TElementClasses::GetElementClass(const UString& Tag) {
    if (Tag.empty()) return Empty;
    // Asked for every element a parse makes: one lock, and the parser's
    // tags are lower case already.
    std::lock_guard<std::mutex> lock(FCacheLock);
    // Remembers just the last answer, which pays off for runs of the same tag, such as a row of td
    // cells. The tag is compared as spelled, and a null CachedClass means nothing is remembered.
    if (CachedClass && Tag == CachedTag) return CachedClass;
    TObject* found = nullptr;
    const bool lower = std::none_of(Tag.begin(), Tag.end(), [](UChar c) { return c >= u'A' && c <= u'Z'; });
    const THtmlNodeClass* r = nullptr;
    // The temporary from LowerCase lives until the whole condition has been evaluated, so the view
    // stays valid during Find. Storing that view in a variable first would leave it dangling.
    if (Find(lower ? UStringView(Tag) : UStringView(LowerCase(Tag)), found) && found)
        r = static_cast<THtElementClassContainer*>(found)->ElementClass;
    else
        r = Asterisk ? Asterisk : DefaultClass;
    CachedTag = Tag;
    CachedClass = r;
    return r;
}

}  // namespace qmt
