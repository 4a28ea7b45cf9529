/*
 * Checks how scenery light keys are packed, how scenery sounds draw their delays, when a point
 * light ends or takes over its definition, and which areas report a distance. Two small fakes
 * replace the sound target and the definition source: one writes each call down as text, the other
 * withholds its answer until a flag is set and counts the questions. The sound test sets the
 * shared random generator's state itself, since its expected numbers follow from that state.
 */
#include "game/forgeline5/world/AreaDistance.h"
#include "game/forgeline5/world/SceneryLights.h"

#include "core/math/GlobalRandom.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::game {
namespace {

TEST(SquareLightKeyTest, KeysOfSquareAndWorldLights)
{
    std::uint32_t key = 0;
    ASSERT_TRUE(MakeSquareLightKey(key, 50, 50, 3));
    // 50 * 65536 + 50 * 256 + 3 = 3,289,603: x sits above bit 16, z in bits 8 to 15 and the light
    // index in the low byte.
    EXPECT_EQ(key, 3289603u);
    ASSERT_TRUE(MakeSquareLightKey(key, 50, 300, 255));  // z keeps its low byte
    EXPECT_EQ(key, (50u << 16) | (44u << 8) | 255u);
    // Index 256 would be light 0 of square (50, 51): refused, the key left alone.
    EXPECT_FALSE(MakeSquareLightKey(key, 50, 50, 256));
    EXPECT_EQ(key, (50u << 16) | (44u << 8) | 255u);
    EXPECT_FALSE(MakeSquareLightKey(key, 50, 50, -1));
    // World lights count down from the top of the 32-bit range, as the complement of their index:
    // light 5 gets 0xFFFFFFFA.
    EXPECT_EQ(WorldLightKey(0), 0xFFFFFFFFu);
    EXPECT_EQ(WorldLightKey(5), ~5u);
    // Directions four steps apart must cancel out; the & 7 wraps the index, so 6 is paired with 2.
    for (std::size_t d = 0; d < 8; ++d) {
        const auto& there = kLightDirections[d];
        const auto& back = kLightDirections[(d + 4) & 7];
        EXPECT_EQ(there[0] + back[0], 0);
        EXPECT_EQ(there[1] + back[1], 0);
    }
}

class RecordingSoundTarget final : public ScenerySoundTarget {
public:
    void PlayAreaSound(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t innerFine, std::int32_t outerFine,
                       std::int32_t record, std::int32_t value, std::int32_t delay) override
    {
        calls.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                        std::to_string(innerFine) + "-" + std::to_string(outerFine) + " " + std::to_string(record) +
                        " " + std::to_string(value) + " after " + std::to_string(delay));
    }
    std::vector<std::string> calls;
};

TEST(SceneryLightsTest, SoundDelayAndNextWaitStepTheSharedGenerator)
{
    math::GlobalRandom::SetState(123456789);
    RecordingSoundTarget target;
    // A delay range of one value still steps the generator; the wait comes from the next state.
    const std::int32_t next = PlayScenerySound(target, 1, 2, 3, 10, 2, 10, 10, 0, 1000, 5, 6);
    // The radius 10 and the extra 2 come out in units of 1/512: 10 * 512 = 5120 and 12 * 512 =
    // 6144.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"1 2 3 5120-6144 5 6 after 10"}));
    EXPECT_EQ(math::GlobalRandom::GetState(), 265305323u);
    // The wait is scaled from the state's upper bits: 265305323 >> 15 is 8096, and 1000 * 8096 >>
    // 15 gives 247.
    EXPECT_EQ(next, static_cast<std::int32_t>((1000ull * (265305323u >> 15)) >> 15));
    // From the same start a single draw ends at 255991826, so the state checked above is that of a
    // second draw: one for the delay, one for the wait.
    math::GlobalRandom::SetState(123456789);
    EXPECT_EQ(NextSceneryRandom(7, 7), 7);
    EXPECT_EQ(math::GlobalRandom::GetState(), 255991826u);
}

class FixedLightDefinitions final : public PointLightDefinitions {
public:
    const PointLightParameters* Find(std::int32_t id) override
    {
        ++asked;
        // Null means the definition isn't there yet. Otherwise the pointer leads to this object's
        // own member and is valid only while the fake lives.
        return loaded && id == 3 ? &definition : nullptr;
    }
    PointLightParameters definition;
    bool loaded = false;
    int asked = 0;
};

TEST(SceneryLightsTest, ALightOfAnUnloadedSquareFinishesAndDropsItsOwners)
{
    auto square = ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<WorldServices>(), 1u,
                                                    1u, shared_ptr<SquareChunkTable>(), nullptr);
    PointLightEntity light(graphics::SceneNode::Create(0), nullptr);
    EXPECT_EQ(light.GetKind(), 11);
    light.GetParameters().followsOwner = true;
    // This light fills the first owner slot and the next one the second, so both are covered.
    light.SetOwners(weak_ptr<Entity>(square), {});
    // The square has no world: it was unloaded (or never placed).
    light.Update(5);
    EXPECT_TRUE(light.IsFinished());
    EXPECT_FALSE(light.HasOwners());

    PointLightEntity gone(graphics::SceneNode::Create(0), nullptr);
    gone.GetParameters().followsOwner = true;
    {
        auto owner = ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<WorldServices>(),
                                                       1u, 1u, shared_ptr<SquareChunkTable>(), nullptr);
        // The light holds its owner weakly: the square goes away with this block, and the update
        // below meets an expired owner.
        gone.SetOwners({}, weak_ptr<Entity>(owner));
    }
    gone.Update(5);
    EXPECT_TRUE(gone.IsFinished());

    // A light that does not follow its owner keeps going; a second update at the same time is skipped.
    PointLightEntity still(graphics::SceneNode::Create(0), nullptr);
    still.SetOwners(weak_ptr<Entity>(square), {});
    still.Update(5);
    EXPECT_FALSE(still.IsFinished());
    EXPECT_TRUE(still.HasOwners());
}

TEST(SceneryLightsTest, APendingDefinitionIsRetriedUntilLoaded)
{
    FixedLightDefinitions definitions;
    definitions.definition.colour = {1.0f, 0.5f, 0.25f, 1.0f};
    definitions.definition.value = 9;
    PointLightEntity light(graphics::SceneNode::Create(0), &definitions);
    light.GetParameters().pendingDefinition = 3;
    // Failed lookups must leave the id in place, or the light would never ask again.
    light.LoadDefinition();
    light.LoadDefinition();
    EXPECT_EQ(light.GetParameters().pendingDefinition, 3);
    EXPECT_EQ(definitions.asked, 2);
    definitions.loaded = true;
    light.LoadDefinition();
    EXPECT_EQ(light.GetParameters().pendingDefinition, -1);
    EXPECT_EQ(light.GetParameters().colour[1], 0.5f);
    EXPECT_EQ(light.GetParameters().value, 9);
    // With the id at -1 there is nothing left to look up, so the count stays at 3.
    light.LoadDefinition();
    EXPECT_EQ(definitions.asked, 3);
}

TEST(SceneryLightsTest, AreaDistancesQualifyByKindFlagAndPoints)
{
    AreaOutline outline;
    outline.box.min = {0, 0, 0};
    outline.box.max = {10, 10, 10};
    outline.points = {{0, 0, 0}};
    const math::Vector3 outside{13, 5, 14};
    struct Case {
        std::int32_t kind;
        std::uint8_t enabled;
        bool points;
        bool qualifies;
    };
    // Kind 0 is refused even when enabled, kind 4 needs the flag, and kind 2 does without it but
    // still needs a point.
    for (const Case& c : {Case{0, 1, true, false}, Case{4, 0, true, false}, Case{4, 1, true, true},
                          Case{2, 0, true, true}, Case{2, 0, false, false}}) {
        outline.kind = c.kind;
        outline.enabled = c.enabled;
        outline.points.resize(c.points ? 1 : 0);
        // Starting from -1 shows that a refused area leaves the distance untouched.
        float box = -1.0f, centre = -1.0f;
        EXPECT_EQ(OutlineBoxDistance()(box, outline, outside), c.qualifies) << c.kind;
        EXPECT_EQ(OutlineCentreDistance()(centre, outline, outside), c.qualifies) << c.kind;
        // The point is 3 beyond the box on one axis, 4 on another and within it on the third:
        // sqrt(9 + 16) = 5.
        EXPECT_FLOAT_EQ(box, c.qualifies ? 5.0f : -1.0f);
        // The box centre is (5, 5, 5), so the offsets are 8, 0 and 9.
        EXPECT_FLOAT_EQ(centre, c.qualifies ? std::sqrt(64.0f + 81.0f) : -1.0f);
    }
    AreaBounds bounds;
    bounds.box = outline.box;
    float distance = -1.0f;
    EXPECT_FALSE(BoundsBoxDistance()(distance, bounds, outside));
    bounds.points = {{1, 1, 1}};
    EXPECT_TRUE(BoundsBoxDistance()(distance, bounds, {5, 5, 5}));
    EXPECT_EQ(distance, 0.0f);
    EXPECT_TRUE(BoundsCentreDistance()(distance, bounds, {5, 5, 5}));
    EXPECT_EQ(distance, 0.0f);
}

}  // namespace
}  // namespace kor::game
