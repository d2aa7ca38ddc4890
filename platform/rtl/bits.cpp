/*
 * Keeps a growable array of Booleans in which reads are strict and writes extend. Indexes are
 * range-checked before the vector is touched, and growth goes through SetSize, so bits that appear
 * are false.
 */
#include "bits.h"
#include <algorithm>
#include "typinfo.h"

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TBits, TObject)

namespace {

// The most bits a TBits holds, as the platform's limit.
constexpr int32_t kMaxBits = 0x7FFFFFE0;

[[noreturn]] void BitsError() { throw EBitsError(u"Bits index out of range"); }

}  // namespace

void TBits::SetSize(int32_t Value) {
    if (Value < 0 || Value > kMaxBits) BitsError();
    FBits.resize(static_cast<size_t>(Value), false);
}

bool TBits::Bits(int32_t Index) const {
    if (Index < 0 || Index >= Size()) BitsError();
    return FBits[static_cast<size_t>(Index)];
}

void TBits::SetBits(int32_t Index, bool Value) {
    if (Index < 0 || Index >= kMaxBits) BitsError();
    // Writing index 9 to an empty array makes ten bits, 0 to 8 false. Storing false grows it too.
    if (Index >= Size()) SetSize(Index + 1);
    FBits[static_cast<size_t>(Index)] = Value;
}

int32_t TBits::OpenBit() const {
    return static_cast<int32_t>(std::find(FBits.begin(), FBits.end(), false) - FBits.begin());
}

void RegisterBitsType() {
    RegisterClassType<TBits>()
        .Public()
        .Property("Size", &TBits::Size, &TBits::SetSize)
        .IndexedProperty("Bits", &TBits::Bits, &TBits::SetBits)
        .Default()
        .Method("OpenBit", &TBits::OpenBit);
}

}  // namespace qmt::rtl
