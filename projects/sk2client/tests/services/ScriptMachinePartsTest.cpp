#include "sk2client/services/ScriptGameServices.h"

#include "content/kx5/Kx5Buffer.h"
#include "core/testing/WaitFor.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/script/ScriptRequest.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"
#include "sk2client/client/Client.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/InterfaceManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace kor {
namespace {

using testing::FakeShellHost;

class NoGameServices final : public GameServices {
public:
    SubsystemHandle Create(ClientPart) override { return std::make_unique<GameSubsystem>(); }
};

// The script machine's parts made with their owner in the client's creation order, over a definition
// manager (never loaded) whose script files the test writes, and the recording shell parts.
class ScriptMachinePartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archives = config::RegisterArchives(std::nullopt, nullptr);
        std::vector<std::int32_t> policies(config::kConfigTypeCount, 2);
        manager = std::make_unique<config::DefinitionManager>(content, nullptr, nullptr, 1, nullptr, policies, true);
        host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager).manager = manager.get();
        connection = &host.AddPart<testing::RecordingServerConnection>(ClientPart::ServerConnection);
        services = MakeScriptGameServices(fallback);
        for (const ClientPart part : {ClientPart::ScriptCache, ClientPart::ScriptRunner, ClientPart::PendingUpdateQueue,
                                      ClientPart::ChangeRings})
            host.AdoptPart(part, services->CreateOwned(part, PartOwner{client, host}));
    }
    void TearDown() override
    {
        host.parts.clear();
        manager.reset();
    }

    void AddScript(std::uint32_t id, std::string_view text)
    {
        std::string error;
        const game::testing::AssembledScript assembled = game::testing::AssembleScript(text, &error);
        ASSERT_TRUE(error.empty()) << error;
        std::vector<Kx5BufferRef>& files = manager->GetScriptBytes();
        if (files.size() <= id)
            files.resize(id + 1);
        files[id] = MakeKx5Buffer(assembled.bytes);
    }
    ScriptRunner* Runner() { return host.Part<ScriptRunnerPart>(ClientPart::ScriptRunner).GetRunner(); }

    testing::ServiceEventLog log;
    FakeShellHost host{log};
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    std::unique_ptr<config::RegisteredArchives> archives;
    config::testing::FakeKx5Client content;
    std::unique_ptr<config::DefinitionManager> manager;
    NoGameServices fallback;
    std::unique_ptr<GameServices> services;
    testing::RecordingServerConnection* connection = nullptr;
};

// A hook request runs the manager's script on the runner; one that runs past its budget is
// reported through the host from another thread while the tick goes on.
TEST_F(ScriptMachinePartsTest, RunnerRunsTheManagersScriptsAndReportsFailuresFromAWorker)
{
    AddScript(6, ".locals 1 0 0\ntop:\nbranch top\nreturn\n");
    ASSERT_NE(Runner(), nullptr);
    game::ScriptReference reference;
    reference.scriptId = 6;
    Runner()->RunHookRequest(game::ScriptRequest(reference, 0, {}, 0), 1000);
    EXPECT_EQ(Runner()->GetContextsInUse(), 0u);
    host.Part<ScriptRunnerPart>(ClientPart::ScriptRunner).Tick();
    ASSERT_TRUE(core::testing::WaitFor([&] {
        std::lock_guard lock(host.errorReportMutex);
        return !host.errorReports.empty();
    }));
    std::lock_guard lock(host.errorReportMutex);
    ASSERT_EQ(host.errorReports.size(), 1u);
    EXPECT_EQ(host.errorReports[0].text.rfind("S 6 ", 0), 0u);
    EXPECT_EQ(host.errorReports[0].flags, 5u);
    EXPECT_NE(host.errorReports[0].thread, std::this_thread::get_id());
}

// Interface-state messages are acknowledged on the lobby connection in state 20 (the game one when
// the lobby is down), retried while nothing is connected.
TEST_F(ScriptMachinePartsTest, PendingUpdatesAcknowledgeOnTheCurrentConnection)
{
    auto& updates = host.Part<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    ASSERT_NE(updates.GetQueue(), nullptr);
    host.mainState = 20;
    struct Case {
        std::vector<ConnectionKind> up;
        std::optional<ConnectionKind> sentOn;
        std::uint8_t counter;
    };
    const Case cases[] = {{{}, std::nullopt, 1},
                          {{ConnectionKind::Game}, ConnectionKind::Game, 1},
                          {{ConnectionKind::Lobby, ConnectionKind::Game}, ConnectionKind::Lobby, 2}};
    for (const Case& c : cases) {
        connection->connected.clear();
        connection->sent.clear();
        for (const ConnectionKind kind : c.up)
            connection->connected[kind] = true;
        if (c.counter > updates.GetQueue()->GetAcknowledgementCounter())
            updates.GetQueue()->AddAcknowledgement();
        updates.Apply();
        if (!c.sentOn) {
            EXPECT_TRUE(connection->sent.empty());
            continue;
        }
        ASSERT_EQ(connection->sent.size(), 1u);
        EXPECT_EQ(connection->sent.begin()->first, *c.sentOn);
        ASSERT_EQ(connection->sent.begin()->second.size(), 1u);
        EXPECT_EQ(connection->sent.begin()->second[0].opcode, 1);
        EXPECT_EQ(connection->sent.begin()->second[0].body, (std::vector<std::uint8_t>{0, 0, 0, c.counter}));
    }
}

// The runner's commands reach the running client: local changes hold the real pending-update
// queue's record, the client's 15-bit generator, the host's focus and language, the controller's
// mouse buttons, the client tick, the wall clock and the active connection; the interfaces with their delayed scripts and
// animation curves, and the stat records, once their parts exist.
TEST_F(ScriptMachinePartsTest, CommandsReachTheClient)
{
    ASSERT_NE(Runner(), nullptr);
    opcode::CommandSides* sides = Runner()->m_commandSides;
    ASSERT_NE(sides, nullptr);

    game::PendingUpdateQueue& queue = *host.Part<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue).GetQueue();
    const std::int32_t component = 100 << 16 | 3;
    ASSERT_NE(sides->localChanges, nullptr);
    sides->localChanges->MarkLocalChange(6, component);
    EXPECT_NE(queue.Find(6, component).holdUntil, 0u);
    EXPECT_EQ(queue.Find(7, component).holdUntil, 0u);

    math::CrtRandom copy = client.GetCrtRandom();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sides->crtRandom(), copy.Next());
    for (const bool focused : {true, false}) {
        host.windowFocused = focused;
        EXPECT_EQ(sides->windowHasFocus(), focused);
    }
    host.languageIndex = 2;
    EXPECT_EQ(sides->language(), 2);
    EXPECT_EQ(sides->tickNumber(), client.GetTotalTicks());
    EXPECT_GT(sides->clockSeconds(), 1700000000);
    // Client messages go on the active connection; in the game the game connection.
    const std::vector<std::uint8_t> body{3, 1, 1, 0};
    sides->sendMessage(20, body);
    EXPECT_TRUE(connection->sent.empty());
    connection->connected[ConnectionKind::Lobby] = true;
    connection->connected[ConnectionKind::Game] = true;
    sides->sendMessage(20, body);
    ASSERT_EQ(connection->sent[ConnectionKind::Game].size(), 1u);
    EXPECT_EQ(connection->sent[ConnectionKind::Game][0].opcode, 20);
    EXPECT_EQ(connection->sent[ConnectionKind::Game][0].body, body);
    EXPECT_EQ(sides->chatCodec, nullptr);  // no codec part: chat sends fail

    EXPECT_EQ(sides->inputState().buttons, (std::array<std::uint8_t, 3>{0, 0, 0}));  // no controller yet
    auto controller = std::make_unique<ClientController>(host);
    controller->GetMouseState().RecordPress(12.0f, 7.0f, 2, host.GetInterfaceScaler());
    host.AdoptPart(ClientPart::Controller, std::move(controller));
    EXPECT_EQ(sides->inputState().buttons, (std::array<std::uint8_t, 3>{0, 0, 1}));
    host.parts.erase(ClientPart::Controller);  // its destructor looks at the other parts

    EXPECT_EQ(sides->interfaces, nullptr);  // no interface part: the commands that need one fail
    EXPECT_EQ(sides->scriptQueue, nullptr);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    // Asking for the runner binds them (the load hooks of the first interface run before the
    // runner's first tick after it).
    ASSERT_NE(Runner(), nullptr);
    EXPECT_EQ(sides->interfaces, host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).GetManager());
    EXPECT_NE(sides->interfaces, nullptr);
    EXPECT_EQ(sides->scriptQueue, &sides->interfaces->GetScriptQueue());
    ASSERT_NE(sides->interfaces->GetAnimationManager(), nullptr);
    EXPECT_EQ(sides->animationCurves, &sides->interfaces->GetAnimationManager()->GetCurves());

    EXPECT_EQ(sides->stats, nullptr);  // no stat part yet
    host.AdoptPart(ClientPart::PlayerStats, services->CreateOwned(ClientPart::PlayerStats, PartOwner{client, host}));
    host.Part<ScriptRunnerPart>(ClientPart::ScriptRunner).Tick();
    EXPECT_EQ(sides->stats, &host.Part<PlayerStatsPart>(ClientPart::PlayerStats).GetStats());
}

}  // namespace
}  // namespace kor
