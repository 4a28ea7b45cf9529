// Database queries over a 100,000-row table: db_query's form (a fresh EQUAL_TO filter passing one row
// in 100, sorted by another column through its index, at most 50 rows) against reading every value
// with GetDbFieldValue, filtering, sorting and taking the first 50; and a filter's row test after
// its first call against std::unordered_set<int32_t>::contains over the same row ids. Prints ours /
// std time ratios.
#include "MemoryIndexFiles.h"
#include "RatioReport.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/testing/DbTableBuilder.h"
#include "game/forgeline5/script/DbFilter.h"
#include "game/forgeline5/script/DbIndexCache.h"
#include "game/forgeline5/script/DbQuery.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using kor::Variant;
namespace config = kor::config;
namespace game = kor::game;

// Times an indexed query and a single-row filter test, each against a plain equivalent that
// answers the same question. One World holds the same rows in two forms, decoded records for the
// plain scan and index files read through a cache, and is built once, by the first benchmark that
// asks for it and before that benchmark's timed loop. The two query benchmarks share the wanted
// value, the sort column and the limit of 50. The two row tests walk the same probe list, so their
// hit counts should agree.
constexpr std::int32_t kRows = 100000;
constexpr std::int32_t kTable = 1;
// A field number carries the table from bit 12 up and the column from bit 4 up, with the low four
// bits zero here. Table 1 gives 4096 for column 0 and 4112 for column 1.
constexpr std::int32_t kMatchField = kTable << 12 | 0 << 4;
constexpr std::int32_t kSortField = kTable << 12 | 1 << 4;
constexpr std::int32_t kWanted = 7;

// The table as its records decode (column 0: row % 100; column 1: a scrambled sort key), its index
// files and the index cache over them.
struct World {
    World()
    {
        // These three calls fill the shared registries before anything is written or decoded. The
        // benchmarks also depend on them, because they look up their compare operator only after
        // GetWorld has returned.
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeCompareOperators();
        config::testing::DbTableSpec spec;
        spec.id = kTable;
        spec.columns = {{"match", {0}, {}}, {"sort", {0}, {}}};
        for (std::int32_t row = 0; row < kRows; ++row) {
            // The product is taken in unsigned arithmetic, where wrapping past 32 bits is well
            // defined, and the remainder stays below 1000003, so the cast back loses nothing. Row
            // 0 gets key 0 and row 1 gets 427799. Keys are not guaranteed to be distinct.
            const auto key = static_cast<std::int32_t>((static_cast<std::uint32_t>(row) * 2654435761u) % 1000003u);
            spec.rows.push_back({row, {{Variant(row % 100)}, {Variant(key)}}});
        }
        // The index files and the decoded records below come from the same spec, so both sides of
        // the comparison see the same data.
        files.files = config::testing::WriteDbIndexFiles(spec);
        const std::vector<std::uint8_t> tableBytes = config::testing::WriteDbTableRecord(spec);
        kor::io::ByteReader tableReader(tableBytes.data(), tableBytes.size());
        table = std::make_unique<config::DbTableType>(nullptr, kTable);
        table->DecodeAll(tableReader);
        for (const config::testing::DbRowSpec& row : spec.rows) {
            const std::vector<std::uint8_t> bytes = config::testing::WriteDbRowRecord(spec, row);
            kor::io::ByteReader reader(bytes.data(), bytes.size());
            rows.push_back(std::make_unique<config::DbRowType>(nullptr, row.id));
            rows.back()->DecodeAll(reader);
        }
        indexes = std::make_unique<game::DbIndexCache>(files);
    }

    // Members are destroyed in reverse order, so the cache built over these files goes before they
    // do. Keep this one declared ahead of indexes.
    kor::bench::MemoryIndexFiles files{kTable};
    std::unique_ptr<config::DbTableType> table;
    std::vector<std::unique_ptr<config::DbRowType>> rows;
    std::unique_ptr<game::DbIndexCache> indexes;
};

World& GetWorld()
{
    static World world;
    return world;
}

void BM_KorQuery(benchmark::State& state)
{
    World& world = GetWorld();
    const config::CompareOperator* equal = config::CompareOperator::ById(3);
    for (auto _ : state) {
        // The filter and the search state are made anew in each iteration, so no result found by
        // an earlier pass is carried over in them and their construction is part of the measured
        // time.
        const auto filter = kor::MakeShared<game::DBFilterCompareValueField>(world.indexes.get(), kMatchField,
                                                                             Variant(kWanted), equal);
        game::DbSearchState search;
        const char* error = nullptr;
        const std::int32_t count = game::DBQuery::Run(search, world.indexes.get(), filter, kSortField, true, 50, 0, error);
        // Rows 7, 107 and so on up to 99907 match, 1000 in all, so the limit of 50 must be
        // reached. Any other count means the timing would describe a different query, and the run
        // stops.
        if (count != 50)
            std::abort();
        benchmark::DoNotOptimize(search.source.get());
    }
}

void BM_StdQuery(benchmark::State& state)
{
    World& world = GetWorld();
    std::vector<std::pair<std::int32_t, std::int32_t>> passing;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so after the first iteration the pairs are
        // collected without growing it again.
        passing.clear();
        for (const auto& row : world.rows)
            if (config::GetDbFieldValue(*world.table, *row, kMatchField) == Variant(kWanted))
                passing.emplace_back(config::GetDbFieldValue(*world.table, *row, kSortField).GetInt32(), row->GetId());
        // A stable sort leaves rows with equal keys in the order they were scanned, which is
        // ascending row id.
        std::stable_sort(passing.begin(), passing.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::int32_t> first(50);
        // Reading 50 entries without a bounds check relies on at least 50 rows passing; with this
        // table 1000 do.
        for (std::size_t i = 0; i < first.size(); ++i)
            first[i] = passing[i].second;
        benchmark::DoNotOptimize(first.data());
    }
}

// The ids asked: every row once, in a scrambled order.
const std::vector<std::int32_t>& Probes()
{
    static const std::vector<std::int32_t> probes = [] {
        std::vector<std::int32_t> ids(kRows);
        // The multiplier shares no factor with 100000, so each id from 0 to 99999 appears exactly
        // once: 0, 40503, 81006, 21509 and so on. The largest product, 40503 * 99999, still fits
        // in 32 unsigned bits; a larger row count could wrap and break that property.
        for (std::int32_t i = 0; i < kRows; ++i)
            ids[static_cast<std::size_t>(i)] = static_cast<std::int32_t>((static_cast<std::uint32_t>(i) * 40503u) % kRows);
        return ids;
    }();
    return probes;
}

void BM_KorMatches(benchmark::State& state)
{
    World& world = GetWorld();
    game::DBFilterCompareValueField filter(world.indexes.get(), kMatchField, Variant(kWanted),
                                           config::CompareOperator::ById(3));
    // The first call is made outside the timed loop so that any work the filter does once is not
    // counted. Its answer, false for row 0, is not needed.
    filter.Matches(0);
    const std::vector<std::int32_t>& probes = Probes();
    for (auto _ : state) {
        std::int32_t hits = 0;
        for (std::int32_t id : probes)
            hits += filter.Matches(id) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StdMatches(benchmark::State& state)
{
    std::unordered_set<std::int32_t> ids;
    // Starting at 7 and stepping by 100 yields exactly the rows whose first column is 7, the same
    // 1000 ids the filter accepts, without reading the table.
    for (std::int32_t row = kWanted; row < kRows; row += 100)
        ids.insert(row);
    const std::vector<std::int32_t>& probes = Probes();
    for (auto _ : state) {
        std::int32_t hits = 0;
        for (std::int32_t id : probes)
            hits += ids.contains(id) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_KorQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorMatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdMatches)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // Pairs are formed by name, BM_KorQuery with BM_StdQuery for instance, so a benchmark and its
    // reference must be renamed together.
    kor::bench::PrintRatioTable(runs, "ours / std (query: goal at most 0.2; row test: at most 1.3):",
                                kor::bench::PairsBySubstitution(runs, "Kor", "Std"));
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
