// The item name search (item_find, through the command table) over 30,000 loaded items, against the
// same search written directly over the same item handles: each name lowered into a reused buffer,
// std::string::find, the matches collected and std::sort by name. The search text matches 111 items.
// Prints ours / reference time per search (goal: at most 1.5).
#include "RatioReport.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kor::config::ItemType;
using ItemHandle = kor::shared_ptr<ItemType>;

// The number of items built, scanned by both searches and counted as processed per iteration. The
// expected match count depends on it.
constexpr std::int32_t kItems = 30000;
constexpr std::uint16_t kItemFind = 1806;
constexpr const char* kSearchText = "M 123";  // "Item 123", "Item 1230".."Item 1239", "Item 12300".."Item 12399"
// Matching ids start with 123: one with three digits, 10 with four and 100 with five, so 1 + 10 +
// 100 = 111. This holds for kItems from 12400 to 123000; beyond that, ids from 123000 up would
// match too.
constexpr std::int64_t kExpectedMatches = 111;

// A minimal record: code 2 with the name and its closing zero, then a zero code that ends the
// record. Item 7 becomes 2, "Item 7", 0, 0.
std::vector<std::uint8_t> ItemRecord(std::int32_t id)
{
    std::vector<std::uint8_t> bytes{2};
    const std::string name = "Item " + std::to_string(id);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// The definition manager loaded over the small definition world with the items on archive 19, and
// a runner holding the program's commands over it.
struct SearchWorld {
    SearchWorld()
    {
        archives = kor::config::RegisterArchives(std::nullopt, nullptr);
        kor::config::testing::DefinitionWorldOptions options;
        std::vector<std::vector<std::uint8_t>>& items = options.ownArchiveFiles[19];
        // The position in this vector becomes the item's id, so the records must be added in id
        // order without gaps.
        for (std::int32_t id = 0; id < kItems; ++id)
            items.push_back(ItemRecord(id));
        for (const auto& archive : kor::config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content.SetMasterArchiveCount(kor::config::kArchiveGlobalCount);
        std::vector<std::int32_t> policies(kor::config::kConfigTypeCount, 2);
        manager = std::make_unique<kor::config::DefinitionManager>(content, nullptr, nullptr, 1, nullptr, policies, true);
        // Loading advances by one Update per tick, and the limit of 300 ticks keeps a load that
        // never finishes from hanging the program.
        for (std::uint64_t tick = 1; tick <= 300; ++tick) {
            content.SetTick(tick);
            manager->Update();
            if (manager->GetState() == kor::config::DefinitionManager::kLoaded && manager->GetProgress() >= 75.0f)
                break;
        }
        if (manager->GetState() != kor::config::DefinitionManager::kLoaded)
            std::fprintf(stderr, "item_search: the definitions did not load\n");
        sides.definitions = manager.get();
        // The command table must be filled before a benchmark reads its handler from it; both
        // happen in that order because the benchmark calls World() first.
        kor::opcode::InstallProgramCommands();
        runner = std::make_unique<kor::ScriptRunner>(TheClient(), nullptr, nullptr);
        runner->m_commandSides = &sides;
        state = &runner->GetContext(0);
        state->m_runner = runner.get();
        // Handles are fetched once here, in id order, so the reference search reads the items
        // without paying for a lookup by id.
        for (std::int32_t id = 0; id < kItems; ++id)
            handles.push_back(kor::config::DefinitionOrEmpty<ItemType>(manager.get(), 10, id));
    }

    kor::Client& TheClient() { return *reinterpret_cast<kor::Client*>(clientStorage); }

    alignas(64) unsigned char clientStorage[64] = {};
    std::unique_ptr<kor::config::RegisteredArchives> archives;
    kor::config::testing::FakeKx5Client content;
    std::unique_ptr<kor::config::DefinitionManager> manager;
    kor::opcode::CommandSides sides;
    std::unique_ptr<kor::ScriptRunner> runner;
    kor::game::ScriptState* state = nullptr;
    // Declared last and so destroyed first: the handles and the runner go before the manager, and
    // the manager before the content it was built on.
    std::vector<ItemHandle> handles;
};

// Built on the first call and shared by both benchmarks, which call it ahead of their timed loops
// so that loading is not measured.
SearchWorld& World()
{
    static SearchWorld world;
    return world;
}

void BM_KorItemFind(benchmark::State& state)
{
    SearchWorld& world = World();
    kor::game::ScriptState& script = *world.state;
    const kor::opcode::CommandHandler handler = kor::opcode::g_commandTable.entries[kItemFind].handler;
    std::int64_t found = 0;
    for (auto _ : state) {
        // Both stacks start empty in each iteration, which puts the integer argument in slot 0
        // whatever the previous search left behind.
        script.m_intCount = 0;
        script.m_stringCount = 0;
        script.PushString(kSearchText);
        script.m_intStack[script.m_intCount++] = 0;
        handler(world.TheClient(), script);
        // The match count is read from slot 0, where the argument 0 was pushed. A handler that
        // left the slot untouched would give 0 and fail the check against 111.
        found = script.m_intStack[0];
        benchmark::DoNotOptimize(found);
    }
    if (found != kExpectedMatches)
        state.SkipWithError("the search found another count");
    // The rate counts items scanned, not matches: one search adds 30,000.
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_RefItemFind(benchmark::State& state)
{
    SearchWorld& world = World();
    std::vector<ItemHandle> results;
    std::string needle = kSearchText;
    // Lowered once, outside the timing: "M 123" becomes "m 123", which is found in "item 123" at
    // index 3. Without this the capital M would match no lowered name.
    std::transform(needle.begin(), needle.end(), needle.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string lowered;
    std::int64_t found = 0;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later searches append their 111 handles without
        // growing it again.
        results.clear();
        for (const ItemHandle& item : world.handles) {
            lowered.assign(item->name);
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF, which a plain char above 127 may become.
            for (char& c : lowered)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lowered.find(needle) != std::string::npos)
                results.push_back(item);
        }
        // The order is by the original names, byte by byte, not by id: "Item 1230", "Item 12300"
        // and "Item 12309" all come before "Item 1231".
        std::sort(results.begin(), results.end(), [](const ItemHandle& a, const ItemHandle& b) { return a->name < b->name; });
        found = static_cast<std::int64_t>(results.size());
        benchmark::DoNotOptimize(results.data());
    }
    if (found != kExpectedMatches)
        state.SkipWithError("the search found another count");
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_KorItemFind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefItemFind)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    const auto pairs = kor::bench::PairsBySubstitution(runs, "BM_Kor", "BM_Ref");
    kor::bench::PrintRatioTable(runs, "ours / reference (time per search over 30,000 items; goal: at most 1.5):", pairs);
    const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "BM_KorItemFind");
    const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, "BM_RefItemFind");
    // A benchmark filter can leave either run out, and a zero reference time would break the
    // division, so the summary row is printed just when both are usable.
    if (ours && reference && reference->realTime > 0)
        kor::bench::PrintSummaryRow("item_find / lowered find + std::sort (time)", ours->realTime / reference->realTime, 1.5,
                                    false, "the lookup of each item through its list");
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
