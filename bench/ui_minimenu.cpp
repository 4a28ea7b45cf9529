// The mini menu's per-tick work. The game view's ground search (a ray from 1000 above to just below
// the ground, searched at four depths) against the same ground queries replayed in a flat loop; the
// menu's Update over 700 lines against std::stable_partition of the same handles plus a copy of the
// list. Counts the heap calls of an Update over a menu of 40 lines. Prints the ratios ours / reference
// (time).
#include "AllocationScope.h"
#include "RatioReport.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/GameViewWorld.h"
#include "ui/minimenu/MiniMenu.h"
#include "ui/minimenu/testing/FakeMenuHost.h"
#include "ui/testing/InterfaceFakes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace kor::ui;

// Flat ground at 0 under a ray that ends just below it, so that every depth searches its whole segment.
class BenchWorld final : public GameViewWorld {
public:
    const MenuSceneView* GetSceneView() override { return &m_view; }
    // The heights of a tile's corners blended by the position inside it, as the world's ground query does.
    // Kept out of line: the flat loop would otherwise inline it behind a guessed type check, and time a
    // query the menu never gets (the menu reaches the world through the interface only).
    [[gnu::noinline]] std::int32_t GetGroundHeight(std::int32_t level, std::int32_t x, std::int32_t z) override
    {
        if (m_record)
            m_queries.push_back({level, x, z});
        const std::int32_t tx = (x >> 9) & 63, tz = (z >> 9) & 63, fx = x & 511, fz = z & 511;
        const auto& h = m_heights[static_cast<std::size_t>(level & 3)];
        const std::int64_t top = std::int64_t{h[tx][tz]} * (512 - fx) + std::int64_t{h[tx + 1][tz]} * fx;
        const std::int64_t bottom = std::int64_t{h[tx][tz + 1]} * (512 - fx) + std::int64_t{h[tx + 1][tz + 1]} * fx;
        return static_cast<std::int32_t>((top * (512 - fz) + bottom * fz) >> 18);
    }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override
    {
        return m_flags[static_cast<std::size_t>(level & 3)][tileX & 63][tileZ & 63];
    }
    kor::shared_ptr<GameViewEntity> GetLocalPlayer() override { return m_local; }
    void CollectInRect(std::uint32_t, const MenuSceneView&, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::vector<kor::shared_ptr<GameViewEntity>>&) override
    {
    }
    kor::shared_ptr<GameViewEntity> GetNpcAt(std::size_t) override { return nullptr; }
    void ForEachPlayer(const std::function<void(const kor::shared_ptr<GameViewEntity>&)>&) override {}
    const MenuItemType* FindItemType(std::int32_t) override { return nullptr; }
    std::array<std::int32_t, 2> GetItemNameColours() override { return {0, 0}; }

    MenuSceneView m_view;
    kor::shared_ptr<GameViewEntity> m_local = kor::MakeShared<GameViewEntity>();
    std::array<std::array<std::array<std::int32_t, 65>, 65>, 4> m_heights{};  // flat at 0
    std::array<std::array<std::array<std::int32_t, 64>, 64>, 4> m_flags{};
    bool m_record = false;
    std::vector<std::array<std::int32_t, 3>> m_queries;
};

// A manager over fakes with a menu on top.
struct MenuWorld {
    testing::FakeInterfaceClient client;
    testing::RecordingHookRunner hooks;
    testing::FakeRecordSource records;
    InterfaceManager manager{client, hooks, records, nullptr, [] { return std::int64_t{0}; }};
    testing::FakeMenuHost host{manager};
    MiniMenu menu{host};
    BenchWorld world;

    MenuWorld()
    {
        menu.LoadTexts();
        menu.SetGameViewWorld(&world);
    }
    void Fill(int count)
    {
        using namespace menu_actions;
        const MiniMenuAction* actions[] = {&NpcOptions[0], &WalkHere, &TargetNpc, &WikiSearch, &GroundItemOptions[1],
                                           &ComponentOptionLow, &PlayerOptions[2]};
        menu.Clear(true);
        for (int i = 1; i < count; ++i)
            menu.AddEntry("Option", "Target", -1, *actions[i % 7], {}, -1, i, 0, 0, i % 50, false, false, {}, false, 3);
    }
};

const std::array<float, 3> kFrom{1638400.0f, 1000.0f, 1638400.0f};
const std::array<float, 3> kTo{1643520.0f, -0.001f, 1643520.0f};

void GroundSearchOurs(benchmark::State& state)
{
    MenuWorld world;
    float sum = 0.0f;
    for (auto _ : state)
        sum += world.menu.FindGroundHit(world.world.m_view, kFrom, kTo, 4);
    benchmark::DoNotOptimize(sum);
    world.world.m_record = true;
    world.menu.FindGroundHit(world.world.m_view, kFrom, kTo, 4);
    state.counters["queries"] = static_cast<double>(world.world.m_queries.size());
}

void GroundSearchFlat(benchmark::State& state)
{
    MenuWorld world;
    world.world.m_record = true;
    world.menu.FindGroundHit(world.world.m_view, kFrom, kTo, 4);
    world.world.m_record = false;
    const std::vector<std::array<std::int32_t, 3>> queries = world.world.m_queries;
    // Called through the interface as the menu calls it (the compiler may not see the world's type).
    GameViewWorld* ground = &world.world;
    benchmark::DoNotOptimize(ground);
    std::int64_t sum = 0;
    for (auto _ : state)
        for (const auto& q : queries)
            sum += ground->GetGroundHeight(q[0], q[1], q[2]);
    benchmark::DoNotOptimize(sum);
    state.counters["queries"] = static_cast<double>(queries.size());
}

void UpdateOurs(benchmark::State& state)
{
    MenuWorld world;
    world.Fill(static_cast<int>(state.range(0)));
    world.menu.Update();
    kor::bench::AllocationScope heap;
    for (auto _ : state)
        world.menu.Update();
    state.counters["heap_calls_per_update"] =
        static_cast<double>(heap.Count()) / static_cast<double>(state.iterations());
}

void UpdatePartition(benchmark::State& state)
{
    MenuWorld world;
    world.Fill(static_cast<int>(state.range(0)));
    std::vector<MiniMenuEntryHandle> handles(world.menu.m_entries.begin(), world.menu.m_entries.end());
    std::vector<MiniMenuEntryHandle> copy;
    copy.reserve(handles.size());
    for (auto _ : state) {
        std::stable_partition(handles.begin(), handles.end(),
                              [](const MiniMenuEntryHandle& e) { return e->m_action->m_rank >= 1000; });
        copy.assign(handles.begin(), handles.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(GroundSearchFlat);
BENCHMARK(GroundSearchOurs);
BENCHMARK(UpdatePartition)->Arg(700);
BENCHMARK(UpdateOurs)->Arg(700)->Arg(40);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "GroundSearchOurs");
    const kor::bench::RecordedRun* flat = kor::bench::FindRun(runs, "GroundSearchFlat");
    if (ours && flat)
        std::printf("ground search / flat queries (time, goal <= 1.5): %.2f (%.0f queries)\n",
                    ours->realTime / flat->realTime, ours->Counter("queries"));
    const kor::bench::RecordedRun* update = kor::bench::FindRun(runs, "UpdateOurs/700");
    const kor::bench::RecordedRun* partition = kor::bench::FindRun(runs, "UpdatePartition/700");
    if (update && partition)
        std::printf("Update of 700 lines / stable_partition + copy (time, goal <= 2): %.2f\n",
                    update->realTime / partition->realTime);
    if (const kor::bench::RecordedRun* small = kor::bench::FindRun(runs, "UpdateOurs/40"))
        std::printf("heap calls per Update of 40 lines (goal 0): %.2f\n", small->Counter("heap_calls_per_update"));
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
