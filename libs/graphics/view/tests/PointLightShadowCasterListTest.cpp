/*
 * Checks which cube faces of the selected shadow lights collect drawables from the world, which
 * are drawn and which are skipped. The fixture first selects lights through a SceneView, which
 * hands them casters from the pool, and then renders the list against a world that only records
 * how it was called. Select therefore has to run before Frame, and repeated Frame calls work on
 * the same selection. The last two tests take the caster test and the face view matrices on their
 * own, without the fixture.
 */
#include "graphics/view/PointLightShadowCasterList.h"

#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/ShadowLightKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kor::graphics {
namespace {

constexpr auto kListShadows = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS);
constexpr auto kListShadowPass = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS_PASS);

// A world that counts its collections and records whether the shadow pass feature was on.
class CountingShadowWorld final : public WorldScene {
public:
    explicit CountingShadowWorld(const EffectRegistry* registry) : m_registry(registry) {}
    void CollectVisible(std::vector<CulledDrawable>&, std::uint32_t, const math::Frustum&, std::int32_t slot,
                        const NodeVisibilityTest&) override
    {
        // Nothing is put into the output vector, so the faces get no world drawables; the list
        // still counts them as drawn.
        ++m_collects;
        m_slot = slot;
        // The feature has to be sampled here, during the call, because it is off again by the time
        // Render returns.
        m_passFeatureOn = m_registry->IsEnabled(kListShadowPass);
    }
    math::Vector4 GetFogColour() const override { return {}; }
    float GetSunShadowFactor() const override { return 1.0f; }

    const EffectRegistry* m_registry;
    int m_collects = 0;
    std::int32_t m_slot = -1;
    bool m_passFeatureOn = false;
};

class SelectingListView final : public SceneView {
public:
    using SceneView::SceneView;
    using SceneView::BeginShadowGathering;
};

class PointLightShadowCasterListTest : public ::testing::Test {
protected:
    PointLightShadowCasterListTest()
    {
        // The list takes a reference to the view, so the view is built first. As members are
        // destroyed in reverse order, the list also goes before the view.
        m_view = std::make_unique<SelectingListView>(m_renderer, ViewPasses{}, 16, 1, SceneView::kMainBuckets,
                                                     SceneView::kShadowBuckets);
        m_list = std::make_unique<PointLightShadowCasterList>(*m_view, m_renderer);
        m_registry.SetFeature(kListShadows, true);
        m_pool.Init(PointLightShadowSettings{});
        Shadows().SetCasterPool(&m_pool);
        Shadows().m_settings.levelBias = 1.0f;
        // The camera at the origin looking along +z.
        ViewRecord camera;
        math::PerspectiveMatrix(camera.projection, std::numbers::pi_v<float> / 2.0f, 1.0f, 1.0f, 100000.0f, true);
        // The view matrix keeps its default, so the projection alone serves as the
        // view-projection.
        camera.viewProjection = camera.projection;
        m_camera.SetView(camera);
    }
    PointLightShadowsEffect& Shadows()
    {
        // The downcast holds because the registry's factory makes a PointLightShadowsEffect for
        // exactly this feature bit.
        return *static_cast<PointLightShadowsEffect*>(m_registry.GetEffect(kListShadows));
    }
    // Plays the light selection of one frame. Each light is scored against the camera before
    // gathering starts, so the candidates are handed over with their key and distance already in
    // place.
    void Select(const std::vector<kor::shared_ptr<testing::FakeShadowLight>>& lights)
    {
        std::vector<kor::shared_ptr<ShadowLight>> candidates;
        for (const auto& light : lights) {
            light->m_shadowPosition = light->m_position;
            m_view->ScoreShadowLight(*light, m_camera, light->m_shadowKey, light->m_shadowDistance);
            candidates.push_back(light);
        }
        m_view->BeginShadowGathering();
        m_view->GatherShadowLights(m_registry, candidates, Shadows(), m_camera);
    }
    // Renders without selecting again, so a second call meets the same lights and casters and can
    // skip unchanged faces.
    void Frame() { m_list->Render(nullptr, 1, 0, m_registry, m_camera, &m_world); }

    Renderer m_renderer;
    EffectRegistry m_registry{[](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                  if (feature == kListShadows)
                                      return std::make_unique<PointLightShadowsEffect>();
                                  return std::make_unique<PlaceholderEffect>();
                              },
                              false};
    PointLightShadowCasterPool m_pool;
    RenderList m_camera;
    std::unique_ptr<SelectingListView> m_view;
    std::unique_ptr<PointLightShadowCasterList> m_list;
    CountingShadowWorld m_world{&m_registry};
};

TEST_F(PointLightShadowCasterListTest, TheFacesOfALightInViewCollectWithTheShadowPassOnAndDrawIntoTheirTiles)
{
    auto light = kor::MakeShared<testing::FakeShadowLight>(math::Vector3{0.0f, 0.0f, 3000.0f}, 1000.0f);
    Select({light});
    Frame();
    const PointLightShadowCasterList::FaceSet& set = m_list->GetFaceSets()[0];
    // Asserted first, because the face counts below mean something only if set 0 belongs to this
    // light.
    ASSERT_EQ(set.caster, light->m_caster);
    int visible = 0;
    for (bool v : set.visible)
        visible += v ? 1 : 0;
    EXPECT_EQ(visible, 6);  // a light in front of the camera: every face reaches into the view
    // One collection for each visible face.
    EXPECT_EQ(m_world.m_collects, 6);
    EXPECT_EQ(m_world.m_slot, PointLightShadowCasterList::kShadowCollectSlot);
    EXPECT_TRUE(m_world.m_passFeatureOn);
    EXPECT_FALSE(m_registry.IsEnabled(kListShadowPass));
    EXPECT_EQ(m_list->GetFacesDrawn(), 6);
    // Each face list draws into its tile of the caster's level.
    const PointLightFaceTiles* tiles = light->m_caster->GetLevelTiles();
    ASSERT_NE(tiles, nullptr);
    // In the stored rectangle of face 4, the +Z face, element 0 is x and element 2 is the width.
    EXPECT_EQ(set.lists[4].m_viewports[0].x, tiles->faceViewports[4][0]);
    EXPECT_EQ(set.lists[4].m_viewports[0].width, tiles->faceViewports[4][2]);
    // Nothing changed: every face is skipped.
    Frame();
    // The counters cover one Render call: the second frame reports 0 drawn and 6 skipped, not a
    // running total.
    EXPECT_EQ(m_list->GetFacesDrawn(), 0);
    EXPECT_EQ(m_list->GetFacesSkipped(), 6);
}

TEST_F(PointLightShadowCasterListTest, ShadowsOffThenOnClearsAndRedrawsEveryFace)
{
    auto light = kor::MakeShared<testing::FakeShadowLight>(math::Vector3{0.0f, 0.0f, 3000.0f}, 1000.0f);
    Select({light});
    Frame();
    // The second frame brings the drawn count to 0, so the 6 at the end can only come from
    // switching the feature.
    Frame();
    EXPECT_EQ(m_list->GetFacesDrawn(), 0);
    m_registry.SetFeature(kListShadows, false);
    // A frame with the feature off only marks the list dirty; the next frame with it on redraws
    // the faces and clears the mark.
    Frame();
    EXPECT_TRUE(m_list->IsDirty());
    m_registry.SetFeature(kListShadows, true);
    Frame();
    EXPECT_FALSE(m_list->IsDirty());
    EXPECT_EQ(m_list->GetFacesDrawn(), 6);
}

TEST_F(PointLightShadowCasterListTest, FacesOutsideTheViewCollectNothingAndLightsWithoutCasterTakeNoSet)
{
    // Far behind the camera: no face reaches into the view.
    auto behind = kor::MakeShared<testing::FakeShadowLight>(math::Vector3{0.0f, 0.0f, -50000.0f}, 1000.0f);
    auto front = kor::MakeShared<testing::FakeShadowLight>(math::Vector3{0.0f, 0.0f, 3000.0f}, 1000.0f);
    Select({behind, front});
    // Selection keeps the light behind the camera; it is the face visibility that rules it out
    // later.
    ASSERT_EQ(m_view->GetFrameShadowLights().size(), 2u);
    Frame();
    const auto& sets = m_list->GetFaceSets();
    // The order of the sets is not assumed, so the light's set is found by its caster.
    const std::size_t behindSet = sets[0].caster == behind->m_caster ? 0 : 1;
    for (bool v : sets[behindSet].visible)
        EXPECT_FALSE(v);
    // 6 and not 12: only the front light's faces reached the world.
    EXPECT_EQ(m_world.m_collects, 6);

    // An exhausted pool leaves a light without caster: the next light takes set 0.
    m_pool.ReleaseResources();
    // With the casters cleared, the second Select has to ask the emptied pool again, and both
    // lights drop out.
    behind->m_caster = nullptr;
    front->m_caster = nullptr;
    Select({behind, front});
    EXPECT_TRUE(m_view->GetFrameShadowLights().empty());
}

TEST(PointLightShadowVisibilityTest, ObjectsAroundTheLightAlwaysCastAndFarOnesNever)
{
    math::Frustum camera;
    math::Matrix4 view, projection;
    math::PerspectiveMatrix(projection, std::numbers::pi_v<float> / 2.0f, 1.0f, 1.0f, 100000.0f, true);
    // The default view matrix puts the camera at the origin looking along +z, so a light at z =
    // -5000 with radius 1000 lies wholly behind it.
    camera.SetFromMatrix(view, projection);
    const ViewRecord face = PointLightFaceView(4, {0.0f, 0.0f, -5000.0f}, 1000.0f, 1.0f);
    math::Frustum faceFrustum;
    faceFrustum.SetFromMatrix(face.view, face.projection);
    PointLightShadowVisibility test{&camera, {0.0f, 0.0f, -5000.0f}, 1000.0f};
    const auto boxAt = [](math::Vector3 centre, float half) {
        math::AABB box{{centre.x - half, centre.y - half, centre.z - half},
                       {centre.x + half, centre.y + half, centre.z + half}};
        math::OBB oriented;
        oriented.centre = centre;
        oriented.halfExtents = {half, half, half};
        return std::make_pair(box, oriented);
    };
    std::uint8_t classes[8] = {};
    // A box around the light, behind the camera: still a caster of the face it touches.
    const auto around = boxAt({0.0f, 0.0f, -4900.0f}, 300.0f);
    EXPECT_TRUE(test(classes, nullptr, faceFrustum, 6, around.first, around.second));
    // Beyond the light's reach.
    const auto far = boxAt({0.0f, 0.0f, -2000.0f}, 10.0f);
    EXPECT_FALSE(test(classes, nullptr, faceFrustum, 6, far.first, far.second));
}

TEST(PointLightFaceViewTest, TheForwardAxisAndPositionComeBackFromTheFaceView)
{
    // +Z face (index 4) looks along +z, +X (0) along +x; an asymmetric light position.
    const math::Vector3 light{12.0f, -7.5f, 301.25f};
    const ViewRecord plusZ = PointLightFaceView(4, light, 500.0f, 1.0f);
    const ViewRecord plusX = PointLightFaceView(0, light, 500.0f, 1.0f);
    const math::Vector3 fz = ViewForward(plusZ.view);
    const math::Vector3 fx = ViewForward(plusX.view);
    // The absolute value accepts either sign, so this checks the axis and not the direction along
    // it.
    EXPECT_NEAR(std::fabs(fz.z), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(fx.x), 1.0f, 1e-5f);
    const math::Vector3 p = CameraPosition(plusZ.view);
    EXPECT_NEAR(p.x, light.x, 1e-3f);
    EXPECT_NEAR(p.y, light.y, 1e-3f);
    // The tolerance is wider for z because float error grows with the size of the value, here
    // 301.25.
    EXPECT_NEAR(p.z, light.z, 1e-2f);
}

}  // namespace
}  // namespace kor::graphics
