/*
 * Checks the two extra cameras used for water: one mirrored in the water plane for reflections and
 * one looking straight down for caustics. Each list takes the main camera's list and a registry,
 * and Update does nothing until the matching feature is switched on. The tests call Update with
 * the feature off, switch it on, call it again and compare the new view with values worked out by
 * hand.
 */
#include "graphics/view/WaterViewLists.h"

#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"
#include "graphics/view/SunShadowPass.h"
#include "hal/render/view/ViewTransforms.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::graphics {
namespace {

constexpr auto kListsReflection = static_cast<std::uint32_t>(Feature::REFLECTION);
constexpr auto kListsCaustics = static_cast<std::uint32_t>(Feature::CAUSTICS);

class WaterViewListsTest : public ::testing::Test {
protected:
    WaterViewListsTest()
    {
        m_host.textureUnits = &m_units;
        // A camera 300 above the origin looking along +z and a little down.
        ViewRecord camera;
        camera.position = {10.0f, 300.0f, -40.0f};
        math::LookAtMatrix(camera.view, camera.position, {10.0f, 250.0f, 100.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        math::PerspectiveMatrix(camera.projection, 1.0f, 1.5f, 1.0f, 5000.0f, true);
        // The combined matrix is filled in by hand because the mirror test projects points through
        // it.
        render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
        m_camera.SetView(camera);
    }
    PlanarReflectionEffect& Reflection()
    {
        // The cast is valid because the factory below builds a PlanarReflectionEffect for this
        // feature.
        return *static_cast<PlanarReflectionEffect*>(m_registry.GetEffect(kListsReflection));
    }

    testing::ScopedStateLibrary m_library;
    // Effects are given the host's address and the host points at the units, so the three are
    // declared in this order to be destroyed in reverse.
    BindingSlotTable m_units;
    EffectHost m_host;
    EffectRegistry m_registry{[this](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                  if (feature == kListsReflection)
                                      return std::make_unique<PlanarReflectionEffect>(&m_host);
                                  // Other features, CAUSTICS among them, get a placeholder, so the
                                  // caustics test relies on the feature being enabled and not on
                                  // its effect.
                                  return std::make_unique<PlaceholderEffect>();
                              },
                              false};
    Renderer m_renderer;
    RenderList m_camera;
};

TEST_F(WaterViewListsTest, TheMirroredEyeIsReflectedAboveTheWater)
{
    PlanarReflectionList list(m_renderer);
    list.m_waterHeight = 0;
    list.Update(m_registry, m_camera);  // REFLECTION off: nothing
    EXPECT_EQ(list.m_view.uCameraPosition.y, 0.0f);

    m_registry.SetFeature(kListsReflection, true);
    ASSERT_TRUE(m_registry.IsEnabled(kListsReflection));
    list.Update(m_registry, m_camera);
    math::Matrix4 inverse = list.m_view.uViewMatrix;
    math::Matrix4Inverse(inverse);
    // The mirror plane lies 25 above the water height of 0, so the eye goes to 2 * 25 - 300 =
    // -250.
    EXPECT_NEAR(inverse.m[3][1], -250.0f, 1e-2f);  // 300 above, mirrored in y = 25
    EXPECT_NEAR(inverse.m[3][0], 10.0f, 1e-3f);
    // The mirrored view looks up where the camera looked down, and the effect has it.
    EXPECT_GT(list.m_view.uViewMatrix.m[1][2], 0.0f);
    EXPECT_TRUE(list.m_view.uViewMatrix.Equals(Reflection().m_view.uViewMatrix));
    // A point above the plane and its mirror image below it land on the same pixel, left and right
    // swapped (a mirror turns the image over sideways).
    const math::Vector4 above =
        math::ApplyMatrix(m_camera.m_view.viewProjection, {30.0f, 100.0f, 400.0f, 1.0f});
    // The pair is symmetric about the plane: 100 is 75 above 25 and -50 is 75 below it.
    const math::Vector4 below = math::ApplyMatrix(list.m_view.uViewProjMatrix, {30.0f, -50.0f, 400.0f, 1.0f});
    EXPECT_NEAR(above.x / above.w, -below.x / below.w, 1e-4f);
    EXPECT_NEAR(above.y / above.w, below.y / below.w, 1e-4f);

    // Clearing m_enabled stops the update although REFLECTION is still on and the camera position
    // has changed.
    list.m_enabled = false;
    const render::ViewTransforms before = list.m_view;
    m_camera.m_view.position.y = 900.0f;
    list.Update(m_registry, m_camera);
    EXPECT_TRUE(list.m_view.uViewMatrix.Equals(before.uViewMatrix));
}

TEST_F(WaterViewListsTest, TheCausticsCameraLooksDownFromHighAboveTheWater)
{
    CausticsList list(m_renderer);
    list.m_planeHeight = -200;
    list.Update(m_registry, m_camera);  // CAUSTICS off: nothing
    EXPECT_EQ(list.m_position.y, 0.0f);
    m_registry.SetFeature(kListsCaustics, true);
    ASSERT_TRUE(m_registry.IsEnabled(kListsCaustics));
    list.Update(m_registry, m_camera);
    // The camera sits 10,000 above the plane: -200 + 10,000 = 9,800.
    EXPECT_EQ(list.m_position.y, 9800.0f);
    // Its forward axis points straight down.
    EXPECT_NEAR(list.m_camera.m[0][2], 0.0f, 1e-5f);
    EXPECT_NEAR(list.m_camera.m[1][2], -1.0f, 1e-5f);
    EXPECT_NEAR(list.m_camera.m[2][2], 0.0f, 1e-5f);
    // Above the point 7,500 along the camera's forward axis.
    const math::Vector3 forward{m_camera.m_view.view.m[0][2], m_camera.m_view.view.m[1][2],
                                m_camera.m_view.view.m[2][2]};
    EXPECT_NEAR(list.m_position.x, 10.0f + forward.x * 7500.0f, 1e-2f);
    EXPECT_NEAR(list.m_position.z, -40.0f + forward.z * 7500.0f, 1e-1f);
}

}  // namespace
}  // namespace kor::graphics
