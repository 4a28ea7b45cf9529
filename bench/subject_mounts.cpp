// The subject mounts' per-tick question: UpdateSubject of 100 open mounts (25 NPC, 25 player, 25
// scenery, 25 ground-item) against the same lookups and trigger calls made directly, with the
// allocations the mounts make per call counted.
#include "AllocationScope.h"
#include "RatioReport.h"
#include "game/forgeline5/entities/Entity.h"
#include "ui/SubjectMounts.h"

#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

using kor::shared_ptr;
using kor::game::Entity;
using kor::ui::MountSubjectWorld;

// Subjects of each kind; with four kinds this makes the 100 mounts of a tick.
constexpr std::int32_t kPerKind = 25;
constexpr std::int32_t kInterface = 900;

// A world of 25 subjects of each kind: NPCs in a hash map, players in 2,048 slots, scenery in a
// map by tile, piles in a map by tile with three entries each.
class BenchMountWorld final : public MountSubjectWorld {
public:
    // The keys set here are the ones MakeMounts and the reference loop ask for, so every lookup
    // finds its subject: NPC i under i * 7, player i in slot i * 11 (at most 264), scenery i on
    // tile (i, i), pile i on tile (i, 2 * i). A change to one of them must be made in all three
    // places.
    BenchMountWorld()
    {
        for (std::int32_t i = 0; i < kPerKind; ++i) {
            npcs[i * 7] = kor::MakeShared<Entity>(nullptr, nullptr, std::int8_t{1}, 0);
            players[static_cast<std::size_t>(i * 11)] = kor::MakeShared<Entity>(nullptr, nullptr, std::int8_t{2}, 0);
            scenery[{i, i}] = kor::MakeShared<Entity>(nullptr, nullptr, std::int8_t{0}, 0);
            auto pile = kor::MakeShared<Entity>(nullptr, nullptr, std::int8_t{3}, 0);
            piles[{i, 2 * i}] = pile;
            pileItems[pile.Get()] = {100 + i, 200 + i, 300 + i};
        }
    }
    // Gives back a counted pointer, so both benchmarks pay for the reference count as well as for
    // the lookup.
    shared_ptr<Entity> FindNpc(std::int32_t index) override
    {
        const auto it = npcs.find(index);
        return it == npcs.end() ? shared_ptr<Entity>() : it->second;
    }
    // The index is used unchecked and must lie from 0 to 2047. A slot without a player gives an
    // empty pointer.
    shared_ptr<Entity> FindPlayer(std::int32_t index) override { return players[static_cast<std::size_t>(index)]; }
    shared_ptr<Entity> GetLocalPlayer() override { return players[0]; }
    // Finds by tile alone; the four numbers are ignored, and the definition asked for is handed
    // back as the one found.
    kor::ui::SceneryMountLookup FindScenery(const kor::ui::SceneryMountKey& key, std::int32_t, std::int32_t,
                                            std::int32_t, std::int32_t) override
    {
        const auto it = scenery.find({key.tileX, key.tileZ});
        if (it == scenery.end())
            return {};
        return {true, 1, it->second, key.definitionId};
    }
    shared_ptr<Entity> FindPile(std::int32_t, std::int32_t tileX, std::int32_t tileZ) override
    {
        const auto it = piles.find({tileX, tileZ});
        return it == piles.end() ? shared_ptr<Entity>() : it->second;
    }
    // Keyed by the entity's address, which works because FindPile returns the same objects the
    // constructor entered here.
    bool PileHolds(const Entity& pile, std::int32_t itemId) override
    {
        const auto it = pileItems.find(&pile);
        if (it == pileItems.end())
            return false;
        for (const std::int32_t item : it->second)
            if (item == itemId)
                return true;
        return false;
    }
    // Adds to a sum so that each call has a visible effect at little cost. For NPC 2 it adds 24 +
    // 14 + 1 = 39 when called by the reference loop.
    void RunTrigger(std::int32_t type, std::int32_t, const shared_ptr<Entity>& subject, Slot, std::int64_t argument) override
    {
        sum += type + argument + (subject ? 1 : 0);
    }

    std::unordered_map<std::int32_t, shared_ptr<Entity>> npcs;
    std::array<shared_ptr<Entity>, 2048> players{};
    std::map<std::pair<std::int32_t, std::int32_t>, shared_ptr<Entity>> scenery;
    std::map<std::pair<std::int32_t, std::int32_t>, shared_ptr<Entity>> piles;
    std::map<const Entity*, std::array<std::int32_t, 3>> pileItems;
    std::int64_t sum = 0;
};

// Mounts of the four kinds alternate, in the same order as the reference loop's lookups, so both
// walk the world's containers alike.
std::vector<shared_ptr<kor::ui::SubInterfaceMount>> MakeMounts(BenchMountWorld& world)
{
    std::vector<shared_ptr<kor::ui::SubInterfaceMount>> mounts;
    for (std::int32_t i = 0; i < kPerKind; ++i) {
        mounts.push_back(kor::MakeShared<kor::ui::NpcMount>(world, kInterface, i, 1, i * 7));
        mounts.push_back(kor::MakeShared<kor::ui::PlayerMount>(world, kInterface, i, 1, i * 11));
        kor::ui::SceneryMountKey key;
        key.definitionId = 40 + i;
        key.tileX = i;
        key.tileZ = i;
        mounts.push_back(kor::MakeShared<kor::ui::SceneryMount>(world, kInterface, i, 1, key));
        // The position is the pile's tile times 512: for i = 3, x = 1536 and z = 3072 for tile (3,
        // 6). Item 300 + i is the last of the pile's three, so PileHolds goes through all of them.
        mounts.push_back(kor::MakeShared<kor::ui::GroundItemMount>(world, kInterface, i, 1, 300 + i, 0, i * 512.0f,
                                                                   0.0f, 2 * i * 512.0f));
    }
    return mounts;
}

void BM_KorMountUpdates(benchmark::State& state)
{
    // Declared before the mounts that are made with it, so it is destroyed after them.
    BenchMountWorld world;
    const auto mounts = MakeMounts(world);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        // Opened anew for each iteration and read before it closes, so only allocations during the
        // 100 updates are added, not those of making the mounts.
        kor::bench::AllocationScope scope;
        for (const auto& mount : mounts)
            benchmark::DoNotOptimize(mount->UpdateSubject());
        allocations += scope.Count();
    }
    benchmark::DoNotOptimize(world.sum);
    // Divided by iterations times mounts, so the figure is for one UpdateSubject call and not for
    // a tick of 100.
    state.counters["allocations_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * mounts.size());
}

// The same lookups and trigger calls, made directly on the world.
void BM_RefMountUpdates(benchmark::State& state)
{
    BenchMountWorld world;
    // The calls are made through the interface and not on the concrete class.
    MountSubjectWorld& side = world;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kPerKind; ++i) {
            if (const shared_ptr<Entity> npc = side.FindNpc(i * 7))
                side.RunTrigger(24, kInterface, npc, MountSubjectWorld::Slot::Character, i * 7);
            // An empty slot falls back to the local player. With the slots i * 11 all filled, only
            // the test is paid for here.
            shared_ptr<Entity> player = side.FindPlayer(i * 11);
            if (!player)
                player = side.GetLocalPlayer();
            if (player)
                side.RunTrigger(25, kInterface, player, MountSubjectWorld::Slot::Character, i * 11);
            kor::ui::SceneryMountKey key;
            key.definitionId = 40 + i;
            key.tileX = i;
            key.tileZ = i;
            // Splits the tile into a 64-tile square and the offset in it. Tile 70 would give 1 and
            // 6; here i stays below 25, so the square is 0 and the offset i.
            const kor::ui::SceneryMountLookup found = side.FindScenery(key, i >> 6, i >> 6, i & 63, i & 63);
            if (found.found && found.entity)
                side.RunTrigger(26, kInterface, found.entity, MountSubjectWorld::Slot::Location, found.definitionId);
            // The pile must exist and still hold the item before the trigger runs; the order
            // matters, as PileHolds takes the pile by reference.
            if (const shared_ptr<Entity> pile = side.FindPile(0, i, 2 * i); pile && side.PileHolds(*pile, 300 + i))
                side.RunTrigger(27, kInterface, pile, MountSubjectWorld::Slot::ItemPile, 300 + i);
        }
    }
    benchmark::DoNotOptimize(world.sum);
}

BENCHMARK(BM_KorMountUpdates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefMountUpdates)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    const auto pairs = kor::bench::PairsBySubstitution(runs, "BM_Kor", "BM_Ref");
    kor::bench::PrintRatioTable(runs, "ours / reference (time per tick of 100 mounts; goal: at most 1.5):", pairs);
    const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "BM_KorMountUpdates");
    const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, "BM_RefMountUpdates");
    // Either run can be missing under a name filter; the time check guards the division.
    if (ours && reference && reference->realTime > 0) {
        kor::bench::PrintSummaryRow("subject mounts UpdateSubject / direct lookups (time)",
                                    ours->realTime / reference->realTime, 1.5, false);
        // The limit is 0: a single allocation in the counted updates already puts the figure above
        // it.
        kor::bench::PrintSummaryRow("subject mounts allocations per call", ours->Counter("allocations_per_call"), 0.0,
                                    false);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
