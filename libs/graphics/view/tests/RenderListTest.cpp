/*
 * Covers the render list, which holds the passes, viewports, clear values and view of one
 * rendering, and the draw list that runs it. AddPass records a pass and sets its bit in the list's
 * mask. DrawList then prepares the selected passes and executes them, filling the view transform
 * block on the way. Recording passes write their calls to a log, so the tests can compare the
 * exact sequence. Others check copying, the return of pooled states and the depth parameters
 * derived from a projection.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/state/StatePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::RecordingPass;

// The factory knows a single feature and answers null for the rest, so these tests can rely on the
// view transforms effect and no other.
std::unique_ptr<EffectRegistry> MakeRegistry()
{
    return std::make_unique<EffectRegistry>(
        [](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS))
                return std::make_unique<ViewTransformsEffect>();
            return nullptr;
        },
        false);
}

// Use it only with a registry from MakeRegistry: the cast is unchecked and the result is
// dereferenced without a null test.
ViewTransformsEffect& ViewEffect(EffectRegistry& registry)
{
    return *static_cast<ViewTransformsEffect*>(registry.GetEffect(static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS)));
}

TEST(RenderListTest, DefaultsAreTheDocumentedOnes)
{
    RenderList list;
    // An assertion rather than an expectation, because the next lines read element 0.
    ASSERT_EQ(list.m_clearColours.size(), 1u);
    EXPECT_EQ(list.m_clearColours[0].rgba[0], 0.0f);
    EXPECT_EQ(list.m_clearColours[0].rgba[3], 1.0f);
    EXPECT_EQ(list.m_clearMask, 0x4000);
    EXPECT_EQ(list.m_clearDepth, 1.0f);
    EXPECT_EQ(list.m_clearStencil, 0);
    EXPECT_TRUE(list.m_viewports.empty());
    EXPECT_TRUE(list.m_passes.empty());
    EXPECT_EQ(list.m_passMask, 0u);
    EXPECT_EQ(list.m_clipPlaneFade[0], 0.0f);
    EXPECT_EQ(list.m_clipPlaneFade[1], 0.01f);
    EXPECT_EQ(list.m_clipPlaneFade[2], 0.0f);
    EXPECT_EQ(list.m_clipPlaneFade[3], 0.01f);
    EXPECT_FALSE(list.m_occlusion);
    EXPECT_EQ(list.m_target, nullptr);
}

TEST(RenderListTest, NinthPassLeavesInlineStorageKeepsOrderAndSetsMaskBits)
{
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingPass>> passes;
    RenderList list;
    for (std::uint32_t i = 0; i < 9; ++i) {
        passes.push_back(std::make_unique<RecordingPass>(i, "p" + std::to_string(i), &log));
        list.AddPass(passes.back().get());
        // Eight passes fit in the inline storage, so it stays inline for i from 0 to 7 and moves
        // out on the ninth. The loop below then proves that the move kept the order.
        EXPECT_EQ(list.m_passes.IsInline(), i < 8) << i;
    }
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(list.m_passes[i], passes[i].get());
    // The pass types run from 0 to 8 and each sets the bit of its own number, which gives nine low
    // bits, 0x1FF.
    EXPECT_EQ(list.m_passMask, 0x1FFu);
}

TEST(RenderListTest, CopyFromCopiesEveryFieldAndOntoItselfChangesNothing)
{
    std::vector<std::string> log;
    RecordingPass pass(PassType_Geometry, "g", &log);
    RenderList list;
    list.m_viewports.push_back({1, 2, 30, 40, 0.0f, 1.0f});
    list.m_viewports.push_back({5, 6, 7, 8, 0.25f, 0.75f});
    render::ClearColourValue red;
    red.rgba[0] = 1.0f;
    // A new list already has one clear colour, so this becomes the second, and the checks on the
    // copy look at index 1.
    list.m_clearColours.push_back(red);
    list.AddPass(&pass);
    list.m_clearMask = 0x4100;
    list.m_clearDepth = 0.5f;
    list.m_clearStencil = 3;
    list.m_occlusion = true;
    list.m_flags = 136;
    list.m_clipPlaneFade[2] = 9.0f;
    list.m_view.position = {1.0f, 2.0f, 3.0f};

    // A copy that emptied the destination before reading the source would lose everything here,
    // since both are the same list.
    list.CopyFrom(list);
    EXPECT_EQ(list.m_viewports.size(), 2u);
    EXPECT_EQ(list.m_viewports[1].width, 7);
    EXPECT_EQ(list.m_clearColours.size(), 2u);
    EXPECT_EQ(list.m_passes.size(), 1u);
    EXPECT_EQ(list.m_clearMask, 0x4100);
    EXPECT_EQ(list.m_clearStencil, 3);
    EXPECT_EQ(list.m_flags, 136u);

    RenderList copy;
    copy.CopyFrom(list);
    ASSERT_EQ(copy.m_viewports.size(), 2u);
    EXPECT_EQ(copy.m_viewports[1], list.m_viewports[1]);
    ASSERT_EQ(copy.m_clearColours.size(), 2u);
    EXPECT_EQ(copy.m_clearColours[1].rgba[0], 1.0f);
    ASSERT_EQ(copy.m_passes.size(), 1u);
    // The copy holds the same pass pointer. Passes are not duplicated, so they must outlive each
    // list that refers to them.
    EXPECT_EQ(copy.m_passes[0], &pass);
    EXPECT_EQ(copy.m_passMask, list.m_passMask);
    EXPECT_EQ(copy.m_clearDepth, 0.5f);
    EXPECT_TRUE(copy.m_occlusion);
    EXPECT_EQ(copy.m_clipPlaneFade[2], 9.0f);
    EXPECT_EQ(copy.m_view.position.z, 3.0f);
}

struct MaskCase {
    PassMask mask;
    std::vector<std::string> expected;
};

TEST(RenderListTest, PassMaskSelectsPassesAndEachRunsPrepareBeginRenderEnd)
{
    // A mask of 0 selects everything; otherwise bit n selects passes of type n, here 3 for
    // geometry and 5 for forward lighting. Bit 9 matches neither, so nothing runs. All Prepare
    // calls come before the first Begin, and the forward pass, added twice, runs twice.
    const std::vector<MaskCase> cases = {
        {0, {"g.Prepare", "f.Prepare", "f.Prepare", "g.Begin", "g.Render", "g.End", "f.Begin", "f.Render", "f.End",
             "f.Begin", "f.Render", "f.End"}},
        {1u << 5, {"f.Prepare", "f.Prepare", "f.Begin", "f.Render", "f.End", "f.Begin", "f.Render", "f.End"}},
        {1u << 3, {"g.Prepare", "g.Begin", "g.Render", "g.End"}},
        {1u << 9, {}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.mask);
        std::vector<std::string> log;
        RecordingPass geometry(PassType_Geometry, "g", &log);
        RecordingPass forward(PassType_ForwardLighting, "f", &log);
        RenderList list;
        list.AddPass(&geometry);
        list.AddPass(&forward);
        list.AddPass(&forward);
        Renderer renderer;
        DrawList drawList(renderer, {}, 0, 0);
        auto registry = MakeRegistry();
        drawList.Render({}, list, *registry, c.mask);
        EXPECT_EQ(log, c.expected);
    }
}

TEST(RenderListTest, BeginAnsweringFalseSkipsRenderAndEndButReturnsLeasedStates)
{
    std::vector<std::string> log;
    RecordingPass pass(PassType_Reflection, "r", &log);
    pass.m_beginAnswer = false;
    pass.m_leaseInBegin = true;
    RenderList list;
    list.AddPass(&pass);
    Renderer renderer;
    DrawList drawList(renderer, {}, 0, 0);
    auto registry = MakeRegistry();
    // The live counts are taken just before Execute and compared afterwards, so states already
    // leased elsewhere do not disturb the result.
    const std::size_t inputs = render::GetVertexInputStatePool().CountLive();
    const std::size_t pipelines = render::GetPipelineStatePool().CountLive();
    const std::size_t outputs = render::GetOutputStatePool().CountLive();
    // Execute is called alone, without Prepare, which is why Begin is the only entry in the log.
    drawList.Execute(list, nullptr, *registry, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"r.Begin"}));
    EXPECT_EQ(render::GetVertexInputStatePool().CountLive(), inputs);
    EXPECT_EQ(render::GetPipelineStatePool().CountLive(), pipelines);
    EXPECT_EQ(render::GetOutputStatePool().CountLive(), outputs);
}

// The depth parameters against the view depths at the far and near planes of a known perspective.
TEST(RenderListTest, PrepareFillsViewTransformsAndDepthParameters)
{
    std::vector<std::string> log;
    RecordingPass pass(PassType_ForwardLighting, "f", &log);
    RenderList list;
    list.AddPass(&pass);
    ViewRecord view;
    // The near plane is 10 and the far plane 20000; the depth parameters checked below have to
    // recover both from this matrix.
    math::PerspectiveMatrix(view.projection, 1.0f, 1.5f, 10.0f, 20000.0f, true);
    // Makes the view matrix differ from the identity, so a block that was never filled cannot pass
    // the comparison.
    view.view.m[3][0] = 5.0f;
    list.SetView(view);
    Renderer renderer;
    DrawList drawList(renderer, {}, 0, 0);
    auto registry = MakeRegistry();
    drawList.Prepare(list, *registry, 0);

    const render::ViewTransforms& block = ViewEffect(*registry).m_block;
    EXPECT_TRUE(block.uProjectionMatrix.Equals(view.projection));
    EXPECT_TRUE(block.uViewMatrix.Equals(view.view));
    // The z component holds the far distance and w the near one. From them x is their product,
    // about 200000, and y is near minus far, about -19990. The tolerances are relative, 20 for far
    // and 0.01 for near, since both values come back through float arithmetic.
    const float a = block.uZBufferParams.z;
    const float b = block.uZBufferParams.w;
    EXPECT_NEAR(a, 20000.0f, 20000.0f * 1e-3f);
    EXPECT_NEAR(b, 10.0f, 10.0f * 1e-3f);
    EXPECT_FLOAT_EQ(block.uZBufferParams.x, a * b);
    EXPECT_FLOAT_EQ(block.uZBufferParams.y, b - a);
}

TEST(RenderListTest, ListWithoutPassesLeavesViewTransformsUntouched)
{
    RenderList list;
    ViewRecord view;
    math::PerspectiveMatrix(view.projection, 1.0f, 1.5f, 10.0f, 20000.0f, true);
    list.SetView(view);
    Renderer renderer;
    DrawList drawList(renderer, {}, 0, 0);
    auto registry = MakeRegistry();
    render::ViewTransforms& block = ViewEffect(*registry).m_block;
    // Marker values that the list's real projection would not produce, so a write by Prepare would
    // show. They are set before the snapshot is taken.
    block.uZBufferParams = {7.0f, 7.0f, 7.0f, 7.0f};
    const render::ViewTransforms before = block;
    drawList.Prepare(list, *registry, 0);
    // Compares the whole block byte by byte, so a change to the matrices would be noticed as well
    // as one to the marked vector.
    EXPECT_EQ(std::memcmp(&before, &block, sizeof(block)), 0);
}

}  // namespace
}  // namespace kor::graphics
