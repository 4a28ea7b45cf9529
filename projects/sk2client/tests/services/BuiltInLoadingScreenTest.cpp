// The client's loading-screen owner as the built-in screen, on a recording device: pages against
// screens, the frames it draws and when it may close.
#include "sk2client/services/BuiltInLoadingScreen.h"

#include "ui/testing/LoadingScreenFakes.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

struct ScreenFixture {
    ui::RecordingLoadingDevice device;
    std::uint64_t now = 5000;
    std::unique_ptr<LoadingScreen> screen =
        MakeBuiltInLoadingScreen(device, {[this] { return now; }, [] { return 1; }});
};

TEST(BuiltInLoadingScreenTest, PagesSwitchedEveryTickKeepTheScreenLoaded)
{
    ScreenFixture f;
    f.screen->Show(2, 0);  // a boot page: no screen yet
    EXPECT_FALSE(f.screen->IsVisible());
    EXPECT_TRUE(f.device.created.empty());
    f.screen->Show(4, 4);
    EXPECT_TRUE(f.screen->IsVisible());
    // While definitions load, the controller shows the screen and reopens page 2 on every tick.
    for (int tick = 0; tick < 5; ++tick) {
        f.screen->DropPage();
        f.screen->Show(2, 4);
        EXPECT_EQ(f.screen->GetPageKind(), 2);
        EXPECT_EQ(f.screen->GetPageState(), 4);
        f.screen->Show(4, 4);
    }
    EXPECT_EQ(f.device.created.size(), 3u);
    EXPECT_EQ(f.device.released, 0);
    // A reset's kind 5 replaces the screen and adds the notice of the language.
    f.screen->Show(5, 4);
    EXPECT_EQ(f.device.created.size(), 7u);
    EXPECT_EQ(f.device.created.back(), std::make_pair(1012, 327));
    f.screen->DropPage();
    EXPECT_EQ(f.screen->GetPageKind(), 0);
    EXPECT_EQ(f.screen->GetPageState(), std::nullopt);
    EXPECT_TRUE(f.screen->IsVisible());

    f.screen.reset();
    EXPECT_TRUE(f.device.live.empty());
    EXPECT_EQ(f.device.swapIntervals, (std::vector<std::int32_t>{0, 1}));
}

TEST(BuiltInLoadingScreenTest, UpdateAndDrawEachDrawAFrame)
{
    ScreenFixture f;
    f.screen->Show(4, 4);
    f.screen->Update();
    EXPECT_EQ(f.device.ended, 1);
    EXPECT_TRUE(f.device.quads.empty());  // the first frame is the cleared one
    f.now += 250;
    f.screen->Draw();
    EXPECT_EQ(f.device.ended, 2);
    EXPECT_FALSE(f.device.quads.empty());
}

TEST(BuiltInLoadingScreenTest, ItMayCloseOnceSettledAndShownLongEnough)
{
    ScreenFixture f;
    f.screen->SetMinimumDisplayTime(2.0f);
    f.screen->Show(4, 4);
    f.screen->SetProgress(50.0f);
    f.screen->Update();  // the bar eases for 125 ms
    f.now += 100;
    EXPECT_FALSE(f.screen->IsFinished());
    f.now = 5000 + 1999;
    EXPECT_FALSE(f.screen->IsFinished());
    f.now = 5000 + 2000;
    EXPECT_TRUE(f.screen->IsFinished());
    // Without a minimum only the bar counts.
    ScreenFixture g;
    g.screen->Show(4, 4);
    EXPECT_TRUE(g.screen->IsFinished());
    g.screen->SetProgress(30.0f);
    g.screen->Update();
    EXPECT_FALSE(g.screen->IsFinished());
    g.now += 175;
    EXPECT_TRUE(g.screen->IsFinished());
}

}  // namespace
}  // namespace kor
