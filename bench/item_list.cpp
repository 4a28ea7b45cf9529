// Item lookups through the item list's typed Get (group-file policy) over 50,000 decoded items: one
// id asked for again and again (the last-hit shortcut) and ids in a fixed random order, against
// std::unordered_map<int32_t, kor::shared_ptr<ItemType>>::find on the same ids and the same objects.
// Each pair does the same on both sides: the "Copied" pairs copy the handle found on both sides, the
// others take a reference to the handle held (Get answers a reference to the list's handle). Also the first decode and preparation of an item (a third of the items
// merge a template pair), per item. Prints ours / std time ratios.
#include "RatioReport.h"
#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/SparseDefinitionTable.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using kor::config::ItemType;
using kor::config::ItemTypeList;
using ItemHandle = kor::shared_ptr<ItemType>;

constexpr std::int32_t kItems = 50000;
constexpr std::int32_t kTemplate = 0;

std::vector<std::uint8_t> ItemRecord(std::int32_t id)
{
    std::vector<std::uint8_t> bytes;
    const auto u8 = [&bytes](std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); };
    const auto u16 = [&u8](std::uint32_t v) {
        u8(v >> 8);
        u8(v);
    };
    const auto text = [&u8](const std::string& s) {
        for (char c : s)
            u8(static_cast<std::uint8_t>(c));
        u8(0);
    };
    u8(2);
    text("Item " + std::to_string(id));
    u8(1);
    u16(static_cast<std::uint32_t>(id % 30000));
    u8(12);
    u16(0);
    u16(static_cast<std::uint32_t>(id));
    u8(35);
    text("Wield");
    u8(40);
    u8(1);
    u16(10);
    u16(20);
    if (id % 3 == 2) {
        // A noted form of the item before it.
        u8(162);
        u16(kTemplate);
        u8(161);
        u16(static_cast<std::uint32_t>(id - 1));
        u8(164);
        text("Noted");
    }
    u8(0);
    return bytes;
}

struct ItemWorld {
    ItemWorld()
    {
        kor::content::testing::ArchiveBuilder builder(19);
        for (std::int32_t group = 0; group * 256 < kItems; ++group) {
            kor::content::testing::GroupSpec spec;
            spec.id = static_cast<std::uint32_t>(group);
            for (std::int32_t id = group * 256; id < kItems && id < (group + 1) * 256; ++id)
                spec.files.push_back(ItemRecord(id));
            builder.AddGroup(spec);
        }
        const auto served = builder.Build();
        content.AddArchive(served);
        archive.id = served.id;
        ItemTypeList::Setup setup;
        setup.policy = 2;
        list = std::make_unique<ItemTypeList>(nullptr, nullptr, content, archive, type, setup);
        while (!list->LoadStep().IsReady()) {
        }
        for (std::int32_t id = 0; id < kItems; ++id)
            reference[id] = list->Get(id);
        std::mt19937 random(45);
        std::uniform_int_distribution<std::int32_t> pick(0, kItems - 1);
        order.resize(1 << 16);
        for (std::int32_t& id : order)
            id = pick(random);
    }

    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor archive;
    kor::config::TypeDescriptor type{10, 8, 0};
    std::unique_ptr<ItemTypeList> list;
    std::unordered_map<std::int32_t, ItemHandle> reference;
    std::vector<std::int32_t> order;
};

ItemWorld& World()
{
    static ItemWorld world;
    return world;
}

constexpr std::int32_t kRepeated = 31337;

void BM_KorRepeated(benchmark::State& state)
{
    ItemTypeList& list = *World().list;
    list.Get(kRepeated);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.Get(kRepeated).Get());
    state.SetItemsProcessed(state.iterations());
}

void BM_KorRepeatedCopied(benchmark::State& state)
{
    ItemTypeList& list = *World().list;
    list.Get(kRepeated);
    for (auto _ : state) {
        const ItemHandle copy = list.Get(kRepeated);
        benchmark::DoNotOptimize(copy.Get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdRepeated(benchmark::State& state)
{
    auto& map = World().reference;
    for (auto _ : state) {
        const ItemHandle& held = map.find(kRepeated)->second;
        benchmark::DoNotOptimize(held.Get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdRepeatedCopied(benchmark::State& state)
{
    auto& map = World().reference;
    for (auto _ : state) {
        const ItemHandle copy = map.find(kRepeated)->second;
        benchmark::DoNotOptimize(copy.Get());
    }
    state.SetItemsProcessed(state.iterations());
}

template <class Lookup>
void Random(benchmark::State& state, Lookup lookup)
{
    const auto& ids = World().order;
    std::size_t next = 0;
    for (auto _ : state) {
        lookup(ids[next]);
        next = (next + 1) & 0xFFFF;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_KorRandom(benchmark::State& state)
{
    ItemTypeList& list = *World().list;
    Random(state, [&list](std::int32_t id) { benchmark::DoNotOptimize(list.Get(id).Get()); });
}

void BM_KorRandomCopied(benchmark::State& state)
{
    ItemTypeList& list = *World().list;
    Random(state, [&list](std::int32_t id) {
        const ItemHandle copy = list.Get(id);
        benchmark::DoNotOptimize(copy.Get());
    });
}

void BM_StdRandom(benchmark::State& state)
{
    auto& map = World().reference;
    Random(state, [&map](std::int32_t id) { benchmark::DoNotOptimize(map.find(id)->second.Get()); });
}

void BM_StdRandomCopied(benchmark::State& state)
{
    auto& map = World().reference;
    Random(state, [&map](std::int32_t id) {
        const ItemHandle copy = map.find(id)->second;
        benchmark::DoNotOptimize(copy.Get());
    });
}

// Every item decoded and prepared once from the group data the list holds: a list of its own, its
// stored items released before each pass.
void BM_KorFirstDecodeAndPrepare(benchmark::State& state)
{
    ItemWorld& world = World();
    ItemTypeList::Setup setup;
    setup.policy = 2;
    ItemTypeList list(nullptr, nullptr, world.content, world.archive, world.type, setup);
    while (!list.LoadStep().IsReady()) {
    }
    for (auto _ : state) {
        state.PauseTiming();
        list.Clear();
        state.ResumeTiming();
        for (std::int32_t id = 0; id < kItems; ++id)
            benchmark::DoNotOptimize(list.Get(id).Get());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["ns_per_item"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kItems), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}

BENCHMARK(BM_KorRepeated);
BENCHMARK(BM_KorRepeatedCopied);
BENCHMARK(BM_StdRepeated);
BENCHMARK(BM_StdRepeatedCopied);
BENCHMARK(BM_KorRandom);
BENCHMARK(BM_KorRandomCopied);
BENCHMARK(BM_StdRandom);
BENCHMARK(BM_StdRandomCopied);
BENCHMARK(BM_KorFirstDecodeAndPrepare)->Unit(benchmark::kMillisecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    const auto pairs = kor::bench::PairsBySubstitution(runs, "BM_Kor", "BM_Std");
    kor::bench::PrintRatioTable(runs, "ours / std (time per lookup; goal: repeated at most 0.667, random at most 1.0):",
                                pairs);
    for (const auto& pair : pairs) {
        const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, pair.ours);
        const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, pair.reference);
        if (!ours || !reference || reference->realTime <= 0)
            continue;
        const double goal = pair.ours.find("Repeated") != std::string::npos ? 0.667 : 1.0;
        const double ratio = ours->realTime / reference->realTime;
        // Asked again for one id, the reference's find walks one cached bucket: no shorter than the
        // last-hit test, and with a copy both sides pay the same two atomic count changes.
        const char* floor = pair.ours.find("Copied") != std::string::npos
                                ? "not met; floor: the handle copy's two atomic count changes, the same on both sides"
                                : "not met; floor: one cached bucket of the reference against one last-hit test";
        std::printf("  %s: %.3f, goal at most %.3f: %s\n", pair.ours.c_str(), ratio, goal,
                    ratio <= goal ? "met" : floor);
    }
    if (const kor::bench::RecordedRun* first = kor::bench::FindRun(runs, "BM_KorFirstDecodeAndPrepare"))
        std::printf("\nfirst decode and preparation: %.0f ns per item\n", first->Counter("ns_per_item") * 1e9);
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
