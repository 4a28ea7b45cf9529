/*
 * Tests carrying the depths of one camera's occlusion grid over into another camera's. The fixture
 * holds a source and a target buffer, two cameras and a thread pool. A test feeds the source a
 * grid stamped with a frame and calls Run with that frame or one soon after. Run posts a job to
 * the pool, and its cells reach the target at the next Run, where they are compared with a slow
 * reference written here. Further tests cover stale sources, merging, the filter square and
 * destruction with a job still out.
 */
#include "core/threadpool/ThreadPool.h"
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/OcclusionReprojector.h"
#include "graphics/view/RenderList.h"
#include "hal/render/TextureFormat.h"
#include "graphics/view/testing/RecordingKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

RenderList Camera(const math::Vector3& eye, const math::Vector3& target, bool orthographic)
{
    math::Matrix4 view, projection;
    math::LookAtMatrix(view, eye, target, {0, 1, 0}, 0.0f);
    if (orthographic)
        math::Matrix4::Orthographic(projection, -60, 60, -40, 40, 1, 300, true);
    else
        math::PerspectiveMatrix(projection, 1.1f, 16.0f / 9.0f, 1.0f, 300.0f, true);
    return testing::CameraList(view, projection);
}

// Point p through m as a column vector, terms summed from group 0 up.
void Apply(const math::Matrix4& m, const float in[4], float out[4])
{
    for (int j = 0; j < 4; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i)
            sum += m.m[i][j] * in[i];
        out[j] = sum;
    }
}

// The reprojection written out from its rules: every source cell unprojected with the source
// camera, projected with the target camera, the farthest landing value kept, then each cell
// replaced by the farthest value of the filter square around it.
std::vector<float> ReferenceReprojection(const std::vector<float>& source, std::uint32_t sw, std::uint32_t sh,
                                         const RenderList& from, const RenderList& to, std::uint32_t tw,
                                         std::uint32_t th, bool orthographic, int filter)
{
    math::Matrix4 inverseProjection = from.m_view.projection;
    math::Matrix4 inverseView = from.m_view.view;
    math::Matrix4Inverse(inverseProjection);
    math::Matrix4Inverse(inverseView);
    // 2 marks a cell where nothing has landed. It lies above the depth range of 0 to 1, so the min
    // below replaces it at the first landing.
    std::vector<float> landed(tw * th, 2.0f);
    for (std::uint32_t r = 0; r < sh; ++r) {
        for (std::uint32_t c = 0; c < sw; ++c) {
            // A cell stands for its upper left corner, not its centre: column 48 of 96 gives x = 0
            // and row 0 gives y = 1. The depth is turned back from its reversed form, so 0.02
            // becomes 0.96.
            const float ndc[4] = {static_cast<float>(c) / static_cast<float>(sw) * 2.0f - 1.0f,
                                  (1.0f - static_cast<float>(r) / static_cast<float>(sh)) * 2.0f - 1.0f,
                                  (1.0f - source[r * sw + c]) * 2.0f - 1.0f, 1.0f};
            float viewPoint[4], world[4], clip[4];
            Apply(inverseProjection, ndc, viewPoint);
            for (int k = 0; k < 3; ++k)
                viewPoint[k] /= viewPoint[3];
            viewPoint[3] = 1.0f;
            Apply(inverseView, viewPoint, world);
            Apply(to.m_view.viewProjection, world, clip);
            if (!orthographic) {
                for (int k = 0; k < 3; ++k)
                    clip[k] /= clip[3];
            }
            const float x = (clip[0] + 1.0f) * 0.5f, y = (clip[1] + 1.0f) * 0.5f, z = (clip[2] + 1.0f) * 0.5f;
            // The open ends differ because y is flipped to get the row. With 32 x 32 cells x = 1
            // would give column 32 and y = 0 row 32, both one past the end, while x = 0 and y = 1
            // give index 0.
            if (x < 0.0f || x >= 1.0f || y <= 0.0f || y > 1.0f)
                continue;
            const auto column = static_cast<std::uint32_t>(x * static_cast<float>(tw));
            const auto row = static_cast<std::uint32_t>(static_cast<float>(th) * (1.0f - y));
            float& cell = landed[row * tw + column];
            cell = std::min(cell, 1.0f - z);
        }
    }
    std::vector<float> out(tw * th);
    const int half = filter / 2;
    for (int r = 0; r < static_cast<int>(th); ++r) {
        for (int c = 0; c < static_cast<int>(tw); ++c) {
            float farthest = 2.0f;
            // An even filter reaches one cell further up and left: 3 covers the offsets -1..1, 4
            // covers -2..1, and 1 is the cell alone. Neighbours past the border are left out.
            for (int dr = -half; dr < filter - half; ++dr) {
                for (int dc = -half; dc < filter - half; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr >= 0 && cc >= 0 && rr < static_cast<int>(th) && cc < static_cast<int>(tw))
                        farthest = std::min(farthest, landed[rr * tw + cc]);
                }
            }
            out[r * tw + c] = farthest;
        }
    }
    return out;
}

// Reversed depths; the source's default range puts its points 40 to 190 units ahead of its camera.
std::vector<float> RandomGrid(std::uint32_t cells, unsigned seed, float lo = 0.002f, float hi = 0.02f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> depth(lo, hi);
    std::vector<float> grid(cells);
    for (float& v : grid)
        v = depth(random);
    return grid;
}

void ExpectGridNear(const std::vector<float>& got, const std::vector<float>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1e-5f) << "cell " << i;
}

class OcclusionReprojectorTest : public ::testing::Test {
protected:
    OcclusionReprojectorTest()
    {
        m_source.Resize(96, 54);
        m_target.Resize(32, 32);
    }

    void FeedSource(const std::vector<float>& grid, std::uint32_t frame)
    {
        m_source.ConvertReadback(grid.data(), grid.size() * sizeof(float), render::TextureFormat_R32F, frame);
        // A refused grid leaves the old frame in place, so the stamp shows whether this one was
        // taken in.
        ASSERT_EQ(m_source.m_lastUpdateFrame, frame);
    }

    OcclusionReprojector::Inputs Inputs(std::uint32_t frame, bool targetHasReadback = false)
    {
        OcclusionReprojector::Inputs in;
        in.target = &m_target;
        in.source = &m_source;
        in.pool = &m_pool;
        in.sourceSnapshot = &m_from;
        in.list = &m_to;
        in.targetHasReadback = targetHasReadback;
        in.targetSnapshot = &m_targetSnapshot;
        in.frameNumber = frame;
        return in;
    }

    std::vector<float> TargetGrid() const
    {
        const float* grid = m_target.GetCurrentGrid();
        return std::vector<float>(grid, grid + 32 * 32);
    }

    // With a single worker one blocked task holds up every job behind it, which the destruction
    // test relies on.
    ThreadPool m_pool{1, "OcclusionTest"};
    OcclusionBuffer m_source;
    OcclusionBuffer m_target;
    RenderList m_from = Camera({0, 20, -60}, {0, 0, 40}, false);
    RenderList m_to = Camera({10, 22, -55}, {5, 0, 40}, false);
    RenderList m_targetSnapshot;
};

TEST_F(OcclusionReprojectorTest, ResultsArriveOneFrameLaterAndMatchTheReference)
{
    struct Case {
        bool orthographic;
        std::uint32_t filter;
    };
    for (const Case& c : {Case{false, 3}, Case{true, 1}, Case{false, 1}}) {
        SCOPED_TRACE(c.orthographic ? "orthographic" : "perspective");
        m_to = c.orthographic ? Camera({0, 120, -20}, {0, 0, 40}, true) : Camera({8, 25, -58}, {5, 0, 40}, false);
        OcclusionReprojector reprojector(c.filter, c.orthographic);
        const std::vector<float> first = RandomGrid(96 * 54, 1), second = RandomGrid(96 * 54, 2);
        FeedSource(first, 100);
        // From the second case on the target still holds the result of the case before, so the
        // zeros below prove that a new reprojector clears it.
        reprojector.Run(Inputs(100));
        EXPECT_TRUE(reprojector.IsReady());
        // Nothing taken in yet: a target without a grid of its own is cleared.
        EXPECT_EQ(TargetGrid(), std::vector<float>(32 * 32, 0.0f));
        EXPECT_EQ(m_target.GetSmallestValue(), 0.0f);

        FeedSource(second, 101);
        // This run takes in the job posted at frame 100 and posts one for the second grid. The
        // test does not wait between the runs, so it relies on Run to have the earlier job
        // finished before its cells are used.
        reprojector.Run(Inputs(101));
        const std::vector<float> expectFirst =
            ReferenceReprojection(first, 96, 54, m_from, m_to, 32, 32, c.orthographic, static_cast<int>(c.filter));
        ExpectGridNear(TargetGrid(), expectFirst);
        // The stamp is the frame in which the cells were taken in, although their depths were fed
        // at frame 100.
        EXPECT_EQ(m_target.m_lastUpdateFrame, 101u);
        EXPECT_FLOAT_EQ(m_target.GetSmallestValue(), *std::min_element(expectFirst.begin(), expectFirst.end()));
        // Something landed: the test would say nothing were every cell still empty.
        EXPECT_LT(m_target.GetSmallestValue(), 1.0f);

        reprojector.Run(Inputs(102));
        const std::vector<float> expectSecond =
            ReferenceReprojection(second, 96, 54, m_from, m_to, 32, 32, c.orthographic, static_cast<int>(c.filter));
        ExpectGridNear(TargetGrid(), expectSecond);
    }
}

// At frame 204 the source is 4 frames old and the run goes ahead, with slot 0 busy until a later
// Run collects or drops its job. At 205 both slots are freed, so depths from before the gap cannot
// reach the target afterwards.
TEST_F(OcclusionReprojectorTest, StaleSourceStopsAndDropsPendingResults)
{
    OcclusionReprojector reprojector(3, false);
    FeedSource(RandomGrid(96 * 54, 3), 200);
    reprojector.Run(Inputs(204));
    EXPECT_TRUE(reprojector.IsReady());
    EXPECT_TRUE(reprojector.IsSlotBusy(0));
    const std::vector<float> before = TargetGrid();
    // Exactly 5 frames old counts as stale.
    reprojector.Run(Inputs(205));
    EXPECT_FALSE(reprojector.IsReady());
    EXPECT_FALSE(reprojector.IsSlotBusy(0));
    EXPECT_FALSE(reprojector.IsSlotBusy(1));
    EXPECT_EQ(TargetGrid(), before);
    // A source that never accepted a grid is not used either.
    OcclusionBuffer empty;
    empty.Resize(96, 54);
    OcclusionReprojector::Inputs in = Inputs(201);
    in.source = &empty;
    reprojector.Run(in);
    EXPECT_FALSE(reprojector.IsReady());
}

// The target's own depths lie in 0.2..0.9, and merging takes the larger, that is the nearer, value
// of each cell. The stamp stays at 300, the frame of the target's own read-back.
TEST_F(OcclusionReprojectorTest, MergeKeepsTheLargerValueOfTheTargetsOwnGrid)
{
    OcclusionReprojector reprojector(3, false);
    std::vector<float> own = RandomGrid(32 * 32, 4, 0.2f, 0.9f);
    m_target.ConvertReadback(own.data(), own.size() * sizeof(float), render::TextureFormat_R32F, 300);
    FeedSource(RandomGrid(96 * 54, 5), 300);
    reprojector.Run(Inputs(301, true));
    // The target keeps its own grid while the first job is out.
    EXPECT_EQ(TargetGrid(), own);
    reprojector.Run(Inputs(302, true));
    // A merging job starts from empty-at-the-far-plane cells, so the larger value is always the own one.
    EXPECT_EQ(TargetGrid(), own);
    EXPECT_EQ(m_target.m_lastUpdateFrame, 300u);
    // The merged cells are all about 0.2 or more, yet the smallest value is 0, so after a merge it
    // is a lower bound and not the exact minimum. That errs towards visible, as a box over the
    // whole grid shows when it is nearer than this value.
    EXPECT_EQ(m_target.GetSmallestValue(), 0.0f);
}

// The depths 0.875 and 0.125 and the eighths of the grid are exact in binary, so the results can
// be compared without a tolerance.
TEST(OcclusionReprojectionJobTest, DilationSpreadsADeepCellOverItsFilterSquare)
{
    // Identity cameras on an 8 x 8 grid map each cell onto itself exactly.
    struct Case {
        std::uint32_t filter;
        int row, column;
        int r0, r1, c0, c1;  // the square expected to hold the deep value
    };
    // With filter 4 each cell reads the offsets -2..1, so a deep value at 4 reaches cells 3..6,
    // one further down and right than up and left. At the corner (0, 0) the square of filter 3 is
    // cut to 0..1.
    for (const Case& c : {Case{3, 4, 3, 3, 5, 2, 4}, Case{3, 0, 0, 0, 1, 0, 1}, Case{1, 4, 3, 4, 4, 3, 3},
                          Case{4, 4, 4, 3, 6, 3, 6}}) {
        SCOPED_TRACE(c.filter);
        std::vector<float> source(64, 0.875f), work(64), output(64);
        source[c.row * 8 + c.column] = 0.125f;
        OcclusionReprojector::Job job;
        job.source = source.data();
        job.sourceWidth = job.sourceHeight = job.width = job.height = 8;
        job.filterSize = c.filter;
        job.work = work.data();
        job.output = output.data();
        EXPECT_EQ(OcclusionReprojector::Reproject(job), 0.125f);
        for (int r = 0; r < 8; ++r) {
            for (int col = 0; col < 8; ++col) {
                const bool deep = r >= c.r0 && r <= c.r1 && col >= c.c0 && col <= c.c1;
                EXPECT_EQ(output[r * 8 + col], deep ? 0.125f : 0.875f) << r << ", " << col;
            }
        }
    }
}

TEST_F(OcclusionReprojectorTest, DestructionWaitsForARunningJob)
{
    auto reprojector = std::make_unique<OcclusionReprojector>(3, false);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // The only worker is held, so the job posted below cannot have run when destruction starts.
    auto held = m_pool.Submit([opened] { opened.wait(); });
    FeedSource(RandomGrid(96 * 54, 6), 400);
    reprojector->Run(Inputs(400));
    std::atomic<bool> destroying{false};
    // Destruction runs on a second thread because it has to block until the job ends, and the job
    // is stuck behind the gate. With reset called on this thread, nobody would be left to open the
    // gate and the test would hang.
    std::thread destroyer([&] {
        destroying = true;
        reprojector.reset();
    });
    while (!destroying)
        std::this_thread::yield();
    gate.set_value();
    destroyer.join();
    held.get();
}

}  // namespace
}  // namespace kor::graphics
