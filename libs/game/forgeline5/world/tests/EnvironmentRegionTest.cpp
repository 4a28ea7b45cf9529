/*
 * Moves a focus point through a small generated world and checks which square's environment record
 * takes effect, with what transition time and what values reach the effects. At each step the
 * focus is updated, the squares' environments are loaded through a fake client and a frame is
 * prepared; recorded effect calls are then compared with the fields that generated the area files.
 * A second test skips the world and decodes the same generated records and override bodies
 * straight from bytes.
 */
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "game/forgeline5/world/testing/EnvironmentFakes.h"
#include "test-world/RegionWorld.h"

#include <cfloat>
#include <cmath>

namespace kor::game {
namespace {

// The test world's region walked along its focus path with recording effects: each point applies
// the record of the square under it (from the test world's area files) with its transition time.
using EnvironmentRegionTest = testing::WorldFixture;

TEST_F(EnvironmentRegionTest, TheTestRegionAppliesEachSquaresAreaAlongTheFocusPath)
{
    const auto archives = config::RegisterArchives(std::nullopt, nullptr);
    config::testing::FakeKx5Client client;
    client.AddArchive(testworld::MakeSquareArchive());
    testing::RecordingEnvironmentEffects effects;
    effects.features = {kFeatureGammaCorrectInputs};
    std::uint64_t now = 100;
    WorldContext context = Context();
    context.effects = &effects;
    context.clock = [&now] { return now; };
    // The effects pointer and the clock are set before the holder receives the context. Both refer
    // to locals declared earlier than the holder, so they are destroyed after it.
    WorldInstanceHolder holder(context);
    holder.CreateWorld({}, testworld::kRegionMin, testworld::kRegionMin, testworld::kRegionMax, testworld::kRegionMax);
    World& world = *holder.GetCurrentWorld();

    // One row per path point. The square names the record that should be current after the step,
    // even where the transition is -1 because the focus stayed in the same square.
    struct Expected {
        std::int64_t transition;  // -1: nothing applied
        std::int32_t squareX, squareZ;
    };
    // The centre of (51, 51), a corner point still in (51, 51), the centre of (50, 51), the room of
    // (50, 50) (fog off).
    const Expected expected[] = {{0, 51, 51}, {-1, 51, 51}, {5000, 50, 51}, {5000, 50, 50}};
    const std::vector<testworld::RegionPathPoint> path = testworld::MakeRegionPath();
    // Stops the test on a mismatch, because the loop indexes expected with the path's index.
    ASSERT_EQ(path.size(), std::size(expected));
    for (std::size_t i = 0; i < path.size(); ++i) {
        SCOPED_TRACE(i);
        const math::Vector3 focus{static_cast<float>(path[i].x), 0.0f, static_cast<float>(path[i].z)};
        world.UpdateFocus(true, focus, nullptr, 0);
        LoadSquareEnvironments(client, world);
        // Cleared after focus and loading but before PrepareFrame, so the calls seen below come
        // from this frame alone.
        effects.calls.clear();
        now += 1000;
        world.PrepareFrame({0, focus.x, 0.0f, focus.z}, 32768.0f);
        // A first call of "sunlight update" is taken as the sign that a record was applied.
        // Otherwise -1 stands in, so a transition left from an earlier step is not mistaken for a
        // new one.
        const bool applied = !effects.calls.empty() && effects.calls[0] == "sunlight update";
        EXPECT_EQ(applied ? world.GetFramePreparation().GetLastTransition() : -1, expected[i].transition);
        const testing::AreaRecordFields fields =
            testworld::MakeAreaEnvironment(expected[i].squareX, expected[i].squareZ);
        const EnvironmentSettings& current = *world.GetFramePreparation().GetCurrent();
        // The shift pushes out the stored top byte and the low byte becomes FF: 0xAB112233 would
        // give 0x112233FF.
        EXPECT_EQ(current.sun.colour, fields.sunColour << 8 | 0xFF);
        EXPECT_EQ(current.fog.colour, fields.fogColour << 8 | 0xFF);
        // The shift has no mask, so this relies on the generated colour having a zero top byte;
        // 0x00FF8000 would give 255 / 255 = 1.
        EXPECT_FLOAT_EQ(effects.sunlight.sunColour.endValue.x,
                        std::pow(static_cast<float>(fields.sunColour >> 16) / 255.0f, 2.2f) * current.sun.sunIntensity);
        // Fog off: no far cap, the fog ends at the draw distance.
        const float farCap = fields.fogEnabled ? fields.fogFarCap : FLT_MAX;
        EXPECT_FLOAT_EQ(effects.fog.startEnd[1].endValue, std::min(32768.0f, farCap));
        // Square (50, 51)'s post-process y is below 0.5.
        EXPECT_EQ(effects.postProcess.vectorZ.endValue,
                  expected[i].squareX == 50 && expected[i].squareZ == 51 ? 1.1f : 0.5f);
    }
    holder.Reset();
}

TEST(EnvironmentRegionRecordsTest, TheTestWorldsAreaFilesAndOverrideBodiesDecode)
{
    const testing::AreaRecordFields fogOff = testworld::MakeAreaEnvironment(50, 50);
    const std::vector<std::uint8_t> bytes = testing::WriteAreaRecord(fogOff);
    io::ByteReader reader(bytes.data(), bytes.size());
    const EnvironmentSettings record(reader);
    EXPECT_FALSE(record.fog.enabled);
    EXPECT_EQ(record.fog.farCap, FLT_MAX);
    const std::vector<std::uint8_t> scattering = testing::WriteAreaRecord(testworld::MakeAreaEnvironment(51, 50));
    io::ByteReader second(scattering.data(), scattering.size());
    EXPECT_FALSE(EnvironmentSettings(second).scattering.enabled);

    const std::vector<std::vector<std::uint8_t>> bodies = testworld::MakeEnvironmentOverrideBodies();
    ASSERT_EQ(bodies.size(), 2u);
    io::ByteReader all(bodies[0].data(), bodies[0].size());
    const std::optional<EnvironmentOverride> full = DecodeEnvironmentOverride(all);
    ASSERT_TRUE(full);
    // Nothing left over means the decoder's idea of the body's length agrees with the writer's.
    EXPECT_EQ(all.Remaining(), 0u);
    EXPECT_TRUE(full->sun.present && full->fog.present && full->scattering.present && full->volumetric.present &&
                full->postProcess.present && full->colourRemap.present && full->probeSky.present);
    EXPECT_EQ(full->skyBoxId, std::optional<std::int32_t>(1));
    EXPECT_EQ(full->transitionMs, 1000u);
    io::ByteReader none(bodies[1].data(), bodies[1].size());
    const std::optional<EnvironmentOverride> cleared = DecodeEnvironmentOverride(none);
    // A body without any field still decodes successfully and keeps its transition time, so
    // "nothing present" differs from a failed decode.
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->anyPresent);
    EXPECT_EQ(cleared->transitionMs, 1000u);
}

}  // namespace
}  // namespace kor::game
