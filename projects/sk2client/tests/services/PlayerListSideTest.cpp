// The program's local player: the test world's first region after a world login, through the
// program's handlers, into the client's player list, and what the reports and model sources read.
#include "sk2client/services/PlayerListSide.h"

#include "audio/testing/FakeSoundContent.h"
#include "console/testing/StringEchoSink.h"
#include "content/testing/TempCacheRoots.h"
#include "hal/input/InputState.h"
#include "hal/input/KeyCodes.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/console/ClientConsole.h"
#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/testing/FakeConsoleHost.h"
#include "ui/minimenu/MiniMenu.h"
#include "ui/minimenu/MiniMenuHost.h"

#include "core/testing/CapturedLog.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/UpdateSchedule.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game-peer/PeerFields.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "sk2client/client/OptionWiring.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/login/StoredDisplayName.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/console/ProgramConsoleHost.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/EntityServices.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/NpcListSide.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/services/ProgramModelSources.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ScriptGameServices.h"
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/SettingsServices.h"
#include "sk2client/services/SubjectCommandSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/services/WorldTextsSide.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ScriptServicesFixture.h"
#include "test-world/LoginServer.h"
#include "test-world/ModelWorld.h"
#include "test-world/SpriteWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kor {
namespace {

constexpr std::int32_t kTestWorldLocalIndex = testworld::kWorldLocalPlayerIndex;

// The client's player list, world holder and login session with the server connection's handlers.
class PlayerListSideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
        holder = &holderPart->GetHolder();
        host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
        host.AdoptPart(ClientPart::PlayerSlots, MakePlayerListPart(host));
        login = &host.AddPart<testing::RecordingLoginManager>(ClientPart::LoginManager);
    }
    void TearDown() override { host.ClearParts(); }

    net::HandlerResult Run(std::int32_t opcode, const std::vector<std::uint8_t>& payload)
    {
        buffer.Assign(payload);
        return Server().RunHandler(opcode, buffer, nullptr);
    }
    net::ServerConnection& Server() { return *dynamic_cast<ServerConnectionPart&>(*connection).GetServer(); }
    PlayerListPart& Players() { return host.Part<PlayerListPart>(ClientPart::PlayerSlots); }
    // The world login's session with the test world's local player index.
    void LogIn()
    {
        game::AccountSession session;
        session.localPlayerIndex = kTestWorldLocalIndex;
        login->session = session;
    }
    // The test world's first region after its world login.
    void EnterRegion()
    {
        Server().SetWorldEntered(true);
        ASSERT_EQ(Run(45, testworld::MakeWorldRegionBody()), net::HandlerResult::Done);
        ASSERT_EQ(buffer.Remaining(), 0u);
    }

    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    SubsystemHandle connection = MakeServerConnectionPart(host);
    game::WorldInstanceHolder* holder = nullptr;
    testing::RecordingLoginManager* login = nullptr;
    net::Buffer buffer{8000};
};

// In the game world the scene manager takes the local player entity as its local player: the
// follow camera looks at it, and before the world login (or outside the game world) there is none.
TEST_F(PlayerListSideTest, InTheGameWorldTheCameraFollowsTheLocalPlayerEntity)
{
    host.AdoptPart(ClientPart::SceneManager, MakeSceneManagerPart(host, std::nullopt));
    auto& scene = host.Part<SceneManagerSide>(ClientPart::SceneManager);
    game::SceneCameraPair& cameras = scene.GetCameras();
    auto& log = core::testing::CapturedLog::Start();
    host.mainState = 30;
    scene.Tick(1, 1, true);
    EXPECT_FALSE(cameras.IsActive(false)) << "no local player yet";
    LogIn();
    EnterRegion();
    // The game world's cameras are made again as it is entered: the follow mode takes the player up.
    cameras.Rebuild();
    cameras.SetGameCameraMode(game::GameCamera::kFollow);
    for (std::uint32_t tick = 2; tick < 6; ++tick)
        scene.Tick(tick, tick, true);
    ASSERT_TRUE(cameras.IsActive(false));
    EXPECT_EQ(cameras.GetGameCameraMode(), game::GameCamera::kFollow);
    const float centre = static_cast<float>(testworld::kWorldRegionCentreChunk * 8 * 512 + 256);
    const math::Vector3 look = cameras.GetLookAt(false);
    EXPECT_NEAR(look.x, centre, 1024.0f);
    EXPECT_NEAR(look.z, centre, 1024.0f);
    EXPECT_TRUE(core::testing::Mentions(log.Take(), "scene: the camera follows the local player at (" +
                                                        std::to_string(static_cast<std::int64_t>(centre)) + ", " +
                                                        std::to_string(static_cast<std::int64_t>(centre)) + "), level 0"));
    host.ClearParts();
}

TEST_F(PlayerListSideTest, TheWorldLoginsRegionMakesTheLocalPlayerInTheRegionsWorld)
{
    // A world of an earlier region, which the login's region replaces.
    holder->CreateWorld({}, 0, 0, 1, 1);
    const game::World* earlier = holder->GetCurrentWorld();
    LogIn();
    EXPECT_EQ(LocalPlayerIndexOf(host), kTestWorldLocalIndex);
    EXPECT_EQ(PlayerListOf(host), &Players().GetPlayerList());
    EnterRegion();
    game::PlayerList& list = Players().GetPlayerList();
    const shared_ptr<game::Player> local = list.Find(kTestWorldLocalIndex);
    ASSERT_TRUE(local);
    EXPECT_NE(holder->GetCurrentWorld(), earlier);
    EXPECT_EQ(local->GetOwnerWorld().Get(), holder->GetCurrentWorld());
    const float centre = static_cast<float>(testworld::kWorldRegionCentreChunk * 8 * 512 + 256);
    EXPECT_EQ(local->GetCurrentPosition().x, centre);
    EXPECT_EQ(local->GetCurrentPosition().z, centre);
    EXPECT_EQ(list.GetActive().size(), 1u);
    EXPECT_EQ(list.GetInactive().size(), 2046u);

    // The test world's player update reads whole against it: the local player stays in place.
    for (const auto& [opcode, payload] : testworld::MakeWorldScriptMessages()) {
        if (opcode != 30)
            continue;
        EXPECT_EQ(Run(opcode, payload), net::HandlerResult::Done);
        EXPECT_EQ(buffer.Remaining(), 0u);
    }
    EXPECT_EQ(list.Find(kTestWorldLocalIndex), local);

    // The next world login's region starts the local player again.
    EnterRegion();
    ASSERT_TRUE(list.Find(kTestWorldLocalIndex));
    EXPECT_NE(list.Find(kTestWorldLocalIndex), local);
    EXPECT_EQ(list.GetActive().size(), 1u);
}

// The program's mounts and subject commands find the world login's players: a mount on the visitor
// binds it while it is in view and the local player once it has left; without a local player a
// mount on an empty slot closes.
TEST_F(PlayerListSideTest, PlayerMountsAndSubjectsFindTheWorldsPlayers)
{
    const std::unique_ptr<ui::MountSubjectWorld> mounts = MakeProgramMountWorld(host);
    const std::unique_ptr<opcode::SubjectSide> subjects = MakeProgramSubjectSide(host);
    ui::PlayerMount onVisitor(*mounts, 700, 5 << 16 | 1, 1, testworld::kWorldVisitorIndex);
    EXPECT_FALSE(onVisitor.UpdateSubject());
    LogIn();
    EnterRegion();
    game::PlayerList& list = Players().GetPlayerList();
    EXPECT_EQ(mounts->GetLocalPlayer(), shared_ptr<game::Entity>(list.Find(kTestWorldLocalIndex)));
    EXPECT_TRUE(onVisitor.UpdateSubject());
    testworld::ClientPlayerLists lists;
    ASSERT_EQ(Run(30, lists.Next(false, true)), net::HandlerResult::Done);
    ASSERT_EQ(Run(30, lists.Next(true)), net::HandlerResult::Done);
    ASSERT_TRUE(lists.IsVisitorInView());
    EXPECT_EQ(mounts->FindPlayer(testworld::kWorldVisitorIndex),
              shared_ptr<game::Entity>(list.Find(testworld::kWorldVisitorIndex)));
    EXPECT_EQ(subjects->PlayerAtIndex(testworld::kWorldVisitorIndex),
              shared_ptr<game::Entity>(list.Find(testworld::kWorldVisitorIndex)));
    ASSERT_TRUE(subjects->LocalPlayerRef());
    EXPECT_EQ(subjects->LocalPlayerRef()->index, kTestWorldLocalIndex);
    EXPECT_TRUE(onVisitor.UpdateSubject());
    ASSERT_EQ(Run(30, lists.Next(true)), net::HandlerResult::Done);
    EXPECT_FALSE(mounts->FindPlayer(testworld::kWorldVisitorIndex));
    EXPECT_TRUE(onVisitor.UpdateSubject());
}

// The test world's visitor enters next to the local player and leaves again with each refresh; the
// client reads every update against the lists the last one left, and the count in view follows.
TEST_F(PlayerListSideTest, TheTestWorldsVisitorComesAndGoes)
{
    LogIn();
    EnterRegion();
    testworld::ClientPlayerLists lists;
    ASSERT_EQ(Run(30, lists.Next(false, true)), net::HandlerResult::Done);
    EXPECT_EQ(buffer.Remaining(), 0u);
    game::PlayerList& list = Players().GetPlayerList();
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    std::int32_t cycle = 0;
    for (int refresh = 0; refresh < 5; ++refresh) {
        ASSERT_EQ(Run(30, lists.Next(true)), net::HandlerResult::Done) << refresh;
        EXPECT_EQ(buffer.Remaining(), 0u) << refresh;
        const bool inView = refresh % 2 == 0;
        EXPECT_EQ(lists.IsVisitorInView(), inView);
        EXPECT_EQ(list.GetActive().size(), inView ? 2u : 1u) << refresh;
        ASSERT_EQ(static_cast<bool>(list.Find(testworld::kWorldVisitorIndex)), inView) << refresh;
        if (inView) {
            const game::CoordFine at = list.Find(testworld::kWorldVisitorIndex)->GetCurrentPosition();
            const float tile = static_cast<float>(testworld::kWorldRegionCentreChunk * 8);
            EXPECT_EQ(at.x, (tile + testworld::kWorldVisitorOffset) * 512 + 256);
            EXPECT_EQ(at.z, tile * 512 + 256);
            // It enters with its head icon in slot 0.
            const game::HeadIconSlots& icons = list.Find(testworld::kWorldVisitorIndex)->headIcons;
            EXPECT_EQ(icons[0].setId, testworld::kHeadIconSet) << refresh;
            EXPECT_EQ(icons[0].iconIndex, testworld::kWorldVisitorHeadIcon) << refresh;
            EXPECT_EQ(icons[1].iconIndex, -1) << refresh;
        }
        EXPECT_TRUE(list.Find(kTestWorldLocalIndex));
        Players().TickPlayers(++cycle, false);
    }
    std::vector<std::string> counts;
    for (const std::string& line : log.Take())
        if (line.find("players in view") != std::string::npos)
            counts.push_back(line.substr(line.find("players in view")));
    EXPECT_EQ(counts, (std::vector<std::string>{"players in view: 2", "players in view: 1", "players in view: 2",
                                                "players in view: 1", "players in view: 2"}));

    // The world's answer to a scripted move: the local player walks a tile east (direction 4).
    ASSERT_EQ(Run(30, lists.Next(false, false, 4)), net::HandlerResult::Done);
    EXPECT_EQ(buffer.Remaining(), 0u);
    const std::optional<game::NpcPosition> step = list.Find(kTestWorldLocalIndex)->GetLastQueuedStep();
    ASSERT_TRUE(step);
    const float tile = static_cast<float>(testworld::kWorldRegionCentreChunk * 8);
    EXPECT_EQ(step->x, (tile + 1) * 512 + 256);
    EXPECT_EQ(step->z, tile * 512 + 256);
}

// The "login" settings the stored display name writes to, counting the writes.
class PlayerSideLoginSettings final : public SettingsCategory {
public:
    std::optional<std::int64_t> GetInt(std::string_view) override { return std::nullopt; }
    void SetInt(std::string_view, std::int64_t) override {}
    std::optional<std::string> GetString(std::string_view key) override
    {
        const auto found = values.find(std::string(key));
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void SetString(std::string_view key, std::string_view value) override
    {
        values[std::string(key)] = std::string(value);
        ++writes;
    }
    bool IsLoaded() const override { return true; }

    std::map<std::string, std::string> values;
    std::int32_t writes = 0;
};

// The test world's appearance blocks decode once the definitions are loaded: the local player's
// names it, the name is stored for the login screens (once), and the body goes to an appearance
// object of the definitions' sources; before that the block is only kept. The visitor enters named.
TEST_F(PlayerListSideTest, TheTestWorldsAppearancesNameThePlayersAndTheLocalNameIsStored)
{
    EXPECT_EQ(testworld::kAppearanceBlockKinds[0], game::UpdateSchedule::Shared().PlayerRun(2)[0]);
    EXPECT_EQ(testworld::kAppearanceBlockKinds[1], game::UpdateSchedule::Shared().PlayerRun(2)[1]);
    PlayerSideLoginSettings settings;
    game::StoredDisplayName stored(settings, false);
    host.storedDisplayName = &stored;
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    game::testing::FakeAppearanceSources sources;
    sources.layout.slotKinds = {0, 2};  // the test world's layout
    definitions.appearanceSources = &sources;
    definitions.ready = false;
    LogIn();
    EnterRegion();
    game::PlayerList& list = Players().GetPlayerList();
    testworld::ClientPlayerLists lists;
    auto send = [&](bool moveVisitor) {
        ASSERT_EQ(Run(30, lists.Next(moveVisitor, true)), net::HandlerResult::Done);
        EXPECT_EQ(buffer.Remaining(), 0u);
    };
    send(false);
    const shared_ptr<game::Player> local = list.Find(kTestWorldLocalIndex);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, "");
    EXPECT_EQ(list.GetRecord(kTestWorldLocalIndex)->savedAppearance,
              testworld::MakeWorldAppearanceBlock(testworld::kWorldLocalPlayerName));
    EXPECT_EQ(stored.Get(), "");

    definitions.ready = true;
    auto& log = core::testing::CapturedLog::Start();
    send(false);
    send(true);
    EXPECT_EQ(local->name, "Tester");
    EXPECT_EQ(local->combatLevel, 3);
    EXPECT_EQ(stored.Get(), "Tester");
    EXPECT_EQ(settings.writes, 1);
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("players: the local player's display name \"Tester\" stored") !=
                                       std::string::npos;
                            }),
              1);
    ASSERT_TRUE(list.Find(testworld::kWorldVisitorIndex));
    EXPECT_EQ(list.Find(testworld::kWorldVisitorIndex)->name, "Visitor");
    ASSERT_NE(local->pendingAppearance, nullptr);
    EXPECT_EQ(local->appearance, nullptr);
    // The budget pass runs in the frame step with the custom player model option on (30 players).
    OptionSwitches& options = OptionSwitches::Get();
    options.customPlayerModelLimit.store(30);
    options.customModelsAllowed.store(true);
    Players().TickPlayers(1, true);
    EXPECT_EQ(local->appearance, nullptr) << "the tick applies no looks";
    Players().UpdatePlayersFrame(host.NowMs());
    options.customPlayerModelLimit.store(0);
    options.customModelsAllowed.store(false);
    EXPECT_NE(local->appearance, nullptr);
    EXPECT_EQ(local->pendingAppearance, nullptr);
    EXPECT_EQ(local->GetMovementSetId(), testworld::kWorldPlayerMovementSet) << "the body names the set it moves by";
    const std::optional<PlayerEntityView> view = FindPlayerEntityView(host.GetPart(ClientPart::PlayerSlots), kTestWorldLocalIndex);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->name, "Tester");
}

// Message 156 puts its body on the local player's entity; a body cut short changes nothing and is
// logged once.
TEST_F(PlayerListSideTest, TheLocalAppearanceMessageDressesTheLocalPlayer)
{
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    game::testing::FakeAppearanceSources sources;
    sources.layout.slotKinds = {0, 2};
    definitions.appearanceSources = &sources;
    LogIn();
    EnterRegion();
    const shared_ptr<game::Player> local = Players().GetPlayerList().Find(kTestWorldLocalIndex);
    ASSERT_TRUE(local);
    ASSERT_EQ(Run(156, testworld::MakeWorldLocalAppearanceBody()), net::HandlerResult::Done);
    EXPECT_EQ(buffer.Remaining(), 0u);
    ASSERT_NE(local->appearance, nullptr);
    EXPECT_EQ(local->appearance->GetSlots().size(), 2u);
    EXPECT_EQ(local->GetMovementSetId(), testworld::kWorldPlayerMovementSet);
    // Kit 3 in slot 0 (wire value 256 + 3).
    ASSERT_EQ(Run(156, {0, 0x01, 0x03, 0, 0, 0, 0xFF, 0xFF}), net::HandlerResult::Done);
    ASSERT_NE(local->appearance, nullptr);
    EXPECT_EQ(local->appearance->GetSlots()[0].kit, 3);

    // Kit 4, then the message ends: nothing of it is applied.
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    Run(156, {0, 0x01, 0x04, 0});
    Run(156, {0, 0x01});
    EXPECT_EQ(local->appearance->GetSlots()[0].kit, 3);
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("body dropped") != std::string::npos; }),
              1);
}

// Messages 160 and 189: extra players by key (-2 - the byte), made for their appearance and
// removed again.
TEST_F(PlayerListSideTest, ExtraPlayersComeWithTheirAppearanceAndGoByKey)
{
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    game::testing::FakeAppearanceSources sources;
    sources.layout.slotKinds = {0, 2};
    definitions.appearanceSources = &sources;
    EnterRegion();  // the world the extra players are made in
    game::PlayerList& list = Players().GetPlayerList();
    std::vector<std::uint8_t> message{255, 1};  // key -257, body type 1
    const std::vector<std::uint8_t> body = testworld::MakeWorldAppearanceBody();
    message.insert(message.end(), body.begin(), body.end());
    ASSERT_EQ(Run(160, message), net::HandlerResult::Done);
    EXPECT_EQ(buffer.Remaining(), 0u);
    const shared_ptr<game::Player> extra = list.GetOrCreate(-257, false);
    ASSERT_TRUE(extra);
    EXPECT_NE(extra->appearance, nullptr);
    ASSERT_EQ(Run(189, {254}), net::HandlerResult::Done);  // key -256: absent
    EXPECT_TRUE(list.GetOrCreate(-257, false));
    ASSERT_EQ(Run(189, {255}), net::HandlerResult::Done);
    EXPECT_FALSE(list.GetOrCreate(-257, false));
}

// The placeholder look takes the gameplay defaults' six default ids (five kits, then the movement
// set); without the defaults file every id is left to the list's own fallbacks.
TEST_F(PlayerListSideTest, ThePlaceholderTakesTheGameplayDefaultsIds)
{
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    game::testing::FakeAppearanceSources sources;
    definitions.appearanceSources = &sources;
    game::PlayerListHost& side = Players().GetPlayerList().Host();
    EXPECT_EQ(side.GetPlaceholderDefaults().kits, (std::array<std::int32_t, 5>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(side.GetPlaceholderDefaults().movementSet, -1);
    config::GameplayDefaults defaults;
    std::copy_n(std::begin({11, 12, 13, -1, 15, testworld::kWorldPlayerMovementSet}), 6, defaults.defaultIds);
    sources.palettes = &defaults;
    EXPECT_EQ(side.GetPlaceholderDefaults().kits, (std::array<std::int32_t, 5>{11, 12, 13, -1, 15}));
    EXPECT_EQ(side.GetPlaceholderDefaults().movementSet, testworld::kWorldPlayerMovementSet);
    game::PlayerList& list = Players().GetPlayerList();
    ASSERT_TRUE(list.EnsurePlaceholderAppearance());
    EXPECT_EQ(list.GetPlaceholderMovementSet(), testworld::kWorldPlayerMovementSet);
}

// Appearance blocks read every player as visible for a local player with rights above 1 in the
// live environment only.
TEST_F(PlayerListSideTest, APrivilegedLivePlayerSeesEveryPlayer)
{
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    game::testing::FakeAppearanceSources sources;
    definitions.appearanceSources = &sources;
    game::AppearanceDefinitions* appearances = Players().GetPlayerList().Host().GetAppearanceDefinitions();
    ASSERT_NE(appearances, nullptr);
    EXPECT_FALSE(appearances->SeesEveryPlayer()) << "no session";
    struct Case {
        bool live;
        bool worldLogin;
        std::int32_t rights;
        bool seesAll;
    };
    for (const Case& c : {Case{true, true, 2, true}, Case{true, true, 1, false}, Case{false, true, 2, false},
                          Case{true, false, 2, false}}) {
        host.environmentEntryZero = c.live;
        game::AccountSession session;
        session.localPlayerIndex = kTestWorldLocalIndex;
        session.worldLogin = c.worldLogin;
        session.accountValue1 = c.rights;
        login->session = session;
        EXPECT_EQ(appearances->SeesEveryPlayer(), c.seesAll) << c.live << c.worldLogin << c.rights;
    }
}

// The NPC list places its NPCs around the local player and finds the players they face.
TEST_F(PlayerListSideTest, TheNpcListSeesTheLocalPlayer)
{
    host.AdoptPart(ClientPart::NpcMap, MakeNpcListPart(host));
    game::NpcListHost& npcs = host.Part<NpcListPart>(ClientPart::NpcMap).GetNpcList().Host();
    EXPECT_FALSE(npcs.GetLocalPlayer());
    LogIn();
    EnterRegion();
    const auto local = npcs.GetLocalPlayer();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->first.x, static_cast<float>(testworld::kWorldRegionCentreChunk * 8 * 512 + 256));
    EXPECT_EQ(local->second, 1);
    EXPECT_EQ(npcs.FindPlayer(kTestWorldLocalIndex).Get(), Players().GetPlayerList().Find(kTestWorldLocalIndex).Get());
    EXPECT_FALSE(npcs.FindPlayer(testworld::kWorldVisitorIndex));
}

// The test world's NPCs: the region sets the coordinate width their first update places them
// with, around the local player; each later update moves them a tile along their loops, and a tick
// logs how many are in view once it changes.
TEST_F(PlayerListSideTest, TheTestWorldsNpcsWalkTheirLoopsAroundTheLocalPlayer)
{
    // The part as the program's entity services make it, which answer from its list.
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    const ClientServices program = DefaultClientServices();
    EntityServices& entities = *program.entities;
    host.AdoptPart(ClientPart::NpcMap, entities.CreateOwned(ClientPart::NpcMap, PartOwner{client, host}));
    auto& npcs = host.Part<NpcListPart>(ClientPart::NpcMap);
    game::NpcList& list = npcs.GetNpcList();
    LogIn();
    EnterRegion();
    EXPECT_EQ(list.GetDeltaWidth(), testworld::kWorldNpcCoordinateBits);
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    testworld::WorldNpcWalk walk;
    ASSERT_EQ(Run(104, walk.Next()), net::HandlerResult::Done);
    EXPECT_EQ(buffer.Remaining(), 0u);
    npcs.TickNpcs(1);
    const float tile = static_cast<float>(testworld::kWorldRegionCentreChunk * 8);
    auto at = [&](std::int32_t k) {
        const shared_ptr<game::Npc> npc = list.Find(testworld::kWorldFirstNpcIndex + k);
        return npc ? npc->GetLastQueuedStep().value_or(npc->GetCurrentPosition()) : game::CoordFine{-1, 0, 0, 0};
    };
    ASSERT_EQ(list.GetLocalIndexes().size(), static_cast<std::size_t>(testworld::kWorldNpcCount));
    for (std::int32_t k = 0; k < testworld::kWorldNpcCount; ++k) {
        const auto [dx, dz] = testworld::WorldNpcWalk::StartOffset(k);
        EXPECT_EQ(at(k).x, (tile + static_cast<float>(dx)) * 512 + 256) << k;
        EXPECT_EQ(at(k).z, (tile + static_cast<float>(dz)) * 512 + 256) << k;
    }
    const std::span<const std::int32_t> indexes = entities.GetNpcIndices();
    std::vector<std::int32_t> expectedIndexes;
    for (std::int32_t k = 0; k < testworld::kWorldNpcCount; ++k)
        expectedIndexes.push_back(testworld::kWorldFirstNpcIndex + k);
    EXPECT_EQ(std::vector<std::int32_t>(indexes.begin(), indexes.end()), expectedIndexes);
    const std::optional<game::EntityAttachments> attachments = entities.GetNpcAttachments(testworld::kWorldFirstNpcIndex);
    ASSERT_TRUE(attachments);
    // The first NPC's update gave it the world's item, the second's the world's fire, in the same
    // slot; the others have none.
    ASSERT_EQ(attachments->first.size(), 1u);
    EXPECT_EQ(attachments->first[0].first, static_cast<std::uint64_t>(testworld::kNpcHandAnchorKey));
    const std::optional<game::EntityAttachments> effect = entities.GetNpcAttachments(testworld::kWorldFirstNpcIndex + 1);
    ASSERT_TRUE(effect);
    ASSERT_EQ(effect->first.size(), 1u);
    EXPECT_EQ(effect->first[0].first, static_cast<std::uint64_t>(testworld::kNpcHandAnchorKey));
    const std::optional<game::EntityAttachments> none = entities.GetNpcAttachments(testworld::kWorldFirstNpcIndex + 2);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->first.empty());
    EXPECT_FALSE(entities.GetNpcAttachments(testworld::kWorldFirstNpcIndex + testworld::kWorldNpcCount));
    const game::CoordFine start0 = at(0), start1 = at(1), start2 = at(2);
    // One side: NPC 0 walks north, NPC 1 east; four sides bring them back. NPC 2 rests through the
    // first loop; the last NPC keeps to NPC 1's tile.
    constexpr float kSide = testworld::kWorldNpcLoopSide * 512.0f;
    constexpr std::int32_t last = testworld::kWorldNpcCount - 1;
    std::set<std::int32_t> hit;
    for (std::int32_t step = 1; step <= 4 * testworld::kWorldNpcLoopSide; ++step) {
        if (const std::int32_t k = testworld::WorldNpcWalk::HitAt(walk.GetSteps()); k >= 0)
            hit.insert(k);
        ASSERT_EQ(Run(104, walk.Next()), net::HandlerResult::Done) << step;
        EXPECT_EQ(buffer.Remaining(), 0u) << step;
        npcs.TickNpcs(1 + step);
        EXPECT_EQ(at(last).x, at(1).x) << step;
        EXPECT_EQ(at(last).z, at(1).z) << step;
        if (step == testworld::kWorldNpcLoopSide) {
            EXPECT_EQ(at(0).x, start0.x);
            EXPECT_EQ(at(0).z, start0.z + kSide);
            EXPECT_EQ(at(1).x, start1.x + kSide);
            EXPECT_EQ(at(1).z, start1.z);
        }
    }
    EXPECT_EQ(at(0).x, start0.x);
    EXPECT_EQ(at(0).z, start0.z);
    EXPECT_EQ(at(1).x, start1.x);
    EXPECT_EQ(at(2).x, start2.x);
    EXPECT_EQ(at(2).z, start2.z);
    EXPECT_EQ(list.Find(testworld::kWorldFirstNpcIndex + 2)->GetFollower().GetCount(), 0u) << "it never stepped";
    EXPECT_EQ(list.GetLocalIndexes().size(), static_cast<std::size_t>(testworld::kWorldNpcCount));
    // Every few updates one NPC in turn takes a hit: each block was read to its end (above) and each
    // NPC hit keeps its hit mark for the HUD.
    EXPECT_EQ(hit.size(), 3u);
    for (const std::int32_t k : hit) {
        auto* npc = dynamic_cast<ClientNpc*>(list.Find(testworld::kWorldFirstNpcIndex + k).Get());
        ASSERT_NE(npc, nullptr);
        const game::OverheadMarkers* marks = npc->GetOverheadMarks().Get();
        ASSERT_NE(marks, nullptr) << k;
        ASSERT_FALSE(marks->GetMarkers().empty());
        EXPECT_EQ(marks->GetMarkers()[0].type, testworld::kWorldHitMarkType) << k;
        EXPECT_EQ(marks->GetMarkers()[0].amount, 1) << k;
    }
    std::vector<std::string> counts;
    for (const std::string& line : log.Take())
        if (line.find("npcs in view") != std::string::npos)
            counts.push_back(line.substr(line.find("npcs in view")));
    EXPECT_EQ(counts, (std::vector<std::string>{"npcs in view: " + std::to_string(testworld::kWorldNpcCount)}));
}

// The console's server actions and wheel teleport read the local player's entity and the current
// world's ground through the program's host; action 5 empties the world texts.
TEST_F(PlayerListSideTest, TheConsoleReadsTheLocalPlayerTheGroundAndTheWorldTexts)
{
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    ProgramConsoleHost console(client, host);
    EXPECT_FALSE(console.GetLocalPlayerEntity());
    EXPECT_FALSE(console.GetGroundHeight(0, 0, 0));
    EXPECT_EQ(console.CountPointLights().textures, 0);
    LogIn();
    EXPECT_FALSE(console.GetLocalPlayerEntity());  // the slot holds no entity before the region
    EnterRegion();
    const shared_ptr<game::Player> local = Players().GetPlayerList().Find(kTestWorldLocalIndex);
    ASSERT_TRUE(local);
    const std::optional<ConsolePlayerEntity> player = console.GetLocalPlayerEntity();
    ASSERT_TRUE(player);
    const float centre = static_cast<float>(testworld::kWorldRegionCentreChunk * 8 * 512 + 256);
    EXPECT_EQ(player->fineX, centre);
    EXPECT_EQ(player->fineZ, centre);
    EXPECT_EQ(player->level, local->GetCurrentPosition().level);
    EXPECT_EQ(player->sizeTiles, local->GetSize());
    // The ground query's own answer at the fine position asked.
    const game::WorldGroundQuery* ground = holder->GetCurrentWorld()->GetGroundQuery();
    std::int32_t expected = 0;
    ground->GetGroundHeight(expected, 0, static_cast<std::int32_t>(centre), static_cast<std::int32_t>(centre), 0, 0);
    EXPECT_EQ(console.GetGroundHeight(0, static_cast<std::int32_t>(centre), static_cast<std::int32_t>(centre)), expected);

    host.AdoptPart(ClientPart::TimedWorldTexts, std::make_unique<WorldTextsPart>());
    game::WorldTextList& texts = host.Part<WorldTextsPart>(ClientPart::TimedWorldTexts).GetList();
    texts.Add({"Over here", 0, centre, 0.0f, centre, 100, 0xFFFFFFFF});
    ASSERT_EQ(texts.Size(), 1u);
    console.ClearScreenTexts();
    EXPECT_EQ(texts.Size(), 0u);
}

// The mini menu reads the local player record (its index and rights) from the login's session and
// its entity and the other players from the player list; a privileged player's ctrl-shift walk
// becomes the client console's teleport line and sends no walk.
// The frame update's audio step hears positional sounds from the local player's place and level:
// before the world has a local player the listener stays where it was.
TEST_F(PlayerListSideTest, TheFrameHearsPositionalSoundsFromTheLocalPlayer)
{
    audio::testing::FakeSoundContent content;
    config::ArchiveDescriptor streamed;
    config::ArchiveDescriptor whole;
    auto audioPart = std::make_unique<ProgramAudioManagerPart>(
        host, content, audio::SoundArchives{&streamed, &whole},
        [](std::function<void()>) { return shared_ptr<audio::AudioDevice>(); });
    audio::AudioManager& audio = audioPart->GetManager();
    host.AdoptPart(ClientPart::AudioManager, std::move(audioPart));
    SubsystemHandle frameView = MakeFrameViewPart(host);
    auto& view = dynamic_cast<FrameViewPart&>(*frameView);
    audio.SetListener(0.0f, 0.0f, 3);
    view.UpdateFrame(0.016, 1);
    EXPECT_EQ(audio.GetListenerLevel(), 3) << "no local player yet";

    LogIn();
    login->session->worldLogin = true;
    EnterRegion();
    const shared_ptr<game::Player> entity = Players().GetPlayerList().Find(kTestWorldLocalIndex);
    ASSERT_TRUE(entity);
    game::CoordFine at = entity->GetCurrentPosition();
    at.level = 2;
    entity->Teleport(0, at, true);
    view.UpdateFrame(0.016, 2);
    EXPECT_EQ(audio.GetListenerLevel(), 2);
    frameView.reset();
}

TEST_F(PlayerListSideTest, TheMenuSeesTheLocalPlayerAndAPrivilegedCtrlShiftWalkTeleports)
{
    host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    SubsystemHandle menuPart = MakeMiniMenuPart(host);
    auto& menuHost = dynamic_cast<ui::MiniMenuHost&>(*menuPart);
    EXPECT_FALSE(menuHost.GetLocalPlayer()) << "no session";
    EXPECT_FALSE(LocalPlayerLevelOf(host));
    LogIn();
    std::optional<ui::MenuLocalPlayer> local = menuHost.GetLocalPlayer();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->index, kTestWorldLocalIndex);
    EXPECT_FALSE(local->hasEntity);
    EXPECT_EQ(local->privilege, -1);  // a lobby login's record
    login->session->worldLogin = true;
    login->session->accountValue1 = 2;
    EnterRegion();
    const shared_ptr<game::Player> entity = Players().GetPlayerList().Find(kTestWorldLocalIndex);
    ASSERT_TRUE(entity);
    // One level up: the level the menu and the destination updates' marker read is the entity's.
    game::CoordFine at = entity->GetCurrentPosition();
    at.level = 1;
    entity->Teleport(0, at, true);
    at = entity->GetCurrentPosition();
    ASSERT_EQ(at.level, 1);
    EXPECT_EQ(LocalPlayerLevelOf(host), 1);
    local = menuHost.GetLocalPlayer();
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->hasEntity);
    EXPECT_EQ(local->privilege, 2);
    EXPECT_EQ(local->level, at.level);
    EXPECT_EQ(local->fineX, at.x);
    EXPECT_EQ(local->fineZ, at.z);
    EXPECT_EQ(local->height, at.y);
    entity->name = "Lamp Keeper";
    for (const std::optional<ui::MenuPlayer>& player :
         {menuHost.GetPlayer(kTestWorldLocalIndex), menuHost.FindPlayerByName("Lamp Keeper")}) {
        ASSERT_TRUE(player);
        EXPECT_EQ(player->index, kTestWorldLocalIndex);
        EXPECT_TRUE(player->hasEntity);
        EXPECT_EQ(player->fineX, at.x);
    }
    EXPECT_FALSE(menuHost.GetPlayer(kTestWorldLocalIndex + 1));
    EXPECT_FALSE(menuHost.FindPlayerByName("lamp keeper")) << "names match byte for byte";

    // The client console, in the game world with its server forwarding.
    kor::testing::TempCacheRoots roots;
    testing::FakeConsoleHost consoleHost;
    consoleHost.mainState = 30;
    consoleHost.gameUp = true;
    ClientConsole console(consoleHost, ConsoleSetup{{}, std::make_shared<kor::testing::StringEchoSink>(), {}},
                          "client");
    console.Update(0.02f);
    host.AddPart<testing::RecordingConsole>(ClientPart::Console).console = &console;
    auto controller = std::make_unique<ClientController>(host);
    InputState& keys = controller->GetInputState();
    host.AdoptPart(ClientPart::Controller, std::move(controller));
    auto& menu = dynamic_cast<MiniMenuPart&>(*menuPart);
    menu.Update();
    ASSERT_NE(menu.GetMenu(), nullptr);
    const auto walk = [&menu] {
        auto entry = kor::MakeShared<ui::MiniMenuEntry>();
        entry->m_action = &ui::menu_actions::WalkHere;
        entry->m_param3 = 3200;
        entry->m_param4 = 3201;
        entry->m_priorityClass = 2;
        menu.GetMenu()->Choose(entry, 30, 40);
    };
    walk();  // no modifiers: a walk, no teleport
    EXPECT_TRUE(consoleHost.sent.empty());
    keys.OnKeyDown(hal::kKeyCtrl);
    keys.OnKeyDown(hal::kKeyShift);
    EXPECT_EQ(menuHost.GetModifiers(), 5u);
    walk();
    ASSERT_EQ(consoleHost.sent.size(), 1u);
    const std::vector<std::uint8_t>& body = consoleHost.sent[0].body;
    EXPECT_EQ(std::string(body.begin() + 3, body.end() - 1), "tele 1,50,50,0,1");
    menuPart.reset();
    host.parts.erase(ClientPart::Console);
    host.parts.erase(ClientPart::Controller);  // its destructor looks at the other parts
}

TEST_F(PlayerListSideTest, WithoutALoginTheRegionsBlockIsPassedOver)
{
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    EnterRegion();
    EXPECT_TRUE(holder->GetCurrentWorld());
    EXPECT_TRUE(Players().GetPlayerList().GetActive().empty());
    EXPECT_EQ(LocalPlayerIndexOf(host), -1);
    EXPECT_TRUE(core::testing::Mentions(log.Take(), "regions: local player start not applied (no owner yet), 1 call"));
}

// A region of another map set replaces the world: the players and NPCs stay in their lists but
// leave the old world's scene and let go of it; their next tick places them in the new world.
TEST_F(PlayerListSideTest, AReplacedWorldLetsGoOfTheEntitiesWhichJoinTheNextWorld)
{
    host.AdoptPart(ClientPart::NpcMap, MakeNpcListPart(host));
    auto& npcs = host.Part<NpcListPart>(ClientPart::NpcMap);
    LogIn();
    EnterRegion();
    testworld::WorldNpcWalk walk;
    ASSERT_EQ(Run(104, walk.Next()), net::HandlerResult::Done);
    Players().TickPlayers(1, false);
    npcs.TickNpcs(1);
    const shared_ptr<game::Player> local = Players().GetPlayerList().Find(kTestWorldLocalIndex);
    const shared_ptr<game::Npc> npc = npcs.GetNpcList().Find(testworld::kWorldFirstNpcIndex);
    ASSERT_TRUE(local && npc);
    game::World* first = holder->GetCurrentWorld();
    for (const game::Entity* entity : {static_cast<const game::Entity*>(local.Get()), static_cast<const game::Entity*>(npc.Get())}) {
        ASSERT_EQ(entity->GetOwnerWorld().Get(), first);
        ASSERT_TRUE(entity->GetNode() && entity->GetNode()->GetParent());
    }

    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    const std::vector<std::uint8_t> otherMapSet = peer::PeerFields()
        .Field(static_cast<std::uint32_t>(testworld::kWorldRegionCentreChunk), "q1 q0+")
        .Field(static_cast<std::uint32_t>(testworld::kWorldRegionCentreChunk), "q0 q1+")
        .Byte(7).Byte(0).Byte(251).Byte(0).Field(9u, "q0 q1")
        .Field(3200u << 14 | 3136u, "q0 q1 q2 q3").Field(3263u << 14 | 3199u, "q0 q1 q2 q3")
        .Take();
    ASSERT_EQ(Run(45, otherMapSet), net::HandlerResult::Done);
    game::World* second = holder->GetCurrentWorld();
    ASSERT_TRUE(second && second != first);
    EXPECT_EQ(Players().GetPlayerList().Find(kTestWorldLocalIndex), local);
    EXPECT_EQ(npcs.GetNpcList().Find(testworld::kWorldFirstNpcIndex), npc);
    for (const game::Entity* entity : {static_cast<const game::Entity*>(local.Get()), static_cast<const game::Entity*>(npc.Get())}) {
        EXPECT_FALSE(entity->GetOwnerWorld());
        EXPECT_FALSE(entity->GetNode()->GetParent());
    }
    EXPECT_TRUE(core::testing::Mentions(log.Take(), "entities left the replaced world"));

    Players().TickPlayers(2, false);
    EXPECT_EQ(local->GetOwnerWorld().Get(), second);
    EXPECT_EQ(local->GetNode()->GetParent(), second->GetRootNode());
}

// The override entry sets one head icon of a listed NPC: the first value its sprite set, the
// second (sign-extended) its picture; the other entries stay and an unlisted NPC changes nothing.
TEST_F(PlayerListSideTest, TheOverrideEntrySetsOneHeadIconOfTheNpc)
{
    host.AdoptPart(ClientPart::NpcMap, MakeNpcListPart(host));
    game::NpcList& list = host.Part<NpcListPart>(ClientPart::NpcMap).GetNpcList();
    LogIn();
    EnterRegion();
    testworld::WorldNpcWalk walk;
    ASSERT_EQ(Run(104, walk.Next()), net::HandlerResult::Done);
    const shared_ptr<game::Npc> npc = list.Find(testworld::kWorldFirstNpcIndex);
    ASSERT_TRUE(npc);
    const game::NpcHeadIcons& icons = static_cast<ClientNpc&>(*npc).GetHeadIcons();

    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    const auto effects = testworld::MakeNpcEffectMessages();
    ASSERT_EQ(effects.back().first, 159);
    ASSERT_EQ(Run(159, effects.back().second), net::HandlerResult::Done);
    ASSERT_TRUE(icons.GetOwn());
    const std::size_t entry = testworld::kWorldNpcOverrideEntry;
    EXPECT_EQ(icons.GetOwn()->setIds[entry], testworld::kHeadIconSet);
    EXPECT_EQ(icons.GetOwn()->spriteIndexes[entry], testworld::kHeadIconFrame);
    EXPECT_TRUE(core::testing::Mentions(log.Take(), "npcs: NPC " + std::to_string(testworld::kWorldFirstNpcIndex) +
                                                        " head icon 0 set to picture " +
                                                        std::to_string(testworld::kHeadIconFrame)));

    // Entry byte 121 is entry 7; picture 0xFFFE is -2.
    const auto entrySeven = [](std::int32_t index) {
        return peer::PeerFields().Field(static_cast<std::uint32_t>(index), "q0 q1+").Field(0xFFFEu, "q1 q0")
            .Field(0x01020304u, "q3 q2 q1 q0").Byte(121).Take();
    };
    ASSERT_EQ(Run(159, entrySeven(testworld::kWorldFirstNpcIndex)), net::HandlerResult::Done);
    EXPECT_EQ(icons.GetOwn()->setIds[7], 0x01020304);
    EXPECT_EQ(icons.GetOwn()->spriteIndexes[7], -2);
    EXPECT_EQ(icons.GetOwn()->setIds[entry], testworld::kHeadIconSet);
    const std::int32_t unlisted = testworld::kWorldFirstNpcIndex + testworld::kWorldNpcCount;
    EXPECT_EQ(Run(159, entrySeven(unlisted)), net::HandlerResult::Done);
    EXPECT_FALSE(list.Find(unlisted));
}

// Each tick publishes the views reports read and logs the count in view when it changes.
TEST_F(PlayerListSideTest, TicksPublishTheLocalPlayerAndLogTheCountInView)
{
    LogIn();
    EnterRegion();
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    GameSubsystem* part = host.GetPart(ClientPart::PlayerSlots);
    EXPECT_EQ(FindPlayerEntityView(part, kTestWorldLocalIndex), std::nullopt) << "published by the tick";
    Players().TickPlayers(1, false);
    Players().TickPlayers(2, false);
    const std::optional<PlayerEntityView> view = FindPlayerEntityView(part, kTestWorldLocalIndex);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->fineX, static_cast<float>(testworld::kWorldRegionCentreChunk * 8 * 512 + 256));
    EXPECT_EQ(view->level, 0);
    Players().GetPlayerList().Clear();
    Players().TickPlayers(3, false);
    EXPECT_EQ(FindPlayerEntityView(part, kTestWorldLocalIndex), std::nullopt);
    std::vector<std::string> counts;
    for (const std::string& line : log.Take())
        if (line.find("players in view") != std::string::npos)
            counts.push_back(line.substr(line.find("players in view")));
    EXPECT_EQ(counts, (std::vector<std::string>{"players in view: 1", "players in view: 0"}));
}

// The model components' players are the list's entities: the local one by the login's index, a
// slot's entity in view, extra entities made on request.
TEST_F(PlayerListSideTest, ModelSourcesAnswerWithTheListsEntities)
{
    ProgramModelSources sources([] { return nullptr; });
    EXPECT_EQ(sources.GetLocalPlayerIndex(), -1);
    EXPECT_EQ(sources.GetLocalPlayer(), nullptr);
    sources.SetPlayers({[this] { return LocalPlayerIndexOf(host); }, [this] { return PlayerListOf(host); }});
    EXPECT_EQ(sources.GetLocalPlayer(), nullptr) << "no login";
    LogIn();
    EnterRegion();
    game::PlayerList& list = Players().GetPlayerList();
    list.Find(kTestWorldLocalIndex)->name = "Tester";

    EXPECT_EQ(sources.GetLocalPlayerIndex(), kTestWorldLocalIndex);
    ui::ModelPlayer* local = sources.GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetDisplayName(), "Tester");
    EXPECT_EQ(sources.GetPlayer(kTestWorldLocalIndex), local);
    // Without an appearance object (and a build context) nothing builds.
    EXPECT_TRUE(local->BuildBody().result->IsPending());
    EXPECT_FALSE(local->BuildBody().finished);
    EXPECT_EQ(local->GetChangeCounter(), 0);

    EXPECT_EQ(sources.GetPlayer(13), nullptr);
    ui::ModelPlayer* extra = sources.GetOrCreatePlayer(13);
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(list.GetOrCreate(13, false));
    EXPECT_EQ(sources.GetOrCreatePlayer(0), nullptr);
    EXPECT_EQ(sources.GetOrCreatePlayer(2048), nullptr);

    // The local index's extra entity stands in for the one in view.
    list.GetOrCreate(kTestWorldLocalIndex, true)->name = "Stand-in";
    ASSERT_NE(sources.GetLocalPlayer(), nullptr);
    EXPECT_EQ(sources.GetLocalPlayer()->GetDisplayName(), "Stand-in");
    EXPECT_EQ(sources.GetPlayer(kTestWorldLocalIndex)->GetDisplayName(), "Tester");
    list.Reset();
    EXPECT_EQ(sources.GetLocalPlayer(), nullptr);
}

}  // namespace
}  // namespace kor

namespace kor {
namespace {

// The appearance commands reach the player list's local player through the script services.
TEST_F(PlayerListSideTest, TheAppearanceCommandsSeeTheLocalPlayer)
{
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    testing::EmptyGameServices fallback;
    std::unique_ptr<GameServices> services = MakeScriptGameServices(fallback);
    for (const ClientPart part : {ClientPart::ScriptCache, ClientPart::ScriptRunner})
        host.AdoptPart(part, services->CreateOwned(part, PartOwner{client, host}));
    opcode::CommandSides* sides = host.Part<ScriptRunnerPart>(ClientPart::ScriptRunner).GetRunner()->m_commandSides;
    ASSERT_NE(sides, nullptr);
    ASSERT_TRUE(sides->localPlayerLook);
    EXPECT_FALSE(sides->localPlayerLook().hasInfo);
    LogIn();
    EnterRegion();
    const shared_ptr<game::Player> local = Players().GetPlayerList().Find(kTestWorldLocalIndex);
    ASSERT_TRUE(local);
    const opcode::LocalPlayerLook look = sides->localPlayerLook();
    EXPECT_TRUE(look.hasInfo);
    EXPECT_TRUE(look.hasEntity);
    EXPECT_EQ(look.appearance, local->appearance.Get());
    EXPECT_FLOAT_EQ(look.yaw, local->GetFacingAngle());
}

// The world panel's group and NPC commands reach what the test world sends through the script
// services: the player group of its record after the world script, and the NPCs of its first NPC
// update by index, each with its definition and the visible level of its level block.
TEST_F(PlayerListSideTest, TheGroupAndNpcCommandsSeeTheTestWorldsGroupAndNpcs)
{
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    const ClientServices program = DefaultClientServices();
    host.AdoptPart(ClientPart::NpcMap, program.entities->CreateOwned(ClientPart::NpcMap, PartOwner{client, host}));
    host.AdoptPart(ClientPart::PlayerGroupState, std::make_unique<PlayerGroupPart>());
    testing::EmptyGameServices fallback;
    std::unique_ptr<GameServices> services = MakeScriptGameServices(fallback);
    for (const ClientPart part : {ClientPart::ScriptCache, ClientPart::ScriptRunner})
        host.AdoptPart(part, services->CreateOwned(part, PartOwner{client, host}));
    opcode::CommandSides* sides = host.Part<ScriptRunnerPart>(ClientPart::ScriptRunner).GetRunner()->m_commandSides;
    ASSERT_NE(sides, nullptr);
    ASSERT_TRUE(sides->playerGroup && sides->npcAtIndex && sides->npcView);
    EXPECT_EQ(sides->playerGroup(), nullptr);
    LogIn();
    EnterRegion();
    std::vector<std::int32_t> opcodes;
    for (const auto& [opcode, payload] : testworld::MakeWorldPanelMessages()) {
        opcodes.push_back(opcode);
        if (opcode != 128)
            continue;
        ASSERT_EQ(Run(opcode, payload), net::HandlerResult::Done);
        EXPECT_EQ(buffer.Remaining(), 0u);
    }
    EXPECT_EQ(opcodes, (std::vector<std::int32_t>{128, 74, 8, 118}));
    const game::PlayerGroup* group = sides->playerGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name, testworld::kWorldGroupName);
    std::vector<std::string> names;
    for (const game::PlayerGroupMember& member : group->members)
        names.push_back(member.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Tester", "Visitor", "Scout"}));
    EXPECT_EQ(group->owner, 0);

    EXPECT_FALSE(sides->npcAtIndex(testworld::kWorldFirstNpcIndex));
    testworld::WorldNpcWalk walk;
    ASSERT_EQ(Run(104, walk.Next()), net::HandlerResult::Done);
    const shared_ptr<game::Entity> npc = sides->npcAtIndex(testworld::kWorldFirstNpcIndex);
    ASSERT_TRUE(npc);
    const std::optional<opcode::NpcCommandView> view = sides->npcView(*npc);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->typeId, testworld::kWorldNpcDefinition);
    EXPECT_EQ(view->visibleLevel, testworld::kWorldNpcLevel);
}

}  // namespace
}  // namespace kor
