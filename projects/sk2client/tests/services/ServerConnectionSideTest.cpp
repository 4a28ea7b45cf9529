#include "sk2client/services/ServerConnectionSide.h"

#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/NpcListSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ItemWorldFixture.h"

#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/Containers.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/testing/Cutscene2DWriter.h"

#include "core/testing/CapturedLog.h"

#include <gtest/gtest.h>

#include <array>

namespace kor {
namespace {

TEST(ServerConnectionSideTest, ALostGameConnectionMovesTheClientsMainState)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    SubsystemHandle part = MakeServerConnectionPart(host);
    auto* connection = dynamic_cast<ServerConnectionPart*>(part.get());
    ASSERT_NE(connection, nullptr);
    host.listeners.push_back(connection);

    // No stream before a login: nothing connected, no ping; a message only waits in the queue.
    for (ConnectionKind kind : {ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback})
        EXPECT_FALSE(connection->IsConnected(kind));
    connection->Send(ConnectionKind::Game, 117, {});
    EXPECT_EQ(connection->GetGamePing(), -1);
    // The title screen services nothing; in the game world a missing stream is a lost connection,
    // which the part reports to the client as the lost-game state.
    host.SetMainState(10);
    connection->Tick(true);
    EXPECT_EQ(host.mainState, 10);
    host.SetMainState(30);
    connection->Tick(true);
    EXPECT_EQ(host.mainState, 35);
}

// A change-rings part with only its log.
class LogOnlyChangeRings final : public ClientVarStorePart {
public:
    std::int32_t NextChanged() override { return -1; }
    std::int32_t GetIntValue(std::int32_t) const override { return 0; }
    void LogChange(std::int32_t) override {}
    void StampChangeLog(std::uint32_t) override {}
    void StepCountdown() override {}
    void ClearForStateChange() override {}
    const game::ChangeTracker* GetChangeTracker() const override { return &log; }
    game::ChangeTracker* GetSharedChangeLog() override { return &log; }

    game::ChangeTracker log;
};

// Runs message 114 (container delete) for a container id, as the dispatcher would.
void DeleteContainer(ServerConnectionPart& connection, std::uint8_t id)
{
    net::Buffer payload(16);
    const std::array<std::uint8_t, 3> body = {0, id, 0};
    payload.Assign(body);
    ASSERT_NE(connection.GetServer(), nullptr);
    connection.GetServer()->RunHandler(114, payload, nullptr);
}

TEST(ServerConnectionSideTest, ContainerMessagesLogOnTheLogTheInterfacesRead)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    SubsystemHandle part = MakeServerConnectionPart(host);
    auto& connection = dynamic_cast<ServerConnectionPart&>(*part);

    // Without the change-rings part the container ring goes to the connection's own log.
    connection.Tick(false);
    DeleteContainer(connection, 44);

    // Once the part exists (it is made after the connection), the next tick binds its log.
    auto rings = std::make_unique<LogOnlyChangeRings>();
    LogOnlyChangeRings& shared = *rings;
    host.AdoptPart(ClientPart::ChangeRings, std::move(rings));
    connection.Tick(false);
    DeleteContainer(connection, 7);
    ASSERT_EQ(shared.log.GetCount(game::ChangeTracker::kContainerRing), 1u);
    EXPECT_EQ(shared.log.GetId(game::ChangeTracker::kContainerRing, 0), 7);

    // Released again: back to the own log, the released one is not touched.
    host.parts.erase(ClientPart::ChangeRings);
    connection.Tick(false);
    DeleteContainer(connection, 9);
}

// Runs a server message's handler on a body, as the dispatcher would.
net::HandlerResult RunMessage(net::ServerConnection& server, std::int32_t opcode, std::span<const std::uint8_t> body)
{
    net::Buffer payload(16);
    payload.Assign(body);
    return server.RunHandler(opcode, payload, nullptr);
}

// Message 187 reaches the cutscene player part once it exists: two bytes play that cutscene as the
// server's; a shorter body is malformed.
TEST(ServerConnectionSideTest, Message187PlaysTheServersCutscene)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    SubsystemHandle part = MakeServerConnectionPart(host);
    net::ServerConnection& server = *dynamic_cast<ServerConnectionPart&>(*part).GetServer();
    const auto run = [&](std::span<const std::uint8_t> body) { return RunMessage(server, 187, body); };
    const std::array<std::uint8_t, 2> body = {0x01, 0x85};
    EXPECT_EQ(run(body), net::HandlerResult::Done);  // no player part yet: nothing to do

    host.AdoptPart(ClientPart::CutscenePlayer, MakeCutscenePlayerPart(host));
    ui::Cutscene2DPlayer& player = host.Part<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer).GetPlayer();
    ui::Cutscene2DDefinition definition;
    definition.scenes.emplace_back().end = 1.0f;
    ASSERT_TRUE(ui::testing::DecodeWrittenCutscene2D(player.GetDefinitions(), 261, definition));
    const std::array<std::uint8_t, 1> shortBody = {0x01};
    EXPECT_EQ(run(shortBody), net::HandlerResult::Malformed);
    EXPECT_EQ(player.GetCurrentId(), -1);
    EXPECT_EQ(run(body), net::HandlerResult::Done);
    EXPECT_EQ(player.GetCurrentId(), 261);
    EXPECT_TRUE(player.IsServerControlled());
    host.ClearParts();
}

// Message 104 updates the NpcMap part's list once it exists; a message the list cannot take in
// (here new NPCs while the client has no local player entity, or one cut short) is malformed.
TEST(ServerConnectionSideTest, Message104UpdatesTheClientsNpcList)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    SubsystemHandle part = MakeServerConnectionPart(host);
    net::ServerConnection& server = *dynamic_cast<ServerConnectionPart&>(*part).GetServer();
    const auto run = [&](std::span<const std::uint8_t> body) { return RunMessage(server, 104, body); };
    // No local NPCs, then the end of the new-NPC records.
    const std::array<std::uint8_t, 3> empty = {0x00, 0xff, 0xff};
    EXPECT_EQ(run(empty), net::HandlerResult::Done);

    host.AdoptPart(ClientPart::NpcMap, MakeNpcListPart(host));
    game::NpcList& list = host.Part<NpcListPart>(ClientPart::NpcMap).GetNpcList();
    EXPECT_EQ(run(empty), net::HandlerResult::Done);
    const std::array<std::uint8_t, 8> newNpc = {0x00, 0x00, 0x05, 0, 0, 0, 0, 0};
    EXPECT_EQ(run(newNpc), net::HandlerResult::Malformed);
    EXPECT_EQ(list.GetNpcCount(), 0u);
    const std::array<std::uint8_t, 1> cut = {0x00};
    EXPECT_EQ(run(std::span<const std::uint8_t>(cut).first(0)), net::HandlerResult::Malformed);
    host.ClearParts();
}

// Inventory 0 of the definitions holds 28 slots.
class InventorySizeFixture : public testing::ItemWorldFixture {
protected:
    void AddDefinitions(config::testing::DefinitionWorldOptions& options) override
    {
        ItemWorldFixture::AddDefinitions(options);
        options.configFiles[5] = {{2, 0, 28, 0}, {0}};
    }
};

// Message 121 sizes a new inventory from its definition once the definitions are ready; before,
// the inventory grows only as far as the slot written.
TEST_F(InventorySizeFixture, InventoriesTakeTheirSizeFromTheDefinitions)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    definitions.manager = manager.get();
    SubsystemHandle part = MakeServerConnectionPart(host);
    auto& connection = dynamic_cast<ServerConnectionPart&>(*part);
    net::ServerConnection& server = *connection.GetServer();
    const auto writeSlot = [&](std::uint8_t inventory, std::uint8_t slot) {
        const std::array<std::uint8_t, 7> body = {0, inventory, 0, slot, 0, 5, 1};
        EXPECT_EQ(RunMessage(server, 121, body), net::HandlerResult::Done);
    };
    const auto slotsOf = [&](std::int32_t inventory) {
        const game::Container* found = connection.GetContainers()->Find(inventory, false);
        return found ? found->GetSlots().size() : 0u;
    };

    core::testing::CapturedLog& lines = core::testing::CapturedLog::Start();
    writeSlot(0, 3);  // definitions not loaded: size 0
    EXPECT_EQ(slotsOf(0), 4u);
    EXPECT_TRUE(core::testing::Mentions(lines.Take(), "inventory 0: 4 slots, 1 holding items"));

    Load();
    const LoadResult* status = nullptr;
    for (std::uint64_t tick = 500; tick < 700 && !(status && status->IsReady()); ++tick) {
        Policy<config::InventoryType>(5)->Get(0, &status);
        Step(tick);
    }
    ASSERT_TRUE(status && status->IsReady());
    host.parts.erase(ClientPart::DefinitionManager);
    writeSlot(1, 0);  // no definition part: size 0
    EXPECT_EQ(slotsOf(1), 1u);
    host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager).manager = manager.get();

    writeSlot(2, 3);  // a definition without a size
    EXPECT_EQ(slotsOf(2), 4u);
    writeSlot(0, 5);
    EXPECT_EQ(slotsOf(0), 28u);
    writeSlot(0, 40);
    EXPECT_EQ(slotsOf(0), 41u);
    const game::Container& inventory = *connection.GetContainers()->Find(0, false);
    EXPECT_EQ(inventory.GetSlots()[3].object, 4);
    EXPECT_EQ(inventory.GetSlots()[6].object, -1);
    EXPECT_EQ(inventory.GetSlots()[40].count, 1);
    host.ClearParts();
}

}  // namespace
}  // namespace kor
