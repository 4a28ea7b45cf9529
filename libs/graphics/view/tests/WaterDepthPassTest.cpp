/*
 * Checks that the water depth pass sets up its output and draws a single bucket into the water
 * target. Probe items stored in the bucket tables write the state they are drawn with to a shared
 * log. A test calls Begin to fill the draw state, then Render, then releases the state and
 * compares the log. SubmitBuckets is a separate path that reports items to their source instead of
 * drawing them.
 */
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/WaterDepthPass.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::DescribedTarget;

// Draws log "<name> b<blend> r<raster> d<depth-stencil> <target>" with the preset numbers the
// draw state points at and "water" when drawing into the water target.
class WaterDepthProbeItem final : public DrawObject {
public:
    // The log and the target are borrowed pointers, so both must outlive the item.
    WaterDepthProbeItem(std::string name, std::vector<std::string>* log, render::RenderTarget_OGL* water)
        : m_name(std::move(name)), m_log(log), m_water(water)
    {
    }
    void Release() override {}
    void Draw(Renderer&, render::DrawState& state, const RenderList&, std::uint32_t, EffectRegistry&) override
    {
        const render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
        const render::PipelineState* pipeline = state.m_pipelineState;
        // Subtracting the start of the library's array turns a state pointer into its preset
        // number, and null becomes -1. This holds as long as the pipeline points into those
        // arrays. The lambda is generic because the three arrays have different element types.
        const auto index = [](const auto* entry, const auto* first) { return entry ? long(entry - first) : -1L; };
        const long blend = pipeline ? index(pipeline->m_blend, library->m_blendStates) : -1;
        const long raster = pipeline ? index(pipeline->m_raster, library->m_rasterStates) : -1;
        const long depth = pipeline ? index(pipeline->m_depthStencil, library->m_depthStencilStates) : -1;
        const bool water = state.m_outputState != nullptr && state.m_outputState->m_renderTarget == m_water;
        m_log->push_back(m_name + " b" + std::to_string(blend) + " r" + std::to_string(raster) + " d" +
                         std::to_string(depth) + (water ? " water" : " elsewhere"));
    }

    std::string m_name;
    std::vector<std::string>* m_log;
    render::RenderTarget_OGL* m_water;
};

// Keeps the global state library alive for the length of a test, taking its mutex around both
// creation and deletion.
class WaterDepthStateLibrary {
public:
    WaterDepthStateLibrary()
    {
        std::lock_guard<std::mutex> lock(render::RenderStateLibrary::GetMutex());
        // The pointer is not kept here: the new library is reached through Get(), which is also
        // how the destructor finds it to delete it.
        new render::RenderStateLibrary();
    }
    ~WaterDepthStateLibrary()
    {
        std::lock_guard<std::mutex> lock(render::RenderStateLibrary::GetMutex());
        delete render::RenderStateLibrary::Get();
    }
};

class WaterDepthPassTest : public ::testing::Test {
protected:
    WaterDepthPassTest()
    {
        // Two viewports with different numbers, so a test can tell which one the pass took.
        m_list.m_viewports.push_back(render::Viewport{2, 3, 40, 30, 0.0f, 1.0f});
        m_list.m_viewports.push_back(render::Viewport{0, 0, 64, 64, 0.0f, 1.0f});
        m_pass.SetTarget(m_water.target);
    }
    // Empties the buckets while the items and the source they refer to still exist; members are
    // destroyed after this body.
    ~WaterDepthPassTest() override { DrawList::ClearBuckets(m_tables); }

    // First member, so the library exists before the pass and the renderer are built and goes away
    // after them.
    WaterDepthStateLibrary m_library;
    std::vector<std::string> m_log;
    Renderer m_renderer;
    EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    DescribedTarget m_water{0, 0, 1, 17};
    WaterDepthPass m_pass;
    testing::RecordingObject m_source{"s"};
    std::vector<std::unique_ptr<WaterDepthProbeItem>> m_items;
};

// A refused Begin must leave the draw state without an output, which is why the two failing cases
// use a fresh state and need no Release.
TEST_F(WaterDepthPassTest, BeginNeedsATargetAndAViewportAndTakesTheFirstViewportOnly)
{
    {
        WaterDepthPass noTarget;
        render::DrawState state;
        EXPECT_FALSE(noTarget.Begin(state, nullptr, m_registry, m_list, m_tables));
        EXPECT_EQ(state.m_outputState, nullptr);
    }
    {
        RenderList empty;
        render::DrawState state;
        EXPECT_FALSE(m_pass.Begin(state, nullptr, m_registry, empty, m_tables));
        EXPECT_EQ(state.m_outputState, nullptr);
    }
    render::DrawState state;
    ASSERT_TRUE(m_pass.Begin(state, nullptr, m_registry, m_list, m_tables));
    ASSERT_NE(state.m_outputState, nullptr);
    EXPECT_EQ(state.m_outputState->m_renderTarget, m_water.target.Get());
    // The list holds two viewports but the output gets the one at (2, 3), sized 40 by 30.
    ASSERT_EQ(state.m_outputState->m_viewports.size(), 1u);
    EXPECT_EQ(state.m_outputState->m_viewports[0].x, 2);
    EXPECT_EQ(state.m_outputState->m_viewports[0].width, 40);
    state.Release();
    EXPECT_STREQ(m_pass.GetName(), "WaterDepthPass_OcclusionRT");
    EXPECT_EQ(m_pass.GetPassType(), PassType_WaterDepth);
}

TEST_F(WaterDepthPassTest, OnlyTheWaterBucketIsDrawnInKeyOrderThoughSubmitVisitsAll)
{
    for (std::uint32_t b = 0; b < 13; ++b) {
        // Keys are added as 30, 10, 20, so the logged order 10, 20, 30 comes from sorting and not
        // from insertion.
        for (std::uint64_t key : {30u, 10u, 20u}) {
            const std::string name = std::to_string(b) + ":" + std::to_string(key);
            m_items.push_back(std::make_unique<WaterDepthProbeItem>(name, &m_log, m_water.target.Get()));
            m_tables[PassType_WaterDepth][b].Add(key, m_items.back().get(), &m_source);
        }
    }

    render::DrawState state;
    ASSERT_TRUE(m_pass.Begin(state, nullptr, m_registry, m_list, m_tables));
    m_pass.Render(m_renderer, state, m_registry, m_list, m_tables);
    state.Release();
    // Of the 39 items stored, the three in bucket 7 are drawn, with preset 0 for blend, raster and
    // depth-stencil.
    const std::vector<std::string> expected = {"7:10 b0 r0 d0 water", "7:20 b0 r0 d0 water", "7:30 b0 r0 d0 water"};
    EXPECT_EQ(m_log, expected);

    // Submitting covers the 13 buckets with 3 items each, including the 12 buckets that Render
    // skips.
    m_pass.SubmitBuckets(m_tables);
    EXPECT_EQ(m_source.m_submitted.size(), 13u * 3u);
    for (const auto& [passType, item] : m_source.m_submitted)
        EXPECT_EQ(passType, PassType_WaterDepth);
}

}  // namespace
}  // namespace kor::graphics
