// The world order's sort by location name, then player count (the world commands' two-key order)
// over 2,000 worlds, against std::sort of the same records with a comparator of its own (goal: at
// most 1.2).
#include "RatioReport.h"

#include "sk2client/commands/opcodes/WorldOrder.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace kor;

// Makes 2,000 world records once from a fixed seed and sorts them in two ways. SortWorlds returns
// a vector of integers and leaves the records alone, while the reference copies the records and
// sorts the copy, so its time includes copying their strings. Both read the shared list through a
// const reference, so each iteration starts from the same unsorted order.
const std::vector<opcode::WorldRecord>& Worlds()
{
    static const std::vector<opcode::WorldRecord> worlds = [] {
        // Eight names over 2,000 worlds leave about 250 worlds per name, so the player count
        // decides many comparisons. The mixed case makes a case-sensitive order come out
        // differently.
        static const char* const kNames[] = {"Amberfall", "brightmoor", "Cinderreach", "duskmere", "Emberholt",
                                             "frostvale", "Glimmerdeep", "harrowgate"};
        std::mt19937 random(5);
        std::vector<opcode::WorldRecord> out(2000);
        for (std::size_t i = 0; i < out.size(); ++i) {
            opcode::WorldRecord& world = out[i];
            world.id = static_cast<std::int32_t>(i + 1);
            world.locationName = kNames[random() % 8];
            world.activity = "-";
            // About one world in ten has 2001 taken off, which always makes it negative: 1500
            // becomes -501, which is then clamped to -1.
            world.players = static_cast<std::int32_t>(random() % 2001) - (random() % 10 == 0 ? 2001 : 0);
            if (world.players < 0)
                world.players = -1;
            world.host = "w" + std::to_string(i) + ".example.test";
        }
        return out;
    }();
    return worlds;
}

void BM_WorldOrderBy(benchmark::State& run)
{
    for (auto _ : run) {
        std::vector<std::int32_t> order = opcode::SortWorlds(Worlds(), {2, false, 1, false});
        benchmark::DoNotOptimize(order.data());
    }
}

void BM_StdSortRecords(benchmark::State& run)
{
    // A count of -1 ranks as 2001, one above the largest real count of 2000, so such worlds come
    // last among those of the same name.
    const auto players = [](const opcode::WorldRecord& world) { return world.players == -1 ? 2001 : world.players; };
    for (auto _ : run) {
        std::vector<opcode::WorldRecord> records = Worlds();
        std::sort(records.begin(), records.end(), [&](const opcode::WorldRecord& a, const opcode::WorldRecord& b) {
            const int names = ::strcasecmp(a.locationName.c_str(), b.locationName.c_str());
            // Records equal in both keys compare false either way round, as std::sort requires.
            return names != 0 ? names < 0 : players(a) < players(b);
        });
        benchmark::DoNotOptimize(records.data());
    }
}

BENCHMARK(BM_WorldOrderBy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortRecords)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, command / reference (goal: at most 1.2):", {{"BM_WorldOrderBy", "BM_StdSortRecords"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
