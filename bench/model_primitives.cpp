// Primitive geometry: the upload job's position work on 100,000 vertices (bone slots through a
// shared position map, then 16-bit quantising) against a plain loop that only scales and rounds
// the same positions, and the decode of a primitive block over a 65,536-vertex table (32-bit
// big-endian indices, bones, labels and skin lists) as a model's decode does it (the record
// reader's index read, then the vertices straight from the vertex table) against a memcpy of the
// block's bytes. Ratios are printed at the end.
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "graphics/models/PrimitiveGeometry.h"
#include "heap/Pools.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace {

using kor::graphics::PrimitiveGeometry;
using kor::graphics::VertexTable;

constexpr int kPrimitiveVertices = 100000;
// Each position is shared by about 16 vertices of the model's primitives.
constexpr int kDistinctPositions = 6250;
constexpr std::uint32_t kLevelVertices = 65536;
constexpr std::uint32_t kBlockIndices = 65535;

// A primitive of 100,000 vertices over positions reaching 70,000 units (quantising must scale),
// with bone slots assigned.
const PrimitiveGeometry& GetPrimitive()
{
    static const PrimitiveGeometry primitive = [] {
        PrimitiveGeometry made;
        std::mt19937 random(31);
        std::uniform_real_distribution<float> coordinate(-70000.0f, 70000.0f);
        std::vector<kor::math::Vector3> distinct(kDistinctPositions);
        for (kor::math::Vector3& p : distinct)
            p = {coordinate(random), coordinate(random), coordinate(random)};
        made.positions.resize(kPrimitiveVertices);
        for (auto& p : made.positions) {
            const kor::math::Vector3& at = distinct[random() % kDistinctPositions];
            p.x = at.x;
            p.y = at.y;
            p.z = at.z;
            p.bone = 0;
        }
        for (int k = 0; k < 40; ++k)
            made.boneIds.Emplace(static_cast<std::uint16_t>(100 + k), static_cast<std::uint16_t>(k + 1));
        made.boneCounter = 41;
        for (std::size_t i = 0; i < made.positions.size(); ++i)
            made.positions[i].bone = static_cast<std::uint8_t>(1 + i % 40);
        made.ComputeBounds();
        return made;
    }();
    return primitive;
}

struct LevelBlock {
    VertexTable table;
    std::vector<std::uint8_t> block;
};

// The vertex table of a model record's geometry block, as its decoder leaves it, and a primitive
// block of random 32-bit indices into it.
const LevelBlock& GetLevelBlock()
{
    static const LevelBlock data = [] {
        LevelBlock made;
        std::mt19937 random(32);
        if (!made.table.SetSize(kLevelVertices))
            std::abort();
        made.table.hasBoneLabels = true;
        made.table.hasSkin = true;
        made.table.hasSecondFaceValue = true;
        for (std::uint32_t i = 0; i < kLevelVertices; ++i) {
            kor::graphics::DecodedVertex& v = made.table[i];
            v.position[0] = static_cast<float>(random() % 2000);
            v.position[1] = static_cast<float>(random() % 2000);
            v.position[2] = static_cast<float>(random() % 2000);
            v.normal[1] = 127.0f;
            v.boneLabel = static_cast<std::uint16_t>(random() % 60);
            v.secondFaceValue = static_cast<std::uint16_t>(random() % 10);
            v.skinBones.push_back(v.boneLabel);
            v.skinWeights.push_back(200);
            v.skinBones.push_back(static_cast<std::uint16_t>(random() % 60));
            v.skinWeights.push_back(0);
        }
        made.block.resize(2 + 4 * kBlockIndices);
        const std::uint16_t count = static_cast<std::uint16_t>(kBlockIndices);
        std::memcpy(made.block.data(), &count, 2);
        for (std::uint32_t i = 0; i < kBlockIndices; ++i) {
            const std::uint32_t index = random() % kLevelVertices;
            for (int b = 0; b < 4; ++b)
                made.block[2 + 4 * i + b] = static_cast<std::uint8_t>(index >> (24 - 8 * b));
        }
        return made;
    }();
    return data;
}

bool Prepare()
{
    kor::memory::SetPoolsEnabled(true);
    kor::memory::ConfigureStartupPools();
    GetPrimitive();
    GetLevelBlock();
    kor::graphics::GetVertexMapPool();
    return true;
}

// Bone slots through a fresh position map, then the 16-bit positions (the working positions go).
void BM_AssignBoneSlotsAndQuantise(benchmark::State& state)
{
    kor::memory::BlockPool& pool = kor::graphics::GetVertexMapPool();
    std::optional<PrimitiveGeometry> primitive;
    for (auto _ : state) {
        state.PauseTiming();
        primitive.emplace(GetPrimitive());
        state.ResumeTiming();
        {
            kor::graphics::PositionBoneMap map{kor::memory::BlockPoolAllocator(&pool)};
            primitive->AssignBoneSlots(map);
        }
        primitive->QuantisePositions();
        benchmark::DoNotOptimize(primitive->quantised.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPrimitiveVertices);
}

// The reference: scale and round the same positions into 16-bit values.
void BM_ScaleAndRound(benchmark::State& state)
{
    const PrimitiveGeometry& source = GetPrimitive();
    const float f = 32767.0f / 70000.0f;
    std::vector<std::int16_t> out(3 * source.positions.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < source.positions.size(); ++i) {
            out[3 * i] = static_cast<std::int16_t>(std::lround(source.positions[i].x * f));
            out[3 * i + 1] = static_cast<std::int16_t>(std::lround(source.positions[i].y * f));
            out[3 * i + 2] = static_cast<std::int16_t>(std::lround(source.positions[i].z * f));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPrimitiveVertices);
}

// A model's decode of the block: the record reader's read of the index list (big-endian, each
// index checked against the table), then the primitive's vertices from the table.
void BM_DecodePrimitiveBlock(benchmark::State& state)
{
    const LevelBlock& data = GetLevelBlock();
    constexpr std::uint32_t flags = kor::graphics::kPrimitiveFlag_Bones | kor::graphics::kPrimitiveFlag_Labels |
                                    kor::graphics::kPrimitiveFlag_Skin;
    const std::uint64_t vertexCount = data.table.Count();
    for (auto _ : state) {
        std::uint16_t count;
        std::memcpy(&count, data.block.data(), 2);
        const std::uint8_t* bytes = data.block.data() + 2;
        std::vector<std::uint32_t> indices(count);
        bool inRange = true;
        for (std::size_t i = 0; i < count; ++i, bytes += 4) {
            indices[i] = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
                         std::uint32_t{bytes[3]};
            inRange = inRange && indices[i] < vertexCount;
        }
        PrimitiveGeometry primitive;
        if (!inRange || primitive.DecodeFromTable(indices, flags, data.table) != kor::graphics::PrimitiveDecode::Ok)
            state.SkipWithError("the block did not decode");
        benchmark::DoNotOptimize(primitive.vertices.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.block.size()));
}

// The reference: a copy of the block's bytes.
void BM_MemcpyPrimitiveBlock(benchmark::State& state)
{
    const LevelBlock& data = GetLevelBlock();
    std::vector<std::uint8_t> copy(data.block.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), data.block.data(), data.block.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.block.size()));
}

BENCHMARK(BM_AssignBoneSlotsAndQuantise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleAndRound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePrimitiveBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPrimitiveBlock)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "bone slots and quantising of 100,000 vertices (time, AssignBoneSlots + "
                                "QuantisePositions / scale and round; at most 3 wanted):",
                                {{"BM_AssignBoneSlotsAndQuantise", "BM_ScaleAndRound"}});
    kor::bench::PrintRatioTable(runs,
                                "decode of a primitive block over a 65,536-vertex table (time, index read + "
                                "DecodeFromTable / memcpy of the block; recorded, about 10 expected):",
                                {{"BM_DecodePrimitiveBlock", "BM_MemcpyPrimitiveBlock"}});
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
