/*
 * Checks how area colour remaps and fog travel from the game's environment settings to the
 * renderer. The remap tests share one fixture: an area's remap is written into the environment on
 * the game's millisecond clock, then each simulated frame copies it to the tone-map settings and
 * advances the fade on the renderer's clock. The others cover the texture id conversion, a test
 * area record and its decoded colour table, and the fog path from settings through transition
 * targets to the shader block, where each stage must run before the next is read.
 */
#include "sk2client/services/EnvironmentPostProcess.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/world/EnvironmentEffects.h"
#include "game/forgeline5/world/EnvironmentSettings.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/ui/sprites/DecodeSpriteSet.h"
#include "test-world/RegionWorld.h"
#include "test-world/SpriteWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor {
namespace {

// One millisecond in frame time, which counts nanoseconds. Fade lengths and the environment's own
// clock stay in milliseconds, so a 3000 ms fade seen first at 5000 * kMs ends at 8000 * kMs.
constexpr std::uint64_t kMs = 1'000'000;

// The environment's record as the world writes it, with the renderer's tone-map settings and the
// per-frame step (sync, then the settings refresh's remap transition).
struct EnvironmentRemapFixture : ::testing::Test {
    game::PostProcessSettings environment;
    graphics::ToneMapSettings toneMap;
    EnvironmentRemapSync sync;
    game::EnvironmentSettings record;

    void Enter(std::uint32_t id, float weight, std::int64_t durationMs, std::uint64_t gameNowMs)
    {
        game::EnvironmentSettings::ColourRemap remap;
        // For the no-texture id the remap stays default-constructed and the weight is ignored;
        // this is how the tests leave an area.
        if (id != game::EnvironmentSettings::kNoRemapTexture) {
            remap.ids[0] = id;
            remap.weights[0] = weight;
        }
        game::ApplyPostProcess(environment, record.postProcess, {}, remap, durationMs, gameNowMs);
    }
    void Frame(std::uint64_t now)
    {
        // The sync goes first so that a remap entered since the last frame starts its fade at this
        // frame's time. What the transition then puts on screen reaches the sync only on the next
        // frame.
        sync.Apply(environment, toneMap, now);
        graphics::PostProcessSettingsStack::UpdateColourRemapTransition(toneMap, now);
    }
};

TEST_F(EnvironmentRemapFixture, AnAreaRemapFadesInOverTheEnvironmentsLengthFromTheFrameTime)
{
    // The game clock reads 40 s while the first frame is at 5 s. The fade must be timed from the
    // frame, so the two are kept far apart.
    Enter(7, 0.6f, 3000, 40'000);
    Frame(5000 * kMs);
    EXPECT_TRUE(toneMap.sourceSetEmpty);
    EXPECT_FALSE(toneMap.targetSetEmpty);
    EXPECT_EQ(toneMap.transitionStartTime, 5000 * kMs);
    EXPECT_EQ(toneMap.transitionEndTime, 8000 * kMs);
    EXPECT_EQ(toneMap.activeRemaps[0], (graphics::ColourRemap{7, 0.0f}));
    // Halfway: (6500 - 5000) / 3000 = 0.5, and 0.5 of the target weight 0.6 is 0.3. Slot 1 was
    // never set and keeps the id -1.
    Frame(6500 * kMs);
    EXPECT_EQ(toneMap.activeRemaps[0].id, 7);
    EXPECT_FLOAT_EQ(toneMap.activeRemaps[0].weight, 0.3f);
    EXPECT_EQ(toneMap.activeRemaps[1].id, -1);
    Frame(8001 * kMs);
    EXPECT_EQ(toneMap.activeRemaps[0], (graphics::ColourRemap{7, 0.6f}));
    // Nothing new from the environment: the remap stays.
    Frame(9000 * kMs);
    EXPECT_EQ(toneMap.activeRemaps[0], (graphics::ColourRemap{7, 0.6f}));
}

TEST_F(EnvironmentRemapFixture, RemapsSetAtOnceAreInForceAtOnce)
{
    // With a length of 0 a single frame has to fill both the active and the target set, with no
    // frame at weight 0 between.
    Enter(4, 0.5f, 0, 40'000);
    Frame(1000 * kMs);
    EXPECT_EQ(toneMap.activeRemaps[0], (graphics::ColourRemap{4, 0.5f}));
    EXPECT_EQ(toneMap.transitionTargetRemaps[0], (graphics::ColourRemap{4, 0.5f}));
}

TEST_F(EnvironmentRemapFixture, LeavingAndReenteringAnAreaFadesOutAndInAgain)
{
    Enter(7, 0.6f, 0, 40'000);
    Frame(1000 * kMs);
    // The 3000 ms fade out is first seen at 2000 and ends at 5000, so the frame at 5001 is the
    // first past its end and leaves the active set empty.
    Enter(game::EnvironmentSettings::kNoRemapTexture, 0.0f, 3000, 41'000);
    Frame(2000 * kMs);
    EXPECT_TRUE(toneMap.targetSetEmpty);
    Frame(5001 * kMs);
    EXPECT_EQ(toneMap.activeRemaps, graphics::ColourRemapSet{});
    Frame(5002 * kMs);  // the environment now knows the screen holds no remap
    // Back into the area: a new fade in, not a remap thought to be on screen already.
    Enter(7, 0.6f, 3000, 46'000);
    Frame(6000 * kMs);
    EXPECT_EQ(toneMap.transitionStartTime, 6000 * kMs);
    Frame(7500 * kMs);
    EXPECT_EQ(toneMap.activeRemaps[0].id, 7);
    EXPECT_FLOAT_EQ(toneMap.activeRemaps[0].weight, 0.3f);
}

TEST(EnvironmentRemapIds, NoTextureIdsBecomeMinusOneAndBack)
{
    game::ColourRemapSet remaps;
    // The third id is a large value other than the no-texture id. It must also become -1, not wrap
    // to another negative number such as -16, so ids the renderer cannot hold are lost on the way
    // back.
    remaps.ids = {3, game::EnvironmentSettings::kNoRemapTexture, 0xFFFFFFF0u};
    remaps.weights = {0.25f, 0.0f, 0.5f};
    const graphics::ColourRemapSet out = EnvironmentRemapSync::ToRenderer(remaps);
    EXPECT_EQ(out[0], (graphics::ColourRemap{3, 0.25f}));
    EXPECT_EQ(out[1], (graphics::ColourRemap{-1, 0.0f}));
    EXPECT_EQ(out[2].id, -1);
    EXPECT_EQ(EnvironmentRemapSync::ToEnvironment(out).ids[1], game::EnvironmentSettings::kNoRemapTexture);
    EXPECT_EQ(EnvironmentRemapSync::ToEnvironment(out).ids[0], 3u);
}

// The test world's middle squares name its colour table, which decodes as a 256 x 16 strip.
TEST(EnvironmentRemapIds, TheTestWorldsMiddleSquaresNameItsColourTable)
{
    const std::vector<std::uint8_t> bytes = game::testing::WriteAreaRecord(testworld::MakeAreaEnvironment(51, 52));
    io::ByteReader reader(bytes.data(), bytes.size());
    const game::EnvironmentSettings middle(reader);
    EXPECT_EQ(middle.colourRemap.ids[0], static_cast<std::uint32_t>(testworld::kColourRemapSet));
    EXPECT_FLOAT_EQ(middle.colourRemap.weights[0], testworld::kColourRemapWeight);
    const std::vector<std::uint8_t> edge = game::testing::WriteAreaRecord(testworld::MakeAreaEnvironment(50, 51));
    io::ByteReader edgeReader(edge.data(), edge.size());
    EXPECT_EQ(game::EnvironmentSettings(edgeReader).colourRemap.ids[0], game::EnvironmentSettings::kNoRemapTexture);

    // The table below is a reference into this archive and the view points at its bytes, so the
    // archive has to stay a named local until decoding is done.
    const auto archive = testworld::MakeSpriteArchive();
    const auto& table = archive.groups.at(static_cast<std::uint32_t>(testworld::kColourRemapSet)).forUse;
    std::vector<graphics::Image> images;
    ByteBufferView view;
    view.m_data = table.data();
    view.m_size = table.size();
    ASSERT_TRUE(graphics::DecodeSpriteSet(images, view));
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(images[0].Width(), 256);
    ASSERT_EQ(images[0].Height(), 16);
    // (r, g, b) = (3, 5, 10) sixteenths at texel (16 x 10 + 3, 5).
    const std::uint8_t* texel = images[0].Pixels() + (5 * 256 + 16 * 10 + 3) * 4;
    // A sixteenth becomes a byte by a factor of 17, as 15 * 17 = 255. Here red is 51 plus the
    // lift, green is 85, and blue is 170 * 6 / 10 = 102.
    EXPECT_EQ(texel[0], 3 * 17 + testworld::kColourRemapRedLift);
    EXPECT_EQ(texel[1], 5 * 17);
    EXPECT_EQ(texel[2], 10 * 17 * 6 / 10);
    EXPECT_EQ(texel[3], 255);
}

// The environment's fog reaches the fog effect whole: colour, range and its three scalars as
// density, exponent and the fourth parameter of uFogParams; before any environment the scalars
// are the effect's own.
TEST(EnvironmentFogTargets, TheFogScalarsBecomeDensityExponentAndW)
{
    graphics::EffectHost host;
    host.transitionsOn = [] { return false; };  // every transition at its end
    graphics::DistanceFogEffect fog(host, {});
    game::DistanceFogParameters parameters;
    // The parameters have had no environment applied yet, so the effect's defaults must come
    // through.
    ApplyDistanceFogTargets(parameters, fog);
    EXPECT_EQ(fog.m_density.endValue, 32.0f);
    EXPECT_EQ(fog.m_exponent.endValue, 8.0f);
    EXPECT_EQ(fog.m_parameterW.endValue, 0.0f);

    game::EnvironmentSettings::Fog settings;
    settings.scalars[0] = 16.0f;
    settings.scalars[1] = 2.0f;
    settings.scalars[2] = 0.25f;
    struct FogOnly final : game::EnvironmentEffects {
        game::DistanceFogParameters* fog = nullptr;
        game::DistanceFogParameters* GetDistanceFog() override { return fog; }
    } effects;
    // This member is the parameters pointer, not the effect of the same name above. The settings
    // are thus written to the very object that is handed to the effect next.
    effects.fog = &parameters;
    game::ApplyFogAndScattering(effects, settings, {}, 0, false, 5000.0f, 0);
    ApplyDistanceFogTargets(parameters, fog);
    fog.Update();
    const float near = parameters.startEnd[0].endValue;
    // The near distance is chosen by the call above, so it is read back and not assumed. At 0 the
    // expected z would be 0 for every density and the check would prove nothing.
    ASSERT_GT(near, 0.0f);
    EXPECT_FLOAT_EQ(fog.m_block.fogParams.x, 1.0f / (5000.0f - near));
    EXPECT_FLOAT_EQ(fog.m_block.fogParams.y, 5000.0f);
    EXPECT_FLOAT_EQ(fog.m_block.fogParams.z, 16.0f * std::pow(near / 5000.0f, 2.0f));
    EXPECT_FLOAT_EQ(fog.m_block.fogParams.w, 0.25f);
}

}  // namespace
}  // namespace kor
