// Delphi sets over an enumeration: bit n stands for the member with ordinal n.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace qmt::rtl {

// A set of up to 32 members is kept in the smallest word that holds them:
// sets sit in records the layout reads by the thousand.
template <class E, size_t N = 64>
class TSet {
    using TWord = std::conditional_t<(N <= 8), uint8_t,
                                     std::conditional_t<(N <= 16), uint16_t,
                                                        std::conditional_t<(N <= 32), uint32_t, uint64_t>>>;
    static constexpr size_t kWordBits = sizeof(TWord) * 8;
    static constexpr size_t kWords = (N + kWordBits - 1) / kWordBits;

public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items) {
        for (E e : items) Include(e);
    }
    static constexpr TSet FromBits(uint64_t bits) {
        TSet s;
        s.FWords[0] = TWord(bits);
        return s;
    }
    constexpr bool Contains(E e) const {
        size_t i = static_cast<size_t>(e);
        return i < N && (FWords[i / kWordBits] >> (i % kWordBits)) & 1;
    }
    constexpr TSet& Include(E e) {
        size_t i = static_cast<size_t>(e);
        if (i < N) FWords[i / kWordBits] |= TWord(TWord(1) << (i % kWordBits));
        return *this;
    }
    constexpr TSet& Exclude(E e) {
        size_t i = static_cast<size_t>(e);
        if (i < N) FWords[i / kWordBits] &= TWord(~(TWord(1) << (i % kWordBits)));
        return *this;
    }
    constexpr bool Empty() const {
        for (TWord w : FWords)
            if (w) return false;
        return true;
    }
    // The first 64 members as bits (the whole set for small enumerations).
    constexpr uint64_t Bits() const { return FWords[0]; }

    friend constexpr TSet operator+(TSet a, const TSet& b) {
        for (size_t i = 0; i < kWords; ++i) a.FWords[i] |= b.FWords[i];
        return a;
    }
    friend constexpr TSet operator-(TSet a, const TSet& b) {
        for (size_t i = 0; i < kWords; ++i) a.FWords[i] &= TWord(~b.FWords[i]);
        return a;
    }
    friend constexpr TSet operator*(TSet a, const TSet& b) {
        for (size_t i = 0; i < kWords; ++i) a.FWords[i] &= b.FWords[i];
        return a;
    }
    constexpr TSet& operator+=(const TSet& b) { return *this = *this + b; }
    constexpr TSet& operator-=(const TSet& b) { return *this = *this - b; }
    constexpr TSet& operator*=(const TSet& b) { return *this = *this * b; }
    constexpr TSet& operator+=(E e) { return Include(e); }
    constexpr TSet& operator-=(E e) { return Exclude(e); }
    // Word by word: comparing the arrays whole ends in a call to memcmp,
    // and sets are compared in the hottest loops.
    friend constexpr bool operator==(const TSet& a, const TSet& b) {
        for (size_t i = 0; i < kWords; ++i)
            if (a.FWords[i] != b.FWords[i]) return false;
        return true;
    }
    // a <= b: a is a subset of b.
    friend constexpr bool operator<=(const TSet& a, const TSet& b) { return (a - b).Empty(); }
    friend constexpr bool operator>=(const TSet& a, const TSet& b) { return b <= a; }

private:
    std::array<TWord, kWords> FWords{};
};

// A set of 8-bit characters (Delphi's TSysCharSet): a UTF-16 unit above 255 is never in it.
using TSysCharSet = TSet<char16_t, 256>;

}  // namespace qmt::rtl
