// The loading screen on a recording device: which pictures load when, vertical sync, the eased bar,
// the fade and the frames that draw nothing.
#include "ui/LoadingScreen.h"
#include "ui/testing/LoadingScreenFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace kor::ui {
namespace {

using Sizes = std::vector<std::pair<std::int32_t, std::int32_t>>;
const Sizes kBasePictures = {{1920, 1080}, {1234, 70}, {1363, 112}};

struct OwnerFixture {
    RecordingLoadingDevice device;
    std::uint64_t now = 0;
    std::int32_t language = 0;
    std::optional<LoadingScreenOwner> owner;
    OwnerFixture() { owner.emplace(device, [this] { return now; }, [this] { return language; }); }
};

TEST(LoadingScreenTest, ShowLoadsPicturesOnlyForANewKindOrValue)
{
    OwnerFixture f;
    EXPECT_EQ(f.device.swapIntervals, (std::vector<std::int32_t>{0}));
    f.language = 1;
    f.owner->Show(4, 4);
    f.owner->Show(4, 4);
    EXPECT_EQ(f.device.created, kBasePictures);  // once, and no notice for kind 4
    EXPECT_TRUE(f.owner->IsShowing());

    f.owner->Show(5, 4);
    Sizes expected = kBasePictures;
    expected.insert(expected.end(), kBasePictures.begin(), kBasePictures.end());
    expected.emplace_back(1012, 327);
    EXPECT_EQ(f.device.created, expected);
    EXPECT_EQ(f.device.released, 3);
    EXPECT_EQ(f.device.live.size(), 4u);
    EXPECT_EQ(f.owner->GetScreen()->GetKind(), 5);

    // Other kinds keep the screen and reload it; stages reload unless kind and value both match.
    f.owner->Show(2, 0);
    EXPECT_EQ(f.owner->GetScreen()->GetKind(), 5);
    EXPECT_EQ(f.device.live.size(), 4u);
    const std::size_t loads = f.device.created.size();
    f.owner->SetStage(2);
    EXPECT_EQ(f.device.created.size(), loads + 4);
    f.owner->SetStage(4);
    EXPECT_EQ(f.owner->GetScreen()->GetKind(), 4);
    f.owner->SetStage(4);
    EXPECT_EQ(f.device.created.size(), loads + 4 + 3);

    f.owner->Hide();
    EXPECT_TRUE(f.device.live.empty());
    EXPECT_EQ(f.owner->GetScreen(), nullptr);
    EXPECT_FALSE(f.owner->IsShowing());
    EXPECT_EQ(f.device.swapIntervals, (std::vector<std::int32_t>{0, 1}));
    f.owner.reset();
    EXPECT_EQ(f.device.swapIntervals, (std::vector<std::int32_t>{0, 1}));

    // Destroyed while showing: hidden on the way.
    OwnerFixture g;
    g.owner->Show(4, 4);
    g.owner.reset();
    EXPECT_TRUE(g.device.live.empty());
    EXPECT_EQ(g.device.swapIntervals, (std::vector<std::int32_t>{0, 1}));
}

TEST(LoadingScreenTest, NoticesFollowTheInterfaceLanguage)
{
    const struct {
        std::int32_t language;
        std::int32_t width, height;
    } cases[] = {{0, 883, 329}, {1, 1012, 327}, {2, 1104, 327}, {3, 834, 327}, {4, 0, 0},
                 {5, 0, 0},     {6, 0, 0},      {7, 0, 0},      {-1, 0, 0},   {1000, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        OwnerFixture f;
        f.language = c.language;
        f.owner->Show(5, 4);
        EXPECT_EQ(f.owner->GetScreen()->GetNoticeWidth(), c.width);
        EXPECT_EQ(f.owner->GetScreen()->GetNoticeHeight(), c.height);
        EXPECT_EQ(f.device.created.size(), c.width ? 4u : 3u);
    }
}

TEST(LoadingScreenTest, TheBarEasesTowardsTheLargestProgressAndNeverBack)
{
    // Before any progress the bar shows 1 %.
    LoadingScreen screen(4, 4, {});
    EXPECT_FLOAT_EQ(screen.GetEasedFraction(0), 0.01f);

    screen.SetProgress(40.0f, 1000);
    EXPECT_NEAR(screen.GetEasedFraction(1000), 0.01f, 1e-6f);
    EXPECT_NEAR(screen.GetEasedFraction(1075), 0.205f, 1e-5f);
    EXPECT_NEAR(screen.GetEasedFraction(1150), 0.40f, 1e-6f);
    EXPECT_FALSE(screen.IsSettled(1149));
    EXPECT_TRUE(screen.IsSettled(1150));

    // 30 then 20: the second changes nothing.
    LoadingScreen later(4, 4, {});
    later.SetProgress(30.0f, 0);
    later.SetProgress(20.0f, 100);
    EXPECT_NEAR(later.GetEasedFraction(175), 0.30f, 1e-6f);  // 250 - 75 ms after the start
    EXPECT_FALSE(later.IsSettled(174));
    // Midway a new target eases from the value shown then.
    later.SetProgress(60.0f, 100);
    const float shown = later.GetEasedFraction(100);
    EXPECT_GT(shown, 0.01f);
    EXPECT_LT(shown, 0.30f);
    EXPECT_NEAR(later.GetEasedFraction(200), 0.60f, 1e-6f);  // 250 - 150 ms
    EXPECT_NEAR(later.GetEasedFraction(150), shown + (0.60f - shown) * 0.5f, 1e-5f);

    // 100 jumps and is settled at once; NaN and percents past 100 never leave the bar.
    LoadingScreen full(4, 4, {});
    full.SetProgress(25.0f, 0);
    full.SetProgress(100.0f, 10);
    EXPECT_FLOAT_EQ(full.GetEasedFraction(10), 1.0f);
    EXPECT_TRUE(full.IsSettled(10));
    full.SetProgress(std::nanf(""), 20);
    full.SetProgress(1e30f, 30);
    EXPECT_TRUE(full.IsSettled(30));
}

// The fill quad's right edge in normalised coordinates at 16:9.
float FillRight(const RecordingLoadingDevice& device)
{
    // Backdrop, track, bar background, fill, [shine], frame.
    return device.quads.at(3).right;
}

TEST(LoadingScreenTest, FramesFadeInAfterAClearedFirstFrame)
{
    OwnerFixture f;
    f.owner->Show(4, 4);
    f.now = 1000;
    f.owner->SetProgress(40.0f);
    f.owner->DrawFrame();
    EXPECT_EQ(f.device.begun, 1);
    EXPECT_EQ(f.device.ended, 1);
    EXPECT_TRUE(f.device.quads.empty());  // the cleared target only

    const float k = 0.6396f;
    for (const auto& [time, fade, fill] : std::vector<std::tuple<std::uint64_t, float, float>>{
             {1075, 0.85f, 0.205f}, {1250, 0.5f, 0.40f}, {1500, 0.0f, 0.40f}, {2000, 0.0f, 0.40f}}) {
        SCOPED_TRACE(time);
        f.now = time;
        f.owner->DrawFrame();
        ASSERT_EQ(f.device.quads.size(), fade > 0.0f ? 7u : 6u);
        EXPECT_NEAR(FillRight(f.device), -k + 2 * k * fill, 1e-4f);
        EXPECT_TRUE(f.device.quads[4].scissored);  // the shine, over the filled part only
        EXPECT_NEAR(f.device.quads[4].scissor[2], (-k + 2 * k * fill + k) / 2 * 1920, 1.0f);
        if (fade > 0.0f) {
            const LoadingQuad& last = f.device.quads.back();
            EXPECT_TRUE(last.blend);
            EXPECT_EQ(last.texture, 0u);
            EXPECT_NEAR(last.leftColour[3], fade, 1e-6f);
            EXPECT_EQ(last.left, -1.0f);
            EXPECT_EQ(last.right, 1.0f);
        }
    }
    EXPECT_TRUE(f.owner->IsSettled());

    // The shine comes back to the same place every 100 frames.
    const float shineLeft = f.device.quads[4].left;
    for (int i = 0; i < 99; ++i) {
        f.owner->DrawFrame();
        EXPECT_NE(f.device.quads[4].left, shineLeft);
    }
    f.owner->DrawFrame();
    EXPECT_NEAR(f.device.quads[4].left, shineLeft, 1e-4f);
}

// A connection error stage puts its line above the bar, in the interface language (English for a
// language without a line of its own); status 0 takes it away again.
TEST(LoadingScreenTest, ConnectionErrorsShowTheirLineInTheInterfaceLanguage)
{
    using Key = std::pair<std::int32_t, std::int32_t>;  // status, language
    std::map<Key, std::pair<std::int32_t, std::int32_t>> sizes;
    for (const std::int32_t status : {2, 3, 4}) {
        for (const std::int32_t language : {0, 1, 2, 3, 6}) {
            SCOPED_TRACE(std::to_string(status) + " " + std::to_string(language));
            OwnerFixture f;
            f.language = language;
            f.owner->Show(4, 4);
            f.owner->DrawFrame();
            f.now = 10'000;  // past the fade
            f.owner->DrawFrame();
            const std::size_t quads = f.device.quads.size();
            const std::size_t loaded = f.device.created.size();

            f.owner->SetStatus(status);
            f.owner->DrawFrame();
            f.owner->DrawFrame();
            ASSERT_EQ(f.device.created.size(), loaded + 1);  // once, on the first frame that needs it
            ASSERT_EQ(f.device.quads.size(), quads + 1);
            const LoadingQuad& line = f.device.quads[2];  // over the backdrop and the bar's track
            EXPECT_EQ(line.texture, f.device.live.back());
            EXPECT_TRUE(line.blend);
            EXPECT_NEAR(line.left, -line.right, 4.0f / 1920);  // centred, to a pixel of rounding
            EXPECT_GT(line.bottom, -0.3408f);  // above the bar
            const auto size = f.device.created.back();
            EXPECT_GT(size.first, size.second * 8);  // one line of text
            sizes[Key(status, language)] = size;

            f.owner->SetStatus(0);
            f.owner->DrawFrame();
            EXPECT_EQ(f.device.quads.size(), quads);
            EXPECT_EQ(f.device.live.size(), loaded);
        }
        // Each language has its own line; one without falls back to English.
        EXPECT_NE(sizes[Key(status, 0)], sizes[Key(status, 1)]);
        EXPECT_NE(sizes[Key(status, 2)], sizes[Key(status, 3)]);
        EXPECT_EQ(sizes[Key(status, 6)], sizes[Key(status, 0)]);
    }
    EXPECT_NE(sizes[Key(2, 0)], sizes[Key(3, 0)]);
    EXPECT_NE(sizes[Key(3, 0)], sizes[Key(4, 0)]);
}

TEST(LoadingScreenTest, UndrawableFramesDrawNothing)
{
    // A device not ready: no frame at all, and the fade has not started.
    OwnerFixture f;
    f.owner->Show(4, 4);
    f.device.ready = false;
    f.owner->DrawFrame();
    EXPECT_EQ(f.device.begun + f.device.ended, 0);
    // A target 0 wide or high: the cleared frame only.
    f.device.ready = true;
    for (const auto& [width, height] : Sizes{{0, 1080}, {1920, 0}}) {
        f.device.frameWidth = width;
        f.device.frameHeight = height;
        f.owner->DrawFrame();
        f.owner->DrawFrame();
        EXPECT_TRUE(f.device.quads.empty());
    }
    EXPECT_EQ(f.device.ended, 4);
    // Without a screen the frames stay cleared.
    OwnerFixture empty;
    empty.owner->DrawFrame();
    empty.owner->DrawFrame();
    EXPECT_TRUE(empty.device.quads.empty());
    EXPECT_TRUE(empty.owner->IsSettled());
}

}  // namespace
}  // namespace kor::ui
