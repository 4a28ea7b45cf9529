// Pointer samples and database index lookups. 10,000 pointer samples batched into a connection
// that records each message, against the message builder over the same samples into a connection
// that drops them; and a hit of the index cache's column lookup against std::unordered_map's find of
// the same key. Prints ours / reference time ratios.
#include "MemoryIndexFiles.h"
#include "RatioReport.h"
#include "core/Variant.h"
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/testing/DbTableBuilder.h"
#include "game/forgeline5/script/DbIndexCache.h"
#include "sk2client/services/PointerSampleMessage.h"
#include "sk2client/services/ShellSides.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

namespace config = kor::config;
namespace game = kor::game;
using kor::ConnectionKind;
using kor::PointerSample;

// One pair of benchmarks sends pointer samples through BuildPointerSampleMessage, the other looks
// up database index columns. The samples are generated once and replayed by SampleList into a
// SampleConnection; both sample benchmarks run the same RunSamples and differ in whether the
// connection keeps the message bodies. The index pair shares one set of in-memory index files,
// loads all columns through a DbIndexCache before timing, and then cycles through them.
// PrintRatios compares the times within each pair.
constexpr std::size_t kSamples = 10000;

// A wandering pointer: small, medium and far moves at varying delays.
const std::vector<PointerSample>& Samples()
{
    static const std::vector<PointerSample> samples = [] {
        std::vector<PointerSample> list;
        // A linear congruential generator with a fixed start, so the path is the same on every
        // run. The low bits of such a generator repeat quickly, which is why r drops the lowest
        // eight.
        std::uint32_t state = 12345;
        float x = 400, y = 300;
        std::uint64_t time = 1000;
        for (std::size_t i = 0; i < kSamples; ++i) {
            state = state * 1103515245u + 12345u;
            const std::uint32_t r = state >> 8;
            // The test for 16 has to come first, since multiples of 16 are multiples of 4 as well.
            // Of 16 values of r, one gives 300, three give 60 and twelve give 8: 32 moves by 300,
            // 20 by 60.
            const float step = (r % 16 == 0) ? 300.0f : (r % 4 == 0) ? 60.0f : 8.0f;
            // The remainder less 1 is a direction of -1, 0 or 1, and the result is clamped to 0 to
            // 1279. From 400 with remainder 2 and step 8, x becomes 408.
            x = std::max(0.0f, std::min(1279.0f, x + static_cast<float>(static_cast<std::int32_t>(r % 3) - 1) * step));
            y = std::max(0.0f, std::min(1023.0f, y + static_cast<float>(static_cast<std::int32_t>((r >> 4) % 3) - 1) * step));
            // Adds 5 to 64, so times strictly increase along the list.
            time += 5 + r % 60;
            list.push_back({x, y, time, 0});
        }
        return list;
    }();
    return samples;
}

// Replays Samples() in order. HasData and NextSample share the position in next, so the caller's
// loop ends once the last sample has been handed out.
class SampleList final : public kor::PointerReportSource {
public:
    bool HasData() override { return next < Samples().size(); }
    void SendClick() override {}
    std::int32_t GetSampleMessage() const override { return 4; }
    std::int32_t GetExtraBytesPerSample() const override { return 0; }
    std::optional<PointerSample> NextSample() override
    {
        if (next >= Samples().size())
            return std::nullopt;
        return Samples()[next++];
    }
    std::size_t WriteSampleExtra(const PointerSample&, std::uint8_t*) override { return 0; }
    // The times in the list start over with each pass, so the inherited record of the last sent
    // sample has to be reset along with the position.
    void Restart()
    {
        next = 0;
        hasSentSample = false;
        lastSampleTime = 0;
    }
    std::size_t next = 0;
};

// A game connection that keeps every message (recording) or only counts them.
class SampleConnection final : public kor::ServerConnectionPart {
public:
    explicit SampleConnection(bool recording) : m_recording(recording) {}
    void Tick(bool) override {}
    bool IsConnected(ConnectionKind) const override { return true; }
    void Send(ConnectionKind, std::int32_t, std::span<const std::uint8_t> body) override
    {
        // Counted in both modes, so the check after the loop also works when nothing is recorded.
        ++messages;
        // The span does not own its bytes, so keeping a message means copying it.
        if (m_recording)
            sent.emplace_back(body.begin(), body.end());
    }
    std::int32_t GetGamePing() const override { return -1; }
    std::vector<std::vector<std::uint8_t>> sent;
    std::size_t messages = 0;

private:
    bool m_recording;
};

void RunSamples(benchmark::State& state, bool recording)
{
    SampleList source;
    SampleConnection connection(recording);
    for (auto _ : state) {
        source.Restart();
        // Frees the bodies of the previous pass, so memory stays bounded and the recording side
        // allocates each body anew.
        connection.sent.clear();
        // One call may take several samples. The loop relies on each call moving the source
        // forward.
        while (source.HasData())
            kor::net::BuildPointerSampleMessage(source, connection);
        benchmark::DoNotOptimize(connection.messages);
    }
    // Stops the program if no message was ever sent, as the times would then say nothing about
    // building messages. The count runs over all iterations.
    if (connection.messages == 0)
        std::abort();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
}

void BM_KorSampleBatches(benchmark::State& state) { RunSamples(state, true); }
void BM_DirectSampleBatches(benchmark::State& state) { RunSamples(state, false); }

// One table with eight columns and their index files.
constexpr std::int32_t kTable = 3;
constexpr std::int32_t kColumns = 8;

kor::bench::MemoryIndexFiles& IndexFiles()
{
    static kor::bench::MemoryIndexFiles files = [] {
        config::MakeValueTypeHandlers();
        config::testing::DbTableSpec spec;
        spec.id = kTable;
        for (std::int32_t c = 0; c < kColumns; ++c)
            spec.columns.push_back({std::string(1, static_cast<char>('a' + c)), {0}, {}});
        // Column c holds row % (c + 2), so column 0 has 2 distinct values and column 7 has 9. Row
        // 10 has 1 in column 1.
        for (std::int32_t row = 0; row < 200; ++row) {
            config::testing::DbRowSpec rowSpec{row, {}};
            for (std::int32_t c = 0; c < kColumns; ++c)
                rowSpec.columns.push_back({kor::Variant(row % (c + 2))});
            spec.rows.push_back(rowSpec);
        }
        kor::bench::MemoryIndexFiles made(kTable);
        made.files = config::testing::WriteDbIndexFiles(spec);
        return made;
    }();
    return files;
}

// Packs the table from bit 12 up and the column from bit 4 up. Column 5 of table 3 is 0x3050.
std::int32_t Field(std::int32_t column) { return kTable << 12 | column << 4; }

void BM_KorIndexHit(benchmark::State& state)
{
    game::DbIndexCache cache(IndexFiles());
    // Loads all columns before timing, so the loop below measures hits. It also aborts if a column
    // came back empty.
    for (std::int32_t c = 0; c < kColumns; ++c)
        if (game::DbIndexCache::IsEmpty(cache.ColumnIndex(Field(c))))
            std::abort();
    std::int32_t c = 0;
    for (auto _ : state) {
        kor::shared_ptr<config::DbIndex> found = cache.ColumnIndex(Field(c));
        benchmark::DoNotOptimize(found.Get());
        c = (c + 1) % kColumns;
    }
}

void BM_StdIndexHit(benchmark::State& state)
{
    game::DbIndexCache cache(IndexFiles());
    std::unordered_map<std::uint64_t, kor::shared_ptr<config::DbIndex>> map;
    // The key is the table shifted left by 8 with the column in the low byte: table 3, column 5 is
    // 0x305.
    for (std::int32_t c = 0; c < kColumns; ++c)
        map.emplace(static_cast<std::uint64_t>(kTable) << 8 | static_cast<std::uint64_t>(c), cache.ColumnIndex(Field(c)));
    std::int32_t c = 0;
    for (auto _ : state) {
        const std::int32_t field = Field(c);
        // The key is worked out from the field inside the loop, so the reference also pays for
        // unpacking: 0x3050 gives table 3 and column 5, hence 0x305.
        const auto it = map.find(static_cast<std::uint64_t>(field >> 12) << 8 | static_cast<std::uint64_t>((field >> 4) & 0xFF));
        kor::shared_ptr<config::DbIndex> found = it->second;
        benchmark::DoNotOptimize(found.Get());
        c = (c + 1) % kColumns;
    }
}

BENCHMARK(BM_KorSampleBatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectSampleBatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorIndexHit);
BENCHMARK(BM_StdIndexHit);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (sample batches: at most 1.5; index hit: at most 2):",
                                {{"BM_KorSampleBatches", "BM_DirectSampleBatches"}, {"BM_KorIndexHit", "BM_StdIndexHit"}});
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
