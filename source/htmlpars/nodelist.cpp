// Node lists: lists of nodes with their jQuery-like operations and sorting.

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

// --- Node lists

QMT_IMPLEMENT_CLASS(THtNodeList, THtObjectList)

THtNodeList::~THtNodeList() {
    // A list freed while references remain is a caller's bug; a destructor
    // cannot raise, so it is only caught in debug builds.
    assert(FRefCount.load() == 0 || !IsRefCounted);
    Clear();
}

int32_t THtNodeList::_AddRef() { return IsRefCounted ? ++FRefCount : 0; }

int32_t THtNodeList::_Release() {
    if (!IsRefCounted) return 0;
    const int32_t n = --FRefCount;
    if (n == 0) delete this;
    return n;
}

THtNode* THtNodeList::GetNode(int32_t Index) const { return static_cast<THtNode*>(Items(Index)); }

THtNode* THtNodeList::AddNode(THtNode* Node) {
    Add(Node);
    return Node;
}

namespace {

THtmlNode* AsHtml(THtNode* N) { return dynamic_cast<THtmlNode*>(N); }

}  // namespace

UString THtNodeList::GetAttr(const UString& Name) const {
    UString r;
    for (int32_t i = 0; i < Count(); ++i) {
        THtNode* n = GetNode(i);
        if (!n) continue;
        if (r.empty())
            r = n->GetAttribute(Name);
        else
            r += u"," + n->GetAttribute(Name);
    }
    return r;
}

void THtNodeList::SetAttr(const UString& Name, const UString& Value) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) n->SetAttribute(Name, Value);
}

UString THtNodeList::GetCSS(const UString&) const { return UString(); }

void THtNodeList::SetCSS(const UString& Name, const UString& Value) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->CSS(Name + u": " + Value);
}

UString THtNodeList::GetHTML() const {
    THtmlNode* n = Count() > 0 ? AsHtml(GetNode(0)) : nullptr;
    return n ? n->GetInnerHTML() : UString();
}

void THtNodeList::SetHTML(const UString& Value) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->SetInnerHTML(Value);
}

IHtNodeListPtr THtNodeList::AddClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->AddClass(AClassName);
    return IHtNodeListPtr(this);
}

IHtNodeListPtr THtNodeList::RemoveClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->RemoveClass(AClassName);
    return IHtNodeListPtr(this);
}

IHtNodeListPtr THtNodeList::ToggleClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->ToggleClass(AClassName);
    return IHtNodeListPtr(this);
}

THtNodeList* THtNodeList::Attribute(const UString& Name, const UString& Value) {
    SetAttr(Name, Value);
    return this;
}

THtNodeList* THtNodeList::Style(const UString& StyleName, const UString& StyleValue) {
    SetCSS(StyleName, StyleValue);
    return this;
}

THtNodeList* THtNodeList::on(const UString& EventName, const UString& Func) {
    SetAttr(u"on" + EventName, Func);
    return this;
}

THtNodeList* THtNodeList::Each(TObject* Func) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) n->CallScriptFunction(Func);
    return this;
}

void THtNodeList::CheckNotOwning() const {
    if (fOwnsObjects)
        throw EListError(u"Operation not allowed on a list that owns its nodes");
}

THtNodeList* THtNodeList::First() {
    CheckNotOwning();
    if (Count() > 1) SetCount(1);
    return this;
}

THtNodeList* THtNodeList::Last() {
    CheckNotOwning();
    while (Count() > 1) Delete(0);
    return this;
}

THtNodeList* THtNodeList::Parent() {
    CheckNotOwning();
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) Put(i, n->fParent);
    return this;
}

// The replacing operations end here: the list holds the nodes in r instead.
THtNodeList* THtNodeList::ReplaceBy(const std::vector<THtNode*>& r) {
    Clear();
    for (THtNode* c : r) Add(c);
    return this;
}

THtNodeList* THtNodeList::Children() {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i))
            for (int32_t k = 0; k < n->Count(); ++k) r.push_back(ChildAt(n->fNodes, k));
    return ReplaceBy(r);
}

THtNodeList* THtNodeList::Append(const UString& Tag) {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) {
            THtmlNode* c = n->AddChild(n->GetElementClass(Tag, nullptr));
            c->fTag = Tag;
            r.push_back(c);
        }
    return ReplaceBy(r);
}

THtNodeList* THtNodeList::Text(const UString& s) {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) {
            THtmlNode* c = n->AddChild(n->GetElementClass(UString(), nullptr));
            c->fTag.clear();
            c->SetContent(s);
            r.push_back(c);
        }
    return ReplaceBy(r);
}

void THtNodeList::QuickSort(const std::function<int32_t(THtNode*, THtNode*)>& Compare, bool SwapInTree) {
    auto swap = [&](int32_t i, int32_t j) {
        THtNode* a = GetNode(i);
        THtNode* b = GetNode(j);
        TList::Exchange(i, j);
        if (SwapInTree && a && b && a != b && a->fParent && a->fParent == b->fParent) a->fParent->Exchange(a, b);
    };
    // Hoare partition around the middle item; the smaller side recurses, so
    // the depth stays logarithmic. Indexes are kept inside the range even
    // for comparisons that are not consistent.
    std::function<void(int32_t, int32_t)> sort = [&](int32_t lo, int32_t hi) {
        while (lo < hi) {
            int32_t i = lo, j = hi;
            THtNode* pivot = GetNode(lo + (hi - lo) / 2);
            do {
                while (i < hi && Compare(GetNode(i), pivot) < 0) ++i;
                while (j > lo && Compare(GetNode(j), pivot) > 0) --j;
                if (i <= j) {
                    if (i != j) swap(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (j - lo < hi - i) {
                sort(lo, j);
                lo = i;
            } else {
                sort(i, hi);
                hi = j;
            }
        }
    };
    sort(0, Count() - 1);
}

void THtNodeList::SortbyAttr(const UString& AttrName, THtSortCompareType Compare, bool Asc) {
    struct TKey {
        UString Name;
        bool Asc;
    };
    std::vector<TKey> keys;
    UString names = AttrName;
    while (!names.empty()) {
        UString k = Trim(Q_StrTok(names, u",", false));
        bool asc = Asc;
        if (!k.empty() && k[0] == u'^') {
            asc = !asc;
            k.erase(0, 1);
        }
        if (!k.empty()) keys.push_back({k, asc});
    }
    auto cmp = [&](THtNode* a, THtNode* b) -> int32_t {
        for (const TKey& k : keys) {
            const UString va = a ? a->GetAttribute(k.Name) : UString();
            const UString vb = b ? b->GetAttribute(k.Name) : UString();
            int32_t r = 0;
            switch (Compare) {
                case scCaseSensitive: r = CompareStr(va, vb); break;
                case scCaseInsensitive: r = CompareText(va, vb); break;
                case scFloat: {
                    const double fa = iStrtoFloat(va), fb = iStrtoFloat(vb);
                    r = fa < fb ? -1 : (fa > fb ? 1 : 0);
                    break;
                }
                case scDate: {
                    const TDateTime da = va.empty() ? 0 : StrtoDateFmt(va, u"");
                    const TDateTime db = vb.empty() ? 0 : StrtoDateFmt(vb, u"");
                    r = da < db ? -1 : (da > db ? 1 : 0);
                    break;
                }
            }
            if (r != 0) return (r < 0 ? -1 : 1) * (k.Asc ? 1 : -1);
        }
        return 0;
    };
    QuickSort(cmp, false);
}

void THtNodeList::SortElements(TObject* Compare, bool Asc) {
    QuickSort(
        [&](THtNode* a, THtNode* b) -> int32_t {
            if (!a || !b) return 0;
            const int32_t r = a->ScriptCompare(Compare, b);
            const int32_t sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
            return Asc ? sign : -sign;
        },
        true);
}

}  // namespace qmt
