/*
 * Checks how a world's frame preparation picks an environment record for the view position, when
 * it applies that record and over what transition time. The tests give the focus square records or
 * set an override, prepare frames, then read the recorded effect calls and the current settings.
 * The holder's world, the fake effects and the hand-set clock carry over from step to step within
 * a test, so the order of frames matters: what a frame applies depends on what earlier frames left
 * current.
 */
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "game/forgeline5/world/testing/EnvironmentFakes.h"
#include "game/forgeline5/world/testing/EnvironmentRecords.h"

#include <algorithm>
#include <limits>

namespace kor::game {
namespace {

using testing::RecordingEnvironmentEffects;
using testing::ScriptedSkyBoxes;

// Fields other than the two colours keep their defaults, so two calls with the same arguments give
// separate but equal records. The tests use this to show that records are compared by value, not
// by pointer.
shared_ptr<EnvironmentSettings> Record(std::uint32_t sunColour, std::uint32_t fogColour = 0xC8C0A8FF)
{
    auto record = MakeShared<EnvironmentSettings>();
    record->sun.colour = sunColour;
    record->fog.colour = fogColour;
    return record;
}

// Every loaded square's terrain gets a box, so its light probe can be captured.
void GiveTerrainBounds(World& world)
{
    world.ForEachLoadedSquare([](SquareSlot& slot) {
        if (MapSquareTerrain* terrain = slot.square->GetTerrain()) {
            math::AABB box;
            box.min = {0.0f, -100.0f, 0.0f};
            box.max = {32768.0f, 200.0f, 32768.0f};
            // The bounds are local to the terrain's node, so one box, a square (32,768 fine units)
            // wide, serves wherever the square lies.
            terrain->GetNode()->SetLocalBounds(box);
        }
    });
}

// A holder's world over squares 10..12 with recording effects, a settable clock and the focus on
// square (11, 11).
class FramePreparationTest : public testing::WorldFixture {
protected:
    void SetUp() override
    {
        WorldContext context = Context();
        context.effects = &effects;
        context.skyBoxes = &skies;
        // The clock reads the member at each call, so a test moves time by assigning to now.
        context.clock = [this] { return now; };
        holder = std::make_unique<WorldInstanceHolder>(context);
        holder->CreateWorld({}, 10, 10, 12, 12);
        world = holder->GetCurrentWorld();
        world->UpdateFocus(false, Centre(11, 11), nullptr, 0);
        square = world->GetFocusSquare().Get();
        // A fatal failure here makes gtest skip the test body, which uses square without checking
        // it.
        ASSERT_NE(square, nullptr);
    }
    // Resets the holder while the fakes its context points at still exist.
    void TearDown() override { holder->Reset(); }

    // The transition of the application the frame made, or -1 when it made none.
    std::int64_t Frame(float x, float z, std::int32_t level = 0)
    {
        // Calls left from an earlier frame would make this one look applied.
        effects.calls.clear();
        world->PrepareFrame({level, x, 0.0f, z}, 20000.0f);
        // Every application hands the scattering rows over once.
        const bool applied = std::any_of(effects.calls.begin(), effects.calls.end(),
                                         [](const std::string& c) { return c.rfind("scattering", 0) == 0; });
        // The stored transition does not tell which frame set it, so it is returned only when this
        // frame recorded a scattering call.
        return applied ? world->GetFramePreparation().GetLastTransition() : -1;
    }
    // Turns a square and an offset inside it into a world position: Fine(11, 100) is 11 * 32768 +
    // 100 = 360548.
    static float Fine(std::int32_t square, float offset) { return static_cast<float>(square) * 32768.0f + offset; }

    RecordingEnvironmentEffects effects;
    ScriptedSkyBoxes skies;
    std::uint64_t now = 1000;
    std::unique_ptr<WorldInstanceHolder> holder;
    // Neither pointer owns its object; both are usable only while the holder keeps its world.
    World* world = nullptr;
    MapSquare* square = nullptr;
};

TEST_F(FramePreparationTest, AreaChangesApplyOnceWithTheirTransitionTimes)
{
    square->GetEnvironment().SetWhole(Record(0x112233FF));
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100)), 0);  // the first application is at once
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->sun.colour, 0x112233FFu);
    // Only the position changed, and the same record still covers it.
    EXPECT_EQ(Frame(Fine(11, 200), Fine(11, 200)), -1);
    // An equal record elsewhere applies nothing; a different one fades over 5,000 ms.
    square->GetEnvironment().SetWhole(Record(0x112233FF));
    EXPECT_EQ(Frame(Fine(11, 300), Fine(11, 300)), -1);
    square->GetEnvironment().SetWhole(Record(0x445566FF));
    EXPECT_EQ(Frame(Fine(11, 300), Fine(11, 300)), 5000);
    // The clock still stands at 1000, so the fade ends at 6000.
    EXPECT_EQ(effects.sunlight.sunColour.endTime, now + 5000);
    // A view on the square's maximum edge is outside it: nothing changes.
    square->GetEnvironment().SetWhole(Record(0x778899FF));
    // Fine(12, 0) is 393216, the first position of square 12. The record set just before differs
    // from the current one, so a frame counted as inside would have applied it.
    EXPECT_EQ(Frame(Fine(12, 0), Fine(11, 300)), -1);
    EXPECT_EQ(Frame(Fine(11, 300), Fine(12, 0)), -1);
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->sun.colour, 0x445566FFu);
    // NaN and 1e30 have no integer coordinate, and converting such a float to an integer is
    // undefined in C++, so both have to count as outside the square.
    EXPECT_EQ(Frame(std::numeric_limits<float>::quiet_NaN(), Fine(11, 300)), -1);
    EXPECT_EQ(Frame(1e30f, Fine(11, 300)), -1);
    // A brightness change applies again.
    world->SetBrightness(0.5f);
    EXPECT_EQ(Frame(Fine(11, 300), Fine(11, 300)), 5000);
}

TEST_F(FramePreparationTest, ChunkRecordsAreChosenByLevelAndChunk)
{
    SquareEnvironment& environment = square->GetEnvironment();
    // The first argument is the level and the second the chunk along x, each chunk being 4,096
    // fine units wide. Chunks 0 and 1 get separate but equal records.
    environment.SetChunk(0, 0, 0, Record(0x010101FF));
    environment.SetChunk(0, 1, 0, Record(0x010101FF));
    environment.SetChunk(0, 2, 0, Record(0x020202FF));
    environment.SetChunk(1, 0, 0, Record(0x030303FF));
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100)), 0);
    // Equal records of two chunks: nothing applied.
    EXPECT_EQ(Frame(Fine(11, 4096 + 100), Fine(11, 100)), -1);
    // Offset 8292 / 4096 gives chunk 2, whose record differs from the current one.
    EXPECT_EQ(Frame(Fine(11, 2 * 4096 + 100), Fine(11, 100)), 5000);
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->sun.colour, 0x020202FFu);
    // The position is that of the first frame; the level alone selects the other record.
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100), 1), 5000);
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->sun.colour, 0x030303FFu);
    // A chunk without a record keeps what is current.
    EXPECT_EQ(Frame(Fine(11, 5 * 4096), Fine(11, 100)), -1);
    // Offset 20480 is the start of chunk 5. The view is back on level 0, yet the level 1 record
    // stays current because nothing replaces it.
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->sun.colour, 0x030303FFu);
}

TEST_F(FramePreparationTest, OverridesUseTheirTimeOnceThenAreaChangesFadeOver5000)
{
    square->GetEnvironment().SetWhole(Record(0x112233FF));
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100)), 0);

    EnvironmentOverride override;
    override.anyPresent = true;
    // Only the sun is marked present, so the sun comes from the override and the other settings,
    // such as the fog checked below, from the area's record.
    override.sun.present = true;
    override.sun.colour = 0xAA0000FF;
    override.transitionMs = 1000;
    holder->SetEnvironmentOverride(override);
    // Same chunk, new override: the same record again with the override's time.
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100)), 1000);
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->sun.colour, 0xAA0000FFu);
    // The frame used up the refresh request, which is why the next frame applies nothing.
    EXPECT_FALSE(holder->IsEnvironmentRefreshWanted());
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100)), -1);
    // Another area re-applies the override over 5,000 ms.
    square->GetEnvironment().SetWhole(Record(0x445566FF, 0x102030FF));
    // The override's 1,000 ms served its first application only; the override itself stays in
    // force.
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100)), 5000);
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->sun.colour, 0xAA0000FFu);
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->fog.colour, 0x102030FFu);

    // Eight zero bytes and 03 E8: the area's own record over 1,000 ms.
    const std::vector<std::uint8_t> clear = {0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xE8};
    io::ByteReader reader(clear.data(), clear.size());
    holder->SetEnvironmentOverride(*DecodeEnvironmentOverride(reader));
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100)), 1000);
    // The area's record was not set again: merging the override had left its own sun colour
    // intact.
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->sun.colour, 0x445566FFu);
}

// The view is inside the focus square here, but that square holds no record yet, so default
// settings become current without a sunlight update.
TEST_F(FramePreparationTest, OutsideTheFocusSquareOnlyADefaultIsMadeWhenNoneIsCurrent)
{
    EXPECT_NE(world->PrepareFrame({0, Fine(11, 100), 0.0f, Fine(11, 100)}, 20000.0f), nullptr);  // no data
    EXPECT_EQ(std::count(effects.calls.begin(), effects.calls.end(), "sunlight update"), 0);
    EXPECT_TRUE(world->GetFramePreparation().GetCurrent()->Equals(EnvironmentSettings()));
    // The default does not count as the first environment. Were this flag cleared, the record
    // below would fade in over 5,000 ms instead of applying at once.
    EXPECT_TRUE(world->GetFramePreparation().IsFirstEnvironmentPending());
    // The first record found still applies at once.
    square->GetEnvironment().SetWhole(Record(0x112233FF));
    EXPECT_EQ(Frame(Fine(11, 100), Fine(11, 100)), 0);
}

TEST_F(FramePreparationTest, FeatureStepsRunInOrderAndTheEnvironmentMapBlendsOver5000)
{
    effects.features = {kFeatureDistanceFog, kFeatureEnvironmentMapping, kFeatureSunlight, kFeatureLightScattering};
    auto record = Record(0x112233FF);
    record->environmentMapId = 44;
    square->GetEnvironment().SetWhole(record);
    world->PrepareFrame({0, Fine(11, 100), 0.0f, Fine(11, 100)}, 20000.0f);
    // The map blend runs from 1000 to 6000 although this first application is otherwise immediate:
    // it has its own 5,000 ms span.
    const std::vector<std::string> expected = {"sunlight update", "sunlight update",    "sunlight update",
                                               "sun shadows update", "scattering 0",     "volumetric 0",
                                               "sky id -1 0",       "sky clear 0",       "fog update",
                                               "map 44 1000-6000",  "blend",             "sunlight update",
                                               "animated",          "lighting fog"};
    EXPECT_EQ(effects.calls, expected);
    effects.calls.clear();
    now = 2000;
    world->PrepareFrame({0, Fine(11, 100), 0.0f, Fine(11, 100)}, 20000.0f);
    // With the record unchanged, only the per-frame steps remain. At 2000 a fifth of the map's
    // span has passed, so the blend goes on but the map is not started again.
    EXPECT_EQ(effects.calls, (std::vector<std::string>{"fog update", "blend", "sunlight update", "animated", "lighting fog"}));
}

TEST_F(FramePreparationTest, SkyModelsWaitFailOrArriveAndRequeueTheProbes)
{
    effects.features = {kFeatureIrradianceLighting};
    GiveTerrainBounds(*world);
    auto record = Record(0x112233FF);
    record->skyBoxId = 7;
    // The definition must be registered before the frame that applies the record, since that frame
    // looks up id 7 and stores the result in the current settings.
    skies.definitions[7] = MakeShared<config::SkyBoxType>(nullptr, 7);
    square->GetEnvironment().SetWhole(record);
    world->PrepareFrame({0, Fine(11, 100), 0.0f, Fine(11, 100)}, 20000.0f);
    EXPECT_EQ(world->GetFramePreparation().GetCurrent()->skyBoxDefinition.Get(), skies.definitions[7].Get());
    // The application queued the nine squares' faces.
    SquareLightProbeQueue& probes = world->GetLightProbeQueue();
    // Squares 10 to 12 each way make 9 squares, and 6 faces each give 54 tasks.
    EXPECT_EQ(probes.GetFaceTasks().size(), 54u);
    effects.calls.clear();
    world->PrepareFrame({0, Fine(11, 100), 0.0f, Fine(11, 100)}, 20000.0f);  // Pending
    EXPECT_EQ(std::count(effects.calls.begin(), effects.calls.end(), "sky model 0"), 0);
    skies.result = &LoadResult::Failed();
    world->PrepareFrame({0, Fine(11, 100), 0.0f, Fine(11, 100)}, 20000.0f);
    EXPECT_EQ(std::count(effects.calls.begin(), effects.calls.end(), "sky clear 0"), 1);
    // A failure does not end the waiting: the next frame asks again and can still receive the
    // model.
    skies.result = &LoadResult::Ready();
    effects.calls.clear();
    // The ready model requeues: a queue emptied by hand fills again.
    world->GetLightProbeQueue().Clear();
    world->PrepareFrame({0, Fine(11, 100), 0.0f, Fine(11, 100)}, 20000.0f);
    EXPECT_EQ(std::count(effects.calls.begin(), effects.calls.end(), "sky model 0"), 1);
    // Pending entries count squares, not faces, hence 9 rather than 54.
    EXPECT_EQ(world->GetLightProbeQueue().GetPending().size(), 9u);
    // Handed over once.
    world->GetLightProbeQueue().Clear();
    world->PrepareFrame({0, Fine(11, 100), 0.0f, Fine(11, 100)}, 20000.0f);
    EXPECT_TRUE(world->GetLightProbeQueue().GetPending().empty());
    // The calls were not cleared after the previous frame, so a total of 1 means this frame added
    // none.
    EXPECT_EQ(std::count(effects.calls.begin(), effects.calls.end(), "sky model 0"), 1);
}

}  // namespace
}  // namespace kor::game
