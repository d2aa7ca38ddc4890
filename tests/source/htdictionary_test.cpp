/*
 * Checks hash tables keyed by 32-bit integers or by UTF-16 names, together with the string hashes
 * behind them, from fixed hash values up to long random runs. The random tests apply operations to
 * a table and to a std::map side by side, then compare results, counts and contents. Objects that
 * count their own deletion turn ownership into a number: an owning table must free an object
 * exactly once, a non-owning one must leave it alone. Slot numbers and capacities are asserted
 * too, so a change to the load limit, the home slot or the growth step fails here even when
 * lookups still work.
 */
#include "htdictionary.h"
#include <gtest/gtest.h>
#include <climits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include "support/ustring_printer.h"

using namespace qmt;
using qmt::rtl::TObject;

namespace {

// Counts its own destruction, so tests can see what a table frees.
class TTracked : public TObject {
public:
    // The counter is written through this pointer on destruction, so it has to outlive both the
    // object and any table that may free it. The tests declare it first for that reason.
    TTracked(UString AName, int* AFreed) : Name(std::move(AName)), FFreed(AFreed) {}
    ~TTracked() override { ++*FFreed; }
    UString Name;

private:
    int* FFreed;
};

// Pad puts s at an offset other than zero, so a table that ignored the offset it was given and
// read the name from the start of the record would fail.
struct TWidthRec {
    int Pad = 0;
    UString s;
    float w = 0;
};

// Every name collides: the name comparison alone tells entries apart.
int32_t ConstantHash(UStringView) { return 5; }

// The length is drawn once, from 0 to maxLen, so the empty name occurs too. Of the 100 unit
// values, 0 to 79 give letters (27 gives 'b'), 80 to 94 give CJK units, and 95 to 99 give 0xD85F
// to 0xD863. Those last are high surrogates with no low partner, so the tables must accept names
// that are not valid UTF-16.
UString RandomName(std::mt19937& rng, size_t maxLen) {
    std::uniform_int_distribution<size_t> len(0, maxLen);
    std::uniform_int_distribution<int> unit(0, 99);
    UString s;
    for (size_t n = len(rng); n > 0; --n) {
        const int u = unit(rng);
        // Mostly letters, sometimes CJK and surrogates.
        s += u < 80 ? static_cast<UChar>(u'a' + u % 26) : u < 95 ? static_cast<UChar>(0x4E00 + u) : static_cast<UChar>(0xD800 + u);
    }
    return s;
}

// GetNext moves i past each entry it returns and leaves it at the capacity when nothing is left.
// The loop stops on a null, so it suits only tables whose stored values are non-null.
template <class TTable>
int32_t CapacityByWalk(const TTable& t) {
    int32_t i = 0;
    while (t.GetNext(i)) {
    }
    return i;
}

}  // namespace

// --- Hash functions

TEST(HashFunctions, GiveKnownValues) {
    struct Case {
        const char16_t* S;
        uint32_t Perfect, Jenkins, RS;
    } cases[] = {
        {u"", 0, 0, 0},
        {u"a", 0x170c96f0, 0xca2e9442, 0x61},
        {u"abc", 0xe5bcd385, 0xed131f5b, 0xb1012aac},
        {u"hello world", 0x56602cc7, 0x3e4a5a57, 0xc18e10d4},
        {u"中文xyz", 0x1ac34346, 0xaeb2ad21, 0xed93a6d9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.S));
        // The casts compare bit patterns: a hash such as 0xe5bcd385 would be negative as a signed
        // 32-bit number.
        EXPECT_EQ(static_cast<uint32_t>(KvoPerfectHash(c.S)), c.Perfect);
        EXPECT_EQ(static_cast<uint32_t>(KvoPerfectHashAsm(c.S)), c.Perfect);
        EXPECT_EQ(static_cast<uint32_t>(JenkinsHash(c.S)), c.Jenkins);
        EXPECT_EQ(static_cast<uint32_t>(RSHash(c.S)), c.RS);
    }
}

TEST(HashFunctions, FourUnitStepAgreesWithOneUnitStep) {
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        // Lengths from 0 to 40 cover whole groups of four units as well as one, two or three units
        // left over. Every seventh name also gets a unit with all 16 bits set, a value RandomName
        // never makes.
        UString s = RandomName(rng, 40);
        if (n % 7 == 0) s += u'\xFFFF';
        ASSERT_EQ(KvoPerfectHash(s), KvoPerfectHashAsm(s)) << rtl::Utf16ToUtf8(s);
    }
}

// --- Capacity and growth

TEST(DictionaryCapacity, IsTheSmallestPowerOfTwoThreeQuartersAboveTheRequest) {
    // The larger of Request and Count must stay strictly below three quarters of the capacity. A
    // request of 2 fits 4 slots because 2 < 3, while 3 needs 8; a request of 12 with 3 entries
    // needs 32, since 16 slots take only 12. Negative requests end at the minimum of 4, and a
    // request close to the maximum gets the maximum itself.
    struct Case {
        int64_t Request;
        int32_t Count, Expected;
    } cases[] = {
        {-5, 0, 4}, {0, 0, 4}, {2, 0, 4}, {3, 0, 8}, {6, 0, 16}, {0, 6, 16}, {12, 3, 32}, {2125, 0, 4096},
        {HtMaxDictionaryCapacity - 1, 0, HtMaxDictionaryCapacity}, {HtMaxDictionaryCapacity, 0, HtMaxDictionaryCapacity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(THtIdObjectDictionary::CapacityFor(c.Request, c.Count), c.Expected) << c.Request << " " << c.Count;
    // The cast comes before the addition, so the sum is formed in 64 bits and cannot overflow a
    // 32-bit capacity.
    EXPECT_THROW(THtIdObjectDictionary::CapacityFor(int64_t(HtMaxDictionaryCapacity) + 1, 0), rtl::EOutOfMemory);
}

TEST(DictionaryCapacity, NewTableHoldsThreeInFourSlotsAndDoublesOnTheFourthAdd) {
    TObject objs[20];
    THtIdObjectDictionary d(0, false, false);
    TKvoIntegerBox box(0, true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(d.Add(i * 10, &objs[i]), 0);
        EXPECT_GE(box.Add(i * 10), 0);
    }
    EXPECT_EQ(d.Capacity(), 4);
    EXPECT_EQ(CapacityByWalk(d), 4);
    EXPECT_EQ(box.Capacity(), 4);
    // Three entries fill the quota of a 4-slot table, so this add has to double it. All four
    // objects must survive the move to new slots, which the walk below confirms.
    d.Add(30, &objs[3]);
    box.Add(30);
    EXPECT_EQ(d.Capacity(), 8);
    EXPECT_EQ(box.Capacity(), 8);
    std::set<TObject*> seen;
    int32_t from = 0;
    while (TObject* o = d.GetNext(from)) seen.insert(o);
    EXPECT_EQ(from, 8);
    EXPECT_EQ(seen, (std::set<TObject*>{&objs[0], &objs[1], &objs[2], &objs[3]}));
    // These are the fifth to seventh entries. Eight slots take six, so the seventh causes the step
    // to 16.
    for (int i = 4; i < 7; ++i) d.Add(i * 10, &objs[i]);
    EXPECT_EQ(d.Capacity(), 16);
    EXPECT_EQ(d.Count(), 7);
}

TEST(DictionaryCapacity, SetCapacityNeverShrinksATableInUse) {
    TKvoIntegerBox box(100, false);
    // 128 slots would allow 96 entries, too few for 100, so the table starts at 256.
    EXPECT_EQ(box.Capacity(), 256);
    box.SetCapacity(0);
    EXPECT_EQ(box.Capacity(), 4);  // empty: may shrink
    box.SetCapacity(10);
    EXPECT_EQ(box.Capacity(), 16);
    box.Add(1);
    // One entry is enough to forbid shrinking, although a capacity of 4 would hold it.
    box.SetCapacity(0);
    EXPECT_EQ(box.Capacity(), 16);
    // Growing moves the entry to a new table, hence the lookup of key 1 afterwards.
    box.SetCapacity(100);
    EXPECT_EQ(box.Capacity(), 256);
    EXPECT_GE(box.Find(1), 0);
}

TEST(DictionaryCapacity, ClearEmptiesAndSizesForTheRequest) {
    int freed = 0;
    THtIdObjectDictionary d(10, true, true);
    for (int i = 0; i < 5; ++i) d.Add(i, new TTracked(u"", &freed));
    // Clear frees the owned objects and then picks the capacity from its argument alone: 10 needs
    // 16 slots, as 8 take only 6. The table stays usable, as the later Add shows.
    d.Clear(10);
    EXPECT_EQ(freed, 5);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(d.Capacity(), 16);
    EXPECT_EQ(d.Get(3), nullptr);
    d.Clear(0);
    EXPECT_EQ(d.Capacity(), 4);
    d.Add(3, new TTracked(u"", &freed));
    EXPECT_NE(d.Get(3), nullptr);
}

// --- Integer tables

TEST(IntegerTables, EveryKeyValueFitsIncludingSlotIndices) {
    // An empty slot is one holding its own index, so no key is reserved.
    const std::vector<std::vector<int32_t>> sets = {{0, -1, 3}, {1, 2, 3}, {INT_MIN, INT_MAX, 0}, {-2, -3, -4}};
    // The flag decides whether keys are mixed before a home slot is chosen. Both settings must
    // accept the same keys, since it changes only where an entry lands.
    for (bool shakes : {false, true}) {
        for (const auto& keys : sets) {
            TKvoIntegerBox box(0, shakes);
            THtIdPointerDictionary d(0, shakes);
            for (int32_t k : keys) {
                EXPECT_GE(box.Add(k), 0) << k;
                EXPECT_GE(d.Add(k, &box), 0) << k;
            }
            EXPECT_EQ(box.Capacity(), 4);
            EXPECT_EQ(box.Count(), 3);
            for (int32_t k : keys) {
                EXPECT_GE(box.Find(k), 0) << k;
                EXPECT_EQ(d.Get(k), &box) << k;
            }
            // No first key is near INT_MAX, so the addition cannot overflow, and the sum is in
            // none of the sets.
            EXPECT_LT(box.Find(keys[0] + 1000), 0);
            std::multiset<int32_t> back;
            int32_t from = 0;
            // An integer table has no return value to spare for the end of a walk, since 0 and -1
            // are ordinary keys. The walk is therefore bounded by the number of entries, not by
            // what GetNext returns.
            for (int n = 0; n < 3; ++n) back.insert(box.GetNext(from));
            EXPECT_EQ(back, std::multiset<int32_t>(keys.begin(), keys.end())) << "shakes " << shakes;
            // The result is ignored here because it means nothing once the entries run out; only
            // the index, now equal to the capacity, tells that the walk is over.
            box.GetNext(from);
            EXPECT_EQ(from, 4);
        }
    }
}

TEST(IntegerTables, AddOfAPresentIdKeepsTheOldValuePutReplacesAndFrees) {
    int freed = 0;
    auto* a = new TTracked(u"a", &freed);
    auto* b = new TTracked(u"b", &freed);
    {
        THtIdObjectDictionary d(0, true, false);
        const int32_t slot = d.Add(7, a);
        ASSERT_GE(slot, 0);
        // A refused add reports the slot of the existing entry as -(slot + 1). The extra one keeps
        // slot 0 negative: it comes back as -1, whereas plain negation would give 0 and look like
        // success. The table does not take b, so the test still owns it.
        EXPECT_EQ(d.Add(7, b), -(slot + 1));
        EXPECT_EQ(d.Get(7), a);
        d.Put(7, a);  // the same object: nothing freed
        EXPECT_EQ(freed, 0);
        d.Put(7, b);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(d.Get(7), b);
        EXPECT_EQ(d.Count(), 1);
        // Extract hands the object back without freeing it, so the count stays at 1 and b can be
        // added again below.
        EXPECT_EQ(d.Extract(7), b);
        EXPECT_EQ(d.Extract(7), nullptr);
        EXPECT_EQ(freed, 1);
        d.Add(8, b);
        d.Remove(9);
        EXPECT_EQ(freed, 1);
    }
    EXPECT_EQ(freed, 2);  // the table freed b when destroyed
}

TEST(IntegerTables, RemovingFromAClusterKeepsTheRestFindable) {
    // Unmixed keys 3, 19, 35, 51 share one home in a 16-slot table; 4 and 20 have the next one.
    const std::vector<int32_t> keys = {3, 19, 35, 51, 4, 20};
    for (size_t victim = 0; victim < keys.size(); ++victim) {
        // Eight requested entries give 16 slots, which take up to 12, so the six keys never cause
        // a growth that would spread the cluster.
        TKvoIntegerBox box(8, false);
        ASSERT_EQ(box.Capacity(), 16);
        for (int32_t k : keys) box.Add(k);
        ASSERT_TRUE(box.Remove(keys[victim]));
        EXPECT_FALSE(box.Remove(keys[victim]));
        // Each key in turn is the victim, so removal is tried at different places in the cluster.
        // A slot merely emptied could cut a search short before it reached a key stored further
        // on.
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(box.Find(keys[i]) >= 0, i != victim) << "removed " << keys[victim] << ", key " << keys[i];
    }
}

TEST(IntegerTables, GetNextWalksSlotOrderAndReturnsNilAtTheEnd) {
    TObject o1, o2;
    THtIdObjectDictionary d(0, false, false);
    // A raw key's home is one past its value, wrapped to the capacity. The keys go in with the
    // higher slot first, so a walk in insertion order would fail.
    d.Add(1, &o1);  // home slot 2
    d.Add(0, &o2);  // home slot 1
    int32_t from = -3;  // a negative start counts as 0
    EXPECT_EQ(d.GetNext(from), &o2);
    // The index is left one past the slot just returned: slot 1 gives 2, ready for the next call.
    EXPECT_EQ(from, 2);
    EXPECT_EQ(d.GetNext(from), &o1);
    EXPECT_EQ(from, 3);
    EXPECT_EQ(d.GetNext(from), nullptr);
    EXPECT_EQ(from, 4);
    // A start beyond the table is pulled back to the capacity rather than read from.
    from = 99;
    EXPECT_EQ(d.GetNext(from), nullptr);
    EXPECT_EQ(from, 4);
}

// Mixed Add/Put/Remove/Extract against std::map; every remaining entry stays findable.
TEST(IntegerTables, RandomOperationsMatchAnOrderedMap) {
    // Small keys equal slot indices and the extremes test wrapping in the home slot calculation.
    const int32_t special[] = {0, -1, 1, 2, 3, INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1};
    // The table does not own these, so one object may sit under several keys, and replacing or
    // removing an entry leaves it alive.
    std::vector<TObject> values(64);
    for (bool shakes : {false, true}) {
        SCOPED_TRACE(shakes ? "mixed keys" : "raw keys");
        std::mt19937 rng(shakes ? 11 : 12);
        THtIdObjectDictionary d(0, false, shakes);
        TKvoIntegerBox box(0, shakes);
        std::map<int32_t, TObject*> model;
        // About one key in ten is special, half come from a narrow range that makes repeats and
        // clusters likely, and the rest span all 32-bit values.
        auto randomKey = [&]() -> int32_t {
            const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            if (kind == 0) return special[std::uniform_int_distribution<size_t>(0, std::size(special) - 1)(rng)];
            if (kind < 6) return std::uniform_int_distribution<int32_t>(-200, 800)(rng);  // sequential ids cluster
            return static_cast<int32_t>(rng());
        };
        for (int op = 0; op < 10000; ++op) {
            const int32_t k = randomKey();
            TObject* v = &values[rng() % values.size()];
            switch (rng() % 4) {
                case 0: {
                    const bool had = model.count(k) > 0;
                    const int32_t r = d.Add(k, v);
                    ASSERT_EQ(r < 0, had) << k;
                    ASSERT_EQ(box.Add(k) < 0, had) << k;
                    if (!had) model[k] = v;
                    break;
                }
                case 1:
                    d.Put(k, v);
                    // The model is asked before it is updated on the next line; in the other order
                    // the key would look present and the box would miss it.
                    if (!model.count(k)) box.Add(k);
                    model[k] = v;
                    break;
                case 2: {
                    auto it = model.find(k);
                    ASSERT_EQ(d.Extract(k), it == model.end() ? nullptr : it->second) << k;
                    ASSERT_EQ(box.Remove(k), it != model.end()) << k;
                    if (it != model.end()) model.erase(it);
                    break;
                }
                default: {
                    // Remove an entry that is surely present, to empty clusters too.
                    if (model.empty()) break;
                    // Takes the first key at or above k and wraps to the smallest when there is
                    // none: with keys 2 and 9, k = 5 picks 9 and k = 10 picks 2.
                    auto it = model.lower_bound(k);
                    if (it == model.end()) it = model.begin();
                    d.Remove(it->first);
                    box.Remove(it->first);
                    model.erase(it);
                }
            }
            ASSERT_EQ(d.Count(), static_cast<int32_t>(model.size()));
            ASSERT_EQ(box.Count(), static_cast<int32_t>(model.size()));
            // Comparing all entries is slow, so it runs every 500 operations and after the last
            // one; the counts are compared each time.
            if (op % 500 == 0 || op == 9999) {
                for (const auto& [key, value] : model) {
                    ASSERT_EQ(d.Get(key), value) << key;
                    ASSERT_TRUE(d.ContainsKey(key)) << key;
                    ASSERT_GE(box.Find(key), 0) << key;
                }
                std::map<int32_t, int> walked;
                int32_t from = 0;
                // Exactly as many steps as entries are taken, so an entry returned twice would
                // leave walked smaller than the model.
                for (size_t n = 0; n < model.size(); ++n) ++walked[box.GetNext(from)];
                ASSERT_EQ(walked.size(), model.size());
                for (const auto& [key, value] : model) ASSERT_EQ(walked.count(key), 1u) << key;
            }
        }
    }
}

// --- Name tables

TEST(NameTables, AddReplacesByNameAndFreesTheOldObjectOnce) {
    int freed = 0;
    THtObjectDictionary d(0, true, HtClassFieldOffset<&TTracked::Name>(), nullptr);
    auto* a1 = new TTracked(u"alpha", &freed);
    auto* a2 = new TTracked(u"alpha", &freed);
    EXPECT_EQ(d.AddObject(a1), a1);
    // A null hash function selects the default, whose values agree with KvoPerfectHashAsm, so a
    // hash computed outside finds the entry.
    const int32_t slot = d.FindHashed(KvoPerfectHashAsm(u"alpha"), u"alpha");
    EXPECT_GE(slot, 0);
    EXPECT_EQ(d.Add(u"alpha", a1), slot);  // the same object again frees nothing
    EXPECT_EQ(freed, 0);
    // Unlike the integer tables, where Add keeps the old value, Add by name replaces it in the
    // same slot and an owning table frees the old object.
    EXPECT_EQ(d.Add(u"alpha", a2), slot);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(d.Get(u"alpha"), a2);
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Get(u"Alpha"), nullptr);  // names compare case-sensitively
    TObject* found = a1;
    EXPECT_FALSE(d.Find(u"beta", found));
    EXPECT_EQ(found, a1);  // untouched when absent
    EXPECT_TRUE(d.Find(u"alpha", found));
    EXPECT_EQ(found, a2);
    EXPECT_EQ(d.Extract(u"alpha"), a2);
    EXPECT_EQ(freed, 1);
    // The extracted object belongs to the test again; adding it back returns ownership, so the
    // Remove that follows frees it.
    d.AddObject(a2);
    d.Remove(u"alpha");
    EXPECT_EQ(freed, 2);
    EXPECT_FALSE(d.ContainsKey(u"alpha"));
}

TEST(NameTables, HashedOperationsShareTheTablesHash) {
    int freed = 0;
    THtObjectDictionary d(4, false, HtClassFieldOffset<&TTracked::Name>(), RSHash);
    EXPECT_EQ(d.HashFunc(), &RSHash);
    // These objects live on the stack, so the table must be non-owning: deleting them would be an
    // error.
    TTracked x(u"x-large", &freed), y(u"y", &freed);
    // The caller supplies the hash, and it has to come from the table's own function, or the
    // search would start from the wrong place.
    const int32_t hx = RSHash(x.Name);
    EXPECT_LT(d.FindHashed(hx, x.Name), 0);
    EXPECT_GE(d.AddHashed(hx, x.Name, &x), 0);
    d.PutHashed(RSHash(y.Name), y.Name, &y);
    EXPECT_EQ(d.Get(u"x-large"), &x);
    EXPECT_EQ(d.GetHashed(RSHash(u"y"), u"y"), &y);
    EXPECT_EQ(d.ExtractHashed(hx, x.Name), &x);
    EXPECT_EQ(d.GetHashed(hx, x.Name), nullptr);
    d.RemoveHashed(RSHash(u"y"), u"y");
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(freed, 0);  // not owning
}

TEST(NameTables, RandomOperationsMatchAnOrderedMapAlsoWhenEveryHashCollides) {
    for (THtStringHashFunc hash : {THtStringHashFunc(nullptr), &ConstantHash, &JenkinsHash}) {
        int freed = 0;
        int made = 0;
        std::mt19937 rng(3);
        {
            THtObjectDictionary d(0, true, HtClassFieldOffset<&TTracked::Name>(), hash);
            std::map<UString, TTracked*> model;
            // With one shared hash each search has to tell many entries apart by name, so this
            // case uses fewer operations and shorter names to stay quick.
            const int ops = hash == &ConstantHash ? 1500 : 10000;
            for (int op = 0; op < ops; ++op) {
                const UString name = RandomName(rng, hash == &ConstantHash ? 2 : 3);
                switch (rng() % 3) {
                    case 0: {
                        auto* obj = new TTracked(name, &freed);
                        ++made;
                        // Add may free an earlier object of the same name; the model entry is
                        // overwritten right after, so it never keeps a dangling pointer.
                        d.Add(name, obj);
                        model[name] = obj;
                        break;
                    }
                    case 1: {
                        auto it = model.find(name);
                        TObject* got = d.Extract(name);
                        ASSERT_EQ(got, it == model.end() ? nullptr : it->second);
                        // Extract passed ownership to the test. Deleting null is harmless, so a
                        // missing name needs no check.
                        delete got;
                        if (it != model.end()) model.erase(it);
                        break;
                    }
                    default:
                        d.Remove(name);
                        model.erase(name);
                }
                ASSERT_EQ(d.Count(), static_cast<int32_t>(model.size()));
            }
            for (const auto& [name, obj] : model) ASSERT_EQ(d.Get(name), obj) << rtl::Utf16ToUtf8(name);
            size_t visited = 0;
            d.Traverse(nullptr, [&](TObject* user, TObject* value) {
                EXPECT_EQ(user, nullptr);
                auto* t = static_cast<TTracked*>(value);
                EXPECT_EQ(model.at(t->Name), t);
                ++visited;
            });
            EXPECT_EQ(visited, model.size());
            // Objects freed by the table and those deleted by the test share one counter, so what
            // is still alive must equal the entries left.
            EXPECT_EQ(freed, made - static_cast<int>(model.size()));
        }
        EXPECT_EQ(freed, made);  // destroying the table freed the rest
    }
}

TEST(NameTables, PointerTableReadsTheNameFromTheRecord) {
    TWidthRec recs[3] = {{0, u"one", 1}, {0, u"two", 2}, {0, u"three", 3}};
    // The field offset tells the table where to find s inside a record it otherwise knows only as
    // a void pointer, so AddPointer needs no separate name.
    THtPointerDictionary d(0, HtClassFieldOffset<&TWidthRec::s>(), nullptr);
    for (auto& r : recs) EXPECT_EQ(d.AddPointer(&r), &r);
    EXPECT_EQ(d.Count(), 3);
    EXPECT_EQ(d.Get(u"two"), &recs[1]);
    void* p = nullptr;
    EXPECT_TRUE(d.Find(u"three", p));
    EXPECT_EQ(static_cast<TWidthRec*>(p)->w, 3);
    float sum = 0;
    d.Traverse(nullptr, [&](TObject*, void* v) { sum += static_cast<TWidthRec*>(v)->w; });
    EXPECT_EQ(sum, 6);
    d.Remove(u"one");
    EXPECT_FALSE(d.ContainsKey(u"one"));
}

// --- Ready-made tables

TEST(StringList, GetObjectLowerCasesTheNameHasKeyDoesNot) {
    TObject o1, o2, o3;
    THtStringList list;
    EXPECT_EQ(list.Capacity(), 32);
    list.Add(u"abc", &o1);
    list.Add(u"Äbc", &o2);
    list.Add(u"äbc", &o3);
    struct Case {
        const char16_t* Name;
        TObject* Object;
        bool Key;
    } cases[] = {
        {u"abc", &o1, true}, {u"ABC", &o1, false}, {u"aBc", &o1, false},
        {u"ÄBC", &o3, false},  // full Unicode lower-casing
        {u"Äbc", &o3, true},   // stored with a capital: GetObject never reaches it
        {u"abd", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Name));
        // GetObject turns "ABC" into "abc" and finds o1, while HasKey searches for the capitals as
        // given and finds nothing.
        EXPECT_EQ(list.GetObject(c.Name), c.Object);
        EXPECT_EQ(list.HasKey(c.Name), c.Key);
    }
}

TEST(StringList, ReplacingAPairNeverFreesTheObjects) {
    int freed = 0;
    TTracked a(u"a", &freed), b(u"b", &freed);
    {
        THtStringList list;
        list.Add(u"k", &a);
        // The second Add replaces the pair stored under the name, and the objects the pairs point
        // to stay with the caller.
        THtNameObjectPair* pair = list.Add(u"k", &b);
        EXPECT_EQ(pair->Name, u"k");
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(list.GetObject(u"k"), &b);
        // A key added alone has a null object, so GetObject cannot tell it from a missing name;
        // HasKey can.
        list.AddKey(u"empty");
        EXPECT_TRUE(list.HasKey(u"empty"));
        EXPECT_EQ(list.GetObject(u"empty"), nullptr);
    }
    // Checked after the list is gone but before a and b leave scope, so only a deletion by the
    // list could have counted.
    EXPECT_EQ(freed, 0);
}

TEST(SingleList, GetWidthGivesTheStoredValueOrMinusOne) {
    THtSingleList widths;
    widths.AddWidth(u"abc", 12.5f);
    widths.AddWidth(u"abc", 13.0f);
    widths.AddWidth(u"", 0.0f);
    // The second width for "abc" replaced the first, and the empty name counts as a key of its
    // own.
    EXPECT_EQ(widths.Count(), 2);
    EXPECT_EQ(widths.GetWidth(u"abc"), 13.0f);
    EXPECT_EQ(widths.GetWidth(u""), 0.0f);
    // Names are not lower-cased here. Minus one marks a missing name, which keeps it apart from a
    // stored width of 0.
    EXPECT_EQ(widths.GetWidth(u"ABC"), -1.0f);
    EXPECT_EQ(widths.GetWidth(u"x"), -1.0f);
}

TEST(NameTables, ReportTheirClassNamesAndParents) {
    THtStringList list;
    EXPECT_EQ(list.ClassName(), u"THtStringList");
    // The list is a descendant of the integer-keyed object table, so a class test for that type
    // also accepts this name table.
    EXPECT_TRUE(list.InheritsFrom(&THtIdObjectDictionary::StaticClass()));
}
