#include "sk2client/services/ZoneMessagesSide.h"

#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/LocationChange.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/entities/Projectile.h"
#include "game/forgeline5/entities/SpotAnimList.h"
#include "game/forgeline5/entities/WorldMarker.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/entities/manager/LocationChangeQueue.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/LocationChangesPart.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/services/WorldTextsSide.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ItemWorldFixture.h"
#include "core/testing/CapturedLog.h"
#include "game-peer/GamePeer.h"
#include "game-peer/PeerFields.h"
#include "test-world/LoginServer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The region and zone handlers as the client's server connection part holds them.
class ZoneMessagesSideTest : public ::testing::Test {
protected:
    void SetUp() override { host.groundItems = &items; }
    void TearDown() override { host.ClearParts(); }

    net::HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
        buffer.Assign(payload);
        return Server().RunHandler(opcode, buffer, nullptr);
    }
    net::ServerConnection& Server() { return *dynamic_cast<ServerConnectionPart&>(*connection).GetServer(); }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Piles() const
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;
        for (const auto& [key, pile] : items.map.GetPiles())
            tiles.emplace_back(key.x, key.z);
        return tiles;
    }

    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    ClientGroundItems items{host};
    SubsystemHandle connection = MakeServerConnectionPart(host);
    net::Buffer buffer{8000};
};

// A ground item sub-message 3 (position 128-, amount, item).
Bytes ZoneItem(std::int32_t position, std::int32_t item, std::int32_t amount = 1)
{
    return peer::PeerFields().Byte(3).Sub128(position).Field(static_cast<std::uint32_t>(amount), "q0 q1")
        .Field(static_cast<std::uint32_t>(item), "q0 q1").Take();
}

// Without a scene manager the region base is (0, 0): the ground item map keeps its first 104 tiles.
TEST_F(ZoneMessagesSideTest, ZoneUpdatesFillTheGroundItemMapAndClearZoneEmptiesTheBox)
{
    Bytes update = {0x81, 0xFF, 0x00};  // zone (8, 8) on level 0
    for (const Bytes& item : {ZoneItem(0x00, 995, 2), ZoneItem(0x77, 4151), ZoneItem(0x77, 4151)})
        update.insert(update.end(), item.begin(), item.end());
    ASSERT_EQ(Run(123, update), net::HandlerResult::Done);
    EXPECT_EQ(Piles(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{8, 8}, {15, 15}}));
    ASSERT_EQ(items.map.Find({0, 15, 15})->GetEntries().size(), 2u);

    // 126 changes every matching entry; 81 removes the first of an id.
    ASSERT_EQ(Run(126, peer::PeerFields().Byte(0x77).Field(4151, "q0 q1").Field(1, "q0 q1").Field(5, "q0 q1").Take()),
              net::HandlerResult::Done);
    for (const auto& entry : items.map.Find({0, 15, 15})->GetEntries())
        EXPECT_EQ(entry.quantity, 5u);
    ASSERT_EQ(Run(81, peer::PeerFields().Field(995, "q1 q0+").Negated(0x00).Take()), net::HandlerResult::Done);
    EXPECT_EQ(Piles(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{15, 15}}));

    // A pile at zone x + 8 is outside the box and survives the clear.
    ASSERT_EQ(Run(123, Bytes{0x81, 0xFE, 0x00, 3, 0x80, 0, 1, 0, 7}), net::HandlerResult::Done);
    EXPECT_EQ(Piles(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{15, 15}, {16, 8}}));
    ASSERT_EQ(Run(43, {0x81, 0x80, 0x7F}), net::HandlerResult::Done);
    EXPECT_EQ(Piles(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{16, 8}}));

    // Outside the map's area: ignored.
    ASSERT_EQ(Run(77, {0, 0xF0, 0}), net::HandlerResult::Done);  // zone x 128
    ASSERT_EQ(Run(117, {0x80, 0, 1, 0, 9}), net::HandlerResult::Done);
    EXPECT_EQ(items.map.GetPileCount(), 1u);
}

TEST_F(ZoneMessagesSideTest, TileTextsBecomeWorldTextLabels)
{
    host.AdoptPart(ClientPart::TimedWorldTexts, std::make_unique<WorldTextsPart>());
    ASSERT_EQ(Run(77, {1, 0xFF, 0xFE}), net::HandlerResult::Done);  // zone (8, 16), level 1
    ASSERT_EQ(Run(130, peer::PeerFields().Byte(0).Byte(0x12).Field(50, "q0 q1").Byte(30).Field(0x00FF00, "q0 q1 q2").String("hi").Take()),
              net::HandlerResult::Done);
    std::vector<game::WorldText> labels;
    host.Part<WorldTextsPart>(ClientPart::TimedWorldTexts).GetList().ForEach([&](const game::WorldText& t) { labels.push_back(t); });
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "hi");
    EXPECT_EQ(labels[0].level, 1);
    EXPECT_EQ(labels[0].x, 9.0f * 512);
    EXPECT_EQ(labels[0].z, 18.0f * 512);
    EXPECT_EQ(labels[0].colour, 0x00FF00FFu);
}

// The test world's label after a zone base at the region's first zone: at its tile's corner, the
// end tick passed on as the label's lifetime; Windows-1252 text arrives as UTF-8.
TEST_F(ZoneMessagesSideTest, TheTestWorldsLabelStandsAtItsTileCorner)
{
    host.AdoptPart(ClientPart::TimedWorldTexts, std::make_unique<WorldTextsPart>());
    ASSERT_EQ(Run(77, {0, 0, 0}), net::HandlerResult::Done);
    ASSERT_EQ(Run(130, testworld::MakeWorldLabelBody()), net::HandlerResult::Done);
    ASSERT_EQ(Run(130, {9, 0x77, 0, 5, 200, 1, 2, 3, 'a', 0xE9, 0}), net::HandlerResult::Done);
    EXPECT_EQ(Run(130, {9, 0x77, 0, 5, 200, 1}), net::HandlerResult::Malformed);
    std::vector<game::WorldText> labels;
    host.Part<WorldTextsPart>(ClientPart::TimedWorldTexts).GetList().ForEach([&](const game::WorldText& t) { labels.push_back(t); });
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text, testworld::kWorldLabelText);
    EXPECT_EQ(labels[0].x, testworld::kWorldLabelTileX * 512.0f);
    EXPECT_EQ(labels[0].z, testworld::kWorldLabelTileZ * 512.0f);
    EXPECT_EQ(labels[0].y, 0.0f);
    EXPECT_EQ(labels[0].colour, testworld::kWorldLabelColour << 8 | 0xFFu);
    EXPECT_EQ(labels[0].expiryTick, testworld::kWorldLabelTicks);
    EXPECT_EQ(labels[1].text, "a\xC3\xA9");
    EXPECT_EQ(labels[1].x, 7.0f * 512.0f);
    EXPECT_EQ(labels[1].y, 200.0f);
    EXPECT_EQ(labels[1].colour, 0x010203FFu);
}

// The test world's zone update is read to its end; its two items lie in its zone, four zones on
// from the region's base (here (0, 0): no scene manager).
TEST_F(ZoneMessagesSideTest, TheTestWorldsZoneUpdatePlacesItsItems)
{
    ASSERT_EQ(Run(123, testworld::MakeWorldZoneUpdateBody()), net::HandlerResult::Done);
    EXPECT_EQ(buffer.Remaining(), 0u);
    EXPECT_EQ(Piles(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{34, 34}, {34, 37}}));
    EXPECT_EQ(items.map.Find({0, 34, 34})->GetEntries().size(), 2u);
}

// 45: centre (416, 400) chunks, 7 NPC bits, marker 251, map set, corners.
Bytes MapSetRegion(std::int32_t mapSet)
{
    return peer::PeerFields()
        .Field(400, "q1 q0+").Field(416, "q0 q1+").Byte(7).Byte(0).Byte(251).Byte(0)
        .Field(static_cast<std::uint32_t>(mapSet), "q0 q1")
        .Field(3200u << 14 | 3136u, "q0 q1 q2 q3").Field(3263u << 14 | 3199u, "q0 q1 q2 q3")
        .Take();
}

TEST_F(ZoneMessagesSideTest, MapSetRegionMakesTheHoldersWorldAndTheSameMapSetKeepsIt)
{
    std::unique_ptr<WorldHolderSide> part = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = part->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(part));

    ASSERT_EQ(Run(45, MapSetRegion(5)), net::HandlerResult::Done);
    const game::World* first = holder.GetCurrentWorld();
    ASSERT_TRUE(first);
    ASSERT_EQ(Run(45, MapSetRegion(5)), net::HandlerResult::Done);
    EXPECT_EQ(holder.GetCurrentWorld(), first);
    ASSERT_EQ(Run(45, MapSetRegion(6)), net::HandlerResult::Done);
    EXPECT_TRUE(holder.GetCurrentWorld());
    EXPECT_NE(holder.GetCurrentWorld(), first);

    // After entering the world the local player's block comes first; without a local player it is
    // passed over and the region still applies.
    Server().SetWorldEntered(true);
    Bytes withBlock(5119, 0);
    const Bytes region = MapSetRegion(6);
    withBlock.insert(withBlock.end(), region.begin(), region.end());
    EXPECT_EQ(Run(45, withBlock), net::HandlerResult::Done);
    EXPECT_FALSE(Server().HasEnteredWorld());
    // So is the test world's first region after its world login, which replaces the world.
    const game::World* previous = holder.GetCurrentWorld();
    Server().SetWorldEntered(true);
    EXPECT_EQ(Run(45, testworld::MakeWorldRegionBody()), net::HandlerResult::Done);
    EXPECT_EQ(buffer.Remaining(), 0u);
    EXPECT_NE(holder.GetCurrentWorld(), previous);
}

// The scene manager takes the region's base and kind; zone messages then count from it.
TEST_F(ZoneMessagesSideTest, TheRegionSetsTheSceneBaseTheZonesCountFrom)
{
    host.AdoptPart(ClientPart::SceneManager, MakeSceneManagerPart(host, std::nullopt));
    ASSERT_EQ(Run(45, MapSetRegion(5)), net::HandlerResult::Done);
    ClientSceneManager& manager = host.Part<SceneManagerSide>(ClientPart::SceneManager).GetManager();
    EXPECT_EQ(manager.GetRegionKind(), 3);
    EXPECT_EQ(manager.GetRegionBaseX(), 3200);
    EXPECT_EQ(manager.GetRegionBaseZ(), 3072);
    ASSERT_EQ(Run(77, {2, 0xFE, 0x03}), net::HandlerResult::Done);
    EXPECT_EQ(Server().GetZoneBase(), (net::ZoneBase{2, 3216, 3048}));
}

// The region re-bases the ground item map: items in a region far from the origin are kept.
TEST_F(ZoneMessagesSideTest, TheRegionRebasesTheGroundItemArea)
{
    host.AdoptPart(ClientPart::SceneManager, MakeSceneManagerPart(host, std::nullopt));
    ASSERT_EQ(Run(45, MapSetRegion(5)), net::HandlerResult::Done);
    ASSERT_EQ(Run(123, Bytes{0x80, 0x00, 0x00, 3, 0x80, 0, 1, 0, 9, 3, 0x80 - 0x77, 0, 1, 0, 9}), net::HandlerResult::Done);
    EXPECT_EQ(Piles(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3200, 3072}, {3207, 3079}}));
    // The region's size on from the base is the area's last tile; one further is outside.
    ASSERT_EQ(Run(77, {0, 0xE0, 0xE0}), net::HandlerResult::Done);  // zone (3456, 3328)
    ASSERT_EQ(Run(117, {0x80, 0, 1, 0, 9}), net::HandlerResult::Done);
    ASSERT_EQ(Run(117, {0x80 - 0x10, 0, 1, 0, 9}), net::HandlerResult::Done);
    EXPECT_EQ(items.map.GetPileCount(), 3u);
    EXPECT_TRUE(items.map.Find({0, 3456, 3328}));
}

std::vector<std::string> QueuedChangeLines(const game::LocationChangeQueue& queue)
{
    std::vector<std::string> changes;
    for (const auto& c : queue.GetPending())
        changes.push_back(std::to_string(c->kind) + " " + std::to_string(c->level) + "," + std::to_string(c->tileX) +
                          "," + std::to_string(c->tileZ) + " shape " + std::to_string(c->shape) + "/" +
                          std::to_string(c->rotation) + " id " + std::to_string(c->locationId));
    return changes;
}

// Location changes wait on the pending-location queue; a removal first cancels what waits for its
// slot; a clear zone drops the changes in its box and keeps the others.
TEST_F(ZoneMessagesSideTest, LocationChangesWaitOnTheQueueAndClearZoneDropsTheBox)
{
    auto part = std::make_unique<LocationChangesPart>();
    game::LocationChangeQueue& queue = part->GetQueue();
    host.AdoptPart(ClientPart::PendingLocationChanges, std::move(part));
    ASSERT_EQ(Run(77, {0, 0xFF, 0xFF}), net::HandlerResult::Done);  // zone (8, 8)
    ASSERT_EQ(Run(70, peer::PeerFields().Byte(0x0A).Byte(0x12).Field(500, "q1 q0 q3 q2").Take()), net::HandlerResult::Done);
    ASSERT_EQ(Run(70, peer::PeerFields().Byte(0x28).Byte(0x77).Field(7, "q1 q0 q3 q2").Take()), net::HandlerResult::Done);
    EXPECT_EQ(QueuedChangeLines(queue), (std::vector<std::string>{"2 0,9,10 shape 2/2 id 500", "2 0,9,10 shape 23/3 id 500",
                                                         "2 0,15,15 shape 10/0 id 7"}));
    ASSERT_EQ(Run(48, peer::PeerFields().Negated(0x0B).Sub128(0x12).Take()), net::HandlerResult::Done);
    EXPECT_EQ(QueuedChangeLines(queue), (std::vector<std::string>{"2 0,9,10 shape 23/3 id 500", "2 0,15,15 shape 10/0 id 7",
                                                         "3 0,9,10 shape 2/3 id -1", "3 0,9,10 shape 23/0 id -1"}));

    // An animation, and an add with a transform as the scenery stores it.
    ASSERT_EQ(Run(34, peer::PeerFields().Field(77, "q0 q1 q2 q3").Negated(0x70).Byte(0x28).Negated(9).Take()),
              net::HandlerResult::Done);
    const game::LocationChange& animate = *queue.GetPending().back();
    EXPECT_EQ(animate.kind, 1);
    EXPECT_EQ(animate.animation.id, 77);
    EXPECT_EQ(animate.animation.argumentA, 9);
    const Bytes transform = peer::PeerFields().Byte(0x01 | 0x02 | 0x04 | 0x08 | 0x10)
        .Field(16384, "q0 q1").Field(16384, "q0 q1").Field(16384, "q0 q1").Field(16384, "q0 q1")
        .Field(10, "q0 q1").Field(20, "q0 q1").Field(30, "q0 q1").Field(256, "q0 q1").Take();
    Bytes transformed = peer::PeerFields().Byte(0xA8).Byte(0x00).Field(8, "q1 q0 q3 q2").Take();
    transformed.insert(transformed.end(), transform.begin(), transform.end());
    ASSERT_EQ(Run(70, transformed), net::HandlerResult::Done);
    const game::LocationChange& placed = *queue.GetPending().back();
    EXPECT_TRUE(placed.hasTransform);
    EXPECT_EQ(placed.transform.rows, (std::array<float, 12>{-0.5f, 0.5f, -0.5f, 0.5f, 10.0f, -20.0f, 30.0f, 0.0f,
                                                             2.0f, 2.0f, 2.0f, 0.0f}));

    // A change in the next zone along x survives the clear of zone (8, 8).
    ASSERT_EQ(Run(77, {0, 0xFE, 0xFF}), net::HandlerResult::Done);  // zone (16, 8)
    ASSERT_EQ(Run(70, peer::PeerFields().Byte(0x28).Byte(0x00).Field(3, "q1 q0 q3 q2").Take()), net::HandlerResult::Done);
    ASSERT_EQ(Run(43, {0x81, 0x80, 0x7F}), net::HandlerResult::Done);
    EXPECT_EQ(QueuedChangeLines(queue), (std::vector<std::string>{"2 0,16,8 shape 10/0 id 3"}));
}

// The test world's messages after a world login, through the program's handlers with its location
// changes and scene manager: each is read whole and none waits; the log tells what the client did
// and which calls found no owner.
TEST_F(ZoneMessagesSideTest, TheTestWorldsWorldScriptIsReadWholeAndLogged)
{
    host.AdoptPart(ClientPart::PendingLocationChanges, std::make_unique<LocationChangesPart>());
    host.AdoptPart(ClientPart::SceneManager, MakeSceneManagerPart(host, std::nullopt));
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    Server().SetWorldEntered(true);
    auto messages = testworld::MakeWorldScriptMessages();
    // The repeated refresh: the coins go and come back, and the sound again.
    messages.emplace_back(123, testworld::MakeWorldZoneRefreshBody());
    std::vector<std::int32_t> opcodes;
    for (const auto& [opcode, payload] : messages) {
        opcodes.push_back(opcode);
        EXPECT_EQ(Run(opcode, payload), net::HandlerResult::Done) << opcode;
        EXPECT_EQ(buffer.Remaining(), opcode == 30 ? payload.size() : 0u) << opcode;  // no local player: no bits read
    }
    EXPECT_EQ(opcodes, (std::vector<std::int32_t>{45, 171, 77, 130, 123, 2, 30, 156, 47, 195, 33, 72, 11, 49, 123}));
    // With the NPCs: the hint over the first and the projectiles between them, the zone base moved to
    // the local player's zone for it and back.
    for (const auto& [opcode, payload] : testworld::MakeNpcEffectMessages()) {
        EXPECT_EQ(static_cast<std::int32_t>(payload.size()), peer::ServerSizeKind(opcode)) << opcode;
        EXPECT_EQ(Run(opcode, payload), net::HandlerResult::Done) << opcode;
        EXPECT_EQ(buffer.Remaining(), 0u) << opcode;
    }
    const std::vector<std::string> lines = log.Take();
    for (const char* line : {"regions: local player start not applied (no owner yet), 1 call",
                             "zones: minimap square not applied (no owner yet), 1 call",
                             "zones: location preload not applied (no owner yet), 1 call",
                             "players: local player appearance not applied (no owner yet), 1 call"})
        EXPECT_TRUE(core::testing::Mentions(lines, line)) << line;
    // The server's ready message reaches the status line.
    EXPECT_TRUE(host.GetStatusMessage().IsWorldReady());
    // The wall and its corner piece, the decoration, the removal and the wall's animation wait for
    // their square, one change of each kind; the coins lie where they lay.
    const game::LocationChangeQueue& queue = host.Part<LocationChangesPart>(ClientPart::PendingLocationChanges).GetQueue();
    ASSERT_EQ(queue.GetPending().size(), 5u);
    EXPECT_EQ(queue.GetPending()[0]->locationId, static_cast<std::int32_t>(testworld::kWorldZoneWallLocation));
    const std::int32_t zone = (testworld::kWorldRegionCentreChunk - 16) * 8 + 8 * testworld::kWorldZoneStep;
    EXPECT_EQ(queue.GetPending()[0]->tileX, zone + 4);
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> changes;
    for (const auto& change : queue.GetPending())
        changes.emplace_back(change->kind, change->shape, change->rotation, change->tileX - zone);
    const std::int32_t decoration = testworld::kWorldZoneDecorationShape;
    EXPECT_EQ(changes, (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>>{
                           {2, 2, 0, 4}, {2, 23, 1, 4}, {4, decoration, 1, 6}, {3, decoration, 0, 7}, {1, 2, 0, 4}}));
    EXPECT_EQ(queue.GetPending()[2]->locationId, static_cast<std::int32_t>(testworld::kWorldZoneWallLocation));
    EXPECT_EQ(queue.GetPending()[4]->animation.id, testworld::kWorldZoneWallAnimation);
    const auto z = static_cast<std::uint32_t>(zone);
    EXPECT_EQ(Piles(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{z + 2, z + 2}, {z + 2, z + 5}}));
    ASSERT_EQ(items.map.Find({0, z + 2, z + 2})->GetEntries().size(), 2u);
    // Each item message logs its tile (its items in display order: no definitions, so the order is
    // the sort's); the refresh takes the coins away and puts them back.
    const std::string tile = "ground items: tile (0, " + std::to_string(z + 2) + ", " + std::to_string(z + 2) + ")";
    const std::string coins = std::to_string(testworld::kWorldZoneCoinsItem) + " x 2";
    const std::string oil = std::to_string(testworld::kWorldZoneOilItem) + " x " +
                            std::to_string(testworld::kWorldZoneOilAmount);
    std::vector<std::string> pileLines;
    for (const std::string& line : lines)
        if (line.find("ground items: ") != std::string::npos)
            pileLines.push_back(line.substr(line.find("ground items: ")));
    ASSERT_EQ(pileLines.size(), 5u);
    EXPECT_EQ(pileLines[0], tile + " holds " + coins + "; 1 piles");
    EXPECT_TRUE(pileLines[1] == tile + " holds " + coins + ", " + oil + "; 1 piles" ||
                pileLines[1] == tile + " holds " + oil + ", " + coins + "; 1 piles")
        << pileLines[1];
    EXPECT_EQ(pileLines[2], "ground items: tile (0, " + std::to_string(z + 2) + ", " + std::to_string(z + 5) + ") holds " +
                                std::to_string(testworld::kWorldZoneLanternItem) + " x 1; 2 piles");
    EXPECT_EQ(pileLines[3], tile + " holds " + oil + "; 2 piles");
    EXPECT_NE(pileLines[4].find("; 2 piles"), std::string::npos);
    EXPECT_TRUE(core::testing::Mentions(lines, "inventory 93: 3 slots, 2 holding items"));
}

// A region of another map set replaces the world: the kept location changes of the old one go; the
// same map set keeps them.
TEST_F(ZoneMessagesSideTest, AReplacedWorldReleasesTheKeptLocationChanges)
{
    host.AdoptPart(ClientPart::WorldHolder, MakeWorldHolderPart(host));
    auto part = std::make_unique<LocationChangesPart>();
    game::LocationChangeQueue& queue = part->GetQueue();
    host.AdoptPart(ClientPart::PendingLocationChanges, std::move(part));
    queue.GetArea().regionKind = 6;
    ASSERT_EQ(Run(45, MapSetRegion(5)), net::HandlerResult::Done);
    auto kept = MakeShared<game::LocationChange>();
    kept->kind = 2;
    kept->level = 0;
    kept->tileX = 3210;
    kept->tileZ = 3100;
    kept->shape = 10;
    queue.Keep(game::KeptChangeKey::Of(*kept), kept);
    ASSERT_EQ(Run(45, MapSetRegion(5)), net::HandlerResult::Done);
    EXPECT_EQ(queue.GetKept().size(), 1u);
    ASSERT_EQ(Run(45, MapSetRegion(6)), net::HandlerResult::Done);
    EXPECT_TRUE(queue.GetKept().empty());
}

// A region of another map set replaces the world: the ground item piles (the marked entities) are
// told they go and the map empties; located spot animations, projectiles and world markers stay in
// their lists but leave the old world's scene and let go of it; a marker hangs under the next world.
TEST_F(ZoneMessagesSideTest, AReplacedWorldDropsTheGroundItemsAndLetsGoOfItsEffects)
{
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    for (const ClientPart part : {ClientPart::SpotAnims, ClientPart::Projectiles, ClientPart::FadingObjects})
        host.AdoptPart(part, MakeEffectListPart(part, host));
    auto& spotAnims = host.Part<SpotAnimsPart>(ClientPart::SpotAnims).GetList();
    auto& projectiles = host.Part<ProjectilesPart>(ClientPart::Projectiles).GetList();
    auto& markersPart = host.Part<WorldMarkersPart>(ClientPart::FadingObjects);

    ASSERT_EQ(Run(45, MapSetRegion(5)), net::HandlerResult::Done);
    game::World* first = holder.GetCurrentWorld();
    ASSERT_TRUE(first);
    ASSERT_EQ(Run(123, Bytes{0x81, 0xFF, 0x00, 3, 0x80, 0, 1, 0, 7}), net::HandlerResult::Done);
    const shared_ptr<game::GroundItemPile> pile = items.map.GetPiles().begin()->second;
    items.map.Tick();
    ASSERT_EQ(pile->GetNode()->GetParent(), first->GetRootNode());
    game::SpotAnimParams at;
    at.x = 3210 * 512;
    at.z = 3100 * 512;
    game::SpotAnimOptions options;
    options.id = 5;
    spotAnims.Spawn(at, options);
    game::ProjectileLaunch launch;
    launch.startCycle = 1;
    launch.endCycle = 30;
    projectiles.Spawn(launch);
    markersPart.SetScriptedLook(3, -1);
    game::WorldMarker* marker = markersPart.GetList().Create({0, 3210 * 512, 0, 3100 * 512}, {}, -1);
    ASSERT_TRUE(marker);
    ASSERT_EQ(spotAnims.GetLiveCount(), 1u);
    ASSERT_EQ(projectiles.Size(), 1u);
    std::vector<game::Entity*> effects{marker};
    spotAnims.ForEachLive([&](const game::SpotAnimList::Live& live) {
        effects.push_back(dynamic_cast<game::Entity*>(live.animation));
    });
    projectiles.ForEach([&](game::ProjectileEntity& projectile) { effects.push_back(&projectile); });
    ASSERT_EQ(first->GetRootNode()->GetChildren().Size(), 4u);

    // The same map set keeps the world and everything in it.
    ASSERT_EQ(Run(45, MapSetRegion(5)), net::HandlerResult::Done);
    EXPECT_EQ(items.map.GetPileCount(), 1u);
    EXPECT_EQ(first->GetRootNode()->GetChildren().Size(), 4u);

    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    ASSERT_EQ(Run(45, MapSetRegion(6)), net::HandlerResult::Done);
    game::World* second = holder.GetCurrentWorld();
    ASSERT_TRUE(second && second != first);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(core::testing::Mentions(lines, "regions: 4 entities left the replaced world"));
    EXPECT_TRUE(core::testing::Mentions(lines, "the replaced world's 1 ground item piles were dropped"));
    EXPECT_EQ(items.map.GetPileCount(), 0u);
    EXPECT_TRUE(pile->GetEntries().empty());
    EXPECT_FALSE(pile->GetOwnerWorld());
    EXPECT_FALSE(pile->GetNode()->GetParent());
    EXPECT_EQ(spotAnims.GetLiveCount(), 1u);
    EXPECT_EQ(projectiles.Size(), 1u);
    EXPECT_EQ(markersPart.GetList().Size(), 1u);
    for (const game::Entity* entity : effects) {
        ASSERT_TRUE(entity);
        EXPECT_FALSE(entity->GetOwnerWorld());
        EXPECT_FALSE(entity->GetNode()->GetParent());
    }
    // They go on ticking without a world; the marker hangs under the new world's root.
    spotAnims.Tick(2);
    projectiles.Tick(2, 0);
    marker->Update(nullptr, 2, math::Matrix4());
    EXPECT_EQ(marker->GetNode()->GetParent(), second->GetRootNode());
    for (const ClientPart part : {ClientPart::SpotAnims, ClientPart::Projectiles, ClientPart::FadingObjects})
        host.Part<GameSubsystem>(part).OnMainStateChange(30, 30);
    host.ClearParts();
}

// A clear zone gives its box back to the scenery of the square's cell: what location changes added
// inside the box goes, what they hid shows again; an addition at zone x + 8 (the same cell) stays.
TEST_F(ZoneMessagesSideTest, ClearZoneRestoresTheScenerysOwnLocationsInItsBox)
{
    std::unique_ptr<WorldHolderSide> part = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = part->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(part));
    holder.CreateWorld({}, 0, 0, 3, 3);
    // Square (1, 2): world tiles from (64, 128); its first cell holds tiles 0 to 15 on both axes.
    game::SquareSlot& slot = holder.GetCurrentWorld()->GetSquareSlot(1, 2);
    slot.square = ObjectPool<game::MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<game::WorldServices>(),
                                                          1u, 2u, shared_ptr<game::SquareChunkTable>(), nullptr);
    slot.square->CreateContainerGrid();
    game::MapSquare::ContainerSlot* cell = slot.square->GetSceneryCell(0, 0);
    *cell = std::make_unique<game::SceneryContainer>(game::SceneryServices{}, graphics::SceneNode::Create(8),
                                                     shared_ptr<game::WorldServices>(), 1, 2, 0, 0, 15, 15,
                                                     game::PlacementList{});
    const auto add = [&](std::int32_t tileX, std::int32_t tileZ, std::int32_t level) {
        game::LocationChange change;
        change.kind = 2;
        change.locationId = 9;
        change.tileX = tileX;
        change.tileZ = tileZ;
        change.shape = 10;
        change.level = level;
        return (*cell)->ApplyLocationChange(change);
    };
    ASSERT_TRUE(add(64 + 2, 128 + 3, 0));
    ASSERT_TRUE(add(64 + 7, 128 + 7, 0));
    const shared_ptr<game::SceneryEntity> outside = add(64 + 8, 128 + 3, 0);
    const shared_ptr<game::SceneryEntity> otherLevel = add(64 + 2, 128 + 3, 1);
    ASSERT_TRUE(outside && otherLevel);
    ASSERT_EQ((*cell)->GetAddedEntities().size(), 4u);

    // Zone (64, 128) on level 0: x + 128, level + 128, 128 - z (base (0, 0), zones of 8 tiles).
    ASSERT_EQ(Run(43, {0x80 + 8, 0x80, 0x80 - 16}), net::HandlerResult::Done);
    const auto& kept = (*cell)->GetAddedEntities();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].Get(), outside.Get());
    EXPECT_EQ(kept[1].Get(), otherLevel.Get());
    // A zone outside the world's squares: nothing to restore, no fault.
    EXPECT_EQ(Run(43, {0x80 + 100, 0x80, 0x80 - 100}), net::HandlerResult::Done);
    EXPECT_EQ((*cell)->GetAddedEntities().size(), 2u);
}

// Location 0 lists models 40 and 41 for objects (shape 10) and 42 for walls (shape 0).
class ZonePreloadTest : public testing::ItemWorldFixture {
protected:
    static constexpr std::uint32_t kModelArchive = 47;

    void AddDefinitions(config::testing::DefinitionWorldOptions& options) override
    {
        ItemWorldFixture::AddDefinitions(options);
        options.ownArchiveFiles[16] = {{1, 2, 10, 2, 0, 40, 0, 41, 0, 1, 0, 42, 0}};
    }
    void TearDown() override { host.ClearParts(); }

    net::HandlerResult Preload(std::uint32_t location, std::uint8_t shape)
    {
        net::Buffer buffer(16);
        buffer.Assign(peer::PeerFields().Field(location, "q0 q1 q2 q3").Byte(shape).Take());
        return dynamic_cast<ServerConnectionPart&>(*connection).GetServer()->RunHandler(180, buffer, nullptr);
    }
    // The model groups asked since the last call.
    std::vector<std::uint32_t> TakeModelRequests()
    {
        std::vector<std::uint32_t> groups;
        for (const auto& request : content.GetRequests())
            if (request.archive == kModelArchive)
                groups.push_back(request.group);
        content.ClearRequests();
        return groups;
    }

    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    SubsystemHandle connection = MakeServerConnectionPart(host);
};

// The preload asks the model records of the shape's own list once the definition is loaded;
// before the manager has loaded, or for another shape, nothing is asked.
TEST_F(ZonePreloadTest, PreloadsAskTheLocationsModelsForTheShape)
{
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    definitions.manager = manager.get();
    definitions.ready = false;
    ASSERT_EQ(Preload(0, 10), net::HandlerResult::Done);
    EXPECT_TRUE(TakeModelRequests().empty());

    Load();
    definitions.ready = true;
    const LoadResult* status = nullptr;
    for (std::uint64_t tick = 500; tick < 700 && !(status && status->IsReady()); ++tick) {
        Policy<config::LocType>(6)->Get(0, &status);
        Step(tick);
    }
    ASSERT_TRUE(status && status->IsReady());
    content.ClearRequests();
    ASSERT_EQ(Preload(0, 10), net::HandlerResult::Done);
    EXPECT_EQ(TakeModelRequests(), (std::vector<std::uint32_t>{40, 41}));
    ASSERT_EQ(Preload(0, 0), net::HandlerResult::Done);
    EXPECT_EQ(TakeModelRequests(), (std::vector<std::uint32_t>{42}));
    // Shape 23 reads as 2: location 0 has no such list.
    ASSERT_EQ(Preload(0, 23), net::HandlerResult::Done);
    EXPECT_TRUE(TakeModelRequests().empty());
}

}  // namespace
}  // namespace kor
