/*
 * Turns text with double-brace markers into a linked tree of items and renders that tree against
 * XML data nodes into one string. Parse drives the tokenizer and links the items through Items and
 * Next; Render then walks them, reading data through GetVar and GetSection. The walk shares one
 * current context (node, index, count), saved on Stack around data sections, and two budgets of
 * items and characters that end a rendering early. Template functions sit in a global registry and
 * are copied into the items during parsing, so they must be registered before Parse runs.
 */
#include "httemplates.h"
#include <algorithm>
#include <filesystem>
#include <mutex>
#include "htutils.h"
#include "rtl/codepages.h"
#include "rtl/dates.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(THtTemplateTokenizer, TObject)
QMT_IMPLEMENT_CLASS(THtContext, TObject)
QMT_IMPLEMENT_CLASS(THtTemplate, TObject)
QMT_IMPLEMENT_CLASS(THtTemplateFunctionContainer, TObject)

// --- Tokenizer

THtTemplateTokenizer::THtTemplateTokenizer(const UString& s) : SP(new TStringParser(s)), FLower(AnsiLowerCase(s)) {}

// Positions found in FLower are used on the original text as well, so lower-casing has to keep the
// length. Each reader moves SP forward by at least one character, which is what ends the caller's
// loop.
bool THtTemplateTokenizer::NextToken() {
    if (SP->Empty()) {
        Empty = true;
        return false;
    }
    Token = THtTemplateToken();
    Token.StartPos = int32_t(Offset()) + 1;
    const UStringView lower = UStringView(FLower).substr(Offset());
    if (lower.starts_with(u"<template-") || lower.starts_with(u"<script"))
        ReadTemplate();
    else if (lower.starts_with(u"{{"))
        ReadVar();
    else
        ReadText();
    // For "{{a}}b" the first token has StartPos 1 and EndPos 6: the marker covers offsets 0 to 4
    // and "b" starts at offset 5.
    Token.EndPos = int32_t(Offset()) + 1;
    return true;
}

// The name runs to the first closing brace, so it cannot contain one itself; without a closing
// brace it takes the rest of the text. "{{{x}}}" gives ttkVarHTML with the name "x".
void THtTemplateTokenizer::ReadVar() {
    SP->Skip(2);
    Token.Kind = ttkVariable;
    if (SP->Current() == u'{' && !SP->Empty()) {
        Token.Kind = ttkVarHTML;
        SP->Skip(1);
    }
    const UChar* start = SP->p;
    while (SP->p < SP->pend && *SP->p != u'}') ++SP->p;
    Token.Name.assign(start, SP->p);
    // The closing braces, whatever they are.
    SP->Skip(Token.Kind == ttkVarHTML ? 3 : 2);
}

void THtTemplateTokenizer::ReadText() {
    Token.Kind = ttkText;
    const UStringView text(SP->s.data(), size_t(SP->pend - SP->s.data()));
    // The markers are found as written in lower case; the first character is
    // never one (NextToken would have taken it). A marker found at or after
    // this text's second character is still the next one.
    const size_t from = Offset() + 1;
    static constexpr UStringView kMarkers[] = {u"{{", u"<template-", u"<script"};
    size_t end = text.size();
    for (size_t k = 0; k < std::size(kMarkers); ++k) {
        TMarkerSearch& m = FMarkers[k];
        // From starts at SIZE_MAX, so the first text token searches for all three markers. In
        // "ab{{x}}cd{{y}}" the first text finds "{{" at 2; the second starts at 7, searches from 8
        // because 2 lies behind it, and finds 9. A cached npos stays valid, as nothing further on
        // can match either.
        if (from < m.From || (m.At != UStringView::npos && m.At < from)) {
            m.From = from;
            m.At = text.find(kMarkers[k], from);
        }
        // npos is the largest size_t, so a marker that was not found leaves the end as it is.
        end = std::min(end, m.At);
    }
    Token.Name.assign(text.substr(Offset(), end - Offset()));
    SP->p = text.data() + end;
}

// Takes the element with both its tags as one token, so braces inside it reach the output
// unchanged instead of becoming variables. It ends at the first closing tag of the same name, or
// at the end of the text if there is none.
void THtTemplateTokenizer::ReadTemplate() {
    Token.Kind = ttkTemplate;
    const size_t start = Offset();
    const UString& s = SP->s;
    // The tag name stops at a blank, a control character or the closing bracket, which keeps
    // attributes out of the closing tag searched for below.
    size_t i = start + 1;
    while (i < s.size() && s[i] > u' ' && s[i] != u'>') ++i;
    // The closing tag in any case, like the opening one.
    const UString close = u"</" + FLower.substr(start + 1, i - start - 1) + u">";
    const size_t at = FLower.find(close, i);
    const size_t end = at == UString::npos ? s.size() : at + close.size();
    Token.Name = s.substr(start, end - start);
    SP->p = s.data() + end;
}

// --- Items and contexts

THtObjectDictionary* HtTemplateFunctions = nullptr;

// The caller passes the name in lower case, the form in which functions are registered. The cast
// relies on the registry holding nothing but THtTemplateFunctionContainer objects.
THtTemplateFunction THtTemplateItem::GetFunction(const UString& Name) {
    TObject* o = nullptr;
    if (!HtTemplateFunctions || !HtTemplateFunctions->Find(Name, o)) return {};
    return static_cast<THtTemplateFunctionContainer*>(o)->F;
}

// The stack owns the contexts saved in it; the current one belongs to the template, which frees it
// in its own destructor.
THtContextStack::~THtContextStack() {
    for (int32_t i = 0; i < Count(); ++i) delete static_cast<THtContext*>(Items(i));
}

// The original object goes onto the stack and the caller's pointer moves to the copy, so changes
// made inside a section do not touch the saved values. The data node is shared, not copied.
void THtContextStack::Push(THtContext*& CT) {
    auto* copy = new THtContext;
    copy->IndexVar = CT->IndexVar;
    copy->IndexCount = CT->IndexCount;
    copy->Context = CT->Context;
    Add(CT);
    CT = copy;
}

void THtContextStack::Pop(THtContext*& CT) {
    // Checked before CT is freed, so that after the exception the caller still holds a valid
    // context.
    if (Count() == 0) throw EHtTemplate("Pop from empty stack");
    delete CT;
    CT = Last();
    // Takes the restored context off the list, or it would be freed twice: by the stack and
    // through CT.
    Delete(Count() - 1);
}

// --- Template

THtTemplate::THtTemplate(const UString& ATemplate)
    : Vars(new THtStringList), Stack(new THtContextStack), Context(new THtContext) {
    // An empty template skips Parse: NoTemplate stays false and Items null, so Render walks
    // nothing.
    if (!ATemplate.empty()) Parse(ATemplate);
}

THtTemplate::~THtTemplate() { delete Context; }

// Replaces the earlier tree but keeps the variables. Items points into FAllItems, so both are
// reset together.
void THtTemplate::Parse(const UString& s) {
    FAllItems.clear();
    Items = nullptr;
    // A template without "{{" is kept whole and returned by Render as it is, with no tokens or
    // items built.
    NoTemplate = s.find(u"{{") == UString::npos;
    FTemplate = NoTemplate ? s : UString();
    TemplateSize = int32_t(std::min<size_t>(s.size(), INT32_MAX));
    if (NoTemplate) return;
    THtTemplateTokenizer T(s);
    ParseItems(T);
}

// Sections read their children until their closing variable, with an
// explicit list of open sections instead of recursion.
void THtTemplate::ParseItems(THtTemplateTokenizer& T) {
    struct TOpen {
        THtTemplateItem* Section;
        // After is the address of the section's Next field, where the item behind the closing
        // marker is linked. It stays valid while FAllItems grows, because the items have their own
        // heap blocks.
        THtTemplateItem** After;
    };
    std::vector<TOpen> open;
    THtTemplateItem** tail = &Items;
    while (T.NextToken()) {
        const THtTemplateToken& t = T.Token;
        // Just the innermost open section can be closed. In "{{#s}}b{{/s}}c" the item "b" hangs
        // under s.Items; the closing marker moves tail back to s.Next, which then receives "c".
        if (t.Kind == ttkVariable && !open.empty() && t.Name.size() > 1 && t.Name[0] == u'/' &&
            UStringView(t.Name).substr(1) == open.back().Section->Name) {
            tail = open.back().After;
            open.pop_back();
            continue;
        }
        // The switch below reads the first character and cuts it off, which an empty name would
        // not allow, so "{{}}" yields no item.
        if (t.Kind == ttkVariable && t.Name.empty()) continue;
        auto owned = std::make_unique<THtTemplateItem>();
        THtTemplateItem* item = owned.get();
        FAllItems.push_back(std::move(owned));
        switch (t.Kind) {
            case ttkVariable: {
                item->Escape = true;
                const UString rest = Trim(UStringView(t.Name).substr(1));
                switch (t.Name[0]) {
                    case u'!': item->Kind = tiComment; break;
                    case u'#':
                        item->Kind = tiSection;
                        item->Name = rest;
                        // The lookup happens once, while parsing. Inverted sections do no lookup,
                        // so "^upper" refers to data even though "#upper" is a function.
                        item->func = THtTemplateItem::GetFunction(AnsiLowerCase(rest));
                        break;
                    case u'^':
                        item->Kind = tiSection;
                        item->Inverted = true;
                        item->Name = rest;
                        break;
                    case u'&':
                        item->Kind = tiVariable;
                        item->Escape = false;
                        item->Name = rest;
                        break;
                    default:
                        item->Kind = tiVariable;
                        item->Name = t.Name;
                        break;
                }
                // The value of the variable is itself a name: if sel holds "price", "{{@sel}}"
                // prints what "{{price}}" would.
                if (item->Kind == tiVariable && item->Name.starts_with(u'@')) {
                    item->Nested = true;
                    item->Name.erase(0, 1);
                }
                break;
            }
            // Escape stays false, so the value is written raw. The first character has no special
            // meaning here: "{{{#a}}}" is a variable named "#a".
            case ttkVarHTML:
                item->Kind = tiVariable;
                item->Name = t.Name;
                break;
            case ttkText:
            case ttkTemplate:
                item->Kind = tiText;
                item->Name = t.Name;
                break;
        }
        *tail = item;
        tail = &item->Next;
        if (item->Kind == tiSection) {
            // With 200 sections open, the next one becomes a comment and is not pushed. Since tail
            // already points to its Next, its content joins the enclosing section instead of
            // getting lost.
            if (int32_t(open.size()) >= HtTemplateMaxDepth) {
                item->Kind = tiComment;
                continue;
            }
            open.push_back({item, tail});
            tail = &item->Items;
        }
    }
}

void THtTemplate::SetVariable(const UString& Name, TObject* V) { Vars->Add(Name, V); }

THtXMLNode* THtTemplate::VarNode(UStringView Name) const {
    TObject* o = nullptr;
    if (!Vars->Find(Name, o)) return nullptr;
    return As<THtXMLNode>(static_cast<THtNameObjectPair*>(o)->Value);
}

UString THtTemplate::Render() {
    if (NoTemplate) return FTemplate;
    // A render that an error left inside a section starts afresh.
    while (Stack->Count() > 0) Stack->Pop(Context);
    Context->IndexVar = 0;
    Context->IndexCount = 0;
    Context->Context = VarNode(u".");
    // Makes the data root reachable by name at any depth, where "." means the node of the current
    // section.
    SetVariable(u"context", Context->Context);
    FItemsLeft = HtTemplateMaxItems;
    FOutputLeft = HtTemplateMaxOutput;
    // The starting size is twice the template's, held between 4096 and 16777216: 1000 characters
    // give 4096, 10000 give 20000. Doubling in 64 bits avoids an int32 overflow.
    TFastString FS(int32_t(std::clamp<int64_t>(int64_t(TemplateSize) * 2, 4096, 1 << 24)));
    RenderItems(Items, FS);
    return FS.GetAsString();
}

void THtTemplate::RenderItems(const THtTemplateItem* Item, TFastString& FS) {
    auto add = [&](const UString& s) {
        // Text that does not fit is dropped whole rather than cut. The value -1 then ends every
        // enclosing loop too, since they all test the same counter.
        if (int64_t(s.size()) > FOutputLeft) {
            FOutputLeft = -1;
            return;
        }
        FOutputLeft -= int64_t(s.size());
        FS.Add(s);
    };
    // Item is tested first, so the end of a list uses up no budget. Comments count as items as
    // well.
    for (; Item && --FItemsLeft >= 0 && FOutputLeft >= 0; Item = Item->Next) {
        switch (Item->Kind) {
            case tiText: add(Item->Name); break;
            case tiComment: break;
            case tiVariable: {
                UString v = GetVar(Item->Name);
                if (Item->Nested) v = GetVar(v);
                // The output budget is charged for the encoded text, which can be longer than the
                // value.
                add(Item->Escape ? HtmlEncodeAttr(v) : v);
                break;
            }
            case tiSection: RenderSection(Item, FS); break;
        }
    }
}

// Overwrites the current context without restoring it, so it must run between the Push and Pop of
// RenderSection. A missing or empty list renders the children once with the context unchanged,
// which is what an inverted section needs.
void THtTemplate::RenderChildren(const THtTemplateItem* Item, const IHtNodeListPtr& L, TFastString& FS) {
    if (!L || L->GetCount() == 0) {
        RenderItems(Item->Items, FS);
        return;
    }
    Context->IndexCount = L->GetCount();
    // The budgets are tested here too, so that a long list is not run through to its end once a
    // limit is reached.
    for (int32_t i = 0; i < L->GetCount() && FItemsLeft >= 0 && FOutputLeft >= 0; ++i) {
        Context->IndexVar = i;
        Context->Context = As<THtXMLNode>(L->GetNode(i));
        RenderItems(Item->Items, FS);
    }
}

// The order of the cases matters: a function wins over data of the same name, and position and
// test sections return before Push because they keep the current context.
void THtTemplate::RenderSection(const THtTemplateItem* Item, TFastString& FS) {
    if (Item->func) {
        TFastString sub(4096);
        RenderItems(Item->Items, sub);
        // Must come before the content's length is given back below, which could lift the -1 above
        // zero and let the rendering go on.
        if (FOutputLeft < 0) return;
        const UString r = Item->func(sub.GetAsString());
        // The content was counted once already; the result replaces it.
        FOutputLeft += sub.TotalLength();
        // With 100 characters left and a content of 30, the counter goes to 70 and back to 100; a
        // result of 45 then leaves 55.
        if (int64_t(r.size()) > FOutputLeft) {
            FOutputLeft = -1;
            return;
        }
        FOutputLeft -= int64_t(r.size());
        FS.Add(r);
        return;
    }
    const UString& name = Item->Name;
    if (name == u"-first" || name == u"-last") {
        // In a list of three, "-last" hits at IndexVar 2, as 3 equals 2 + 1. Outside any list both
        // numbers are 0, so "-first" hits and "-last" does not.
        const bool hit = name == u"-first" ? Context->IndexVar == 0 : Context->IndexCount == Context->IndexVar + 1;
        if (hit != Item->Inverted) RenderItems(Item->Items, FS);
        return;
    }
    const UString v = SectionValue(name);
    // Test values render once, in the current context, whatever names them.
    const bool isTrue = SameText(v, u"true"), isFalse = SameText(v, u"false");
    if (isTrue || isFalse) {
        // "true" renders a plain section and "false" an inverted one; the other two combinations
        // give nothing.
        if (isTrue != Item->Inverted) RenderItems(Item->Items, FS);
        return;
    }
    // The section's changes of current node and indexes stay inside it.
    Stack->Push(Context);
    // Restores the context on each way out, including the early return and exceptions. Pop can
    // throw, and an exception leaving a destructor would end the program, so it is swallowed.
    struct TRestore {
        THtTemplate* T;
        ~TRestore() {
            try {
                T->Stack->Pop(T->Context);
            } catch (...) {
            }
        }
    } restore{this};
    // "?item" renders its content once if the current node has the tag "item", without moving to
    // another node.
    if (name.starts_with(u'?')) {
        if (Context->Context && UStringView(Context->Context->Tag()) == UStringView(name).substr(1))
            RenderItems(Item->Items, FS);
        return;
    }
    const IHtNodeListPtr L = GetSection(name);
    // An empty result (of a path) counts as no data.
    const bool data = L && L->GetCount() > 0;
    // Data with a plain section renders once per node; no data with an inverted one renders once
    // in the current context. Otherwise nothing is written.
    if (data != Item->Inverted) RenderChildren(Item, data ? L : IHtNodeListPtr(), FS);
}

// GetVar for a section, whose value is only compared with "true" and
// "false": the XML text of an element never reads so and is not built.
UString THtTemplate::SectionValue(const UString& Name) {
    // Follows the first lookups of GetVar in the same order; a change to the precedence there has
    // to be made here too. Nodes without a tag still go through GetVar.
    THtXMLNode* n = nullptr;
    if (Name == u".")
        n = Context->Context && Context->Context->Count() > 0 ? Context->Context : nullptr;
    else if (Name.find(u'.') == UString::npos && Vars->ContainsKey(Name))
        n = VarNode(Name);
    if (n && !n->Tag().empty()) return {};
    return GetVar(Name);
}

namespace {

// A number format starts with "#", ",", "." or a digit; anything else is a date format.
UString FormatValue(const UString& v, const UString& fmt) {
    if (fmt.empty()) return v;
    const UChar c = fmt[0];
    const bool number = c == u'#' || c == u',' || c == u'.' || (c >= u'0' && c <= u'9');
    if (number) {
        // The copy with dots for commas serves just to test whether the value is a number, so
        // "12,5" passes as 12.5. Other text is returned unformatted.
        UString t = Trim(v);
        for (UChar& ch : t)
            if (ch == u',') ch = u'.';
        double d = 0;
        if (t.empty() || !TryStrToFloat(t, d)) return v;
    }
    try {
        // A value that cannot be read as a date, or a format that fails, throws and falls back to
        // the plain value.
        return number ? FormatFloat(fmt, iStrtoFloat(v)) : FormatDateTime(fmt, StrtoDateFmt(v, u""));
    } catch (const Exception&) {
        return v;
    }
}

}  // namespace

UString THtTemplate::GetVar(const UString& Name) {
    THtXMLNode* cur = Context->Context;
    // Lets a template write braces: "{{%name}}" prints "{{name}}", which is not parsed again.
    if (Name.starts_with(u'%')) return u"{{" + Name.substr(1) + u"}}";
    if (Name == u"-index") return IntToStr(int64_t(Context->IndexVar) + 1);
    if (Name == u".") return !cur ? UString() : cur->Count() > 0 ? cur->Code() : cur->GetValue();
    // For a name without a dot, a variable wins over a child or attribute of the current node.
    if (Name.find(u'.') == UString::npos && Vars->ContainsKey(Name)) {
        THtXMLNode* n = VarNode(Name);
        return n ? n->Code() : UString();
    }
    UString name = Name, fmt;
    // Split off before the path is walked, so dots in the format do not count as separators:
    // "price(#,##0.00)" gives the name "price" and the format "#,##0.00".
    if (name.ends_with(u')')) {
        const size_t open = name.find(u'(');
        if (open != UString::npos) {
            fmt = name.substr(open + 1, name.size() - open - 2);
            name.erase(open);
        }
    }
    THtXMLNode* node = cur;
    if (name.starts_with(u"..")) {
        // The top of the stack is the context outside the current section. At the top level there
        // is none, and the result is empty.
        node = Stack->Last() ? Stack->Last()->Context : nullptr;
        name.erase(0, 2);
    } else if (name.starts_with(u'.')) {
        name.erase(0, 1);
    }
    size_t from = 0;
    // Walks all parts but the last: for "order.customer.name" it finds order, then customer, and
    // leaves "name" for below. Just the first part may also be a variable.
    for (bool first = true;; first = false) {
        const size_t dot = name.find(u'.', from);
        if (dot == UString::npos) break;
        const UStringView part = UStringView(name).substr(from, dot - from);
        THtXMLNode* next = node ? node->NodebyName(part) : nullptr;
        if (!next && first) next = VarNode(part);
        if (!next) return {};
        node = next;
        from = dot + 1;
    }
    if (!node) return {};
    UString last = name.substr(from);
    // The last part can be named by an attribute of the current node, not of the node reached: if
    // its col attribute is "price", "fields.@col" reads "price" from fields.
    if (last.starts_with(u'@')) last = cur ? cur->GetAttribute(UStringView(last).substr(1)) : UString();
    const THtXMLNode* child = node->NodebyName(last);
    // A child element wins over an attribute of the same name.
    return FormatValue(child ? child->GetValue() : node->GetAttribute(last), fmt);
}

// Returns the nodes a section repeats over, or null when a part of the name is not found. A slash
// is looked for first, so such a name goes to XPath even if it has parentheses.
IHtNodeListPtr THtTemplate::GetSection(const UString& Name) {
    THtXMLNode* cur = Context->Context;
    // The part before a "/" or "." picks the start: the current node, a child, or a variable.
    auto start = [&](UStringView First) -> THtXMLNode* {
        if (cur && (First == cur->Tag())) return cur;
        THtXMLNode* n = cur ? cur->NodebyName(First) : nullptr;
        return n ? n : VarNode(First);
    };
    const size_t slash = Name.find(u'/');
    if (slash != UString::npos) {
        const UStringView first = UStringView(Name).substr(0, slash);
        THtXMLNode* s = first.empty() || first == u"." ? cur : start(first);
        if (!s) return nullptr;
        return s->XPath(Name.substr(slash + 1), false, s);
    }
    THtXMLNode* node = nullptr;
    const size_t paren = Name.find(u'(');
    if (paren != UString::npos && fOnUpdateSection) {
        // The handler gets the whole name and can set the variable read next: for "rows(5)" that
        // is "rows".
        fOnUpdateSection(this, Name);
        node = VarNode(UStringView(Name).substr(0, paren));
    } else {
        size_t from = 0;
        // The last part sets from to one past the size, which ends the loop. A missing node
        // returns at once, so node is not null when a later part uses it.
        for (bool first = true; from <= Name.size(); first = false) {
            size_t dot = Name.find(u'.', from);
            if (dot == UString::npos) dot = Name.size();
            const UStringView part = UStringView(Name).substr(from, dot - from);
            node = first ? start(part) : node->NodebyName(part);
            if (!node) return nullptr;
            from = dot + 1;
        }
    }
    // The rows of a data packet.
    if (node && node->Tag() == u"DATAPACKET") node = node->NodebyName(u"ROWDATA");
    if (!node) return nullptr;
    // The section repeats over the node's children, not the node itself. A node without children
    // becomes a list of one, so the section still renders once.
    if (node->Count() > 0) return IHtNodeListPtr(node->ChildNodeList());
    IHtNodeListPtr one(new THtNodeList());
    one->AddNode(node);
    return one;
}

// --- Functions

void RegisterHtTemplateFunction(const UString& AName, THtTemplateFunction AFunction) {
    if (!HtTemplateFunctions)
        HtTemplateFunctions =
            new THtObjectDictionary(16, true, HtClassFieldOffset<&THtTemplateFunctionContainer::Name>(), nullptr);
    auto* c = new THtTemplateFunctionContainer;
    // The dictionary was given the position of this field as its key, so Name has to be filled in
    // before AddObject.
    c->Name = AnsiLowerCase(AName);
    c->F = std::move(AFunction);
    c->Caption = AName;
    HtTemplateFunctions->AddObject(c);
}

namespace {

std::mutex gIncludeLock;
UString gIncludeRoot;

// Only relative paths without ".." below the root the host set are read.
UString IncludeFile(const UString& s) {
    namespace fs = std::filesystem;
    // Works on one copy of the root, so a change by another thread does not affect a read under
    // way.
    const UString root = HtTemplateIncludeRoot();
    const UString name = Trim(s);
    if (root.empty() || name.empty() || name[0] == u'/' || name[0] == u'\\' || name.find(u':') != UString::npos ||
        name.find(UChar(0)) != UString::npos)
        return {};
    // Backslashes are turned into slashes first so that each folder becomes a part of its own on
    // every platform. Just a whole part ".." is refused; "a..b" is an ordinary name.
    for (const auto& part : fs::path(Utf16ToUtf8(StringReplaceAll(name, u"\\", u"/"))))
        if (part == "..") return {};
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(Utf16ToUtf8(root)), ec);
    if (ec) return {};
    // Links out of the root are refused as well.
    const fs::path file = RegularFileBelow(base, Utf16ToUtf8(StringReplaceAll(name, u"\\", u"/")));
    if (file.empty()) return {};
    // The file's text goes into the output as it is: markers in it are not parsed, as the tree was
    // built before.
    return AnsiToUnicode(FileToStrA(Utf8ToUtf16(file.string())));
}

UString CharsToRects(const UString& s) {
    UString r;
    for (size_t i = 0; i < s.size(); ++i) {
        // A surrogate pair stays one character.
        const size_t n = IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]) ? 2 : 1;
        r += u"<div class=\"charrect\">" + s.substr(i, n) + u"</div>";
        // Skips the second half of a pair; the loop's own step covers the first.
        i += n - 1;
    }
    return r;
}

// "n text": the text right-aligned in n characters (never cut); content that
// does not start with a number and a blank stays as it is.
UString PadLeft(const UString& s) {
    const size_t blank = s.find(u' ');
    if (blank == UString::npos) return s;
    int32_t n = 0;
    if (!TryStrToInt(s.substr(0, blank), n)) return s;
    const UString text = s.substr(blank + 1);
    // "6 abc" gives three blanks and "abc". The comparison below is signed, so a negative width
    // returns the plain text instead of turning into a huge size.
    const int32_t width = std::min(n, 4096);
    if (width <= int32_t(text.size())) return text;
    return UString(size_t(width) - text.size(), u' ') + text;
}

UString FormatDate(const UString& s) {
    // The bar is tried before the blank because a date with a time contains blanks itself. Without
    // a bar, the first blank separates value and format.
    size_t sep = s.find(u'|');
    if (sep == UString::npos) sep = s.find(u' ');
    if (sep == UString::npos) return s;
    try {
        return FormatDateTime(s.substr(sep + 1), StrtoDateFmt(s.substr(0, sep), u""));
    } catch (const Exception&) {
        return s;
    }
}

// "a=b:text": the text when a equals b; anything without "=" and ":" after it gives nothing.
UString Eq(const UString& s) {
    const size_t eq = s.find(u'=');
    if (eq == UString::npos) return {};
    const size_t colon = s.find(u':', eq + 1);
    if (colon == UString::npos) return {};
    // For "a=a:yes" both sides are "a" and the result is "yes". The comparison is exact, blanks
    // and case included, and later colons belong to the text.
    return s.substr(0, eq) == s.substr(eq + 1, colon - eq - 1) ? s.substr(colon + 1) : UString();
}

}  // namespace

void SetHtTemplateIncludeRoot(const UString& Root) {
    std::lock_guard<std::mutex> g(gIncludeLock);
    gIncludeRoot = Root;
}

UString HtTemplateIncludeRoot() {
    // The copy to return is made while the lock is held, so it cannot mix with a change by
    // SetHtTemplateIncludeRoot.
    std::lock_guard<std::mutex> g(gIncludeLock);
    return gIncludeRoot;
}

void httemplates_Initialization() {
    RegisterHtTemplateFunction(u"upper", [](const UString& s) { return AnsiUpperCase(s); });
    RegisterHtTemplateFunction(u"lower", [](const UString& s) { return AnsiLowerCase(s); });
    RegisterHtTemplateFunction(u"trim", [](const UString& s) { return Trim(s); });
    RegisterHtTemplateFunction(u"include", IncludeFile);
    RegisterHtTemplateFunction(u"charstorects", CharsToRects);
    RegisterHtTemplateFunction(u"padleft", PadLeft);
    // The section's content is the format; the time is taken anew at each rendering.
    RegisterHtTemplateFunction(u"date", [](const UString& s) { return FormatDateTime(s, Now()); });
    RegisterHtTemplateFunction(u"formatmoney", [](const UString& s) {
        try {
            return FormatFloat(u"# ### ### ##0.##", iStrtoFloat(s));
        } catch (const Exception&) {
            // Content that is not a number comes back unchanged.
            return s;
        }
    });
    RegisterHtTemplateFunction(u"formatdate", FormatDate);
    RegisterHtTemplateFunction(u"eq", Eq);
}

void httemplates_Finalization() {
    delete HtTemplateFunctions;
    // With the pointer null, GetFunction returns empty functions and a later registration builds a
    // new dictionary. Templates already parsed keep their own copies.
    HtTemplateFunctions = nullptr;
}

}  // namespace qmt
