// String lists: the abstract TStrings and TStringList (sorted or not, with an
// object per item).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "duplicates.h"
#include "encoding.h"
#include "lists.h"
#include "object.h"
#include "ustring.h"

namespace qmt::rtl {

class TStream;

class TStrings : public TObject {
    QMT_DECLARE_CLASS(TStrings)
public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;

    // --- the storage a descendant supplies
    virtual UString Get(int32_t index) const = 0;
    virtual int32_t GetCount() const = 0;
    virtual TObject* GetObject(int32_t index) const;
    virtual void Put(int32_t index, const UString& s);
    virtual void PutObject(int32_t index, TObject* obj);
    virtual int32_t GetCapacity() const { return GetCount(); }
    virtual void SetCapacity(int32_t) {}
    virtual void Clear() = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void Insert(int32_t index, const UString& s) = 0;

    // --- operations built on it
    virtual int32_t Add(const UString& s);
    virtual int32_t AddObject(const UString& s, TObject* obj);
    virtual void InsertObject(int32_t index, const UString& s, TObject* obj);
    virtual void Exchange(int32_t index1, int32_t index2);
    virtual void Move(int32_t curIndex, int32_t newIndex);
    virtual int32_t IndexOf(const UString& s) const;
    int32_t IndexOfName(const UString& name) const;
    int32_t IndexOfObject(const TObject* obj) const;
    void Append(const UString& s) { Add(s); }
    void AddStrings(const TStrings& strings);
    // Copies the items, their objects and the text settings of source.
    virtual void Assign(const TStrings& source);
    bool Equals(const TStrings& other) const;

    int32_t Count() const { return GetCount(); }
    int32_t Capacity() const { return GetCapacity(); }
    UString Strings(int32_t index) const { return Get(index); }
    void SetStrings(int32_t index, const UString& s) { Put(index, s); }
    TObject* Objects(int32_t index) const { return GetObject(index); }
    void SetObjects(int32_t index, TObject* obj) { PutObject(index, obj); }

    // --- name=value items
    // The part before the first separator; empty when there is none.
    UString Names(int32_t index) const;
    UString Values(const UString& name) const;
    // An empty value deletes the item.
    void SetValues(const UString& name, const UString& value);
    UString ValueFromIndex(int32_t index) const;
    UChar NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(UChar c) { FNameValueSeparator = c; }

    // --- whole text
    // Every item followed by LineBreak (CR LF by default).
    UString Text() const;
    // Splits at CR, LF or CR LF (or at LineBreak when one other than CR LF is set).
    void SetText(UStringView text);
    const UString& LineBreak() const { return FLineBreak; }
    void SetLineBreak(const UString& s) { FLineBreak = s; }
    UString CommaText() const;
    void SetCommaText(UStringView text);
    UString DelimitedText() const;
    void SetDelimitedText(UStringView text);
    UChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(UChar c) { FDelimiter = c; }
    UChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(UChar c) { FQuoteChar = c; }
    // Only the delimiter separates items (not blanks too).
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool v) { FStrictDelimiter = v; }

    // --- files and streams. Loading without an encoding detects a byte-order
    // mark and otherwise uses DefaultEncoding; the encoding found is kept in
    // Encoding and used again by saving without one.
    void LoadFromFile(const UString& fileName, const TEncoding* encoding = nullptr);
    void LoadFromStream(TStream* stream, const TEncoding* encoding = nullptr);
    void SaveToFile(const UString& fileName, const TEncoding* encoding = nullptr) const;
    void SaveToStream(TStream* stream, const TEncoding* encoding = nullptr) const;
    const TEncoding* Encoding() const { return FEncoding; }
    const TEncoding* DefaultEncoding() const { return FDefaultEncoding; }
    void SetDefaultEncoding(const TEncoding* e) { FDefaultEncoding = e ? e : TEncoding::Default(); }
    // Saving writes the encoding's byte-order mark.
    bool WriteBOM() const { return FWriteBOM; }
    void SetWriteBOM(bool v) { FWriteBOM = v; }

    // --- batching changes
    void BeginUpdate();
    void EndUpdate();

protected:
    // <0, 0 or >0; case-insensitive (Unicode) here.
    virtual int CompareStrings(const UString& s1, const UString& s2) const;
    // Called as updating starts (true) and ends (false).
    virtual void SetUpdateState(bool updating);
    int32_t UpdateCount() const { return FUpdateCount; }
    // Stores a rebuilt name=value item at index (SetValues); a sorted list re-files it.
    virtual void PutValueItem(int32_t index, const UString& s) { Put(index, s); }
    // Raises EStringListError with msg formatted with data.
    [[noreturn]] void Error(const UString& msg, int64_t data) const;
    void CheckIndex(int32_t index) const {
        if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
    }

private:
    UString JoinDelimited(UChar delimiter, UChar quote, bool strict) const;
    void SplitDelimited(UStringView text, UChar delimiter, UChar quote, bool strict);

    int32_t FUpdateCount = 0;
    UChar FNameValueSeparator = u'=';
    UChar FDelimiter = u',';
    UChar FQuoteChar = u'"';
    bool FStrictDelimiter = false;
    bool FWriteBOM = true;
    UString FLineBreak = u"\r\n";
    const TEncoding* FEncoding = nullptr;
    const TEncoding* FDefaultEncoding = TEncoding::Default();
};

struct TStringItem {
    UString FString;
    TObject* FObject = nullptr;
};

class TStringList;
// <0, 0 or >0 for the items at index1 and index2 (CustomSort).
using TStringListSortCompare = std::function<int(TStringList* list, int32_t index1, int32_t index2)>;

class TStringList : public TStrings {
    QMT_DECLARE_CLASS(TStringList)
public:
    explicit TStringList(bool ownsObjects = false) : FOwnsObjects(ownsObjects) {}
    TStringList(TDuplicates duplicates, bool sorted, bool caseSensitive)
        : FDuplicates(duplicates), FSorted(sorted), FCaseSensitive(caseSensitive) {}
    ~TStringList() override;

    UString Get(int32_t index) const override;
    int32_t GetCount() const override { return static_cast<int32_t>(FList.size()); }
    TObject* GetObject(int32_t index) const override;
    // Raises "Operation not allowed on sorted list" on a sorted list.
    void Put(int32_t index, const UString& s) override;
    // An owning list frees the object that is replaced.
    void PutObject(int32_t index, TObject* obj) override;
    int32_t GetCapacity() const override { return static_cast<int32_t>(FList.capacity()); }
    void SetCapacity(int32_t newCapacity) override;
    void Clear() override;
    void Delete(int32_t index) override;
    void Insert(int32_t index, const UString& s) override;
    void InsertObject(int32_t index, const UString& s, TObject* obj) override;

    // A sorted list files the item in order, following Duplicates; under
    // dupIgnore a duplicate is not added (the existing index is returned) and
    // its object stays with the caller.
    int32_t Add(const UString& s) override;
    int32_t AddObject(const UString& s, TObject* obj) override;
    // Exchange and Move raise "Operation not allowed on sorted list" on a sorted list.
    void Exchange(int32_t index1, int32_t index2) override;
    void Move(int32_t curIndex, int32_t newIndex) override;
    int32_t IndexOf(const UString& s) const override;
    // Binary search of a sorted list: true with the index of a match (the
    // first of equal items under dupAccept), else false with the insertion point.
    virtual bool Find(const UString& s, int32_t& index) const;
    virtual void Sort();
    // Sorts an unsorted list (stable).
    virtual void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) { FOwnsObjects = value; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    // Ordinal or case-insensitive (Unicode) as CaseSensitive says.
    int CompareStrings(const UString& s1, const UString& s2) const override;
    void SetUpdateState(bool updating) override;
    void PutValueItem(int32_t index, const UString& s) override;
    virtual void Changed();
    virtual void Changing();
    void InsertItem(int32_t index, const UString& s, TObject* obj);
    void ExchangeItems(int32_t index1, int32_t index2);

    std::vector<TStringItem> FList;

private:
    TDuplicates FDuplicates = dupIgnore;
    bool FSorted = false;
    bool FCaseSensitive = false;
    bool FOwnsObjects = false;
};

}  // namespace qmt::rtl
