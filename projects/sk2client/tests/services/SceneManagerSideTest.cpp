#include "sk2client/services/SceneManagerSide.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "sk2client/services/LocationChangesPart.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SquareEnvironmentZones.h"

#include "core/testing/CapturedLog.h"
#include "sk2client/services/CameraMessagesSide.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/camera/testing/CameraMessageBuilder.h"
#include "game-peer/PeerFields.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/DefinitionManagerSide.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/testing/ShellFakes.h"
#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "content/assets/testing/GatedSleeper.h"
#include "sk2client/services/AssetJobsPart.h"
#include "test-world/CameraWorld.h"
#include "test-world/RegionTerrain.h"
#include "test-world/RegionWorld.h"
#include "game/forgeline5/camera/testing/CameraFakes.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "hal/render/view/FreeCameraController.h"
#include "game/forgeline5/entities/TilePath.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/GameViewDrawSides.h"
#include "sk2client/services/MovingEntitySide.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/models/ModelParts.h"
#include "graphics/models/testing/PoseProviderDouble.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>

namespace kor {
namespace {

using config::testing::FakeKx5Client;

TEST(TestRegionTest, ParsesTheWorldsDescriptionAndRefusesOtherText)
{
    const std::optional<TestRegion> region = ParseTestRegion(testworld::DescribeRegion());
    ASSERT_TRUE(region);
    EXPECT_EQ(region->mapSetId, testworld::kRegionMapSetId);
    EXPECT_EQ(region->bounds.minX, 50);
    EXPECT_EQ(region->bounds.maxZ, 52);
    ASSERT_EQ(region->path.size(), 4u);
    EXPECT_EQ(region->path[1].x, 52.0f * 32768 - 100);
    const char* bad[] = {"", "0:50,50,52,52", "0:50,50,52:1,1,1", "x:50,50,52,52:1,1,1", "0:52,50,50,52:1,1,1",
                         "0:50,50,52,52:1,1", "0:50,50,52,52:1,1,1;", "0:50,50,999,52:1,1,1", "-1:1,1,1,1:1,1,1",
                         "0:50,50,52,52:1,-1,1"};
    for (const char* text : bad)
        EXPECT_FALSE(ParseTestRegion(text)) << text;
}

// The test world's content behind a fake content client, the real definition manager and world
// holder, and the scene manager walking the region's path; jobs, when given, is the asset pool part.
struct RegionHarness {
    // gameplayDefaults, when given, is the defaults file 3 record.
    explicit RegionHarness(std::unique_ptr<GameSubsystem> jobs = nullptr, std::vector<std::uint8_t> gameplayDefaults = {})
    {
        testworld::AddRegionDefinitions(options);
        if (!gameplayDefaults.empty())
            options.defaultsGroups[3] = std::move(gameplayDefaults);
        for (const auto& archive : config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content.AddArchive(testworld::MakeZoneArchive());
        content.AddArchive(testworld::MakeSquareArchive());
        content.SetMasterArchiveCount(config::kArchiveGlobalCount);
        setup.cachingPolicies = policies;
        host.AdoptPart(ClientPart::DefinitionManager, MakeDefinitionManagerPart(content, setup));
        if (jobs)
            host.AdoptPart(ClientPart::AssetWorkerPool, std::move(jobs));
        std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
        holder = holderPart.get();
        host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
        driver = MakeSceneManagerPart(host, ParseTestRegion(testworld::DescribeRegion()));
    }
    ~RegionHarness()
    {
        holder->GetHolder().Reset();
        ThreadPool::DestroyDefault();
    }
    void Step()
    {
        content.SetTick(++tick);
        host.Part<DefinitionManagerPart>(ClientPart::DefinitionManager).Update();
        driver->Tick(static_cast<std::uint32_t>(tick), 0, true);
    }

    std::unique_ptr<config::RegisteredArchives> archives = config::RegisterArchives(std::nullopt, nullptr);
    FakeKx5Client content;
    config::testing::DefinitionWorldOptions options;
    decltype(Client::BuildCachingPolicies()) policies = Client::BuildCachingPolicies();
    DefinitionSetup setup;
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    WorldHolderSide* holder = nullptr;
    std::unique_ptr<SceneManagerSide> driver;
    std::uint64_t tick = 0;
};

// The region of the test world over the real definition manager and world holder, outside a game
// session: the scene manager's focus follows the walk's stand-in player, each point of the path
// wants, requests and releases its squares, the substituted square is assembled from its
// substitute, and the loading phase that starts is logged.
TEST(SceneManagerSideTest, WalksTheTestRegionsPath)
{
    RegionHarness harness;
    FakeKx5Client& content = harness.content;
    // The centre square's zone file arrives late: its square is requested a few ticks after the rest.
    content.ScriptContent(23, 3, 51 << 7 | 51, FakeKx5Client::Answer::Pending, 5);
    WorldHolderSide& holder = *harness.holder;
    SceneManagerSide* driver = harness.driver.get();
    std::uint64_t& tick = harness.tick;
    auto step = [&] { harness.Step(); };
    auto& log = core::testing::CapturedLog::Start();
    while (tick < 400 && driver->GetRegionReports().empty())
        step();
    ASSERT_EQ(driver->GetRegionReports().size(), 1u);
    ASSERT_TRUE(holder.HasCurrentWorld());
    game::World& world = *holder.GetHolder().GetCurrentWorld();
    EXPECT_EQ(world.GetMinX(), 50);
    EXPECT_EQ(world.GetMaxZ(), 52);
    const shared_ptr<game::MapSquare>& substituted = world.GetSquareSlot(52, 52).square;
    ASSERT_TRUE(substituted);
    ASSERT_TRUE(substituted->GetChunkTable());
    EXPECT_EQ(substituted->GetChunkTable()->GetSources(), (std::vector<game::SquarePosition>{{50, 50}}));
    EXPECT_FALSE(substituted->IsEmptySquare());
    for (const auto& [x, z] : {std::pair{50, 50}, std::pair{51, 51}, std::pair{52, 50}}) {
        const shared_ptr<game::MapSquare>& stored = world.GetSquareSlot(x, z).square;
        ASSERT_TRUE(stored) << x << "," << z;
        EXPECT_FALSE(stored->GetChunkTable());
        EXPECT_FALSE(stored->IsEmptySquare());
    }

    while (tick < 1000 && driver->GetRegionReports().size() < 4)
        step();
    const std::vector<RegionStepReport>& reports = driver->GetRegionReports();
    ASSERT_EQ(reports.size(), 4u);
    const std::size_t expected[4][3] = {{9, 9, 0}, {9, 0, 0}, {6, 0, 3}, {4, 0, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].wanted, expected[i][0]);
        EXPECT_EQ(reports[i].requested, expected[i][1]);
        EXPECT_EQ(reports[i].released, expected[i][2]);
        EXPECT_EQ(reports[i].percent, 0);  // without an asset pool nothing builds the squares
    }
    EXPECT_FALSE(world.GetSquareSlot(52, 52).square);
    std::size_t focusLines = 0;
    std::size_t loadingStarts = 0;
    std::vector<std::string> applications;
    for (const std::string& line : log.Take()) {
        focusLines += line.find("world focus") != std::string::npos ? 1 : 0;
        loadingStarts += line.find("scene: loading starts at 0 %") != std::string::npos ? 1 : 0;
        if (const std::size_t at = line.find("environment of "); at != std::string::npos)
            applications.push_back(line.substr(at, line.find(':', at) - at));
    }
    EXPECT_EQ(focusLines, 4u);
    EXPECT_EQ(loadingStarts, 1u);
    EXPECT_TRUE(driver->GetManager().IsLoading());
    // Frames are prepared along the path: square (51, 51)'s area at once, then (50, 51)'s and
    // (50, 50)'s fading in.
    EXPECT_EQ(applications, (std::vector<std::string>{"environment of square 51,51 applied over 0 ms",
                                                      "environment of square 50,51 applied over 5000 ms",
                                                      "environment of square 50,50 applied over 5000 ms"}));
    // Square (50, 50)'s fog is off: no density and no distance cap.
    const std::optional<WorldEnvironment> environment = holder.GetEnvironment();
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->maxDistance, FLT_MAX);
    EXPECT_EQ(environment->fogOffset, 0.0f);
    // A brightness offset applies the same area again: its ambient term takes the offset.
    core::testing::CapturedLog::Start();
    holder.SetBrightnessOffset(0.5f);
    for (int i = 0; i < 3; ++i)
        step();
    EXPECT_TRUE(core::testing::Mentions(log.Take(), "environment of square 50,50 applied over 5000 ms"));
    // Leaving the game state drops the world, and the loaded region with it.
    driver->OnMainStateChange(30, 10);
    EXPECT_FALSE(holder.HasCurrentWorld());
    EXPECT_FALSE(GetWorldHolderServices().GetLoadedRegion());
    EXPECT_EQ(driver->GetManager().GetFocus().level, -1);
}

// The game camera follows the walk's stand-in player with the orbit: the look-at point sits over
// the walker inside the region and the eye behind it at the follow distance; each step logs it.
TEST(SceneManagerSideTest, GameCameraFollowsTheWalksPlayer)
{
    RegionHarness harness;
    auto& log = core::testing::CapturedLog::Start();
    game::SceneCameraPair& cameras = harness.driver->GetCameras();
    while (harness.tick < 400 && cameras.GetGameCameraMode() != game::GameCamera::kFollow)
        harness.Step();
    ASSERT_EQ(cameras.GetGameCameraMode(), game::GameCamera::kFollow);
    harness.Step();
    ASSERT_TRUE(cameras.IsActive(false));
    const math::Vector3 look = cameras.GetLookAt(false);
    const math::Vector3 eye = cameras.GetPosition(false);
    EXPECT_GE(look.x, 50.0f * 32768);
    EXPECT_LT(look.x, 53.0f * 32768);
    EXPECT_GE(look.z, 50.0f * 32768);
    EXPECT_LT(look.z, 53.0f * 32768);
    const float dx = eye.x - look.x;
    const float dz = eye.z - look.z;
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 2000.0f);
    EXPECT_GT(eye.y, look.y);
    bool logged = false;
    for (const std::string& line : log.Take())
        logged = logged || line.find("scene: game camera mode 1 eye") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A scene manager part without a region behind a server connection with the camera state handler.
struct CameraMessageHarness {
    CameraMessageHarness()
    {
        host.AdoptPart(ClientPart::SceneManager, MakeSceneManagerPart(host, std::nullopt));
        AttachCameraHandlers(server, host);
    }
    SceneManagerSide& Side() { return host.Part<SceneManagerSide>(ClientPart::SceneManager); }
    net::HandlerResult Run(std::span<const std::uint8_t> body)
    {
        payload.Assign(body);
        return server.RunHandler(0, payload, nullptr);
    }

    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    net::testing::NullConnectionHost connectionHost;
    net::ServerConnection server{connectionHost};
    net::Buffer payload{1024};
};

// Server message 0 reaches the scene manager's scripted camera; a cut body is malformed and
// changes nothing.
TEST(SceneManagerSideTest, CameraStateMessageDrivesTheScriptedCamera)
{
    CameraMessageHarness harness;
    game::SceneCameraPair& cameras = harness.Side().GetCameras();
    const std::vector<std::uint8_t> message =
        game::testing::CameraStateBuilder().ClientControl(false).MovementKind(0).Clip(900.0f, 0.0f).Build();
    EXPECT_EQ(harness.Run({message.data(), message.size() - 1}), net::HandlerResult::Malformed);
    EXPECT_TRUE(cameras.Scripted().HasClientControl());
    EXPECT_EQ(cameras.Scripted().GetMovementKind(), 1);
    EXPECT_EQ(harness.Run(message), net::HandlerResult::Done);
    EXPECT_FALSE(cameras.Scripted().HasClientControl());
    EXPECT_EQ(cameras.Scripted().GetMovementKind(), 0);
    EXPECT_EQ(cameras.Scripted().GetNearClip(), 900.0);
    // Without controllers the scripted camera cannot take the view.
    EXPECT_NE(cameras.GetGameCameraMode(), game::GameCamera::kScripted);
}

// The camera messages reach the scene manager and its game camera: a shake becomes one of the game
// camera's effects, an aim is taken (without a world the ground counts as 0), a reset without a
// local player waits (the message is deferred).
TEST(SceneManagerSideTest, CameraMessagesReachTheGameCameraAndWaitForTheScene)
{
    CameraMessageHarness harness;
    game::SceneCameraPair& cameras = harness.Side().GetCameras();
    const std::vector<std::uint8_t> shake = {static_cast<std::uint8_t>(30 + 128), 0x00, 0x01, 0xFC, 0xF7, 2 + 128};
    harness.payload.Assign(shake);
    EXPECT_EQ(harness.server.RunHandler(94, harness.payload, nullptr), net::HandlerResult::Done);
    EXPECT_TRUE(cameras.Game().FindEffect(2));

    const std::vector<std::uint8_t> move = {0, 10, 0x80, 3, 0x84, 0x80};
    harness.payload.Assign(move);
    EXPECT_EQ(harness.server.RunHandler(33, harness.payload, nullptr), net::HandlerResult::Done);
    harness.payload.Assign(std::vector<std::uint8_t>{});
    EXPECT_EQ(harness.server.RunHandler(109, harness.payload, nullptr), net::HandlerResult::Defer);

    // The server-fixed view tile (level 1, x 3200, z 3201; bytes q1 q0 q3 q2) becomes the scene
    // manager's roof-hiding tile; all ones clears it.
    const std::uint32_t tile = 1u << 28 | 3200u << 14 | 3201u;
    harness.payload.Assign(peer::PeerFields().Field(tile, "q1 q0 q3 q2").Take());
    EXPECT_EQ(harness.server.RunHandler(61, harness.payload, nullptr), net::HandlerResult::Done);
    const game::TilePosition& fixed = harness.Side().GetManager().GetRoofHidingTile();
    EXPECT_EQ(fixed.level, 1);
    EXPECT_EQ(fixed.x, 3200);
    EXPECT_EQ(fixed.z, 3201);
    harness.payload.Assign(std::vector<std::uint8_t>(4, 0xFF));
    EXPECT_EQ(harness.server.RunHandler(61, harness.payload, nullptr), net::HandlerResult::Done);
    EXPECT_EQ(harness.Side().GetManager().GetRoofHidingTile().level, -1);
}

// The test world's sequence: the server's paths take the view and move it along the region, and
// the hand-back returns it to the game camera.
TEST(SceneManagerSideTest, TestWorldCameraSequenceTakesTheViewAndGivesItBack)
{
    CameraMessageHarness harness;
    SceneManagerSide& side = harness.Side();
    game::SceneCameraPair& cameras = side.GetCameras();
    ASSERT_EQ(harness.Run(testworld::MakeCameraSequenceBody()), net::HandlerResult::Done);
    EXPECT_EQ(cameras.GetGameCameraMode(), game::GameCamera::kScripted);
    EXPECT_TRUE(side.GetManager().IsScriptedCameraActive());
    ASSERT_TRUE(cameras.Scripted().FindEffect(testworld::kCameraSequenceEffect));
    const math::Vector3 start = cameras.GetPosition(true);
    for (std::uint32_t frame = 1; frame <= 10; ++frame) {
        harness.host.nowMs += 20;
        side.Tick(frame, frame, true);
    }
    const math::Vector3 moved = cameras.GetPosition(true);
    EXPECT_GT(moved.x, start.x);
    EXPECT_GE(start.x, testworld::kRegionMin * 32768.0f);

    ASSERT_EQ(harness.Run(testworld::MakeCameraHandBackBody()), net::HandlerResult::Done);
    EXPECT_TRUE(cameras.Scripted().HasClientControl());
    EXPECT_NE(cameras.GetGameCameraMode(), game::GameCamera::kScripted);
    EXPECT_FALSE(cameras.Scripted().FindEffect(testworld::kCameraSequenceEffect));
}

// The free camera switch (the console's "debugcamera" and the shell's Ctrl and console key): it
// waits while the game camera follows, takes the scripted camera's place during the server's
// sequence and gives it back, each time with its line; nothing without a scene manager. Without a
// player list there is no local player entity.
TEST(SceneManagerSideTest, TheFreeCameraSwitchWaitsForTheScriptedCamera)
{
    CameraMessageHarness harness;
    ClientSceneManager& manager = harness.Side().GetManager();
    EXPECT_FALSE(HasLocalPlayerEntity(harness.host));
    auto& log = core::testing::CapturedLog::Start();
    ToggleSceneFreeCamera(harness.host);
    EXPECT_FALSE(manager.IsFreeCamera());
    ASSERT_EQ(harness.Run(testworld::MakeCameraSequenceBody()), net::HandlerResult::Done);
    ToggleSceneFreeCamera(harness.host);
    EXPECT_TRUE(manager.IsFreeCamera());
    ToggleSceneFreeCamera(harness.host);
    EXPECT_FALSE(manager.IsFreeCamera());
    std::vector<std::string> lines;
    for (const std::string& line : log.Take())
        if (line.find("scene: the free camera") != std::string::npos)
            lines.push_back(line.substr(line.find("scene: ")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "scene: the free camera waits for the scripted camera");
    EXPECT_EQ(lines[1].rfind("scene: the free camera is on at (", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "scene: the free camera is off");

    testing::ServiceEventLog events;
    testing::FakeShellHost bare{events};
    ToggleSceneFreeCamera(bare);
}

// An asset pool part over a pool whose render device is a fake with a live context.
class FakeGpuJobsPart final : public AssetJobsPart {
public:
    FakeGpuJobsPart() : m_pool(2, &m_gpu, &m_sleeper) {}
    void SetLoaders(Kx5Client* content, config::DefinitionManager* definitions) override
    {
        m_pool.SetLoaders(content, definitions);
    }
    AssetWorkerPool& GetPool() override { return m_pool; }
    void StepJobs() override { m_pool.StepJobs(); }

private:
    FakeAssetGpu m_gpu;
    GatedSleeper m_sleeper;
    AssetWorkerPool m_pool;
};

// The level-0 ground height at a fine point from the test world's own table: each world corner is
// the hills' value, or in the lake its surface less the depth, 32 units a value; between corners
// the bilinear blend in 512ths, x first, truncated.
std::int64_t TableGroundHeight(std::int32_t fineX, std::int32_t fineZ)
{
    const auto corner = [](std::int32_t x, std::int32_t z) -> std::int64_t {
        const std::int32_t depth = testworld::LakeDepthValue(x, z);
        return 32 * (depth > 0 ? testworld::kLakeSurfaceValue - depth : testworld::HillValue(x, z));
    };
    const std::int32_t x = fineX >> 9, z = fineZ >> 9;
    const std::int64_t fx = fineX & 511, fz = fineZ & 511;
    const std::int64_t near = (fx * corner(x + 1, z) + (512 - fx) * corner(x, z)) / 512;
    const std::int64_t far = (fx * corner(x + 1, z + 1) + (512 - fx) * corner(x, z + 1)) / 512;
    return (fz * far + (512 - fz) * near) / 512;
}

// The "world focus" lines among the log lines: each at 100 % names the ground under its point,
// which must be the table's. Returns how many such lines there were.
std::size_t CheckFocusGround(const std::vector<std::string>& lines)
{
    const std::vector<testworld::RegionPathPoint> path = testworld::MakeRegionPath();
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        const std::size_t at = line.find("world focus ");
        if (at == std::string::npos || line.find(" 100 % loaded, ground ") == std::string::npos)
            continue;
        const std::size_t index = std::stoul(line.substr(at + 12)) - 1;
        if (index >= path.size()) {
            ADD_FAILURE() << line;
            continue;
        }
        const std::string expected = "ground " + std::to_string(TableGroundHeight(path[index].x, path[index].z));
        EXPECT_TRUE(line.ends_with(expected)) << line << " (table: " << expected << ")";
        ++checked;
    }
    return checked;
}

// With the program's pool the squares build their terrain from the test world's files: loading
// reaches 100 %, every wanted square is complete and the ground under the focus is the hills'. The
// build times logged are read on the host's frame clock, here a second a tick.
TEST(SceneManagerSideTest, TheRegionsSquaresBuildTheirTerrain)
{
    auto jobsPart = std::make_unique<FakeGpuJobsPart>();
    FakeGpuJobsPart& jobs = *jobsPart;
    RegionHarness harness(std::move(jobsPart));
    // A location change for square (51, 51) waits in the program's queue until the square loads.
    auto changesPart = std::make_unique<LocationChangesPart>();
    game::LocationChangeQueue& changes = changesPart->GetQueue();
    changes.GetArea().regionKind = 6;
    harness.host.AdoptPart(ClientPart::PendingLocationChanges, std::move(changesPart));
    auto change = MakeShared<game::LocationChange>();
    change->kind = 2;
    change->locationId = 77;
    change->level = 0;
    change->tileX = 51 * 64 + 3;
    change->tileZ = 51 * 64 + 4;
    change->shape = 10;
    changes.Add(change);
    // Containers of squares at level 1 are kept too.
    harness.holder->GetHolder().SetDrawDistanceSetting(1);
    // A second change for square (52, 51), which the walk releases and requests again.
    auto far = MakeShared<game::LocationChange>(*change);
    far->locationId = 78;
    far->tileX = 52 * 64 + 3;
    changes.Add(far);
    auto& log = core::testing::CapturedLog::Start();
    const auto stepOnce = [&] {
        harness.host.clock.Advance(1000);
        harness.Step();
        if (auto* definitions = harness.host.Part<DefinitionManagerPart>(ClientPart::DefinitionManager).GetManager())
            jobs.SetLoaders(&harness.content, definitions);
        jobs.StepJobs();
        // Each tick waits for the workers to finish what they hold, so that the walk does not
        // depend on their speed.
        auto working = [&jobs] {
            for (const auto& job : jobs.GetPool().GetJobs())
                if (job->GetState() == kAssetQueued || job->GetState() == kAssetRunning)
                    return true;
            return false;
        };
        for (long spin = 0; spin < 100000000 && working(); ++spin)
            std::this_thread::yield();
    };
    const auto walkUntilReports = [&](std::size_t count) {
        while (harness.tick < 3000 && harness.driver->GetRegionReports().size() < count)
            stepOnce();
    };
    walkUntilReports(1);
    ASSERT_EQ(harness.driver->GetRegionReports().size(), 1u);
    EXPECT_EQ(harness.driver->GetRegionReports()[0].percent, 100);
    EXPECT_TRUE(harness.holder->AreWantedSquaresComplete());
    game::World& world = *harness.holder->GetHolder().GetCurrentWorld();
    // The world's frame time is the host's too.
    EXPECT_EQ(world.Now(), harness.host.clock.NowMilliseconds());
    const testworld::RegionPathPoint focus = testworld::MakeRegionPath()[0];
    std::int32_t h = 0;
    ASSERT_TRUE(world.GetGround().GetGroundHeight(h, 0, focus.x & ~511, focus.z & ~511, 0, 0).IsReady());
    // The first focus lies in the lake: its ground is the surface less the depth there.
    const std::int32_t depth = testworld::LakeDepthValue(focus.x >> 9, focus.z >> 9);
    ASSERT_GT(depth, 0);
    EXPECT_EQ(h, (testworld::kLakeSurfaceValue - depth) * 32);
    const std::int32_t hillX = 50 * 32768 + 5 * 512, hillZ = 51 * 32768 + 7 * 512;
    ASSERT_TRUE(world.GetGround().GetGroundHeight(h, 0, hillX, hillZ, 0, 0).IsReady());
    EXPECT_EQ(h, testworld::HillValue(hillX >> 9, hillZ >> 9) * 32);
    // The substituted square (52, 52) is assembled from the chunks of (50, 50): the same grids.
    const auto& copied = world.GetGround().GetTileRecord(0, 52 * 64, 52 * 64);
    const auto& original = world.GetGround().GetTileRecord(0, 50 * 64, 50 * 64);
    ASSERT_TRUE(copied && original);
    EXPECT_EQ(*copied, *original);
    // The roof search reads the built terrain's tile flags: from inside the building's first room of
    // square (50, 50) the room's roofed tiles are marked one level up.
    const std::int32_t room = testworld::kBuildingSquare * 64 + 10;
    world.UpdateRoofArea(1000, {0, room + 2, room + 1});
    const game::TileRectangle& above = world.GetRoofGrid().GetRectangle(1);
    EXPECT_EQ(std::tuple(above.firstX, above.firstZ, above.extentX, above.extentZ), std::tuple(room, room, 10, 4));
    // The change was applied to the container of its tile and kept for the square's rebuilds.
    EXPECT_TRUE(changes.GetPending().empty());
    EXPECT_EQ(changes.GetKept().size(), 2u);
    game::MapSquare* changed = world.GetSquareSlot(51, 51).square.Get();
    ASSERT_TRUE(changed);
    game::SceneryContainer* cell = changed->GetSceneryCell(3, 4)->get();
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->GetAddedEntities().size(), 1u);
    EXPECT_EQ(cell->GetAddedEntities()[0]->GetDefinitionId(), 77);
    // Squares read from their own data have 4 x 4 containers; the substituted square (52, 52),
    // assembled from chunks, 8 x 8.
    const auto containers = [&world](std::int32_t x, std::int32_t z) {
        std::size_t count = 0;
        for (auto& column : world.GetSquareSlot(x, z).square->GetContainerGrid())
            for (auto& slot : column)
                count += slot ? 1 : 0;
        return count;
    };
    EXPECT_EQ(containers(51, 50), 16u);
    EXPECT_EQ(containers(52, 52), 64u);
    // The lake square's zone file: one zone over the lake under environment 0.
    ASSERT_TRUE(changed->GetZones());
    ASSERT_EQ(changed->GetZones()->GetZones().size(), 1u);
    const config::EnvironmentSettings& zone = changed->GetZones()->GetZones()[0];
    EXPECT_EQ(zone.environmentId, 0);
    EXPECT_EQ(zone.vectorA[0], testworld::kLakeZoneCentreTile * 512 + 256.0f);
    EXPECT_EQ(zone.wordsA[0], testworld::kLakeZoneTiles * 512);
    // The light-probe queue takes a square by its built terrain's bounds.
    world.GetLightProbeQueue().QueueSquare(51, 51);
    EXPECT_EQ(world.GetLightProbeQueue().GetFaceTasks().size(), 6u);
    std::set<std::string> squaresLogged;
    const std::vector<std::string> firstLines = log.Take();
    EXPECT_EQ(CheckFocusGround(firstLines), 1u);
    for (const std::string& line : firstLines) {
        const std::size_t named = line.find("square (");
        if (named == std::string::npos)
            continue;
        squaresLogged.insert(line.substr(named, line.find(')', named) - named));
        // Squares with containers read their placement files: (51, 51) has 17 placements in file
        // 0 (the corner's second part, the humming box, the chime and the figure counted) and 4 + 102 mod 5 in
        // file 1, in eleven detail groups of its containers.
        if (line.find("square (51, 51): level 0,") != std::string::npos) {
            // The lake: one water body on the ground.
            EXPECT_NE(line.find(": level 0, 1 level, "), std::string::npos) << line;
            EXPECT_NE(line.find(" triangles, 1 water bodies, "), std::string::npos) << line;
            EXPECT_NE(line.find(" 23 locations, 11 groups, "), std::string::npos) << line;
            // Its light file: two lamps (102 is even) and the torch on its east edge.
            EXPECT_NE(line.find(" zones, 3 lights, "), std::string::npos) << line;
        } else if (line.find(" 0 containers, ") == std::string::npos) {
            EXPECT_EQ(line.find(" 0 locations, "), std::string::npos) << line;
        }
        const std::size_t comma = line.rfind(", ");
        ASSERT_NE(comma, std::string::npos) << line;
        const std::string buildTime = line.substr(comma + 2);
        ASSERT_TRUE(buildTime.ends_with(" ms")) << line;
        const long ms = std::stol(buildTime);
        // Whole ticks; 0 for a square that reaches a new level in the step that asks for it.
        EXPECT_TRUE(ms >= 0 && ms % 1000 == 0) << line;
    }
    EXPECT_EQ(squaresLogged.size(), 9u);
    // The frames since then gave each square east of another the torch reaching over from the west.
    for (std::int32_t x = 51; x <= 52; ++x) {
        const shared_ptr<game::MapSquare>& east = world.GetSquareSlot(x, 51).square;
        ASSERT_TRUE(east && east->GetLightSet()) << x;
        std::vector<std::uint32_t> keys;
        for (const auto& light : east->GetLightSet()->GetNeighbourLights())
            keys.push_back(light->GetKey());
        const std::uint32_t torch = static_cast<std::uint32_t>(x - 1) << 16 | 51u << 8 | (x - 1 == 50 ? 3u : 2u);
        EXPECT_EQ(keys, std::vector<std::uint32_t>{torch}) << x;
    }
    // The shadow reset: the part's walk over the loaded squares and their three light lists gives
    // every leased shadow caster back.
    graphics::PointLightShadowCasterPool casters;
    ASSERT_TRUE(casters.Init(graphics::PointLightShadowSettings{}));
    world.ForEachLoadedSquare([&](game::SquareSlot& slot) {
        if (const auto& set = slot.square->GetLightSet())
            for (const auto* list : {&set->GetOwnLights(), &set->GetNeighbourLights(), &set->GetWorldLights()})
                for (const auto& light : *list)
                    light->SetShadowCaster(casters.Lease());
    });
    ASSERT_GT(casters.GetLeasedCount(), 3);
    const std::int32_t loaded = harness.holder->GetLoadedSquareCount();
    EXPECT_EQ(loaded, 9);
    harness.holder->ReleaseShadowCaster(loaded, 0);
    harness.holder->ReleaseShadowCaster(-1, 0);
    EXPECT_GT(casters.GetLeasedCount(), 3);
    for (std::int32_t square = 0; square < loaded; ++square)
        for (std::int32_t list = 0; list < 3; ++list)
            harness.holder->ReleaseShadowCaster(square, list);
    EXPECT_EQ(casters.GetLeasedCount(), 0);

    // The walk leaves square (52, 51) and comes back: its change is applied again to the new
    // container.
    const auto addedAt = [&world](std::int32_t x, std::int32_t z, std::int32_t tileX, std::int32_t tileZ) {
        game::MapSquare* square = world.GetSquareSlot(x, z).square.Get();
        game::SceneryContainer* container = square ? square->GetSceneryCell(tileX, tileZ)->get() : nullptr;
        return container && container->GetAddedEntities().size() == 1 ? container->GetAddedEntities()[0].Get() : nullptr;
    };
    const game::SceneryEntity* first = addedAt(52, 51, 3, 4);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetDefinitionId(), 78);
    // Back to the nearest squares only, so that the walk's third point releases column 52.
    std::size_t focusChecked = CheckFocusGround(log.Take());
    core::testing::CapturedLog::Start();
    world.SetDrawDistanceSetting(0);
    world.SetRebuildWanted();
    walkUntilReports(3);
    EXPECT_FALSE(world.GetSquareSlot(52, 51).square);
    // A wider draw distance wants the column again.
    world.SetDrawDistanceSetting(3);
    world.SetRebuildWanted();
    for (int i = 0; i < 20; ++i)
        stepOnce();
    const game::SceneryEntity* again = addedAt(52, 51, 3, 4);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetDefinitionId(), 78);
    EXPECT_EQ(changes.GetKept().size(), 2u);

    // The fourth point stands in the building's first room of square (50, 50): the roof search from
    // its tile marks the room's roof.
    walkUntilReports(4);
    ASSERT_EQ(harness.driver->GetRegionReports().size(), 4u);
    std::vector<std::string> roofLines;
    const std::vector<std::string> lastLines = log.Take();
    for (const std::string& line : lastLines)
        if (const std::size_t at = line.find("roof: "); at != std::string::npos)
            roofLines.push_back(line.substr(at));
    // The path's other three points, each on ground the table gives.
    focusChecked += CheckFocusGround(lastLines);
    EXPECT_EQ(focusChecked, 3u);
    // The 10 x 4 room with its unroofed border, 12 x 6 tiles, on each of the three levels above.
    const std::string focusTile = std::to_string(room + 2) + ", " + std::to_string(room + 1);
    EXPECT_EQ(roofLines, std::vector<std::string>{"roof: 216 tiles marked above tile (" + focusTile + ")"});
}

// The scene manager's tick steps the program's projectile list: a projectile whose flight has ended
// leaves the list and the world.
TEST(SceneManagerSideTest, TicksTheProgramsProjectiles)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    host.AdoptPart(ClientPart::Projectiles, MakeEffectListPart(ClientPart::Projectiles, host));
    game::ProjectileList& projectiles = host.Part<ProjectilesPart>(ClientPart::Projectiles).GetList();
    std::unique_ptr<SceneManagerSide> manager = MakeSceneManagerPart(host, std::nullopt);

    holder.CreateWorld({}, 50, 50, 52, 52);
    game::ProjectileLaunch launch;
    launch.startCycle = 1;
    launch.endCycle = 3;
    projectiles.Spawn(launch);
    ASSERT_EQ(projectiles.Size(), 1u);
    for (std::uint32_t tick = 100; tick <= 103; ++tick)
        manager->Tick(tick, 0, true);
    EXPECT_EQ(projectiles.Size(), 1u);
    manager->Tick(104, 0, true);
    EXPECT_EQ(projectiles.Size(), 0u);
    EXPECT_EQ(holder.GetCurrentWorld()->GetRootNode()->GetChildren().Size(), 0u);
    holder.Reset();
    ThreadPool::DestroyDefault();
}

// The scene manager's tick refreshes the program's ground item map: its result queue is emptied
// and a new pile hangs under the world's root.
TEST(SceneManagerSideTest, TicksTheProgramsGroundItems)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    ClientGroundItems items(host);
    host.groundItems = &items;
    std::unique_ptr<SceneManagerSide> manager = MakeSceneManagerPart(host, std::nullopt);

    holder.CreateWorld({}, 50, 50, 52, 52);
    shared_ptr<game::WorldServices> world(holder.GetCurrentWorldHandle());
    items.map.AddItem(world, items.environment, {0, 5, 5}, 995, 2);
    items.map.AddItem(world, items.environment, {0, 6, 5}, 995, 1);
    ASSERT_TRUE(items.map.FindNear({0, 5, 5}, -1, 3, 2));
    ASSERT_EQ(items.map.GetResultQueue().size(), 1u);
    EXPECT_EQ(items.map.Find({0, 5, 5})->GetNode()->GetParent(), nullptr);

    manager->Tick(100, 0, true);
    EXPECT_TRUE(items.map.GetResultQueue().empty());
    EXPECT_EQ(items.map.Find({0, 5, 5})->GetNode()->GetParent(), holder.GetCurrentWorld()->GetRootNode());
    items.map.Clear();
    host.groundItems = nullptr;
    holder.Reset();
    ThreadPool::DestroyDefault();
}

// The controller's questions of the scene view: none before the world view is made; the camera
// move (the changed flag is set at start and by an angle) waits while the camera in use is not
// ready, then is taken once with its orbit angles; the far distance follows the current world's
// draw distance, and a refresh asks the world to rebuild its squares.
TEST(SceneManagerSideTest, TheSceneViewAnswersTheControllersCameraAndDistanceQuestions)
{
    RegionHarness harness;
    SceneManagerSide& side = *harness.driver;
    game::SceneCameraPair& cameras = side.GetCameras();
    EXPECT_FALSE(side.IsViewValid());
    EXPECT_FALSE(side.TakeCameraMove());
    EXPECT_TRUE(side.GetManager().IsCameraChanged());
    while (harness.tick < 400 && !cameras.IsActive(false))
        harness.Step();
    ASSERT_TRUE(cameras.IsActive(false));
    EXPECT_TRUE(side.TakeCameraMove());
    EXPECT_FALSE(side.TakeCameraMove());
    side.GetManager().SetCameraAngle(300, 100);
    const std::optional<std::pair<std::int32_t, std::int32_t>> angles = side.TakeCameraMove();
    ASSERT_TRUE(angles);
    EXPECT_EQ(angles->first, 300);
    // Message 108 carries the yaw as (3072 - yaw) mod 2048: the angle the server set.
    EXPECT_EQ((3072 - angles->second) % 2048, 100);

    game::World* world = harness.holder->GetHolder().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    // The cameras' far planes, which the game view draws with, come from the world's distance.
    EXPECT_EQ(cameras.GetFarPlane(false), static_cast<float>(world->GetDrawDistances()[0] + 1024));
    EXPECT_EQ(side.GetViewFarDistance(), static_cast<float>(world->GetDrawDistances()[0] + 1024));
    world->SetDrawDistanceSetting(2);
    EXPECT_FALSE(world->IsRebuildWanted());
    side.RefreshView();
    EXPECT_TRUE(world->IsRebuildWanted());
    EXPECT_EQ(cameras.GetFarPlane(false), static_cast<float>(world->GetDrawDistances()[2] + 1024));
    EXPECT_EQ(side.GetViewFarDistance(), static_cast<float>(world->GetDrawDistances()[2] + 1024));
}

// The client defaults' camera flag (opcode 16 of the gameplay defaults): with it the camera reset
// blends into the scripted camera (mode 6); without it the reset re-focuses the follow camera (its
// blend back onto the player, mode 5).
TEST(SceneManagerSideTest, TheDefaultsCameraFlagTurnsTheResetIntoTheScriptedBlend)
{
    for (const bool flag : {false, true}) {
        RegionHarness harness(nullptr, flag ? std::vector<std::uint8_t>{16, 0} : std::vector<std::uint8_t>{0});
        game::SceneCameraPair& cameras = harness.driver->GetCameras();
        while (harness.tick < 400 && cameras.GetGameCameraMode() != game::GameCamera::kFollow)
            harness.Step();
        ASSERT_EQ(cameras.GetGameCameraMode(), game::GameCamera::kFollow) << flag;
        harness.Step();
        EXPECT_EQ(IsDefaultsCameraFlagOn(harness.host), flag);
        EXPECT_TRUE(harness.driver->GetManager().ResetCamera()) << flag;
        EXPECT_EQ(cameras.GetGameCameraMode(), flag ? game::GameCamera::kScripted : game::GameCamera::kFollowBlend);
    }
}

// The change log's camera marker for the game view's camera events.
class SceneViewChangeRings final : public ClientVarStorePart {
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

// The frame's view: none while the camera in use is not ready; the free camera's rotation and
// position make it (the eye at the view's origin, the point the free camera moves to going forward
// straight ahead on the view's depth axis, whichever way it turned), with the draw's planes. A camera event stamps the
// change log's camera marker.
TEST(SceneManagerSideTest, TheGameViewBuildsTheFramesViewFromTheFreeCamera)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    game::testing::FakeCameraClock clock;
    game::SceneCameraPair cameras([](std::int32_t, std::int32_t) { return nullptr; }, clock);
    ProgramGameViewDraw view(host, cameras);
    view.BuildView(false, nullptr, 0.0f, 460.0f, 20000.0f, 0.02f);
    EXPECT_EQ(view.GetFrameView(), nullptr);

    const float s = std::sqrt(0.5f);
    for (const math::Quaternion& orientation : {math::Quaternion{}, math::Quaternion{0.0f, s, 0.0f, s},
                                                math::Quaternion{s, 0.0f, 0.0f, s}}) {
        render::EulerCamera free;
        free.orientation = orientation;
        free.position = {1000.0f, 500.0f, 2000.0f};
        render::EulerCamera ahead = free;
        ahead.Translate(0.0f, 0.0f, 100.0f);
        view.BuildView(false, &free, 0.0f, 460.0f, 20000.0f, 0.02f);
        const render::ViewTransforms* frame = view.GetFrameView();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->uCameraPosition.x, free.position.x);
        EXPECT_EQ(frame->uCameraPosition.z, free.position.z);
        const auto toView = [&](const math::Vector3& p) {
            const math::Matrix4& m = frame->uViewMatrix;
            math::Vector3 out;
            for (int j = 0; j < 3; ++j)
                out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
            return out;
        };
        const math::Vector3 eye = toView(free.position);
        const math::Vector3 front = toView(ahead.position);
        EXPECT_NEAR(eye.x, 0.0f, 0.05f);
        EXPECT_NEAR(eye.y, 0.0f, 0.05f);
        EXPECT_NEAR(eye.z, 0.0f, 0.05f);
        EXPECT_NEAR(front.x, 0.0f, 0.05f);
        EXPECT_NEAR(front.y, 0.0f, 0.05f);
        EXPECT_NEAR(front.z, 100.0f, 0.05f);
        // The draw's planes: depth -1 at the near plane, 1 at the far plane.
        const math::Matrix4& p = frame->uProjectionMatrix;
        for (const auto& [depth, ndc] : {std::pair{460.0f, -1.0f}, std::pair{20000.0f, 1.0f}})
            EXPECT_NEAR((depth * p.m[2][2] + p.m[3][2]) / (depth * p.m[2][3] + p.m[3][3]), ndc, 1e-3f);
    }
    // A field of view handed in replaces the camera's.
    render::EulerCamera wide;
    view.BuildView(false, &wide, 0.5f, 460.0f, 20000.0f, 0.02f);
    ASSERT_NE(view.GetFrameView(), nullptr);
    EXPECT_NEAR(view.GetFrameView()->uProjectionMatrix.m[1][1], 1.0f / std::tan(0.25f), 1e-4f);

    view.MarkCameraEvent();  // no change log: nothing
    auto rings = std::make_unique<SceneViewChangeRings>();
    game::ChangeTracker& log = rings->log;
    host.AdoptPart(ClientPart::ChangeRings, std::move(rings));
    log.SetGeneration(7);
    view.MarkCameraEvent();
    EXPECT_EQ(log.GetMarker(game::ChangeTracker::kCameraMarker), 7u);
}

// An owner in the world's scene tree that notes the ticks it is stepped with.
class SceneTickOwner final : public graphics::SceneNodeOwner {
public:
    bool IsStaticScenery() const override { return false; }
    bool IsDrawable() const override { return true; }
    std::int32_t HitTest(graphics::SceneHitList*, const math::Vector4&, std::int32_t, std::int32_t) override
    {
        return 0;
    }
    std::int8_t GetKind() const override { return 0; }
    float GetLoadWeight() const override { return 0.0f; }
    float GetLoadProgress() const override { return 1.0f; }
    void Update(graphics::Renderer*, std::uint32_t tick, const math::Matrix4&) override { ticks.push_back(tick); }
    void AdvanceLoadState(bool) override {}

    std::vector<std::uint32_t> ticks;
};

// In the game world (state 30) every tick steps the owners of the world's scene tree and relights
// the squares under removed lights; outside it they rest.
TEST(SceneManagerSideTest, TheGameWorldsTicksStepTheSceneTreesOwners)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    std::unique_ptr<SceneManagerSide> manager = MakeSceneManagerPart(host, std::nullopt);
    holder.CreateWorld({}, 50, 50, 52, 52);
    SceneTickOwner owner;
    graphics::SceneNode* node = graphics::SceneNode::Create();
    node->SetOwner(&owner);
    holder.GetCurrentWorld()->GetRootNode()->AddChild(node);
    // A loaded square under the box of a light that left: relit by the in-game tick only.
    game::World& world = *holder.GetCurrentWorld();
    auto square = ObjectPool<game::MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<game::WorldServices>(),
                                                          51u, 51u, shared_ptr<game::SquareChunkTable>(), nullptr);
    square->GetLightSet() = std::make_unique<game::SquareLightSet>(51, 51);
    world.GetSquareSlot(51, 51).square = square;
    world.AddRemovedLightBox({{100.0f, 0.0f, 100.0f}, {900.0f, 50.0f, 900.0f}});
    host.mainState = 20;
    manager->Tick(6, 1, true);
    EXPECT_FALSE(square->GetLightSet()->IsGridDirty());
    EXPECT_EQ(world.GetRemovedLightBoxes().size(), 1u);
    host.mainState = kSceneStateInGame;
    manager->Tick(7, 2, true);
    EXPECT_TRUE(square->GetLightSet()->IsGridDirty());
    EXPECT_TRUE(world.GetRemovedLightBoxes().empty());
    manager->Tick(8, 2, false);
    EXPECT_EQ(owner.ticks, (std::vector<std::uint32_t>{7, 8}));
    world.GetSquareSlot(51, 51).square.Reset();
    holder.Reset();
    ThreadPool::DestroyDefault();
}

// The player view constants: the cutout's visibility eases toward 1 at two a second while it is
// wanted and back toward 0 when not; its depth is the view distance to the near side of the box's
// upper body, straight ahead here; without an entity the depth is -1 and the cutout is off.
TEST(SceneManagerSideTest, ThePlayerViewConstantsFollowTheLocalPlayersBox)
{
    render::ViewTransforms view;
    math::Matrix4 projection;
    math::PerspectiveMatrix(projection, 1.0f, 1.0f, 50.0f, 20000.0f, true);
    render::ViewTransforms::SetFromMatrices(view, math::Matrix4{}, projection);
    view.uCameraPosition = {};
    const math::AABB box{{-100.0f, -500.0f, 1900.0f}, {100.0f, 500.0f, 2100.0f}};
    graphics::StippleCutoutBlock block;
    float visibility = 0.0f;
    struct Step {
        bool wanted;
        float seconds;
        float visibility;
    };
    for (const Step& step : {Step{true, 0.25f, 0.5f}, Step{true, 0.5f, 1.0f}, Step{false, 0.1f, 0.8f},
                             Step{false, 2.0f, 0.0f}}) {
        StepPlayerViewConstants(block, visibility, &box, step.wanted, step.seconds, view);
        EXPECT_FLOAT_EQ(visibility, step.visibility);
        EXPECT_FLOAT_EQ(block.uStippleCutoutPosDepthVisibility.w, step.visibility);
        EXPECT_NEAR(block.uStippleCutoutPosDepthVisibility.x, 0.0f, 1e-4f);
        EXPECT_NEAR(block.uStippleCutoutPosDepthVisibility.z, std::sqrt(200.0f * 200.0f + 2000.0f * 2000.0f) - 200.0f,
                    0.5f);
    }
    visibility = 0.7f;
    StepPlayerViewConstants(block, visibility, nullptr, true, 0.1f, view);
    EXPECT_EQ(visibility, 0.0f);
    EXPECT_EQ(block.uStippleCutoutPosDepthVisibility.z, -1.0f);
    EXPECT_EQ(block.uStippleCutoutPosDepthVisibility.w, 0.0f);
}

// The tick's animated models: each model whose animation updated in the tick is listed once (a
// model no shared handle holds never); the game view's skinning step evaluates the poses of the
// listed models only, skipping one that went meanwhile; the next scene tick empties the list.
TEST(SceneManagerSideTest, TheGameViewSkinsTheModelsTheTickAnimated)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<SceneManagerSide> manager = MakeSceneManagerPart(host, std::nullopt);
    game::testing::FakeCameraClock clock;
    game::SceneCameraPair cameras([](std::int32_t, std::int32_t) { return nullptr; }, clock);
    ProgramGameViewDraw view(host, cameras);
    AnimatedModelList& list = TickAnimatedModels();
    list.Release();

    // Each with a boned model of its own.
    struct Animated {
        Animated()
        {
            const shared_ptr<graphics::AssetModel> built = graphics::MakeRuntimeModel();
            kor::shared_ptr<graphics::PrimitiveData> data = graphics::PrimitiveData::Make();
            data->geometry = graphics::PrimitiveGeometry::Make();
            data->geometry->boneCounter = 2;
            static_cast<graphics::Model&>(*built).AddLodMesh().AddPrimitive(std::move(data));
            model->SetModel(built);
        }
        shared_ptr<EntityAnimatedModel> model = MakeShared<EntityAnimatedModel>();
        shared_ptr<graphics::testing::PoseProviderDouble> pose = MakeShared<graphics::testing::PoseProviderDouble>();
    };
    Animated walking;
    Animated standing;
    Animated leaving;
    walking.model->SetSharedResource(walking.pose);
    walking.model->SetSharedResource(walking.pose);
    leaving.model->SetSharedResource(leaving.pose);
    EntityAnimatedModel unheld;
    unheld.SetSharedResource(walking.pose);
    EXPECT_EQ(list.GetSize(), 2u);
    leaving.model.Reset();

    view.PrepareSkinning(3, 1000);
    view.WaitForSkinning();
    EXPECT_EQ(walking.pose->updates, 1);
    EXPECT_EQ(standing.pose->updates, 0) << "a model the tick did not animate is not skinned";
    EXPECT_EQ(leaving.pose->updates, 0);

    manager->Tick(1, 1, true);
    EXPECT_EQ(list.GetSize(), 0u);
    view.PrepareSkinning(4, 1020);
    EXPECT_EQ(walking.pose->updates, 1);
    standing.model->SetSharedResource(standing.pose);
    view.PrepareSkinning(5, 1040);
    view.WaitForSkinning();
    EXPECT_EQ(standing.pose->updates, 1);
    list.Release();
    ThreadPool::DestroyDefault();
}

// Every tick of a frame steps the entities' highlights (and the draw radius) by the application's
// frame delta, read from the frame clock, which moves once per drawn frame: a hover matched only on
// a late tick of a slow frame gains the whole frame, not the few milliseconds since the tick before.
TEST(SceneManagerSideTest, EveryTickOfAFrameTakesTheFramesDelta)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    std::unique_ptr<SceneManagerSide> manager = MakeSceneManagerPart(host, std::nullopt);
    holder.CreateWorld({}, 50, 50, 52, 52);
    host.mainState = kSceneStateInGame;
    manager->Tick(1, 1, true);
    EXPECT_FLOAT_EQ(holder.GetHighlightClock().seconds, 0.0f) << "no frame before the first";
    // A frame drawn 200 ms after the last one, then three ticks 1 ms apart.
    host.clock.Advance(200);
    for (std::uint32_t tick = 2; tick <= 4; ++tick) {
        host.nowMs += tick == 2 ? 200 : 1;
        manager->Tick(tick, 2, tick == 4);
        EXPECT_EQ(holder.GetHighlightClock().tick, tick);
        EXPECT_FLOAT_EQ(holder.GetHighlightClock().seconds, 0.2f) << "tick " << tick;
    }
    host.clock.Advance(50);
    manager->Tick(5, 3, true);
    EXPECT_FLOAT_EQ(holder.GetHighlightClock().seconds, 0.05f);
    holder.Reset();
    ThreadPool::DestroyDefault();
}

// The game view's draw reads the roof and ground options of the preferences (every level and both
// ground options on before they exist) and sets the tile paths' bob from the host's clock.
TEST(SceneManagerSideTest, TheGameViewReadsThePreferencesAndBobsTheTilePaths)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    game::testing::FakeCameraClock clock;
    game::SceneCameraPair cameras([](std::int32_t, std::int32_t) { return nullptr; }, clock);
    ProgramGameViewDraw view(host, cameras);
    EXPECT_EQ((std::vector<std::int32_t>{view.GetRoofOption(), view.GetGroundDecor(), view.GetGroundBlending()}),
              (std::vector<std::int32_t>{0, 1, 1}));
    shelltest::PreferencesScope scope;
    host.preferences = scope.preferences.get();
    scope.preferences->removeRoof.WriteValueDirect(1);
    scope.preferences->removeRoofOverride.WriteValueDirect(3);
    scope.preferences->graphics.groundDecor.WriteValueDirect(0);
    scope.preferences->graphics.groundBlending.WriteValueDirect(0);
    EXPECT_EQ((std::vector<std::int32_t>{view.GetRoofOption(), view.GetGroundDecor(), view.GetGroundBlending()}),
              (std::vector<std::int32_t>{3, 0, 0}));
    host.preferences = nullptr;

    view.SetTilePathBob(0.0f);  // no tile paths: nothing
    host.AdoptPart(ClientPart::FixedHolderB, MakeEffectListPart(ClientPart::FixedHolderB, host));
    host.nowMs = 360'000'000ull + 565;
    view.SetTilePathBob(0.0f);
    EXPECT_FLOAT_EQ(host.Part<TilePathSlotsPart>(ClientPart::FixedHolderB).GetSlots().GetBob(),
                    25.0f * static_cast<float>(std::sin(565.0 / 360.0)));
}

// The graphics rebuild reloads the world through the scene manager: a region world keeps its place
// and rebuilds its squares from its chunk map, back at 0 %.
TEST(SceneManagerSideTest, TheGraphicsRebuildReloadsTheRegionWorld)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    std::unique_ptr<SceneManagerSide> manager = MakeSceneManagerPart(host, std::nullopt);
    holder.CreateWorld({}, 50, 50, 52, 52);
    const game::World* world = holder.GetCurrentWorld();
    manager->GetManager().SetLoadedPercent(100);
    manager->LoadWorld();
    EXPECT_EQ(holder.GetCurrentWorld(), world);
    EXPECT_EQ(world->GetMapSetKind(), ClientSceneManager::kReloadMapSetKind);
    EXPECT_EQ(manager->GetManager().GetLoadedPercent(), 0);
    holder.Reset();
    ThreadPool::DestroyDefault();
}

}  // namespace
}  // namespace kor
