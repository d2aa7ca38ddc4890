// Sorting a table's body by a column: numbers, dates or texts read once per
// row, a stable sort by one strict order; generated group rows keep their
// places, totals go last in their groups. The tree keeps its order until
// the table is written out or edited.
#include "htmldraw.h"
#include <algorithm>
#include "htmldraw/internal.h"
#include "htutils.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// What a row sorts by; kinds in their order among each other.
enum TSortKind : uint8_t { skNoCell, skNumber, skDate, skText };

struct TRowKey {
    TTableRow* Row = nullptr;
    int32_t Position = 0;
    int32_t Group = 0;  // position of the group row the row follows, 0 before the first
    bool IsGroup = false;
    bool IsTotal = false;
    TSortKind Kind = skNoCell;
    double Value = 0;
    UStringView Text;  // of a text kind; the string is kept apart, so that keys move cheaply
};

UString WithoutSpaces(const UString& S) {
    UString r;
    r.reserve(S.size());
    for (UChar c : S)
        if (c != u' ' && c != 0x00A0) r += c;
    return r;
}

// The row's classes and the value of its cell at Col, as its cell's class
// reads it; the text of a text kind is kept in Text.
TRowKey KeyOf(TTableRow* R, int32_t Col, UString& Text) {
    TRowKey k;
    k.Row = R;
    const UString cls = R->GetAttribute(u"class");
    k.IsGroup = cls == u"group";
    k.IsTotal = cls == u"total";
    TTableCell* c = R->Cells(Col);
    if (!c) return k;
    Text = HtCellText(c);
    k.Kind = skText;
    const UString kind = c->GetAttribute(u"class");
    if (kind.find(u"float") != UString::npos) {
        k.Kind = skNumber;
        k.Value = iStrtoFloat(WithoutSpaces(Text));
    } else if (kind.find(u"date") != UString::npos) {
        try {
            k.Value = StrtoDateFmt(Text, u"auto");
            k.Kind = skDate;
        } catch (const Exception&) {
            // Not a date: it sorts as text.
        }
    }
    k.Text = Text;
    return k;
}

// Rows without the cell first in either direction; then by kind, then by value.
int32_t CompareValues(const TRowKey& A, const TRowKey& B, bool Asc) {
    if (A.Kind == skNoCell || B.Kind == skNoCell) return A.Kind == B.Kind ? 0 : (A.Kind == skNoCell ? -1 : 1);
    int32_t r = 0;
    if (A.Kind != B.Kind)
        r = A.Kind < B.Kind ? -1 : 1;
    else if (A.Kind == skText) {
        const int c = AnsiCompareStr(A.Text, B.Text);
        r = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else
        r = A.Value < B.Value ? -1 : (A.Value > B.Value ? 1 : 0);
    return Asc ? r : -r;
}

// Within one group: totals after the other rows.
bool SortsBefore(const TRowKey& A, const TRowKey& B, bool Asc) {
    if (A.IsTotal != B.IsTotal) return B.IsTotal;
    return !A.IsTotal && CompareValues(A, B, Asc) < 0;
}

}  // namespace

void TTableElement::Sort(int32_t Col, bool Asc) {
    (void)Asc;
    CheckPrepared();
    if (Col >= fColCount) return;
    const int32_t col = std::max(Col, -1);
    fSortAsc = col == fSortCellIndex ? !fSortAsc : true;
    if (HeaderCount() > 0) {
        auto link = [](TTableCell* H) { return H ? dynamic_cast<THtmlNode*>(H->NodebyName(u"a")) : nullptr; };
        if (fSortCellIndex >= 0)
            if (THtmlNode* a = link(HeaderCell(fSortCellIndex))) {
                a->RemoveClass(u"sort-up");
                a->RemoveClass(u"sort-down");
            }
        if (col >= 0)
            if (THtmlNode* a = link(HeaderCell(col))) a->AddClass(fSortAsc ? u"sort-up" : u"sort-down");
    }
    fSortCellIndex = int16_t(col);
    if (col >= 0 && Body) {
        const int32_t n = Body->Count();
        std::vector<TRowKey> keys;
        std::vector<UString> texts(static_cast<size_t>(n));
        keys.reserve(size_t(n));
        int32_t group = 0;
        for (int32_t i = 0; i < n; ++i) {
            keys.push_back(KeyOf(static_cast<TTableRow*>(Body->GetElement(i)), col, texts[size_t(i)]));
            TRowKey& k = keys.back();
            k.Position = i;
            if (k.IsGroup) group = i;
            k.Group = group;
        }
        // Group rows stay: each run of rows between them sorts on its own.
        const bool asc = fSortAsc;
        for (int32_t s = 0; s < n;) {
            if (keys[size_t(s)].IsGroup) {
                ++s;
                continue;
            }
            int32_t e = s;
            while (e < n && !keys[size_t(e)].IsGroup) ++e;
            std::stable_sort(keys.begin() + s, keys.begin() + e,
                             [asc](const TRowKey& A, const TRowKey& B) { return SortsBefore(A, B, asc); });
            s = e;
        }
        Body->Clear();
        for (const TRowKey& k : keys) Body->Add(k.Row);
    }
    // The tree is as it was: so are the document-order keys. Without row
    // spans no cell changes its column, only the rows their numbers.
    if (TableFlags.Contains(tfHasRowspans))
        SetCellsColRow();
    else
        for (int32_t i = 0; i < HeaderCount() + BodyCount(); ++i) Row(i)->Row = i;
    fSorted = true;
    MarkChanged();
}

int32_t TTableElement::CompareRows(TElement* R1, TElement* R2) {
    CheckPrepared();
    auto* r1 = dynamic_cast<TTableRow*>(R1);
    auto* r2 = dynamic_cast<TTableRow*>(R2);
    if (!r1 || !r2 || !Body) return 0;
    UString t1, t2;
    auto key = [this](TTableRow* R, UString& Text) {
        TRowKey k = KeyOf(R, fSortCellIndex, Text);
        k.Position = Body->IndexOf(R);
        for (int32_t i = k.Position; i >= 1 && k.Group == 0; --i)
            if (Body->GetElement(i)->GetAttribute(u"class") == u"group") k.Group = i;
        return k;
    };
    const TRowKey a = key(r1, t1), b = key(r2, t2);
    if (a.IsTotal && b.IsTotal) return 0;
    if (a.IsGroup || b.IsGroup) return b.Position < a.Position ? 1 : -1;
    if (a.Group != b.Group) return a.Group < b.Group ? -1 : 1;
    if (a.IsTotal) return 1;
    if (b.IsTotal) return -1;
    return CompareValues(a, b, fSortAsc);
}

}  // namespace qmt
