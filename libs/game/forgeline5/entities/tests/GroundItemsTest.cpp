#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/entities/testing/MatrixExpect.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include "core/math/GlobalRandom.h"
#include "core/math/Lcg30.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

namespace kor::game {
namespace {

struct FakeModel final : GroundItemModel {
    math::AABB bounds{{-10.0f, 0.0f, -20.0f}, {10.0f, 30.0f, 20.0f}};
    math::AABB GetLocalBounds() const override { return bounds; }
    void Draw(const math::Matrix4& world, std::uint32_t) override { drawnAt.push_back(world.m[3][0]); }
    void SetHighlight(float intensity, float flag, const math::Vector4& colour) override
    {
        highlight = {intensity, flag, colour.x, colour.w};
        ++highlightWrites;
    }
    math::Vector4 GetHighlightColour() const override { return {highlight[2], 0.0f, 0.0f, highlight[3]}; }
    int lightingCopies = 0;
    std::vector<float> drawnAt;
    std::array<float, 4> highlight{};  // intensity, flag, red, alpha
    int highlightWrites = 0;
};

// Items and builds scripted by id; a ground that rises 0.5 a fine unit along x from base at the
// tile centre, raise added for height kind 2.
struct ScriptedEnvironment final : GroundItemEnvironment {
    std::map<std::int32_t, GroundItemInfo> items;
    std::vector<std::int32_t> builds;
    bool groundReady = true;
    float base = 100.0f;
    float raise = 0.0f;
    bool orientOk = true;
    int orientCalls = 0;
    std::vector<shared_ptr<GroundItemModel>> prepared;

    GroundItemInfo GetItem(std::int32_t itemId) override
    {
        const auto found = items.find(itemId);
        return found == items.end() ? GroundItemInfo{} : found->second;
    }
    void BuildModel(std::int32_t itemId, std::uint32_t, shared_ptr<GroundItemModel>& model) override
    {
        builds.push_back(itemId);
        model = MakeShared<FakeModel>();
    }
    shared_ptr<GroundItemModel> Instantiate(const GroundItemModel& built) override
    {
        return MakeShared<FakeModel>(static_cast<const FakeModel&>(built));
    }
    bool IsGroundReady(std::int32_t, std::int32_t) override { return groundReady; }
    float GetGroundHeightAt(const Entity&, std::int32_t dx, std::int32_t, std::int32_t kind) override
    {
        if (!groundReady || base < 0.0f)
            return -1.0f;
        return base + static_cast<float>(dx - 256) * 0.5f + (kind == 2 ? raise : 0.0f);
    }
    std::int32_t GetEffectiveLevel(const Entity& entity, std::int32_t, std::int32_t) override
    {
        return entity.GetLevel();
    }
    std::int32_t GetRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return 4; }
    bool OrientToGround(std::int32_t, const math::AABB&, math::Matrix4&) override
    {
        ++orientCalls;
        return orientOk;
    }
    void CopySquareLighting(float, float, GroundItemModel& model) override
    {
        ++static_cast<FakeModel&>(model).lightingCopies;
    }
    void AddModelToPrepare(const shared_ptr<GroundItemModel>& model) override { prepared.push_back(model); }
    LevelHiding hiding;
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> hiddenTiles;
    LevelHiding GetLevelHiding() override { return hiding; }
    const HighlightContext* context = nullptr;
    float seconds = 0.0f;
    std::uint32_t tick = 0;
    const HighlightContext* GetHighlightContext() override { return context; }
    float GetFrameSeconds() override { return seconds; }
    std::uint32_t GetTick() override { return tick; }
    bool IsTileHidden(std::int32_t level, std::int32_t x, std::int32_t z) override
    {
        return std::find(hiddenTiles.begin(), hiddenTiles.end(), std::make_tuple(level, x, z)) != hiddenTiles.end();
    }
};

constexpr std::int32_t kA = 10, kB = 11, kC = 12, kD = 13;

struct GroundItemsTest : ::testing::Test {
    ScriptedEnvironment environment;
    shared_ptr<WorldServices> world = testing::RootedWorld::Make();
    GroundItemMap map{0, 0, 104};

    GroundItemPile& Add(const TileKey& key, std::int32_t id, std::uint32_t quantity)
    {
        map.AddItem(world, environment, key, id, quantity);
        return *map.Find(key);
    }
    template <class Entries>
    static std::vector<std::int32_t> Ids(const Entries& entries)
    {
        std::vector<std::int32_t> ids;
        for (const auto& e : entries)
            ids.push_back(e.itemId);
        return ids;
    }
    template <class Entries>
    static std::vector<std::uint32_t> Quantities(const Entries& entries)
    {
        std::vector<std::uint32_t> out;
        for (const auto& e : entries)
            out.push_back(e.quantity);
        return out;
    }
};

TEST_F(GroundItemsTest, PilesRankByWorthAndDrawThreeDistinctItems)
{
    environment.items[kA] = {true, 1, 1, false};
    environment.items[kB] = {true, 500, 0, false};
    EXPECT_EQ(GroundItemWorth(environment.items[kA], 100), 101);
    EXPECT_EQ(GroundItemWorth(environment.items[kA], 5), 6);
    EXPECT_EQ(GroundItemWorth(environment.items[kB], 1), 500);
    Add({0, 1, 1}, kA, 100);
    Add({0, 1, 1}, kB, 1);
    GroundItemPile& pile = Add({0, 1, 1}, kA, 5);
    EXPECT_EQ(Ids(pile.GetEntries()), (std::vector<std::int32_t>{kB, kA, kA}));
    EXPECT_EQ(Quantities(pile.GetEntries()), (std::vector<std::uint32_t>{1, 100, 5}));
    EXPECT_EQ(Ids(pile.GetDrawList()), (std::vector<std::int32_t>{kB, kA}));
    EXPECT_EQ(Quantities(pile.GetDrawList()), (std::vector<std::uint32_t>{1, 100}));

    // Four distinct ids: the third drawn is the worst-ranked other one.
    for (std::int32_t id : {kA, kB, kC, kD})
        environment.items[id] = {true, 100 - id, 0, false};
    for (std::int32_t id : {kC, kA, kD, kB})
        Add({0, 2, 2}, id, 1);
    EXPECT_EQ(Ids(map.Find({0, 2, 2})->GetDrawList()), (std::vector<std::int32_t>{kA, kB, kD}));

    GroundItemPile& single = Add({0, 3, 3}, kC, 1);
    EXPECT_EQ(Ids(single.GetDrawList()), (std::vector<std::int32_t>{kC}));
}

TEST_F(GroundItemsTest, UnloadedDefinitionsComeFirstAndTheOrderWaitsForTheNextAppend)
{
    environment.items[kB] = {true, 5, 0, false};
    Add({0, 1, 1}, kB, 1);
    GroundItemPile& pile = Add({0, 1, 1}, kA, 1);  // kA not loaded
    EXPECT_EQ(Ids(pile.GetEntries()), (std::vector<std::int32_t>{kA, kB}));
    EXPECT_TRUE(pile.IsSorted());
    map.Tick();
    EXPECT_EQ(environment.builds, (std::vector<std::int32_t>{kB}));  // no model for the unloaded one

    // kA loads worth less: nothing moves until the next append.
    environment.items[kA] = {true, 1, 0, false};
    map.Tick();
    EXPECT_EQ(Ids(pile.GetEntries()), (std::vector<std::int32_t>{kA, kB}));
    Add({0, 1, 1}, kC, 1);
    EXPECT_EQ(Ids(pile.GetEntries()), (std::vector<std::int32_t>{kC, kB, kA}));
    EXPECT_TRUE(pile.IsSorted());
}

TEST_F(GroundItemsTest, WorthSaturatesAndKeepsTheQuantityStepIn32Bits)
{
    const GroundItemInfo big{true, std::numeric_limits<std::int64_t>::max() / 2, 1, false};
    EXPECT_EQ(GroundItemWorth(big, 7), std::numeric_limits<std::int64_t>::max());
    const GroundItemInfo negative{true, std::numeric_limits<std::int64_t>::min() / 2, 1, false};
    EXPECT_EQ(GroundItemWorth(negative, 7), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(GroundItemWorth({true, 9, 1, false}, 0xFFFFFFFFu), 0);  // quantity + 1 wraps to 0
    EXPECT_EQ(GroundItemWorth({true, 3, 2, false}, 1000), 3);
}

TEST_F(GroundItemsTest, TheMapAddsRemovesAndKeepsItsArea)
{
    environment.items[kA] = {true, 1, 1, false};
    Add({0, 5, 5}, kA, 100);
    GroundItemPile& pile = Add({0, 5, 5}, kA, 5);
    EXPECT_EQ(map.GetPileCount(), 1u);
    EXPECT_EQ(pile.GetEntries().size(), 2u);  // same id twice: two entries
    map.Tick();
    graphics::SceneNode* node = pile.GetNode();
    EXPECT_EQ(node->GetParent(), world->GetRootNode());
    map.RemoveItem({0, 5, 5}, kA);
    EXPECT_EQ(Quantities(pile.GetEntries()), (std::vector<std::uint32_t>{5}));  // first in display order
    map.RemoveItem({0, 5, 5}, kB);  // not held: nothing
    map.RemoveItem({0, 9, 9}, kA);  // no pile: nothing
    EXPECT_EQ(map.GetPileCount(), 1u);
    shared_ptr<GroundItemPile> kept = map.GetPiles().begin()->second;
    map.RemoveItem({0, 5, 5}, kA);
    EXPECT_EQ(map.GetPileCount(), 0u);
    EXPECT_EQ(kept->GetNode()->GetParent(), nullptr);  // left the scene though still referenced
    EXPECT_FALSE(kept->GetOwnerWorld());

    // Outside the area: refused, unless the mode keeps outside piles.
    map.AddItem(world, environment, {0, 200, 5}, kA, 1);
    EXPECT_EQ(map.GetPileCount(), 0u);
    map.SetAreaMode(6);
    map.AddItem(world, environment, {0, 200, 5}, kA, 1);
    EXPECT_EQ(map.GetPileCount(), 1u);
    map.SetArea(300, 300, 10);
    EXPECT_EQ(map.GetPileCount(), 1u);

    // Mode 7 grows the area; other modes drop piles outside the new one.
    map.SetAreaMode(7);
    map.SetArea(0, 0, 10);
    EXPECT_TRUE(map.IsInArea({0, 5, 5}));
    EXPECT_TRUE(map.IsInArea({0, 305, 305}));
    EXPECT_FALSE(map.IsInArea({0, 311, 5}));
    map.SetAreaMode(3);
    map.SetArea(0, 0, 10);
    EXPECT_EQ(map.GetPileCount(), 0u);
}

TEST_F(GroundItemsTest, TickVisitsTheAreaInKeyOrder)
{
    map.SetAreaMode(6);
    const TileKey keys[] = {{1, 2, 3}, {0, 4, 1}, {-1, 9, 9}, {0, 4, 0}, {0, 0x80000000u, 1}, {0, 3, 7}};
    std::int32_t id = 100;
    for (const TileKey& key : keys) {
        environment.items[id] = {true, 1, 0, false};
        Add(key, id++, 1);
    }
    map.Tick();
    // Level signed first, then x and z unsigned; the key outside the area is not visited.
    EXPECT_EQ(environment.builds, (std::vector<std::int32_t>{102, 105, 103, 101, 100}));
    std::vector<std::uint32_t> order;
    for (const auto& [key, pile] : map.GetPiles())
        order.push_back(key.x);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{9, 3, 4, 4, 0x80000000u, 2}));
}

// Expected world matrix of a drawn copy placed from the node at (x, y, z): offset, ground step,
// turn and lift, as the placement computes it.
math::Matrix4 Expected(float x, float y, float z, float dx, float dz, float gy, float angle, bool turned)
{
    math::Matrix4 m;
    m.m[3][0] = x + dx;
    m.m[3][1] = y + (gy - y);
    m.m[3][2] = z + dz;
    if (turned) {
        const float c = std::cos(angle), s = std::sin(angle);
        m.m[0][0] = c;
        m.m[0][2] = -s;
        m.m[2][0] = s;
        m.m[2][2] = c;
    }
    m.m[3][1] += 15.0f;
    return m;
}

TEST_F(GroundItemsTest, PlacementWaitsForTheGroundAndDrawsOffsetsFromTheGenerator)
{
    environment.items[kA] = {true, 9, 0, true};
    environment.items[kB] = {true, 5, 0, false};
    environment.base = -1.0f;  // no height yet
    Add({0, 3, 4}, kA, 1);
    GroundItemPile& pile = Add({0, 3, 4}, kB, 1);
    map.Tick();
    map.Tick();  // built, then instantiated
    pile.PrepareModel();
    EXPECT_FALSE(pile.IsPlaced());
    EXPECT_FALSE(pile.IsDrawable());

    environment.base = 100.0f;
    const std::uint32_t seed = 4242;
    math::GlobalRandom::SetState(seed);
    pile.PrepareModel();
    ASSERT_TRUE(pile.IsPlaced());
    EXPECT_TRUE(pile.IsDrawable());
    EXPECT_EQ(pile.GetPlacedHeight(), 100.0f);
    EXPECT_EQ(environment.orientCalls, 2);  // flat tile: both tilted

    // Entries placed last to first: kB (fixed at the centre), then kA with u1, u2, u3.
    math::Lcg30 generator;
    generator.state = seed;
    const auto unit = [&] { return static_cast<float>(generator.Next()) / 1073741824.0f; };
    const float u1 = unit(), u2 = unit();
    const float dx = (u1 - 0.5f) * 128.0f + 256.0f, dz = (u2 - 0.5f) * 128.0f + 256.0f;
    const float angle = unit() * 2.0f * std::numbers::pi_v<float> - std::numbers::pi_v<float>;
    EXPECT_GE(dx, 192.0f);
    EXPECT_LT(dx, 320.0f);
    const float nodeY = pile.GetNode()->localPosition.y;  // the corner's height
    EXPECT_EQ(nodeY, -28.0f);
    const float cornerX = 3 * 512.0f, cornerZ = 4 * 512.0f;
    testing::ExpectMatrixNear(pile.GetDrawList()[1].transform,
                              Expected(cornerX, nodeY, cornerZ, 256, 256, 100.0f, 0, false), 1e-3f);
    const float gy = 100.0f + (std::trunc(dx) - 256.0f) * 0.5f;
    testing::ExpectMatrixNear(pile.GetDrawList()[0].transform,
                              Expected(cornerX, nodeY, cornerZ, dx, dz, gy, angle, true), 1e-3f);
    EXPECT_EQ(environment.prepared.size(), 2u);

    // The same height: no re-placement, no random step; lighting and the frame's list again.
    const std::uint32_t state = math::GlobalRandom::GetState();
    pile.PrepareModel();
    EXPECT_EQ(math::GlobalRandom::GetState(), state);
    EXPECT_EQ(environment.orientCalls, 2);
    EXPECT_EQ(environment.prepared.size(), 4u);
    EXPECT_EQ(static_cast<FakeModel&>(*pile.GetDrawList()[0].modelInstance).lightingCopies, 2);

    // A raised tile re-places without the tilt.
    environment.raise = 20.0f;
    pile.PrepareModel();
    EXPECT_EQ(environment.orientCalls, 2);
    EXPECT_EQ(pile.GetPlacedHeight(), 120.0f);
    EXPECT_NE(math::GlobalRandom::GetState(), state);

    // A failed tilt stops the pass: nothing placed, placement to be redone.
    environment.raise = 0.0f;
    environment.orientOk = false;
    pile.PrepareModel();
    EXPECT_FALSE(pile.IsPlaced());
    EXPECT_EQ(pile.GetPlacedHeight(), -1.0f);
    EXPECT_EQ(environment.orientCalls, 3);
}

TEST_F(GroundItemsTest, PickBoundsJoinTheDrawnModels)
{
    environment.items[kA] = {true, 9, 0, false};
    environment.items[kB] = {true, 5, 0, false};
    Add({0, 1, 1}, kA, 1);
    GroundItemPile& pile = Add({0, 1, 1}, kB, 1);
    EXPECT_TRUE(pile.GetPickBounds().max.x < pile.GetPickBounds().min.x);  // empty
    map.Tick();
    map.Tick();
    pile.PrepareModel();
    const math::AABB bounds = pile.GetPickBounds();
    // Both copies sit at the tile centre: x 512 + 256 +- 10, z 512 + 256 +- 20, lifted 15.
    EXPECT_NEAR(bounds.min.x, 758.0f, 1e-3f);
    EXPECT_NEAR(bounds.max.x, 778.0f, 1e-3f);
    EXPECT_NEAR(bounds.min.z, 748.0f, 1e-3f);
    EXPECT_NEAR(bounds.max.z, 788.0f, 1e-3f);
    EXPECT_NEAR(bounds.min.y, 115.0f, 1e-3f);
    EXPECT_NEAR(bounds.max.y, 145.0f, 1e-3f);
    // The placement gives the node the box too (the view culls by it), relative to the corner.
    ASSERT_TRUE(pile.GetNode()->HasFlag(graphics::SceneNode::kHasBounds));
    EXPECT_NEAR(pile.GetNode()->GetWorldBounds().min.x, 758.0f, 1e-3f);
    EXPECT_NEAR(pile.GetNode()->GetWorldBounds().max.y, 145.0f, 1e-3f);
}

// A placed pile of two flat items on tile (1, 1) of a level; returns it.
GroundItemPile& PlacedPile(GroundItemsTest& test, std::int32_t level)
{
    test.environment.items[kA] = {true, 9, 0, false};
    test.environment.items[kB] = {true, 5, 0, false};
    test.Add({level, 1, 1}, kA, 1);
    GroundItemPile& pile = test.Add({level, 1, 1}, kB, 1);
    test.map.Tick();
    test.map.Tick();
    pile.PrepareModel();
    return pile;
}

std::size_t DrawCount(GroundItemPile& pile)
{
    std::size_t count = 0;
    for (const auto& entry : pile.GetDrawList())
        count += static_cast<FakeModel&>(*entry.modelInstance).drawnAt.size();
    return count;
}

// With the world's switches off (or no context), the highlight the pile left on its drawn copies is
// cleared by the next tick, once every copy has its instance; copies showing none are not written.
TEST_F(GroundItemsTest, TheHighlightIsClearedWhileTheSwitchesAreOff)
{
    GroundItemPile& pile = PlacedPile(*this, 0);
    auto& first = static_cast<FakeModel&>(*pile.GetDrawList()[0].modelInstance);
    auto& second = static_cast<FakeModel&>(*pile.GetDrawList()[1].modelInstance);
    HighlightContext on;
    on.enable[0] = on.enable[1] = on.enable[2] = 1;
    HighlightContext off = on;
    off.enable[2] = 0;
    environment.seconds = 0.05f;
    environment.tick = 3;
    const std::array<const HighlightContext*, 2> contexts{nullptr, &off};
    for (const HighlightContext* shown : contexts) {
        environment.context = &on;
        pile.GetHighlight().key = 3;
        map.Tick();
        ASSERT_GT(first.highlight[3], 0.0f);
        environment.context = shown;
        first.highlightWrites = second.highlightWrites = 0;
        map.Tick();
        EXPECT_EQ(first.highlight, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(second.highlight, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(first.highlightWrites, 1);
        map.Tick();  // nothing shown: left alone
        EXPECT_EQ(first.highlightWrites, 1);
        EXPECT_EQ(second.highlightWrites, 1);
    }

    // A pile without its world changes nothing.
    environment.context = &on;
    map.Tick();
    ASSERT_GT(first.highlight[3], 0.0f);
    environment.context = nullptr;
    pile.ReleaseOwnerWorld();
    pile.UpdateHighlight(0);
    EXPECT_GT(first.highlight[3], 0.0f);
}

// With every switch on, the pile's fade follows its key: a request keyed with this tick fades the
// request category's outline in on every copy; once it no longer matches, the outline fades out
// and is cleared.
TEST_F(GroundItemsTest, AMatchedRequestOutlinesEveryDrawnCopy)
{
    GroundItemPile& pile = PlacedPile(*this, 0);
    HighlightContext context;
    context.enable[0] = context.enable[1] = context.enable[2] = 1;
    environment.context = &context;
    environment.seconds = 0.05f;
    environment.tick = 7;
    pile.GetHighlight().key = 7;  // requested this tick
    map.Tick();
    const HighlightCategories::Category& category = GetLiveCategory(5);
    for (const auto& entry : pile.GetDrawList()) {
        const auto& model = static_cast<const FakeModel&>(*entry.modelInstance);
        EXPECT_EQ(model.highlight[0], static_cast<float>(category.scale));
        EXPECT_EQ(model.highlight[1], category.scale == 0 ? 1.0f : 0.0f);
        EXPECT_GT(model.highlight[3], 0.0f);
    }
    EXPECT_EQ(pile.GetHighlight().intensity, 1.0f);

    environment.tick = 8;  // no longer requested: fades at 8 a second
    environment.seconds = 0.2f;
    map.Tick();
    EXPECT_EQ(pile.GetHighlight().intensity, 0.0f);
    for (const auto& entry : pile.GetDrawList())
        EXPECT_EQ(static_cast<const FakeModel&>(*entry.modelInstance).highlight[3], 0.0f);
}

TEST_F(GroundItemsTest, DrawingSkipsMaskedPassesHiddenLevelsAndUnplacedCopies)
{
    GroundItemPile& pile = PlacedPile(*this, 2);
    pile.DrawPass(0x10);
    EXPECT_EQ(DrawCount(pile), 2u);
    for (std::uint32_t flags : {0x1u, 0x2u, 0x4u})
        pile.DrawPass(flags);
    EXPECT_EQ(DrawCount(pile), 2u);

    // Without the roof grid: hidden above the level limit when the roof level reaches it.
    environment.hiding.levelLimit = 1;  // roof level 4 (none found) >= 1, level 2 > 1
    pile.DrawPass(0);
    EXPECT_EQ(DrawCount(pile), 2u);
    environment.hiding.levelLimit = 2;
    pile.DrawPass(0);
    EXPECT_EQ(DrawCount(pile), 4u);

    // With the roof grid: hidden by its tile while the grid is active.
    environment.hiding = {true, true, 0};
    environment.hiddenTiles.emplace_back(2, 1, 1);
    pile.DrawPass(0);
    EXPECT_EQ(DrawCount(pile), 4u);
    environment.hiding.roofGridActive = false;
    pile.DrawPass(0);
    EXPECT_EQ(DrawCount(pile), 6u);

    // A copy still at the origin is not drawn.
    auto& entries = const_cast<GroundItemPile::DrawList&>(pile.GetDrawList());
    entries[0].transform = GroundItemPile::Entry::ZeroMatrix();
    pile.DrawPass(0);
    EXPECT_EQ(DrawCount(pile), 7u);
}

TEST_F(GroundItemsTest, PickCandidatesTakeBoundsRelativeToTheNodeAndNeverGrowTheList)
{
    GroundItemPile& pile = PlacedPile(*this, 0);
    math::Matrix4 nodeMatrix;
    nodeMatrix.m[3][0] = 512.0f;
    nodeMatrix.m[3][1] = 100.0f;
    nodeMatrix.m[3][2] = 512.0f;
    std::vector<shared_ptr<Entity>> candidates;
    candidates.reserve(1);
    pile.CollectPickCandidate(nodeMatrix, 1, true, candidates);  // other level
    EXPECT_TRUE(candidates.empty());
    pile.CollectPickCandidate(nodeMatrix, -1, true, candidates);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].Get(), static_cast<Entity*>(&pile));
    const math::AABB& local = pile.GetNode()->GetLocalBounds();
    EXPECT_NEAR(local.min.x, 246.0f, 1e-3f);
    EXPECT_NEAR(local.max.z, 276.0f, 1e-3f);
    EXPECT_NEAR(local.min.y, 15.0f, 1e-3f);
    EXPECT_TRUE(pile.GetNode()->HasFlag(graphics::SceneNode::kHasBounds));
    pile.CollectPickCandidate(nodeMatrix, 0, true, candidates);  // full: unchanged
    EXPECT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.capacity(), 1u);
}

TEST_F(GroundItemsTest, TheClientMapEmptiesItsQueueAndFindsPilesNearestFirst)
{
    ClientGroundItemMap client(0, 0, 104);
    environment.items[kA] = {true, 1, 0, false};
    environment.items[kB] = {true, 2, 0, false};
    const auto add = [&](TileKey key, std::int32_t id) { client.AddItem(world, environment, key, id, 1); };
    add({0, 10, 10}, kA);
    add({0, 13, 10}, kA);
    add({0, 11, 11}, kB);
    add({1, 10, 10}, kA);
    add({0, 20, 20}, kA);
    const auto tiles = [](const std::vector<shared_ptr<GroundItemPile>>& piles) {
        std::vector<float> xs;
        for (const auto& p : piles)
            xs.push_back(p->GetPosition().x / 512.0f);
        return xs;
    };
    EXPECT_EQ(tiles(client.FindInRadius(0, 10, 10, 3)), (std::vector<float>{10, 11, 13}));
    EXPECT_EQ(tiles(client.FindInRadius(0, 10, 10, 3, kA)), (std::vector<float>{10, 13}));
    EXPECT_TRUE(client.FindInRadius(2, 10, 10, 3).empty());

    client.GetResultQueue().push_back(client.GetPiles().begin()->second);
    client.Tick();
    EXPECT_TRUE(client.GetResultQueue().empty());

    // The nearest is returned and count - 1 further ones wait; radius 0 is the query tile alone.
    const auto x = [](const shared_ptr<GroundItemPile>& pile) { return pile ? pile->GetPosition().x / 512.0f : -1.0f; };
    EXPECT_EQ(x(client.FindNear({0, 10, 10}, -1, 3, 2)), 10);
    EXPECT_EQ(client.GetResultQueue().size(), 1u);
    EXPECT_EQ(x(client.PopResult()), 11);
    EXPECT_FALSE(client.PopResult());
    EXPECT_EQ(x(client.FindNear({0, 11, 10}, -1, 0, 5)), -1);
    EXPECT_EQ(x(client.FindNear({0, 11, 11}, -1, 0, 5)), 11);
    EXPECT_TRUE(client.GetResultQueue().empty());
    EXPECT_FALSE(client.FindNear({0, 10, 10}, -1, 3, 0));
    EXPECT_TRUE(client.GetResultQueue().empty());
    EXPECT_EQ(x(client.FindNear({0, 10, 10}, kA, 3, 1)), 10);
    EXPECT_TRUE(client.GetResultQueue().empty());
    // A pile removed between the search and the pop pops empty.
    EXPECT_EQ(x(client.FindNear({0, 10, 10}, kA, 3, 3)), 10);
    client.RemoveItem({0, 13, 10}, kA);
    EXPECT_FALSE(client.PopResult());
    client.FindNear({0, 10, 10}, -1, 3, 3);
    client.ClearResults();
    EXPECT_TRUE(client.GetResultQueue().empty());
}

TEST_F(GroundItemsTest, ErasingTheOnlyPilesKeyEmptiesTheMap)
{
    GroundItemMap map(0, 0, 104);
    environment.items[kA] = {true, 1, 0, false};
    map.AddItem(world, environment, {0, 5, 5}, kA, 1);
    map.EraseKeys({{0, 4, 5}});
    EXPECT_EQ(map.GetPileCount(), 1u);
    map.EraseKeys({{0, 5, 5}});
    EXPECT_EQ(map.GetPileCount(), 0u);
}

}  // namespace
}  // namespace kor::game
