#include "sk2client/client/ClientShellHost.h"
#include "graphics/animation/AnimationClock.h"
#include "sk2client/testing/FakeStorePlatform.h"
#include "sk2client/tests/client/ClientStartSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kor::clienttest {
namespace {

using Answer = testing::FakeEngineServices::PageAnswer;

std::string ShellPage(std::int32_t version)
{
    return "server_version=" + std::to_string(version) +
           "\nparam=27=1\nparam=35=127.0.0.1\nparam=45=43594\nparam=29=pagetoken\nparam=25=1\nparam=5=0\n"
           "param=6=0\nparam=7=10\n";
}

// The re-fetch after a session reset keeps the start-up fetch's rules: the default service
// address, attempts at least 1,000 ms apart, and none after a refused page.
// The shell's store calls reach the login services' store platform, only while it is active.
TEST(ClientShellHostTest, StoreCallsGoToTheActiveStorePlatform)
{
    ClientFixture f;
    hal::FakeStorePlatform store;
    f.fakes.login.storePlatform = &store;
    ClientShellHost& host = f.client->GetShellHost();
    host.SetRichPresence("gamestatus", "Lobby");
    host.ClearRichPresence();
    EXPECT_FALSE(host.IsStorePlatformEnabled());
    EXPECT_TRUE(store.presence.empty());

    store.Init();
    f.fakes.login.storePlatformActive = true;
    store.overlayShown = true;
    EXPECT_TRUE(host.IsStorePlatformEnabled());
    EXPECT_TRUE(host.IsStoreOverlayShown());
    host.ClearRichPresence();
    host.SetRichPresence("id", "-");
    EXPECT_EQ(store.presence, (std::vector<std::pair<std::string, std::string>>{{"", ""}, {"id", "-"}}));
    // Without a launcher pipe the menu switch changes nothing.
    host.SetFullscreenMenu(true);
}

TEST(ClientShellHostTest, ConfigurationRefetchKeepsSpacingAndRefusal)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    ClientShellHost& host = f.client->GetShellHost();
    f.fakes.engine.pageAnswers = {Answer{PageRequest::kFailed, 0, "", 0, "refused connection"},
                                  Answer{PageRequest::kDone, 200, ShellPage(945)}};
    EXPECT_FALSE(host.RefetchConfigPage());
    EXPECT_FALSE(host.RefetchConfigPage());
    f.clock.Advance(999 * apptest::kMs);
    EXPECT_FALSE(host.RefetchConfigPage());
    ASSERT_EQ(f.fakes.engine.pageUrls.size(), 1u);
    f.clock.Advance(2 * apptest::kMs);
    EXPECT_TRUE(host.RefetchConfigPage());
    ASSERT_EQ(f.fakes.engine.pageUrls.size(), 2u);
    EXPECT_EQ(f.fakes.engine.pageUrls[1], "https://launch.example.net/l=0/jav_config.ws?binaryType=2");

    // A page that asks for a newer client is refused, and so is every later attempt.
    f.fakes.engine.pageAnswers = {Answer{PageRequest::kDone, 200, ShellPage(946)},
                                  Answer{PageRequest::kDone, 200, ShellPage(945)}};
    f.clock.Advance(2000 * apptest::kMs);
    EXPECT_FALSE(host.RefetchConfigPage());
    EXPECT_TRUE(f.client->IsPageRefused());
    f.clock.Advance(5000 * apptest::kMs);
    EXPECT_FALSE(host.RefetchConfigPage());
    EXPECT_EQ(f.fakes.engine.pageUrls.size(), 3u);
}

// Each tick's time reading is the animation clock for everything animated in that tick.
TEST(ClientShellHostTest, CurrentTimeWritesTheAnimationClock)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    ClientShellHost& host = f.client->GetShellHost();
    f.clock.Advance(1234 * apptest::kMs + 5);
    host.UpdateCurrentTime();
    EXPECT_EQ(game::AnimationClock::Get().now, f.clock.NowNs());
    const std::uint64_t before = game::AnimationClock::Get().now;
    f.clock.Advance(7 * apptest::kMs);
    EXPECT_EQ(game::AnimationClock::Get().now, before);  // readers never ask the clock themselves
    host.UpdateCurrentTime();
    EXPECT_EQ(game::AnimationClock::Get().now, before + 7 * apptest::kMs);
}

// The language switch of a session reset reaches the launch arguments, so the content login block
// and the page address carry the new language.
TEST(ClientShellHostTest, LanguageIndexFollowsTheReset)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    ClientShellHost& host = f.client->GetShellHost();
    host.SetLanguageIndex(2);
    EXPECT_EQ(host.GetLanguageIndex(), 2);
    const std::vector<std::uint8_t> block = host.BuildContentLoginBlock();
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.back(), LaunchArguments::kLanguages[2].identifier);
    host.SetLanguageIndex(9);
    EXPECT_EQ(host.GetLanguageIndex(), 0);
}

// A started client whose content server could not be reached stops, and its exit code and last
// line say so.
TEST(ClientShellHostTest, EndingTheStartWithoutContentStopsWithItsExitCode)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    CapturedLog& log = CapturedLog::Start();
    f.client->GetShellHost().EndStartWithoutContent("content server host:1: 4 connection attempts failed");
    const std::vector<std::string> lines = log.Take();
    EXPECT_FALSE(f.client->IsRunning());
    EXPECT_EQ(f.client->GetExitCode(), static_cast<std::int32_t>(Client::StartFailure::NoContent));
    EXPECT_EQ(f.client->GetExitCode(), 10);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(
        "start-up ends (exit code 10): content server host:1: 4 connection attempts failed"))
        << lines.back();
}

}  // namespace
}  // namespace kor::clienttest
