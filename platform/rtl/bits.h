// A growable array of Booleans.
#pragma once
#include <cstdint>
#include <vector>
#include "object.h"

namespace qmt::rtl {

class TBits : public TObject {
    QMT_DECLARE_CLASS(TBits)
public:
    int32_t Size() const { return static_cast<int32_t>(FBits.size()); }
    // Raises EBitsError "Bits index out of range" for a negative size.
    void SetSize(int32_t Value);
    // Reading past the end or below 0 raises EBitsError; writing past the end grows.
    bool Bits(int32_t Index) const;
    void SetBits(int32_t Index, bool Value);
    // The first index that holds false; Size when every bit is set.
    int32_t OpenBit() const;

private:
    std::vector<bool> FBits;
};

// Registers the members of TBits in the type information.
void RegisterBitsType();

}  // namespace qmt::rtl
