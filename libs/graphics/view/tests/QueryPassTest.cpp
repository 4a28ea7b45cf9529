/*
 * Exercises the occlusion query pass, from choosing a mode to drawing its buckets. The mode
 * follows the query batches registered with the renderer, and it decides whether the pass idles,
 * uses a depth of its own or borrows the depth of the scene. A run goes through Prepare, Begin and
 * Render in that order, and Render happens only if Begin answers true. Probe items in the bucket
 * tables append to a shared log as they draw, so the log shows which buckets were drawn and in
 * what order.
 */
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/QueryPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/queries/GpuQuery.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::DescribedTarget;

// A scene object that owns a batch of occlusion queries it has registered with the renderer.
class QueryOwningObject {
public:
    // Leaves two references to the batch, one here and one in the renderer's list. The reference
    // held here is what makes the batch count as owned; one held by the renderer alone leaves the
    // pass idle.
    QueryOwningObject(Renderer& renderer, bool active) : m_batch(kor::MakeShared<OcclusionQueryBatch>())
    {
        m_batch->m_active = active;
        m_batch->m_queries.Initialise(render::GpuQuery::AnySamplesPassed, 1);
        renderer.m_queryBatches.push_back(m_batch);
    }
    void Forget() { m_batch.Reset(); }

private:
    kor::shared_ptr<OcclusionQueryBatch> m_batch;
};

class QueryPassTest : public ::testing::Test {
protected:
    QueryPassTest()
    {
        // The offset and size differ on purpose from the 64 by 48 scene target, so a test can tell
        // which of the two Begin used.
        m_list.m_viewports.push_back(render::Viewport{2, 3, 40, 30, 0.0f, 1.0f});
        m_list.m_occlusion = false;
    }
    // The buckets hold raw pointers into m_items. Clearing them in the destructor body happens
    // while the items still exist, since members are destroyed only afterwards.
    ~QueryPassTest() override { DrawList::ClearBuckets(m_tables); }

    void FillAllBuckets()
    {
        for (std::uint32_t b = 0; b < 13; ++b) {
            // The larger key goes in first, so a log with 10 before 30 proves sorting by key
            // rather than insertion order.
            for (std::uint64_t key : {30u, 10u}) {
                const std::string name = std::to_string(b) + ":" + std::to_string(key);
                // The item receives the address of m_expectedTarget, not its value, so a target
                // chosen after the buckets are filled is still the one it sees.
                m_items.push_back(std::make_unique<testing::PresetProbeItem>(name, &m_log, &m_expectedTarget));
                m_tables[PassType_Query][b].Add(key, m_items.back().get(), &m_source);
            }
        }
    }
    // Prepare, Begin and Render as a stage runs them; answers Begin.
    bool RunPass(QueryPass& pass, const RenderList& list)
    {
        pass.Prepare(m_renderer, m_registry, list, m_tables);
        render::DrawState state;
        const bool began = pass.Begin(state, nullptr, m_registry, list, m_tables);
        if (began) {
            // Has to be set before Render, because the items draw there and look at the target
            // through this pointer.
            m_expectedTarget = pass.GetPassTarget();
            pass.Render(m_renderer, state, m_registry, list, m_tables);
        }
        // Runs whether or not Begin succeeded, so states taken during a refused Begin are let go
        // as well.
        state.Release();
        return began;
    }

    // Declared first, so it is constructed before the renderer, registry and tables and destroyed
    // after them.
    testing::ScopedStateLibrary m_library;
    std::vector<std::string> m_log;
    DescribedTarget m_scene{64, 48, 1, 17};
    Renderer m_renderer;
    EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    testing::RecordingObject m_source{"s"};
    std::vector<std::unique_ptr<testing::PresetProbeItem>> m_items;
    const render::RenderTarget_OGL* m_expectedTarget = nullptr;
};

TEST_F(QueryPassTest, IdlesUntilSomeOwnerHoldsAQueryBatch)
{
    QueryPass pass;
    m_renderer.m_gbuffer = m_scene.target;
    FillAllBuckets();
    // A batch only the renderer holds leaves the pass idle: nothing drawn, no depth target.
    m_renderer.m_queryBatches.push_back(kor::MakeShared<OcclusionQueryBatch>());
    // This pass is a local one, not the renderer's own, so the mode must be copied over by hand
    // after each BeginFrame.
    m_renderer.BeginFrame(0.0);
    pass.SetMode(m_renderer.GetQueryMode());
    EXPECT_FALSE(RunPass(pass, m_list));
    EXPECT_TRUE(m_log.empty());
    EXPECT_FALSE(pass.GetOcclusionDepth());
    EXPECT_EQ(pass.GetTargetWidth(), 0);

    // An owner holding an idle batch: the pass tests against the scene's depth (mode 2).
    QueryOwningObject owner(m_renderer, false);
    m_renderer.BeginFrame(0.0);
    pass.SetMode(m_renderer.GetQueryMode());
    EXPECT_EQ(pass.GetMode(), 2);
    EXPECT_TRUE(RunPass(pass, m_list));
    // Comparing the pointers shows that the pass shares the scene's depth texture and does not
    // work on a copy.
    EXPECT_EQ(pass.GetPassTarget()->GetDepthStencilTexture(), m_scene.depth.get());
    EXPECT_FALSE(m_log.empty());

    // The owner lets go: idle again, and the borrowed scene depth is let go in the next Prepare.
    owner.Forget();
    m_renderer.BeginFrame(0.0);
    pass.SetMode(m_renderer.GetQueryMode());
    // The draws of the previous run are still in the log and would hide the result of the idle
    // run.
    m_log.clear();
    EXPECT_FALSE(RunPass(pass, m_list));
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(pass.GetPassTarget()->GetDepthStencilTexture(), nullptr);
    EXPECT_STREQ(pass.GetName(), "QueryOcclusion");
    EXPECT_EQ(pass.GetPassType(), PassType_Query);
}

TEST_F(QueryPassTest, BeginNeedsAViewportInEveryMode)
{
    m_renderer.m_gbuffer = m_scene.target;
    RenderList empty;
    for (std::int32_t mode : {0, 1, 2}) {
        // A fresh pass for each mode keeps targets from one mode out of the next.
        QueryPass pass;
        pass.SetMode(mode);
        EXPECT_FALSE(RunPass(pass, empty)) << mode;
    }
    // Mode 1 without a pool that delivers falls back to the own target, which has no depth.
    QueryPass fallback;
    fallback.SetMode(1);
    EXPECT_FALSE(fallback.EnsureOcclusionDepth(m_renderer));
    EXPECT_FALSE(RunPass(fallback, m_list));
    // After its resources are released the pass has no target and never begins.
    QueryPass released;
    released.SetMode(2);
    // RunPass calls Prepare again, so the check below also shows that Prepare does not bring the
    // released target back.
    released.ReleaseResources();
    EXPECT_EQ(released.GetPassTarget(), nullptr);
    EXPECT_FALSE(RunPass(released, m_list));
}

TEST_F(QueryPassTest, DrawsTheFirstFourBucketsUntestedThenTheQueryBucketIntoTheSceneDepth)
{
    QueryPass pass;
    m_renderer.m_gbuffer = m_scene.target;
    pass.SetMode(2);
    FillAllBuckets();

    // The steps are written out instead of using RunPass, because the output state has to be read
    // after Begin and before Release.
    pass.Prepare(m_renderer, m_registry, m_list, m_tables);
    render::DrawState state;
    ASSERT_TRUE(pass.Begin(state, nullptr, m_registry, m_list, m_tables));
    // The whole of the depth target, not the list's viewport.
    ASSERT_EQ(state.m_outputState->m_viewports.size(), 1u);
    EXPECT_EQ(state.m_outputState->m_viewports[0].x, 0);
    EXPECT_EQ(state.m_outputState->m_viewports[0].width, 64);
    EXPECT_EQ(state.m_outputState->m_viewports[0].height, 48);
    EXPECT_EQ(pass.GetTargetWidth(), 64);
    EXPECT_EQ(pass.GetTargetHeight(), 48);
    m_expectedTarget = pass.GetPassTarget();
    pass.Render(m_renderer, state, m_registry, m_list, m_tables);
    state.Release();

    // Buckets 0 to 3 come first, then bucket 9, each with key 10 before key 30. Two items in each
    // of five buckets give these ten entries; the other eight buckets are filled but must not
    // appear.
    const std::vector<std::string> expected = {"0:10 b0 r0 d0", "0:30 b0 r0 d0", "1:10 b0 r0 d0", "1:30 b0 r0 d0",
                                               "2:10 b0 r0 d0", "2:30 b0 r0 d0", "3:10 b0 r0 d0", "3:30 b0 r0 d0",
                                               "9:10 b0 r0 d0", "9:30 b0 r0 d0"};
    EXPECT_EQ(m_log, expected);
    pass.SubmitBuckets(m_tables);
    // Submission covers all 13 buckets with two items each, 26 in total, including those Render
    // leaves out.
    EXPECT_EQ(m_source.m_submitted.size(), 13u * 2u);
}

TEST_F(QueryPassTest, TheRendererSetsTheModeOfItsOwnPassEveryFrame)
{
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.registerWithDevice = false;
    Renderer renderer(std::move(setup));
    renderer.InitPasses();
    ASSERT_NE(renderer.m_queryPass, nullptr);
    EXPECT_EQ(renderer.queryPass, renderer.m_queryPass.get());
    EXPECT_TRUE(renderer.m_queryPass->IsEnabled());
    renderer.BeginFrame(0.0);
    EXPECT_EQ(renderer.m_queryPass->GetMode(), 0);
    QueryOwningObject owner(renderer, true);
    renderer.BeginFrame(0.0);
    // An active batch gives mode 1, whereas the idle but owned batch in the first test gives mode
    // 2.
    EXPECT_EQ(renderer.m_queryPass->GetMode(), 1);
}

}  // namespace
}  // namespace kor::graphics
