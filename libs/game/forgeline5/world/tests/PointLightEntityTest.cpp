/*
 * Steps a square light frame by frame and checks its fades, its shadow caster lease and the
 * parameters it reports. The fixture shares one light record with the light, so a test can change
 * the record and see the effect on a later update. Fade lengths are pinned by counting 20 ms
 * frames, checking the last frame before the end as well as the end itself.
 */
#include "game/forgeline5/world/SquareLights.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

// A square light on its own node, stepped with 20 ms frames.
class PointLightEntityTest : public ::testing::Test {
protected:
    PointLightEntityTest()
    {
        record = graphics::PointLight::CreateShared();
        record->castsShadow = 1;
        record->colour = 0x00FF8000u;
        light = MakeShared<SquarePointLight>(graphics::SceneNode::Create(0), record, 1u);
        graphics::PointLightShadowSettings settings;
        settings.casterCount = 2;
        casters.Init(settings);
    }
    void Frame()
    {
        ++tick;
        // Tick and time advance together, so the first frame is tick 1 at 20 ms. The step is in
        // seconds and the time in milliseconds.
        light->UpdateLight(tick, 0.02, tick * 20ull);
    }

    shared_ptr<graphics::PointLight> record;
    shared_ptr<SquarePointLight> light;
    std::uint32_t tick = 0;
    graphics::PointLightShadowCasterPool casters;
};

TEST_F(PointLightEntityTest, SwitchedOffItFadesOutIn18FramesAndBackIn57)
{
    light->SetShadowCandidate(true, false);
    light->SetShadowCaster(casters.Lease());
    Frame();
    EXPECT_EQ(light->GetFade(), 1.0f);
    EXPECT_FLOAT_EQ(light->GetWaveIntensity(), 15.0f);  // steady: the record intensity
    // The override switches the light off while its record stays lit. The caster stays leased
    // through the fade and returns to the pool only when the fade reaches 0, on frame 18 or 360
    // ms.
    light->SetOverride(PointLightEntity::kOverrideLit, 0);
    for (int i = 1; i <= 18; ++i) {
        Frame();
        if (i < 18) {
            ASSERT_GT(light->GetFade(), 0.0f) << i;
            ASSERT_EQ(casters.GetLeasedCount(), 1) << i;
        }
    }
    EXPECT_EQ(light->GetFade(), 0.0f);
    EXPECT_EQ(casters.GetLeasedCount(), 0);
    EXPECT_EQ(light->GetShadowCaster(), nullptr);
    light->SetOverride(PointLightEntity::kOverrideLit, 1);
    // Fading back in is slower: after 56 frames, 1.12 s, it is still short of 1, and frame 57
    // completes it.
    for (int i = 1; i <= 57; ++i) {
        Frame();
        if (i < 57) {
            ASSERT_LT(light->GetFade(), 1.0f) << i;
        }
    }
    EXPECT_EQ(light->GetFade(), 1.0f);
}

TEST_F(PointLightEntityTest, ShadowFadesInOverAndHoldsForTheLostTimer)
{
    light->SetShadowCandidate(true, false);
    light->SetShadowCaster(casters.Lease());
    for (int i = 0; i < 56; ++i)
        Frame();
    EXPECT_LT(light->GetShadowFade(), 1.0f);
    Frame();  // 57 frames: 1.14 s >= 1.125 s
    EXPECT_EQ(light->GetShadowFade(), 1.0f);
    light->SetShadowCandidate(false, false);
    // The shadow does not ramp down when candidacy is lost. It holds at full for 17 frames, 340
    // ms, then drops to 0 on the next one and gives up its caster.
    for (int i = 0; i < 17; ++i) {
        Frame();
        ASSERT_EQ(light->GetShadowFade(), 1.0f) << i;
    }
    Frame();
    EXPECT_EQ(light->GetShadowFade(), 0.0f);
    EXPECT_EQ(light->GetShadowCaster(), nullptr);
}

TEST_F(PointLightEntityTest, ParametersOverridesAndARepeatedTick)
{
    light->SetFalloffOverride(2.0f);
    record->falloff = 7.0f;
    Frame();
    graphics::PointLightParams params = light->GetParams();
    EXPECT_EQ(params.falloff, 2.0f);
    EXPECT_FLOAT_EQ(params.colour[0], 1.0f);
    // The record colour 0x00FF8000 has red 0xFF and green 0x80, which is 128 of 255.
    EXPECT_FLOAT_EQ(params.colour[1], 128.0f / 255.0f);
    EXPECT_EQ(params.volumetricVisible, 1);
    light->SetVolumetricMultiplier([](const PointLightEntity&) { return 0.0f; });
    EXPECT_EQ(light->GetParams().volumetricVisible, 0);

    // A sine light at a repeated tick changes nothing.
    record->animationMode = 2;
    record->ApplyAnimationMode();
    Frame();
    const float before = light->GetWaveIntensity();
    // Calls the update directly because Frame would advance the tick, and the repeat is what is
    // tested.
    light->UpdateLight(tick, 0.02, tick * 20ull);
    EXPECT_EQ(light->GetWaveIntensity(), before);
    // An unlit record keeps the light dark without fading it.
    auto dark = graphics::PointLight::CreateShared();
    dark->lit = 0;
    SquarePointLight unlit(graphics::SceneNode::Create(0), dark, 2u);
    unlit.UpdateLight(1, 0.02, 20);
    EXPECT_EQ(unlit.GetWaveIntensity(), 0.0f);
    EXPECT_EQ(unlit.GetFade(), 1.0f);
}

}  // namespace
}  // namespace kor::game
