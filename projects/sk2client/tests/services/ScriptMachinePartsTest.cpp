#include "sk2client/services/ScriptGameServices.h"

#include "content/kx5/Kx5Buffer.h"
#include "core/io/ByteReader.h"
#include "content/testing/SyntheticContent.h"
#include "content/testing/TempCacheRoots.h"
#include "core/testing/WaitFor.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/requests/ScriptRequest.h"
#include "game/forgeline5/script/ClientScript.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/script/ScriptState.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"
#include "sk2client/client/Client.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ScriptServicesFixture.h"
#include "test-world/CutsceneWorld.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceManager.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/CutsceneLayer.h"
#include "ui/components/DrawContext.h"
#include "ui/components/HookProperties.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <optional>
#include <thread>
#include <vector>

namespace kor {
namespace {

using testing::FakeShellHost;

std::vector<game::VarDomainStorage*> g_boundClientVariables;
const game::ScriptError& RecordsClientVariableBinding(Client&, game::ScriptState& state)
{
    g_boundClientVariables.push_back(state.m_bindings[0].Find(2));
    return game::kScriptContinue;
}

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
        host.AddPart<testing::RecordingContentClient>(ClientPart::ContentClient).loader = &content;
        services = MakeScriptGameServices(fallback);
        for (const ClientPart part : {ClientPart::ScriptCache, ClientPart::ScriptRunner, ClientPart::PendingUpdateQueue,
                                      ClientPart::ChangeRings})
            host.AdoptPart(part, services->CreateOwned(part, PartOwner{client, host}));
    }
    void TearDown() override
    {
        host.ClearParts();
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
    // The client variables (domain 2) a script binds: the store of the pending-update part.
    game::VarDomainStorage* BoundClientVariables()
    {
        AddScript(8, ".locals 0 0 0\n7\nreturn\n");
        game::testing::ScopedCommandHandler records(7, &RecordsClientVariableBinding);
        g_boundClientVariables.clear();
        game::ScriptReference reference;
        reference.scriptId = 8;
        Runner()->RunHookRequest(game::ScriptRequest(reference, 0, {}, 0), 1000);
        EXPECT_EQ(g_boundClientVariables.size(), 1u);
        return g_boundClientVariables.empty() ? nullptr : g_boundClientVariables[0];
    }

    testing::ServiceEventLog log;
    FakeShellHost host{log};
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    std::unique_ptr<config::RegisteredArchives> archives;
    config::testing::FakeKx5Client content;
    std::unique_ptr<config::DefinitionManager> manager;
    testing::EmptyGameServices fallback;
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

// Trigger scripts come from the script archive's name index: the id's key, then the category's,
// then the type's catch-all; the scripts themselves from the manager's script files.
TEST_F(ScriptMachinePartsTest, TriggerScriptsAreFoundByNameInTheScriptArchive)
{
    constexpr std::int32_t kType = 10;
    const std::uint32_t keys[] = {5u << 10 | kType, (0x10000u + 2) << 10 | kType, 0xFFFFu << 10 | kType};
    content::testing::ArchiveBuilder archive(12);
    archive.WithNames();
    for (std::uint32_t n = 0; n < 3; ++n) {
        AddScript(30 + n, ".locals 0 0 0\nreturn\n");
        content::testing::GroupSpec group;
        group.id = 30 + n;
        group.nameKey = keys[n];
        const std::span<const std::uint8_t> bytes = manager->GetScriptBytes()[30 + n]->Span();
        group.files = {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
        archive.AddGroup(group);
    }
    content.AddArchive(archive.Build());

    struct Case {
        std::uint32_t id;
        std::int32_t category;
        std::int32_t script;
    };
    for (const Case& c : {Case{5, 0, 30}, Case{6, 2, 31}, Case{6, 3, 32}}) {
        const LoadResult* status = nullptr;
        const shared_ptr<game::ClientScript> script = Runner()->FindTriggerScript(status, kType, c.id, c.category);
        ASSERT_TRUE(status->IsReady()) << c.id << " " << c.category;
        EXPECT_EQ(script->GetId(), c.script);
    }
}

// The stores a starting script bound for domains 6 and 9.
std::vector<std::pair<game::VarDomainStorage*, game::VarDomainStorage*>> g_boundServerAndGroup;
const game::ScriptError& RecordsServerAndGroupBindings(Client&, game::ScriptState& state)
{
    g_boundServerAndGroup.emplace_back(state.m_bindings[0].Find(6), state.m_bindings[0].Find(9));
    return game::kScriptContinue;
}

// Scripts bind the server-made variables while the controller holds them and the group's variables
// while the group part has a group.
TEST_F(ScriptMachinePartsTest, ScriptsBindTheServerMadeAndGroupVariablesWhileTheyExist)
{
    AddScript(8, ".locals 0 0 0\n7\nreturn\n");
    game::testing::ScopedCommandHandler records(7, &RecordsServerAndGroupBindings);
    g_boundServerAndGroup.clear();
    game::ScriptReference reference;
    reference.scriptId = 8;
    const auto run = [&] { Runner()->RunHookRequest(game::ScriptRequest(reference, 0, {}, 0), 1000); };

    auto controllerPart = std::make_unique<ClientController>(host);
    ClientController& controller = *controllerPart;
    host.AdoptPart(ClientPart::Controller, std::move(controllerPart));
    auto groupPart = std::make_unique<PlayerGroupPart>();
    PlayerGroupPart& group = *groupPart;
    host.AdoptPart(ClientPart::PlayerGroupState, std::move(groupPart));
    run();
    game::VarDomainStorage* serverMade = &controller.CreateServerMadeVariables();
    game::VarDomainStorage* groupVariables = &group.CreateGroup();
    run();
    controller.DeleteServerMadeVariables();
    group.LeaveGroup();
    run();
    host.parts.erase(ClientPart::Controller);  // its destructor looks at the other parts

    using Bound = std::pair<game::VarDomainStorage*, game::VarDomainStorage*>;
    EXPECT_EQ(g_boundServerAndGroup,
              (std::vector<Bound>{{nullptr, nullptr}, {serverMade, groupVariables}, {nullptr, nullptr}}));
}

// The stores a subject's script bound: domain 1 of the primary table, domain 0 of both tables.
struct SubjectBindings {
    game::VarDomainStorage* npc;
    game::VarDomainStorage* primaryPlayer;
    game::VarDomainStorage* secondaryPlayer;
    bool operator==(const SubjectBindings&) const = default;
};
std::vector<SubjectBindings> g_boundSubjects;
const game::ScriptError& RecordsSubjectBindings(Client&, game::ScriptState& state)
{
    g_boundSubjects.push_back({state.m_bindings[0].Find(1), state.m_bindings[0].Find(0), state.m_bindings[1].Find(0)});
    return game::kScriptContinue;
}

// A script about an entity reads that entity's own variables: an NPC's store as domain 1, a
// player's as domain 0 of the secondary table (the primary one keeps the client's own store); an
// entity of another kind binds neither.
TEST_F(ScriptMachinePartsTest, ASubjectsScriptBindsItsEntitysVariables)
{
    constexpr std::int32_t kTrigger = 10;
    constexpr std::uint32_t kSubjectId = 5;
    AddScript(40, ".locals 0 0 0\n7\nreturn\n");
    content::testing::ArchiveBuilder archive(12);
    archive.WithNames();
    content::testing::GroupSpec group;
    group.id = 40;
    group.nameKey = kSubjectId << 10 | kTrigger;
    const std::span<const std::uint8_t> bytes = manager->GetScriptBytes()[40]->Span();
    group.files = {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    archive.AddGroup(group);
    content.AddArchive(archive.Build());
    game::testing::ScopedCommandHandler records(7, &RecordsSubjectBindings);
    g_boundSubjects.clear();

    const shared_ptr<ClientNpc> npc =
        MakeShared<ClientNpc>(graphics::SceneNode::Create(0), nullptr, 3, game::GetStillPathingContext());
    const shared_ptr<ClientPlayer> player =
        MakeShared<ClientPlayer>(graphics::SceneNode::Create(0), nullptr, 4, 0, game::GetStillPathingContext());
    const shared_ptr<game::Entity> other = MakeShared<game::Entity>(graphics::SceneNode::Create(0), nullptr, 0, 0);
    for (const shared_ptr<game::Entity>& subject : {shared_ptr<game::Entity>(npc), shared_ptr<game::Entity>(player), other})
        Runner()->RunTriggerWithSubject(game::GetScriptTrigger(kTrigger), kSubjectId, subject, 0);

    ASSERT_EQ(g_boundSubjects.size(), 3u);
    game::VarDomainStorage* const clientStore = g_boundSubjects[2].primaryPlayer;
    EXPECT_NE(clientStore, nullptr);
    EXPECT_EQ(g_boundSubjects, (std::vector<SubjectBindings>{{&npc->variables, clientStore, nullptr},
                                                              {nullptr, clientStore, &player->variables},
                                                              {nullptr, clientStore, nullptr}}));
}

// The client-variable storage a starting script bound for domain 2.
// An integer client variable of the lifetime (1: kept across runs).
shared_ptr<config::VarType> ClientVariable(std::int32_t id, std::uint8_t lifetime)
{
    auto made = MakeShared<config::VarType>(nullptr, id, config::VarDomain::ById(2));
    std::vector<std::uint8_t> opcodes{3, 0, 4, lifetime, 0};
    io::ByteReader reader(opcodes);
    EXPECT_TRUE(made->DecodeAll(reader).IsReady());
    return made;
}

// Scripts' client variables (domain 2) are the persistent store over the client store's category
// "vt-varc": a variable kept across runs (lifetime 1) is written there, and read back from there.
TEST_F(ScriptMachinePartsTest, ClientVariablesPersistInTheStoredCategory)
{
    game::VarDomainStorage* storage = BoundClientVariables();
    ASSERT_NE(storage, nullptr);
    auto& stored = host.settings.categories[testing::FakeSettingsStore::KeyOf({1, "vt-varc", ""})];
    stored["6"] = "31";
    storage->SetValue(ClientVariable(5, 1), game::ScriptValue(std::int32_t{7}));
    storage->SetValue(ClientVariable(9, 0), game::ScriptValue(std::int32_t{8}));
    EXPECT_EQ(stored, (std::map<std::string, std::string, std::less<>>{{"5", "7"}, {"6", "31"}}));
    EXPECT_EQ(storage->GetValue(ClientVariable(6, 1)), game::ScriptValue(std::int32_t{31}));
}

// The same parts over the client store itself, in a temporary folder: "vt-varc" loads in the
// background and says so through its completion callback, as in the program.
class ScriptMachinePartsOverTheStoreTest : public ScriptMachinePartsTest {
protected:
    void SetUp() override
    {
        host.settingsStore = DefaultClientServices().content;
        // A value kept by an earlier run, written before the parts open the category.
        m_earlierRun = host.OpenSettings("vt-varc", {});
        ASSERT_NE(m_earlierRun, nullptr);
        m_earlierRun->SetInt("6", 31);
        m_earlierRun->SetInt("8", 5);
        ScriptMachinePartsTest::SetUp();
    }
    void TearDown() override
    {
        ScriptMachinePartsTest::TearDown();
        m_earlierRun.reset();
    }

    kor::testing::TempCacheRoots m_roots;
    std::unique_ptr<SettingsCategory> m_earlierRun;
};

// Stored variables read before the category has loaded keep their live values; each one's first
// read after the load gets the stored value, or the default when nothing was stored.
TEST_F(ScriptMachinePartsOverTheStoreTest, VariablesReadBeforeTheLoadAreRestoredOnTheirFirstReadAfterIt)
{
    game::VarDomainStorage* storage = BoundClientVariables();
    ASSERT_NE(storage, nullptr);
    const auto kept = ClientVariable(6, 1);
    const auto unstored = ClientVariable(7, 1);
    const auto probe = ClientVariable(8, 1);
    const game::ScriptValue live(std::int32_t{-1});
    EXPECT_EQ(storage->GetValue(kept), live);
    EXPECT_EQ(storage->GetValue(unstored), live);
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return storage->GetValue(probe) != live; }, std::chrono::seconds(5)));
    EXPECT_EQ(storage->GetValue(kept), game::ScriptValue(std::int32_t{31}));
    EXPECT_EQ(storage->GetValue(unstored), live);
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
    // The model pair kinds are held per slot.
    sides->localChanges->MarkLocalSlotChange(17, component, 4);
    EXPECT_NE(queue.Find({17, component, 4}).holdUntil, 0u);
    EXPECT_EQ(queue.Find({17, component, 3}).holdUntil, 0u);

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
    // Some messages go on the game connection only.
    connection->connected.erase(ConnectionKind::Game);
    sides->sendGameMessage(58, {});
    EXPECT_EQ(connection->sent[ConnectionKind::Game].size(), 1u);
    EXPECT_TRUE(connection->sent[ConnectionKind::Lobby].empty());
    connection->connected[ConnectionKind::Game] = true;
    sides->sendGameMessage(58, {});
    ASSERT_EQ(connection->sent[ConnectionKind::Game].size(), 2u);
    EXPECT_EQ(connection->sent[ConnectionKind::Game][1].opcode, 58);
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

// The int locals and subject a menu script started with.
struct MenuScriptRun {
    std::int32_t script;
    std::vector<std::int32_t> ints;
    std::uint64_t requestValue;
};
std::vector<MenuScriptRun> g_menuScriptRuns;
const game::ScriptError& RecordsMenuScriptRun(Client&, game::ScriptState& state)
{
    g_menuScriptRuns.push_back({state.m_script->GetId(), state.m_intLocals, state.m_requestValue});
    return game::kScriptContinue;
}

// The program menu's open and close triggers (type 30, ids 0 and 1) run their scripts on the client's
// runner with the menu's integers as int locals, each as it stands: the codes a hook request reads
// as event placeholders stay plain numbers. Its targeting hook request runs with its subject, and
// there its placeholders take the event's values; a map element's option runs the element's trigger.
TEST_F(ScriptMachinePartsTest, ProgramMenuScriptsRunOnTheClientsRunner)
{
    content::testing::ArchiveBuilder archive(12);
    archive.WithNames();
    for (const auto& [script, key] :
         {std::pair{40u, 0u << 10 | 30u}, std::pair{41u, 1u << 10 | 30u}, std::pair{43u, 900u << 10 | 14u}}) {
        AddScript(script, ".locals 12 0 0\n7\nreturn\n");
        content::testing::GroupSpec group;
        group.id = script;
        group.nameKey = key;
        const std::span<const std::uint8_t> bytes = manager->GetScriptBytes()[script]->Span();
        group.files = {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
        archive.AddGroup(group);
    }
    // A map element's first option (trigger type 14) for element 5.
    {
        AddScript(43, ".locals 3 0 0\n7\nreturn\n");
        content::testing::GroupSpec group;
        group.id = 43;
        group.nameKey = 5u << 10 | 14u;
        const std::span<const std::uint8_t> bytes = manager->GetScriptBytes()[43]->Span();
        group.files = {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
        archive.AddGroup(group);
    }
    AddScript(42, ".locals 2 0 0\n7\nreturn\n");
    content.AddArchive(archive.Build());
    game::testing::ScopedCommandHandler records(7, &RecordsMenuScriptRun);
    g_menuScriptRuns.clear();
    SubsystemHandle part = MakeMiniMenuPart(host, [](std::int32_t) { return nullptr; });
    auto& menu = dynamic_cast<ui::MiniMenuHost&>(*part);

    std::vector<std::int32_t> codes;
    for (std::uint32_t code = 0x80000001u; code <= 0x8000000Bu; ++code)
        codes.push_back(static_cast<std::int32_t>(code));
    menu.RunMenuTrigger(0, codes);
    const std::array<std::int32_t, 4> opening = {120, 45, 3, 1};
    menu.RunMenuTrigger(0, opening);
    const std::array<std::int32_t, 1> closing = {1};
    menu.RunMenuTrigger(1, closing);

    ui::HookRequest request;
    request.hook = 39;
    request.m_scriptId = 42;
    request.m_requestValue = 0x70000002Bull;
    request.m_arguments.push_back(game::ScriptValue(9));
    request.m_arguments.push_back(game::ScriptValue(static_cast<std::int32_t>(0x80000001u)));
    request.m_eventValues[0] = 77;
    menu.RunHookRequest(request);
    // A map element's first option: its trigger (type 14) for the element id.
    menu.RunMapElementTrigger(14, 900, 6);

    ASSERT_EQ(g_menuScriptRuns.size(), 5u);
    EXPECT_EQ(g_menuScriptRuns[0].script, 40);
    EXPECT_EQ(std::vector<std::int32_t>(g_menuScriptRuns[0].ints.begin(), g_menuScriptRuns[0].ints.begin() + 11), codes);
    EXPECT_EQ(std::vector<std::int32_t>(g_menuScriptRuns[1].ints.begin(), g_menuScriptRuns[1].ints.begin() + 4),
              (std::vector<std::int32_t>{120, 45, 3, 1}));
    EXPECT_EQ(g_menuScriptRuns[2].script, 41);
    EXPECT_EQ(g_menuScriptRuns[2].ints[0], 1);
    EXPECT_EQ(g_menuScriptRuns[3].script, 42);
    EXPECT_EQ(g_menuScriptRuns[3].requestValue, 0x70000002Bull);
    EXPECT_EQ(g_menuScriptRuns[3].ints, (std::vector<std::int32_t>{9, 77}));
    EXPECT_EQ(g_menuScriptRuns[4].script, 43);
    EXPECT_EQ(g_menuScriptRuns[4].ints[0], 900);
}

// A cutscene layer made by the interfaces' factory draws the player's cutscene in its rectangle (the
// world's cutscene 1 plays at once: without a sprite cache or audio its images and sound count as
// absent), and the end runs its hook 54 on the client's runner: a script running past the hook
// budget is reported like any other.
TEST_F(ScriptMachinePartsTest, CutsceneLayersDrawTheWorldsCutsceneAndRunHook54AtItsEnd)
{
    constexpr std::int32_t kFinishedScript = 54;
    AddScript(kFinishedScript, ".locals 1 0 0\ntop:\nbranch top\nreturn\n");
    host.AdoptPart(ClientPart::CutscenePlayer, MakeCutscenePlayerPart(host));
    ui::Cutscene2DPlayer& player = host.Part<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer).GetPlayer();
    const content::testing::SyntheticArchive archive = testworld::MakeCutsceneArchive();
    const auto& group = archive.groups.at(testworld::kWorldCutscene);
    MakeCutsceneArchiveHandler(player.GetDefinitions())
        .onGroup(66, static_cast<std::int32_t>(testworld::kWorldCutscene), 1, 0, MakeKx5Buffer(group.forUse), nullptr);

    kor::shared_ptr<ui::Component> layer = ui::CreateComponent({}, 27, -1);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->GetType(), ui::CutsceneLayer::kTypeCode);
    layer->m_interfaceId = 258;
    layer->m_componentIndex = 46;
    layer->m_width = 256;
    layer->m_height = 144;
    layer->m_hooks = std::make_unique<game::HookProperties>();
    layer->m_hooks->m_table.Set(ui::CutsceneLayerSide::kFinishedHook, ui::ScriptHook{kFinishedScript, {}});
    // The black fills over the layer's rectangle at (10, 20) in one draw.
    const auto blackFills = [&] {
        ui::testing::RecordingInterfaceCanvas canvas;
        ui::DrawContext context;
        context.canvas = &canvas;
        layer->Draw(&context, 10, 20, 0.0f);
        std::size_t fills = 0;
        for (const auto& call : canvas.calls)
            fills += call.kind == ui::testing::RecordingInterfaceCanvas::Kind::Fill && call.colour == 0x000000FF &&
                     call.x0 == 10 && call.y0 == 20 && call.x1 == 256 && call.y1 == 144;
        return fills;
    };
    EXPECT_EQ(blackFills(), 0u);
    ASSERT_TRUE(player.Play(testworld::kWorldCutscene, false));
    player.Update(0.0f);
    ASSERT_TRUE(player.IsVisible());
    EXPECT_EQ(blackFills(), 1u);
    player.Update(9.0f);  // drawn: the clock passes the end at 8 s
    EXPECT_EQ(player.GetCurrentId(), -1);
    host.Part<ScriptRunnerPart>(ClientPart::ScriptRunner).Tick();
    ASSERT_TRUE(core::testing::WaitFor([&] {
        std::lock_guard lock(host.errorReportMutex);
        return !host.errorReports.empty();
    }));
    std::lock_guard lock(host.errorReportMutex);
    EXPECT_EQ(host.errorReports[0].text.rfind("S 54 ", 0), 0u);
}

}  // namespace
}  // namespace kor
