// Name lookups: THtObjectDictionary against std::unordered_map on the same
// 100,000 names, found in a shuffled order through copies of the keys.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>
#include "htdictionary.h"

using namespace qmt;

namespace {

class TBenchItem : public rtl::TObject {
public:
    explicit TBenchItem(UString AName) : Name(std::move(AName)) {}
    UString Name;
};

constexpr size_t kNames = 100000;

struct TFixture {
    std::vector<std::unique_ptr<TBenchItem>> Items;
    std::vector<UString> Hits;    // copies of the stored names, shuffled
    std::vector<UString> Misses;  // names that are not stored
    THtObjectDictionary Dictionary{0, false, HtClassFieldOffset<&TBenchItem::Name>(), nullptr};
    std::unordered_map<UString, TBenchItem*> Map;

    TFixture() {
        std::mt19937 rng(2024);
        std::uniform_int_distribution<int> len(3, 14), letter(0, 25);
        auto word = [&] {
            UString s;
            for (int n = len(rng); n > 0; --n) s += static_cast<UChar>(u'a' + letter(rng));
            return s;
        };
        // Identifier-like names: a word and a number keep them distinct.
        std::vector<UString> names;
        for (size_t i = 0; i < kNames; ++i) names.push_back(word() + u"-" + rtl::IntToStr(static_cast<int64_t>(i)));
        // Each structure is built in a pass of its own, so that neither finds
        // its data next to the keys in memory.
        for (const UString& name : names) Items.push_back(std::make_unique<TBenchItem>(name));
        for (const auto& item : Items) Dictionary.AddObject(item.get());
        for (const auto& item : Items) Map.emplace(item->Name, item.get());
        std::shuffle(names.begin(), names.end(), rng);
        for (const UString& name : names) Hits.push_back(name);
        for (size_t i = 0; i < kNames; ++i) Misses.push_back(word() + u"+" + rtl::IntToStr(static_cast<int64_t>(i)));
    }
};

TFixture& Fixture() {
    static TFixture f;
    return f;
}

void BM_HtObjectDictionary_Find(benchmark::State& state) {
    TFixture& f = Fixture();
    const auto& keys = state.range(0) ? f.Hits : f.Misses;
    for (auto _ : state) {
        for (const UString& k : keys) benchmark::DoNotOptimize(f.Dictionary.Get(k));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_UnorderedMap_Find(benchmark::State& state) {
    TFixture& f = Fixture();
    const auto& keys = state.range(0) ? f.Hits : f.Misses;
    for (auto _ : state) {
        for (const UString& k : keys) {
            auto it = f.Map.find(k);
            benchmark::DoNotOptimize(it == f.Map.end() ? nullptr : it->second);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

}  // namespace

BENCHMARK(BM_HtObjectDictionary_Find)->ArgName("hits")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Find)->ArgName("hits")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
