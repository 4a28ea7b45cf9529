/*
 * Checks how a view picks the point lights that get shadow casters, and how those lights go on to
 * volumetric scattering. A light is scored into a key; the gathering orders lights by key, leases
 * casters from the pool, flags lights past the cap and sets an atlas level. UpdateVolumetricLights
 * then turns gathered lights into entries whose factors fade in over time. The order is position,
 * score, begin, gather, volumetric update, since later steps use what earlier ones left in the
 * light or the view. Registry, pool and view keep their state across the gatherings of one test.
 */
#include "core/math/Matrix.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "graphics/view/testing/ShadowLightKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kor::graphics {
namespace {

using testing::FakeShadowLight;

constexpr std::uint32_t kShadowTestFeature(Feature feature) { return static_cast<std::uint32_t>(feature); }

// The scattering effect as the selection sees it: its light list, switched on without a device.
class ListOnlyVolumetricEffect final : public VolumetricScatteringEffect {
public:
    bool CanEnable() override { return true; }
    bool Initialise() override { return true; }
};

// The view with its gathering start open to the test.
class SelectingView final : public SceneView {
public:
    using SceneView::SceneView;
    using SceneView::BeginShadowGathering;
};

// Members are destroyed in reverse order of declaration, so m_view goes before the renderer it was
// built with. The settings chosen in the constructor are the limits that the numbers in the tests
// are measured against; changing one shifts the expected results of several tests.
class ShadowLightSelectionTest : public ::testing::Test {
protected:
    ShadowLightSelectionTest()
    {
        m_view = std::make_unique<SelectingView>(m_renderer, ViewPasses{}, 16, 1, SceneView::kMainBuckets,
                                             SceneView::kShadowBuckets);
        for (Feature feature : {Feature::POINT_LIGHTING, Feature::POINT_LIGHT_SHADOWS, Feature::VOLUMETRIC_SCATTERING,
                                Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS})
            m_registry.SetFeature(kShadowTestFeature(feature), true);
        PointLightShadowSettings atlas;
        // Level 0 has tiles of 512 and each further level halves them, so the last of the three
        // levels has tiles of 512 / 4 = 128.
        atlas.levelCount = 3;
        atlas.tileSize = 512;
        m_pool.Init(atlas);
        Shadows().SetCasterPool(&m_pool);
        Shadows().m_settings.casterCount = 4;
        Shadows().m_settings.maximumDistance = 50000.0f;
        Shadows().m_settings.minimumRadius = 100.0f;
        Shadows().m_settings.volumetricFadeStart = 40000.0f;
        Shadows().m_settings.volumetricFadeEnd = 45000.0f;
        // Camera at the origin looking along +z, a 90-degree frustum from 1 to 100,000.
        ViewRecord view;
        math::PerspectiveMatrix(view.projection, std::numbers::pi_v<float> / 2.0f, 1.0f, 1.0f, 100000.0f, true);
        m_list.SetView(view);
    }

    PointLightShadowsEffect& Shadows()
    {
        // The cast is unchecked and holds because the factory given to m_registry builds exactly
        // this type for this feature. The two must change together.
        return *static_cast<PointLightShadowsEffect*>(m_registry.GetEffect(kShadowTestFeature(Feature::POINT_LIGHT_SHADOWS)));
    }
    VolumetricScatteringEffect& Volumetric()
    {
        return *static_cast<VolumetricScatteringEffect*>(
            m_registry.GetEffect(kShadowTestFeature(Feature::VOLUMETRIC_SCATTERING)));
    }

    // Sets the shadow position as well, so that a test can call ScoreShadowLight directly without
    // a Gather, which would refresh it.
    kor::shared_ptr<FakeShadowLight> MakeLight(math::Vector3 position, float radius, float intensity = 1.0f)
    {
        auto light = kor::MakeShared<FakeShadowLight>(position, radius, intensity);
        light->m_shadowPosition = position;
        return light;
    }

    // Scores the lights and runs the selection over them, as a gathering does.
    void Gather(const std::vector<kor::shared_ptr<FakeShadowLight>>& lights)
    {
        // IsShadowCandidate is not asked here: whatever a test passes in reaches the selection,
        // even a light beyond the maximum distance.
        std::vector<kor::shared_ptr<ShadowLight>> candidates;
        for (const auto& light : lights) {
            // The position has to be refreshed before scoring, because the score is measured from
            // m_shadowPosition. A test that moves a light through m_position relies on this line.
            light->m_shadowPosition = light->UpdateShadowPosition();
            // Key and distance are stored in the light itself, since the candidate list handed to
            // the selection carries nothing but the lights.
            m_view->ScoreShadowLight(*light, m_list, light->m_shadowKey, light->m_shadowDistance);
            candidates.push_back(light);
        }
        // Starts a new frame's list before the selection fills it. The exhausted-pool case depends
        // on this: its second Gather must end with an empty list although the first one left two
        // lights.
        m_view->BeginShadowGathering();
        m_view->GatherShadowLights(m_registry, candidates, Shadows(), m_list);
    }

    Renderer m_renderer;
    EffectRegistry m_registry{[](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                  if (feature == kShadowTestFeature(Feature::POINT_LIGHT_SHADOWS))
                                      return std::make_unique<PointLightShadowsEffect>();
                                  if (feature == kShadowTestFeature(Feature::VOLUMETRIC_SCATTERING))
                                      return std::make_unique<ListOnlyVolumetricEffect>();
                                  return std::make_unique<PlaceholderEffect>();
                              },
                              false};
    PointLightShadowCasterPool m_pool;
    RenderList m_list;
    std::unique_ptr<SelectingView> m_view;
};

TEST_F(ShadowLightSelectionTest, CandidatesNeedLightShadowsFrustumSlackDistanceAndRadius)
{
    // The near plane is z = 1: a light centred d x radius in front of it (towards the camera).
    const float radius = 1000.0f;
    // With a radius of 1000, 0.8 puts the centre at z = -799 and 0.81 at z = -809, so the two rows
    // bracket the slack of 0.8 radius that a light may lie outside the frustum.
    const auto behindNear = [&](float times) { return math::Vector3{0.0f, 0.0f, 1.0f - times * radius}; };
    struct Case {
        const char* name;
        math::Vector3 position;
        float radius;
        float intensity;
        bool casts;
        bool expected;
    };
    // Each rejected row breaks a single condition, so a failure names the check at fault. The
    // distance rows measure the near side of the sphere: 51001 - 1000 = 50001 is past the maximum
    // of 50000, while 50999 - 1000 = 49999 is within it. The minimum radius is 100, which 99 just
    // misses.
    const Case cases[] = {
        {"0.8 radius outside", behindNear(0.8f), radius, 1.0f, true, true},
        {"0.81 radius outside", behindNear(0.81f), radius, 1.0f, true, false},
        {"dark", {0.0f, 0.0f, 5000.0f}, radius, 0.0f, true, false},
        {"casts no shadow", {0.0f, 0.0f, 5000.0f}, radius, 1.0f, false, false},
        {"near side beyond the maximum", {0.0f, 0.0f, 51001.0f}, radius, 1.0f, true, false},
        {"near side within the maximum", {0.0f, 0.0f, 50999.0f}, radius, 1.0f, true, true},
        {"below the minimum radius", {0.0f, 0.0f, 5000.0f}, 99.0f, 1.0f, true, false},
    };
    for (const Case& c : cases) {
        auto light = MakeLight(c.position, c.radius, c.intensity);
        light->m_casts = c.casts;
        EXPECT_EQ(SceneView::IsShadowCandidate(*light, Shadows().m_settings, m_list), c.expected) << c.name;
    }
}

// Without a focus the distance is the depth along the camera's forward axis plus the radius, here
// 1000 + 512 = 1512. With a focus it is the straight line from the focus to the light, and the
// radius is not added.
TEST_F(ShadowLightSelectionTest, DistanceReachesAlongTheForwardAxisOrFromTheFocus)
{
    // A camera at (100, 50, -20) turned so that forward is not an axis.
    ViewRecord view;
    const math::Vector3 eye{100.0f, 50.0f, -20.0f};
    math::Vector3 forward{0.6f, 0.0f, 0.8f};
    math::LookAtMatrix(view.view, eye, forward, {0.0f, 1.0f, 0.0f}, 1.0f);
    view.position = eye;
    // Keeps the fixture's projection, so only the camera's place and direction change.
    view.projection = m_list.m_view.projection;
    m_list.SetView(view);
    auto light = MakeLight(eye + forward * 1000.0f, 512.0f);
    std::uint64_t key = 0;
    float distance = 0.0f;
    m_view->ScoreShadowLight(*light, m_list, key, distance);
    EXPECT_NEAR(distance, 1512.0f, 0.05f);
    // The key falls as distance grows: the distance is cut to an integer, subtracted from the
    // largest 32-bit value and weighted by 0.6, then a tenth of the radius and 0.3 are added at
    // intensity 1. Floats of this size lie 256 apart, so the expected value has to pass through
    // the same float arithmetic; an exact integer sum would differ.
    EXPECT_EQ(key, static_cast<std::uint64_t>(static_cast<float>(4294967295u - 1512u) * 0.6f + 512.0f * 0.1f + 0.3f));

    m_view->SetShadowFocus({100.0f, 50.0f, 980.0f});
    // The offset from the focus is (0, 30, 40), whose length is 50. Only the shadow position is
    // changed, which shows that scoring does not look at m_position.
    light->m_shadowPosition = {100.0f, 80.0f, 1020.0f};
    m_view->ScoreShadowLight(*light, m_list, key, distance);
    EXPECT_FLOAT_EQ(distance, 50.0f);
}

// The key subtracts the distance from a 32-bit maximum, so a distance above it could wrap round to
// a large key and put a very far light first. Converting NaN or an out-of-range float to an
// integer is undefined in C++, so such input has to be caught before the conversion. Whatever the
// input, the key must fit in 32 bits.
TEST_F(ShadowLightSelectionTest, KeysOfFarOrBrokenLightsNeverSortBeforeNearOnes)
{
    // The near light is 1000 units from this focus and the intensity rows are 5000 away. Weighted
    // by 0.6 the gap is 2400, well above the 256 step between floats of this size, so rounding
    // cannot make the keys equal.
    m_view->SetShadowFocus({1.0f, 0.0f, 0.0f});
    auto nearLight = MakeLight({1.0f, 0.0f, 1000.0f}, 512.0f);
    std::uint64_t nearKey = 0;
    float distance = 0.0f;
    m_view->ScoreShadowLight(*nearLight, m_list, nearKey, distance);
    struct Case {
        const char* name;
        math::Vector3 position;
        float intensity;
        bool fartherThanNear;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"beyond 2^32 units", {6.0e9f, 0.0f, 0.0f}, 1.0f, true},
        {"position NaN", {nan, 0.0f, 0.0f}, 1.0f, true},
        {"intensity NaN", {1.0f, 0.0f, 5000.0f}, nan, true},
        {"intensity hugely negative", {1.0f, 0.0f, 5000.0f}, -1.0e10f, true},
        {"intensity hugely positive", {1.0f, 0.0f, 5000.0f}, 1.0e30f, false},
    };
    for (const Case& c : cases) {
        auto light = MakeLight(c.position, 512.0f, c.intensity);
        std::uint64_t key = 0;
        m_view->ScoreShadowLight(*light, m_list, key, distance);
        EXPECT_LE(key, 0xFFFFFFFFull) << c.name;
        // A hugely positive intensity may outrank the near light; for that row only the 32-bit
        // limit is required.
        if (c.fartherThanNear) {
            EXPECT_LT(key, nearKey) << c.name;
        }
    }
}

// The far light is passed first, so the expected order can only come from sorting by key. With a
// cap of one, the second light is flagged as beyond the cap but still holds a caster and stays in
// the frame's list.
TEST_F(ShadowLightSelectionTest, LargerKeyFirstAndTheCapFlagsTheRestThatStillLease)
{
    Shadows().m_settings.casterCount = 1;
    auto farLight = MakeLight({0.0f, 0.0f, 9000.0f}, 1000.0f);
    auto nearLight = MakeLight({0.0f, 0.0f, 3000.0f}, 1000.0f);
    Gather({farLight, nearLight});
    const std::vector<FrameShadowLight>& lights = m_view->GetFrameShadowLights();
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].caster, nearLight->m_caster);
    EXPECT_EQ(lights[1].caster, farLight->m_caster);
    EXPECT_GT(lights[0].key, lights[1].key);
    EXPECT_FALSE(nearLight->IsBeyondCap());
    EXPECT_TRUE(farLight->IsBeyondCap());
    EXPECT_NE(farLight->m_caster, nullptr);

    // An exhausted pool: the light keeps its flag but has no caster, record or volumetric entry.
    m_pool.ReleaseResources();
    // Both pointers are cleared so that the next Gather has to lease again instead of going on
    // with casters from before the release.
    nearLight->m_caster = nullptr;
    farLight->m_caster = nullptr;
    Gather({farLight, nearLight});
    EXPECT_TRUE(m_view->GetFrameShadowLights().empty());
    EXPECT_TRUE(farLight->IsBeyondCap());
    m_view->UpdateVolumetricLights(m_registry, 0.1f);
    EXPECT_TRUE(m_view->GetActiveVolumetricLights().empty());
}

TEST_F(ShadowLightSelectionTest, ScreenSizePlusBiasPicksTheAtlasLevel)
{
    // The camera inside the sphere counts as the whole screen (t = 1).
    auto light = MakeLight({0.0f, 0.0f, 10.0f}, 1000.0f);
    // The bias is added to the screen size of 1: sums of 1, 0.5 and 0 give levels 0, 1 and 2. The
    // sums -2 and 3 fall outside the range and are held at the last and first level.
    const std::pair<float, std::int32_t> cases[] = {{0.0f, 0}, {-0.5f, 1}, {-1.0f, 2}, {-3.0f, 2}, {2.0f, 0}};
    for (const auto& [bias, level] : cases) {
        Shadows().m_settings.levelBias = bias;
        Gather({light});
        ASSERT_NE(light->m_caster, nullptr);
        EXPECT_EQ(light->m_caster->level, level) << bias;
    }
    // A new level makes every face draw again (into that level's tiles); the same level does not.
    light->m_caster->faceHashes[3] = {7u, 9u};
    // The bias is still 2 from the last case, so the level stays 0 and the stamp written by hand
    // survives.
    Gather({light});
    EXPECT_EQ(light->m_caster->faceHashes[3][0], 7u);
    // Moves the same caster from level 0 to level 2. Its old stamps describe tiles of another
    // level, so both stamps of the face have to be reset.
    Shadows().m_settings.levelBias = -1.0f;
    Gather({light});
    EXPECT_EQ(light->m_caster->level, 2);
    EXPECT_EQ(light->m_caster->faceHashes[3][0], PointLightShadowCaster::kFaceStampRedraw);
    EXPECT_EQ(light->m_caster->faceHashes[3][1], PointLightShadowCaster::kFaceStampRedraw);
    ASSERT_NE(light->m_caster->GetLevelTiles(), nullptr);
    EXPECT_EQ(light->m_caster->GetLevelTiles()->tileWidth, 128u);

    // Far away the light is small on screen: the smallest tiles.
    auto farLight = MakeLight({0.0f, 0.0f, 90000.0f}, 200.0f);
    Gather({farLight});
    EXPECT_EQ(farLight->m_caster->level, 2);
}

TEST_F(ShadowLightSelectionTest, VolumetricLightFadesInOverHalfASecondAndStays)
{
    auto light = MakeLight({0.0f, 0.0f, 3000.0f}, 1000.0f);
    Gather({light});
    // This update only admits the light. Its 0.1 s does not count towards the fade: the next 0.25
    // s gives 0.25 / 0.5 = 0.5, not 0.7.
    m_view->UpdateVolumetricLights(m_registry, 0.1f);  // admitted
    ASSERT_EQ(m_view->GetActiveVolumetricLights().size(), 1u);
    const float expected[] = {0.5f, 1.0f, 1.0f, 1.0f};
    for (float factor : expected) {
        Gather({light});
        m_view->UpdateVolumetricLights(m_registry, 0.25f);
        ASSERT_EQ(Volumetric().GetLights().size(), 1u);
        EXPECT_FLOAT_EQ(Volumetric().GetLights()[0].factor, factor);
        EXPECT_FLOAT_EQ(Volumetric().GetLights()[0].parameters[0].z, 3000.0f);
    }
    EXPECT_EQ(m_view->GetActiveVolumetricLights()[0].state, VolumetricLightEntry::kSteady);

    // Faded with distance between the fade start and end.
    light->m_position = {0.0f, 0.0f, 42500.0f - 1000.0f};
    // The far side of the light, 41500 + 1000 = 42500, is halfway between the fade start of 40000
    // and the end of 45000, which halves the factor of 1 already reached. The new m_position takes
    // effect through the refresh in Gather.
    Gather({light});
    m_view->UpdateVolumetricLights(m_registry, 0.25f);
    ASSERT_EQ(Volumetric().GetLights().size(), 1u);
    EXPECT_NEAR(Volumetric().GetLights()[0].factor, 0.5f, 1e-3f);

    // Not admissible any more (no scattering): dropped at the next update.
    light->m_scattering = 0.0f;
    // The light is still gathered, but its entry goes in a single update, with no fade-out.
    Gather({light});
    m_view->UpdateVolumetricLights(m_registry, 0.25f);
    EXPECT_TRUE(m_view->GetActiveVolumetricLights().empty());
    EXPECT_TRUE(Volumetric().GetLights().empty());
}

TEST_F(ShadowLightSelectionTest, AFifthVolumetricLightWaitsAndADestroyedOneIsDropped)
{
    std::vector<kor::shared_ptr<FakeShadowLight>> lights;
    for (int i = 0; i < 5; ++i)
        lights.push_back(MakeLight({0.0f, 0.0f, 2000.0f + 1000.0f * static_cast<float>(i)}, 1000.0f));
    Gather(lights);
    // A time step of zero is enough: admission does not wait for time to pass, only the fade does.
    m_view->UpdateVolumetricLights(m_registry, 0.0f);
    ASSERT_EQ(m_view->GetActiveVolumetricLights().size(), 4u);
    // Repeating the round with the same lights shows that the farthest one, at z = 6000, neither
    // gets in as a fifth entry nor pushes out one of the four.
    Gather(lights);
    m_view->UpdateVolumetricLights(m_registry, 0.0f);
    EXPECT_EQ(m_view->GetActiveVolumetricLights().size(), 4u);
    EXPECT_EQ(Volumetric().GetLights().size(), 4u);
    for (const VolumetricLightEntry& entry : m_view->GetActiveVolumetricLights())
        EXPECT_NE(entry.light.Lock().Get(), lights[4].Get());

    // The nearest light goes while active: its entry is dropped without being read, the fifth
    // takes its place.
    lights.erase(lights.begin());
    Gather(lights);
    m_view->UpdateVolumetricLights(m_registry, 0.0f);
    ASSERT_EQ(m_view->GetActiveVolumetricLights().size(), 4u);
    // After the erase, index 3 is the light that was at index 4. A newly admitted light is
    // appended, so it is found at the back.
    EXPECT_EQ(m_view->GetActiveVolumetricLights().back().light.Lock().Get(), lights[3].Get());
}

TEST_F(ShadowLightSelectionTest, GatheringFromCandidatesNeedsTheShadowFeature)
{
    auto light = MakeLight({0.0f, 0.0f, 3000.0f}, 1000.0f);
    m_registry.SetFeature(kShadowTestFeature(Feature::POINT_LIGHT_SHADOWS), false);
    // The same light is passed twice; with the feature off neither mention leases a caster or adds
    // to the frame's list.
    m_view->GatherPointLightsFrom(m_registry, m_list, {light, light});
    EXPECT_TRUE(m_view->GetFrameShadowLights().empty());
    EXPECT_EQ(light->m_caster, nullptr);
}

}  // namespace
}  // namespace kor::graphics
