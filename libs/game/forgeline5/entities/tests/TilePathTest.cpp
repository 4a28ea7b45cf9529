#include "game/forgeline5/entities/TilePath.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "core/io/ByteReader.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kor::game {
namespace {

using graphics::SceneNode;

// A unit box that records where it was submitted; with copies on, every tile takes a copy of its own.
struct PathModel final : TilePathModel {
    void Submit(const math::Matrix4& world, graphics::BucketTable*, graphics::Renderer&, const graphics::RenderList&,
                graphics::EffectRegistry&) override
    {
        drawnAt.push_back({world.m[3][0], world.m[3][1], world.m[3][2]});
    }
    math::AABB GetLocalBounds() const override { return {{-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}}; }
    shared_ptr<TilePathModel> CopyForTile() const override
    {
        return copies ? shared_ptr<TilePathModel>(new PathModel()) : shared_ptr<TilePathModel>();
    }
    bool copies = true;
    std::vector<math::Vector3> drawnAt;
};

// Ground heights by tile (nothing: the square is still loading), bridge tiles, and the model's load
// answer; every height question is recorded.
struct RecordingPathEnvironment final : TilePathEnvironment, WorldGroundQuery, WorldTileFlags {
    Entity player{SceneNode::Create(0), {}, static_cast<std::int8_t>(EntityKind::Player), 0};
    bool hasPlayer = true;
    shared_ptr<WorldServices> world = testing::RootedWorld::Make();
    std::function<std::optional<std::int32_t>(std::int32_t, std::int32_t)> heightAt =
        [](std::int32_t, std::int32_t) { return std::optional<std::int32_t>(100); };
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> flagsOnLevel1;
    mutable std::vector<std::pair<std::int32_t, std::pair<std::int32_t, std::int32_t>>> asked;  // level, tile
    bool canDecode = true;
    bool modelReady = true;
    bool modelCopies = true;
    std::int32_t modelLoads = 0;

    Entity* GetLocalPlayer() override { return hasPlayer ? &player : nullptr; }
    shared_ptr<WorldServices> GetCurrentWorld() override { return world; }
    const WorldGroundQuery* GetGroundQuery() override { return world ? this : nullptr; }
    const WorldTileFlags* GetTileFlags() override { return world ? this : nullptr; }
    bool CanDecodeModels() override { return canDecode; }
    const LoadResult& LoadPathModel(std::int32_t, shared_ptr<TilePathModel>& model) override
    {
        ++modelLoads;
        if (!modelReady)
            return LoadResult::Pending();
        auto* built = new PathModel();
        built->copies = modelCopies;
        model = shared_ptr<TilePathModel>(built);
        return LoadResult::Ready();
    }
    const LoadResult& GetGroundHeight(std::int32_t& height, std::int32_t level, std::int32_t x, std::int32_t z,
                                      std::uint8_t, std::int32_t) const override
    {
        asked.push_back({level, {x / 512, z / 512}});
        const std::optional<std::int32_t> h = heightAt(x / 512, z / 512);
        height = h.value_or(-1);
        return h ? LoadResult::Ready() : LoadResult::Pending();
    }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t x, std::int32_t z) const override
    {
        if (level != 1)
            return 0;
        auto it = flagsOnLevel1.find({x, z});
        return it == flagsOnLevel1.end() ? 0 : it->second;
    }
};

// A tile-path message: slot, 2-byte path id, count (signed smart, given as raw bytes), base, points.
std::vector<std::uint8_t> Message(std::uint8_t slot, std::uint16_t id, std::vector<std::uint8_t> count,
                                  std::int16_t baseX, std::int16_t baseZ,
                                  const std::vector<std::pair<std::int8_t, std::int8_t>>& points)
{
    std::vector<std::uint8_t> bytes{slot, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    bytes.insert(bytes.end(), count.begin(), count.end());
    for (std::int16_t v : {baseX, baseZ}) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    for (auto [dx, dz] : points) {
        bytes.push_back(static_cast<std::uint8_t>(dx));
        bytes.push_back(static_cast<std::uint8_t>(dz));
    }
    return bytes;
}

std::vector<TilePoint> TilesOf(const TilePathMarker& marker)
{
    std::vector<TilePoint> tiles;
    for (const auto& tile : marker.GetTiles())
        tiles.push_back({static_cast<std::int32_t>(tile.point.x) / 512, static_cast<std::int32_t>(tile.point.z) / 512});
    return tiles;
}

struct TilePathTest : ::testing::Test {
    TilePathSlots::MessageResult Send(const std::vector<std::uint8_t>& bytes)
    {
        io::ByteReader reader(bytes);
        return slots.HandleMessage(reader);
    }

    RecordingPathEnvironment environment;
    TilePathSlots slots{environment};
};

TEST_F(TilePathTest, PointsWalkTileByTile)
{
    struct Case {
        std::vector<TilePoint> points;
        std::vector<TilePoint> tiles;
    };
    const Case cases[] = {
        {{{10, 10}, {13, 11}}, {{11, 11}, {12, 11}, {13, 11}}},
        {{{10, 10}}, {}},
        {{}, {}},
        {{{5, 5}, {5, 3}, {3, 1}}, {{5, 4}, {5, 3}, {4, 2}, {3, 1}}},
        {{{7, 7}, {7, 7}, {8, 7}}, {{8, 7}}},
    };
    const float bob = 0.0f;
    for (const Case& c : cases) {
        TilePathMarker marker(environment, SceneNode::Create(8), environment.world, 0, &bob);
        marker.GetNode()->SetOwner(&marker);
        marker.SetPath(3, c.points);
        EXPECT_EQ(TilesOf(marker), c.tiles);
        EXPECT_TRUE(marker.AreHeightsKnown());
        for (const auto& tile : marker.GetTiles())
            EXPECT_FLOAT_EQ(tile.point.y, 100.0f);
    }
}

TEST_F(TilePathTest, MessagesBuildReplaceAndRemovePaths)
{
    using Result = TilePathSlots::MessageResult;
    ASSERT_EQ(Send(Message(2, 40, {0x42}, 10, 10, {{0, 0}, {3, 1}})), Result::kDone);
    ASSERT_NE(slots.Get(2), nullptr);
    EXPECT_EQ(slots.Get(2)->GetPathId(), 40);
    EXPECT_EQ(TilesOf(*slots.Get(2)), (std::vector<TilePoint>{{11, 11}, {12, 11}, {13, 11}}));
    EXPECT_EQ(slots.Get(2)->GetNode()->GetParent(), environment.world->GetRootNode());

    // Count byte 0x40: no points; the slot keeps its marker.
    TilePathMarker* kept = slots.Get(2);
    ASSERT_EQ(Send(Message(2, 40, {0x40}, 10, 10, {})), Result::kDone);
    EXPECT_EQ(slots.Get(2), kept);
    EXPECT_TRUE(slots.Get(2)->GetTiles().empty());

    // A negative count carries no points either.
    ASSERT_EQ(Send(Message(3, 41, {0x3f}, 10, 10, {})), Result::kDone);
    ASSERT_NE(slots.Get(3), nullptr);
    EXPECT_TRUE(slots.Get(3)->GetTiles().empty());

    // Id 32767 removes the slot's path, or does nothing for an empty slot.
    ASSERT_EQ(Send(Message(2, 32767, {}, 0, 0, {})), Result::kDone);
    EXPECT_EQ(slots.Get(2), nullptr);
    ASSERT_EQ(Send(Message(5, 32767, {}, 0, 0, {})), Result::kDone);
    EXPECT_EQ(slots.GetCount(), 1);

    // Slots past the eighth are ignored.
    EXPECT_EQ(Send(Message(8, 40, {0x41}, 10, 10, {{0, 0}})), Result::kDone);
    EXPECT_EQ(Send(Message(200, 40, {0x41}, 10, 10, {{0, 0}})), Result::kDone);
    EXPECT_EQ(slots.GetCount(), 1);

    slots.Clear();
    EXPECT_EQ(slots.GetCount(), 0);
    EXPECT_EQ(environment.world->GetRootNode()->GetChildren().Size(), 0u);
}

TEST_F(TilePathTest, LongPointListsGrowAndShortBodiesAreRejected)
{
    using Result = TilePathSlots::MessageResult;
    // 200 points in the two-byte form (value + 0xC000), walking one tile east each.
    std::vector<std::pair<std::int8_t, std::int8_t>> points;
    for (std::int32_t i = 0; i < 200; ++i)
        points.emplace_back(static_cast<std::int8_t>(i - 100), static_cast<std::int8_t>(0));
    ASSERT_EQ(Send(Message(0, 7, {0xc0, 0xc8}, 200, 100, points)), Result::kDone);
    ASSERT_NE(slots.Get(0), nullptr);
    EXPECT_EQ(slots.Get(0)->GetTiles().size(), 199u);

    // The largest count, back and forth across the whole reach of the base: the walk stops at the
    // most tiles a path can cover.
    std::vector<std::pair<std::int8_t, std::int8_t>> zigzag;
    for (std::int32_t i = 0; i < 16383; ++i)
        zigzag.emplace_back(static_cast<std::int8_t>(i % 2 ? 127 : -128), static_cast<std::int8_t>(i % 2 ? 127 : -128));
    ASSERT_EQ(Send(Message(2, 7, {0xff, 0xff}, 0, 0, zigzag)), Result::kDone);
    EXPECT_EQ(slots.Get(2)->GetTiles().size(), TilePathMarker::kMaxTiles);
    slots.Remove(2);

    // Declared counts the body cannot hold (up to the largest, 16,383) change nothing.
    for (std::vector<std::uint8_t> count : {std::vector<std::uint8_t>{0x45}, {0xff, 0xff}}) {
        EXPECT_EQ(Send(Message(1, 7, count, 100, 100, {{1, 1}})), Result::kMalformed);
        EXPECT_EQ(slots.Get(1), nullptr);
    }
    EXPECT_EQ(slots.GetLastError(), "tile path 1: 16383 points need 32766 bytes, 2 left");
    std::vector<std::uint8_t> cut = Message(1, 7, {0x41}, 100, 100, {});
    EXPECT_EQ(Send(cut), Result::kMalformed);
    cut.resize(4);
    EXPECT_EQ(Send(cut), Result::kMalformed);
    EXPECT_EQ(Send({}), Result::kMalformed);
    EXPECT_EQ(slots.Get(1), nullptr);
}

TEST_F(TilePathTest, MessagesWaitForPlayerAndWorld)
{
    using Result = TilePathSlots::MessageResult;
    environment.hasPlayer = false;
    EXPECT_EQ(Send(Message(0, 7, {0x41}, 1, 1, {{0, 0}})), Result::kWait);
    environment.hasPlayer = true;
    shared_ptr<WorldServices> world = std::move(environment.world);
    EXPECT_EQ(Send(Message(0, 7, {0x41}, 1, 1, {{0, 0}})), Result::kWait);
    EXPECT_EQ(slots.GetCount(), 0);
    environment.world = world;
    EXPECT_EQ(Send(Message(0, 7, {0x41}, 1, 1, {{0, 0}})), Result::kDone);
    EXPECT_EQ(slots.GetCount(), 1);
}

TEST_F(TilePathTest, HeightsWaitForGroundAndTilesHangOnceModelLoads)
{
    // Tile x 12 is still loading; tile x 11 answers 0 (asked again every time).
    bool loaded = false;
    environment.heightAt = [&](std::int32_t x, std::int32_t) -> std::optional<std::int32_t> {
        if (x == 11)
            return 0;
        if (x == 12 && !loaded)
            return std::nullopt;
        return 64;
    };
    environment.flagsOnLevel1[{13, 11}] = WorldTileFlags::kBridge;
    environment.canDecode = false;
    ASSERT_EQ(Send(Message(0, 9, {0x42}, 10, 10, {{0, 0}, {3, 1}})), TilePathSlots::MessageResult::kDone);
    TilePathMarker& path = *slots.Get(0);
    EXPECT_FALSE(path.AreHeightsKnown());
    // Every tile is asked once when the path is set; the bridge tile one level up.
    using Asked = std::pair<std::int32_t, std::pair<std::int32_t, std::int32_t>>;
    EXPECT_EQ(environment.asked, (std::vector<Asked>{{0, {11, 11}}, {0, {12, 11}}, {1, {13, 11}}}));

    // Cannot decode: nothing loads. Each update asks from the first tile until one is still
    // loading; the height 0 of tile x 11 counts as not known and is asked again.
    slots.Tick();
    EXPECT_EQ(environment.modelLoads, 0);
    for (int update = 0; update < 2; ++update) {
        environment.asked.clear();
        path.Update(nullptr, 0, {});
        EXPECT_EQ(environment.asked, (std::vector<Asked>{{0, {11, 11}}, {0, {12, 11}}}));
    }
    EXPECT_FALSE(path.AreHeightsKnown());
    EXPECT_FALSE(path.AreTilesBuilt());

    environment.canDecode = true;
    loaded = true;
    environment.asked.clear();
    slots.Tick();
    EXPECT_EQ(environment.modelLoads, 1);
    path.Update(nullptr, 0, {});
    EXPECT_TRUE(path.AreHeightsKnown());
    EXPECT_TRUE(path.AreTilesBuilt());
    EXPECT_EQ(environment.asked, (std::vector<Asked>{{0, {11, 11}}, {0, {12, 11}}}));

    // One tile object per tile under the marker's node, bobbing.
    ASSERT_EQ(path.GetNode()->GetChildren().Size(), 3u);
    slots.UpdateBob(90);  // 25 sin(0.25)
    TilePathTile& last = *path.GetTiles().back().tile.Get();
    last.Update(nullptr, 0, {});
    EXPECT_NEAR(last.GetPosition().y, 64.0f + 25.0f * std::sin(0.25f), 1e-4f);
    EXPECT_FLOAT_EQ(last.GetPosition().x, 13 * 512 + 256);
}

// Each tile draws the path's model at its own place, a copy of its own when the model gives one
// (a model keeps one draw block), and boxes its node by the model for the view's cull.
TEST_F(TilePathTest, EveryTileDrawsItsModelAtItsPlace)
{
    graphics::Renderer renderer;
    graphics::EffectRegistry registry(nullptr, false);
    graphics::RenderList list;
    graphics::BucketTable tables[graphics::kBucketTableCount];
    for (const bool copies : {true, false}) {
        environment.modelCopies = copies;
        ASSERT_EQ(Send(Message(0, 9, {0x42}, 10, 10, {{0, 0}, {2, 0}})), TilePathSlots::MessageResult::kDone);
        slots.Tick();
        TilePathMarker& path = *slots.Get(0);
        path.Update(nullptr, 0, {});
        ASSERT_TRUE(path.AreTilesBuilt());
        ASSERT_EQ(path.GetTiles().size(), 2u);
        TilePathTile& first = *path.GetTiles()[0].tile.Get();
        TilePathTile& second = *path.GetTiles()[1].tile.Get();
        EXPECT_EQ(first.GetModel().Get() != second.GetModel().Get(), copies);
        for (TilePathTile* tile : {&first, &second}) {
            tile->Update(nullptr, 0, {});
            EXPECT_TRUE(tile->GetNode()->HasFlag(SceneNode::kHasBounds));
            tile->CollectDrawEntries(tables, renderer, nullptr, list, registry);
        }
        auto& drawn = static_cast<PathModel&>(*second.GetModel()).drawnAt;
        ASSERT_FALSE(drawn.empty());
        EXPECT_FLOAT_EQ(drawn.back().x, 12 * 512 + 256);
        EXPECT_FLOAT_EQ(drawn.back().y, 100.0f);
        EXPECT_FLOAT_EQ(drawn.back().z, 10 * 512 + 256);
        EXPECT_EQ(drawn.size(), copies ? 1u : 2u);
        slots.Remove(0);
    }
}

}  // namespace
}  // namespace kor::game
