#include "sk2client/services/SceneManagerSide.h"

#include "core/testing/CapturedLog.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/DefinitionManagerSide.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/testing/ShellFakes.h"
#include "test-world/RegionWorld.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ(region->path.size(), 3u);
    EXPECT_EQ(region->path[1].x, 52.0f * 32768 - 100);
    const char* bad[] = {"", "0:50,50,52,52", "0:50,50,52:1,1,1", "x:50,50,52,52:1,1,1", "0:52,50,50,52:1,1,1",
                         "0:50,50,52,52:1,1", "0:50,50,52,52:1,1,1;", "0:50,50,999,52:1,1,1", "-1:1,1,1,1:1,1,1",
                         "0:50,50,52,52:1,-1,1"};
    for (const char* text : bad)
        EXPECT_FALSE(ParseTestRegion(text)) << text;
}

// The region of the test world over the real definition manager and world holder, outside a game
// session: the scene manager's focus follows the walk's stand-in player, each point of the path
// wants, requests and releases its squares, the substituted square is assembled from its
// substitute, and the loading phase that starts is logged.
TEST(SceneManagerSideTest, WalksTheTestRegionsPath)
{
    auto archives = config::RegisterArchives(std::nullopt, nullptr);
    FakeKx5Client content;
    config::testing::DefinitionWorldOptions options;
    testworld::AddRegionDefinitions(options);
    for (const auto& archive : config::testing::MakeDefinitionWorld(options))
        content.AddArchive(archive);
    content.AddArchive(testworld::MakeZoneArchive());
    content.AddArchive(testworld::MakeSquareArchive());
    content.SetMasterArchiveCount(config::kArchiveGlobalCount);
    // The centre square's zone file arrives late: its square is requested a few ticks after the rest.
    content.ScriptContent(23, 3, 51 << 7 | 51, FakeKx5Client::Answer::Pending, 5);

    const auto policies = Client::BuildCachingPolicies();
    DefinitionSetup setup;
    setup.cachingPolicies = policies;
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    host.AdoptPart(ClientPart::DefinitionManager, MakeDefinitionManagerPart(content, setup));
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    WorldHolderSide& holder = *holderPart;
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    std::unique_ptr<SceneManagerSide> driver = MakeSceneManagerPart(host, ParseTestRegion(testworld::DescribeRegion()));
    auto& definitions = host.Part<DefinitionManagerPart>(ClientPart::DefinitionManager);

    auto& log = core::testing::CapturedLog::Start();
    std::uint64_t tick = 0;
    auto step = [&] {
        content.SetTick(++tick);
        definitions.Update();
        driver->Tick(static_cast<std::uint32_t>(tick), 0, true);
    };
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

    while (tick < 1000 && driver->GetRegionReports().size() < 3)
        step();
    const std::vector<RegionStepReport>& reports = driver->GetRegionReports();
    ASSERT_EQ(reports.size(), 3u);
    const std::size_t expected[3][3] = {{9, 9, 0}, {9, 0, 0}, {6, 0, 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].wanted, expected[i][0]);
        EXPECT_EQ(reports[i].requested, expected[i][1]);
        EXPECT_EQ(reports[i].released, expected[i][2]);
        EXPECT_EQ(reports[i].percent, 0);  // nothing builds the squares yet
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
    EXPECT_EQ(focusLines, 3u);
    EXPECT_EQ(loadingStarts, 1u);
    EXPECT_TRUE(driver->GetManager().IsLoading());
    // Frames are prepared along the path: square (51, 51)'s area at once, then (50, 51)'s fading in.
    EXPECT_EQ(applications, (std::vector<std::string>{"environment of square 51,51 applied over 0 ms",
                                                      "environment of square 50,51 applied over 5000 ms"}));
    const std::optional<WorldEnvironment> environment = holder.GetEnvironment();
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->maxDistance, testworld::MakeAreaEnvironment(50, 51).fogFarCap);
    EXPECT_EQ(environment->fogOffset, testworld::MakeAreaEnvironment(50, 51).fogDensity);
    // Leaving the game state drops the world, and the loaded region with it.
    driver->OnMainStateChange(30, 10);
    EXPECT_FALSE(holder.HasCurrentWorld());
    EXPECT_FALSE(GetWorldHolderServices().GetLoadedRegion());
    EXPECT_EQ(driver->GetManager().GetFocus().level, -1);
    ThreadPool::DestroyDefault();
}

}  // namespace
}  // namespace kor
