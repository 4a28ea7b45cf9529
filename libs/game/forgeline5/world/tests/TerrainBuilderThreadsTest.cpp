/*
 * Runs four builders at once on one shared input and compares the vertices they produce. The setup
 * writes one level 0 terrain file and fills in floors, a material record and the blend value
 * before the first thread starts. Each thread makes its own builder, runs it and copies the level
 * 0 vertices into its own element of the presized result vector. The comparisons wait for the
 * joins, so the results need no lock.
 */
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace kor::game {
namespace {

using testing::TerrainFileWriter;
using testing::TerrainRecordSpec;

// Builders on several threads over one shared input (its files, floor definitions and material
// records) and their own thread's tile shapes: every thread gets the same result, and the input is
// only read.
TEST(TerrainBuilderThreads, WorkersShareOneInput)
{
    TerrainFileWriter writer;
    writer.AddLevel(0, [](int r, int c) {
        TerrainRecordSpec spec;
        spec.full = true;
        spec.height = static_cast<std::int16_t>(2 + (r * 7 + c * 3) % 11);
        spec.underlay = (r + c) % 2;
        spec.colour = 0x4C40;
        if ((r + c) % 5 == 0) {
            spec.overlay = 0;
            spec.shape = static_cast<std::uint8_t>((r * 3 + c) % 12);
            spec.rotation = static_cast<std::uint8_t>(c & 3);
        }
        // Water at 20 lies above the ground everywhere, since the heights run from 2 to 12 (2 plus
        // a remainder of 11).
        if (r > 40 && c > 40) {
            spec.water = true;
            spec.waterHeight = 20;
            spec.waterOverlay = 1;
        }
        return spec;
    });
    auto input = MakeShared<TerrainBuildInput>();
    input->terrainFiles.push_back(writer.bytes);
    for (std::int32_t id : {0, 1}) {
        TerrainFloorDefinition floor;
        floor.id = id;
        // Floor 0 carries texture 3, the key of the single material record below; floor 1 carries
        // -1, which has no record.
        floor.texture = id == 0 ? 3 : -1;
        floor.colour = 0x406080C0;
        input->underlays.push_back(floor);
        input->overlays.push_back(floor);
    }
    TerrainMaterialRecord record;
    record.tintFlag = 1;
    record.tint = 64;
    input->materialRecords = {{3, record}};
    input->floorBlend = 0;

    constexpr int kThreads = 4;
    std::vector<std::vector<graphics::TerrainGpuVertex>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&input, &results, t] {
            TerrainBuilder builder;
            builder.m_input = input;
            // A run that is not ready leaves this thread's element empty, which the checks after
            // the joins report.
            if (!builder.Run(static_cast<std::uint32_t>(t)).IsReady())
                return;
            const auto* result = dynamic_cast<const TerrainBuildResult*>(builder.m_workResult.Get());
            if (result && result->levels[0])
                results[static_cast<std::size_t>(t)] = result->levels[0]->vertices;
            builder.m_input.Reset();
            builder.m_workResult.Reset();
        });
    for (std::thread& thread : threads)
        thread.join();
    // Thread 0 is the reference. Without this check, four empty results would count as equal.
    ASSERT_FALSE(results[0].empty());
    for (int t = 1; t < kThreads; ++t) {
        ASSERT_EQ(results[static_cast<std::size_t>(t)].size(), results[0].size());
        // The vertices must agree in order and in every byte, not just within a tolerance.
        EXPECT_EQ(std::memcmp(results[static_cast<std::size_t>(t)].data(), results[0].data(),
                              results[0].size() * sizeof(graphics::TerrainGpuVertex)),
                  0);
    }
    EXPECT_EQ(input->floorBlend, 0);
}

}  // namespace
}  // namespace kor::game
