// 10^6 worldmap_world_to_map through the command table over an area of 50 rectangles (every lookup
// lands in the last one, so each walks all 50: the level and span tests, the shift, two pushes)
// against the same walk of the area's rectangles called directly (ToDisplay) with the two values
// pushed onto a vector. Prints the ratio (goal: commands / calls at most 3).
#include "RatioReport.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/WorldMapState.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace kor;

// Builds one area of rectangles inside a static fixture, then sends the same 64 packed coordinates
// through two loops. The first loop reaches the map state through the command handler, with its
// argument and results on a script context's integer stack. The second asks the selected area
// directly and appends both values to a vector. Both get the fixture from World(), and PrintRatios
// pairs the two benchmarks by their registered names.
constexpr std::uint16_t kWorldToMap = 1367;
constexpr std::int32_t kLookups = 1'000'000;
// The lookup base 4900 in the constructor is 100 * (kRects - 1) written out, so the two have to
// change together, or the lookups stop falling in the last rectangle.
constexpr std::int32_t kRects = 50;

// Rectangle r covers world x 100r..100r + 50 over z 0..50, shown at 60r.. x 0..; the lookups walk
// positions of the last one.
struct RectWorld {
    RectWorld()
    {
        archives = config::RegisterArchives(std::nullopt, nullptr);
        game::testing::AreaDetailsSpec spec;
        spec.internalName = "rects";
        for (std::int32_t r = 0; r < kRects; ++r) {
            // For r = 49 this gives world x 4900..4950 shown at 2940..2990, a shift of -1960. All
            // of these fit in 16 bits; a much larger kRects would make the casts wrap.
            const auto x = static_cast<std::uint16_t>(100 * r);
            const auto mapX = static_cast<std::uint16_t>(60 * r);
            spec.rects.push_back({0, x, 0, static_cast<std::uint16_t>(x + 50), 50, mapX, 0,
                                  static_cast<std::uint16_t>(mapX + 50), 50});
        }
        content::testing::ArchiveBuilder builder(game::kWorldMapAreaArchive);
        content::testing::GroupSpec details;
        details.id = 0;
        details.files = {game::testing::MakeAreaDetails(spec)};
        content::testing::GroupSpec layout;
        layout.id = 1;
        layout.files = {game::testing::MakeAreaLayout()};
        builder.AddGroup(std::move(details));
        builder.AddGroup(std::move(layout));
        client.AddArchive(builder.Build());
        client.SetMasterArchiveCount(24);
        // The archive has to be in the client by now, since the list takes its content from there
        // when it loads.
        areas.SetContent(&client);
        areas.Load();
        // The callbacks set up here capture this and the state is given the address of client, so
        // the fixture must stay where it was constructed.
        map = std::make_unique<game::WorldMapState>(areas, [this] { return &defaults; }, &client, nullptr);
        // BM_WorldToMapCalls uses the selected area's pointer directly, so the selection has to be
        // made before either loop runs.
        map->SelectArea(0, -1, -1, false);
        // There are 64 entries so that the loops can pick one with i & 63 instead of a division.
        // Each packs x above 14 bits of z: i = 3 gives x 4903 and z 3, and i = 50 starts again at
        // x 4900 and z 0. The shifts are done unsigned and converted at the end.
        for (std::int32_t i = 0; i < 64; ++i)
            coords.push_back(static_cast<std::int32_t>(std::uint32_t{1} << 28 | std::uint32_t(4900 + i % 50) << 14 |
                                                       std::uint32_t(i % 50)));
        // Must come before BM_WorldToMapCommands reads its handler out of the command table.
        opcode::InstallProgramCommands();
        sides.worldMap = [this] { return map.get(); };
        sides.worldMapAreas = [this] { return &areas; };
        runner = std::make_unique<ScriptRunner>(*reinterpret_cast<Client*>(clientStorage), nullptr, nullptr);
        runner->m_commandSides = &sides;
        state = &runner->GetContext(0);
        state->m_runner = runner.get();
        // Two values per lookup. clear() keeps the capacity, so the pushes in the timed loop never
        // reallocate.
        values.reserve(2 * kLookups);
    }

    alignas(64) unsigned char clientStorage[64] = {};  // the map commands never use the client
    // Members are destroyed in reverse order, so the runner goes before the sides it points to,
    // and the map before the areas, defaults and client it was given.
    std::unique_ptr<config::RegisteredArchives> archives;
    config::testing::FakeKx5Client client;
    game::WorldMapAreaList areas;
    game::WorldMapDefaults defaults;
    std::unique_ptr<game::WorldMapState> map;
    std::vector<std::int32_t> coords;
    opcode::CommandSides sides;
    std::unique_ptr<ScriptRunner> runner;
    // Borrowed from the runner, which owns the context.
    game::ScriptState* state = nullptr;
    std::vector<std::int32_t> values;
};

RectWorld& World()
{
    // Built on the first call. Both benchmarks call this ahead of their timing loop, so the set-up
    // is not measured.
    static RectWorld world;
    return world;
}

void BM_WorldToMapCommands(benchmark::State& run)
{
    RectWorld& world = World();
    game::ScriptState& state = *world.state;
    Client& client = *reinterpret_cast<Client*>(world.clientStorage);
    // Fetched once, so the timed loop pays for the indirect call but not for indexing the table.
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[kWorldToMap].handler;
    for (auto _ : run) {
        for (std::int32_t i = 0; i < kLookups; ++i) {
            // The stack is reset for each call: one argument in slot 0 and a count of 1. The two
            // results then land in slots 0 and 1, and the stack cannot grow over a million calls.
            state.m_intStack[0] = world.coords[static_cast<std::size_t>(i & 63)];
            state.m_intCount = 1;
            benchmark::DoNotOptimize(handler(client, state).code);
            benchmark::DoNotOptimize(state.m_intStack[1]);
        }
    }
    run.SetItemsProcessed(run.iterations() * kLookups);
}

void BM_WorldToMapCalls(benchmark::State& run)
{
    RectWorld& world = World();
    const game::WorldMapArea* area = world.map->GetSelectedArea();
    for (auto _ : run) {
        world.values.clear();
        for (std::int32_t i = 0; i < kLookups; ++i) {
            const game::WorldMapCoord at =
                game::UnpackTileCoord(static_cast<std::uint32_t>(world.coords[static_cast<std::size_t>(i & 63)]));
            const auto position = area->ToDisplay(at.level, at.x, at.y);
            // A miss still pushes two values, so the vector ends at exactly 2 * kLookups entries.
            world.values.push_back(position ? position->first : -1);
            world.values.push_back(position ? position->second : -1);
        }
        benchmark::DoNotOptimize(world.values.data());
    }
    run.SetItemsProcessed(run.iterations() * kLookups);
}

BENCHMARK(BM_WorldToMapCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldToMapCalls)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, commands / calls over 50 rectangles (goal at most 3):",
                           {{"BM_WorldToMapCommands", "BM_WorldToMapCalls"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
