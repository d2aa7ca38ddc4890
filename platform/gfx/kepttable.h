// Keys of measured texts and the flat table that keeps values by them:
// the measuring caches of the text code and of canvases that measure for
// themselves.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>
#include "rtl/ustring.h"

namespace qmt::gfx {

// Four units from p, as one word.
inline uint64_t Units4(const char16_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// What shaping text depends on besides the font: three units for the
// shaping options and the lengths of context before and after, then the
// text shaping sees, and their hash. The caches look a key up without
// making a string of it.
struct TWidthKey {
    char16_t Head[3] = {};
    rtl::UStringView Body;
    uint64_t Hash = 0;
    size_t Length() const { return std::size(Head) + Body.size(); }
    // Whether the units of a kept key (its head, then its body) are this key.
    bool Is(const char16_t* Units, size_t UnitCount) const {
        if (UnitCount != Length() || Units[0] != Head[0] || Units[1] != Head[1] || Units[2] != Head[2]) return false;
        const char16_t* kept = Units + std::size(Head);
        const char16_t* body = Body.data();
        size_t n = Body.size();
        // Words, the usual keys, are compared in place; long texts by memcmp.
        if (n > 16) return std::memcmp(kept, body, n * sizeof(char16_t)) == 0;
        for (; n >= 4; n -= 4, kept += 4, body += 4)
            if (Units4(kept) != Units4(body)) return false;
        for (; n > 0; --n)
            if (*kept++ != *body++) return false;
        return true;
    }
};

constexpr uint64_t kHashMul = 0x9E3779B97F4A7C15ull;
inline uint64_t HashMix(uint64_t h, uint64_t v) {
    h = (h ^ v) * kHashMul;
    return h ^ (h >> 29);
}
// A multiplicative hash of the key's head and body, four units at a time;
// the body's units are or-ed into bits on the way.
inline uint64_t HashWidthKey(const TWidthKey& key, uint64_t& bits) {
    const char16_t* body = key.Body.data();
    const size_t n = key.Body.size();
    uint64_t h = HashMix(n, uint64_t(key.Head[0]) | uint64_t(key.Head[1]) << 16 | uint64_t(key.Head[2]) << 32);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint64_t v = Units4(body + i);
        bits |= v;
        h = HashMix(h, v);
    }
    // The last one to three units, the first in the lowest place.
    uint64_t rest = 0;
    switch (n - i) {
        case 3: rest = uint64_t(body[i + 2]) << 32; [[fallthrough]];
        case 2: {
            uint32_t two;
            std::memcpy(&two, body + i, sizeof two);
            rest |= two;
            break;
        }
        case 1: rest = body[i]; break;
    }
    bits |= rest;
    return HashMix(h, rest);
}

// The key of a text alone, without options or context: for a cache of
// widths measured by other means than shaping.
inline TWidthKey PlainTextKey(rtl::UStringView text) {
    TWidthKey key;
    key.Body = text;
    uint64_t bits = 0;
    key.Hash = HashWidthKey(key, bits);
    return key;
}

// An open-addressing table of values by font and width key, over a
// power-of-two array of slots never more than half full. Its keys lie in one
// buffer, so that neither a lookup nor an entry makes a string of its own. A
// small value (a width) lies in its slot, where a lookup finds it beside the
// key's place; a large one (a run) in one row of values, so that growing
// moves and clears small slots only.
// A font is told by its serial number, which no later font takes again: an
// entry of a font since freed never answers for another. A table of one
// font's own keeps its entries under any number but 0, which marks a free slot.
template <class TValue>
struct TKeptTable {
    static constexpr bool kValueInSlot = std::is_trivially_copyable_v<TValue> && sizeof(TValue) <= sizeof(uint64_t);
    struct TSlot {
        uint64_t Font = 0;  // the font's serial number; 0 for a free slot
        uint64_t Hash = 0;
        uint32_t At = 0, Length = 0;  // the key's units in Keys: head, then body
        std::conditional_t<kValueInSlot, TValue, uint32_t> Value{};  // the value, or its place in Values
    };
    std::vector<TSlot> Slots;
    std::u16string Keys;
    std::vector<TValue> Values;  // empty when the values lie in the slots
    size_t Entries = 0;

    size_t Count() const { return Entries; }
    static uint64_t HashOf(uint64_t font, const TWidthKey& key) { return key.Hash ^ (font * kHashMul); }
    // The key's slot, or the free slot where it belongs.
    TSlot& Slot(uint64_t font, const TWidthKey& key, uint64_t hash) {
        const size_t mask = Slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            TSlot& s = Slots[i];
            if (!s.Font || (s.Hash == hash && s.Font == font && key.Is(Keys.data() + s.At, s.Length))) return s;
        }
    }
    TValue& ValueOf(TSlot& s) {
        if constexpr (kValueInSlot)
            return s.Value;
        else
            return Values[s.Value];
    }
    // The kept value of the key, or nil; valid until the next Add.
    TValue* Find(uint64_t font, const TWidthKey& key) {
        if (Slots.empty()) return nullptr;
        TSlot& s = Slot(font, key, HashOf(font, key));
        return s.Font ? &ValueOf(s) : nullptr;
    }
    // Keeps the value of a key the table lacks.
    TValue& Add(uint64_t font, const TWidthKey& key, TValue value) {
        if ((Count() + 1) * 2 > Slots.size()) Grow();
        const uint64_t hash = HashOf(font, key);
        TSlot& s = Slot(font, key, hash);
        s.Font = font;
        s.Hash = hash;
        s.At = uint32_t(Keys.size());
        s.Length = uint32_t(key.Length());
        Keys.append(key.Head, std::size(key.Head)).append(key.Body);
        ++Entries;
        if constexpr (kValueInSlot) {
            s.Value = value;
        } else {
            s.Value = uint32_t(Values.size());
            Values.emplace_back(std::move(value));
        }
        return ValueOf(s);
    }
    // Empties the table, keeping its room: one filled once fills again.
    void Clear() {
        std::fill(Slots.begin(), Slots.end(), TSlot{});
        Keys.clear();
        Values.clear();
        Entries = 0;
    }
    void Grow() {
        std::vector<TSlot> old(std::max<size_t>(64, Slots.size() * 2));
        old.swap(Slots);
        const size_t mask = Slots.size() - 1;
        for (const TSlot& s : old) {
            if (!s.Font) continue;
            size_t i = s.Hash & mask;
            while (Slots[i].Font) i = (i + 1) & mask;
            Slots[i] = s;
        }
    }
};

}  // namespace qmt::gfx
