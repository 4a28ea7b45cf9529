// Definition lookups and definition objects. Get hits of the group-file table (policy 2: the
// last-id shortcut and the page lookup over 1024 stored ids) and of the preloaded array (policy 3)
// against std::unordered_map<int32_t, std::shared_ptr<T>>::find on the same ids; a pooled definition
// made and released against std::make_shared and release (glibc), one thread, with the heap calls
// the pool makes after warm-up counted. Prints ours / std time ratios.
#include "AllocationScope.h"
#include "RatioReport.h"
#include "core/ObjectPool.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Measures definition lookups and definition creation against standard containers and
// std::make_shared. A LoadedList builds a small in-memory archive, loads it under one cache policy
// and fills a hash map with plain objects under the same ids. Two such lists live for the whole
// process, one per policy, and the benchmarks borrow their policies and maps. Each list asks for
// all of its definitions while it is being built, so the timed lookups meet stored entries. The
// creation benchmarks need a list only as the owner of the objects they make and drop.
class BenchDefinition : public kor::config::Definition {
public:
    using Definition::Definition;
    const kor::LoadResult& Decode(kor::io::ByteReader& reader, std::uint8_t) override
    {
        value = reader.ReadUInt16();
        return kor::LoadResult::Ready();
    }
    std::uint32_t value = 0;
};

// The same object without the base, for the std::make_shared reference.
struct PlainDefinition {
    PlainDefinition(void* owner, std::int32_t id) : owner(owner), id(id) {}
    // The virtual destructor makes this a polymorphic type, as BenchDefinition is, so construction
    // also has to set up a vtable pointer.
    virtual ~PlainDefinition() = default;
    void* owner;
    std::int32_t id;
    std::uint32_t value = 0;
};

}  // namespace

// The unnamed namespace is closed before this macro and reopened after it, so the traits land at
// global scope. They stand ahead of the first code that makes a BenchDefinition.
KOR_OBJECT_POOL_TRAITS(BenchDefinition, 1024, true);

namespace {

// This must stay a power of two: Scattered wraps its position with a mask of kIds - 1, and the
// stride in LookupOrder visits each id once because it is odd. Ids must also fit in the two bytes
// each file stores.
constexpr std::int32_t kIds = 1024;

// A loaded list of kIds definitions under the policy, every id stored.
struct LoadedList {
    explicit LoadedList(std::int32_t policyNumber)
    {
        namespace synthetic = kor::content::testing;
        synthetic::GroupSpec group;
        group.id = 1;
        // Each file is a leading 1, the id as high and low byte, and a closing 0. Id 1023 becomes
        // 1, 3, 255, 0, and Decode consumes the middle two bytes as its value.
        for (std::int32_t id = 0; id < kIds; ++id)
            group.files.push_back({1, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0});
        content.AddArchive(synthetic::ArchiveBuilder(2).AddGroup(group).Build());
        // The same number is given to ArchiveBuilder above, so the descriptor names the archive
        // that was just added to the content.
        archive.id = 2;
        list = std::make_unique<kor::config::DefinitionList>(nullptr, nullptr, content, archive, type);
        // The policy goes in before the first LoadStep, so that loading runs with it in place.
        kor::config::InstallDefinitionPolicy<BenchDefinition>(*list, policyNumber, 0);
        while (!list->LoadStep().IsReady()) {
        }
        policy = list->GetPolicyOf<BenchDefinition>();
        for (std::int32_t id = 0; id < kIds; ++id)
            reference[id] = std::make_shared<PlainDefinition>(nullptr, id);
        // Asking in ascending order gets the first request for each id out of the way before
        // timing and leaves 1023 as the last id asked, the one the last-id benchmark uses.
        for (std::int32_t id = 0; id < kIds; ++id)
            policy->Get(id);
    }

    // The list is constructed from content, archive and type, so these are declared before it and
    // outlive it. The policy pointer is borrowed from the list and must not be used after the list
    // is gone.
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor archive;
    kor::config::TypeDescriptor type{1, 0, 0};
    std::unique_ptr<kor::config::DefinitionList> list;
    kor::config::DefinitionCachePolicy<BenchDefinition>* policy = nullptr;
    std::unordered_map<std::int32_t, std::shared_ptr<PlainDefinition>> reference;
};

LoadedList& Sparse()
{
    // A function-local static is built on the first call only. The benchmarks call this before
    // their timed loops, so loading is never part of a measurement.
    static LoadedList loaded(2);
    return loaded;
}
LoadedList& Preloaded()
{
    static LoadedList loaded(3);
    return loaded;
}

// Ids in a fixed scattered order.
const std::vector<std::int32_t>& LookupOrder()
{
    static const std::vector<std::int32_t> order = [] {
        std::vector<std::int32_t> ids;
        // Stepping by 389 gives 0, 389, 778, 143 and so on. As 389 is odd and kIds is a power of
        // two, the sequence reaches each id once before repeating.
        for (std::int32_t i = 0; i < kIds; ++i)
            ids.push_back((i * 389) % kIds);
        return ids;
    }();
    return order;
}

void BM_KorSparseLastId(benchmark::State& state)
{
    // The same id is asked throughout, so whatever an earlier benchmark asked for last can affect
    // no more than the first iteration.
    auto& policy = *Sparse().policy;
    const std::int32_t id = kIds - 1;  // the id Store saw last
    for (auto _ : state)
        benchmark::DoNotOptimize(policy.Get(id).Get());
    state.SetItemsProcessed(state.iterations());
}

void BM_StdSparseLastId(benchmark::State& state)
{
    auto& map = Sparse().reference;
    const std::int32_t id = kIds - 1;
    // The iterator is dereferenced without a check against end(), which holds because the map
    // contains every id below kIds.
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(id)->second.get());
    state.SetItemsProcessed(state.iterations());
}

// The lookup is a template parameter, so it is called directly and adds no type-erased call to
// either side. Neighbouring ids in the order always differ, also across the wrap, so a shortcut
// for a repeated id does not answer here.
template <class Lookup>
void Scattered(benchmark::State& state, Lookup lookup)
{
    const auto& ids = LookupOrder();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(ids[next]));
        // The mask replaces a division: after position 1023, 1024 & 1023 gives 0.
        next = (next + 1) & (kIds - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_KorSparsePage(benchmark::State& state)
{
    auto& policy = *Sparse().policy;
    Scattered(state, [&](std::int32_t id) { return policy.Get(id).Get(); });
}
void BM_StdSparsePage(benchmark::State& state)
{
    auto& map = Sparse().reference;
    Scattered(state, [&](std::int32_t id) { return map.find(id)->second.get(); });
}
void BM_KorPreloaded(benchmark::State& state)
{
    auto& policy = *Preloaded().policy;
    Scattered(state, [&](std::int32_t id) { return policy.Get(id).Get(); });
}
void BM_StdPreloaded(benchmark::State& state)
{
    auto& map = Preloaded().reference;
    Scattered(state, [&](std::int32_t id) { return map.find(id)->second.get(); });
}

void BM_KorMakeRelease(benchmark::State& state)
{
    auto& list = *Sparse().list;
    // Warm-up: the pool's first block exists before the timed loop.
    benchmark::DoNotOptimize(kor::config::MakeDefinition<BenchDefinition>(list, 0).Get());
    std::uint64_t heapCalls = 0;
    {
        // The scope opens after the warm-up object has been made and released, so the first block
        // is not counted. The count is read while the scope is still open.
        kor::bench::AllocationScope allocations;
        std::int32_t id = 0;
        for (auto _ : state) {
            // The handle dies at the end of each iteration, so one iteration covers both making
            // and releasing, with a single timed object alive at a time.
            auto made = kor::config::MakeDefinition<BenchDefinition>(list, ++id);
            benchmark::DoNotOptimize(made.Get());
        }
        heapCalls = allocations.Count();
    }
    // This is the total for the whole run, not a figure per iteration.
    state.counters["heap_calls"] = static_cast<double>(heapCalls);
    state.SetItemsProcessed(state.iterations());
}

void BM_StdMakeRelease(benchmark::State& state)
{
    void* owner = Sparse().list.get();
    std::int32_t id = 0;
    for (auto _ : state) {
        auto made = std::make_shared<PlainDefinition>(owner, ++id);
        benchmark::DoNotOptimize(made.get());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_KorSparseLastId);
BENCHMARK(BM_StdSparseLastId);
BENCHMARK(BM_KorSparsePage);
BENCHMARK(BM_StdSparsePage);
BENCHMARK(BM_KorPreloaded);
BENCHMARK(BM_StdPreloaded);
BENCHMARK(BM_KorMakeRelease);
BENCHMARK(BM_StdMakeRelease);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / std (time per lookup or object; lookups: goal at most 1.0, objects: at most 1.5):",
                                kor::bench::PairsBySubstitution(runs, "Kor", "Std"));
    const kor::bench::RecordedRun* pooled = kor::bench::FindRun(runs, "BM_KorMakeRelease");
    const kor::bench::RecordedRun* plain = kor::bench::FindRun(runs, "BM_StdMakeRelease");
    // Either run can be absent, for example when a benchmark filter leaves it out, and a zero
    // reference time would make the division meaningless. At 30 ns against 25 ns the ratio is 1.2,
    // within the limit of 1.5.
    if (pooled && plain && plain->realTime > 0)
        kor::bench::PrintSummaryRow("definition pool MakeShared + release / std::make_shared + release (time)",
                                    pooled->realTime / plain->realTime, 1.5, false);
}

}  // namespace

int main(int argc, char** argv)
{
    // This comes before any benchmark runs. Reference counting in libstdc++ can take a cheaper
    // non-atomic path in a process that has never started a thread, which would flatter the
    // std::make_shared side.
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
