// A hash table from strings to integers, as the run-time library's TStringHash.
#pragma once
#include <cstdint>
#include <unordered_map>
#include "object.h"
#include "ustring.h"

namespace qmt::rtl {

class TStringHash : public TObject {
    QMT_DECLARE_CLASS(TStringHash)
public:
    // Size: the number of buckets to start with.
    explicit TStringHash(uint32_t Size = 256) { FTable.reserve(Size); }

    // A key added again keeps its first value.
    void Add(const UString& Key, int32_t Value) { FTable.emplace(Key, Value); }
    void Clear() { FTable.clear(); }
    // False when the key is not there.
    bool Modify(const UString& Key, int32_t Value);
    void Remove(const UString& Key) { FTable.erase(Key); }
    // -1 when the key is not there.
    int32_t ValueOf(const UString& Key) const;

private:
    std::unordered_map<UString, int32_t> FTable;
};

}  // namespace qmt::rtl
