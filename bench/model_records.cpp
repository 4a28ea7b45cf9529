// Model records: decoding a record of 65,536 vertices with skin lists and one primitive over all of
// them against a memcpy of the same bytes. The ratio is printed at the end.
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "graphics/models/ModelRecordDecoder.h"
#include "graphics/models/testing/ModelRecordWriter.h"

#include <cstring>
#include <vector>

namespace {

using namespace kor::graphics;

const std::vector<std::uint8_t>& LargeSkinnedRecord()
{
    // Built once, on the first call. Both benchmarks fetch the bytes before their loops, so
    // neither times the building, and both work on identical input.
    static const std::vector<std::uint8_t> bytes = [] {
        DecodedModelRecord record;
        record.header.version = 5;
        record.header.geometryFlags = kRecordBones | kRecordSkin | kRecordColours;
        record.blocks.emplace_back();
        constexpr std::uint32_t kVertices = 65536;
        record.blocks[0].vertices.resize(kVertices);
        RecordPrimitive primitive;
        for (std::uint32_t i = 0; i < kVertices; ++i) {
            RecordVertex& v = record.blocks[0].vertices[i];
            // The cast wraps above 32767, so vertex 40000 gets -25536; all 65,536 vertices still
            // have different x values.
            v.position[0] = static_cast<std::int16_t>(i);
            v.bone = static_cast<std::uint16_t>(i % 40);
            // Vertex 50 gets bones 10, 1 and 2. The first always equals v.bone, and low vertices
            // repeat a bone: vertex 2 gets 2, 2 and 2. The third entry carries weight 0.
            const std::uint16_t bones[3] = {static_cast<std::uint16_t>(i % 40), static_cast<std::uint16_t>(i % 7),
                                            static_cast<std::uint16_t>(i % 3)};
            const std::uint8_t weights[3] = {120, 100, 0};
            PackSkinList(bones, weights, 3, v);
            primitive.indices.push_back(i);
        }
        // 65535 is divisible by 3, so this keeps 65535 - 0 - 3 = 65532 indices, or 21,844 whole
        // triangles. The last four vertices stay in the block without an index. The cut must come
        // before the push_back below, which copies the primitive.
        primitive.indices.resize(65535 - 65535 % 3 - 3);
        record.primitives.push_back(primitive);
        return kor::graphics::testing::ModelRecordWriter::Write(record);
    }();
    return bytes;
}

void BM_DecodeModelRecord(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = LargeSkinnedRecord();
    // Declared outside the loop, so from the second iteration on the decoder is given a record
    // that already holds a result.
    DecodedModelRecord out;
    for (auto _ : state) {
        // The model's own form: the vertices stay in the vertex table.
        if (DecodeModelRecord(bytes.data(), bytes.size(), out, RecordVertexForm::Table) != ModelRecordError::None)
            state.SkipWithError("record rejected");
        benchmark::DoNotOptimize(out.tables.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_CopyModelRecord(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = LargeSkinnedRecord();
    // Sized up front, so the loop times only the copying and no allocation.
    std::vector<std::uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read; without it the repeated memcpy into
        // the same buffer could be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_DecodeModelRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyModelRecord)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "65,536-vertex skinned record (time, decode / memcpy; at most 10 wanted):",
                                {{"BM_DecodeModelRecord", "BM_CopyModelRecord"}});
    const kor::bench::RecordedRun* decode = kor::bench::FindRun(runs, "BM_DecodeModelRecord");
    const kor::bench::RecordedRun* copy = kor::bench::FindRun(runs, "BM_CopyModelRecord");
    // Either run may be absent, for example when only one benchmark was selected, and a zero time
    // cannot be divided by. Times of 900 and 100 would give 9.0, set against the limit of 10.0.
    if (decode && copy && copy->realTime > 0)
        kor::bench::PrintSummaryRow("model record decode / memcpy (time)", decode->realTime / copy->realTime, 10.0,
                                    false);
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
