// Achievement evaluation and zone lookups. TotalCompletedPoints over 8,192 synthetic achievements
// that reference lower ids (each evaluated once through the memo; the evaluations and the heap calls
// of a call are counted) against a plain recursive evaluation over the same definitions with an
// std::unordered_map memo; GetZoneValue over 32 cached squares against two std::unordered_map
// lookups giving the same answers in the same form (the map's handle). Prints ours / std time ratios.
#include "AllocationScope.h"
#include "RatioReport.h"
#include "game/forgeline5/config/AchievementType.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/CreateDefinitionList.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/PlayerStats.h"
#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

namespace synthetic = kor::content::testing;
using kor::config::AchievementType;
using Bytes = synthetic::Bytes;

// Keep this a multiple of 128: the world builds kAchievements / 128 groups of 128 files (64 here)
// and then asks for each id below the count. Ids are written in two bytes, which caps the count at
// 65,536.
constexpr std::int32_t kAchievements = 8192;

// Each value is cut to its low byte, so callers split wider numbers themselves, high byte first:
// 300 goes in as 300 >> 8 = 1 and 300 & 0xFF = 44.
void Put(Bytes& out, std::initializer_list<std::uint32_t> bytes)
{
    for (std::uint32_t byte : bytes)
        out.push_back(static_cast<std::uint8_t>(byte));
}

// Achievement i: points 1-5; two stat requirements in group 0 (stats i % 16 and (i + 5) % 16,
// targets 20 and 40); references to i / 2 and i / 3 (lower ids) in group 1; two groups, one required.
Bytes AchievementStream(std::int32_t i)
{
    const auto id = static_cast<std::uint32_t>(i);
    Bytes out;
    // For i = 7 the stream carries 3 points, stats 7 and 12, and references to 3 and 2. The 2 at
    // the end of this run matches the two entries the loop below writes.
    Put(out, {5, id % 5 + 1, 12, 2});
    for (std::uint32_t target : {20u, 40u}) {
        // The sum wraps within the 16 stats the world fills: i = 13 gives stat 13 for target 20
        // and stat (13 + 5) % 16 = 2 for target 40.
        const std::uint32_t stat = (id + (target == 20 ? 0 : 5)) % 16;
        Put(out, {0, target, 0, 0, 1, stat >> 8, stat & 0xFF});
    }
    // Achievement 0 has no lower id to name, and 0 / 2 would refer to itself. Achievement 1 names
    // 0 twice. As references point strictly downwards there are no cycles, and a chain of halves
    // from 8191 reaches 0 in 13 steps.
    if (i > 0) {
        Put(out, {15, 2});
        for (std::uint32_t target : {id / 2, id / 3})
            Put(out, {1, target >> 8, target & 0xFF});
    }
    Put(out, {30, 2, 2, 1, 31, 1, 0});
    return out;
}

// The loaded type-85 list (group-file policy) with every definition decoded and held.
struct AchievementWorld {
    AchievementWorld()
    {
        // The archive is built and added to the client before the list is made over it, and the
        // list is fully loaded before its policy is asked for definitions.
        synthetic::ArchiveBuilder builder(57);
        for (std::uint32_t group = 0; group < kAchievements / 128; ++group) {
            synthetic::GroupSpec spec;
            spec.id = group;
            // The id follows from group and file: file 44 of group 2 is achievement 2 * 128 + 44 =
            // 300.
            for (std::int32_t file = 0; file < 128; ++file)
                spec.files.push_back(AchievementStream(static_cast<std::int32_t>(group * 128) + file));
            builder.AddGroup(spec);
        }
        content.AddArchive(builder.Build());
        archive.id = 57;
        list = std::make_unique<kor::config::DefinitionList>(nullptr, nullptr, content, archive, type);
        kor::config::InstallDefinitionPolicy<AchievementType>(*list, 2, 0);
        // Loading goes in steps, and ready is the loop's sole exit. The Get calls below need the
        // finished list.
        while (!list->LoadStep().IsReady()) {
        }
        auto* policy = list->GetPolicyOf<AchievementType>();
        for (std::int32_t id = 0; id < kAchievements; ++id) {
            // A failed decode ends the process, because byId is indexed by achievement id and must
            // have no gap or null.
            held.push_back(policy->Get(id));
            if (!held.back()) {
                std::fprintf(stderr, "achievement %d did not decode\n", id);
                std::abort();
            }
            byId.push_back(held.back().Get());
        }
        // Stat values run 0, 3, ... 45, so stats 7 to 15 reach the target of 20 and just 14 and 15
        // reach 40. That gives the evaluation a mix of met, partial and, at stat 0, empty
        // requirements.
        for (std::int32_t stat = 0; stat < 16; ++stat)
            stats.records.push_back(kor::game::Stat{nullptr, false, 0, stat * 3, stat * 3});
    }

    // Declared ahead of list, which is built over it: members are destroyed in reverse order, so
    // the client, archive and type outlive the list.
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor archive;
    kor::config::TypeDescriptor type{85, 7, 0};
    std::unique_ptr<kor::config::DefinitionList> list;
    // These handles own the definitions for the whole run, so the timed loops don't include
    // decoding them and the pointers in byId stay valid.
    std::vector<kor::shared_ptr<AchievementType>> held;
    std::vector<const AchievementType*> byId;
    kor::game::PlayerStats stats;
    // Stays as constructed. The definitions ask for stats and achievements, but the evaluation
    // calls take a variable store as well.
    kor::game::PlainVarStore store;
};

AchievementWorld& Achievements()
{
    // Built on the first call and shared by both benchmarks, which call this before their timed
    // loops, so the build isn't measured.
    static AchievementWorld world;
    return world;
}

// The reference: the same rules for the entries this data has (stat sums, achievement references),
// recursion through an std::unordered_map memo.
struct ReferenceEvaluator {
    const AchievementWorld& world;
    // Results by achievement id. INT32_MIN stands for an evaluation that has begun and not yet
    // stored its result.
    std::unordered_map<std::int32_t, std::int32_t> memo;
    // Grows over the evaluator's whole life, as TotalCompletedPoints clears the memo but not this.
    // It equals the evaluations of one total only after a single call.
    std::int64_t evaluations = 0;

    // Gives kComplete, kNotYetAvailable or a progress number scaled to 10000. It doesn't look for
    // a's own result in the memo first; callers do that.
    std::int32_t Evaluate(const AchievementType& a)
    {
        ++evaluations;
        // Marked before any recursion, so that a reference leading back here would find an entry
        // instead of recursing without end.
        memo[a.GetId()] = INT32_MIN;
        const auto& counts = a.GetReqGroupCounts();
        const auto& sizes = a.GetReqGroupSizes();
        const std::int32_t required = a.GetReqGroupsRequired();
        // 10000 is split evenly over the required groups, so required must not be zero. With one
        // required group, base is 10000.
        const std::int32_t base = 10000 / required;
        std::vector<std::int64_t> progress(counts.size(), 0);
        std::int32_t doneCount = 0;
        std::vector<bool> done(counts.size(), false), donePending(counts.size(), false);
        for (std::size_t g = 0; g < counts.size(); ++g) {
            // The share of one entry in its group: a size of 2 gives 5000 and a size of 3 gives
            // 3333, the remainder being dropped. An empty group gets 0 instead of a division by
            // zero.
            const std::int64_t w = sizes[g] > 0 ? base / sizes[g] : 0;
            std::int32_t met = 0, pending = 0;
            for (const auto& entry : a.GetStatReqs()) {
                if (entry.group != static_cast<std::int32_t>(g))
                    continue;
                std::int64_t sum = 0;
                for (std::int32_t id : entry.ids)
                    sum += world.stats.GetLevel(id);
                if (sum < entry.value) {
                    // Partial credit: a sum of 12 against a target of 20 with w = 5000 adds 12 *
                    // 5000 / 20 = 3000. Multiplying first keeps the fraction that 12 / 20 would
                    // lose in integers.
                    if (sum > 0)
                        progress[g] += sum * w / entry.value;
                    continue;
                }
                // met is one tally over the group's stat entries and then its achievement entries,
                // so either loop can finish the group. done[g] keeps it from being counted twice.
                if (++met == counts[g] && !done[g]) {
                    done[g] = true;
                    // Once enough groups are done the result can't change, so later entries and
                    // groups are skipped, along with the references they would have followed.
                    if (++doneCount == required)
                        return memo[a.GetId()] = AchievementType::kComplete;
                }
                progress[g] += w;
            }
            for (const auto& entry : a.GetAchievementReqs()) {
                if (entry.group != static_cast<std::int32_t>(g))
                    continue;
                const std::int32_t id = entry.ids[0];
                const auto found = memo.find(id);
                // The memo is read through found before anything is inserted. On the other branch
                // the recursion may rehash the map and invalidate found, which is not used after
                // that.
                const std::int32_t r = found != memo.end() ? found->second : Evaluate(*world.byId[static_cast<std::size_t>(id)]);
                if (r == AchievementType::kComplete) {
                    if (++met >= counts[g] && !done[g]) {
                        done[g] = true;
                        if (++doneCount == required)
                            return memo[a.GetId()] = AchievementType::kComplete;
                    }
                    progress[g] += w;
                } else if (r == AchievementType::kNotYetAvailable) {
                    ++pending;
                } else if (r > 0) {
                    // A partly done achievement passes on its own fraction: r = 6000 with w = 5000
                    // adds 3000.
                    progress[g] += r * w / 10000;
                }
            }
            // The group could still be finished by entries that aren't available yet: with a count
            // of 2, one met and one pending are enough.
            if (!a.GetAchievementReqs().empty() && pending > 0 && met + pending >= counts[g])
                donePending[g] = true;
        }
        std::int32_t doneOrPending = 0;
        for (std::size_t g = 0; g < counts.size(); ++g)
            doneOrPending += (done[g] || donePending[g]) ? 1 : 0;
        std::int32_t result;
        // Had the required number of groups been done, the function would have returned above, so
        // equality here means that at least one of them is pending.
        if (doneOrPending == required) {
            result = AchievementType::kNotYetAvailable;
        } else {
            // Only the best required groups count: with 3000 and 7000 and one required, the total
            // is 7000. Sorting loses the group order, so it comes after the last use of progress
            // by group index.
            std::sort(progress.begin(), progress.end(), std::greater<>());
            std::int64_t total = 0;
            for (std::size_t g = 0; g < std::min(progress.size(), static_cast<std::size_t>(required)); ++g)
                total += progress[g];
            result = static_cast<std::int32_t>(total);
        }
        return memo[a.GetId()] = result;
    }

    std::int32_t TotalCompletedPoints()
    {
        memo.clear();
        memo.reserve(kAchievements);
        // Ascending order means that lower ids are in the memo before anything refers to them. As
        // all points here are 1 to 5, none is left out, and Evaluate finds its references without
        // recursing.
        for (std::int32_t id = 0; id < kAchievements; ++id) {
            if (memo.count(id))
                continue;
            const AchievementType& a = *world.byId[static_cast<std::size_t>(id)];
            if (a.GetPoints() != 0)
                memo[id] = Evaluate(a);
        }
        std::int64_t total = 0;
        for (const auto& [id, result] : memo)
            if (result == AchievementType::kComplete)
                total += world.byId[static_cast<std::size_t>(id)]->GetPoints();
        return static_cast<std::int32_t>(total);
    }
};

void BM_KorTotalCompletedPoints(benchmark::State& state)
{
    // The checks and counts all come before the timed loop. Both evaluators work on the same held
    // definitions and stats, so the totals have to agree exactly.
    AchievementWorld& world = Achievements();
    ReferenceEvaluator reference{world, {}, 0};
    const std::int32_t expected = reference.TotalCompletedPoints();
    std::int32_t points = AchievementType::TotalCompletedPoints(world.stats, world.store, *world.list);
    // After SkipWithError the timed loop below runs no iterations, and the benchmark reports the
    // error in place of a time.
    if (points != expected)
        state.SkipWithError("the totals differ from the reference");
    // Heap calls of one call after the first (the memo's block is kept per thread).
    std::uint64_t heapCalls = 0;
    {
        kor::bench::AllocationScope allocations;
        points = AchievementType::TotalCompletedPoints(world.stats, world.store, *world.list);
        heapCalls = allocations.Count();
    }
    // Evaluations of one call: every evaluation leaves exactly one memo entry.
    kor::config::AchievementMemo memo;
    // The memo is fresh and is shared by the whole pass, so an id already reached through a
    // reference isn't evaluated again.
    for (std::int32_t id = 0; id < kAchievements; ++id)
        if (!memo.Find(id))
            world.byId[static_cast<std::size_t>(id)]->EvaluateRequirementsImpl(world.stats, world.store, 0, memo);
    for (auto _ : state)
        benchmark::DoNotOptimize(AchievementType::TotalCompletedPoints(world.stats, world.store, *world.list));
    state.counters["points"] = points;
    state.counters["evaluations"] = static_cast<double>(memo.GetCount());
    state.counters["reference_evaluations"] = static_cast<double>(reference.evaluations);
    state.counters["heap_calls"] = static_cast<double>(heapCalls);
    state.SetItemsProcessed(state.iterations() * kAchievements);
}

void BM_StdTotalCompletedPoints(benchmark::State& state)
{
    ReferenceEvaluator reference{Achievements(), {}, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(reference.TotalCompletedPoints());
    state.SetItemsProcessed(state.iterations() * kAchievements);
}

// ---- Zones

// Region chunk maps 0-63 with keys 1-64; squares (x 10-17, z 20-23), each file eight runs of eight
// zones with keys from the square's position.
struct ZoneWorld {
    ZoneWorld()
    {
        // Registration comes before the lookups of archive 2 and type 83 below, and its result is
        // held for as long as the world lives.
        registered = kor::config::RegisterArchives(std::nullopt, nullptr);
        synthetic::ArchiveBuilder config(2);
        synthetic::GroupSpec maps;
        maps.id = 83;
        for (std::uint32_t id = 0; id < 64; ++id)
        {
            Bytes stream;
            // The key is one above the map's id, so a lookup that confused the two would return a
            // different map and fail the comparison with the reference.
            Put(stream, {2, 0, 0, id + 1, 0});
            maps.files.push_back(stream);
        }
        config.AddGroup(maps);
        content.AddArchive(config.Build());
        synthetic::ArchiveBuilder zones(23);
        synthetic::GroupSpec files;
        files.id = 3;
        for (std::uint32_t z = 20; z < 24; ++z) {
            for (std::uint32_t x = 10; x < 18; ++x) {
                Bytes file;
                for (std::uint32_t run = 0; run < 8; ++run)
                    Put(file, {0, 0, (x * 7 + z * 3 + run) % 64 + 1, 8});
                // Row in the high bits, column in the low seven: square (10, 20) is file 20 << 7 |
                // 10 = 2570. ReferenceZoneValue builds the same number.
                files.fileIds.push_back(z << 7 | x);
                files.files.push_back(file);
            }
        }
        zones.AddGroup(files);
        content.AddArchive(zones.Build());
        content.SetMasterArchiveCount(kor::config::kArchiveGlobalCount);
        made = kor::config::CreateDefinitionList(83, 3, nullptr, nullptr, content, *kor::config::GetArchiveGlobal(2),
                                                 kor::config::GetTypeDescriptor(83));
        list = dynamic_cast<kor::config::SquareZoneList*>(made.get());
        while (!list->IsLoaded())
            list->LoadStep();
        // The reference tables, filled from the same records and maps.
        auto* policy = list->GetPolicyOf<kor::game::RegionChunkMap>();
        // Taking the handles from the list's own policy lets the benchmark compare answers by
        // pointer.
        for (const auto& [key, id] : list->GetKeyIndex())
            referenceMaps[key] = policy->Get(id);
        for (std::uint32_t z = 20; z < 24; ++z) {
            for (std::uint32_t x = 10; x < 18; ++x) {
                kor::shared_ptr<kor::config::SquareZoneRecord> record;
                list->GetSquare(record, x, z);
                referenceSquares[z << 7 | x] = record.Get();
                // The record handle is kept because referenceSquares stores a bare pointer to the
                // same record.
                records.push_back(record);
            }
        }
        // Tiles x 640-1151 and z 1280-1535 cover exactly squares 10-17 and 20-23, at 64 tiles a
        // side. The odd steps scatter successive lookups: i = 1 gives (1029, 1491), in square (16,
        // 23).
        for (std::uint32_t i = 0; i < 4096; ++i)
            tiles.push_back({0, static_cast<std::int32_t>(640 + (i * 389) % 512), static_cast<std::int32_t>(1280 + (i * 211) % 256)});
    }

    std::unique_ptr<kor::config::RegisteredArchives> registered;
    kor::config::testing::FakeKx5Client content;
    std::unique_ptr<kor::config::DefinitionList> made;
    // A typed view of the object that made owns.
    kor::config::SquareZoneList* list = nullptr;
    std::unordered_map<std::uint32_t, kor::shared_ptr<kor::game::RegionChunkMap>> referenceMaps;
    std::unordered_map<std::uint32_t, const kor::config::SquareZoneRecord*> referenceSquares;
    std::vector<kor::shared_ptr<kor::config::SquareZoneRecord>> records;
    std::vector<kor::game::TilePosition> tiles;
};

ZoneWorld& Zones()
{
    static ZoneWorld world;
    return world;
}

// The same answer in the same form: the map's handle in out.
bool ReferenceZoneValue(const ZoneWorld& world, kor::shared_ptr<kor::game::RegionChunkMap>& out,
                        const kor::game::TilePosition& tile)
{
    // A negative coordinate becomes a large unsigned one, finds no square and gives false.
    const auto x = static_cast<std::uint32_t>(tile.x);
    const auto z = static_cast<std::uint32_t>(tile.z);
    const auto square = world.referenceSquares.find((z >> 6) << 7 | (x >> 6));
    if (square == world.referenceSquares.end())
        return false;
    // Zones are 8 tiles wide and x is the major index: tile (1029, 1491) has zone x 0 and zone z 2
    // within its square, so it reads entry 0 * 8 + 2.
    const std::int32_t key = square->second->entries[((x >> 3) & 7) * 8 + ((z >> 3) & 7)];
    const auto map = world.referenceMaps.find(static_cast<std::uint32_t>(key));
    if (map == world.referenceMaps.end())
        return false;
    out = map->second;
    return true;
}

void BM_KorZoneValue(benchmark::State& state)
{
    ZoneWorld& world = Zones();
    kor::shared_ptr<kor::game::RegionChunkMap> out;
    kor::shared_ptr<kor::game::RegionChunkMap> expected;
    // Checks all tiles before timing, by map identity and not just by equal contents.
    for (const auto& tile : world.tiles) {
        if (!world.list->GetZoneValue(out, tile).IsReady() || !ReferenceZoneValue(world, expected, tile) ||
            out.Get() != expected.Get()) {
            state.SkipWithError("the zone values differ from the reference");
            return;
        }
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&world.list->GetZoneValue(out, world.tiles[next]));
        benchmark::DoNotOptimize(out.Get());
        // The mask wraps the index without a division and relies on there being exactly 4096
        // tiles, a power of two.
        next = (next + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdZoneValue(benchmark::State& state)
{
    ZoneWorld& world = Zones();
    kor::shared_ptr<kor::game::RegionChunkMap> out;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReferenceZoneValue(world, out, world.tiles[next]));
        benchmark::DoNotOptimize(out.Get());
        next = (next + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}

// PrintRatios pairs these by replacing Kor with Std in the name, so a new pair must differ in that
// part alone.
BENCHMARK(BM_KorTotalCompletedPoints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdTotalCompletedPoints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorZoneValue);
BENCHMARK(BM_StdZoneValue);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "ours / std (TotalCompletedPoints: goal at most 1.0; GetZoneValue: at most 1.5):",
                                kor::bench::PairsBySubstitution(runs, "Kor", "Std"));
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
