// Variable, player-stat and component property messages from a loopback game peer, through the
// program's server connection part into the pending-update queue, the player-variable store, the
// player stats, the change log and the loaded components, and the acknowledgement back to the peer.
#include "sk2client/services/ScriptGameServices.h"
#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/StatusReporterPart.h"
#include "sk2client/web/StatusReporter.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/GamePeerConnection.h"
#include "sk2client/tests/services/ItemWorldFixture.h"
#include "sk2client/tests/services/ScriptServicesFixture.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/LoginServer.h"

#include "core/testing/WaitFor.h"
#include "game-peer/GamePeer.h"
#include "game-peer/PeerFields.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "sk2client/login/ClientVarSync.h"
#include "ui/InterfaceManager.h"
#include "ui/SubInterfaceMount.h"
#include "ui/SubjectMounts.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Graphic.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"
#include "ui/components/Shapes.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor {
namespace {

using peer::PeerFields;

// One loaded interface.
class OneInterfaceList final : public ui::InterfaceList {
public:
    shared_ptr<ui::Interface> GetInterface(std::int32_t id) override
    {
        return loaded && loaded->m_id == id ? loaded : shared_ptr<ui::Interface>();
    }
    shared_ptr<ui::Component> GetComponent(std::int32_t, std::uint16_t) override { return {}; }
    shared_ptr<ui::Interface> loaded;
};

// Server-kept variables 0 (int), 1 (int, under varbit 3 at bits 4..6), 2 (string); player variable
// 0 (int, varbit 0 at bits 3..5 of the world); typed variable 0 (int). Reported varbits: 4 (varbit
// 3's bits), 5 (player variable 0's bits 3..5), 6 (a base in no known domain).
class InterfaceMessagesConnectionTest : public testing::ItemWorldFixture {
protected:
    static constexpr std::uint8_t kIntType = 0;
    static constexpr std::uint8_t kStringType = 36;

    void AddDefinitions(config::testing::DefinitionWorldOptions& options) override
    {
        ItemWorldFixture::AddDefinitions(options);
        options.configFiles[62] = {{3, kIntType, 0}, {3, kIntType, 0}, {3, kStringType, 0}};
        const std::vector<std::uint8_t> worldVarbit{1, 0, 0, 0, 2, 3, 5, 0};
        options.configFiles[69] = {worldVarbit,
                                   worldVarbit,
                                   worldVarbit,
                                   {1, 2, 0, 1, 2, 4, 6, 0},
                                   {1, 2, 0, 1, 2, 4, 6, 16, 0},
                                   {1, 0, 0, 0, 2, 3, 5, 16, 0},
                                   {1, 200, 0, 0, 2, 0, 3, 16, 0}};
        options.configFiles[80] = {{3, kIntType, 0}};
    }

    void SetUp() override
    {
        ItemWorldFixture::SetUp();
        Load();
        // Varbits come one by one on request, as the messages will ask for them.
        game::ManagerScriptDefinitions definitions(*manager);
        for (std::uint64_t tick = 500; tick < 700 && !definitions.GetVarBit(3); ++tick)
            Step(tick);
        ASSERT_TRUE(definitions.GetVarBit(3));
        host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager).manager = manager.get();
        // Interface 0x12: a graphic at index 1, a text at index 2.
        const ui::ComponentEnvironment environment;
        interfaces.loaded = ui::InterfacePool::Create(kInterface, false);
        interfaces.loaded->m_components.resize(3);
        interfaces.loaded->m_components[1].component = graphic = ui::CreateGraphic(environment);
        interfaces.loaded->m_components[2].component = text = ui::CreateText(environment);
        host.AddPart<testing::RecordingInterfaceManager>(ClientPart::InterfaceManager).interfaceList = &interfaces;
        connection = &testing::AdoptServerConnection(host);
        services = MakeScriptGameServices(fallback);
        for (const ClientPart part : {ClientPart::PendingUpdateQueue, ClientPart::ChangeRings})
            host.AdoptPart(part, services->CreateOwned(part, PartOwner{client, host}));
        host.AdoptPart(ClientPart::PlayerStats, std::make_unique<PlayerStatsPart>());
        updates = host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
        rings = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);

        ASSERT_TRUE(testing::JoinGamePeer(host, *connection, peer));
    }
    void TearDown() override
    {
        host.listeners.clear();
        host.ClearParts();
    }

    // The counts of the client messages 1 the peer has seen so far.
    std::vector<std::uint32_t> Acknowledgements()
    {
        std::vector<std::uint32_t> counts;
        for (const peer::ClientFrame& frame : peer.GetFrames())
            if (frame.opcode == 1 && frame.body.size() == 4)
                counts.push_back(static_cast<std::uint32_t>(frame.body[0]) << 24 | frame.body[1] << 16 |
                                 frame.body[2] << 8 | frame.body[3]);
        return counts;
    }
    int Acknowledged() { return static_cast<int>(Acknowledgements().size()); }

    shared_ptr<config::VarType> ServerVar(std::int32_t id)
    {
        return manager->GetVarType(config::VarDomain::ById(2), id);
    }

    static constexpr std::int32_t kInterface = 0x12;
    static constexpr std::uint32_t kGraphic = kInterface << 16 | 1;
    static constexpr std::uint32_t kText = kInterface << 16 | 2;

    OneInterfaceList interfaces;
    shared_ptr<ui::Component> graphic;
    shared_ptr<ui::Component> text;
    peer::GamePeer peer;
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    testing::EmptyGameServices fallback;
    std::unique_ptr<GameServices> services;
    ServerConnectionPart* connection = nullptr;
    PendingUpdateQueuePart* updates = nullptr;
    ClientVarStorePart* rings = nullptr;
};

TEST_F(InterfaceMessagesConnectionTest, PeerMessagesReachTheStoresAndAreAcknowledged)
{
    ASSERT_TRUE(ServerVar(1));
    game::PendingUpdateQueue& queue = *updates->GetQueue();
    game::ChangeTracker& changes = *rings->GetSharedChangeLog();

    // Seven counted messages, four of them for ids without a definition: each still counts.
    peer.SendFrames({{24, PeerFields().Minus128(-112).Field(0, "q0 q1+").Take()},
                     {96, PeerFields().Byte(0x05).Field(3, "q0 q1+").Take()},
                     {39, PeerFields().Field(2, "q0 q1+").String("Signed in").Take()},
                     {24, PeerFields().Minus128(1).Field(40, "q0 q1+").Take()},
                     {71, PeerFields().Field(41, "q1 q0+").Field(5, "q2 q3 q0 q1").Take()},
                     {96, PeerFields().Byte(1).Field(99, "q0 q1+").Take()},
                     {57, PeerFields().String("x").Field(42, "q0 q1").Take()},
                     {88, PeerFields().Field(0, "q1 q0+").Minus128(9).Take()},
                     {51, PeerFields().Negated(4).Sub128(3).Field(250000000, "q2 q3 q0 q1").Take()},
                     {51, PeerFields().Negated(0).Sub128(2).Field(174, "q2 q3 q0 q1").Take()},
                     {22, PeerFields().Field(0, "q0 q1").Field(77, "q0 q1 q2 q3").Take()}});
    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection->Tick(true);
        return queue.GetAcknowledgementCounter() == 7 && rings->GetPlayerVarStore()->FindServerValue(0) &&
               changes.GetCount(3) == 1;
    }));
    // Nothing is acknowledged before the queue's tick applies the updates.
    EXPECT_TRUE(Acknowledgements().empty());
    const std::uint32_t statRingBefore = changes.GetCount(5);
    EXPECT_EQ(statRingBefore, 2u);
    updates->Apply();
    connection->Tick(true);
    ASSERT_TRUE(core::testing::WaitFor([&] { return Acknowledged() == 1; }));
    EXPECT_EQ(Acknowledgements(), (std::vector<std::uint32_t>{7}));

    game::VarDomainStorage& variables = *updates->GetVarSync();
    EXPECT_EQ(variables.GetValue(ServerVar(0)), Variant(std::int32_t{-112}));
    // The varbit starts from the variable's unset value (-1) and keeps its other bits.
    EXPECT_EQ(variables.GetValue(ServerVar(1)), Variant(std::int32_t{~0x70 | (5 << 4)}));
    EXPECT_EQ(variables.GetValue(ServerVar(2)), Variant(std::string_view("Signed in")));
    EXPECT_EQ(*rings->GetPlayerVarStore()->FindServerValue(0), Variant(std::int32_t{9}));
    const game::Stat* stat = host.PartAs<PlayerStatsPart>(ClientPart::PlayerStats)->GetStats().Find(4);
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(stat->experience, game::Stat::kExperienceCap);
    EXPECT_EQ(stat->currentLevel, 3);
    // Stat 4 has no entry in the world's level tables: level 1. Stat 0 has one (the built-in
    // table): 174 experience is level 3.
    EXPECT_EQ(stat->level, 1);
    const game::Stat* levelled = host.PartAs<PlayerStatsPart>(ClientPart::PlayerStats)->GetStats().Find(0);
    ASSERT_NE(levelled, nullptr);
    EXPECT_EQ(levelled->level, 3);
    EXPECT_EQ(levelled->currentLevel, 2);

    // Two more counted messages in one tick: one acknowledgement with the running total.
    peer.SendFrames({{24, PeerFields().Minus128(3).Field(0, "q0 q1+").Take()},
                     {23, PeerFields().Field(3, "q0 q1").Field(2, "q0 q1 q2 q3").Take()}});
    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection->Tick(true);
        return queue.GetAcknowledgementCounter() == 9;
    }));
    updates->Apply();
    connection->Tick(true);
    ASSERT_TRUE(core::testing::WaitFor([&] { return Acknowledged() == 2; }));
    EXPECT_EQ(Acknowledgements(), (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(variables.GetValue(ServerVar(0)), Variant(std::int32_t{3}));
    EXPECT_EQ(variables.GetValue(ServerVar(1)), Variant(std::int32_t{~0x70 | (2 << 4)}));

    // Emptying the player's store wakes every watcher of its ring and asks for status reports.
    host.AdoptPart(ClientPart::StatusReporter, services->CreateOwned(ClientPart::StatusReporter, PartOwner{client, host}));
    net::StatusReporter& reporter = host.PartAs<StatusReporterPart>(ClientPart::StatusReporter)->GetReporter();
    EXPECT_FALSE(reporter.IsEnabled());
    const std::uint32_t ringZero = changes.GetCount(game::ChangeTracker::kClientVarRing);
    peer.SendFrames({{9, {}}});
    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection->Tick(true);
        return changes.GetCount(game::ChangeTracker::kClientVarRing) == ringZero + 65;
    }));
    EXPECT_EQ(rings->GetPlayerVarStore()->FindServerValue(0), nullptr);
    EXPECT_TRUE(reporter.IsEnabled());

    // The report carries the reported varbits: each from its base variable's store, 0 without one.
    rings->GetPlayerVarStore()->SetValue(manager->GetVarType(config::VarDomain::ById(0), 0), Variant(std::int32_t{6 << 3}));
    const net::StatusSnapshot snapshot = TakeStatusSnapshot(host);
    EXPECT_EQ(snapshot.varbit, (std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 2}, {5, 6}, {6, 0}}));
}

TEST_F(InterfaceMessagesConnectionTest, PropertyMessagesReachTheComponents)
{
    game::PendingUpdateQueue& queue = *updates->GetQueue();
    constexpr std::uint32_t kModel = kInterface << 16 | 7;
    // Two texts for one component in one tick; a graphic value for the graphic and for the text;
    // a shown object for a component that does not exist.
    peer.SendFrames({{122, PeerFields().Field(kText, "q1 q0 q3 q2").String("first").Take()},
                     {122, PeerFields().Field(kText, "q1 q0 q3 q2").String("Signed in as tester").Take()},
                     {40, PeerFields().Field(kGraphic, "q2 q3 q0 q1").Field(77, "q1 q0 q3 q2").Take()},
                     {40, PeerFields().Field(kText, "q2 q3 q0 q1").Field(78, "q1 q0 q3 q2").Take()},
                     {20, PeerFields().Field(kModel, "q2 q3 q0 q1").Field(0, "q1 q0+").Field(3, "q0 q1 q2 q3").Take()}});
    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection->Tick(true);
        return queue.GetAcknowledgementCounter() == 5;
    }));
    // One text record with the later value; the object with the item's view on the same component.
    const game::PendingUpdate* textRecord = queue.FindExisting({3, static_cast<std::int32_t>(kText), 0});
    ASSERT_NE(textRecord, nullptr);
    EXPECT_EQ(textRecord->value1, Variant(std::string_view("Signed in as tester")));
    for (const std::int32_t kind : {8, 9, 10})
        EXPECT_NE(queue.FindExisting({kind, static_cast<std::int32_t>(kModel), 0}), nullptr) << kind;
    EXPECT_EQ(queue.FindExisting({9, static_cast<std::int32_t>(kModel), 0})->value2, Variant(std::int32_t{3}));
    EXPECT_EQ(queue.FindExisting({8, static_cast<std::int32_t>(kModel), 0})->value3, Variant(std::int32_t{2000}));
    // The graphic value goes straight to the graphic; the text is no graphic.
    EXPECT_EQ(static_cast<ui::Graphic&>(*graphic).m_webImageId, 77);

    updates->Apply();
    connection->Tick(true);
    EXPECT_EQ(static_cast<ui::Text&>(*text).m_textStyle.text, "Signed in as tester");
    ASSERT_TRUE(core::testing::WaitFor([&] { return Acknowledged() == 1; }));
    EXPECT_EQ(Acknowledgements(), (std::vector<std::uint32_t>{5}));
}

// The interface messages into a real interface manager (over the interface tests' fakes): a mount
// that comes before the root waits, and is counted once, when it applies; then a move and a close.
TEST_F(InterfaceMessagesConnectionTest, MountsWaitForTheRootThenMoveAndClose)
{
    ui::testing::ToyClassScope toys;
    ui::testing::ToyContainerScope containers;
    ui::testing::FakeInterfaceClient interfaceClient;
    ui::testing::RecordingHookRunner hooks;
    ui::testing::FakeRecordSource records;
    ui::testing::RecordingResourceSink resources;
    interfaceClient.m_mainState = ui::kStateLoginScreen;
    ui::InterfaceManager manager(interfaceClient, hooks, records, &resources, [] { return std::int64_t{1000}; });
    host.PartAs<testing::RecordingInterfaceManager>(ClientPart::InterfaceManager)->manager = &manager;
    constexpr std::int32_t kRoot = 50;
    constexpr std::int32_t kPanel = 51;
    for (const auto& [id, placed] :
         {std::pair<std::int32_t, std::vector<ui::testing::ComponentRecord>>{
              kRoot, {ui::testing::PlacedBox(0, 0, 0, 1280, 720, 0xffff), ui::testing::PlacedBox(0, 10, 10, 400, 400),
                      ui::testing::PlacedBox(0, 500, 10, 400, 400)}},
          {kPanel, {ui::testing::PlacedBox(0, 0, 0, 100, 100, 0xffff)}}})
        for (const ui::testing::ComponentRecord& record : placed)
            records.m_interfaces[id].push_back(ui::testing::WriteComponentRecord(record));
    constexpr std::uint32_t kFirst = kRoot << 16 | 1;
    constexpr std::uint32_t kSecond = kRoot << 16 | 2;
    game::PendingUpdateQueue& queue = *updates->GetQueue();

    peer.SendFrames({{8, PeerFields().Field(kPanel, "q0 q1").Raw(std::vector<std::uint8_t>(8, 0)).Sub128(1)
                             .Field(kFirst, "q1 q0 q3 q2").Raw(std::vector<std::uint8_t>(8, 0)).Take()}});
    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection->Tick(true);
        return connection->GetServer()->IsLastDispatchDeferred();
    }));
    for (int tick = 0; tick < 3; ++tick)
        connection->Tick(true);
    EXPECT_EQ(queue.GetAcknowledgementCounter(), 0u);
    EXPECT_FALSE(manager.FindMount(static_cast<std::int32_t>(kFirst)));

    // The root loads; the next tick mounts the panel.
    manager.SetRootInterface(kRoot);
    manager.Update(true);
    ASSERT_TRUE(manager.GetRootInterface());
    connection->Tick(true);
    ASSERT_TRUE(manager.FindMount(static_cast<std::int32_t>(kFirst)));
    EXPECT_EQ(manager.FindMount(static_cast<std::int32_t>(kFirst))->m_interfaceId, kPanel);
    EXPECT_EQ(queue.GetAcknowledgementCounter(), 1u);

    // Moved to the second layer, then closed there; each counted.
    peer.SendFrames({{87, PeerFields().Field(kSecond, "q0 q1 q2 q3").Field(kFirst, "q2 q3 q0 q1").Take()}});
    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection->Tick(true);
        return queue.GetAcknowledgementCounter() == 2;
    }));
    EXPECT_FALSE(manager.FindMount(static_cast<std::int32_t>(kFirst)));
    ASSERT_TRUE(manager.FindMount(static_cast<std::int32_t>(kSecond)));
    peer.SendFrames({{25, PeerFields().Field(kSecond, "q2 q3 q0 q1").Take()}});
    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection->Tick(true);
        return queue.GetAcknowledgementCounter() == 3;
    }));
    EXPECT_FALSE(manager.FindMount(static_cast<std::int32_t>(kSecond)));
    host.PartAs<testing::RecordingInterfaceManager>(ClientPart::InterfaceManager)->manager = nullptr;
}

// The test world's NPC tag: in the game world's root (the lobby) message 116 mounts the tag interface
// in its tag layer bound to the world's first NPC; with no such NPC on the client the next walk
// closes it.
TEST_F(InterfaceMessagesConnectionTest, TheTestWorldsNpcTagMountsOnItsNpcAndClosesWithoutIt)
{
    ui::testing::ToyClassScope toys;
    ui::testing::ToyContainerScope containers;
    ui::testing::FakeInterfaceClient interfaceClient;
    ui::testing::RecordingHookRunner hooks;
    ui::testing::FakeRecordSource records;
    ui::testing::RecordingResourceSink resources;
    interfaceClient.m_mainState = ui::kStateLoginScreen;
    ui::InterfaceManager manager(interfaceClient, hooks, records, &resources, [] { return std::int64_t{1000}; });
    host.PartAs<testing::RecordingInterfaceManager>(ClientPart::InterfaceManager)->manager = &manager;
    constexpr auto kRoot = static_cast<std::int32_t>(testworld::kLobbyInterface);
    constexpr auto kTag = static_cast<std::int32_t>(testworld::kNpcTagInterface);
    auto& root = records.m_interfaces[kRoot];
    root.push_back(ui::testing::WriteComponentRecord(ui::testing::PlacedBox(0, 0, 0, 1280, 720, 0xffff)));
    for (std::uint16_t index = 1; index <= testworld::kLobbyNpcTagLayer; ++index)
        root.push_back(ui::testing::WriteComponentRecord(ui::testing::PlacedBox(0, 0, 0, 1280, 720)));
    records.m_interfaces[kTag].push_back(ui::testing::WriteComponentRecord(ui::testing::PlacedBox(0, 0, 0, 120, 20, 0xffff)));
    manager.SetRootInterface(kRoot);
    manager.Update(true);

    const auto messages = testworld::MakeNpcTagMessages();
    std::vector<peer::ServerFrame> frames;
    for (const auto& [opcode, body] : messages) {
        EXPECT_EQ(static_cast<std::int32_t>(body.size()), peer::ServerSizeKind(opcode)) << opcode;
        frames.push_back({opcode, body});
    }
    peer.SendFrames(frames);
    constexpr auto kParent = static_cast<std::int32_t>(testworld::kLobbyInterface << 16 | testworld::kLobbyNpcTagLayer);
    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection->Tick(true);
        if (manager.FindMount(kParent))
            return true;
        manager.Update(true);
        return false;
    }));
    ASSERT_TRUE(manager.GetRootInterface());
    const auto* mount = dynamic_cast<const ui::NpcMount*>(manager.FindMount(kParent).Get());
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(mount->m_interfaceId, kTag);
    EXPECT_EQ(mount->m_npcIndex, testworld::kWorldFirstNpcIndex);
    EXPECT_EQ(mount->m_mountType, 1);
    // No NPC list here: the NPC is absent at the next walk and the tag closes.
    manager.Update(true);
    EXPECT_FALSE(manager.FindMount(kParent));
    host.PartAs<testing::RecordingInterfaceManager>(ClientPart::InterfaceManager)->manager = nullptr;
}

}  // namespace
}  // namespace kor
