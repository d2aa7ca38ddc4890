/*
 * Builds one node tree from XML text, JSON text or run-time type information, and writes it back
 * out as XML. Reading pulls tokens from a parser that the nested calls share: each call consumes
 * its own element or value and leaves the parser at that value's end for its caller. An element
 * keeps its leading text in its own content and any later text as children without a tag, a split
 * that the value accessors and both writers rely on. Objects and records are first listed as name
 * and value pairs, then written as attributes or child nodes according to the kind of each type.
 * Reading limits the nesting depth, but trees built through the API have no such limit, so
 * copying, plain writing and path setting keep explicit stacks.
 */
#include "htxml.h"
#include "rtl/codepages.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;

// Sorts a type into the way WriteMember writes it. A null type is skipped rather than refused, so
// members without type information drop out quietly.
THtXMLMemberKind HtXMLMemberKind(const TTypeInfo* Type) {
    if (!Type) return xmSkipped;
    switch (Type->Kind) {
        case tkInteger: case tkInt64: case tkChar: case tkWChar: case tkString: case tkLString:
        case tkWString: case tkUString: case tkVariant: case tkEnumeration:
            return xmAttribute;
        case tkFloat:
            // The three date and time types are floats by kind and are told apart by the address
            // of their type information. Any other float type, whatever its name, is written as a
            // plain number.
            if (Type == &DateTimeTypeInfo()) return xmDateTime;
            if (Type == &DateTypeInfo()) return xmDate;
            if (Type == &TimeTypeInfo()) return xmTime;
            return xmAttribute;
        case tkClass:
            return xmObject;
        case tkArray: case tkDynArray:
            // WriteMember later reads the length, the elements and the element type's name, so an
            // array lacking one of these is refused here, before a node is made for it.
            if (!Type->Length || !Type->At || !Type->ElementType) throw EHtXML("Unknown array type");
            return xmArray;
        case tkRecord:
            return Type->Record ? xmRecord : xmSkipped;
        default:
            return xmSkipped;
    }
}

// The value must have a type, as it is dereferenced unchecked; WriteMember calls this only for
// kind xmAttribute, which a null type never gets. UpperCase affects enumeration names only.
UString HtXMLAttrText(const TValue& Value, bool UpperCase) {
    const TTypeInfo* t = Value.Type();
    const Variant v = Value.AsVariant();
    UString s;
    if (t->Kind == tkEnumeration) {
        // A Boolean Variant reads as -1 for True; its ordinal is 1.
        s = GetEnumName(t, t->IsBoolean() ? int32_t(v.AsBoolean()) : v.AsInteger());
        return UpperCase ? rtl::UpperCase(s) : s;
    }
    // Currency is left out of this branch and takes its text from the Variant conversion at the
    // end.
    if (t->Kind == tkFloat && t->FloatType != ftCurr) {
        // The default form, with a point whatever the locale's separator.
        s = FloatToStr(v.AsDouble());
        for (UChar& c : s)
            if (c == u',') c = u'.';
        return s;
    }
    return VarToStr(v);
}

std::vector<THtXMLMember> HtXMLObjectMembers(TObject* O) {
    std::vector<THtXMLMember> r;
    if (!O) return r;
    // A member needs both a getter and a type to be listed, since its value is read straight away
    // and its type later decides the form.
    auto visible = [](const TDataMemberInfo& m) {
        return (m.Visibility == mvPublic || m.Visibility == mvPublished) && m.ValueGetter && m.Type;
    };
    // Walks from the run-time class up to the root. A name declared at two levels is listed twice,
    // the more derived one first.
    for (const TClass* cls = O->ClassType(); cls; cls = cls->ClassParent()) {
        const TClassTypeInfo* info = GetClassInfo(cls);
        // A class without registered information does not end the walk; its ancestors may still
        // have members to list.
        if (!info) continue;
        for (const TFieldInfo& f : info->DeclaredFields())
            if (visible(f)) r.push_back({f.Name, f.GetTValue(O)});
        // Indexed properties are passed over because there is no index to read them with.
        for (const TPropInfo& p : info->DeclaredProperties())
            if (!p.IsIndexed() && visible(p)) r.push_back({p.Name, p.GetTValue(O)});
    }
    return r;
}

std::vector<THtXMLMember> HtXMLRecordMembers(const TValue& R) {
    std::vector<THtXMLMember> r;
    if (!R.Type() || !R.Type()->Record) return r;
    for (const TRecordFieldInfo& f : R.Type()->Record->Fields) r.push_back({f.Name, R.Field(f.Name)});
    return r;
}

}  // namespace qmt

// --- Data tree

namespace qmt {

using namespace qmt::rtl;

namespace {

// XML has no "&nbsp;": the no-break space goes out as a character reference.
UString XMLEscape(const UString& s, bool Attr) {
    UString r = Attr ? HtmlEncodeAttr(s) : HtmlEncode(s);
    // Replacing characters with entities makes the text longer, so an equal length means nothing
    // was escaped and the second pass can be skipped.
    if (r.size() != s.size()) r = StringReplaceAll(r, u"&nbsp;", u"&#xA0;");
    return r;
}

// Works on single UTF-16 units. Both halves of a surrogate pair fall in the range from 0xC0 up, so
// characters beyond the 16-bit range pass through unchanged.
bool IsNameStart(UChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0xFFFE);
}
bool IsNameChar(UChar c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7; }

// Names that are not XML names (JSON member names can be anything) are
// written with each offending character as "_xHHHH_", so no name can inject
// markup; an empty name becomes "_".
UString XMLName(const UString& n) {
    bool ok = !n.empty() && IsNameStart(n[0]);
    for (size_t i = 1; ok && i < n.size(); ++i) ok = IsNameChar(n[i]);
    if (ok) return n;
    if (n.empty()) return u"_";
    UString r;
    for (size_t i = 0; i < n.size(); ++i) {
        // The first position has the stricter test, so a digit is escaped there but kept later:
        // "1a" becomes "_x0031_a", "a1" stays as it is, and "a b" becomes "a_x0020_b".
        if (i == 0 ? IsNameStart(n[i]) : IsNameChar(n[i]))
            r += n[i];
        else
            r += u"_x" + IntToHex(n[i], 4) + u"_";
    }
    return r;
}

// An "xml ..." instruction naming UTF-8 switches the parser to UTF-8.
void CheckEncoding(THtmlParser& HP) {
    const UString pi = LowerCase(HP.Value);
    // The blank after "xml" is part of the test, so an "xml-stylesheet" instruction that happens
    // to mention UTF-8 does not switch the encoding.
    if (pi.starts_with(u"xml ") && pi.find(u"utf-8") != UString::npos) HP.ChangeEncoding(heUTF8, CP_UTF8);
}

void WriteBreak(TFastString& FS, int32_t Level) {
    FS.Add(u"\r\n");
    for (int32_t i = 0; i < Level; ++i) FS.Add(u"  ");
}

}  // namespace

THtXMLNode* THtXMLNodeClass::Create() const {
    auto* n = new THtXMLNode;
    // AfterConstruction is called by hand because a C++ constructor does not run it by itself.
    n->AfterConstruction();
    return n;
}

const THtXMLNodeClass& THtXMLNode::StaticClass() {
    // Built on the first call and shared from then on, so class objects can be compared by
    // address.
    static const THtXMLNodeClass cls("THtXMLNode", &THtNode::StaticClass());
    return cls;
}
const THtNodeClass* THtXMLNode::ClassType() const { return &StaticClass(); }

THtXMLNode::THtXMLNode(const UString& XML) { Read(XML, false); }

// Decoded: the text came from Unicode bytes, so an "encoding" in its
// declaration must not re-decode it.
void THtXMLNode::Read(const UString& XML, bool Decoded) {
    THtmlParser HP(XML, true);
    HP.CaseSensitive = true;
    if (Decoded) HP.Encoding = heUTF8;
    // Text, comments and stray closing tags before the root are passed over. Reading stops once
    // the root element has been parsed, so whatever follows it is ignored; input without an
    // element leaves the node without a tag.
    while (HP.NextItem()) {
        if (HP.TagType == htDirective) {
            AddProcessingInstruction(HP.Value);
            CheckEncoding(HP);
        } else if (HP.TagType == htIdent && !HP.IsCloseTag) {
            Parse(HP);
            break;
        }
    }
}

// The parent link is set one way only: the parent does not list this node, so it will not be
// written or copied along with the parent.
THtXMLNode* THtXMLNode::CreateFromName(const UString& AName, const UString& AValue, THtXMLNode* AParent) {
    auto* n = new THtXMLNode();
    n->fTag = AName;
    n->fContent = AValue;
    n->fParent = AParent;
    n->TagType = htIdent;
    return n;
}

THtAttributes* THtXMLNode::CreateAttributes() { return new THtAttributes(true); }

THtXMLNode* THtXMLNode::Add(const UString& AName) {
    auto* n = new THtXMLNode();
    n->fTag = AName;
    n->TagType = htIdent;
    AddNode(n);
    return n;
}

THtXMLNode* THtXMLNode::Nodes(int32_t Index) const {
    if (Index < 0 || Index >= Count()) throw EHtXML(Format(u"Node index %d out of range", {Index}));
    // The cast is unchecked and relies on the children being THtXMLNode objects, as those made by
    // Add and the readers are.
    return static_cast<THtXMLNode*>(GetNode(Index));
}

// Joins the node's own content with that of its direct children that have no tag. An element a
// holding "x", a child b and then "y" gives "xy"; text inside b is not included.
UString THtXMLNode::GetValue() const {
    if (fTag.empty()) return fContent;
    UString r = fContent;
    for (int32_t i = 0; i < Count(); ++i)
        if (GetNode(i)->Tag().empty()) r += GetNode(i)->Content();
    return r;
}

void THtXMLNode::SetValue(const UString& s) {
    // With no leading text of its own, the element passes the new value to its first child without
    // a tag, so the text keeps its place among the children. Otherwise the value becomes the
    // leading content. Only one place is written; further text children keep what they have.
    if (!fTag.empty() && fContent.empty() && Count() > 0) {
        for (int32_t i = 0; i < Count(); ++i)
            if (GetNode(i)->Tag().empty()) {
                GetNode(i)->fContent = s;
                return;
            }
    }
    fContent = s;
}

THtXMLNode* THtXMLNode::CreateFromFile(const UString& FileName, THtmlEncoding Encoding) {
    const std::string b = FileToStrA(FileName);
    // The length check comes first because the three leading bytes are read without further tests.
    if (b.size() < 3) throw EHtXML(Format(u"Incorrect XML file %s", {FileName}));
    // A plain char may be signed, in which case the byte 0xEF would read as -17 and never equal
    // the mark's constant.
    auto u8 = [](char c) { return uint8_t(c); };
    const uint8_t b0 = u8(b[0]), b1 = u8(b[1]), b2 = u8(b[2]);
    // UTF-16 from Offset on; a lone last byte is dropped.
    auto utf16 = [&](size_t Offset, bool BigEndian) {
        // Integer division does the dropping: five bytes after Offset give two characters.
        UString r((b.size() - Offset) / 2, u'\0');
        for (size_t i = 0; i < r.size(); ++i) {
            const uint8_t lo = u8(b[Offset + 2 * i]), hi = u8(b[Offset + 2 * i + 1]);
            // Despite their names, lo is the first byte of the pair and hi the second. For the
            // bytes 00 3C, big-endian order gives 0x003C, the opening angle bracket; little-endian
            // order would give 0x3C00.
            r[i] = BigEndian ? UChar(lo << 8 | hi) : UChar(hi << 8 | lo);
        }
        return r;
    };
    UString text;
    bool decoded = true;
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF)
        text = Utf8ToUtf16(std::string_view(b).substr(3));
    else if (b0 == 0xFF && b1 == 0xFE)
        text = utf16(2, false);
    else if (b0 == 0xFE && b1 == 0xFF)
        text = utf16(2, true);  // the mark says big-endian
    else if (Encoding == heUTF8)
        text = Utf8ToUtf16(b);
    else if (Encoding == heUTF16)
        text = utf16(0, false);
    else if (b0 != 0) {
        text = AnsiToUnicode(b);
        // Here alone the text came through the ANSI code page, so an encoding named in the XML
        // declaration must still be able to switch the parser. Read therefore leaves the parser's
        // encoding as it is.
        decoded = false;
    } else
        text = utf16(0, true);  // markup starts with an ASCII character: 00 3C is big-endian
    // Read raises on badly nested input; the smart pointer then frees the half-built tree.
    std::unique_ptr<THtXMLNode> n(new THtXMLNode());
    n->Read(text, decoded);
    return n.release();
}

UString THtXMLNode::LocalName() const {
    // Only the first colon counts: "ns:item" gives "item" and "a:b:c" gives "b:c", for which
    // Prefix returns "a".
    const size_t i = fTag.find(u':');
    return i == UString::npos ? fTag : fTag.substr(i + 1);
}

UString THtXMLNode::Prefix() const {
    const size_t i = fTag.find(u':');
    return i == UString::npos ? UString() : fTag.substr(0, i);
}

// An Index equal to the child count is valid and appends. Node has to be a THtXMLNode, because the
// other methods cast children to that type without checking.
void THtXMLNode::InsertNode(int32_t Index, THtNode* Node) {
    if (Index < 0 || Index > Count()) throw EHtXML(Format(u"Node index %d out of range", {Index}));
    GetNodes()->Insert(Index, Node);
    Node->fParent = this;
}

void THtXMLNode::Delete(int32_t Index) {
    // Nodes does the range check and raises before anything changes. After that the list gives up
    // its pointer first and the node is freed second, so the list never holds a dead pointer.
    THtXMLNode* n = Nodes(Index);
    fNodes->Delete(Index);
    delete n;
}

void THtXMLNode::Extract(THtNode* Node) {
    // The parent link is cleared only if Node really was among these children; a node belonging to
    // another parent is left untouched. Once extracted, the node is the caller's to free.
    if (!fNodes || !Node || !fNodes->Extract(Node)) return;
    Node->fParent = nullptr;
}

THtXMLNode* THtXMLNode::GetCreateNode(const UString& NodeName) {
    THtXMLNode* n = NodebyName(NodeName);
    return n ? n : Add(NodeName);
}

void THtXMLNode::SortbyAttr(const UString& AttrName, bool Asc) {
    if (fNodes) fNodes->SortbyAttr(AttrName, scCaseSensitive, Asc);
}

void THtXMLNode::LowerAttributes() {
    if (!fAttributes) return;
    // Lower-casing can change the sort order that Find depends on: a list ordered "B", "a" would
    // turn into "b", "a". The list is therefore emptied and each attribute inserted again at its
    // place.
    std::vector<THtAttribute> old = std::move(fAttributes->List);
    fAttributes->List.clear();
    for (THtAttribute& a : old) {
        const UString name = AnsiLowerCase(a.Name);
        int32_t i = 0;
        // When the name is absent, Find leaves in i the position where it belongs. When it is
        // present, an earlier attribute already holds the name and this one is dropped.
        if (!fAttributes->Find(name, i)) fAttributes->List.insert(fAttributes->List.begin() + i, {name, std::move(a.Value)});
    }
}

UString THtXMLNode::GetPIAttribute(const UString& PIName, const UString& AttrName) const {
    if (!fProcessingInstructions) return {};
    // The blank keeps "xml" from matching an instruction such as "xml-stylesheet".
    const UString start = PIName + u" ";
    for (int32_t i = 0; i < fProcessingInstructions->Count(); ++i) {
        const UString& pi = fProcessingInstructions->Get(i);
        if (!pi.starts_with(start)) continue;
        // The first matching instruction settles the result. If its text cannot be read as an
        // element, the answer is empty and later instructions are not tried.
        try {
            THtXMLNode n(u"<" + pi + u"/>");
            return n.GetAttribute(AttrName);
        } catch (const Exception&) {
            return {};
        }
    }
    return {};
}

// The copy has no parent and no processing instructions. The attribute list is duplicated, while
// the tag object is shared as a bare pointer that neither node owns.
THtXMLNode* THtXMLNode::ShallowCopy() const {
    THtXMLNode* n = CreateFromName(fTag, fContent, nullptr);
    n->TagType = TagType;
    n->fIsArray = fIsArray;
    n->fPreserveSpace = fPreserveSpace;
    n->fTagObject = fTagObject;
    if (fAttributes) {
        n->fAttributes = n->CreateAttributes();
        n->fAttributes->List = fAttributes->List;
    }
    return n;
}

// A loop, not recursion: trees built through the API may be deeper than any reader allows.
void THtXMLNode::CopyChildrenFrom(const THtXMLNode* Source) {
    // Each entry pairs a source node with its copy, whose children are still to be made. All
    // children of a node are copied in one pass, so sibling order holds although the entries are
    // taken last in, first out.
    std::vector<std::pair<const THtXMLNode*, THtXMLNode*>> work{{Source, this}};
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        // The count is read afresh on each turn, so copying into Source itself would never end.
        // Clone passes a newly made node.
        for (int32_t i = 0; i < from->Count(); ++i) {
            const auto* c = static_cast<const THtXMLNode*>(from->GetNode(i));
            THtXMLNode* copy = c->ShallowCopy();
            // The copy joins the tree before its own children are filled in, so freeing the root
            // after a failure frees it too.
            to->AddNode(copy);
            if (c->Count() > 0) work.push_back({c, copy});
        }
    }
}

void THtXMLNode::Assign(const THtXMLNode* Source) {
    if (!Source || Source == this) return;
    // Copied before this node changes, in case Source lies inside it.
    std::unique_ptr<THtXMLNode> copy(Source->Clone());
    ClearChildren();
    delete fAttributes;
    fAttributes = copy->fAttributes;
    // The temporary copy must let go of the attributes, and below of the child list, or its
    // destructor would free what this node has just taken over.
    copy->fAttributes = nullptr;
    fTag = copy->fTag;
    fContent = copy->fContent;
    TagType = copy->TagType;
    fIsArray = copy->fIsArray;
    fPreserveSpace = copy->fPreserveSpace;
    delete fNodes;  // empty after ClearChildren
    fNodes = copy->fNodes;
    copy->fNodes = nullptr;
    // The adopted children still point to the temporary copy as their parent, which is about to be
    // destroyed.
    for (int32_t i = 0; i < Count(); ++i) GetNode(i)->fParent = this;
}

THtXMLNode* THtXMLNode::Clone() const {
    std::unique_ptr<THtXMLNode> n(ShallowCopy());
    n->CopyChildrenFrom(this);
    return n.release();
}

void THtXMLNode::AddProcessingInstruction(const UString& PI) {
    // Created on first use, so the methods that read the list must expect a null pointer.
    if (!fProcessingInstructions) fProcessingInstructions = std::make_unique<TStringList>();
    fProcessingInstructions->Add(PI);
}

void THtXMLNode::Parse(THtmlParser& HP) { ParseAt(HP, 0); }

// Expects the parser to stand on an opening tag and returns after the matching closing tag. The
// root is level 0, so level 512 is still accepted and level 513 raises.
void THtXMLNode::ParseAt(THtmlParser& HP, int32_t Level) {
    if (Level > HtXMLMaxLevel) throw EHtXML("XML contains too many nested elements");
    fTag = HP.Tag;
    TagType = HP.TagType;
    delete fAttributes;
    fAttributes = HP.Attributes;
    // The node now owns the attribute list; clearing the parser's pointer keeps the two from both
    // using or freeing it.
    HP.Attributes = nullptr;
    if (fAttributes) fAttributes->CaseSensitive = true;
    // Decides whether the loop below keeps text that consists only of blanks, such as the line
    // breaks between child elements.
    fPreserveSpace = GetAttribute(sXMLSpace) == sPreserve;
    if (HP.TagClosed) return;
    // If the input ends while the element is still open, the loop simply stops and the element
    // keeps what was read. Only a closing tag with the wrong name raises.
    while (HP.NextItem()) {
        if (HP.TagType == htIdent && HP.IsCloseTag) {
            if (HP.Tag == fTag) return;
            throw EHtXML(Format(u"Tag order error: /%s expected, /%s found at position %d", {fTag, HP.Tag, HP.StartPos}));
        }
        if (HP.TagType == htString) {
            if (!fPreserveSpace && BlankString(HP.Value)) continue;
            // The first text goes into the element's own content, provided no child precedes it.
            // Once there is a child or some content, text becomes a child of its own, which
            // preserves the order of mixed content.
            if (Count() == 0 && fContent.empty()) {
                fContent = HP.Value;
                continue;
            }
        }
        auto* child = new THtXMLNode();
        // Attached before it is parsed, so the child belongs to the tree and is freed with it if
        // parsing raises.
        AddNode(child);
        child->TagType = HP.TagType;
        if (HP.TagType == htIdent) {
            child->ParseAt(HP, Level + 1);
        } else {
            // Text children carry the type htUnknown and no tag, which both writers treat as
            // escaped text.
            if (HP.TagType == htString) child->TagType = htUnknown;
            child->fContent = HP.Value;
            if (HP.TagType == htDirective) CheckEncoding(HP);
        }
    }
}

// --- Writers

void THtXMLNode::WriteStart(TFastString& FS) const {
    // Leaves the start tag open; the caller finishes it according to whether the element is empty.
    const UString tag = XMLName(fTag);
    FS.AddChar(u'<').Add(tag);
    if (fAttributes)
        for (const THtAttribute& a : fAttributes->List)
            FS.AddChar(u' ').Add(XMLName(a.Name)).Add(u"=\"").Add(XMLEscape(a.Value, true)).AddChar(u'"');
}

void THtXMLNode::WritePlain(TFastString& FS) const {
    // These three kinds go out exactly as stored, since XML does not resolve escapes inside them.
    switch (TagType) {
        case htComment: FS.Add(u"<!--").Add(fContent).Add(u"-->"); return;
        case htDirective: FS.Add(u"<?").Add(fContent).Add(u"?>"); return;
        case htCData: FS.Add(u"<![CDATA[").Add(fContent).Add(u"]]>"); return;
        default: break;
    }
    if (fTag.empty()) {
        FS.Add(XMLEscape(fContent, false));
        return;
    }
    // The subtree is walked with an explicit stack: trees built through the
    // API may be deeper than any reader allows.
    struct TFrame {
        const THtXMLNode* Node;
        int32_t Next;
    };
    // A Next of -1 means the start tag is still to be written; from 0 on it is the next child's
    // index. For a with content "x" and an empty child b, a's start tag and "x" are written, Next
    // moves to 1, b is pushed, written and popped, and then a finds no child left and is closed.
    std::vector<TFrame> stack{{this, -1}};
    while (!stack.empty()) {
        TFrame& f = stack.back();
        const THtXMLNode* n = f.Node;
        if (f.Next < 0) {
            n->WriteStart(FS);
            if (n->Count() == 0 && n->fContent.empty()) {
                FS.Add(u"/>");
                stack.pop_back();
                continue;
            }
            FS.AddChar(u'>').Add(XMLEscape(n->fContent, false));
            f.Next = 0;
        }
        if (f.Next < n->Count()) {
            const auto* c = static_cast<const THtXMLNode*>(n->GetNode(f.Next++));
            // These children have no subtree to walk, so the call returns at once and adds no
            // depth.
            if (c->fTag.empty() || c->TagType == htComment || c->TagType == htDirective || c->TagType == htCData)
                c->WritePlain(FS);
            else
                stack.push_back({c, -1});
            // Pushing a frame may move the vector's storage and leave f dangling, so the loop must
            // start over and fetch it again. Next was already advanced, so the parent resumes at
            // the following child.
            continue;
        }
        FS.Add(u"</").Add(XMLName(n->fTag)).AddChar(u'>');
        stack.pop_back();
    }
}

void THtXMLNode::WriteIndented(TFastString& FS, int32_t Level, bool BreakFirst) const {
    if (fTag.empty() || TagType == htComment || TagType == htDirective || TagType == htCData) {
        WritePlain(FS);
        return;
    }
    if (BreakFirst) WriteBreak(FS, Level);
    WriteStart(FS);
    if (Count() == 0 && fContent.empty()) {
        FS.Add(u"/>");
        return;
    }
    FS.AddChar(u'>').Add(XMLEscape(fContent, false));
    // Records whether a child element was met. Only then does the closing tag get its own line; an
    // element holding just text stays on one line, so no blanks are added to its value.
    bool element = false;
    for (int32_t i = 0; i < Count(); ++i) {
        const auto* c = static_cast<const THtXMLNode*>(GetNode(i));
        element = element || c->TagType == htIdent;
        // Past the readers' depth the rest of the subtree goes out plain.
        if (Level >= HtXMLMaxLevel)
            c->WritePlain(FS);
        else
            c->WriteIndented(FS, Level + 1, true);
    }
    if (element) WriteBreak(FS, Level);
    FS.Add(u"</").Add(XMLName(fTag)).AddChar(u'>');
}

UString THtXMLNode::Code() const {
    TFastString FS(4096);
    if (fProcessingInstructions)
        for (int32_t i = 0; i < fProcessingInstructions->Count(); ++i)
            FS.Add(u"<?").Add(fProcessingInstructions->Get(i)).Add(u"?>\r\n");
    WritePlain(FS);
    return FS.GetAsString();
}

UString THtXMLNode::FormattedCode() const {
    TFastString FS(4096);
    if (fProcessingInstructions)
        for (int32_t i = 0; i < fProcessingInstructions->Count(); ++i)
            FS.Add(u"<?").Add(fProcessingInstructions->Get(i)).Add(u"?>\r\n");
    // No break before the root: either the text starts here or the last instruction has already
    // ended its line.
    WriteIndented(FS, 0, false);
    return FS.GetAsString();
}

// Leaves out the stored processing instructions, so a declaration read with the document does not
// appear beside the added header.
std::string THtXMLNode::UTF8Code(bool AddHeader) const {
    TFastString FS(4096);
    WritePlain(FS);
    return (AddHeader ? std::string(UTF8XMLHeader) : std::string()) + Utf16ToUtf8(FS.GetAsString());
}

std::string THtXMLNode::UTF8FormattedCode(bool AddHeader) const {
    TFastString FS(4096);
    // The header has no line end of its own, so the root writes the break first. Without the
    // header the result therefore begins with a line break.
    WriteIndented(FS, 0, true);
    return (AddHeader ? std::string(UTF8XMLHeader) : std::string()) + Utf16ToUtf8(FS.GetAsString());
}

void THtXMLNode::SaveToFileANSI(const UString& FileName) const { StrtoFileA(UnicodeToAnsi(Code()), FileName); }

void THtXMLNode::SaveToFileUTF8(const UString& FileName) const {
    StrtoFileA("\xEF\xBB\xBF" + UTF8Code(true), FileName);
}

void THtXMLNode::SaveToFileUTF8Format(const UString& FileName) const {
    StrtoFileA("\xEF\xBB\xBF" + UTF8FormattedCode(true), FileName);
}

// --- JSON

THtXMLNode* THtXMLNode::CreatefromJSON(const UString& JSON, int32_t) {
    std::unique_ptr<THtXMLNode> n(new THtXMLNode());
    THtJSONParser P(JSON);
    if (!P.Tokenizer || !P.Tokenizer->NextNSToken()) throw EHtJSONParserException("JSON is empty");
    n->ParseJSON(P);
    THtJSONTokenizer& T = *P.Tokenizer;
    // Saved because the next call overwrites the token. After the root value only a comment may
    // follow: an object followed by a number raises.
    const THtJSONTokenType last = T.Token.CType;
    if (T.NextNSToken()) {
        if (T.Token.CType != jtComment) throw EHtJSONParserException("JSON is not terminated properly");
    } else if (last == jtComma || last == jtObjectStart || last == jtArrayStart || last == jtColon) {
        throw EHtJSONParserException("JSON is not terminated properly");
    }
    return n.release();
}

// Members keep empty values too, whatever their order.
void THtXMLNode::SetJSONAttr(const UString& Name, const UString& Value) {
    if (!fAttributes) fAttributes = CreateAttributes();
    fAttributes->SetAttribute(Name, Value);
}

// Expects the tokenizer on the first token of a value and returns with it on the last. For an
// object with a = 1 and b = an object holding c = 2, this node gets the attribute a, and a child b
// gets the attribute c.
void THtXMLNode::ParseJSON(THtJSONParser& Parser) {
    THtJSONTokenizer& T = *Parser.Tokenizer;
    // A reference to the tokenizer's current token, so t changes with each NextNSToken call below.
    const THtJSONToken& t = T.Token;
    fIsArray = t.CType == jtArrayStart;
    if (t.CType == jtString || t.CType == jtNumber || t.CType == jtValue) {
        SetValue(t.Name);
        return;
    }
    if (t.CType != jtArrayStart && t.CType != jtObjectStart) throw EHtJSONParserException("Incorrect JSON, token expected.");
    auto expected = [] { return EHtJSONParserException("Incorrect JSON, token expected."); };
    if (!T.NextNSToken()) throw expected();
    if (Parser.Level > HtJSONMaxLevel) throw EHtJSONParserException("JSON contains too many nested nodes");
    ++Parser.Level;
    if (fIsArray) {
        // A name given by the caller stays, as for an array that is a member of an object; only a
        // nameless node gets the default.
        if (fTag.empty()) fTag = u"array";
        if (t.CType != jtArrayEnd)
            for (;;) {
                // Simple elements become "value" children and nested ones "object" or "array"
                // children, so the array of 1 and the array of 2 gives a "value" followed by an
                // "array" with its own "value".
                switch (t.CType) {
                    case jtString: case jtNumber: case jtValue: case jtIdent: {
                        THtXMLNode* v = Add(u"value");
                        v->fContent = t.Name;
                        break;
                    }
                    case jtObjectStart: Add(u"object")->ParseJSON(Parser); break;
                    case jtArrayStart: Add(u"array")->ParseJSON(Parser); break;
                    default: throw expected();
                }
                if (!T.NextNSToken()) throw expected();
                if (t.CType == jtArrayEnd) break;
                // A comma must lead to another element, so a closing bracket straight after it
                // raises.
                if (t.CType != jtComma || !T.NextNSToken() || t.CType == jtArrayEnd) throw expected();
            }
    } else {
        if (fTag.empty()) fTag = u"object";
        // Past the first few, the simple members go in together when the
        // object ends (or fails): one at a time, each would move the tail of
        // the sorted list.
        std::vector<THtAttribute> members;
        auto addMembers = [&] {
            if (members.empty()) return;
            if (!fAttributes) fAttributes = CreateAttributes();
            fAttributes->AddList(members, {});
        };
        try {
            if (t.CType != jtObjectEnd)
                for (;;) {
                    if (t.CType != jtIdent && t.CType != jtString) throw expected();
                    switch (Parser.NextNameValue()) {
                        // Add copies the name into the child first, because the nested parse
                        // overwrites Parser.Name.
                        case jtObjectStart: case jtArrayStart: Add(Parser.Name)->ParseJSON(Parser); break;
                        default:
                            // Once one member has been held back, all later simple ones are too,
                            // so they reach the attribute list in their order of reading.
                            if (members.empty() && (!fAttributes || fAttributes->Count() < THtAttributes::FewAttributes))
                                SetJSONAttr(Parser.Name, t.Name);
                            else
                                members.push_back({Parser.Name, t.Name});
                            break;
                    }
                    if (!T.NextNSToken()) throw expected();
                    if (t.CType == jtObjectEnd) break;
                    if (t.CType != jtComma) throw expected();
                    if (!T.NextNSToken() || t.CType == jtObjectEnd) throw EHtJSONParserException("Name/Value expected after comma");
                }
        } catch (...) {
            // A failed parse still leaves the members read so far on the node before the exception
            // goes on.
            addMembers();
            throw;
        }
        addMembers();
    }
    // Reached on success only; after an exception the parser's level stays raised, as the parse is
    // abandoned.
    --Parser.Level;
}

// --- XPathSet

void THtXMLNode::XPathSet(const UString& APath, const UString& AValue) {
    TXPathProcessor XP(APath);
    // A tag or "*" step being tried on the children of N; the list of them
    // stands in for recursion, so that the depth of the tree costs no stack.
    struct TStep {
        THtXMLNode* N;
        PXPathNode PN;
        int32_t Next = 0;                // the child to try next
        THtXMLNode* Inside = nullptr;    // the child whose subtree "//" is trying first
        bool Matched = false;
    };
    std::vector<TStep> open;
    // Goes on from N with the step PN: attribute, parent and current-node
    // steps are taken at once, a tag step is opened.
    auto enter = [&](THtXMLNode* N, PXPathNode PN) {
        // N becomes null when a parent step leaves the root or the current node is not a
        // THtXMLNode; the path then ends without writing.
        while (N && PN) {
            switch (PN->Kind) {
                // An attribute step ends the path, whatever follows it.
                case xkAttr: N->SetAttr(PN->Tag, AValue); return;
                case xkParent: N = N->Parent(); break;
                case xkCurrent: N = dynamic_cast<THtXMLNode*>(XP.Current ? XP.Current : N); break;
                default: open.push_back({N, PN}); return;
            }
            PN = PN->Next;
            // A path that ends in a parent or current-node step sets the value of the node it
            // arrived at.
            if (N && !PN) N->SetValue(AValue);
        }
    };
    // The last step gives its node the value, any other goes on inside it.
    auto reached = [&](THtXMLNode* N, PXPathNode Next) {
        if (!Next)
            N->SetValue(AValue);
        else
            enter(N, Next);
    };
    enter(this, XP.FirstStep());
    while (!open.empty()) {
        // This reference dies as soon as enter or reached opens a step, as the vector may move.
        // What is needed afterwards is copied or stored first, and s is not used after such a
        // call.
        TStep& s = open.back();
        THtXMLNode* c = s.Inside;
        if (c) {
            s.Inside = nullptr;
        } else if (s.Next < s.N->Count()) {
            c = static_cast<THtXMLNode*>(s.N->GetNode(s.Next));
            if (s.PN->All) {
                // The same step inside the child first; the child is tried
                // itself when that is done.
                s.Inside = c;
                enter(c, s.PN);
                continue;
            }
        } else {
            // Copied before the pop destroys it.
            const TStep done = s;
            open.pop_back();
            // A plain tag that matched nothing is created, so setting "a/b" on a node without
            // children adds a, then b inside it, and gives b the value. A "*" step or one with
            // conditions creates nothing.
            if (!done.Matched && done.PN->Kind == xkTag && done.PN->Conditions.empty())
                reached(done.N->Add(done.PN->Tag), done.PN->Next);
            continue;
        }
        // Advanced before going deeper, so a step that stays open resumes with the next child.
        ++s.Next;
        if ((s.PN->Kind == xkAsterisk || c->fTag == s.PN->Tag) && c->EvaluateCondition(s.PN)) {
            s.Matched = true;
            const PXPathNode next = s.PN->Next;
            if (!s.PN->All) open.pop_back();  // without "//" the first match ends the step
            reached(c, next);
        }
    }
}

// --- Objects and records

THtXMLNode* THtXMLNode::Target(const UString& TagName, bool AsChild) {
    if (AsChild) return Add(TagName.empty() ? UString(u"Object") : TagName);
    if (!TagName.empty())
        fTag = TagName;
    else if (fTag.empty())
        fTag = u"Object";
    // A node still untyped has to count as an element, or the indented writer would not give its
    // parent's closing tag a line of its own.
    if (TagType == htUnknown) TagType = htIdent;
    return this;
}

THtXMLNode* THtXMLNode::AddObject(TObject* O, const UString& TagName, bool AsChild, bool ClassProp, bool UpperCaseName) {
    THtXMLNode* n = Target(TagName, AsChild);
    // A null object lists no members, so the node is still named and returned, just without
    // attributes or children.
    for (const THtXMLMember& m : HtXMLObjectMembers(O))
        n->WriteMember(UpperCaseName ? UpperCase(m.Name) : m.Name, m.Value, ClassProp, UpperCaseName);
    return n;
}

THtXMLNode* THtXMLNode::AddRecord(const void* R, const TTypeInfo* RecTypeInfo, const UString& TagName, bool AsChild,
                                  bool ClassProp) {
    THtXMLNode* n = Target(TagName, AsChild);
    if (!R || !RecTypeInfo || !RecTypeInfo->Record) return n;
    // A non-owning view of the caller's record.
    const TValue rec(RecTypeInfo, std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<void*>(R)));
    for (const THtXMLMember& m : HtXMLRecordMembers(rec)) n->WriteMember(UpperCase(m.Name), m.Value, ClassProp, true);
    return n;
}

void THtXMLNode::WriteMember(const UString& Name, const TValue& V, bool ClassProp, bool UpperCaseName) {
    switch (HtXMLMemberKind(V.Type())) {
        case xmAttribute: SetAttr(Name, HtXMLAttrText(V, UpperCaseName)); break;
        case xmDateTime: SetDateTime(Name, V.AsVariant().AsDouble()); break;
        case xmDate: SetDate(Name, V.AsVariant().AsDouble()); break;
        case xmTime: SetTime(Name, V.AsVariant().AsDouble()); break;
        case xmObject:
            // Contained objects are followed one level: the nested call passes false for
            // ClassProp, so an object that refers back to its owner cannot cause endless
            // recursion. Null references write nothing.
            if (ClassProp)
                if (TObject* o = V.AsVariant().AsObject()) AddObject(o, Name, true, false, true);
            break;
        case xmArray: {
            // The child is made even for an empty array. An array Items of 3 and 5 whose element
            // type is named Integer becomes a child Items with two INTEGER children, whose V
            // attributes are 3 and 5.
            THtXMLNode* a = Add(Name);
            const UString elem = UpperCase(V.Type()->ElementType->Name);
            for (size_t i = 0; i < V.ArrayLength(); ++i) {
                const TValue e = V.ArrayElement(i);
                THtXMLNode* en = a->Add(elem);
                if (HtXMLMemberKind(e.Type()) == xmRecord)
                    en->AddRecord(e.Data(), e.Type(), u"", false, ClassProp);
                else
                    en->WriteMember(u"V", e, ClassProp, UpperCaseName);
            }
            break;
        }
        case xmRecord: AddRecord(V.Data(), V.Type(), Name, true, ClassProp); break;
        case xmSkipped: break;
    }
}

THtXMLNode* ObjecttoXML(TObject* O, bool ClassProp, THtXMLNode* Node, bool UpperCaseName) {
    // Only a node made here is owned, so an exception frees it but leaves a node supplied by the
    // caller alone.
    std::unique_ptr<THtXMLNode> owned(Node ? nullptr : new THtXMLNode());
    THtXMLNode* n = Node ? Node : owned.get();
    // Passing the node's own tag keeps it; a node without one is named "Object".
    n->AddObject(O, n->Tag(), false, ClassProp, UpperCaseName);
    owned.release();
    return n;
}

THtXMLNode* RecordtoXML(const void* R, const TTypeInfo* RecTypeInfo, bool ClassProp) {
    std::unique_ptr<THtXMLNode> n(new THtXMLNode());
    n->AddRecord(R, RecTypeInfo, u"", false, ClassProp);
    return n.release();
}

}  // namespace qmt
