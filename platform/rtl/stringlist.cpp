/*
 * Implements an ordered list of strings, each with an optional object, and its conversion to and
 * from name=value items, delimited text, line-broken text and encoded streams. The base class
 * works through virtual accessors such as Get, Insert and Delete, while TStringList keeps the
 * items in a vector and overrides the slower defaults. Edits are bracketed by Changing and
 * Changed, which stay silent while the shared update count is above zero, so a batch reports once
 * at each end. A sorted list is searched by halving, so its order must always match
 * CompareStrings; direct placement is refused there.
 */
#include "stringlist.h"
#include <algorithm>
#include <limits>
#include <numeric>
#include "streams.h"

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TStrings, TObject)
QMT_IMPLEMENT_CLASS(TStringList, TStrings)

namespace {

// Runs f between BeginUpdate and EndUpdate. Not a destructor: EndUpdate fires
// OnChange, whose handler may raise.
template <class F>
void Updating(TStrings& strings, F&& f) {
    strings.BeginUpdate();
    try {
        f();
    } catch (...) {
        // Brings the count back down before the exception goes on; left raised, it would silence
        // later change events.
        strings.EndUpdate();
        throw;
    }
    // Stands outside the try block, so an exception from OnChange is not followed by a second
    // EndUpdate.
    strings.EndUpdate();
}

}  // namespace

// --- TStrings: defaults over the descendant's storage

TObject* TStrings::GetObject(int32_t) const { return nullptr; }

void TStrings::Put(int32_t index, const UString& s) {
    // Fetched before Delete, because the slot and its object link go away with the item.
    TObject* obj = GetObject(index);
    Updating(*this, [&] {
        Delete(index);
        InsertObject(index, s, obj);
    });
}

// The default drops the object. A descendant that stores objects has to override this together
// with GetObject.
void TStrings::PutObject(int32_t, TObject*) {}

int32_t TStrings::Add(const UString& s) {
    int32_t index = GetCount();
    Insert(index, s);
    return index;
}

int32_t TStrings::AddObject(const UString& s, TObject* obj) {
    // Uses the index Add returns, not the old count, since an override may file the string
    // elsewhere.
    int32_t index = Add(s);
    PutObject(index, obj);
    return index;
}

void TStrings::InsertObject(int32_t index, const UString& s, TObject* obj) {
    Insert(index, s);
    PutObject(index, obj);
}

void TStrings::Exchange(int32_t index1, int32_t index2) {
    Updating(*this, [&] {
        // The first pair is saved because the next Put overwrites it. Each Put leaves the count
        // unchanged, so both indexes stay valid throughout.
        UString s1 = Get(index1);
        TObject* o1 = GetObject(index1);
        Put(index1, Get(index2));
        PutObject(index1, GetObject(index2));
        Put(index2, s1);
        PutObject(index2, o1);
    });
}

void TStrings::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(curIndex);
    // Checked before the item leaves, so that a bad target loses nothing.
    CheckIndex(newIndex);
    Updating(*this, [&] {
        UString s = Get(curIndex);
        TObject* obj = GetObject(curIndex);
        Delete(curIndex);
        // newIndex is the final position, counted after the removal: moving 0 to 2 in A B C D
        // leaves B C D, and inserting at 2 gives B C A D.
        InsertObject(newIndex, s, obj);
    });
}

int32_t TStrings::IndexOf(const UString& s) const {
    for (int32_t i = 0, n = GetCount(); i < n; ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

int32_t TStrings::IndexOfName(const UString& name) const {
    for (int32_t i = 0, n = GetCount(); i < n; ++i) {
        UString s = Get(i);
        size_t p = s.find(FNameValueSeparator);
        // Items without a separator have no name and are skipped. The comparison is virtual, so
        // the list's own case rule applies.
        if (p != UString::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
    }
    return -1;
}

int32_t TStrings::IndexOfObject(const TObject* obj) const {
    for (int32_t i = 0, n = GetCount(); i < n; ++i)
        if (GetObject(i) == obj) return i;
    return -1;
}

// Items go through AddObject, so a sorted target files each one and applies its duplicate rule.
// Only the object pointers are passed on; both lists then refer to the same objects.
void TStrings::AddStrings(const TStrings& strings) {
    Updating(*this, [&] {
        // The count is taken first, so that adding a list to itself ends.
        for (int32_t i = 0, n = strings.GetCount(); i < n; ++i) AddObject(strings.Get(i), strings.GetObject(i));
    });
}

void TStrings::Assign(const TStrings& source) {
    // Without this test, Clear would empty the source before it is copied.
    if (&source == this) return;
    Updating(*this, [&] {
        Clear();
        FNameValueSeparator = source.FNameValueSeparator;
        FDelimiter = source.FDelimiter;
        FQuoteChar = source.FQuoteChar;
        FStrictDelimiter = source.FStrictDelimiter;
        FWriteBOM = source.FWriteBOM;
        FLineBreak = source.FLineBreak;
        FEncoding = source.FEncoding;
        FDefaultEncoding = source.FDefaultEncoding;
        AddStrings(source);
    });
}

// Compares exactly, so case counts even where IndexOf ignores it. Objects are not compared.
bool TStrings::Equals(const TStrings& other) const {
    const int32_t n = GetCount();
    if (n != other.GetCount()) return false;
    for (int32_t i = 0; i < n; ++i)
        if (Get(i) != other.Get(i)) return false;
    return true;
}

// --- name=value items

UString TStrings::Names(int32_t index) const {
    UString s = Get(index);
    size_t p = s.find(FNameValueSeparator);
    return p == UString::npos ? UString() : s.substr(0, p);
}

UString TStrings::ValueFromIndex(int32_t index) const {
    // Lets Values pass on the -1 that IndexOfName returns for an unknown name and get an empty
    // string.
    if (index < 0) return UString();
    UString s = Get(index);
    // The first separator splits the item, so "a=b=c" has the name "a" and the value "b=c".
    size_t p = s.find(FNameValueSeparator);
    return p == UString::npos ? UString() : s.substr(p + 1);
}

// The value follows the item's own separator: a case-insensitive match may
// differ in length from the name asked for.
UString TStrings::Values(const UString& name) const { return ValueFromIndex(IndexOfName(name)); }

void TStrings::SetValues(const UString& name, const UString& value) {
    int32_t index = IndexOfName(name);
    // An empty value removes the item. Reading the name afterwards gives an empty string, unless a
    // later item has the same name.
    if (value.empty()) {
        if (index >= 0) Delete(index);
        return;
    }
    // The item is rebuilt whole, so it takes the spelling of the name passed in, not the one
    // stored before.
    UString item = name + FNameValueSeparator + value;
    if (index < 0)
        Add(item);
    else
        PutValueItem(index, item);
}

// --- whole text

UString TStrings::Text() const {
    UString out;
    for (int32_t i = 0, n = GetCount(); i < n; ++i) {
        out += Get(i);
        // The last item gets a break too. That is how one empty item, which gives a single break,
        // differs from an empty list, which gives no text.
        out += FLineBreak;
    }
    return out;
}

void TStrings::SetText(UStringView text) {
    Updating(*this, [&] {
        // The list is emptied before the text is read, so text must not be a view into one of its
        // own strings.
        Clear();
        const size_t n = text.size();
        size_t p = 0;
        // With the default break, CR, LF and CR LF each end a line. "a\r\n\nb" gives "a", "" and
        // "b", and a break at the very end adds no extra item.
        if (FLineBreak == u"\r\n") {
            while (p < n) {
                size_t start = p;
                while (p < n && text[p] != u'\r' && text[p] != u'\n') ++p;
                Add(UString(text.substr(start, p - start)));
                // CR is tested before LF so that the pair counts once; "\n\r" therefore counts as
                // two breaks.
                if (p < n && text[p] == u'\r') ++p;
                if (p < n && text[p] == u'\n') ++p;
            }
        } else {
            while (p < n) {
                // An empty break would be found at p every time and never advance it, so the whole
                // text becomes one item instead.
                size_t lb = FLineBreak.empty() ? UStringView::npos : text.find(FLineBreak, p);
                size_t stop = lb == UStringView::npos ? n : lb;
                Add(UString(text.substr(p, stop - p)));
                p = lb == UStringView::npos ? n : lb + FLineBreak.size();
            }
        }
    });
}

// Comma, double quote and non-strict are fixed here, so the result does not depend on FDelimiter,
// FQuoteChar or FStrictDelimiter.
UString TStrings::CommaText() const { return JoinDelimited(u',', u'"', false); }
void TStrings::SetCommaText(UStringView text) { SplitDelimited(text, u',', u'"', false); }
UString TStrings::DelimitedText() const { return JoinDelimited(FDelimiter, FQuoteChar, FStrictDelimiter); }
void TStrings::SetDelimitedText(UStringView text) { SplitDelimited(text, FDelimiter, FQuoteChar, FStrictDelimiter); }

namespace {

// NUL counts as a blank: skipping it is what keeps the reader moving.
bool IsBlank(UChar c) { return c <= u' '; }

// Doubles inner quotes, the form SplitDelimited undoes: a"b becomes "a""b".
UString QuotedStr(const UString& s, UChar quote) {
    UString out(1, quote);
    for (UChar c : s) {
        out += c;
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}

}  // namespace

UString TStrings::JoinDelimited(UChar delimiter, UChar quote, bool strict) const {
    const int32_t n = GetCount();
    // A lone empty item must not read back as an empty list.
    if (n == 1 && Get(0).empty()) return UString(2, quote);
    UString out;
    for (int32_t i = 0; i < n; ++i) {
        UString s = Get(i);
        // Quotes whatever the reader would split or misread. In non-strict mode blanks separate
        // items too, so "a b" and "c" join as "a b",c with the quotes kept, while strict mode
        // gives a b,c.
        bool needsQuotes = std::any_of(s.begin(), s.end(), [&](UChar c) {
            return c == quote || c == delimiter || (!strict && IsBlank(c));
        });
        if (i > 0) out += delimiter;
        out += needsQuotes ? QuotedStr(s, quote) : s;
    }
    return out;
}

// Replaces the items with those parsed from text. In non-strict mode blanks separate as well as
// the delimiter: a b,c gives three items, but in strict mode two, "a b" and "c".
void TStrings::SplitDelimited(UStringView text, UChar delimiter, UChar quote, bool strict) {
    Updating(*this, [&] {
        Clear();
        const size_t n = text.size();
        size_t p = 0;
        auto skipBlanks = [&] {
            if (!strict)
                while (p < n && IsBlank(text[p])) ++p;
        };
        skipBlanks();
        while (p < n) {
            UString s;
            // A quote has meaning only at the start of an item; further in, as in a"b, it is an
            // ordinary character.
            if (text[p] == quote) {
                // A doubled quote stands for one; an unclosed quote runs to the end.
                ++p;
                while (p < n) {
                    if (text[p] == quote) {
                        // Looks one character ahead to tell a doubled quote from the closing one,
                        // so "x""y" reads as x"y.
                        if (p + 1 < n && text[p + 1] == quote) {
                            s += quote;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    s += text[p++];
                }
            } else {
                size_t start = p;
                while (p < n && text[p] != delimiter && (strict || text[p] > u' ')) ++p;
                s.assign(text.substr(start, p - start));
            }
            // Runs even when nothing was collected, so a,,b keeps its empty middle item.
            Add(s);
            skipBlanks();
            if (p < n && text[p] == delimiter) {
                // A delimiter at the very end stands before one more, empty, item.
                if (p + 1 == n) Add(UString());
                ++p;
                skipBlanks();
            }
        }
    });
}

// --- files and streams

void TStrings::LoadFromFile(const UString& fileName, const TEncoding* encoding) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file, encoding);
}

void TStrings::LoadFromStream(TStream* stream, const TEncoding* encoding) {
    // Reads from the current position to the end, not from the start of the stream.
    const int64_t size = stream->Size() - stream->Position();
    if (size > std::numeric_limits<int32_t>::max()) throw EReadError("Stream read error");
    TBytes buffer(static_cast<size_t>(std::max<int64_t>(size, 0)));
    // The read completes before SetText clears the list, so a failed read leaves the old items in
    // place.
    stream->ReadBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
    // The returned length is skipped when decoding, which keeps the preamble bytes out of the
    // first item.
    const int32_t preamble = TEncoding::GetBufferEncoding(buffer, encoding, FDefaultEncoding);
    // Remembered so that a later save without an encoding writes the same one.
    FEncoding = encoding;
    SetText(encoding->GetString(buffer.data() + preamble, buffer.size() - static_cast<size_t>(preamble)));
}

void TStrings::SaveToFile(const UString& fileName, const TEncoding* encoding) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file, encoding);
}

void TStrings::SaveToStream(TStream* stream, const TEncoding* encoding) const {
    // An encoding passed in wins, then the one remembered from loading, then the default.
    if (!encoding) encoding = FEncoding ? FEncoding : FDefaultEncoding;
    TBytes bytes = encoding->GetBytes(Text());
    if (FWriteBOM) {
        TBytes preamble = encoding->GetPreamble();
        bytes.insert(bytes.begin(), preamble.begin(), preamble.end());
    }
    // WriteBuffer takes an int32_t count, so a larger size must be refused before the cast.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EWriteError("Stream write error");
    stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// --- batching

void TStrings::BeginUpdate() {
    // Called before the count rises, because Changing fires only at zero; nested calls skip it.
    if (FUpdateCount == 0) SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate() {
    if (FUpdateCount == 0) return;  // unbalanced: nothing to end
    // The count drops first, so that Changed sees zero and fires once, at the outermost end.
    if (--FUpdateCount == 0) SetUpdateState(false);
}

int TStrings::CompareStrings(const UString& s1, const UString& s2) const { return AnsiCompareText(s1, s2); }

void TStrings::SetUpdateState(bool) {}

void TStrings::Error(const UString& msg, int64_t data) const { throw EStringListError(ListErrorMessage(msg, data)); }

// --- TStringList

TStringList::~TStringList() {
    // Handlers are dropped first, so that an owned object's destructor that touches the list
    // cannot set off events during teardown.
    OnChange = nullptr;
    OnChanging = nullptr;
    std::vector<TStringItem> items;
    items.swap(FList);
    if (FOwnsObjects)
        for (auto& item : items) delete item.FObject;
}

UString TStringList::Get(int32_t index) const {
    CheckIndex(index);
    return FList[static_cast<size_t>(index)].FString;
}

TObject* TStringList::GetObject(int32_t index) const {
    CheckIndex(index);
    return FList[static_cast<size_t>(index)].FObject;
}

void TStringList::Put(int32_t index, const UString& s) {
    // A new string in place could break the order that Find relies on. PutObject has no such test,
    // since objects play no part in the order.
    if (FSorted) Error(SSortedListError, 0);
    CheckIndex(index);
    Changing();
    FList[static_cast<size_t>(index)].FString = s;
    Changed();
}

void TStringList::PutObject(int32_t index, TObject* obj) {
    CheckIndex(index);
    Changing();
    // The new pointer is in the list before the old object is deleted, so its destructor does not
    // find itself there. Putting the same object back deletes nothing.
    TObject* old = std::exchange(FList[static_cast<size_t>(index)].FObject, obj);
    if (FOwnsObjects && old != obj) delete old;
    Changed();
}

void TStringList::SetCapacity(int32_t newCapacity) {
    if (newCapacity < GetCount()) Error(SListCapacityError, newCapacity);
    // Shrinking asks to fit the count, not newCapacity: with 10 items and room for 100, a request
    // for 50 aims at 10.
    if (newCapacity > GetCapacity())
        FList.reserve(static_cast<size_t>(newCapacity));
    else
        FList.shrink_to_fit();
}

void TStringList::Clear() {
    // Clearing an empty list fires no events.
    if (FList.empty()) return;
    Changing();
    // Detached first, so that an object's destructor finds the list consistent.
    std::vector<TStringItem> items;
    items.swap(FList);
    if (FOwnsObjects)
        for (auto& item : items) delete item.FObject;
    Changed();
}

void TStringList::Delete(int32_t index) {
    CheckIndex(index);
    Changing();
    // Taken before the erase and deleted after it, so the object's destructor sees a list that no
    // longer holds it.
    TObject* obj = FList[static_cast<size_t>(index)].FObject;
    FList.erase(FList.begin() + index);
    if (FOwnsObjects) delete obj;
    Changed();
}

void TStringList::Insert(int32_t index, const UString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int32_t index, const UString& s, TObject* obj) {
    if (FSorted) Error(SSortedListError, 0);
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > GetCount()) Error(SListIndexError, index);
    InsertItem(index, s, obj);
}

int32_t TStringList::Add(const UString& s) { return AddObject(s, nullptr); }

int32_t TStringList::AddObject(const UString& s, TObject* obj) {
    // An unsorted list appends at this index. For a sorted one, Find replaces it with the place to
    // insert, even when the string is not found.
    int32_t index = GetCount();
    if (FSorted && Find(s, index)) {
        // Returns the existing item's index; neither the string nor obj is stored, so obj stays
        // with the caller.
        if (FDuplicates == dupIgnore) return index;
        if (FDuplicates == dupError) Error(SDuplicateString, 0);
    }
    // Goes straight to InsertItem, because InsertObject refuses sorted lists.
    InsertItem(index, s, obj);
    return index;
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
    if (FSorted) Error(SSortedListError, 0);
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    ExchangeItems(index1, index2);
    Changed();
}

void TStringList::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    if (FSorted) Error(SSortedListError, 0);
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    Changing();
    // Rotating shifts only the items between the two places: 0 to 2 turns A B C D into B C A D,
    // and 2 to 0 gives C A B D. Nothing is deleted, so an owned object survives the move.
    auto cur = FList.begin() + curIndex, dest = FList.begin() + newIndex;
    if (curIndex < newIndex)
        std::rotate(cur, cur + 1, dest + 1);
    else
        std::rotate(dest, cur, cur + 1);
    Changed();
}

int32_t TStringList::IndexOf(const UString& s) const {
    if (!FSorted) return TStrings::IndexOf(s);
    int32_t index = 0;
    return Find(s, index) ? index : -1;
}

// Halves the range of a list that must already be ordered by CompareStrings. Items below lo sort
// before s and those above hi do not, so lo ends as the insertion place. In a, c, e, searching "d"
// ends with index 2 and false.
bool TStringList::Find(const UString& s, int32_t& index) const {
    bool found = false;
    int32_t lo = 0, hi = GetCount() - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = CompareStrings(FList[static_cast<size_t>(mid)].FString, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Under dupAccept the search goes on to the first of the equal items.
                if (FDuplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    CustomSort([](TStringList* list, int32_t i1, int32_t i2) {
        return list->CompareStrings(list->FList[static_cast<size_t>(i1)].FString,
                                    list->FList[static_cast<size_t>(i2)].FString);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
    // A sorted list is left alone, so SetSorted and SetCaseSensitive call Sort while FSorted is
    // false.
    if (FSorted || GetCount() < 2) return;
    Changing();
    // The comparison sees the items where they were: sort an order, then apply it.
    std::vector<int32_t> order(FList.size());
    std::iota(order.begin(), order.end(), 0);
    // Being stable, the sort keeps items that compare equal in their earlier order. It rearranges
    // only the indexes, so if compare raises, the sort itself has moved no items.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return compare(this, a, b) < 0; });
    std::vector<TStringItem> sorted;
    sorted.reserve(FList.size());
    // Each entry names the old place of the next item: C A B gives the order 1, 2, 0 and so A B C.
    // Strings and objects move together.
    for (int32_t i : order) sorted.push_back(std::move(FList[static_cast<size_t>(i)]));
    FList.swap(sorted);
    Changed();
}

void TStringList::SetSorted(bool value) {
    if (value == FSorted) return;
    // The items are put in order before the flag is set, as Find trusts the flag. Turning it off
    // leaves them where they are.
    if (value) Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive) return;
    FCaseSensitive = value;
    // The order depends on the comparison, so a sorted list must be sorted again under the new
    // rule or Find would miss items.
    if (FSorted) {
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

int TStringList::CompareStrings(const UString& s1, const UString& s2) const {
    return FCaseSensitive ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

void TStringList::SetUpdateState(bool updating) {
    if (updating)
        Changing();
    else
        Changed();
}

void TStringList::PutValueItem(int32_t index, const UString& s) {
    if (!FSorted) return TStrings::PutValueItem(index, s);
    // A new value may file the item elsewhere; its object goes with it.
    int32_t at = 0;
    // Checked before anything is removed, so a refused duplicate leaves the list unchanged.
    // Finding the item itself is no conflict.
    if (FDuplicates == dupError && Find(s, at) && at != index) Error(SDuplicateString, 0);
    Updating(*this, [&] {
        // Detached first, or Delete would free an owned object that is about to be reinserted.
        TObject* obj = std::exchange(FList[static_cast<size_t>(index)].FObject, nullptr);
        Delete(index);
        // Searched again because the removal shifts places. Setting a to 9 in a=1, a=5, b=1 leaves
        // a=5, b=1, and the new item goes in at 1.
        Find(s, at);
        InsertItem(at, s, obj);
    });
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

// Checks neither the range nor the sorted order; callers must pass a valid place.
void TStringList::InsertItem(int32_t index, const UString& s, TObject* obj) {
    Changing();
    FList.insert(FList.begin() + index, TStringItem{s, obj});
    Changed();
}

// Swaps string and object together and fires no events, which are left to the caller.
void TStringList::ExchangeItems(int32_t index1, int32_t index2) {
    std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

}  // namespace qmt::rtl
