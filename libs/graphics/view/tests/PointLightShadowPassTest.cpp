/*
 * Checks the pass that draws one face of a point light's shadow map: the depth range it fits, its
 * decision to redraw or skip, the tile it targets and the render states of its draws. Item fills
 * the bucket tables, and the Begin helper runs the pass's Begin and, if that agrees, its Render.
 * The caster keeps the hashes of the last drawn face, so the Begin calls within a test build on
 * one another. ForceRedraw makes the next one draw even if nothing has changed.
 */
#include "graphics/view/PointLightShadowPass.h"

#include "core/math/Matrix.h"
#include "graphics/lighting/PointLightShadowCaster.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/Feature.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// A face looking along +z from the origin, near 0.1 and far 1,000, in a 128 x 128 tile at (48, 80).
class PointLightShadowPassTest : public ::testing::Test {
protected:
    PointLightShadowPassTest()
    {
        ViewRecord view;
        math::PerspectiveMatrix(view.projection, 1.5707964f, 1.0f, 0.1f, 1000.0f, true);
        view.viewProjection = view.projection;
        m_list.SetView(view);
        m_list.m_viewports.push_back(render::Viewport{48, 80, 128, 128, 0.0f, 1.0f});
        m_list.m_target = m_atlas.target.Get();
        // Without this the first Begin would depend on how the new hashes compare with the
        // caster's initial ones; items without kind bits hash to 0.
        m_caster.ForceRedraw();
    }
    // The destructor body runs before the members are destroyed, so the tables let go of their
    // entries while m_items still owns the items.
    ~PointLightShadowPassTest() override { DrawList::ClearBuckets(m_tables); }

    // An item of bucket b with a world box from zMin to zMax around the face's axis.
    testing::PresetProbeItem& Item(const std::string& name, std::uint32_t kind, float zMin, float zMax,
                                   std::uint32_t bucket = 0)
    {
        // Items live on the heap, so the pointers in the tables and the returned reference stay
        // valid when the vector grows.
        m_items.push_back(std::make_unique<testing::PresetProbeItem>(name, &m_log, &m_targetPointer));
        testing::PresetProbeItem& item = *m_items.back();
        item.m_kind = kind;
        // The range 5 to 50, for example, becomes centre 27.5 and half extent 22.5.
        item.m_worldBox.centre = {0.0f, 0.0f, (zMin + zMax) * 0.5f};
        item.m_worldBox.halfExtents = {1.0f, 1.0f, (zMax - zMin) * 0.5f};
        // The size after the push serves as the key, so the items get distinct keys starting at 1.
        m_tables[PassType_PointLightShadowMap][bucket].Add(m_items.size(), &item, &m_source);
        return item;
    }
    // Returns whether the face was drawn. Render runs only after a Begin that returned true, while
    // the state is released in both cases.
    bool Begin()
    {
        render::DrawState state;
        const bool drawn = m_pass.Begin(state, nullptr, m_registry, m_list, m_tables);
        if (drawn)
            m_pass.Render(m_renderer, state, m_registry, m_list, m_tables);
        state.Release();
        return drawn;
    }
    // Index 2 is the face given to m_pass. Element 0 is the caster hash and element 1 the receiver
    // hash.
    std::array<std::uint64_t, 2> Hashes() const { return m_caster.faceHashes[2]; }

    testing::ScopedStateLibrary m_library;
    std::vector<std::string> m_log;
    Renderer m_renderer;
    EffectRegistry m_registry{[](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                  if (feature == static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS))
                                      return std::make_unique<ViewTransformsEffect>();
                                  return std::make_unique<PlaceholderEffect>();
                              },
                              false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    testing::DescribedTarget m_atlas{1024, 1024, 1, 17};
    const render::RenderTarget_OGL* m_targetPointer = m_atlas.target.Get();
    PointLightShadowCaster m_caster;
    PointLightShadowPass m_pass{&m_caster, 2};
    testing::RecordingObject m_source{"s"};
    std::vector<std::unique_ptr<testing::PresetProbeItem>> m_items;
};

TEST_F(PointLightShadowPassTest, TheDepthRangeFitsTheCastersAndReceiversWhenAsked)
{
    Item("caster", kDrawKind_Caster, 5.0f, 50.0f);
    Item("receiver", kDrawKind_Receiver, 100.0f, 300.0f);
    ASSERT_TRUE(Begin());
    const render::ViewTransforms& view = m_pass.GetView();
    // The near plane is the caster's start, 5, and the far plane 300.1 lies just past the
    // receiver's end at 300. The four values are near x far = 1500.5, near - far = -295.1, far and
    // near.
    EXPECT_NEAR(view.uZBufferParams.x, 1500.5f, 1e-2f);
    EXPECT_NEAR(view.uZBufferParams.y, -295.1f, 1e-3f);
    EXPECT_NEAR(view.uZBufferParams.z, 300.1f, 1e-3f);
    EXPECT_NEAR(view.uZBufferParams.w, 5.0f, 1e-4f);
    // The projection maps 5 to -1 and 300.1 to +1.
    const math::Matrix4& p = view.uProjectionMatrix;
    // Clip depth divided by w, where w equals the view depth; m is indexed by column, then row.
    EXPECT_NEAR((p.m[2][2] * 5.0f + p.m[3][2]) / 5.0f, -1.0f, 1e-4f);
    EXPECT_NEAR((p.m[2][2] * 300.1f + p.m[3][2]) / 300.1f, 1.0f, 1e-4f);
    // The list's own planes, as far as a float projection keeps them (its far plane to 0.1 %).
    const math::Vector4& clip = m_pass.GetBlock().uLightNearFarClip;
    // With near 0.1 and far 1000 the values are near, far squared, 1 / far squared and 1 / far.
    // Squaring doubles the relative error of the far plane, hence 2.0e3 on 1.0e6.
    EXPECT_NEAR(clip.x, 0.1f, 1e-5f);
    EXPECT_NEAR(clip.y, 1.0e6f, 2.0e3f);
    EXPECT_NEAR(clip.z, 1.0e-6f, 2.0e-9f);
    EXPECT_NEAR(clip.w, 0.001f, 1.0e-6f);
    // The frame's view transforms carry the face's view and fitted projection to its draws.
    auto* frame = static_cast<ViewTransformsEffect*>(
        m_registry.GetEffect(static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS)));
    ASSERT_NE(frame, nullptr);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(frame->m_block.uProjectionMatrix.m[c][r], p.m[c][r]) << c << ", " << r;
    EXPECT_NEAR(frame->m_block.uZBufferParams.x, 1500.5f, 1e-2f);
    EXPECT_NEAR(frame->m_block.uZBufferParams.w, 5.0f, 1e-4f);

    // The fit flag clear keeps the list's planes.
    m_caster.block.depthFit = 0;
    // The items are unchanged, so without this the second Begin could skip the face and leave the
    // old view in place.
    m_caster.ForceRedraw();
    ASSERT_TRUE(Begin());
    EXPECT_NEAR(m_pass.GetView().uZBufferParams.z, 1000.0f, 1.0f);
    EXPECT_NEAR(m_pass.GetView().uZBufferParams.w, 0.1f, 1e-5f);
}

TEST_F(PointLightShadowPassTest, AnUnchangedFaceIsSkippedAndOnlyChangesThatMatterRedrawIt)
{
    testing::PresetProbeItem& caster = Item("caster", kDrawKind_Caster, 5.0f, 50.0f);
    Item("receiver", kDrawKind_Receiver, 100.0f, 300.0f);
    testing::PresetProbeItem& inside = Item("inner receiver", kDrawKind_Receiver, 150.0f, 160.0f);
    Item("plain", 0, 1.0f, 900.0f);
    ASSERT_TRUE(Begin());
    EXPECT_FALSE(Begin());
    const std::array<std::uint64_t, 2> hashes = Hashes();

    // A receiver moving inside the receivers' box keeps the receiver hash.
    inside.m_worldBox.centre.z += 20.0f;
    EXPECT_FALSE(Begin());
    EXPECT_EQ(Hashes(), hashes);
    // A caster's move changes the caster hash.
    caster.m_worldBox.centre.z += 1.0f;
    EXPECT_TRUE(Begin());
    EXPECT_NE(Hashes()[0], hashes[0]);
    EXPECT_EQ(Hashes()[1], hashes[1]);
    EXPECT_FALSE(Begin());
    // A new level forces the face.
    m_caster.SetLevel(1);
    EXPECT_TRUE(Begin());
    // One moving item draws the face every frame.
    Item("mover", kDrawKind_Moving, 400.0f, 410.0f);
    // Nothing changes between these two calls, yet both draw.
    EXPECT_TRUE(Begin());
    EXPECT_TRUE(Begin());
}

TEST_F(PointLightShadowPassTest, ItemsWithoutKindBitsAreDrawnButHashNothingAndBucketsCullAsTheyShould)
{
    Item("plain", 0, 10.0f, 20.0f, 0);
    ASSERT_TRUE(Begin());
    EXPECT_EQ(Hashes(), (std::array<std::uint64_t, 2>{0u, 0u}));
    // The near plane stays at the list's 0.1 and does not move to 10, as an item without kind bits
    // takes no part in the fit.
    EXPECT_NEAR(m_pass.GetView().uZBufferParams.w, 0.1f, 1e-5f);
    m_log.clear();
    Item("one", 0, 10.0f, 20.0f, 1);
    Item("two", 0, 10.0f, 20.0f, 2);
    Item("three", 0, 10.0f, 20.0f, 3);
    m_caster.ForceRedraw();
    ASSERT_TRUE(Begin());
    // No colour writes (9), depth less clamped (1); bucket 0 the faces the main passes keep culled
    // (7, the GL back winding), 1 and 2 none (5).
    const std::vector<std::string> expected = {"plain b9 r7 d1", "one b9 r5 d1", "two b9 r5 d1"};
    // The item in bucket 3 is missing from the log because the pass does not draw that bucket.
    EXPECT_EQ(m_log, expected);
    EXPECT_STREQ(m_pass.GetName(), "ShadowPass");
}

TEST_F(PointLightShadowPassTest, BeginPointsTheOutputAtTheTile)
{
    render::DrawState state;
    // Called directly, since the Begin helper releases the state before it could be inspected.
    ASSERT_TRUE(m_pass.Begin(state, nullptr, m_registry, m_list, m_tables));
    ASSERT_NE(state.m_outputState, nullptr);
    EXPECT_EQ(state.m_outputState->m_renderTarget, m_atlas.target.Get());
    ASSERT_EQ(state.m_outputState->m_viewports.size(), 1u);
    EXPECT_EQ(state.m_outputState->m_viewports[0].x, 48);
    EXPECT_EQ(state.m_outputState->m_viewports[0].width, 128);
    state.Release();
    PointLightShadowPass none(nullptr, 0);
    render::DrawState other;
    // A pass without a caster has no face to draw, so Begin returns false.
    EXPECT_FALSE(none.Begin(other, nullptr, m_registry, m_list, m_tables));
}

}  // namespace
}  // namespace kor::graphics
