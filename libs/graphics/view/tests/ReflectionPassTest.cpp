/*
 * Checks what the reflection pass draws, in what order and with which blend states, and how the
 * renderer sets it up. Named probe items go into two bucket tables, one for the water clamp and
 * one for the main reflection draws. Render reads both tables, and the log is compared with the
 * expected sequence. The second test builds a renderer of its own and inspects the pass made by
 * InitPasses.
 */
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/ReflectionPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

class ReflectionPassTest : public ::testing::Test {
protected:
    ReflectionPassTest() { m_list.m_viewports.push_back(render::Viewport{0, 0, 64, 48, 0.0f, 1.0f}); }
    // Empties the buckets while the items they point to are still alive; m_items is destroyed only
    // after this body has run.
    ~ReflectionPassTest() override { DrawList::ClearBuckets(m_tables); }

    // Keeps the item alive in m_items and puts only a raw pointer in the bucket, with the item's
    // name as its trace in the log.
    void Add(std::uint32_t table, std::uint32_t bucket, std::uint64_t key, const std::string& name)
    {
        m_items.push_back(std::make_unique<testing::PresetProbeItem>(name, &m_log, &m_expectedTarget));
        m_tables[table][bucket].Add(key, m_items.back().get(), &m_source);
    }

    testing::ScopedStateLibrary m_library;
    std::vector<std::string> m_log;
    testing::DescribedTarget m_scene{64, 48, 1, 17};
    Renderer m_renderer;
    EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    testing::RecordingObject m_source{"s"};
    std::vector<std::unique_ptr<testing::PresetProbeItem>> m_items;
    const render::RenderTarget_OGL* m_expectedTarget = nullptr;
};

TEST_F(ReflectionPassTest, DrawsTheMarkedWaterClampThenTheSixMainBucketsWithTheirBlends)
{
    constexpr std::uint64_t kClamp = ReflectionPass::kWaterClampKeyBit;
    // Of these four entries only those in bucket 3 with the key bit set are drawn. Key 5 is added
    // before key 1, so seeing clamp-a first shows that this bucket is not sorted.
    Add(PassType_ReflectionWaterClamp, 3, kClamp | 5, "clamp-a");
    Add(PassType_ReflectionWaterClamp, 3, 1, "clamp-unmarked");
    Add(PassType_ReflectionWaterClamp, 3, kClamp | 1, "clamp-b");
    Add(PassType_ReflectionWaterClamp, 2, kClamp, "clamp-other-bucket");
    for (std::uint32_t b = 0; b < 13; ++b)
        Add(PassType_Reflection, b, 7, "main-" + std::to_string(b));

    ReflectionPass pass;
    pass.SetEnabled(true);
    m_list.m_occlusion = false;
    render::DrawState state;
    // Render is called here without Begin, so the target has to be bound by hand, and the probes
    // are told to expect the same one.
    state.GetOutputState()->SetRenderTarget(m_scene.target.Get());
    m_expectedTarget = m_scene.target.Get();
    // Render switches blend states between buckets, so the pointer is kept to show that the
    // pipeline state is put back afterwards.
    const render::PipelineState* before = state.m_pipelineState;
    pass.Render(m_renderer, state, m_registry, m_list, m_tables);
    EXPECT_EQ(state.m_pipelineState, before);  // left as it came for End
    state.Release();

    // The clamp keeps its vector order; the blended buckets come after the opaque ones, 2 after 3
    // and 4; buckets 6 to 12 are not drawn.
    const std::vector<std::string> expected = {"clamp-a b0 r2 d3", "clamp-b b0 r2 d3", "main-0 b10 r0 d0",
                                               "main-1 b0 r0 d0",  "main-3 b2 r0 d0",  "main-4 b5 r0 d0",
                                               "main-2 b2 r0 d0",  "main-5 b5 r0 d0"};
    EXPECT_EQ(m_log, expected);

    pass.SubmitBuckets(m_tables);
    // One item from each of the 13 main buckets is submitted. The four water clamp entries are
    // not, which the pass type check below confirms.
    EXPECT_EQ(m_source.m_submitted.size(), 13u);
    for (const auto& [passType, item] : m_source.m_submitted)
        EXPECT_EQ(passType, PassType_Reflection);
}

TEST_F(ReflectionPassTest, TheRendererEnablesItsPassWithASmallTallOcclusionBuffer)
{
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.registerWithDevice = false;
    Renderer renderer(std::move(setup));
    // The pass pointer is set up by this call, so it must come before any access to
    // m_reflectionPass.
    renderer.InitPasses();
    ASSERT_NE(renderer.m_reflectionPass, nullptr);
    ReflectionPass& pass = *renderer.m_reflectionPass;
    EXPECT_TRUE(pass.IsEnabled());
    EXPECT_EQ(pass.GetOcclusionBuffer().GetWidth(), 32u);
    EXPECT_EQ(pass.GetOcclusionBuffer().GetHeight(), 96u);
    EXPECT_STREQ(pass.GetName(), "ReflectionOcclusion");
    EXPECT_EQ(pass.GetPassType(), PassType_Reflection);

    // Begin is the main target's: nothing without a viewport.
    RenderList empty;
    render::DrawState state;
    EXPECT_FALSE(pass.Begin(state, nullptr, m_registry, empty, m_tables));
    state.Release();
}

}  // namespace
}  // namespace kor::graphics
