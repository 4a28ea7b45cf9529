/*
 * Checks how BuildLocModel turns a LocType and a request into model ids and build settings, and
 * how models are preloaded and animations picked by weight. A build writes into an AsyncModel
 * slot, and the harness keeps the resulting models, tasks and requests in the order they were
 * made, so index 0 belongs to the first build of a test that got as far as a task. Builds that
 * fail, or that have no model to load, add no task, which the tests check by the task count.
 */
#include "game/forgeline5/config/LocModels.h"

#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "game/forgeline5/config/tests/FakeDefinitionSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::LocInstanceOverrides;
using kor::config::LocModelRequest;
using kor::config::LocType;
using kor::testing::FakeModelContent;
using kor::testing::ModelBuildHarness;
using kor::util::AsyncModel;

// shapes and modelLists are parallel: the list at index i belongs to the shape at index i. So
// shape 10 has models 1 and 2, shape 4 has model 3 and shape 2 has model 4, and a test that adds a
// shape must add a list too.
std::unique_ptr<LocType> MakeLoc()
{
    auto loc = std::make_unique<LocType>(nullptr, 30);
    loc->shapes = {10, 4, 2};
    loc->modelLists = {{1, 2}, {3}, {4}};
    return loc;
}

TEST(LocModelsTest, ShapesMapToTheirModelLists)
{
    struct Case {
        std::uint8_t shape;
        std::uint8_t mapped;
    };
    const Case cases[] = {{11, 10}, {4, 4}, {5, 4}, {8, 4}, {24, 4}, {23, 2}, {9, 9}, {10, 10}, {22, 22}};
    for (const Case& c : cases)
        EXPECT_EQ(kor::config::ModelShapeOf(c.shape), c.mapped) << int(c.shape);

    ModelBuildHarness h;
    auto loc = MakeLoc();
    AsyncModel slot;
    LocModelRequest request;
    // Shape 5 maps to shape 4, the second entry, so model 3 is asked for. The request sets no
    // priority, and the 8192 checked below is what the task gets in that case.
    request.shape = 5;
    EXPECT_EQ(BuildLocModel(*loc, h.Context(), slot, request), LoadResult::Pending());
    EXPECT_EQ(h.log->Of(h.Model(0).GetName()), (std::vector<std::string>{"SetModelIds([3])"}));
    EXPECT_EQ(h.Task(0).m_priority, 8192);
    EXPECT_EQ(h.Task(0).m_wantedLevel, 3);

    AsyncModel other;
    // Shape 9 maps to itself and has no entry, so there is no list to build from. A definition
    // with no shapes at all ends the same way.
    request.shape = 9;
    EXPECT_EQ(BuildLocModel(*loc, h.Context(), other, request), LoadResult::Failed());
    loc->shapes.clear();
    EXPECT_EQ(BuildLocModel(*loc, h.Context(), other, request), LoadResult::Failed());
    loc = MakeLoc();
    request.shape = 23;
    // Shape 23 maps to shape 2, whose only model is 4, so this one Failed model fails the whole
    // build.
    h.content.SetAnswer(4, FakeModelContent::Answer::Failed);
    EXPECT_EQ(BuildLocModel(*loc, h.Context(), other, request), LoadResult::Failed());
    // A list that holds nothing but -1 asks for no model and is Ready at once. The task count
    // below is still 1, from the first build.
    loc->modelLists[2] = {-1, -1};
    EXPECT_EQ(BuildLocModel(*loc, h.Context(), other, request), LoadResult::Ready());
    EXPECT_EQ(h.GetTaskCount(), 1u);
}

// The server's preload asks every list whose entry is the shape itself, skipping -1; the builder's
// shape mapping is not applied, and a definition without lists asks nothing.
TEST(LocModelsTest, PreloadsAskTheModelsOfTheShapesOwnEntries)
{
    auto loc = MakeLoc();
    // Shape 10 now has two entries that are not next to each other. Both are walked in order and
    // the -1 is not counted, which makes four models.
    loc->shapes.push_back(10);
    loc->modelLists.push_back({7, -1, 8});
    FakeModelContent models;
    EXPECT_EQ(kor::config::PreloadLocModels(*loc, 10, models), 4);
    EXPECT_EQ(models.GetCalls(), (std::vector<std::string>{"Ensure(1)", "Ensure(2)", "Ensure(7)", "Ensure(8)"}));
    // From here on the log covers the later calls only, so the single Ensure(4) at the end also
    // proves that shapes 11, 5 and 9 and the empty definition asked nothing.
    models.ClearCalls();
    for (const std::int32_t shape : {11, 5, 9})
        EXPECT_EQ(kor::config::PreloadLocModels(*loc, shape, models), 0) << shape;
    EXPECT_EQ(kor::config::PreloadLocModels(*loc, 2, models), 1);
    EXPECT_EQ(kor::config::PreloadLocModels(LocType(nullptr, -1), 10, models), 0);
    EXPECT_EQ(models.GetCalls(), (std::vector<std::string>{"Ensure(4)"}));
}

TEST(LocModelsTest, RotationsTurnTheOffsetAndSwapTheScale)
{
    struct Case {
        std::uint8_t rotation;
        float offset[3];
        float scale[3];
    };
    // The offset turns in the x and z plane, so (4, 12) becomes (-12, 4) after one quarter turn,
    // and y stays 8. The scale has no sign to turn, so odd rotations just swap its x and z.
    const Case cases[] = {
        {0, {4, 8, 12}, {1, 2, 3}},
        {1, {-12, 8, 4}, {3, 2, 1}},
        {2, {-4, 8, -12}, {1, 2, 3}},
        {3, {12, 8, -4}, {3, 2, 1}},
    };
    ModelBuildHarness h;
    auto loc = MakeLoc();
    loc->offset = {4, 8, 12};
    loc->scale = {1, 2, 3};
    loc->modelFlag = true;
    loc->mirrored = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rotation));
        AsyncModel slot;
        LocModelRequest request;
        request.rotation = c.rotation;
        request.priority = 100;
        BuildLocModel(*loc, h.Context(), slot, request);
        // Each build in this loop adds one task, so the newest request is at the count minus 1.
        const auto& r = h.Request(h.GetTaskCount() - 1);
        EXPECT_EQ(r.finalOffset.x, c.offset[0]);
        EXPECT_EQ(r.finalOffset.y, c.offset[1]);
        EXPECT_EQ(r.finalOffset.z, c.offset[2]);
        EXPECT_EQ(r.scale.x, c.scale[0]);
        EXPECT_EQ(r.scale.y, c.scale[1]);
        EXPECT_EQ(r.scale.z, c.scale[2]);
        EXPECT_EQ(r.meshByte, 1);
        EXPECT_EQ(r.mirror, 1);
        EXPECT_EQ(h.Task(h.GetTaskCount() - 1).m_priority, 100);
    }
}

TEST(LocModelsTest, InstanceAndStateOverridesReplaceModelsAndColours)
{
    ModelBuildHarness h;
    auto loc = MakeLoc();
    loc->recolourFrom = {1, 2, 3};
    loc->recolourTo = {4, 5, 6};
    loc->recolourSlots = {2, 7};  // the second slot lies outside the arrays
    LocInstanceOverrides own;
    // Value i goes to the index in recolourSlots[i]: 100 lands at index 2, and 200, meant for
    // index 7 of a three-entry list, is dropped. The definition's own targets 4, 5 and 6 are not
    // kept; the places without an instance value become 65535.
    own.recolours = {100, 200};
    AsyncModel slot;
    LocModelRequest request;
    request.overrides = &own;
    BuildLocModel(*loc, h.Context(), slot, request);
    EXPECT_EQ(h.Request(0).recolourFrom, (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(h.Request(0).recolourTo, (std::vector<std::uint16_t>{65535, 65535, 100}));

    // State 1: a model override at slot 3 of a two-entry list, a recolour at slot 4, a tint.
    kor::config::testing::FakeDefinitionSource source;
    kor::config::testing::FakeVariableProvider provider;
    source.knownVariables[3] = true;
    // Variable 3 supplies the state, 1, and the leading pairs of the three overrides, (1, 1), (0,
    // 1) and (1, 2), all take it in.
    provider.variables[3] = kor::Variant(std::int32_t{1});
    loc->state.varp = 3;
    loc->state.headModelOverrides = {{1, 1, 3, 50}};
    loc->state.recolourOverrides = {{0, 1, 4, 70, 80}};
    loc->state.tintOverrides = {{1, 2, 9, 8, 7, 6}};
    own.models = {};
    request.provider = &provider;
    request.source = &source;
    AsyncModel changed;
    BuildLocModel(*loc, h.Context(), changed, request);
    ASSERT_EQ(h.GetTaskCount(), 2u);
    // Slot 3 lies past the end of the list {1, 2}, so the list grows to four entries and the gap
    // is filled with -1.
    EXPECT_EQ(h.log->Of(h.Model(1).GetName()), (std::vector<std::string>{"SetModelIds([1 2 -1 50])"}));
    const auto& r = h.Request(1);
    // The -1 gets no record, so models 1, 2 and 50 make three.
    EXPECT_EQ(r.records.size(), 3u);
    // The colour lists grow in the same way: slot 4 leaves index 3 as a gap of 65535 on both
    // sides.
    EXPECT_EQ(r.recolourFrom, (std::vector<std::uint16_t>{1, 2, 3, 65535, 70}));
    EXPECT_EQ(r.recolourTo, (std::vector<std::uint16_t>{65535, 65535, 100, 65535, 80}));
    EXPECT_EQ(r.blendHue, 9);
    EXPECT_EQ(r.blendWeight, 6);
    EXPECT_EQ(r.lightness, 64);

    // The instance's own model list wins over the shape's.
    own.models = {9};
    // The state's override is applied after the list is chosen, so 50 still lands at slot 3, now
    // with two gaps after the single 9.
    AsyncModel mine;
    BuildLocModel(*loc, h.Context(), mine, request);
    EXPECT_EQ(h.log->Of(h.Model(2).GetName()), (std::vector<std::string>{"SetModelIds([9 -1 -1 50])"}));
}

TEST(LocModelsTest, AnimationsArePickedByWeight)
{
    LocType loc(nullptr, 1);
    kor::math::CrtRandom random;
    EXPECT_EQ(PickAnimation(loc, random), -1);
    loc.animations = {{7, 65535}};
    EXPECT_EQ(PickAnimation(loc, random), 7);

    // Seeded 1 the generator gives 41, 18467, 6334, 26500: r = 82, 36934, 12668, 53000.
    loc.animations = {{10, 16383}, {11, 49151}};
    // Weight 16383 covers the draws 82 and 12668, while 36934 and 53000 fall beyond it into the
    // second entry, which gives 10, 11, 10, 11.
    random.Seed(1);
    std::vector<std::int32_t> picks;
    for (int i = 0; i < 4; ++i)
        picks.push_back(PickAnimation(loc, random));
    EXPECT_EQ(picks, (std::vector<std::int32_t>{10, 11, 10, 11}));

    // The largest draw (r = 65535) walks past weights summing to 65534: the last entry.
    std::uint32_t seed = 0;
    // Looks for a seed whose first draw is 32767, the top of the generator's range. The weights
    // 16383 + 49151 add up to 65534, so that draw is the one that overshoots them.
    for (;; ++seed) {
        kor::math::CrtRandom probe;
        probe.Seed(seed);
        if (probe.Next() == 32767)
            break;
    }
    random.Seed(seed);
    EXPECT_EQ(PickAnimation(loc, random), 11);
}

}  // namespace
