/*
 * Lets four threads query one shared OcclusionBuffer at once and compares its accumulated counters
 * with the exact number of calls, so a lost update shows up as a count that is too low.
 */
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/RenderList.h"
#include "hal/render/TextureFormat.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

TEST(OcclusionConcurrencyTest, FourThreadsTestingOneBufferCountEveryAnswer)
{
    OcclusionBuffer buffer;
    buffer.Resize(96, 54);
    // The near box sits around 1000 on each axis, so none of the three test boxes touches it.
    buffer.SetNearBox({{1000, 1000, 1000}, {1001, 1001, 1001}});
    std::vector<float> grid(96 * 54, 0.5f);
    grid[0] = 0.0f;
    buffer.ConvertReadback(grid.data(), grid.size() * sizeof(float), render::TextureFormat_R32F, 1);
    RenderList list;
    // Identity camera: one box in front of the grid, one behind it, one beside the view.
    const math::AABB boxes[3] = {{{0.1f, 0.1f, -0.5f}, {0.3f, 0.3f, 0.5f}},
                                 {{0.1f, 0.1f, 0.5f}, {0.3f, 0.3f, 0.9f}},
                                 {{1.5f, 0.1f, 0.5f}, {1.8f, 0.3f, 0.9f}}};
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                for (const math::AABB& box : boxes)
                    buffer.IsVisible(box, list, nullptr, 1.0f);
            }
        });
    }
    // The counters are read only after the joins, when no thread can still be adding to them.
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads x 2000 rounds x 3 boxes give 24000 tests; two answers per round give 16000.
    EXPECT_EQ(buffer.m_accumulated[OcclusionBuffer::Stat_Tests], 4u * kRounds * 3);
    EXPECT_EQ(buffer.m_accumulated[OcclusionBuffer::Stat_Reached], 4u * kRounds * 2);
    EXPECT_EQ(buffer.m_accumulated[OcclusionBuffer::Stat_Visible], 4u * kRounds * 2);
}

}  // namespace
}  // namespace kor::graphics
