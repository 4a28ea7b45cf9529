#include "core/io/ByteReader.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/services/NpcListSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ScriptServicesFixture.h"
#include "ui/minimenu/MiniMenuHost.h"
#include "ui/components/testing/MiniMapFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kor {
namespace {

TEST(MiniMapClientSideTest, TheProgramsMapServicesMakeTheClientsMiniMapPart)
{
    const SubsystemHandle part = DefaultClientServices().maps->Create(ClientPart::MiniMapMarks);
    auto* minimap = dynamic_cast<ClientMiniMapPart*>(part.get());
    ASSERT_NE(minimap, nullptr);
    // Without a side the marks find nothing to draw and no destination.
    std::vector<game::MiniMapPlayerInfo> players;
    minimap->GetPlayers(players);
    EXPECT_TRUE(players.empty());
    EXPECT_FALSE(minimap->GetMarks().HasDestination());
    EXPECT_EQ(minimap->GetClientMiniMap().zoom, 1.0f);
}

TEST(MiniMapClientSideTest, TheSideSharesThePartsStateAndFeedsItsMarksWhileItLives)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    auto& part = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    {
        const std::unique_ptr<ui::MiniMapSide> side = MakeProgramMiniMapSide(host, nullptr);
        EXPECT_EQ(&side->GetClientMiniMap(), &part.GetClientMiniMap());
        // No scene manager, world or renderer: no camera, player, world or minimap.
        EXPECT_FALSE(side->GetCamera());
        EXPECT_FALSE(side->GetPlayer());
        EXPECT_FALSE(side->HasWorld());
        EXPECT_EQ(side->CreateMiniMap(200, 200), nullptr);
        EXPECT_FALSE(part.GetLocalPosition());
        part.GetMarks().SetDestination(1000, 2000);
        EXPECT_TRUE(part.GetMarks().HasDestination());
    }
    // The side gone, the part answers on its own.
    std::vector<game::MiniMapPlayerInfo> players;
    part.GetPlayers(players);
    EXPECT_TRUE(players.empty());
    EXPECT_TRUE(part.GetMapDots().empty());
}

TEST(MiniMapClientSideTest, RegionResetsReachTheDrawnMiniMapAndOtherwiseReportNoOwner)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    EXPECT_FALSE(ResetClientMiniMap(host));
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    auto& part = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    EXPECT_FALSE(ResetClientMiniMap(host));
    ui::testing::ScriptedMiniMap drawn;
    part.GetClientMiniMap().minimap = &drawn;
    EXPECT_TRUE(ResetClientMiniMap(host));
    EXPECT_EQ(drawn.calls, (std::vector<std::string>{"reset 0,0", "zoom 1.000000"}));
    // Only the program's own minimap takes location changes.
    EXPECT_FALSE(InvalidateClientMiniMapSquare(host, {3200, 3200, 0, 5}));
}

// The menu's walk destination reaches the marks, whose update (kind 14) the side marks as a local
// change of the pending updates.
TEST(MiniMapClientSideTest, TheMenusWalkDestinationReachesTheMarksAndPostsItsUpdate)
{
    struct QueuePart final : PendingUpdateQueuePart {
        void Apply() override {}
        game::PendingUpdateQueue* GetQueue() override { return &queue; }
        game::PendingUpdateQueue queue{[] { return std::uint64_t{7000}; }};
    };
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    EXPECT_FALSE(SetClientMiniMapDestination(host, 1000, 2000));
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    auto updates = std::make_unique<QueuePart>();
    game::PendingUpdateQueue& queue = updates->queue;
    host.AdoptPart(ClientPart::PendingUpdateQueue, std::move(updates));
    auto& part = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    const std::unique_ptr<ui::MiniMapSide> side = MakeProgramMiniMapSide(host, nullptr);
    SubsystemHandle menu = MakeMiniMenuPart(host);
    dynamic_cast<ui::MiniMenuHost&>(*menu).SetMinimapDestination(1000, 2000);
    EXPECT_EQ(part.GetMarks().GetDestination(), (std::array<std::int32_t, 2>{1000, 2000}));
    const game::PendingUpdate* record = queue.FindExisting({14, 0, 0});
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->fromServer);
    EXPECT_EQ(record->holdUntil, 7500u);
}

// The marks read an NPC's definition as decoded: opcode 93 clears its map dot, 107 the second flag,
// 142 names the map element drawn in the dot's place; an NPC without a bound definition has none.
TEST(MiniMapClientSideTest, NpcsPlayersAndPilesBecomeMarksByTheirFields)
{
    struct NpcCase {
        std::vector<std::uint8_t> opcodes;
        bool dot;
        bool second;
        std::int32_t element;
    };
    const NpcCase npcCases[] = {
        {{0}, true, true, -1}, {{93, 0}, false, true, -1}, {{107, 0}, true, false, -1}, {{142, 0x01, 0x02, 0}, true, true, 0x102}};
    for (const NpcCase& c : npcCases) {
        SCOPED_TRACE(static_cast<int>(c.opcodes.front()));
        config::NpcType type(nullptr, 1);
        io::ByteReader reader(c.opcodes);
        ASSERT_TRUE(type.DecodeAll(reader).IsReady());
        const game::NpcDefinitionInfo definition = NpcDefinitionInfoOf(type);
        const game::MiniMapNpcInfo npc = MiniMapNpcOf(&definition, {1, 2560.0f, 0.0f, 3584.0f});
        EXPECT_TRUE(npc.hasDefinition);
        EXPECT_EQ(npc.miniMapFlag, c.dot);
        EXPECT_EQ(npc.secondFlag, c.second);
        EXPECT_EQ(npc.elementId, c.element);
        EXPECT_EQ(npc.level, 1);
        EXPECT_EQ(npc.x, 2560.0f);
        EXPECT_EQ(npc.z, 3584.0f);
    }
    EXPECT_FALSE(MiniMapNpcOf(nullptr, {}).hasDefinition);

    // Another player's map mark kind, team, friend mark, group membership and chat channel (its
    // name as a member's, compared as names are) pick its dot.
    struct PlayerCase {
        std::int32_t mapMark;
        std::int32_t team;
        std::uint8_t friendMark;
        std::uint8_t groupMember;
        const char* name;
        std::int32_t sprite;
    };
    const PlayerCase playerCases[] = {{1, 5, 1, 1, "Visitor", 8}, {2, 5, 1, 1, "Visitor", 6},
                                      {0, 5, 1, 1, "Visitor", 4}, {0, 6, 1, 1, "Visitor", 3},
                                      {0, 6, 0, 1, "Visitor", 7}, {0, 6, 0, 0, "the visitor", 5},
                                      {0, 0, 0, 0, "Stranger", 2}};
    std::vector<game::ChannelMember> channel(1);
    channel[0].name = "The_Visitor";
    for (const PlayerCase& c : playerCases) {
        SCOPED_TRACE(c.sprite);
        game::testing::RecordingPlayer player(13, 0, nullptr);
        player.position = {0, 1024.0f, 16.0f, 2048.0f};
        player.mapMark = c.mapMark;
        player.team = c.team;
        player.friendMark = c.friendMark;
        player.groupMember = c.groupMember;
        player.name = c.name;
        const game::MiniMapPlayerInfo info = MiniMapPlayerOf(player, false, channel);
        EXPECT_EQ(game::MiniMapMarks::ChoosePlayerMark(info, 5)[0], c.sprite);
        EXPECT_EQ(info.x, 1024.0f);
        EXPECT_EQ(info.z, 2048.0f);
    }
    // A player shown as an NPC takes the NPC dot (before its map mark) while that definition shows
    // one; opcode 93 takes it away.
    for (const bool dot : {true, false}) {
        config::NpcType form(nullptr, 4);
        const std::vector<std::uint8_t> opcodes = dot ? std::vector<std::uint8_t>{0} : std::vector<std::uint8_t>{93, 0};
        io::ByteReader reader(opcodes);
        ASSERT_TRUE(form.DecodeAll(reader).IsReady());
        game::testing::RecordingPlayer player(13, 0, nullptr);
        player.mapMark = 1;
        const game::MiniMapPlayerInfo info = MiniMapPlayerOf(player, false, {}, &form);
        EXPECT_EQ(info.groupMiniMapFlag, dot);
        EXPECT_EQ(game::MiniMapMarks::ChoosePlayerMark(info, 0), (dot ? std::array<std::int32_t, 2>{1, 1}
                                                                      : std::array<std::int32_t, 2>{8, 4}));
    }
    game::testing::RecordingPlayer local(12, 2, nullptr);
    EXPECT_EQ(game::MiniMapMarks::ChoosePlayerMark(MiniMapPlayerOf(local, true), 0)[1], 8);
    EXPECT_EQ(MiniMapPlayerOf(local, true).level, 2);

    // A pile's dot stands on its tile's centre.
    const game::MiniMapCoord pile = MiniMapPileCoord(0, 3202, 3205);
    EXPECT_EQ(pile.x, 3202.0f * 512.0f + 256.0f);
    EXPECT_EQ(pile.z, 3205.0f * 512.0f + 256.0f);
}

// A map element's minimap fields come from its opcodes: bit 1 of opcode 7 shows it on the
// minimap, 28 the scale percentage, 29 and 30 the alignments; its polygon (opcode 15) in fine units
// with its fill, edge colours and tile bounds.
TEST(MiniMapClientSideTest, MapElementsKeepTheirMinimapFieldsAndPolygon)
{
    const auto decode = [](const std::vector<std::uint8_t>& bytes) {
        auto element = std::make_unique<config::MapElementType>(nullptr, 3);
        io::ByteReader reader(bytes);
        EXPECT_TRUE(element->DecodeAll(reader).IsReady());
        element->PostDecode();
        return element;
    };
    const auto plain = decode({0});
    const game::MiniMapElement hidden = MiniMapElementOf(*plain, nullptr, {});
    EXPECT_FALSE(hidden.showOnMiniMap);
    EXPECT_LE(hidden.scalePercent, 0);  // the minimap's default
    EXPECT_EQ(hidden.polygon, nullptr);

    // A triangle over tiles (0, 0), (2, 0), (0, 2); fill 0x80FF0000 and one edge colour 0xFF00FF00
    // (ARGB), the middle edge without one.
    const auto shaped = decode({7, 3, 28, 150, 29, 2, 30, 1, 15, 3, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2,
                                0x80, 0xFF, 0, 0, 1, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0, 0});
    ASSERT_TRUE(shaped->polygon);
    const game::MiniMapElement::Polygon polygon = MiniMapPolygonOf(*shaped->polygon);
    game::MiniMapFrame frame;
    frame.width = 20;
    const game::MiniMapElement element = MiniMapElementOf(*shaped, &polygon, frame);
    EXPECT_TRUE(element.showOnMiniMap);
    EXPECT_EQ(element.scalePercent, 150);
    EXPECT_EQ(element.horizontalAlign, 2);
    EXPECT_EQ(element.verticalAlign, 1);
    EXPECT_EQ(element.polygon, &polygon);
    EXPECT_EQ(element.sprite.width, 20);
    EXPECT_EQ(polygon.points, (std::vector<std::int32_t>{0, 0, 1024, 0, 0, 1024}));
    EXPECT_EQ(polygon.triangles.size(), 3u);
    EXPECT_EQ(polygon.fillColour, 0xFF000080u);
    EXPECT_EQ(polygon.edgeColourIndex, (std::vector<std::int32_t>{0, -1, 0}));
    EXPECT_EQ(polygon.colourTable, (std::vector<std::uint32_t>{0x00FF00FFu}));
    EXPECT_EQ(polygon.minTileX, 0);
    EXPECT_EQ(polygon.maxTileX, 2);
    EXPECT_EQ(polygon.maxTileZ, 2);
}

// A square's copied-chunk table reaches the icon collection chunk by chunk, chunk x major: its
// own chunks are entries 1 to 8 of the table (0 and 9 are the border around it).
TEST(MiniMapClientSideTest, CopiedChunkTablesGiveTheLevelsSourceChunks)
{
    const shared_ptr<game::SquareChunkTable> table = game::SquareChunkTable::Create();
    ASSERT_TRUE(table);
    table->FillEmpty();
    game::ChunkSource& copied = table->At(1, 3, 5);
    copied.level = 0;
    copied.chunkX = 400;
    copied.chunkZ = 401;
    copied.rotation = 2;
    table->At(1, 0, 0).level = 2;  // the border: not the square's
    table->At(2, 8, 8).level = 3;  // another level

    std::array<game::MiniMapChunk, 64> chunks;
    chunks.fill({5, 5, 5, 5});
    ASSERT_TRUE(MiniMapChunksOf(*table, 1, chunks));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i == 2 * 8 + 4)
            continue;
        EXPECT_EQ(chunks[i].sourcePlane, -1) << i;
    }
    const game::MiniMapChunk& chunk = chunks[2 * 8 + 4];
    EXPECT_EQ(chunk.sourcePlane, 0);
    EXPECT_EQ(chunk.sourceChunkX, 400);
    EXPECT_EQ(chunk.sourceChunkZ, 401);
    EXPECT_EQ(chunk.rotation, 2);
    ASSERT_TRUE(MiniMapChunksOf(*table, 2, chunks));
    EXPECT_EQ(chunks[7 * 8 + 7].sourcePlane, 3);
    EXPECT_FALSE(MiniMapChunksOf(*table, 4, chunks));
    EXPECT_FALSE(MiniMapChunksOf(*table, -1, chunks));
}

class MiniMapDestinationUpdateTest : public testing::ScriptServicesFixture {};

// An applied destination update sets the marks' destination without posting another update.
TEST_F(MiniMapDestinationUpdateTest, AnAppliedUpdateSetsTheMarksDestinationWithoutPostingAgain)
{
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    host.AdoptPart(ClientPart::PendingUpdateQueue,
                   services->CreateOwned(ClientPart::PendingUpdateQueue, PartOwner{client, host}));
    auto& part = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    auto& updates = host.Part<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    const std::unique_ptr<ui::MiniMapSide> side = MakeProgramMiniMapSide(host, nullptr);
    game::PendingUpdateQueue& queue = *updates.GetQueue();
    queue.SetDestination(true, 3000, 4000, 0, 0, 0, 0, 0);
    updates.Apply();
    EXPECT_EQ(part.GetMarks().GetDestination(), (std::array<std::int32_t, 2>{3000, 4000}));
    EXPECT_EQ(queue.FindExisting({14, 0, 0}), nullptr);
    // None: the flag goes.
    queue.SetDestination(true, -1, -1, 0, 0, 0, 0, 0);
    updates.Apply();
    EXPECT_FALSE(part.GetMarks().HasDestination());
    EXPECT_EQ(queue.FindExisting({14, 0, 0}), nullptr);
}

}  // namespace
}  // namespace kor
