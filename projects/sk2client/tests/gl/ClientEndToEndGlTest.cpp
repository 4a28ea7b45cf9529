#include "content/testing/FakeContentServer.h"
#include "content/testing/SyntheticContent.h"
#include "core/testing/TempFolder.h"
#include "core/testing/WaitFor.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/VectorFont.h"
#include "sk2client/testing/FakeLauncher.h"
#include "sk2client/tests/gl/WindowCapture.h"
#include "sk2client/tests/launcher/LauncherTestSupport.h"
#include "test-world/AnimationWorld.h"
#include "test-world/FontWorld.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/LoginScripts.h"
#include "test-world/LoginServer.h"
#include "test-world/MaterialWorld.h"
#include "test-world/ModelWorld.h"
#include "test-world/ParticleWorld.h"
#include "test-world/RegionWorld.h"
#include "test-world/SoundWorld.h"
#include "test-world/SpriteWorld.h"
#include "test-world/TestWorld.h"
#include "test-world/WebPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The built client against the local test world, started as the deployment starts it: with
// launcher arguments, with a launch URL, and under a launcher. Each run ends with SIGTERM, which
// must shut the client down cleanly with exit code 0.
namespace kor {
namespace {

// The clients of this suite show their windows on a display of the suite's own: the pictures read
// back from them must not depend on the windows other test processes open meanwhile.
class ClientEndToEndGlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<testing::PrivateDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }
    void SetUp() override { ASSERT_TRUE(s_display->IsRunning()) << s_display->GetError(); }

private:
    static inline std::unique_ptr<testing::PrivateDisplay> s_display;
};

constexpr auto kStartDeadline = std::chrono::seconds(120);
constexpr auto kExitDeadline = std::chrono::seconds(60);

// The client program with its output collected on a thread; the home folders are a fresh
// temporary folder unless `home` names one (an earlier run's). `extraEnvironment` entries
// ("NAME=value") are added to the client's environment.
class ClientProcess {
public:
    ClientProcess(const std::vector<std::string>& words, const std::string& configHost,
                  const std::vector<std::string>& extraEnvironment = {}, const std::string& home = {})
        : m_homePath(home.empty() ? m_home.Path() : home)
    {
        EXPECT_TRUE(m_home.IsMade());

        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (text.rfind("HOME=", 0) == 0 || text.rfind("XDG_", 0) == 0 || text.rfind("SK2_CONFIG_HOST=", 0) == 0)
                continue;
            environment.push_back(text);
        }
        environment.push_back("HOME=" + m_homePath);
        // With no session bus known, the bus library under the window layer forks a bus launcher
        // from the already threaded client; the sanitizers' allocator is not fork-safe, so that child
        // can hang in malloc and the window never comes. An address that cannot connect starts none.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_homePath + "/no-session-bus");
        environment.push_back("SK2_CONFIG_HOST=" + configHost);
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());

        int output[2];
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        // The client runs typed console lines from its standard input: never the runner's terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

        std::vector<std::string> argvText = {KOR_CLIENT_PROGRAM};
        argvText.insert(argvText.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : argvText)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int result = posix_spawn(&m_pid, KOR_CLIENT_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        EXPECT_EQ(result, 0);
        if (result != 0)
            m_pid = -1;
        m_reader = std::thread([this, fd = output[0]] { Read(fd); });
    }

    ~ClientProcess()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    const std::string& HomePath() const { return m_homePath; }

    // Waits until the output holds text; false at the deadline or when the output ends first.
    bool WaitForOutput(const std::string& text, std::chrono::seconds deadline = kStartDeadline)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_output.find(text) != std::string::npos || m_ended; }) &&
               m_output.find(text) != std::string::npos;
    }

    // Waits until the output holds a match of pattern; false at the deadline.
    bool WaitForOutputMatching(const std::regex& pattern, std::chrono::seconds deadline)
    {
        return core::testing::WaitFor([&] { return std::regex_search(Output(), pattern); }, deadline);
    }

    // Sends SIGTERM and returns the exit code, or -1 when it did not exit normally in time.
    int Terminate()
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGTERM);
        return WaitForExit();
    }

    // Waits for the client to end by itself: its exit code, or -1 when it did not exit normally (a
    // signal such as SIGABRT) within the deadline.
    int WaitForExit()
    {
        if (m_pid <= 0)
            return -1;
        {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_for(lock, kExitDeadline, [&] { return m_ended; }))
                return -1;
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output()
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }

private:
    void Read(int fd)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0)
                break;
            std::lock_guard lock(m_mutex);
            m_output.append(buffer, static_cast<std::size_t>(count));
            m_changed.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    core::testing::TempFolder m_home{"sk2client-e2e-"};
    std::string m_homePath;
    pid_t m_pid = -1;
    bool m_reaped = false;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_ended = false;
};

std::string PageHost(const testworld::TestWorld& world)
{
    return "127.0.0.1:" + std::to_string(world.GetPorts().page);
}

TEST_F(ClientEndToEndGlTest, LauncherArgumentsStartTheGameWithoutAPageRequest)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world));
    ASSERT_TRUE(client.WaitForOutput("game started")) << client.Output();
    EXPECT_NE(client.Output().find("loading screen shown"), std::string::npos);
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
    EXPECT_EQ(world.GetPageServer().GetRequestCount(), 0u);
}

// The main thread's pool tables as the running client reports them at start-up: its own 20 pools
// (the 256-byte default and 19 rows) and the 10 shared ones (default and 9 rows); the game then
// starts and the client ends cleanly on them. Sanitizer builds leave pools off unless the
// environment turns them on, so this run asks for them.
TEST_F(ClientEndToEndGlTest, TheMainThreadRunsOnItsStartUpPools)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), {"KOR_BLOCK_POOLS=1"});
    ASSERT_TRUE(client.WaitForOutput("game started")) << client.Output();
    EXPECT_NE(client.Output().find("main thread block pools: 20 of its own, 10 shared\n"), std::string::npos)
        << client.Output();
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// The environment that makes the client accept the world's signed content.
std::vector<std::string> WorldKeyEnvironment()
{
    const auto& key = content::testing::TestSigningKey::Get();
    return {"SK2_CONTENT_KEY_EXPONENT=" + key.PublicExponentHex(), "SK2_CONTENT_KEY_MODULUS=" + key.ModulusHex()};
}

// The content key and the login key the world's login server hands out.
std::vector<std::string> LoginKeyEnvironment()
{
    std::vector<std::string> environment = WorldKeyEnvironment();
    environment.push_back(std::string("SK2_LOGIN_KEY_MODULUS=") + testworld::LoginServer::GetModulusHex());
    return environment;
}

// The login interface's backdrop colour.
constexpr std::uint32_t kLoginBackdrop = 0x182838;

// With the world's signing key the running client's controller pumps the real content client: it
// connects to the world's content endpoint, takes the master index, loads its definitions from it and
// its disk cache writes the archives' cache files; the connection never fails, so no error page is
// opened.
TEST_F(ClientEndToEndGlTest, TheRunningClientLoadsContentIntoItsDiskCache)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("main state 1 -> 10")) << client.Output();
    // The definitions came from the world's small definition world (two of most archive-2 types; the
    // region's four floor underlays).
    EXPECT_NE(client.Output().find("definitions loaded: 1=4 3=2"), std::string::npos) << client.Output();
    // The login screen opens the world's login interface, built from its records.
    EXPECT_TRUE(client.WaitForOutput("root interface 258 opened: " +
                                     std::to_string(testworld::kMapFrameComponent + 1) + " components at "))
        << client.Output();
    const auto hasCacheFile = [&] {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(client.HomePath(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("kx5-", 0) == 0 && name.ends_with(".kxcache"))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(core::testing::WaitFor(hasCacheFile, std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(client.Output().find("error_game_kx5connect"), std::string::npos) << client.Output();
    // The interface manager's archive handlers took the world's stylesheets (the arranger's, its
    // parent and the paged layer's) and animations.
    EXPECT_NE(client.Output().find("interface stylesheets loaded: 3 (0 parent links refused)"), std::string::npos)
        << client.Output();
    EXPECT_NE(client.Output().find("interface animations loaded: 2 curves, 2 definitions"), std::string::npos)
        << client.Output();
    // The definitions part read the world's menu records: its font, its click cross and three key
    // conditions (left click chooses and selects, right click opens).
    EXPECT_TRUE(client.WaitForOutput("menu records read: font 0, click cross 1, 3 key conditions")) << client.Output();
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// Where a colour shows in a picture, and how often.
struct ColourBox {
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // inclusive
    std::size_t count = 0;
    std::int32_t Width() const { return right - left + 1; }
    std::int32_t Height() const { return bottom - top + 1; }
    bool IsFilled() const { return count > 0 && count == static_cast<std::size_t>(Width()) * Height(); }
};

ColourBox FindColour(const testing::WindowPixels& pixels, std::uint32_t colour)
{
    ColourBox box;
    for (std::int32_t y = 0; y < pixels.height; ++y)
        for (std::int32_t x = 0; x < pixels.width; ++x)
            if (pixels.At(x, y) == colour) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
                ++box.count;
            }
    return box;
}

// The width of a text in the world's font (DejaVu Sans at the world's size), as the client measures it.
std::int32_t WorldTextWidth(std::string_view text)
{
    kor::shared_ptr<graphics::FontMetrics> font = graphics::FontDefinition::NewRecord();
    font->kind = 2;
    font->pixelSize = testworld::kTestFontPixelSize;
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    graphics::FreeTypeMetricsBuilder().Build(*font, file);
    return graphics::TextLayout::GetTextWidth(text, *font, false);
}

// The login interface from the world's records reaches the window: the backdrop over the whole
// window, the gold rule under the title (two rows, as wide as the title's text: the load script
// measured it in the world's font), the title in its scripted colour, the badge's one-pixel outline (160 x 90) and the
// root text "Version 1" in the world's font (grey glyph stems inside its box at the top left, none
// of its colour elsewhere), the widgets' frames from the world's frame sprite, the group box's
// panel and grid spaced by the world's stylesheets, and the world's cursor over the window's layer.
TEST_F(ClientEndToEndGlTest, TheLoginInterfaceIsDrawn)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    constexpr std::uint32_t kRule = 0xC8A040;
    constexpr std::uint32_t kBadge = 0x40C0FF;
    constexpr std::uint32_t kVersionText = 0xA0A0A0;
    std::optional<testing::WindowPixels> shown;
    // Drawn once the backdrop covers the window, the font has loaded (some text pixel shows) and the
    // frame sprite has (its fill shows): fonts and sprites arrive separately.
    const auto drawn = [&] {
        shown = testing::CaptureWindow(1280, 720);
        if (!shown || shown->At(1, 1) != kLoginBackdrop || shown->At(1278, 718) != kLoginBackdrop)
            return false;
        bool text = false;
        for (std::int32_t y = 4; y < 24 && !text; ++y)
            for (std::int32_t x = 4; x < 324 && !text; ++x)
                text = shown->At(x, y) == kVersionText;
        return text && std::find(shown->rgb.begin(), shown->rgb.end(), testworld::kFrameFillColour) != shown->rgb.end();
    };
    ASSERT_TRUE(core::testing::WaitFor(drawn, std::chrono::seconds(60))) << client.Output();
    std::size_t badge = 0;
    std::vector<std::int32_t> ruleRows;
    std::size_t rule = 0;
    std::size_t versionInside = 0;
    std::size_t versionOutside = 0;
    std::size_t frameFill = 0;
    for (std::int32_t y = 0; y < shown->height; ++y) {
        for (std::int32_t x = 0; x < shown->width; ++x) {
            const std::uint32_t pixel = shown->At(x, y);
            badge += pixel == kBadge;
            frameFill += pixel == testworld::kFrameFillColour;
            if (pixel == kVersionText)
                ++(x >= 4 && x < 4 + 320 && y >= 4 && y < 4 + 20 ? versionInside : versionOutside);
            if (pixel == kRule) {
                ++rule;
                if (ruleRows.empty() || ruleRows.back() != y)
                    ruleRows.push_back(y);
            }
        }
    }
    EXPECT_EQ(badge, 2u * 160u + 2u * 90u - 4u);
    ASSERT_EQ(ruleRows.size(), 2u);
    EXPECT_EQ(ruleRows[1], ruleRows[0] + 1);
    EXPECT_EQ(rule, 2u * static_cast<std::size_t>(WorldTextWidth(testworld::kTitleText)));
    EXPECT_GT(std::count(shown->rgb.begin(), shown->rgb.end(), testworld::kTitleColour), 10);
    EXPECT_GT(versionInside, 10u);
    EXPECT_EQ(versionOutside, 0u);
    EXPECT_GT(frameFill, 1000u);

    // The group box's panel: three equal bands one above the other, spaced as the parent stylesheet
    // says through the child sheet the panel names; the grid's first row: two equal cells side by
    // side, spaced as the child sheet says.
    ColourBox bands[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        bands[i] = FindColour(*shown, testworld::kBandColours[i]);
        EXPECT_TRUE(bands[i].IsFilled());
        EXPECT_EQ(bands[i].Height(), (testworld::kBandPanelHeight - 2 * testworld::kPanelSpacing) / 3);
        EXPECT_EQ(bands[i].left, bands[0].left);
        EXPECT_EQ(bands[i].Width(), bands[0].Width());
        if (i > 0) {
            EXPECT_EQ(bands[i].top - bands[i - 1].bottom - 1, testworld::kPanelSpacing);
        }
    }
    EXPECT_GT(bands[0].left, 1280 - 8 - 16 - testworld::kOptionsBoxWidth);
    const ColourBox first = FindColour(*shown, testworld::kCellColours[0]);
    const ColourBox second = FindColour(*shown, testworld::kCellColours[1]);
    EXPECT_TRUE(first.IsFilled());
    EXPECT_TRUE(second.IsFilled());
    EXPECT_EQ(first.Height(), testworld::kGridHeight / 2 - testworld::kScriptedGridSpacing);
    EXPECT_EQ(second.top, first.top);
    EXPECT_EQ(second.Width(), first.Width());
    EXPECT_EQ(second.left - first.right - 1, testworld::kScriptedGridSpacing);
    EXPECT_GT(first.top, bands[2].bottom);

    // With the pointer over the window-wide layer, the window shows the world's cursor picture with
    // its hot spot (custom cursors are on by default).
    ASSERT_TRUE(testing::MovePointerInto(1280, 720, 160, 450));
    std::optional<testing::CursorPicture> cursor;
    const auto custom = [&] {
        cursor = testing::GetShownCursor();
        return cursor && cursor->width == testworld::kCursorSide && cursor->height == testworld::kCursorSide;
    };
    ASSERT_TRUE(core::testing::WaitFor(custom, std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(cursor->hotX, testworld::kCursorHotX);
    EXPECT_EQ(cursor->hotY, testworld::kCursorHotY);
    EXPECT_EQ(cursor->At(0, testworld::kCursorSide - 1), 0xFF000000u | testworld::kCursorColour);
    EXPECT_EQ(cursor->At(testworld::kCursorSide - 1, 0) >> 24, 0u);

    // A right click on the badge opens the menu over it with the badge's two options and "Cancel",
    // in the default look: its body colour around the click with the rows' white text on it.
    std::int32_t badgeLeft = shown->width, badgeTop = shown->height, badgeRight = 0, badgeBottom = 0;
    for (std::int32_t y = 0; y < shown->height; ++y)
        for (std::int32_t x = 0; x < shown->width; ++x)
            if (shown->At(x, y) == kBadge) {
                badgeLeft = std::min(badgeLeft, x);
                badgeTop = std::min(badgeTop, y);
                badgeRight = std::max(badgeRight, x);
                badgeBottom = std::max(badgeBottom, y);
            }
    const std::int32_t clickX = (badgeLeft + badgeRight) / 2;
    const std::int32_t clickY = (badgeTop + badgeBottom) / 2;
    ASSERT_TRUE(testing::ClickWindow(1280, 720, clickX, clickY, 3));
    constexpr std::uint32_t kMenuBody = 0x5D5447;
    std::size_t body = 0;
    std::size_t white = 0;
    const auto opened = [&] {
        shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        body = 0;
        white = 0;
        for (std::int32_t y = std::max(0, clickY - 120); y < std::min(shown->height, clickY + 120); ++y)
            for (std::int32_t x = std::max(0, clickX - 200); x < std::min(shown->width, clickX + 200); ++x) {
                body += shown->At(x, y) == kMenuBody;
                white += shown->At(x, y) == 0xFFFFFF;
            }
        return body > 1000 && white > 20;
    };
    EXPECT_TRUE(core::testing::WaitFor(opened, std::chrono::seconds(30)))
        << "menu body " << body << ", white " << white << "\n" << client.Output();
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// The login interface's load script runs in the program: the marker moves to (100, 100) in its new
// colour, and the notice it queued a hide for goes 50 ticks later.
TEST_F(ClientEndToEndGlTest, TheLoginLoadScriptMovesColoursAndLaterHides)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    const std::int32_t x = testworld::kMarkerX + 20;
    const std::int32_t y = testworld::kMarkerY + 20;
    std::optional<testing::WindowPixels> shown;
    const auto marked = [&] {
        shown = testing::CaptureWindow(1280, 720);
        return shown && shown->At(x, y) == testworld::kMarkerColour;
    };
    ASSERT_TRUE(core::testing::WaitFor(marked, std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(shown->At(24 + 20, 300 + 20), kLoginBackdrop) << "moved away from its place in the record";
    const auto hidden = [&] {
        shown = testing::CaptureWindow(1280, 720);
        return shown && shown->At(x, y + 100) == kLoginBackdrop;
    };
    ASSERT_TRUE(core::testing::WaitFor(hidden, std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(shown->At(x, y), testworld::kMarkerColour);

    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// The login interface's playground on the real pointer: the hovered pad shows the pointing cursor
// and its enter script lights it, a click runs its press script, which paints it; the draggable
// follows the pointer while the button is held, drawn over the swatch that lies above it in the
// interface, and is back in its place on release.
TEST_F(ClientEndToEndGlTest, ThePlaygroundAnswersThePointer)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    std::optional<testing::WindowPixels> shown;
    const auto pixelIs = [&](std::int32_t x, std::int32_t y, std::uint32_t colour) {
        return [&shown, x, y, colour] {
            shown = testing::CaptureWindow(1280, 720);
            return shown && shown->At(x, y) == colour;
        };
    };
    const std::int32_t padX = testworld::kPadX + 60;
    const std::int32_t padY = testworld::kPadY + 20;
    ASSERT_TRUE(core::testing::WaitFor(pixelIs(padX, padY, testworld::kPadColour), std::chrono::seconds(60)))
        << client.Output();
    ASSERT_TRUE(testing::MovePointerInto(1280, 720, padX, padY));
    ASSERT_TRUE(core::testing::WaitFor(pixelIs(padX, padY, testworld::kPadHoverColour), std::chrono::seconds(30)))
        << client.Output();
    std::optional<testing::CursorPicture> cursor;
    const auto pointing = [&] {
        cursor = testing::GetShownCursor();
        return cursor && cursor->width == testworld::kPointerCursorSide;
    };
    EXPECT_TRUE(core::testing::WaitFor(pointing, std::chrono::seconds(30))) << client.Output();
    ASSERT_TRUE(testing::ClickWindow(1280, 720, padX, padY, 1));
    EXPECT_TRUE(core::testing::WaitFor(pixelIs(padX, padY, testworld::kPadPressedColour), std::chrono::seconds(30)))
        << client.Output();

    // Pressed 30, 20 inside the draggable, then moved over the swatch's centre.
    const std::int32_t homeX = testworld::kDraggableX + 30;
    const std::int32_t homeY = testworld::kDraggableY + 20;
    const std::int32_t swatchX = testworld::kSwatchX + 20;
    const std::int32_t swatchY = testworld::kSwatchY + 16;
    ASSERT_TRUE(testing::PressWindowButton(1280, 720, homeX, homeY, 1));
    ASSERT_TRUE(testing::MovePointerInto(1280, 720, homeX + 10, homeY + 10));
    ASSERT_TRUE(testing::MovePointerInto(1280, 720, swatchX, swatchY));
    EXPECT_TRUE(core::testing::WaitFor(pixelIs(swatchX, swatchY, testworld::kDraggableColour), std::chrono::seconds(30)))
        << client.Output();
    EXPECT_EQ(shown->At(homeX, homeY), kLoginBackdrop);
    ASSERT_TRUE(testing::ReleaseWindowButton(1280, 720, swatchX, swatchY, 1));
    EXPECT_TRUE(core::testing::WaitFor(pixelIs(homeX, homeY, testworld::kDraggableColour), std::chrono::seconds(30)))
        << client.Output();
    EXPECT_EQ(shown->At(swatchX, swatchY), testworld::kSwatchColour);
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// Hovering the marker runs its hover script, which also puts the menu in script mode; a right click
// on the badge then runs the menu's open trigger in place of the menu: its script, found by its name
// in the script archive, colours the marker.
TEST_F(ClientEndToEndGlTest, AfterTheHoverScriptARightClickRunsTheMenusTrigger)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    constexpr std::uint32_t kBadge = 0x40C0FF;
    const std::int32_t x = testworld::kMarkerX + 20;
    const std::int32_t y = testworld::kMarkerY + 20;
    std::optional<testing::WindowPixels> shown;
    const auto markerIs = [&](std::uint32_t colour) {
        return [&shown, x, y, colour] {
            shown = testing::CaptureWindow(1280, 720);
            return shown && shown->At(x, y) == colour;
        };
    };
    ASSERT_TRUE(core::testing::WaitFor(markerIs(testworld::kMarkerColour), std::chrono::seconds(60))) << client.Output();
    ASSERT_TRUE(testing::MovePointerInto(1280, 720, x, y));
    ASSERT_TRUE(core::testing::WaitFor(markerIs(testworld::kHoverColour), std::chrono::seconds(30))) << client.Output();

    std::int32_t left = shown->width, top = shown->height, right = -1, bottom = -1;
    for (std::int32_t py = 0; py < shown->height; ++py)
        for (std::int32_t px = 0; px < shown->width; ++px)
            if (shown->At(px, py) == kBadge) {
                left = std::min(left, px);
                top = std::min(top, py);
                right = std::max(right, px);
                bottom = std::max(bottom, py);
            }
    ASSERT_GE(right, 0) << "no badge shown";
    ASSERT_TRUE(testing::ClickWindow(1280, 720, (left + right) / 2, (top + bottom) / 2, 3));
    EXPECT_TRUE(core::testing::WaitFor(markerIs(testworld::kMenuTriggerColour), std::chrono::seconds(30)))
        << client.Output();
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// Pointing at the world's item on the login interface writes the menu's first line into the
// mouse-over text under the panel: "Use Lantern oil" with the quest's icon, then " / 1 more options"
// for the item's "Wiki" line, which the menu adds only once it has found the item the graphic shows.
TEST_F(ClientEndToEndGlTest, PointingAtTheItemFillsTheMouseOverText)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    const std::int32_t itemX = testworld::kItemGraphicX + testworld::kItemGraphicSize / 2;
    const std::int32_t itemY = testworld::kItemGraphicY + testworld::kItemGraphicSize / 2;
    // The extent of what is drawn over the backdrop in the mouse-over text's box.
    std::int32_t left = 0, right = -1;
    const auto textWider = [&](std::int32_t width) {
        return [&, width] {
            const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
            if (!shown)
                return false;
            left = shown->width;
            right = -1;
            for (std::int32_t y = testworld::kMouseOverY; y < testworld::kMouseOverY + 20; ++y)
                for (std::int32_t x = testworld::kMouseOverX; x < testworld::kMouseOverX + testworld::kMouseOverWidth; ++x)
                    if (shown->At(x, y) != kLoginBackdrop) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return right - left + 1 >= width;
        };
    };
    // The version text shows once the font is in; only then can the line be measured.
    ASSERT_TRUE(core::testing::WaitFor(
        [] {
            const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
            return shown && std::find(shown->rgb.begin(), shown->rgb.end(), 0xA0A0A0u) != shown->rgb.end();
        },
        std::chrono::seconds(60)))
        << client.Output();
    ASSERT_TRUE(testing::MovePointerInto(1280, 720, itemX, itemY));
    const std::int32_t width = WorldTextWidth("Use Lantern oil / 1 more options");
    EXPECT_TRUE(core::testing::WaitFor(textWider(width), std::chrono::seconds(30)))
        << "drawn from " << left << " to " << right << ", at least " << width << " wide expected\n"
        << client.Output();
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// The page also names the login screen's music, which the client plays (on an output that plays
// nowhere) once it is on the login screen.
TEST_F(ClientEndToEndGlTest, LaunchUrlFetchesThePageOnceAndPlaysItsLoginMusic)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    std::vector<std::string> environment = WorldKeyEnvironment();
    environment.push_back("SDL_AUDIODRIVER=dummy");
    ClientProcess client({world.GetLaunchUrl()}, PageHost(world), environment);
    ASSERT_TRUE(client.WaitForOutput("game started")) << client.Output();
    EXPECT_NE(client.Output().find("configuration page accepted"), std::string::npos);
    EXPECT_TRUE(client.WaitForOutput("audio: sound " + std::to_string(testworld::kLoginMusicTrack) +
                                         " of archive 40 playing (group 3, channel 9)",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
    EXPECT_EQ(world.GetPageServer().GetRequestCount(), 1u);
    // The token never reaches the log.
    EXPECT_EQ(client.Output().find("param=29"), std::string::npos);
}

TEST_F(ClientEndToEndGlTest, ARefusedPageEndsTheStartWithoutAWindow)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    world.SetServerVersion(946);
    ClientProcess client({world.GetLaunchUrl()}, PageHost(world));
    ASSERT_TRUE(client.WaitForOutput("start-up ends (exit code 3)", std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(client.Terminate(), 3) << client.Output();
    EXPECT_EQ(world.GetPageServer().GetRequestCount(), 1u);
}

// Nobody listens on the launcher's pipe: the client ends by itself, saying so last, with the
// unreachable launcher's exit code.
TEST_F(ClientEndToEndGlTest, WithoutALauncherListeningTheStartEndsWithItsOwnExitCode)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    std::vector<std::string> words = world.GetLauncherArguments();
    char hex[32];
    std::snprintf(hex, sizeof hex, "%" PRIX64, testing::NextPipeId());
    words.push_back("launcher");
    words.push_back(hex);
    ClientProcess client(words, PageHost(world));
    const std::string last =
        std::string("start-up ends (exit code 5): no launcher answers on pipe SK2LauncherConnection_") + hex;
    ASSERT_TRUE(client.WaitForOutput(last, std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(client.Terminate(), 5) << client.Output();
    // It is the output's last line (colour codes around it aside).
    const std::string output = client.Output();
    const std::size_t lastLineStart = output.rfind('\n', output.size() - 2);
    EXPECT_NE(output.find(last, lastLineStart == std::string::npos ? 0 : lastLineStart), std::string::npos) << output;
}

// A content server that cannot be reached (nothing listens on either content port): the client
// gives up after its bounded attempts, says which server and what it waited for, and ends the start
// with its own exit code well within a minute.
TEST_F(ClientEndToEndGlTest, AContentServerThatCannotBeReachedEndsTheStart)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    std::string closedA;
    std::string closedB;
    {
        content::testing::FakeContentServer scratch;
        closedA = scratch.GetStreamAddress();
        closedB = scratch.GetSecondStreamAddress();
    }
    const auto port = [](const std::string& address) { return address.substr(address.rfind(':') + 1); };
    std::vector<std::string> words = world.GetLauncherArguments();
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        if (words[i] == "47")
            words[i + 1] = port(closedA);
        else if (words[i] == "48")
            words[i + 1] = port(closedB);
    }
    ClientProcess client(words, PageHost(world));
    const auto started = std::chrono::steady_clock::now();
    const std::string last = "start-up ends (exit code 10): content server " + closedA + " (or " + closedB +
                             "): 4 connection attempts failed in a row (last: no connection could be made); the "
                             "master index never came";
    ASSERT_TRUE(client.WaitForOutput(last, std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(client.WaitForExit(), 10) << client.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(ClientEndToEndGlTest, UnderALauncherTheClientReportsProgressAndSaysGoodbye)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    const std::uint64_t id = testing::NextPipeId();
    testing::FakeLauncher launcher(id);
    launcher.Start();
    ASSERT_TRUE(testing::WaitForLauncherPipes(id));
    std::vector<std::string> words = world.GetLauncherArguments();
    char hex[32];
    std::snprintf(hex, sizeof hex, "%" PRIX64, id);
    words.push_back("launcher");
    words.push_back(hex);
    ClientProcess client(words, PageHost(world));
    ASSERT_TRUE(client.WaitForOutput("game started")) << client.Output();
    EXPECT_EQ(client.Output().find("loading screen shown"), std::string::npos);
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
    ASSERT_TRUE(launcher.WaitFor(12, 30000));
    std::vector<std::uint8_t> progress;
    std::size_t stages = 0;
    for (const testing::FakeLauncher::Frame& frame : launcher.Frames()) {
        if (frame.opcode == 13 && frame.body.size() == 4)
            progress.push_back(frame.body[1]);  // the float's second byte tells the values apart
        stages += frame.opcode == 22 ? 1 : 0;
    }
    // The start-up's 13, then the definition manager's loading progress as far as it came before
    // the client ended.
    EXPECT_GE(progress.size(), 13u);
    EXPECT_EQ(stages, 29u);
    EXPECT_EQ(world.GetPageServer().GetRequestCount(), 0u);
}

// Content answers held back half a second: the built-in loading screen shows while the definitions load
// (at 1280 x 720 the bar runs across 69.91 % of the height, inside the frame picture), then the
// login interface replaces it.
TEST_F(ClientEndToEndGlTest, TheLoadingScreenShowsWhileSlowContentLoads)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    world.GetContentServer().DelayResponses(500);
    const auto& key = content::testing::TestSigningKey::Get();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world),
                         {"SK2_CONTENT_KEY_EXPONENT=" + key.PublicExponentHex(),
                          "SK2_CONTENT_KEY_MODULUS=" + key.ModulusHex()});
    constexpr std::uint32_t kBarBackground = 0x474E4B;
    constexpr std::uint32_t kFrameTop = 0xD6BE80;
    constexpr std::uint32_t kLoginBackdrop = 0x182838;
    const auto count = [](const testing::WindowPixels& pixels, std::int32_t y, std::uint32_t colour) {
        std::int32_t n = 0;
        for (std::int32_t x = 0; x < pixels.width; ++x)
            n += pixels.At(x, y) == colour;
        return n;
    };
    // The window is looked for once the client has made it: captures in a tight loop while it
    // connects to the X server could crowd its connection out.
    ASSERT_TRUE(client.WaitForOutput("loading screen shown")) << client.Output();
    // Bar rows 483 to 523 (the unfilled end is grey-green), the frame's light top edge from row 466.
    const auto loading = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        return shown && count(*shown, 503, kBarBackground) > 100 && count(*shown, 470, kFrameTop) > 800;
    };
    ASSERT_TRUE(core::testing::WaitFor(loading, std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(client.Output().find("loading screen hidden"), std::string::npos);
    ASSERT_TRUE(client.WaitForOutput("loading screen hidden", std::chrono::seconds(120))) << client.Output();
    const auto login = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        return shown && shown->At(1, 1) == kLoginBackdrop;
    };
    EXPECT_TRUE(core::testing::WaitFor(login, std::chrono::seconds(60))) << client.Output();
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// The X server goes away under a running client: it notices, shuts down in order and exits with
// code 1, never with a signal. The display is this test's own, so nothing else loses its server.
TEST(ClientLostDisplayGlTest, AKilledXServerEndsTheClientInOrderWithExitCode1)
{
    testing::PrivateDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    display.Kill();
    ASSERT_TRUE(client.WaitForOutput("the main window is lost", kExitDeadline)) << client.Output();
    EXPECT_EQ(client.WaitForExit(), 1) << client.Output();
}

// The login interface's widgets from real device input (the X server's test extension, as from a
// mouse and a keyboard): the paint button's option key, held, paints the swatch; the name field shows
// its placeholder, a click gives it the keyboard, and typed text, non-ASCII too, is drawn in it; Tab moves the keyboard
// to the password field; the wheel scrolls the world list and a click there selects the row it is
// released on; a click opens the combo box.
// The console key drops the translucent console band over the top 30 % of the window, with the game
// view left as it was below it, and a line typed into it runs as a command.
TEST_F(ClientEndToEndGlTest, TheConsoleKeyDropsTheBandAndTypedLinesRun)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    std::optional<testing::WindowPixels> shown;
    const auto capture = [&] {
        shown = testing::CaptureWindow(1280, 720);
        return shown.has_value();
    };
    ASSERT_TRUE(core::testing::WaitFor([&] { return capture() && shown->At(1, 1) == kLoginBackdrop; },
                                       std::chrono::seconds(60)))
        << client.Output();

    testing::DeviceInput input(1280, 720);
    ASSERT_TRUE(input.IsReady());
    constexpr unsigned long kAlt = 0xFFE9;
    constexpr unsigned long kGrave = 0x60;
    constexpr unsigned long kReturn = 0xFF0D;
    // The band's colour (0x332277 at alpha 196) over the backdrop, within a few steps.
    const auto isBand = [](std::uint32_t pixel) {
        const int r = static_cast<int>(pixel >> 16 & 0xFF), g = static_cast<int>(pixel >> 8 & 0xFF),
                  b = static_cast<int>(pixel & 0xFF);
        return std::abs(r - 0x2C) <= 6 && std::abs(g - 0x23) <= 6 && std::abs(b - 0x68) <= 6;
    };
    const auto bandShown = [&] { return capture() && isBand(shown->At(1, 60)) && isBand(shown->At(640, 150)); };
    // Alt makes the key act whichever environment the launcher named. On a loaded display the first
    // keys after the window took the focus can miss the client (seen on two-core runs): the key goes
    // again, at most twice more, while no band shows.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        input.PressKey(kAlt);
        input.TapKey(kGrave);
        input.ReleaseKey(kAlt);
        opened = core::testing::WaitFor(bandShown, std::chrono::seconds(10));
    }
    ASSERT_TRUE(opened) << "no console band at the top\n" << client.Output();
    EXPECT_TRUE(isBand(shown->At(1, 200)));
    // In the test world's development environment the debug interface's menu bar lies over the band's
    // top rows while the console is open.
    EXPECT_FALSE(isBand(shown->At(1, 1)));
    EXPECT_NE(shown->At(1, 1), kLoginBackdrop);
    EXPECT_EQ(shown->At(1, 230), kLoginBackdrop) << "the game view below the band is unchanged";
    EXPECT_EQ(shown->At(1278, 718), kLoginBackdrop);
    // The first opening greets with the version and the welcome text of the interface language.
    EXPECT_TRUE(client.WaitForOutput("[Console] Client Version: 945-1")) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("[Console] This is the developer console.")) << client.Output();

    input.Type(U"zzq");
    input.TapKey(kReturn);
    EXPECT_TRUE(client.WaitForOutput("Unknown developer command: zzq")) << client.Output();
}

TEST_F(ClientEndToEndGlTest, TheLoginWidgetsTakeDeviceInput)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    // The panel's children start 12 and 40 in from the panel: a centred half of the window's width
    // (inside its 8-pixel margins) at 324, 60 % of its height at 149.
    constexpr std::int32_t kPanelX = 324 + 12;
    constexpr std::int32_t kPanelY = 149 + 40;
    struct Box {
        std::int32_t x, y, width, height;
        std::int32_t MidX() const { return x + width / 2; }
        std::int32_t MidY() const { return y + height / 2; }
    };
    // Inside the frames: the name and password fields, the world list (16-pixel rows) and the space
    // below the combo box, where its list opens.
    constexpr Box kName{kPanelX + 2, kPanelY + 170 + 2, 216, 20};
    constexpr Box kPassword{kPanelX + 2, kPanelY + 202 + 2, 216, 20};
    constexpr Box kWorlds{kPanelX + 2, kPanelY + 266 + 2, 200, 76};
    constexpr Box kBelowCombo{kPanelX, kPanelY + 354 + 24, 220, 60};
    constexpr std::int32_t kRow = 16;

    std::optional<testing::WindowPixels> shown;
    const auto capture = [&] {
        shown = testing::CaptureWindow(1280, 720);
        return shown.has_value();
    };
    // The columns of box where the picture differs from before.
    const auto changedColumns = [&](const testing::WindowPixels& before, const Box& box) {
        std::vector<std::int32_t> columns;
        for (std::int32_t x = box.x; x < box.x + box.width; ++x)
            for (std::int32_t y = box.y; y < box.y + box.height; ++y)
                if (shown->At(x, y) != before.At(x, y)) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    // Pixels of a colour (within a few steps for the text's smoothing) in a box.
    const auto countNear = [&](const Box& box, std::uint32_t colour) {
        std::int32_t n = 0;
        for (std::int32_t y = box.y; y < box.y + box.height; ++y)
            for (std::int32_t x = box.x; x < box.x + box.width; ++x) {
                const std::uint32_t pixel = shown->At(x, y);
                bool near = true;
                for (int shift = 0; shift < 24; shift += 8)
                    near = near && std::abs(static_cast<int>(pixel >> shift & 0xFF) - static_cast<int>(colour >> shift & 0xFF)) <= 8;
                n += near;
            }
        return n;
    };
    // Drawn once the world's font shows the list's rows and the frame sprite has loaded.
    const auto drawn = [&] {
        return capture() && shown->At(1, 1) == kLoginBackdrop && countNear(kWorlds, 0xFFFFFF) > 50 &&
               std::find(shown->rgb.begin(), shown->rgb.end(), testworld::kFrameFillColour) != shown->rgb.end();
    };
    ASSERT_TRUE(core::testing::WaitFor(drawn, std::chrono::seconds(60))) << client.Output();

    testing::DeviceInput input(1280, 720);
    ASSERT_TRUE(input.IsReady());
    constexpr unsigned long kKeyP = 'p';
    constexpr unsigned long kKeyTab = 0xFF09;

    // The option key while it is held (a slot fires once per hold).
    input.MoveTo(700, 650);
    const auto swatchIs = [&](std::uint32_t colour) {
        return [&, colour] { return capture() && shown->At(testworld::kSwatchX + 20, testworld::kSwatchY + 16) == colour; };
    };
    ASSERT_TRUE(swatchIs(testworld::kSwatchColour)());
    input.PressKey(kKeyP);
    EXPECT_TRUE(core::testing::WaitFor(swatchIs(testworld::kPaintedColour), std::chrono::seconds(10)))
        << "the option key did not paint the swatch\n" << client.Output();
    input.ReleaseKey(kKeyP);

    // Typing into the name field. Its placeholder shows while it is empty and has no keyboard: the
    // field's background is the same along each row between its shaded ends, so the placeholder
    // shows as columns there that differ from the middle column.
    ASSERT_TRUE(capture());
    std::size_t placeholder = 0;
    for (std::int32_t x = kName.x + 8; x < kName.MidX() - 8; ++x)
        for (std::int32_t y = kName.y; y < kName.y + kName.height; ++y)
            if (shown->At(x, y) != shown->At(kName.MidX(), y)) {
                ++placeholder;
                break;
            }
    EXPECT_GT(placeholder, 10u) << "no placeholder in the name field";
    const testing::WindowPixels unfocused = *shown;
    input.MoveTo(kName.MidX(), kName.MidY());
    input.Click(1);
    // Keys typed before the click has given the field the keyboard go nowhere: the placeholder goes
    // first, leaving at most the caret.
    const auto focused = [&] { return capture() && changedColumns(unfocused, kName).size() > 10; };
    ASSERT_TRUE(core::testing::WaitFor(focused, std::chrono::seconds(10)))
        << "the click did not give the name field the keyboard\n" << client.Output();
    const testing::WindowPixels empty = *shown;
    // The keys of the non-ASCII text are mapped before the plain text is typed: once that text shows,
    // the client has its new keyboard map too.
    input.Prepare(U"\u00fc\u00df");
    input.Type(U"tester");
    std::int32_t typedEnd = 0;
    const auto typed = [&](std::int32_t beyond) {
        return [&, beyond] {
            if (!capture())
                return false;
            const std::vector<std::int32_t> columns = changedColumns(empty, kName);
            typedEnd = columns.empty() ? kName.x : columns.back();
            return typedEnd > beyond;
        };
    };
    // Six glyphs of the 13-pixel font are more than 25 pixels wide.
    ASSERT_TRUE(core::testing::WaitFor(typed(kName.x + 25), std::chrono::seconds(10)))
        << "no typed text in the name field\n" << client.Output();
    const std::int32_t asciiEnd = typedEnd;
    // u with diaeresis and sharp s: two glyphs of at least 5 pixels each.
    // The keys of a spare key code mapped for the test can reach a loaded client before its input
    // layer has read the new map (a test device's artefact, not a user's): the text is typed again
    // when nothing new shows, at most three times.
    bool nonAsciiDrawn = false;
    for (int attempt = 0; attempt < 3 && !nonAsciiDrawn; ++attempt) {
        input.Type(U" \u00fc\u00df");
        nonAsciiDrawn = core::testing::WaitFor(typed(asciiEnd + 10), std::chrono::seconds(10));
    }
    EXPECT_TRUE(nonAsciiDrawn) << "the non-ASCII text was not drawn after column " << asciiEnd << "\n"
                               << client.Output();

    // Tab: what is typed next goes to the password field, drawn masked; the name field stays.
    ASSERT_TRUE(capture());
    const testing::WindowPixels named = *shown;
    input.TapKey(kKeyTab);
    input.Type(U"pw");
    // Its placeholder gives way to the masked text.
    const auto inPassword = [&] { return capture() && changedColumns(named, kPassword).size() > 4; };
    EXPECT_TRUE(core::testing::WaitFor(inPassword, std::chrono::seconds(10)))
        << "Tab did not move the keyboard to the password field\n" << client.Output();
    // At most the caret's column, which blinks.
    EXPECT_LE(changedColumns(named, kName).size(), 1u) << "the name field changed after Tab";

    // A press on the list's second row, held while the pointer moves two rows down, selects that
    // row on release. The row under the pointer shows the list's hover text colour; the press is
    // seen at its own position, so the hover reaches the other row only after the press's tick.
    // The release is seen where the pointer is at its tick: the list's selected text colour shows
    // on that row before the pointer leaves.
    // Rows from one pixel below the list's top edge, each band kept off the rows' borders.
    const auto row = [&](std::int32_t index) {
        return Box{kWorlds.x, kWorlds.y - 1 + kRow * index + 2, kWorlds.width, kRow - 4};
    };
    const Box firstRow = row(1);
    const Box secondRow = row(3);
    constexpr std::uint32_t kHoverText = 0xCC7744;
    constexpr std::uint32_t kSelectedText = 0xFFEE88;
    const auto hoveredOnly = [&](const Box& row, const Box& other) {
        return [&, row, other] {
            return capture() && countNear(row, kHoverText) > 10 && countNear(other, kHoverText) == 0;
        };
    };
    input.MoveTo(firstRow.MidX(), firstRow.MidY());
    ASSERT_TRUE(core::testing::WaitFor(hoveredOnly(firstRow, secondRow), std::chrono::seconds(10))) << client.Output();
    input.Press(1);
    input.MoveTo(secondRow.MidX(), secondRow.MidY());
    ASSERT_TRUE(core::testing::WaitFor(hoveredOnly(secondRow, firstRow), std::chrono::seconds(10))) << client.Output();
    input.Release(1);
    const auto selected = [&] { return capture() && countNear(secondRow, kSelectedText) > 10; };
    EXPECT_TRUE(core::testing::WaitFor(selected, std::chrono::seconds(10)))
        << "the click did not select the row\n" << client.Output();
    input.MoveTo(700, 650);

    // The wheel over the world list scrolls it.
    input.MoveTo(700, 650);
    ASSERT_TRUE(capture());
    const testing::WindowPixels unscrolled = *shown;
    input.MoveTo(kWorlds.MidX(), kWorlds.MidY());
    input.Click(5);
    const auto scrolled = [&] { return capture() && changedColumns(unscrolled, kWorlds).size() > 20; };
    EXPECT_TRUE(core::testing::WaitFor(scrolled, std::chrono::seconds(10)))
        << "the wheel did not scroll the world list\n" << client.Output();

    // The combo box opens its list below itself.
    ASSERT_TRUE(capture());
    const testing::WindowPixels closed = *shown;
    input.MoveTo(kPanelX + 110, kPanelY + 354 + 8);
    input.Click(1);
    const auto opened = [&] { return capture() && changedColumns(closed, kBelowCombo).size() > 100; };
    EXPECT_TRUE(core::testing::WaitFor(opened, std::chrono::seconds(10)))
        << "the combo box did not open\n" << client.Output();

    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// Signing in through the login interface with the device: the name and password typed into their
// fields, then a click on the play button, whose click hook runs the sign-in script. The login runs
// against the world's login server to the lobby and its world list; the password is in no output.
TEST_F(ClientEndToEndGlTest, TheSignInButtonSignsInWithTheTypedNameAndPassword)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), LoginKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    // The panel's children start at (336, 189); the fields are 170 and 202 down, the play button 60
    // down, 160 wide and centred across the panel.
    constexpr std::int32_t kPanelX = 324 + 12;
    constexpr std::int32_t kPanelY = 149 + 40;
    constexpr std::int32_t kFieldX = kPanelX + 110;
    constexpr std::int32_t kNameY = kPanelY + 170 + 12;
    constexpr std::int32_t kPasswordY = kPanelY + 202 + 12;
    constexpr std::int32_t kPlayY = kPanelY + 60 + 16;
    std::optional<testing::WindowPixels> shown;
    const auto drawn = [&] {
        shown = testing::CaptureWindow(1280, 720);
        return shown && shown->At(1, 1) == kLoginBackdrop &&
               std::find(shown->rgb.begin(), shown->rgb.end(), testworld::kFrameFillColour) != shown->rgb.end();
    };
    ASSERT_TRUE(core::testing::WaitFor(drawn, std::chrono::seconds(60))) << client.Output();
    // A field has the keyboard once its box looks different from before the click (the placeholder
    // gives way to the caret); a click the interface has not taken yet is given again.
    const auto focus = [&](std::int32_t y) {
        const testing::WindowPixels before = *testing::CaptureWindow(1280, 720);
        const auto changed = [&] {
            const std::optional<testing::WindowPixels> now = testing::CaptureWindow(1280, 720);
            if (!now)
                return false;
            for (std::int32_t row = y - 10; row < y + 10; ++row)
                for (std::int32_t x = kPanelX + 2; x < kPanelX + 218; ++x)
                    if (now->At(x, row) != before.At(x, row))
                        return true;
            return false;
        };
        testing::DeviceInput input(1280, 720);
        for (int attempt = 0; attempt < 3; ++attempt) {
            input.MoveTo(kFieldX, y);
            input.Click(1);
            if (core::testing::WaitFor(changed, std::chrono::seconds(5)))
                return true;
        }
        return false;
    };
    testing::DeviceInput input(1280, 720);
    ASSERT_TRUE(input.IsReady());
    // The text shows in the field: more changed columns than a blinking caret makes.
    const auto typeInto = [&](std::int32_t y, const std::u32string& text) {
        if (!focus(y))
            return false;
        const testing::WindowPixels before = *testing::CaptureWindow(1280, 720);
        input.Type(text);
        return core::testing::WaitFor(
            [&] {
                const std::optional<testing::WindowPixels> now = testing::CaptureWindow(1280, 720);
                if (!now)
                    return false;
                std::int32_t columns = 0;
                for (std::int32_t x = kPanelX + 2; x < kPanelX + 218; ++x)
                    for (std::int32_t row = y - 10; row < y + 10; ++row)
                        if (now->At(x, row) != before.At(x, row)) {
                            ++columns;
                            break;
                        }
                return columns >= 12;
            },
            std::chrono::seconds(20));
    };
    ASSERT_TRUE(typeInto(kNameY, U"tester")) << "the name field did not show the typed name\n" << client.Output();
    ASSERT_TRUE(typeInto(kPasswordY, U"tester-pass-1")) << "the password field did not show the typed password\n"
                                                        << client.Output();
    // On a loaded display the click can miss the client, as the field clicks above can: it goes
    // again, at most twice more, while no login reaches the world's login server.
    const auto loginSeen = [&world] { return !world.GetLoginServer().GetLogins().empty(); };
    for (int attempt = 0; attempt < 3 && !loginSeen(); ++attempt) {
        input.MoveTo(640, kPlayY);
        input.Click(1);
        core::testing::WaitFor(loginSeen, std::chrono::seconds(20));
    }
    EXPECT_TRUE(client.WaitForOutput("login 10 > 13 > 14 > 15 > 30 > 80 > 90 > 96 > 140 > 150", std::chrono::seconds(60)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("lobby reached", std::chrono::seconds(30))) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("main state 20", std::chrono::seconds(30))) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("world list: 3 worlds", std::chrono::seconds(30))) << client.Output();
    const auto logins = world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].userName, "tester");
    EXPECT_TRUE(logins[0].passwordMatches);
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
    EXPECT_EQ(client.Output().find("tester-pass-1"), std::string::npos);
}

// On the login screen a press on the marker runs the account script: the client enters the
// lobby-session state, and its lobby session keys a stream of its own with the world's login
// server, which reads the session message (the machine's record in it) and answers 2.
TEST_F(ClientEndToEndGlTest, PressingTheMarkerOpensALobbySession)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), LoginKeyEnvironment());
    ASSERT_TRUE(client.WaitForOutput("interfaces drawn by the 2-D renderer")) << client.Output();
    const std::int32_t x = testworld::kMarkerX + 20;
    const std::int32_t y = testworld::kMarkerY + 20;
    const auto marked = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        return shown && shown->At(x, y) == testworld::kMarkerColour;
    };
    ASSERT_TRUE(core::testing::WaitFor(marked, std::chrono::seconds(60))) << client.Output();
    testing::DeviceInput input(1280, 720);
    ASSERT_TRUE(input.IsReady());
    // A press the interface has not taken yet is given again.
    bool open = false;
    for (int attempt = 0; attempt < 4 && !open; ++attempt) {
        input.MoveTo(x, y);
        input.Click(1);
        open = client.WaitForOutput("lobby session open", std::chrono::seconds(5));
    }
    EXPECT_TRUE(open) << client.Output();
    const auto records = world.GetLoginServer().GetLogins();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].lobbySession);
    EXPECT_EQ(records[0].error, "");
    // The machine's record: this machine's memory, its renderer and its loaded driver's date.
    EXPECT_GT(records[0].memoryMb, 0u);
    EXPECT_FALSE(records[0].glRenderer.empty());
    EXPECT_GE(records[0].driverYear, 2000);
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// The options panel: a press on the first band of the group box steps the brightness from its
// default 2 to 3 through the option commands, and the client logs the set. The option is kept in
// the settings: started again on the same home folders, the next press steps it from 3 to 4.
TEST_F(ClientEndToEndGlTest, TheOptionsPanelSetsAClientOptionThatSurvivesARestart)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    const auto pressBand = [&](ClientProcess& client, const std::string& logged) {
        if (!client.WaitForOutput("interfaces drawn by the 2-D renderer"))
            return false;
        ColourBox band;
        const auto shown = [&] {
            const std::optional<testing::WindowPixels> pixels = testing::CaptureWindow(1280, 720);
            band = pixels ? FindColour(*pixels, testworld::kBandColours[0]) : ColourBox{};
            return band.IsFilled();
        };
        if (!core::testing::WaitFor(shown, std::chrono::seconds(60)))
            return false;
        testing::DeviceInput input(1280, 720);
        if (!input.IsReady())
            return false;
        // A press the interface has not taken yet is given again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            input.MoveTo((band.left + band.right) / 2, (band.top + band.bottom) / 2);
            input.Click(1);
            if (client.WaitForOutput(logged, std::chrono::seconds(5)))
                return true;
        }
        return false;
    };
    ClientProcess first(world.GetLauncherArguments(), PageHost(world), LoginKeyEnvironment());
    EXPECT_TRUE(pressBand(first, "Script option 5 (Brightness) set to 3, now 3")) << first.Output();
    ASSERT_EQ(first.Terminate(), 0) << first.Output();

    ClientProcess second(world.GetLauncherArguments(), PageHost(world), LoginKeyEnvironment(), first.HomePath());
    EXPECT_TRUE(pressBand(second, "Script option 5 (Brightness) set to 4, now 4")) << second.Output();
    EXPECT_EQ(second.Terminate(), 0) << second.Output();
}

// The item icon the login screen shows joins the icon list, which is saved; the next start, from
// the same home folders, lists it and draws it ahead of use before the interfaces ask for it.
TEST_F(ClientEndToEndGlTest, IconsShownInOneRunArePreloadedAtTheNextStart)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    ClientProcess first(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment());
    EXPECT_TRUE(first.WaitForOutput("item icons: 0 listed, preloaded in 1 frames")) << first.Output();
    EXPECT_TRUE(first.WaitForOutput("item icons: list of 1 saved", std::chrono::seconds(60))) << first.Output();
    ASSERT_EQ(first.Terminate(), 0) << first.Output();

    ClientProcess second(world.GetLauncherArguments(), PageHost(world), WorldKeyEnvironment(), first.HomePath());
    EXPECT_TRUE(second.WaitForOutput("item icons: 1 listed, preloaded in ")) << second.Output();
    EXPECT_EQ(second.Terminate(), 0) << second.Output();
}

// Alt and the grave key open the console of a client whose console was never open; on a loaded
// display the first keys can miss the client (as in the console test): they go again, at most twice
// more, while no greeting shows.
bool OpenConsoleByKeys(ClientProcess& client, testing::DeviceInput& input)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        input.PressKey(0xFFE9);
        input.TapKey(0x60);
        input.ReleaseKey(0xFFE9);
        if (client.WaitForOutput("[Console] Client Version: 945-1", std::chrono::seconds(10)))
            return true;
    }
    return false;
}

// Started as a launcher starts it, with the world's freshly minted sign-on tokens in its
// environment, the client signs in by itself: the login interface's load script sees the held token
// and starts a token login, which the web services turn into a one-time token the login server takes
// once. No token reaches any output.
TEST_F(ClientEndToEndGlTest, LauncherTokensSignInToTheLobbyUnattended)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    const testworld::WebPeer::Tokens tokens = world.GetWebPeer().MintTokens();
    std::vector<std::string> environment = LoginKeyEnvironment();
    environment.push_back("KV_ACCESS_TOKEN=" + tokens.access);
    environment.push_back("KV_REFRESH_TOKEN=" + tokens.refresh);
    // An output that plays nowhere: the lobby's cutscene is heard through the audio manager.
    environment.push_back("SDL_AUDIODRIVER=dummy");
    // The region the lobby's game view shows, as scripts/run names it.
    environment.push_back("SK2_TEST_REGION=" + testworld::DescribeRegion());
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), environment);
    EXPECT_TRUE(client.WaitForOutput("launcher tokens taken")) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("login 10 > 13 > 290 > 14 > 15 > 30 > 80 > 90 > 96 > 140 > 150"))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("lobby reached", std::chrono::seconds(30))) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("audio: sound 0 of archive 14 playing", std::chrono::seconds(30)))
        << client.Output();
    // The lobby's two model components (body and head, beside the swatch) draw their red box models
    // through the model programs, lit by the default sky light (the lit faces read about 98, 11, 26).
    std::int32_t redPixels = 0;
    const auto modelsDrawn = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        redPixels = 0;
        for (std::int32_t y = 40; y < 260; ++y)
            for (std::int32_t x = 150; x < 300; ++x) {
                const std::uint32_t colour = shown->At(x, y);
                if ((colour >> 16) > 80 && ((colour >> 8) & 0xFF) < 60 && (colour & 0xFF) < 60)
                    ++redPixels;
            }
        return redPixels >= 150;
    };
    EXPECT_TRUE(core::testing::WaitFor(modelsDrawn, std::chrono::seconds(30)))
        << redPixels << " red pixels\n" << client.Output();
    // The body's walk sequence poses it: the interface draws it with the program that moves
    // vertices by their bones.
    EXPECT_TRUE(client.WaitForOutput("interface models: a model drawn posed by its bones", std::chrono::seconds(30)))
        << client.Output();
    // The server's lobby script: the variable the swatch watches runs its change hook, and the
    // client acknowledges the six counted messages (root, mount, text, variable, colour, hidden flag).
    const std::string swatchHook = "change hook 21 runs on component " + std::to_string(testworld::kLobbyInterface) +
                                   ":" + std::to_string(testworld::kLobbySwatchComponent);
    EXPECT_TRUE(client.WaitForOutput(swatchHook, std::chrono::seconds(30))) << client.Output();
    const auto acknowledged = [&world] { return world.GetLoginServer().GetLastAcknowledged() >= 6; };
    EXPECT_TRUE(core::testing::WaitFor(acknowledged, std::chrono::seconds(30))) << client.Output();
    // The lobby's chat and social scripts reach the client's history and lists.
    EXPECT_TRUE(client.WaitForOutput("chat line 0 filed (type 3)", std::chrono::seconds(30))) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("social lists: 2 friends (1 online), 0 ignored", std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("server tables: 1 received", std::chrono::seconds(30))) << client.Output();
    // The lobby's card view opens the peer's feed and a card session, and its first draw of the top
    // card is reported as the impression; the card's label shows in white in the view's top band
    // (read from the window's top: the band is only as high as the font measures the line).
    const auto impression = [&world] { return !world.GetWebPeer().GetCardEvents().empty(); };
    EXPECT_TRUE(core::testing::WaitFor(impression, std::chrono::seconds(30))) << client.Output();
    // The top card by priority; the lobby may open twice as the server sets it up.
    const std::vector<std::string> events = world.GetWebPeer().GetCardEvents();
    EXPECT_FALSE(events.empty());
    EXPECT_EQ(events.empty() ? std::string() : events.front(), "impression welcome");
    const auto labelShown = [] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        std::int32_t white = 0;
        const std::int32_t left = 1280 - testworld::kLobbyCardInset - testworld::kLobbyCardWidth;
        for (std::int32_t y = 0; y < testworld::kLobbyCardInset + testworld::kLobbyCardHeight; ++y)
            for (std::int32_t x = left; x < left + testworld::kLobbyCardWidth; ++x)
                white += (shown->At(x, y) & 0xE0E0E0) == 0xE0E0E0;
        return white > 30;
    };
    EXPECT_TRUE(core::testing::WaitFor(labelShown, std::chrono::seconds(10))) << client.Output();
    // The card's image (one opaque pixel, stretched over the card below the band) is drawn in its
    // colour.
    std::int32_t imagePixels = 0;
    const auto imageShown = [&imagePixels] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        imagePixels = 0;
        const std::int32_t left = 1280 - testworld::kLobbyCardInset - testworld::kLobbyCardWidth;
        for (std::int32_t y = testworld::kLobbyCardInset; y < testworld::kLobbyCardInset + testworld::kLobbyCardHeight; ++y)
            for (std::int32_t x = left; x < left + testworld::kLobbyCardWidth; ++x) {
                const std::uint32_t pixel = shown->At(x, y);
                bool near = true;
                for (const std::uint32_t shift : {0u, 8u, 16u})
                    near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                            static_cast<std::int32_t>((testworld::kCardImageColour >> shift) & 0xFF)) <= 8;
                imagePixels += near;
            }
        return imagePixels > testworld::kLobbyCardWidth * testworld::kLobbyCardHeight / 4;
    };
    EXPECT_TRUE(core::testing::WaitFor(imageShown, std::chrono::seconds(10)))
        << imagePixels << " card image pixels\n" << client.Output();

    // The lobby's game view shows the region once it has loaded: the world drawn through the scene
    // view, post-processed and composited in the component's box, while the lobby's black shows
    // around it. Above the horizon, at the box's top left, the areas' day sky model (a deep blue:
    // blue above green above red, blue well above red, where the fog colour and an uncoloured sky
    // are grey), seen through the region's haze, which over the sky reaches only as far as the
    // sun's shadows and so leaves the sky's hue; below it the ground of the built squares, in the
    // region's grass floor colours (green above red and blue), along the box's bottom rows.
    EXPECT_TRUE(client.WaitForOutput("scene: loading ends", std::chrono::seconds(60))) << client.Output();
    // The frame update's status line showed the world's loading, by its stage, while the region came in.
    const std::string loadingOutput = client.Output();
    const auto stageShown = [&loadingOutput](const char* stage) {
        return loadingOutput.find(std::string("status: Pre-loading world... ") + stage + " ") != std::string::npos;
    };
    EXPECT_TRUE(stageShown("squares") || stageShown("terrain") || stageShown("lighting") || stageShown("scenery"))
        << loadingOutput;
    const std::int32_t viewLeft = 1280 - testworld::kLobbyGameViewInsetX - testworld::kLobbyGameViewWidth;
    const std::int32_t viewTop = 720 - testworld::kLobbyGameViewInsetY - testworld::kLobbyGameViewHeight;
    std::uint32_t viewColour = 0;
    std::uint32_t groundColour = 0;
    const auto worldShown = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        viewColour = shown->At(viewLeft + 2, viewTop + 2);
        const std::uint32_t r = viewColour >> 16, g = (viewColour >> 8) & 0xFF, b = viewColour & 0xFF;
        if (!(b > g && g > r && r > 0 && b >= r + 50) || shown->At(viewLeft - 3, viewTop + 20) != 0)
            return false;
        for (std::int32_t y = viewTop + testworld::kLobbyGameViewHeight - 40; y < viewTop + testworld::kLobbyGameViewHeight - 2;
             y += 9)
            for (std::int32_t x = viewLeft + 2; x < viewLeft + testworld::kLobbyGameViewWidth - 2; x += 31) {
                groundColour = shown->At(x, y);
                const std::uint32_t gr = groundColour >> 16, gg = (groundColour >> 8) & 0xFF, gb = groundColour & 0xFF;
                if (!(gg > gr && gg > gb))
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(core::testing::WaitFor(worldShown, std::chrono::seconds(30)))
        << "game view colour " << std::hex << viewColour << ", ground " << groundColour << "\n" << client.Output();
    // The view reaches as far as the region's selected draw distance and 1,024 beyond it (the
    // cameras' own default, 49152, only without a world).
    EXPECT_TRUE(std::regex_search(client.Output(), std::regex("game view: far plane (17408|33792|50176|66560)\\b")))
        << client.Output();
    // The haze the pictures were read through: the world's login script sets the volumetric lighting
    // to "Medium" (the device passes the effect's support test, so the option takes it), and the
    // effect marched at that level's half resolution in the frames of a second.
    EXPECT_NE(client.Output().find("Script option 27 (VolumetricLighting) set to 2, now 2"), std::string::npos)
        << client.Output();
    const std::regex hazeLine("volumetric haze: [1-9][0-9]* frames marched in the last second at half resolution");
    EXPECT_TRUE(client.WaitForOutputMatching(hazeLine, std::chrono::seconds(20))) << client.Output();
    // Through the haze the far ground fades: in each column the first grass below the sky is well
    // darker than the grass of the box's bottom rows (without haze it is nearly as bright).
    double hazeRatio = 0.0;
    const auto farGroundHazed = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        const auto brightness = [](std::uint32_t c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
        std::uint32_t far = 0, near = 0;
        const std::int32_t bottom = viewTop + testworld::kLobbyGameViewHeight - 3;
        for (std::int32_t x = viewLeft + 2; x < viewLeft + testworld::kLobbyGameViewWidth - 2; x += 7) {
            std::int32_t y = viewTop + 2;
            for (; y < bottom - 30; ++y) {
                const std::uint32_t c = shown->At(x, y);
                if (((c >> 8) & 0xFF) > ((c >> 16) & 0xFF) && ((c >> 8) & 0xFF) > (c & 0xFF))
                    break;
            }
            if (y >= bottom - 30)
                continue;
            far += brightness(shown->At(x, y + 1));
            near += brightness(shown->At(x, bottom));
        }
        hazeRatio = near > 0 ? static_cast<double>(far) / near : 0.0;
        return near > 0 && hazeRatio < 0.8;
    };
    EXPECT_TRUE(core::testing::WaitFor(farGroundHazed, std::chrono::seconds(20)))
        << "far to near ground " << hazeRatio << "\n" << client.Output();
    // Behind the ground the renderer's main sky is drawn from its map: the areas' sky box is built
    // and handed to the main sky, which draws its model in place of the fog colour's gradient.
    EXPECT_TRUE(client.WaitForOutput("sky: model of sky box " + std::to_string(testworld::kDaySkyBox) + " over "))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("sky: the game view's sky drawn from the environment's sky model")) << client.Output();
    // The squares that stay loaded around the walk's end capture their light probes (six faces,
    // read back, projected) and take the lighting.
    for (std::int32_t x = 50; x <= 51; ++x)
        for (std::int32_t z = 50; z <= 51; ++z)
            EXPECT_TRUE(client.WaitForOutput("light probe of square " + std::to_string(x) + ", " + std::to_string(z) +
                                                 ": 6 faces, read back after ",
                                             std::chrono::seconds(30)))
                << client.Output();
    // The probes see the world, not only the clear colour of their faces (the fog brightened by the
    // sky's brightness for captures): each square's DC terms stand well away from those of the clear
    // colour alone, their green further above their red than the clear colour's with the grass below.
    const std::regex probeLine("light probe of square (5[01]), (5[01]): 6 faces, read back after [0-9]+ frames, "
                               "DC ([0-9.]+) ([0-9.]+) ([0-9.]+); the fog colour alone gives ([0-9.]+) ([0-9.]+) "
                               "([0-9.]+); sky brightened by ([0-9.]+)");
    const std::string probeOutput = client.Output();
    std::int32_t probesChecked = 0;
    // Each square's last DC terms: the squares' suns differ in colour, and so does their light.
    std::map<std::string, std::array<double, 3>> squareLight;
    for (std::sregex_iterator line(probeOutput.begin(), probeOutput.end(), probeLine), end; line != end; ++line) {
        // What a capture of the clear colour alone would give: the fog's terms and the sky's
        // brightness added to each channel (a byte of brightness over 256, times 4 pi times the
        // constant basis function).
        const auto clearAlone = [&line](int channel) {
            return std::stod((*line)[6 + channel]) + std::stod((*line)[9]) * 255.0 / 256.0 * 12.566371 * 0.2820948;
        };
        double apart = 0.0;
        for (int channel = 0; channel < 3; ++channel)
            apart += std::abs(std::stod((*line)[3 + channel]) - clearAlone(channel));
        EXPECT_GT(apart, 0.05) << line->str();
        EXPECT_GT(std::stod((*line)[4]) - std::stod((*line)[3]), clearAlone(1) - clearAlone(0) + 0.1) << line->str();
        squareLight[(*line)[1].str() + ", " + (*line)[2].str()] = {std::stod((*line)[3]), std::stod((*line)[4]),
                                                                   std::stod((*line)[5])};
        ++probesChecked;
    }
    EXPECT_GE(probesChecked, 4) << probeOutput;
    EXPECT_EQ(squareLight.size(), 4u) << probeOutput;
    // Not one light for the whole region: the squares' terms lie well apart (neighbours whose suns
    // differ least may read nearly alike).
    double widest = 0.0;
    std::string squaresRead;
    for (auto a = squareLight.begin(); a != squareLight.end(); ++a) {
        squaresRead += a->first + ": " + std::to_string(a->second[0]) + " " + std::to_string(a->second[1]) + " " +
                       std::to_string(a->second[2]) + "\n";
        for (auto b = std::next(a); b != squareLight.end(); ++b) {
            double apart = 0.0;
            for (int channel = 0; channel < 3; ++channel)
                apart += std::abs(a->second[channel] - b->second[channel]);
            widest = std::max(widest, apart);
        }
    }
    EXPECT_GT(widest, 0.05) << squaresRead;
    // The frame step captures faces while the world loads (render flag 4 clear) as well.
    EXPECT_TRUE(client.WaitForOutput("light probes: faces captured while the world loads", std::chrono::seconds(5)))
        << client.Output();
    // The brazier the walk ends before carries the world's fire: its particle system is made by the
    // renderer's particle manager, updated each frame and collected into the game view.
    EXPECT_TRUE(client.WaitForOutput("world particle systems: 1 placed, 0 waiting for their definitions, 1 in view",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("particles: 1 live systems (1 active), 0 attached sets, ", std::chrono::seconds(10)))
        << client.Output();
    // The fire's material reaches the particle programs: the renderer's frame step loads its flame
    // texture from the texture archives into a material atlas, its emitters take the material's
    // atlas slot and their particles are drawn, flame-yellow in the game view (bright red at least
    // green, green well above blue: neither the fog, the grass, the smoke nor the rose-red scenery).
    const std::regex fireDrawnLine("particles: 1 live systems \\(1 active\\), 0 attached sets, [0-9]+ particles; "
                                   "[1-9][0-9]* batches and [1-9][0-9]* particles drawn per frame");
    EXPECT_TRUE(client.WaitForOutputMatching(fireDrawnLine, std::chrono::seconds(20))) << client.Output();
    // The game view's pixels of the window's picture whose (r, g, b) the test picks; -1 without a
    // picture.
    const auto countViewPixels = [&](const auto& picked) {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return -1;
        std::int32_t count = 0;
        for (std::int32_t y = viewTop; y < viewTop + testworld::kLobbyGameViewHeight; ++y)
            for (std::int32_t x = viewLeft; x < viewLeft + testworld::kLobbyGameViewWidth; ++x) {
                const std::uint32_t colour = shown->At(x, y);
                count += picked(static_cast<std::int32_t>((colour >> 16) & 0xFF),
                                static_cast<std::int32_t>((colour >> 8) & 0xFF), static_cast<std::int32_t>(colour & 0xFF));
            }
        return count;
    };
    std::int32_t firePixels = 0;
    const auto fireShown = [&] {
        firePixels = countViewPixels([](std::int32_t r, std::int32_t g, std::int32_t b) {
            return r > 200 && g > 120 && r >= g && g > b + 30;
        });
        return firePixels >= 20;
    };
    EXPECT_TRUE(core::testing::WaitFor(fireShown, std::chrono::seconds(20)))
        << firePixels << " fire pixels\n" << client.Output();
    // The region's scenery stands on that ground: its rose-red box models, drawn through the
    // geometry and forward passes, show in the view (neither the fog, the grass nor the sand is
    // that red).
    std::int32_t sceneryPixels = 0;
    const auto sceneryShown = [&] {
        sceneryPixels = countViewPixels(
            [](std::int32_t r, std::int32_t g, std::int32_t b) { return r > 150 && r > g + 60 && r > b + 40; });
        return sceneryPixels >= 100;
    };
    EXPECT_TRUE(core::testing::WaitFor(sceneryShown, std::chrono::seconds(30)))
        << sceneryPixels << " scenery pixels\n" << client.Output();
    // The boxes are drawn with the crate material: its texture is loaded into a material atlas, the
    // forward programs sample it at the material's slot, and its dark seams cross the rose faces
    // (a dark red that neither the grass, the sand, the fog nor a shaded box face shows).
    const std::regex atlasDrawsLine("waiting for programs, [1-9][0-9]* with their material atlas");
    EXPECT_TRUE(client.WaitForOutputMatching(atlasDrawsLine, std::chrono::seconds(20))) << client.Output();
    std::int32_t seamPixels = 0;
    const auto seamsShown = [&] {
        seamPixels = countViewPixels([](std::int32_t r, std::int32_t g, std::int32_t b) {
            return r >= 12 && r < 90 && g < 35 && b < 45 && r > g + 10;
        });
        return seamPixels >= 30;
    };
    EXPECT_TRUE(core::testing::WaitFor(seamsShown, std::chrono::seconds(20)))
        << seamPixels << " crate seam pixels\n" << client.Output();
    // The yard's paving names the renderer's paving material: the lake square's build places it in
    // a material atlas, and the ground is drawn sampling that atlas.
    const std::regex pavingPlacedLine("square \\(51, 51\\): level [0-9], 1 level, [0-9]+ triangles, [0-9]+ water bodies, "
                                      "atlas materials: level 0: " +
                                      std::to_string(testworld::kPavingMaterial) + " at cell [0-9]+,");
    EXPECT_TRUE(client.WaitForOutputMatching(pavingPlacedLine, std::chrono::seconds(20))) << client.Output();
    const std::regex groundAtlasLine("reused; [1-9][0-9]* drawn with their floors' material atlas;");
    EXPECT_TRUE(client.WaitForOutputMatching(groundAtlasLine, std::chrono::seconds(20))) << client.Output();
    // The lake's zone names its environment, whose normal maps and foam the water patch loads
    // through the texture manager; its lit draws sample the normal maps.
    const std::regex normalMappedLine("; [1-9][0-9]* water draws with normal maps");
    EXPECT_TRUE(client.WaitForOutputMatching(normalMappedLine, std::chrono::seconds(20))) << client.Output();
    // The first square's steady lamp stands before the camera beside a scenery box: its warm light
    // brightens the ground around its foot far above the unlit ground of the view's bottom rows
    // (whose shade follows the environment's blend), drawn through the square's light grid; and a
    // shadow light's six faces are drawn. Neither the fog, the sand nor the rose-red boxes are
    // that much redder and greener than the grass.
    EXPECT_TRUE(client.WaitForOutput("point-light shadow faces: 6 drawn", std::chrono::seconds(30))) << client.Output();
    std::int32_t lampPixels = 0;
    const auto lampLightShown = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        std::uint32_t sum[3] = {0, 0, 0};
        std::uint32_t samples = 0;
        for (std::int32_t y = viewTop + testworld::kLobbyGameViewHeight - 20; y < viewTop + testworld::kLobbyGameViewHeight - 2; ++y)
            for (std::int32_t x = viewLeft + 2; x < viewLeft + testworld::kLobbyGameViewWidth - 2; x += 7) {
                const std::uint32_t colour = shown->At(x, y);
                sum[0] += (colour >> 16) & 0xFF;
                sum[1] += (colour >> 8) & 0xFF;
                sum[2] += colour & 0xFF;
                ++samples;
            }
        const std::uint32_t groundR = sum[0] / samples, groundG = sum[1] / samples;
        lampPixels = 0;
        for (std::int32_t y = viewTop; y < viewTop + testworld::kLobbyGameViewHeight; ++y)
            for (std::int32_t x = viewLeft; x < viewLeft + testworld::kLobbyGameViewWidth; ++x) {
                const std::uint32_t colour = shown->At(x, y);
                const std::uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
                lampPixels += r > groundR + 50 && g > groundG + 40 && b + 30 < std::min(r, g);
            }
        return lampPixels >= 100;
    };
    EXPECT_TRUE(core::testing::WaitFor(lampLightShown, std::chrono::seconds(30)))
        << lampPixels << " lamp-lit pixels\n" << client.Output();
    // The box beside the lamp takes its light too, through the box's square's light grid: the side
    // turned to the lamp shows in a bright rose, far above the box's own shade, and white-pink where
    // the sky's light beneath it saturates the red (without point light the box is one flat rose, at
    // most about 225, 90, 128, and its lamp side darker still).
    std::int32_t litBoxPixels = 0;
    const auto boxLit = [&] {
        litBoxPixels = countViewPixels(
            [](std::int32_t r, std::int32_t g, std::int32_t b) {
                return b > g && ((r > 230 && r > g + 100) || (r > 250 && g > 150));
            });
        return litBoxPixels >= 20;
    };
    EXPECT_TRUE(core::testing::WaitFor(boxLit, std::chrono::seconds(10)))
        << litBoxPixels << " lamp-lit box pixels\n" << client.Output();
    // And the box casts the lamp's shadow on the ground beside it: where it begins, the lamp's light
    // ends at once, a step in warmth (r + g - 2b) of 60 or more between grass pixels two apart on
    // several rows. Unshadowed, the light fades smoothly (steps of 20 at most), and the edges of the
    // sun's shadows are smaller steps (about 40, their side under the square's dim probe light).
    // Grass is green: at least its red and 20 above its blue.
    std::int32_t shadowEdgeRows = 0;
    const auto lampShadowShown = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        const auto grass = [](std::uint32_t c) {
            const std::int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            return g >= r && g >= b + 20 && g < 0xF0;
        };
        const auto warmth = [](std::uint32_t c) {
            return static_cast<std::int32_t>((c >> 16) & 0xFF) + static_cast<std::int32_t>((c >> 8) & 0xFF) -
                   2 * static_cast<std::int32_t>(c & 0xFF);
        };
        shadowEdgeRows = 0;
        for (std::int32_t y = viewTop; y < viewTop + testworld::kLobbyGameViewHeight; ++y) {
            bool edge = false;
            for (std::int32_t x = viewLeft; x + 2 < viewLeft + testworld::kLobbyGameViewWidth && !edge; ++x) {
                const std::uint32_t near = shown->At(x, y), far = shown->At(x + 2, y);
                edge = grass(near) && grass(far) && std::abs(warmth(near) - warmth(far)) >= 60;
            }
            shadowEdgeRows += edge;
        }
        return shadowEdgeRows >= 3;
    };
    EXPECT_TRUE(core::testing::WaitFor(lampShadowShown, std::chrono::seconds(10)))
        << shadowEdgeRows << " rows with the lamp's shadow edge\n" << client.Output();

    // The lobby's minimap shows the region from above with the local player's white 4 x 4 square at
    // its centre, on the region's grass drawn top-down by the squares' terrain (green above red and
    // blue on a ring around the player); the minimap's corner lies outside the loaded squares (black).
    const std::int32_t mapLeft = testworld::kLobbyMiniMapInsetX;
    const std::int32_t mapTop = 720 - testworld::kLobbyMiniMapInsetY - testworld::kLobbyMiniMapSide;
    const std::int32_t mapCentre = testworld::kLobbyMiniMapSide / 2;
    std::uint32_t mapGround = 0;
    const auto playerShown = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        std::int32_t white = 0;
        for (std::int32_t y = mapCentre - 4; y < mapCentre + 4; ++y)
            for (std::int32_t x = mapCentre - 4; x < mapCentre + 4; ++x)
                white += (shown->At(mapLeft + x, mapTop + y) & 0xFFFFFF) == 0xFFFFFF;
        if (white != 16 || shown->At(mapLeft + 10, mapTop + 10) != 0)
            return false;
        for (std::int32_t dy = -8; dy <= 8; dy += 8)
            for (std::int32_t dx = -8; dx <= 8; dx += 8) {
                if (dx == 0 && dy == 0)
                    continue;
                mapGround = shown->At(mapLeft + mapCentre + dx, mapTop + mapCentre + dy);
                const std::uint32_t r = (mapGround >> 16) & 0xFF, g = (mapGround >> 8) & 0xFF, b = mapGround & 0xFF;
                if (!(g > r && g > b))
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(core::testing::WaitFor(playerShown, std::chrono::seconds(30)))
        << "minimap ground " << std::hex << mapGround << "\n" << client.Output();

    // In the lobby a console line that names no client command goes to the server (message 50),
    // whose answer (message 140) the console runs: it names no command either and is reported.
    testing::DeviceInput input(1280, 720);
    ASSERT_TRUE(input.IsReady());
    ASSERT_TRUE(OpenConsoleByKeys(client, input)) << client.Output();
    input.Type(U"devhello 12");
    input.TapKey(0xFF0D);
    const auto forwarded = [&world] { return !world.GetLoginServer().GetConsoleLines().empty(); };
    EXPECT_TRUE(core::testing::WaitFor(forwarded, std::chrono::seconds(10))) << client.Output();
    const auto lines = world.GetLoginServer().GetConsoleLines();
    EXPECT_EQ(lines.empty() ? std::string() : lines.front().text, "devhello 12");
    EXPECT_TRUE(client.WaitForOutput("[Console] Unknown developer command: devhello")) << client.Output();
    const auto logins = world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].tokenAccepted);
    const auto requests = world.GetWebPeer().GetRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path.substr(requests[0].path.rfind('/')), "/check_token");
    EXPECT_EQ(requests[1].path.substr(requests[1].path.rfind('/')), "/play");
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
    const std::string output = client.Output();
    for (const std::string& secret : {tokens.access, tokens.refresh, logins[0].oneTimeToken})
        EXPECT_EQ(output.find(secret), std::string::npos);
}

// Signed in by its launcher tokens, a client in the lobby of the test world's region.
struct LobbyClientRun {
    std::vector<std::string> environment;
    explicit LobbyClientRun(testworld::TestWorld& world)
    {
        const testworld::WebPeer::Tokens tokens = world.GetWebPeer().MintTokens();
        environment = LoginKeyEnvironment();
        environment.push_back("KV_ACCESS_TOKEN=" + tokens.access);
        environment.push_back("KV_REFRESH_TOKEN=" + tokens.refresh);
        environment.push_back("SDL_AUDIODRIVER=dummy");
        environment.push_back("SK2_TEST_REGION=" + testworld::DescribeRegion());
    }
};

// Clicks the lobby's play button until the client enters the game world (at most three times: on a
// loaded display the first click can miss). The button lies in the lobby's inner layer (centred,
// 12000/16384 of the width, padded by 10, 50 from the top), beside the website button.
bool ClickPlay(ClientProcess& client)
{
    const std::int32_t innerLeft = (1280 - 1280 * 12000 / 16384) / 2 + 10;
    const std::int32_t innerTop = 50 + 10;
    const std::int32_t playX = innerLeft + testworld::kLobbyPlayX + testworld::kLobbyPlayWidth / 2;
    const std::int32_t playY = innerTop + 168 + testworld::kLobbyPlayHeight / 2;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!testing::ClickWindow(1280, 720, playX, playY, 1))
            return false;
        if (client.WaitForOutput("(game world, result 2)", std::chrono::seconds(20)))
            return true;
    }
    return false;
}

// Signed in by its launcher tokens, a click on the lobby's play button logs the client in to the
// game world: the local player entity is made and the follow camera takes it, so the lobby's game
// view shows the world around the player in place of the region walk; the game peer's NPCs come
// into view with their definition, and the world panel lists the player group and the first NPC.
// In the world the console's server actions and its wheel teleport read the local player, displayfps
// shows the network panel under the frame-rate panels, and the server's actions 1 and 10 switch the
// overlays off and on.
TEST_F(ClientEndToEndGlTest, ThePlayButtonEntersTheGameWorld)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    const testworld::WebPeer::Tokens tokens = world.GetWebPeer().MintTokens();
    std::vector<std::string> environment = LoginKeyEnvironment();
    environment.push_back("KV_ACCESS_TOKEN=" + tokens.access);
    environment.push_back("KV_REFRESH_TOKEN=" + tokens.refresh);
    environment.push_back("SDL_AUDIODRIVER=dummy");
    environment.push_back("SK2_TEST_REGION=" + testworld::DescribeRegion());
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), environment);
    ASSERT_TRUE(client.WaitForOutput("lobby reached")) << client.Output();
    // The lobby's NPC body plays the walk sequence through the animator's sequence playback.
    EXPECT_TRUE(client.WaitForOutput("Interface model sequence " + std::to_string(testworld::kWalkSequence) +
                                         ": frame 0 -> ",
                                     std::chrono::seconds(30)))
        << client.Output();
    ASSERT_TRUE(client.WaitForOutput("scene: loading ends", std::chrono::seconds(60))) << client.Output();
    // The loaded graphics options reach the samplers, the texture manager and depth of field.
    for (const char* applied : {"textures: anisotropy ", "textures: texture quality ", "depth of field: far blur from "})
        EXPECT_TRUE(client.WaitForOutput(applied)) << applied << "\n" << client.Output();

    // The lobby's game view while the stand-in walker leads it: every eighth pixel of the box.
    const std::int32_t viewLeft = 1280 - testworld::kLobbyGameViewInsetX - testworld::kLobbyGameViewWidth;
    const std::int32_t viewTop = 720 - testworld::kLobbyGameViewInsetY - testworld::kLobbyGameViewHeight;
    const auto sampleView = [&]() -> std::optional<std::vector<std::uint32_t>> {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return std::nullopt;
        std::vector<std::uint32_t> samples;
        for (std::int32_t y = viewTop + 2; y < viewTop + testworld::kLobbyGameViewHeight - 2; y += 8)
            for (std::int32_t x = viewLeft + 2; x < viewLeft + testworld::kLobbyGameViewWidth - 2; x += 8)
                samples.push_back(shown->At(x, y) & 0xFFFFFF);
        return samples;
    };
    std::vector<std::uint32_t> lobbyView;
    const auto lobbyViewShown = [&] {
        const std::optional<std::vector<std::uint32_t>> samples = sampleView();
        if (!samples)
            return false;
        lobbyView = *samples;
        return std::count(lobbyView.begin(), lobbyView.end(), 0u) < static_cast<std::ptrdiff_t>(lobbyView.size() / 10);
    };
    ASSERT_TRUE(core::testing::WaitFor(lobbyViewShown, std::chrono::seconds(30))) << client.Output();
    // Its picture is tone mapped: the scene's luminance is measured and the exposure follows it over
    // the frames.
    EXPECT_TRUE(client.WaitForOutput("post effects equirectangular, depth of field, tone mapping, FXAA, outline "
                                     "and shadow (tone mapping on)"))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("post-process: the exposure adapts to the scene's luminance (compute)"))
        << client.Output();

    ASSERT_TRUE(ClickPlay(client)) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("main state 20 -> 30")) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("scene: the camera follows the local player at (", std::chrono::seconds(30)))
        << client.Output();
    // The follow camera's first angles go to the server (message 108): a pitch in the clamped range.
    const auto cameraReported = [&world] {
        const auto reports = world.GetLoginServer().GetCameraReports();
        return !reports.empty() && reports.front().first >= 128 && reports.front().first <= 384 &&
               reports.front().second < 2048;
    };
    EXPECT_TRUE(core::testing::WaitFor(cameraReported, std::chrono::seconds(20))) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("players in view: 1", std::chrono::seconds(30))) << client.Output();
    // The world's start places effects: the zone update's projectile and spot animation, the hint on
    // the ground near the local player (message 11) and the tile path from its tile (message 49);
    // once the NPCs are there, a hint over the first and a projectile from it to the second, which
    // flies long. The scene tick logs the effect lists' counts as they change.
    const auto effectsLogged = [&client](const char* pattern) {
        const std::string output = client.Output();
        return std::regex_search(output, std::regex(std::string("effects: ") + pattern));
    };
    for (const char* pattern : {"[1-9][0-9]* projectiles,", "[0-9]+ projectiles, [1-9][0-9]* spot animations",
                                ".* world markers, [12] hints, 1 tile paths",
                                "[1-9][0-9]* projectiles, .* world markers, 2 hints, 1 tile paths"})
        EXPECT_TRUE(core::testing::WaitFor([&] { return effectsLogged(pattern); }, std::chrono::seconds(30)))
            << pattern << "\n" << client.Output();
    // Last of those the server sets a head icon of the first NPC (message 159).
    EXPECT_TRUE(client.WaitForOutput("npcs: NPC " + std::to_string(testworld::kWorldFirstNpcIndex) + " head icon " +
                                         std::to_string(testworld::kWorldNpcOverrideEntry) + " set to picture " +
                                         std::to_string(testworld::kHeadIconFrame) + " of sprite set " +
                                         std::to_string(testworld::kHeadIconSet),
                                     std::chrono::seconds(30)))
        << client.Output();
    // The ground hint's companion (the local player carries it toward the hint) and the tile path's
    // tiles take their model file, and the game view draws them.
    for (const char* kind : {"hint companion", "tile path"})
        EXPECT_TRUE(client.WaitForOutput(std::string("effects: the game view draws a ") + kind,
                                         std::chrono::seconds(30)))
            << kind << "\n" << client.Output();
    // The NPCs' projectile builds its graphic's own model, plays the graphic's sequence on it and
    // the game view draws it; the model's fire attachment carries a particle system of the
    // renderer's manager (its model prepared for animation each frame), drawn with it.
    for (const std::string& line :
         {"projectile: effect " + std::to_string(testworld::kWorldProjectileGraphic) + " model built (model " +
              std::to_string(testworld::kProjectileModel) + ", sequence " +
              std::to_string(testworld::kLoopingSequence) + ")",
          std::string("projectile: the game view draws a projectile's model"),
          "projectile attachment: effect " + std::to_string(testworld::kParticleFire) + " carries a particle system",
          "projectile attachment: the game view draws effect " + std::to_string(testworld::kParticleFire) +
              "'s particles"})
        EXPECT_TRUE(client.WaitForOutput(line, std::chrono::seconds(30))) << line << "\n" << client.Output();
    // The projectile flying back plays nothing: its model, prepared in its rest pose each frame,
    // still carries its fountain attachment's system, drawn with it.
    for (const std::string& line :
         {"projectile: effect " + std::to_string(testworld::kWorldStillProjectileGraphic) + " model built (model " +
              std::to_string(testworld::kStillProjectileModel) + ", sequence -1)",
          "projectile attachment: effect " + std::to_string(testworld::kParticleFountain) + " carries a particle system",
          "projectile attachment: the game view draws effect " + std::to_string(testworld::kParticleFountain) +
              "'s particles"})
        EXPECT_TRUE(client.WaitForOutput(line, std::chrono::seconds(30))) << line << "\n" << client.Output();
    // The world map (opened on the region's area in the lobby's map frame) loads around the local
    // player once the game world has one: the player stands on the region's centre tile.
    const std::string centreTile = std::to_string(testworld::kWorldRegionCentreChunk * 8);
    EXPECT_TRUE(client.WaitForOutput("world map: area " + std::to_string(testworld::kWorldMapArea) + " \"",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("\" loaded around tile (" + centreTile + ", " + centreTile + "), level 0, zoom " +
                                     std::to_string(testworld::kWorldMapZoom) + "%"))
        << client.Output();
    // The game world's variable reset asks for status reports and the world panel's script starts
    // them: the first one, complete, reaches the web peer's sink a second later.
    const auto reported = [&world] { return world.GetWebPeer().GetStatusReportCount() > 0; };
    EXPECT_TRUE(core::testing::WaitFor(reported, std::chrono::seconds(30))) << client.Output();
    const std::string report = world.GetWebPeer().GetFirstStatusReport();
    for (const char* member : {"\"data\":{", "\"timestamp\":\"", "\"username\":\""})
        EXPECT_NE(report.find(member), std::string::npos) << member << " in " << report;
    EXPECT_EQ(report.find("\"username\":\"\""), std::string::npos) << report;
    EXPECT_TRUE(client.WaitForOutput("npcs in view: " + std::to_string(testworld::kWorldNpcCount),
                                     std::chrono::seconds(30)))
        << client.Output();
    const std::string binding = "npc " + std::to_string(testworld::kWorldFirstNpcIndex) + " bound to definition " +
                                std::to_string(testworld::kWorldNpcDefinition) + " \"" + testworld::kWorldNpcName + "\"";
    EXPECT_TRUE(client.WaitForOutput(binding, std::chrono::seconds(30))) << client.Output();
    // Bound NPCs and the players sound their ambient sounds around the local player: loops on
    // channel 11 in the ambient group.
    for (const std::int32_t ambient : {testworld::kNpcAmbientSound, testworld::kWorldPlayerAmbientSound})
        EXPECT_TRUE(client.WaitForOutput("audio: sound " + std::to_string(ambient) +
                                             " of archive 14 playing (group 13, channel 11)",
                                         std::chrono::seconds(30)))
            << ambient << "\n" << client.Output();
    // Scenery loops play on channel 1 of group 15: the chime's from its own entity, the humming
    // box's from the scenery group it is batched into; the chime's random sound on channel 2 of
    // group 14.
    for (const std::int32_t loop : {testworld::kBrazierLoopSound, testworld::kHummingSound})
        EXPECT_TRUE(client.WaitForOutput("audio: sound " + std::to_string(loop) +
                                             " of archive 14 playing (group 15, channel 1)",
                                         std::chrono::seconds(30)))
            << loop << "\n" << client.Output();
    EXPECT_TRUE(client.WaitForOutput("audio: sound " + std::to_string(testworld::kChimeRandomSound) +
                                     " of archive 14 playing (group 14, channel 2)"))
        << client.Output();
    // The humming box's embers rise from the merged model of its scenery group: its emitter
    // attachment feeds an attached set of the renderer's particle manager, drawn with the group.
    const std::regex emberGroup("scenery group of [0-9]+ objects: its merged model's attachments feed 1 emitter and "
                                "0 effect particle systems");
    EXPECT_TRUE(client.WaitForOutputMatching(emberGroup, std::chrono::seconds(30)))
        << client.Output();
    const std::regex emberDrawn("scenery group of [0-9]+ objects: the game view draws the particles of its merged model");
    EXPECT_TRUE(client.WaitForOutputMatching(emberDrawn, std::chrono::seconds(30)))
        << client.Output();
    // The environment's sun shadow strength reaches the sun's shadows.
    EXPECT_TRUE(client.WaitForOutput("sun shadows: strength 1.00 over 0 ms")) << client.Output();
    // The sun's cascades leave out casters the game view's occlusion grid hides, once that grid has
    // come back from the view's depth.
    const std::regex cascadesTested("sun shadow cascades: [0-9]+ drawn in the last second, [1-9][0-9]* against "
                                    "the view's occlusion grid");
    EXPECT_TRUE(client.WaitForOutputMatching(cascadesTested, std::chrono::seconds(30)))
        << client.Output();
    // The game camera follows the local player: the stipple cutout's constants follow it.
    EXPECT_TRUE(client.WaitForOutput("game view: the stipple cutout follows the local player")) << client.Output();
    // Each animation update lights the NPC's model from the map square it stands in.
    EXPECT_TRUE(client.WaitForOutput("npc " + std::to_string(testworld::kWorldFirstNpcIndex) +
                                         " takes the lighting of square (",
                                     std::chrono::seconds(30)))
        << client.Output();
    // The jointed figure beside the chime plays its definition's animation on its own model.
    EXPECT_TRUE(client.WaitForOutput("scenery " + std::to_string(testworld::kAnimatedScenery) + " on tile (" +
                                         std::to_string(testworld::kHummingSquare * 64 + testworld::kAnimatedTileX) +
                                         ", " +
                                         std::to_string(testworld::kHummingSquare * 64 + testworld::kAnimatedTileZ) +
                                         ") plays sequence " + std::to_string(testworld::kSkeletalSequence),
                                     std::chrono::seconds(30)))
        << client.Output();
    // Merged scenery lights each member from the tiles it stands on.
    const std::regex tileLights(
        "scenery square \\(51, 51\\): [1-9][0-9]* merged models light by their members' tiles");
    EXPECT_TRUE(client.WaitForOutputMatching(tileLights, std::chrono::seconds(30)))
        << client.Output();
    // The merges of the square's scenery test materials against the device's atlas layout: the
    // test world's materials all share one atlas.
    const std::regex atlasTested("scenery square 51,51: placements [0-9]+ -> batches [1-9][0-9]*, .*, atlas refusals 0");
    EXPECT_TRUE(client.WaitForOutputMatching(atlasTested, std::chrono::seconds(30)))
        << client.Output();
    // The scenery of the squares takes its square's lighting each tick, as the terrain and the NPCs do.
    EXPECT_TRUE(client.WaitForOutput("scenery of square (51, 51) takes the square's lighting",
                                     std::chrono::seconds(30)))
        << client.Output();
    // Scenery steps only in the built squares around the focus square, the player's.
    const std::regex sceneryTicks("scenery ticks in [1-9] squares around square \\(51, 51\\)");
    EXPECT_TRUE(client.WaitForOutputMatching(sceneryTicks, std::chrono::seconds(30)))
        << client.Output();
    // The NPCs walk their loops: the first one's route steps are logged.
    EXPECT_TRUE(client.WaitForOutput("npc " + std::to_string(testworld::kWorldFirstNpcIndex) + " level 0 at (",
                                     std::chrono::seconds(30)))
        << client.Output();
    // The zone update's lantern oil lies with the coins on the zone's item tile: the pile takes the
    // item's model, stands on the ground and goes into the game view's draw list.
    const std::string pileTile = std::to_string(testworld::kWorldZoneFirstTile + testworld::kWorldZoneItemTile);
    EXPECT_TRUE(client.WaitForOutput("ground items: pile at tile (0, " + pileTile + ", " + pileTile +
                                         ") placed at height ",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("ground items: the game view draws a pile", std::chrono::seconds(30)))
        << client.Output();
    // The scene tick lists the placed copies; the game view prepares them, each taking the light of
    // the square it stands in.
    EXPECT_TRUE(client.WaitForOutput(" lit by their square", std::chrono::seconds(30))) << client.Output();
    // Ground and models draw with their square's probe light: each second the game view counts the
    // draws that took their own square's light (terrain patches, and the entity and pile models
    // beside them) and gives the focus square's light on the ground, which has left the default sky
    // light (0.474 0.694 1.005) for its probe's capture.
    const std::regex irradianceLine("irradiance: ([0-9]+) draws lit by their square's light in the last second, "
                                    "([0-9]+) of them terrain; the focus square's light from above "
                                    "(-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)");
    const auto probeLit = [&] {
        const std::string output = client.Output();
        for (auto line = std::sregex_iterator(output.begin(), output.end(), irradianceLine);
             line != std::sregex_iterator(); ++line) {
            const long draws = std::stol((*line)[1]), terrain = std::stol((*line)[2]);
            const double defaultLight[3] = {0.474, 0.694, 1.005};
            bool captured = false;
            // The probe faces show the sky brightened for the capture: from above the light is at
            // least 0.3 in every channel (the fog's dark gradient alone gave about 0.11 0.18 0.18).
            bool skyLit = true;
            for (int c = 0; c < 3; ++c) {
                captured = captured || std::abs(std::stod((*line)[3 + c]) - defaultLight[c]) > 0.05;
                skyLit = skyLit && std::stod((*line)[3 + c]) >= 0.3;
            }
            if (terrain > 0 && draws > terrain && captured && skyLit)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(core::testing::WaitFor(probeLit, std::chrono::seconds(30))) << client.Output();
    // The local player's model draws measure with occlusion queries how much of it the world
    // hides: standing in the open under the following camera, it reads as in view.
    const std::string visibilityLine = "local player visibility: mean ";
    EXPECT_TRUE(client.WaitForOutput(visibilityLine, std::chrono::seconds(30))) << client.Output();
    {
        const std::string output = client.Output();
        const std::size_t at = output.find(visibilityLine);
        const double mean = at == std::string::npos ? 0.0 : std::atof(output.c_str() + at + visibilityLine.size());
        EXPECT_GE(mean, 0.9) << output.substr(at == std::string::npos ? 0 : at, 160);
    }

    // The game view now shows the world around the local player: drawn (not black) and changed
    // from the walker's view (a twentieth of the samples at least: the player's surroundings can look
    // much like the walk's last view; the models below show the world itself).
    std::size_t changed = 0;
    const auto worldViewShown = [&] {
        const std::optional<std::vector<std::uint32_t>> samples = sampleView();
        if (!samples || samples->size() != lobbyView.size())
            return false;
        changed = 0;
        std::size_t black = 0;
        for (std::size_t i = 0; i < samples->size(); ++i) {
            const std::uint32_t a = (*samples)[i], b = lobbyView[i];
            black += a == 0;
            for (const std::uint32_t shift : {0u, 8u, 16u}) {
                const std::int32_t da = static_cast<std::int32_t>((a >> shift) & 0xFF);
                const std::int32_t db = static_cast<std::int32_t>((b >> shift) & 0xFF);
                if (std::abs(da - db) > 24) {
                    ++changed;
                    break;
                }
            }
        }
        return black < samples->size() / 10 && changed > samples->size() / 20;
    };
    EXPECT_TRUE(core::testing::WaitFor(worldViewShown, std::chrono::seconds(30)))
        << changed << " of " << lobbyView.size() << " samples changed\n" << client.Output();

    // The NPCs take hits now and then: the HUD draws a health bar (its fill's or its background's
    // colour) over one of them in the game view.
    std::size_t barPixels = 0;
    const auto healthBarShown = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        const auto near = [](std::uint32_t a, std::uint32_t b) {
            for (const std::uint32_t shift : {0u, 8u, 16u}) {
                if (std::abs(static_cast<std::int32_t>((a >> shift) & 0xFF) - static_cast<std::int32_t>((b >> shift) & 0xFF)) > 8)
                    return false;
            }
            return true;
        };
        barPixels = 0;
        for (std::int32_t y = viewTop; y < viewTop + testworld::kLobbyGameViewHeight; ++y)
            for (std::int32_t x = viewLeft; x < viewLeft + testworld::kLobbyGameViewWidth; ++x) {
                const std::uint32_t pixel = shown->At(x, y) & 0xFFFFFF;
                barPixels += near(pixel, testworld::kHealthBarFillColour) || near(pixel, testworld::kHealthBarBackColour);
            }
        return barPixels >= static_cast<std::size_t>(testworld::kHealthBarWidth);
    };
    EXPECT_TRUE(core::testing::WaitFor(healthBarShown, std::chrono::seconds(30)))
        << barPixels << " health-bar pixels\n" << client.Output();
    // Their definition's head icon (the second picture of its sprite set) shows over them.
    std::size_t iconPixels = 0;
    const auto headIconShown = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        iconPixels = 0;
        for (std::int32_t y = viewTop; y < viewTop + testworld::kLobbyGameViewHeight; ++y)
            for (std::int32_t x = viewLeft; x < viewLeft + testworld::kLobbyGameViewWidth; ++x) {
                const std::uint32_t pixel = shown->At(x, y) & 0xFFFFFF;
                bool near = true;
                for (const std::uint32_t shift : {0u, 8u, 16u})
                    near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                            static_cast<std::int32_t>((testworld::kHeadIconColour >> shift) & 0xFF)) <= 8;
                iconPixels += near;
            }
        return iconPixels >= static_cast<std::size_t>(testworld::kHeadIconSide * testworld::kHeadIconSide / 2);
    };
    EXPECT_TRUE(core::testing::WaitFor(headIconShown, std::chrono::seconds(30)))
        << iconPixels << " head-icon pixels\n" << client.Output();
    // The game view's pixels within 24 of a colour on every channel, most of one picture.
    const auto gameViewShows = [&](std::uint32_t colour, std::int32_t least, std::int32_t& seen) {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        std::int32_t count = 0;
        for (std::int32_t y = viewTop; y < viewTop + testworld::kLobbyGameViewHeight; ++y)
            for (std::int32_t x = viewLeft; x < viewLeft + testworld::kLobbyGameViewWidth; ++x) {
                const std::uint32_t pixel = shown->At(x, y);
                bool near = true;
                for (const std::uint32_t shift : {0u, 8u, 16u})
                    near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                            static_cast<std::int32_t>((colour >> shift) & 0xFF)) <= 24;
                count += near;
            }
        seen = std::max(seen, count);
        return count >= least;
    };
    // The hints' icon (the set the gameplay defaults name for them) shows over the first NPC and
    // over the ground beside the player.
    std::int32_t hintPixels = 0;
    const std::int32_t hintSide = testworld::kHintMarkerSide - 2;
    const auto hintShown = [&] {
        return gameViewShows(testworld::kHintMarkerColour, hintSide * hintSide, hintPixels);
    };
    EXPECT_TRUE(core::testing::WaitFor(hintShown, std::chrono::seconds(30)))
        << hintPixels << " hint-icon pixels\n" << client.Output();
    // Two NPCs walk on one tile: the HUD shows their markers there (a square of the marker's colour
    // for each, side by side).
    std::int32_t markerPixels = 0;
    const std::int32_t markerSide = testworld::kNpcMarkerSide - 2;
    const auto markersShown = [&] {
        return gameViewShows(testworld::kNpcMarkerColour, 2 * markerSide * markerSide, markerPixels);
    };
    EXPECT_TRUE(core::testing::WaitFor(markersShown, std::chrono::seconds(30)))
        << markerPixels << " marker pixels\n" << client.Output();
    // The pointer on a marker puts its NPC's options into the mini menu, as the client says. The
    // NPCs walk on: each round looks for the markers' squares again (their top-left pixels, one
    // marker's side apart) and rests the pointer on each one's middle.
    const auto markerMiddles = [&] {
        std::vector<std::pair<std::int32_t, std::int32_t>> middles;
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return middles;
        const auto isMarker = [&](std::int32_t x, std::int32_t y) {
            const std::uint32_t pixel = shown->At(x, y);
            bool near = true;
            for (const std::uint32_t shift : {0u, 8u, 16u})
                near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                        static_cast<std::int32_t>((testworld::kNpcMarkerColour >> shift) & 0xFF)) <= 24;
            return near;
        };
        const std::int32_t half = testworld::kNpcMarkerSide / 2;
        for (std::int32_t y = viewTop; y < viewTop + testworld::kLobbyGameViewHeight - half; ++y)
            for (std::int32_t x = viewLeft; x < viewLeft + testworld::kLobbyGameViewWidth - half; ++x)
                if (isMarker(x, y) && isMarker(x + half, y + half) &&
                    std::none_of(middles.begin(), middles.end(), [&](const auto& m) {
                        return std::abs(m.first - half - x) < testworld::kNpcMarkerSide &&
                               std::abs(m.second - half - y) < testworld::kNpcMarkerSide;
                    }))
                    middles.emplace_back(x + half, y + half);
        return middles;
    };
    bool markerMenu = false;
    const auto markerDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!markerMenu && std::chrono::steady_clock::now() < markerDeadline) {
        const std::vector<std::pair<std::int32_t, std::int32_t>> middles = markerMiddles();
        for (const auto& [x, y] : middles) {
            ASSERT_TRUE(testing::MovePointerInto(1280, 720, x, y));
            if ((markerMenu = client.WaitForOutput("hud: the marker of npc ", std::chrono::seconds(1))))
                break;
        }
        if (middles.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(markerMenu) << client.Output();
    testing::MovePointerInto(1280, 720, 10, 10);
    // The NPCs' models are built from their definition and drawn where the NPCs walk: between two
    // pictures of the view, the red of their bodies (as red as the scenery, which stands still
    // while the camera rests on the standing player) moves.
    EXPECT_TRUE(client.WaitForOutput("npc " + std::to_string(testworld::kWorldFirstNpcIndex) +
                                         " model built (definition " +
                                         std::to_string(testworld::kWorldNpcDefinition) + ")",
                                     std::chrono::seconds(30)))
        << client.Output();
    // Their definition's movement set animates them through their animators and animation
    // controllers: the walk while a route moves them, the idle while one stands.
    const std::string movementSet = " of movement set " + std::to_string(testworld::kNpcMovementSet);
    EXPECT_TRUE(client.WaitForOutput("npc " + std::to_string(testworld::kWorldFirstNpcIndex) + " plays walk sequence " +
                                         std::to_string(testworld::kWalkSequence) + movementSet,
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput(" plays idle sequence " + std::to_string(testworld::kSkeletalSequence) + movementSet,
                                     std::chrono::seconds(30)))
        << client.Output();
    // Their poses reach the draws: the model line counts draws that bound the body's posed bones,
    // and those whose bones the clip turned away from the rest pose.
    const std::regex posedDrawsLine(
        "with their material atlas, [1-9][0-9]* posed by their bones \\([1-9][0-9]* turned from their rest pose\\)");
    EXPECT_TRUE(client.WaitForOutputMatching(posedDrawsLine, std::chrono::seconds(30)))
        << client.Output();
    // Red: the bodies under their square's probe light (a dim green-grey in the test world, whose
    // probes see the dark fog above) keep their red above 1.3 times their green through the haze;
    // the hazed ground, the grass, the fog and the lantern's glow stay near or below 1.2.
    const auto redView = [&]() -> std::optional<std::vector<bool>> {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return std::nullopt;
        std::vector<bool> red;
        for (std::int32_t y = viewTop; y < viewTop + testworld::kLobbyGameViewHeight; ++y)
            for (std::int32_t x = viewLeft; x < viewLeft + testworld::kLobbyGameViewWidth; ++x) {
                const std::uint32_t pixel = shown->At(x, y);
                const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
                red.push_back(r >= 120 && 10 * r > 13 * g && r > b + 30);
            }
        return red;
    };
    std::size_t moved = 0;
    const auto npcsMove = [&] {
        const std::optional<std::vector<bool>> before = redView();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const std::optional<std::vector<bool>> after = redView();
        if (!before || !after || before->size() != after->size())
            return false;
        moved = 0;
        for (std::size_t i = 0; i < before->size(); ++i)
            moved += (*before)[i] != (*after)[i];
        return moved >= 8;
    };
    EXPECT_TRUE(core::testing::WaitFor(npcsMove, std::chrono::seconds(20)))
        << moved << " red pixels moved\n" << client.Output();
    // Walking NPCs upload a draw block every frame; each drawn model hears of frame ends and lets
    // go of the buffers no frame in flight binds, so the blocks kept (the per-second model line)
    // stay a few per model however long they walk: read now, and again at the end of the run.
    const auto keptBlocks = [&](std::size_t after, std::size_t& reports) -> std::optional<std::int64_t> {
        const std::string output = client.Output();
        reports = 0;
        std::size_t last = std::string::npos;
        for (std::size_t at = output.find(" draw blocks kept"); at != std::string::npos;
             at = output.find(" draw blocks kept", at + 1)) {
            ++reports;
            last = at;
        }
        const std::size_t start = last == std::string::npos ? last : output.rfind(", ", last);
        if (reports <= after || start == std::string::npos)
            return std::nullopt;
        return std::stoll(output.substr(start + 2, last - start - 2));
    };
    std::size_t keptReports = 0;
    std::optional<std::int64_t> keptWhileWalking;
    EXPECT_TRUE(core::testing::WaitFor([&] { return (keptWhileWalking = keptBlocks(0, keptReports)).has_value(); },
                                       std::chrono::seconds(5)))
        << client.Output();
    // The local player wears the NPC's look and stands where the follow camera looks: red at the
    // view's centre, where only the ground lies without its model.
    const std::string playerModel = "player " + std::to_string(testworld::kWorldLocalPlayerIndex) + " model built";
    EXPECT_TRUE(client.WaitForOutput(playerModel)) << client.Output();
    EXPECT_EQ(client.Output().find(playerModel + " (empty)"), std::string::npos);
    // Its appearance names the movement set it stands by: the set's idle poses its model.
    EXPECT_TRUE(client.WaitForOutput("player " + std::to_string(testworld::kWorldLocalPlayerIndex) +
                                         " plays idle sequence " + std::to_string(testworld::kSkeletalSequence) +
                                         " of movement set " + std::to_string(testworld::kWorldPlayerMovementSet),
                                     std::chrono::seconds(30)))
        << client.Output();
    // The visitor enters with its appearance and an action in the sequence group the world is
    // filling: both wait until the world's group step closes the group. It stays in view for one
    // zone refresh at a time: on a loaded machine its model may first pose on a later visit.
    const std::string visitor = "player " + std::to_string(testworld::kWorldVisitorIndex);
    EXPECT_TRUE(client.WaitForOutput("players: " + visitor + "'s appearance waited for sequence group ",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput(visitor + " plays action sequence " + std::to_string(testworld::kWalkSequence) +
                                         " of sequence group ",
                                     std::chrono::seconds(60)))
        << client.Output();
    // Its head icon from its update's head-icon block reaches the HUD with its picture.
    EXPECT_TRUE(client.WaitForOutput("hud: " + visitor + " shows head icon " +
                                         std::to_string(testworld::kWorldVisitorHeadIcon) + " of sprite set " +
                                         std::to_string(testworld::kHeadIconSet),
                                     std::chrono::seconds(30)))
        << client.Output();
    // The red around the game view's centre, where the player's model stands.
    const auto centreWindow = [&redView]() -> std::optional<std::vector<bool>> {
        const std::optional<std::vector<bool>> red = redView();
        if (!red)
            return std::nullopt;
        std::vector<bool> window;
        const std::int32_t cx = testworld::kLobbyGameViewWidth / 2, cy = testworld::kLobbyGameViewHeight / 2;
        for (std::int32_t y = cy - 24; y < cy + 8; ++y)
            for (std::int32_t x = cx - 16; x < cx + 16; ++x)
                window.push_back((*red)[static_cast<std::size_t>(y * testworld::kLobbyGameViewWidth + x)]);
        return window;
    };
    const auto playerRedAtTheCentre = [&centreWindow] {
        const std::optional<std::vector<bool>> window = centreWindow();
        return window ? static_cast<std::size_t>(std::count(window->begin(), window->end(), true)) : std::size_t{0};
    };
    // Under its square's dim probe light the player's red covers fewer pixels, more or fewer with
    // its pose: the first picture that shows four will do.
    std::size_t centreRed = 0;
    EXPECT_TRUE(core::testing::WaitFor([&] { return (centreRed = playerRedAtTheCentre()) >= 4u; },
                                       std::chrono::seconds(10)))
        << centreRed << " red pixels at the game view's centre\n" << client.Output();
    // The bodies standing about the centre pose in place: the clip turns the bone their tops hang
    // on, so their red changes shape from picture to picture while they stand.
    std::size_t reshaped = 0;
    const auto centreReshapes = [&] {
        const std::optional<std::vector<bool>> before = centreWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::optional<std::vector<bool>> after = centreWindow();
        if (!before || !after)
            return false;
        reshaped = 0;
        for (std::size_t i = 0; i < before->size(); ++i)
            reshaped += (*before)[i] != (*after)[i];
        return reshaped >= 12;
    };
    EXPECT_TRUE(core::testing::WaitFor(centreReshapes, std::chrono::seconds(10)))
        << reshaped << " red pixels changed at the game view's centre\n" << client.Output();
    // The server's spot animation on the local player builds its effect's model (the NPC body made
    // wider), plays its looping sequence and is drawn in the game view beside the player.
    EXPECT_TRUE(client.WaitForOutput("spot animation: effect " + std::to_string(testworld::kSpotAnimEffect) +
                                         " model built (model " + std::to_string(testworld::kSpotAnimModel) +
                                         ", sequence " + std::to_string(testworld::kLoopingSequence) + ")",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("spot animation: the game view draws a spot animation's model",
                                     std::chrono::seconds(30)))
        << client.Output();
    // It stands east of the player, where the view shows the ground beside the player's red: the
    // effect's wide box in red there.
    // (The fire on the box's top lights it and its glow spreads over it: the box reads a light red.)
    std::size_t besideRed = 0;
    const auto spotAnimShown = [&] {
        const std::optional<std::vector<bool>> red = redView();
        if (!red)
            return false;
        besideRed = 0;
        const std::int32_t cx = testworld::kLobbyGameViewWidth / 2, cy = testworld::kLobbyGameViewHeight / 2;
        for (std::int32_t y = cy - 24; y < cy + 8; ++y)
            for (std::int32_t x = cx + 10; x < cx + 36; ++x)
                besideRed += (*red)[static_cast<std::size_t>(y * testworld::kLobbyGameViewWidth + x)];
        return besideRed >= 24;
    };
    EXPECT_TRUE(core::testing::WaitFor(spotAnimShown, std::chrono::seconds(20)))
        << besideRed << " red pixels beside the player\n" << client.Output();
    // The first NPC's update attaches the lantern oil's model to the hand anchor of its body: the
    // item's model is built and drawn with the NPC, following the anchor's bone.
    EXPECT_TRUE(client.WaitForOutput("attachments: item " + std::to_string(testworld::kWorldNpcAttachedItem) +
                                         " model built",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("attachments: the game view draws an attached item's model",
                                     std::chrono::seconds(30)))
        << client.Output();
    // The second NPC's update puts the world's fire in the same slot of its body: the effect's
    // particle system is made by the renderer's particle manager, which counts it live and active
    // beside the systems the world placed (the lobby's brazier, while it stands), with particles,
    // and the game view draws them.
    const std::string effectLine =
        "attachments: effect " + std::to_string(testworld::kWorldNpcAttachedEffect) + " carries a particle system";
    EXPECT_TRUE(client.WaitForOutput(effectLine, std::chrono::seconds(30))) << client.Output();
    // Whether a particle report after the line from shows at least carried active systems more than
    // the world had placed by then, with particles and particles drawn.
    const std::regex reportOrPlacement("particles: ([0-9]+) live systems \\(([0-9]+) active\\), [0-9]+ attached "
                                       "sets, ([0-9]+) particles; [0-9]+ batches and ([0-9]+) particles drawn per "
                                       "frame|world particle systems: ([0-9]+) placed");
    const auto carriedSystemsShow = [&](const std::string& from, int carried) {
        const std::string output = client.Output();
        const std::size_t at = output.find(from);
        if (at == std::string::npos)
            return false;
        int placed = 0;
        for (auto it = std::sregex_iterator(output.begin(), output.end(), reportOrPlacement);
             it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            if (m[5].matched) {
                placed = std::stoi(m[5]);
                continue;
            }
            if (static_cast<std::size_t>(m.position(0)) > at && std::stoi(m[2]) - placed >= carried &&
                std::stoi(m[3]) > 0 && std::stoi(m[4]) > 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(core::testing::WaitFor([&] { return carriedSystemsShow(effectLine, 1); }, std::chrono::seconds(20)))
        << client.Output();
    // The spot animation's model carries the fire as an effect attachment: a second system of the
    // manager, placed on the attachment's triangle, live beside the NPC's.
    const std::string modelEffectLine = "model attachment: effect " + std::to_string(testworld::kParticleFire) +
                                        " carries a particle system";
    EXPECT_TRUE(client.WaitForOutput(modelEffectLine, std::chrono::seconds(30))) << client.Output();
    EXPECT_TRUE(
        core::testing::WaitFor([&] { return carriedSystemsShow(modelEffectLine, 2); }, std::chrono::seconds(20)))
        << client.Output();
    // The game view draws the spot animation's fire with its model: a particle report after that
    // shows batches drawn from at least the two carried systems beyond the world's systems in view.
    const std::string modelEffectDrawnLine = "model attachment: the game view draws effect " +
                                             std::to_string(testworld::kParticleFire) + "'s particles";
    EXPECT_TRUE(client.WaitForOutput(modelEffectDrawnLine, std::chrono::seconds(30))) << client.Output();
    const std::regex drawnOrInView("particles: [0-9]+ live systems \\([0-9]+ active\\), [0-9]+ attached sets, [0-9]+ "
                                   "particles; ([0-9]+) batches and ([0-9]+) particles drawn per frame from ([0-9]+) "
                                   "systems|world particle systems: [0-9]+ placed, [0-9]+ waiting for their "
                                   "definitions, ([0-9]+) in view");
    const auto carriedSystemsDrawn = [&] {
        const std::string output = client.Output();
        const std::size_t at = output.find(modelEffectDrawnLine);
        if (at == std::string::npos)
            return false;
        int inView = 0;
        for (auto it = std::sregex_iterator(output.begin(), output.end(), drawnOrInView);
             it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            if (m[4].matched) {
                inView = std::stoi(m[4]);
                continue;
            }
            if (static_cast<std::size_t>(m.position(0)) > at && std::stoi(m[1]) > 0 && std::stoi(m[2]) > 0 &&
                std::stoi(m[3]) - inView >= 2)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(core::testing::WaitFor(carriedSystemsDrawn, std::chrono::seconds(20))) << client.Output();
    // The NPCs' and players' body carries a small hazy flame and embers: the attachment instances
    // of their animators hold the flame's system and an attached effect set of the embers, and the
    // game view draws both with the entity; a particle report after that counts attached sets drawn.
    EXPECT_TRUE(client.WaitForOutput("model attachment: the game view draws effect " +
                                         std::to_string(testworld::kParticleHazyFire) + "'s particles",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("model attachment: emitter attachments feed an attached effect set",
                                     std::chrono::seconds(30)))
        << client.Output();
    EXPECT_TRUE(client.WaitForOutput("model attachment: the game view draws an attached effect set of 1 emitters",
                                     std::chrono::seconds(30)))
        << client.Output();
    const std::regex npcAttachmentsDrawn("npc [0-9]+: the game view draws the particles of its model's attachments");
    const std::regex setsDrawn("particles drawn per frame from [0-9]+ systems \\(([1-9][0-9]*) attached sets\\)");
    const auto attachedSetsDrawn = [&] {
        const std::string output = client.Output();
        std::smatch npcLine;
        if (!std::regex_search(output, npcLine, npcAttachmentsDrawn))
            return false;
        const std::string after = output.substr(static_cast<std::size_t>(npcLine.position(0)));
        return std::regex_search(after, setsDrawn);
    };
    EXPECT_TRUE(core::testing::WaitFor(attachedSetsDrawn, std::chrono::seconds(20))) << client.Output();
    // The world's login script sets the particle quality to "Medium", at which the haze over the
    // NPCs' flame draws in the distortion list: a particle report after the NPC's attachments are
    // drawn counts distortion batches per frame.
    EXPECT_TRUE(client.WaitForOutput("Script option " + std::to_string(testworld::kParticleQualityOption) +
                                     " (ParticleQuality) set to " + std::to_string(testworld::kWorldParticleQuality) +
                                     ", now " + std::to_string(testworld::kWorldParticleQuality)))
        << client.Output();
    const std::regex distortionDrawn("particles drawn per frame from [0-9]+ systems \\([0-9]+ attached sets\\), "
                                     "([1-9][0-9]*) distortion batches");
    const auto distortionBatchesDrawn = [&] {
        const std::string output = client.Output();
        std::smatch npcLine;
        if (!std::regex_search(output, npcLine, npcAttachmentsDrawn))
            return false;
        const std::string after = output.substr(static_cast<std::size_t>(npcLine.position(0)));
        return std::regex_search(after, distortionDrawn);
    };
    EXPECT_TRUE(core::testing::WaitFor(distortionBatchesDrawn, std::chrono::seconds(20))) << client.Output();
    // The game view's forward pass draws that list over its refraction copy, which the distortion
    // programs read: half the size of the view, made from the view's whole pass target.
    EXPECT_TRUE(client.WaitForOutput("forward pass: the distortion list bends the refraction copy of " +
                                     std::to_string(testworld::kLobbyGameViewWidth / 2) + " x " +
                                     std::to_string(testworld::kLobbyGameViewHeight / 2) +
                                     " made from the whole pass target of " +
                                     std::to_string(testworld::kLobbyGameViewWidth) + " x " +
                                     std::to_string(testworld::kLobbyGameViewHeight)))
        << client.Output();

    // The lobby's minimap marks the world around the local player with the map-dot sprites the
    // gameplay defaults name: the NPCs' dot (their definition shows them on the minimap) and the
    // blinking hint marker on the ground beside the player, the item dot of the pile a few tiles
    // from the player; the world-map area's element near the player shows its sprite. The visitor
    // (another player, while in view) is shown as the NPCs' definition, so it takes their dot, not
    // the plain player dot once that definition has loaded (until then the player has no group
    // record and takes the plain dot: only the capture that shows every other mark is judged). A
    // mark's inner pixels hold its colour.
    const std::int32_t mapLeft = testworld::kLobbyMiniMapInsetX;
    const std::int32_t mapTop = 720 - testworld::kLobbyMiniMapInsetY - testworld::kLobbyMiniMapSide;
    struct MiniMapMark {
        const char* name;
        std::uint32_t colour;
        std::int32_t side;
        std::int32_t seen = 0;
    };
    std::array<MiniMapMark, 5> marks{{{"NPC dot", testworld::kMapDotColours[1], testworld::kMapDotSide},
                                      {"plain player dot", testworld::kMapDotColours[2], testworld::kMapDotSide},
                                      {"hint marker", testworld::kHintMarkerColour, testworld::kHintMarkerSide},
                                      {"map element", testworld::kMapElementColour, testworld::kMapElementSide},
                                      {"item dot", testworld::kMapDotColours[0], testworld::kMapDotSide}}};
    std::int32_t plainDotWhenAllShown = 0;
    const auto minimapMarksShown = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        bool all = true;
        std::int32_t plainDot = 0;
        for (MiniMapMark& mark : marks) {
            std::int32_t count = 0;
            for (std::int32_t y = 0; y < testworld::kLobbyMiniMapSide; ++y)
                for (std::int32_t x = 0; x < testworld::kLobbyMiniMapSide; ++x) {
                    const std::uint32_t pixel = shown->At(mapLeft + x, mapTop + y);
                    bool near = true;
                    for (const std::uint32_t shift : {0u, 8u, 16u})
                        near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                                static_cast<std::int32_t>((mark.colour >> shift) & 0xFF)) <= 24;
                    count += near;
                }
            mark.seen = std::max(mark.seen, count);
            if (&mark == &marks[1])
                plainDot = count;
            all = all && (&mark == &marks[1] || mark.seen >= (mark.side - 2) * (mark.side - 2));
        }
        if (all)
            plainDotWhenAllShown = plainDot;
        return all;
    };
    EXPECT_TRUE(core::testing::WaitFor(minimapMarksShown, std::chrono::seconds(30)))
        << "minimap pixels: " << marks[0].name << " " << marks[0].seen << ", " << marks[1].name << " "
        << marks[1].seen << ", " << marks[2].name << " " << marks[2].seen << ", " << marks[3].name << " "
        << marks[3].seen << ", " << marks[4].name << " " << marks[4].seen << "\n" << client.Output();
    EXPECT_LT(plainDotWhenAllShown, (testworld::kMapDotSide - 2) * (testworld::kMapDotSide - 2)) << client.Output();
    // The world map in the lobby's map frame, centred on the local player, draws the same element's
    // sprite over the area's tiles.
    std::int32_t mapElementPixels = 0;
    std::int32_t elementX = 0, elementY = 0;
    const auto worldMapElementShown = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        mapElementPixels = elementX = elementY = 0;
        const std::int32_t left = testworld::kWorldMapViewX, top = testworld::kLobbyMapFrameY + testworld::kWorldMapViewY;
        for (std::int32_t y = top; y < top + testworld::kWorldMapViewHeight; ++y)
            for (std::int32_t x = left; x < left + testworld::kWorldMapViewWidth; ++x) {
                const std::uint32_t pixel = shown->At(x, y);
                bool near = true;
                for (const std::uint32_t shift : {0u, 8u, 16u})
                    near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                            static_cast<std::int32_t>((testworld::kMapElementColour >> shift) & 0xFF)) <= 24;
                if (near && mapElementPixels++ == 0)
                    elementX = x, elementY = y;
            }
        return mapElementPixels >= (testworld::kMapElementSide - 2) * (testworld::kMapElementSide - 2);
    };
    ASSERT_TRUE(core::testing::WaitFor(worldMapElementShown, std::chrono::seconds(30)))
        << "world-map element pixels " << mapElementPixels << "\n" << client.Output();
    // A right-click on an element's sprite (inside the first one from the top left) opens the mini
    // menu with its option and name.
    elementX += 2;
    elementY += 2;
    std::size_t menuFrom = client.Output().size();
    const auto elementMenuOpened = [&] {
        menuFrom = client.Output().size();
        testing::MovePointerInto(1280, 720, elementX, elementY);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing::ClickWindow(1280, 720, elementX, elementY, 3);
        const auto opened = [&] { return client.Output().find("mini menu opened:", menuFrom) != std::string::npos; };
        return core::testing::WaitFor(opened, std::chrono::seconds(2));
    };
    EXPECT_TRUE(core::testing::WaitFor(elementMenuOpened, std::chrono::seconds(20))) << client.Output();
    const std::string afterMenu = client.Output();
    const std::size_t menuLine = afterMenu.find("mini menu opened:", menuFrom);
    const std::string elementMenu =
        menuLine == std::string::npos ? std::string() : afterMenu.substr(menuLine, afterMenu.find('\n', menuLine) - menuLine);
    EXPECT_NE(elementMenu.find(testworld::kMapElementOption), std::string::npos) << elementMenu << "\n" << client.Output();
    EXPECT_NE(elementMenu.find(testworld::kMapElementName), std::string::npos) << elementMenu;
    // Choosing "Visit Beacon" runs the element's first option trigger (type 14), whose script jumps
    // the map to the nearest element of that id: its sprite then covers the view's middle. Lines
    // are logged first to last, the first on the bottom row.
    const std::int32_t worldMapLeft = testworld::kWorldMapViewX;
    const std::int32_t worldMapTop = testworld::kLobbyMapFrameY + testworld::kWorldMapViewY;
    const std::int32_t mapMiddleX = worldMapLeft + testworld::kWorldMapViewWidth / 2;
    const std::int32_t mapMiddleY = worldMapTop + testworld::kWorldMapViewHeight / 2;
    const auto elementPixelsAtTheMiddle = [&](std::int32_t& count) {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        count = 0;
        if (!shown)
            return false;
        const std::int32_t reach = testworld::kMapElementSide;
        for (std::int32_t y = mapMiddleY - reach; y <= mapMiddleY + reach; ++y)
            for (std::int32_t x = mapMiddleX - reach; x <= mapMiddleX + reach; ++x) {
                const std::uint32_t pixel = shown->At(x, y);
                bool near = true;
                for (const std::uint32_t shift : {0u, 8u, 16u})
                    near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                            static_cast<std::int32_t>((testworld::kMapElementColour >> shift) & 0xFF)) <= 24;
                count += near ? 1 : 0;
            }
        return count >= (testworld::kMapElementSide - 2) * (testworld::kMapElementSide - 2);
    };
    std::int32_t middlePixels = 0;
    EXPECT_FALSE(elementPixelsAtTheMiddle(middlePixels)) << middlePixels << " element pixels before the visit";
    std::size_t lineCount = 0, visitLine = std::string::npos;
    for (std::size_t at = elementMenu.find('"'); at != std::string::npos; at = elementMenu.find(" | \"", at + 1)) {
        const std::size_t quote = elementMenu[at] == '"' ? at : at + 3;
        if (elementMenu.compare(quote + 1, std::strlen(testworld::kMapElementOption), testworld::kMapElementOption) == 0)
            visitLine = lineCount;
        ++lineCount;
    }
    // The rows' line follows the opening line as a log line of its own.
    const std::size_t rowsFrom = menuLine == std::string::npos ? afterMenu.size() : menuLine;
    EXPECT_TRUE(core::testing::WaitFor(
        [&] { return client.Output().find("mini menu rows:", rowsFrom) != std::string::npos; }, std::chrono::seconds(5)));
    std::smatch rows;
    const std::string afterRows = client.Output().substr(rowsFrom);
    const bool rowsLogged = std::regex_search(
        afterRows, rows, std::regex(R"(mini menu rows: left (-?[0-9]+), width ([0-9]+), top row at y (-?[0-9]+), ([0-9]+) high)"));
    ASSERT_TRUE(rowsLogged && visitLine != std::string::npos) << elementMenu << "\n" << client.Output();
    const std::int32_t rowHeight = std::stoi(rows[4]);
    const std::int32_t visitX = std::stoi(rows[1]) + std::stoi(rows[2]) / 2;
    const std::int32_t visitY = std::stoi(rows[3]) +
                                static_cast<std::int32_t>(lineCount - 1 - visitLine) * rowHeight + rowHeight / 2;
    const std::size_t chosenFrom = client.Output().size();
    testing::MovePointerInto(1280, 720, visitX, visitY);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing::ClickWindow(1280, 720, visitX, visitY, 1);
    const auto visited = [&] {
        return client.Output().find(": option trigger 14 (category ", chosenFrom) != std::string::npos;
    };
    EXPECT_TRUE(core::testing::WaitFor(visited, std::chrono::seconds(10))) << client.Output();
    EXPECT_TRUE(core::testing::WaitFor([&] { return elementPixelsAtTheMiddle(middlePixels); }, std::chrono::seconds(10)))
        << middlePixels << " element pixels at the map's middle\n" << client.Output();
    // A click at the right end of the zoom slider under the map (its track 20 pixels high, 8 below
    // the slider's top, inset 10 on each side) commits the largest zoom, which the zoom script sets.
    const std::int32_t sliderX = testworld::kWorldMapViewX + testworld::kMapFrameWidth - 20 - 10 - 2;
    const std::int32_t sliderY = testworld::kLobbyMapFrameY + testworld::kMapFrameHeight - 68 + 8 + 10;
    const std::string zoomed = "world map: zoom now " + std::to_string(testworld::kWorldMapZoomMaximum) + "%";
    const auto sliderZoomed = [&] {
        testing::MovePointerInto(1280, 720, sliderX, sliderY);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        testing::ClickWindow(1280, 720, sliderX, sliderY, 1);
        return core::testing::WaitFor([&] { return client.Output().find(zoomed) != std::string::npos; },
                                      std::chrono::seconds(2));
    };
    EXPECT_TRUE(core::testing::WaitFor(sliderZoomed, std::chrono::seconds(10))) << client.Output();
    // The world panel's "Change look" button (right-aligned under the card view) runs the design
    // script: the local player's kit, colour and gender change, so its model is built again.
    const std::int32_t designX = 1280 - testworld::kLobbyCardInset - testworld::kWorldPanelWidth + 70;
    const std::int32_t designY = testworld::kWorldPanelY + 52 + 14;
    const std::string rebuilt = "player " + std::to_string(testworld::kWorldLocalPlayerIndex) +
                                " model built again for a changed look";
    const auto lookChanged = [&] {
        testing::MovePointerInto(1280, 720, designX, designY);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::size_t clicked = client.Output().size();
        testing::ClickWindow(1280, 720, designX, designY, 1);
        return core::testing::WaitFor([&] { return client.Output().find(rebuilt, clicked) != std::string::npos; },
                                      std::chrono::seconds(3));
    };
    EXPECT_TRUE(core::testing::WaitFor(lookChanged, std::chrono::seconds(12))) << client.Output();
    // The model built again is drawn where the old one stood.
    EXPECT_TRUE(core::testing::WaitFor([&] { return (centreRed = playerRedAtTheCentre()) >= 4u; },
                                       std::chrono::seconds(10)))
        << centreRed << " red pixels at the game view's centre\n" << client.Output();
    testing::MovePointerInto(1280, 720, 10, 10);
    // A click on the ground beside the player walks there: the minimap's flag (the set the gameplay
    // defaults name) marks the destination, which the standing player does not reach.
    const std::int32_t groundX = viewLeft + testworld::kLobbyGameViewWidth / 2 + 60;
    const std::int32_t groundY = viewTop + testworld::kLobbyGameViewHeight / 2 + 50;
    marks[0] = {"walk flag", testworld::kMapFlagColour, std::min(testworld::kMapFlagWidth, testworld::kMapFlagHeight)};
    const auto walkFlagShown = [&] {
        testing::MovePointerInto(1280, 720, groundX, groundY);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing::ClickWindow(1280, 720, groundX, groundY, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return minimapMarksShown();
    };
    EXPECT_TRUE(core::testing::WaitFor(walkFlagShown, std::chrono::seconds(20)))
        << "minimap pixels: " << marks[0].name << " " << marks[0].seen << "\n" << client.Output();
    // The walk marker stands there, its icon the same flag over the game view.
    EXPECT_TRUE(core::testing::WaitFor([&] { return effectsLogged(".*, [1-9] world markers"); }, std::chrono::seconds(10)))
        << client.Output();
    std::int32_t walkMarkerPixels = 0;
    const std::int32_t flagArea = (testworld::kMapFlagWidth - 2) * (testworld::kMapFlagHeight - 2);
    const auto walkMarkerShown = [&] { return gameViewShows(testworld::kMapFlagColour, flagArea, walkMarkerPixels); };
    EXPECT_TRUE(core::testing::WaitFor(walkMarkerShown, std::chrono::seconds(10)))
        << walkMarkerPixels << " walk-marker pixels\n" << client.Output();
    // Its model, the look the world's start script gave the markers, is drawn there too.
    EXPECT_TRUE(client.WaitForOutput("effects: the game view draws a walk marker", std::chrono::seconds(10)))
        << client.Output();

    // The console key opens the console in the game world too (where the keyboard focus follows the
    // pointer, no focus event told the client the layout). The server's console actions read the
    // local player: 15 prints its tile (the region's centre), 26 the current world's ground height
    // under it (one integer).
    testing::DeviceInput input(1280, 720);
    ASSERT_TRUE(input.IsReady());
    // With Ctrl the console key asks for the free camera instead, which waits while the game camera
    // follows the player (the console stays shut). The key's toggle runs on the main thread and reads
    // Ctrl there, so Ctrl stays down until the answer. The first keys may miss the client: again, at
    // most twice more.
    bool freeCameraAsked = false;
    for (int attempt = 0; attempt < 3 && !freeCameraAsked; ++attempt) {
        input.PressKey(0xFFE3);
        input.PressKey(0xFFE9);
        input.TapKey(0x60);
        freeCameraAsked = client.WaitForOutput("scene: the free camera waits for the scripted camera",
                                               std::chrono::seconds(10));
        input.ReleaseKey(0xFFE9);
        input.ReleaseKey(0xFFE3);
    }
    EXPECT_TRUE(freeCameraAsked) << client.Output();
    EXPECT_EQ(client.Output().find("[Console] Client Version: 945-1"), std::string::npos) << client.Output();
    ASSERT_TRUE(OpenConsoleByKeys(client, input)) << client.Output();
    const std::string tile = std::to_string(testworld::kWorldRegionCentreChunk * 8);
    // (Printed lines may end in a colour reset before the line feed.)
    const std::string tileLine = "[Console] " + tile + " " + tile;
    input.Type(U"consoleaction 15");
    input.TapKey(0xFF0D);
    EXPECT_TRUE(client.WaitForOutput(tileLine)) << client.Output();
    input.Type(U"consoleaction 26");
    input.TapKey(0xFF0D);
    const std::regex heightLine(R"(\[Console\] -?[0-9]+(\x1b\[39m)?\n)");
    const auto heightPrinted = [&] {
        const std::string output = client.Output();
        const std::size_t after = output.find(tileLine);
        return after != std::string::npos &&
               std::regex_search(output.begin() + static_cast<std::ptrdiff_t>(after + tileLine.size()), output.end(),
                                 heightLine);
    };
    EXPECT_TRUE(core::testing::WaitFor(heightPrinted, std::chrono::seconds(20))) << client.Output();
    // Ctrl+Shift and a wheel step down teleport the player a level down through the server's "tele",
    // relayed: level 0 - 1, the map square and the tile within it.
    input.MoveTo(640, 360);
    input.PressKey(0xFFE3);
    input.PressKey(0xFFE1);
    input.Click(5);
    input.ReleaseKey(0xFFE1);
    input.ReleaseKey(0xFFE3);
    const std::string square = std::to_string(testworld::kWorldRegionCentreChunk * 8 >> 6);
    const std::string within = std::to_string(testworld::kWorldRegionCentreChunk * 8 & 63);
    const std::string teleport = "tele -1," + square + "," + square + "," + within + "," + within;
    const auto teleported = [&] {
        for (const auto& line : world.GetLoginServer().GetConsoleLines())
            if (line.text == teleport && line.relayed)
                return true;
        return false;
    };
    EXPECT_TRUE(core::testing::WaitFor(teleported, std::chrono::seconds(20))) << teleport << "\n" << client.Output();

    // The relayed "scriptedmove" has the server run its scripted-move script: movescripted asks for
    // a tile east of the player at speed 1, and the server's player update walks the local player a
    // tile toward it, which the server's console action 15 then reads.
    input.Type(U"scriptedmove");
    input.TapKey(0xFF0D);
    const std::int32_t centre = testworld::kWorldRegionCentreChunk * 8;
    const testworld::LoginServer::ScriptedMove asked{centre + testworld::kScriptedMoveTiles, centre, 1};
    const auto moveAsked = [&] {
        const auto moves = world.GetLoginServer().GetScriptedMoves();
        return std::find(moves.begin(), moves.end(), asked) != moves.end();
    };
    EXPECT_TRUE(core::testing::WaitFor(moveAsked, std::chrono::seconds(20))) << client.Output();
    const std::string walkedLine = "[Console] " + std::to_string(centre + 1) + " " + tile;
    const auto walked = [&] {
        input.Type(U"consoleaction 15");
        input.TapKey(0xFF0D);
        return client.WaitForOutput(walkedLine, std::chrono::seconds(2));
    };
    EXPECT_TRUE(core::testing::WaitFor(walked, std::chrono::seconds(20))) << walkedLine << "\n" << client.Output();
    // The relayed "importantscenery" has the server run a script that finds the humming box, a
    // member of its square's scenery batch, as the subject location and marks it important: its
    // group shows it in the important category.
    input.Type(U"importantscenery");
    input.TapKey(0xFF0D);
    EXPECT_TRUE(client.WaitForOutput("objects shows an important object", std::chrono::seconds(20))) << client.Output();

    // 360camera turns the game view into the panorama of the world around the camera: the world is
    // drawn into six cube faces of half the view's larger side and projected, so the top and bottom
    // rows each show one spot (straight up, straight down) in one colour, not black; then off.
    input.Type(U"360camera");
    input.TapKey(0xFF0D);
    const std::string faces = std::to_string(testworld::kLobbyGameViewWidth / 2);
    EXPECT_TRUE(client.WaitForOutput("equirectangular capture on, faces " + faces + "x" + faces)) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("equirectangular capture: 6 faces of " + faces + "x" + faces + " drawn",
                                     std::chrono::seconds(20)))
        << client.Output();
    std::size_t panoramaBlack = 0;
    const auto panoramaShown = [&] {
        const std::optional<std::vector<std::uint32_t>> samples = sampleView();
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!samples || !shown)
            return false;
        panoramaBlack = static_cast<std::size_t>(std::count(samples->begin(), samples->end(), 0u));
        // The view's first and last rows: the spots straight up and straight down.
        const auto oneColour = [&](std::int32_t y) {
            const std::uint32_t first = shown->At(viewLeft + 2, y) & 0xFFFFFF;
            if (first == 0u)
                return false;
            for (std::int32_t x = viewLeft + 2; x < viewLeft + testworld::kLobbyGameViewWidth - 2; x += 8)
                for (const std::uint32_t shift : {0u, 8u, 16u})
                    if (std::abs(static_cast<std::int32_t>((shown->At(x, y) >> shift) & 0xFF) -
                                 static_cast<std::int32_t>((first >> shift) & 0xFF)) > 6)
                        return false;
            return true;
        };
        return panoramaBlack < samples->size() / 10 && oneColour(viewTop) &&
               oneColour(viewTop + testworld::kLobbyGameViewHeight - 1);
    };
    EXPECT_TRUE(core::testing::WaitFor(panoramaShown, std::chrono::seconds(20)))
        << panoramaBlack << " black samples\n" << client.Output();
    input.Type(U"360camera");
    input.TapKey(0xFF0D);
    EXPECT_TRUE(client.WaitForOutput("equirectangular capture off")) << client.Output();

    // "debugcamera" waits while the game camera follows the player; once the server's camera
    // sequence (asked for by the relayed line "camera") has the scripted camera, it puts the free
    // camera where that camera stands and the game view draws through it until it is switched off.
    input.Type(U"debugcamera");
    input.TapKey(0xFF0D);
    EXPECT_TRUE(client.WaitForOutput("scene: the free camera waits for the scripted camera")) << client.Output();
    input.Type(U"camera");
    input.TapKey(0xFF0D);
    EXPECT_TRUE(client.WaitForOutput("the view on the scripted camera", std::chrono::seconds(20))) << client.Output();
    input.Type(U"debugcamera");
    input.TapKey(0xFF0D);
    EXPECT_TRUE(client.WaitForOutput("scene: the free camera is on at (")) << client.Output();
    EXPECT_TRUE(client.WaitForOutput("game view: drawn through the free camera")) << client.Output();
    input.Type(U"debugcamera");
    input.TapKey(0xFF0D);
    EXPECT_TRUE(client.WaitForOutput("game view: drawn through the scene's cameras again")) << client.Output();

    // displayfps shows the developer overlays, right-aligned at the game view's top-right corner: the
    // frame-rate panels and, below them, the network panel, whose data and game lines (green, or
    // yellow for a resting content transport) are the widest. Left of the view and below the console
    // those are the text rows in the overlays' green or yellow: at least three with the network
    // panel (main and render rates, data, game), none before.
    const auto overlayRowsLeftOfView = [&]() -> std::optional<std::int32_t> {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return std::nullopt;
        const auto overlayColour = [](std::uint32_t pixel) {
            const std::int32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            const bool green = std::abs(r - 0x40) <= 24 && g >= 230 && std::abs(b - 0x40) <= 24;
            const bool yellow = r >= 240 && g >= 240 && b <= 16;
            return green || yellow;
        };
        std::int32_t rows = 0, gap = 3;
        for (std::int32_t y = 232; y < 720; ++y) {
            std::int32_t marked = 0;
            for (std::int32_t x = 160; x < viewLeft; ++x)
                marked += overlayColour(shown->At(x, y));
            // A text row: marked pixel rows, split from the next by three unmarked ones.
            if (marked >= 2) {
                rows += gap >= 3;
                gap = 0;
            } else {
                ++gap;
            }
        }
        return rows;
    };
    const std::int32_t rowsBefore = overlayRowsLeftOfView().value_or(-1);
    EXPECT_EQ(rowsBefore, 0);
    input.Type(U"displayfps");
    input.TapKey(0xFF0D);
    std::int32_t rowsAfter = 0;
    const auto panelsShown = [&] {
        rowsAfter = overlayRowsLeftOfView().value_or(0);
        return rowsAfter >= 3;
    };
    EXPECT_TRUE(core::testing::WaitFor(panelsShown, std::chrono::seconds(20)))
        << rowsAfter << " overlay rows\n" << client.Output();
    // The server's actions 1 and 10 switch the overlays off and on again.
    input.Type(U"consoleaction 1");
    input.TapKey(0xFF0D);
    const auto panelsGone = [&] {
        rowsAfter = overlayRowsLeftOfView().value_or(-1);
        return rowsAfter == 0;
    };
    EXPECT_TRUE(core::testing::WaitFor(panelsGone, std::chrono::seconds(20)))
        << rowsAfter << " overlay rows\n" << client.Output();
    input.Type(U"consoleaction 10");
    input.TapKey(0xFF0D);
    EXPECT_TRUE(core::testing::WaitFor(panelsShown, std::chrono::seconds(20)))
        << rowsAfter << " overlay rows\n" << client.Output();
    std::size_t laterReports = 0;
    std::optional<std::int64_t> keptLater;
    EXPECT_TRUE(core::testing::WaitFor([&] { return (keptLater = keptBlocks(keptReports, laterReports)).has_value(); },
                                       std::chrono::seconds(5)))
        << client.Output();
    EXPECT_LE(keptLater.value_or(0), keptWhileWalking.value_or(0) + 12)
        << laterReports - keptReports << " reports later\n" << client.Output();
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

// In the game world the pointer over an NPC in the lobby's game view picks it (the world's object
// query over the NPCs' pick shapes), and a right-click there opens the mini menu with the NPC's
// lines: its definition's "Examine" with its name and level, beside the ground's "Walk here"; the
// NPC under the pointer takes the hover highlight of its category, whose outline shows around it in
// the game view. The pointer over the region's scenery picks it too, with its option and "Examine"
// lines, and highlights the member.
TEST_F(ClientEndToEndGlTest, ARightClickOnAnNpcInTheGameViewShowsItsMenuLines)
{
    testworld::TestWorld world;
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    LobbyClientRun run(world);
    ClientProcess client(world.GetLauncherArguments(), PageHost(world), run.environment);
    ASSERT_TRUE(client.WaitForOutput("lobby reached")) << client.Output();
    ASSERT_TRUE(client.WaitForOutput("scene: loading ends", std::chrono::seconds(60))) << client.Output();
    ASSERT_TRUE(ClickPlay(client)) << client.Output();
    const std::string binding = "npc " + std::to_string(testworld::kWorldFirstNpcIndex) + " bound to definition ";
    ASSERT_TRUE(client.WaitForOutput(binding, std::chrono::seconds(30))) << client.Output();
    ASSERT_TRUE(client.WaitForOutput("scene: the camera follows the local player at (", std::chrono::seconds(30)))
        << client.Output();

    // The pointer goes where the client should name something (the NPCs walk around the player the
    // camera follows) until the client names it; a right-click there opens the menu. An NPC that
    // walked away before the click leaves the menu without its lines: the menu closes as the
    // pointer leaves it and the search goes on.
    const std::int32_t viewLeft = 1280 - testworld::kLobbyGameViewInsetX - testworld::kLobbyGameViewWidth;
    const std::int32_t viewTop = 720 - testworld::kLobbyGameViewInsetY - testworld::kLobbyGameViewHeight;
    // The NPC tag (the lobby's full-window tag layer) shows its NPC's name in its own magenta where
    // the NPC stands in the game view, which sits in the lobby's bottom-right corner: its screen
    // point is the view's own point moved by the view's corner. Placed at the view's own point it
    // would stand in the same place of the window's top-left corner. The glyphs' inner pixels are
    // the text's colour itself (the fountain's particles come near it in the view).
    const auto tagPixels = [](const testing::WindowPixels& shown, std::int32_t left, std::int32_t top) {
        std::int32_t count = 0;
        for (std::int32_t y = top; y < top + testworld::kLobbyGameViewHeight; ++y)
            for (std::int32_t x = left; x < left + testworld::kLobbyGameViewWidth; ++x) {
                const std::uint32_t pixel = shown.At(x, y);
                bool near = true;
                for (const std::uint32_t shift : {0u, 8u, 16u})
                    near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                            static_cast<std::int32_t>((testworld::kNpcTagColour >> shift) & 0xFF)) <= 3;
                count += near;
            }
        return count;
    };
    std::int32_t tagInView = 0, tagInCorner = 0;
    const auto tagShownInView = [&] {
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return false;
        tagInView = tagPixels(*shown, viewLeft, viewTop);
        tagInCorner = tagPixels(*shown, 0, 0);
        return tagInView >= 8 && tagInCorner == 0;
    };
    EXPECT_TRUE(core::testing::WaitFor(tagShownInView, std::chrono::seconds(45)))
        << tagInView << " tag pixels in the game view, " << tagInCorner << " in the window's corner\n"
        << client.Output();
    const std::string examine = std::string("Examine ") + testworld::kWorldNpcName + " (level: " +
                                std::to_string(testworld::kWorldNpcLevel) + ")";
    using ViewPoint = std::pair<std::int32_t, std::int32_t>;
    // The game view's middle, swept in steps of 5 pixels (it holds the player's surroundings; the
    // zone's ground items lie too far from it to be seen).
    const auto sweep = [] {
        std::vector<ViewPoint> points;
        for (std::int32_t y = 20; y < testworld::kLobbyGameViewHeight - 10; y += 5)
            for (std::int32_t x = 20; x < testworld::kLobbyGameViewWidth - 20; x += 5)
                points.emplace_back(x, y);
        return points;
    };
    // Points on the NPC bodies the game view shows now: each NPC wears its head icon (a square of
    // kHeadIconColour) above its head; its body stands just below it.
    const auto isHeadIcon = [](std::uint32_t pixel) {
        bool near = true;
        for (const std::uint32_t shift : {0u, 8u, 16u})
            near = near && std::abs(static_cast<std::int32_t>((pixel >> shift) & 0xFF) -
                                    static_cast<std::int32_t>((testworld::kHeadIconColour >> shift) & 0xFF)) <= 8;
        return near;
    };
    const auto npcBodies = [&] {
        std::vector<ViewPoint> points;
        const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
        if (!shown)
            return points;
        // The bottom rows of the icons, an icon's side apart.
        std::vector<ViewPoint> icons;
        for (std::int32_t y = testworld::kLobbyGameViewHeight - 2; y >= 0; --y)
            for (std::int32_t x = 0; x < testworld::kLobbyGameViewWidth; ++x)
                if (isHeadIcon(shown->At(viewLeft + x, viewTop + y)) &&
                    std::none_of(icons.begin(), icons.end(), [&](const ViewPoint& p) {
                        return std::abs(p.first - x) < testworld::kHeadIconSide &&
                               std::abs(p.second - y) < testworld::kHeadIconSide;
                    }))
                    icons.emplace_back(x + testworld::kHeadIconSide / 2, y);
        // An NPC is a few pixels wide and may have stepped on since the capture: points around
        // the place below each icon, where a standing NPC's body is, each NPC's likeliest first.
        for (const std::int32_t below : {5, 3, 7})
            for (const std::int32_t aside : {0, -2, 2, -4, 4})
                for (const auto& [x, y] : icons)
                    if (y + below < testworld::kLobbyGameViewHeight && x + aside >= 0 &&
                        x + aside < testworld::kLobbyGameViewWidth)
                        points.emplace_back(x + aside, y + below);
        // A frame passes before the next look.
        if (points.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return points;
    };
    // The line of the first menu opened over something the client names with named that holds
    // wanted; empty when none is found in time. Each round tries the points the source gives,
    // waiting up to settle for the pick to name something there; named runs with the pointer
    // resting there, before the click.
    // Chooses the menu line that starts with option from the menu whose opening line starts at
    // openedAt, by the rows' geometry the client logs after it (the lines are listed bottom row first).
    const auto chooseLine = [&](const std::string& opening, std::size_t openedAt, const std::string& option) {
        std::size_t lineCount = 0, chosen = std::string::npos;
        for (std::size_t at = opening.find('"'); at != std::string::npos; at = opening.find(" | \"", at + 1)) {
            const std::size_t quote = opening[at] == '"' ? at : at + 3;
            if (opening.compare(quote + 1, option.size(), option) == 0)
                chosen = lineCount;
            ++lineCount;
        }
        core::testing::WaitFor([&] { return client.Output().find("mini menu rows:", openedAt) != std::string::npos; },
                               std::chrono::seconds(5));
        std::smatch rows;
        const std::string after = client.Output().substr(openedAt);
        if (chosen == std::string::npos ||
            !std::regex_search(after, rows, std::regex(R"(mini menu rows: left (-?[0-9]+), width ([0-9]+), top row at y (-?[0-9]+), ([0-9]+) high)")))
            return false;
        const std::int32_t rowHeight = std::stoi(rows[4]);
        const std::int32_t x = std::stoi(rows[1]) + std::stoi(rows[2]) / 2;
        const std::int32_t y =
            std::stoi(rows[3]) + static_cast<std::int32_t>(lineCount - 1 - chosen) * rowHeight + rowHeight / 2;
        testing::MovePointerInto(1280, 720, x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return testing::ClickWindow(1280, 720, x, y, 1);
    };
    // The time of one of the client's frames by its last count of the game view's frames in a
    // second (a second before it has counted any).
    const auto frameTime = [&] {
        const std::string output = client.Output();
        const std::string counted = "scene view: ";
        const std::size_t at = output.rfind(counted);
        const std::int32_t frames = at == std::string::npos ? 0 : std::atoi(output.c_str() + at + counted.size());
        return std::chrono::milliseconds(frames > 0 ? 1000 / frames : 1000);
    };
    // What the last search did, for its failure message: its rounds, the points it tried, how many
    // the client named, the clicks it answered with no menu, and the last menu without the line.
    std::string searchTrail;
    // As openMenuOver below; onOpened takes the wanted menu's opening line and its place in the
    // output while the menu is still open. For things that move (stale set) the source's points are
    // asked for again once they are older than stale, and the pick is given at least three of the
    // client's frames (a loaded client draws two or three a second). A search of a loaded client's
    // moving NPCs may take a minute or two: it ends when the menu is found.
    const auto openMenuOverThen = [&](const std::string& named, const std::string& wanted, auto&& source,
                                      std::chrono::milliseconds settle, auto&& onNamed, auto&& onOpened,
                                      std::optional<std::chrono::milliseconds> stale = std::nullopt) {
        std::int32_t rounds = 0, points = 0, namedCount = 0, unanswered = 0, others = 0;
        std::string lastOther;
        const auto trail = [&](const char* end) {
            searchTrail = std::string("search for \"") + wanted + "\" over \"" + named + "\": " + end + " after " +
                          std::to_string(rounds) + " rounds, " + std::to_string(points) + " points, " +
                          std::to_string(namedCount) + " named, " + std::to_string(unanswered) +
                          " clicks without a menu, " + std::to_string(others) + " menus without it (last: " +
                          lastOther + "); frame time " + std::to_string(frameTime().count()) + " ms\n";
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (std::chrono::steady_clock::now() < deadline) {
            ++rounds;
            const auto taken = std::chrono::steady_clock::now();
            const std::chrono::milliseconds wait = stale ? std::max(settle, 3 * frameTime()) : settle;
            for (const auto& [x, y] : source()) {
                if (stale && std::chrono::steady_clock::now() - taken > *stale)
                    break;
                ++points;
                const std::size_t seen = client.Output().size();
                if (!testing::MovePointerInto(1280, 720, viewLeft + x, viewTop + y)) {
                    trail("no window to point into");
                    return std::string();
                }
                const auto isNamed = [&] {
                    return client.Output().find("game view: under the pointer: " + named, seen) != std::string::npos;
                };
                if (!core::testing::WaitFor(isNamed, wait))
                    continue;
                ++namedCount;
                onNamed(x, y);
                const std::size_t opened = client.Output().size();
                if (!testing::ClickWindow(1280, 720, viewLeft + x, viewTop + y, 3)) {
                    trail("no window to click");
                    return std::string();
                }
                // A click the client answers with no menu (what it named walked off before the
                // click was read) does not end the search.
                const auto shown = [&] { return client.Output().find("mini menu opened:", opened) != std::string::npos; };
                if (!core::testing::WaitFor(shown, std::chrono::seconds(10))) {
                    ++unanswered;
                    continue;
                }
                const std::string after = client.Output();
                const std::size_t line = after.find("mini menu opened:", opened);
                const std::string opening = after.substr(line, after.find('\n', line) - line);
                const bool found = opening.find(wanted) != std::string::npos;
                if (found) {
                    onOpened(opening, line);
                } else {
                    ++others;
                    lastOther = opening;
                }
                testing::MovePointerInto(1280, 720, 10, 10);
                if (found)
                    return opening;
            }
        }
        trail("none found");
        return std::string();
    };
    const auto openMenuOver = [&](const std::string& named, const std::string& wanted, auto&& source,
                                  std::chrono::milliseconds settle, auto&& onNamed) {
        return openMenuOverThen(named, wanted, source, settle, onNamed, [](const std::string&, std::size_t) {});
    };
    // The NPC under the resting pointer takes the menu's hover: within a few frames its outline
    // shows in its highlight category's gold (red well above green, little blue; the markers'
    // yellow border has red and green alike) within 16 pixels of the pointer, until it walks on.
    const auto isOutline = [](std::uint32_t pixel) {
        const std::int32_t r = static_cast<std::int32_t>((pixel >> 16) & 0xFF);
        const std::int32_t g = static_cast<std::int32_t>((pixel >> 8) & 0xFF);
        const std::int32_t b = static_cast<std::int32_t>(pixel & 0xFF);
        return r > 180 && g > 140 && b < 60 && r - g > 15;
    };
    // Waits up to wait (at least five of the client's frames) for three pixels of a colour within
    // reach of the resting pointer, keeping the most seen in best. Once seen, the search clicks at
    // once (an NPC walks on while the pointer waits).
    const auto lookFor = [&](auto isColour, std::int32_t reach, std::chrono::milliseconds wait, std::int32_t& best) {
        return [&, isColour, reach, wait, most = &best](std::int32_t x, std::int32_t y) {
            if (*most >= 3)
                return;
            const auto seen = [&] {
                const std::optional<testing::WindowPixels> shown = testing::CaptureWindow(1280, 720);
                if (!shown)
                    return false;
                std::int32_t count = 0;
                for (std::int32_t v = std::max(0, y - reach);
                     v <= std::min(testworld::kLobbyGameViewHeight - 1, y + reach); ++v)
                    for (std::int32_t u = std::max(0, x - reach);
                         u <= std::min(testworld::kLobbyGameViewWidth - 1, x + reach); ++u)
                        count += isColour(shown->At(viewLeft + u, viewTop + v)) ? 1 : 0;
                *most = std::max(*most, count);
                return count >= 3;
            };
            core::testing::WaitFor(seen, std::max(wait, 5 * frameTime()));
        };
    };
    std::int32_t outlinePixels = 0;
    const auto lookForOutline = lookFor(isOutline, 16, std::chrono::milliseconds(1500), outlinePixels);
    // The menu's "Examine" line is chosen: the world answers with its examine script, which puts the
    // NPC's name on the examine label in the game view, at the NPC's head, and prints the label's
    // text and place on the console.
    bool examineChosen = false;
    std::size_t examinedFrom = 0;
    const std::string examinedLine = std::string("console line (1): ") + testworld::kNpcExamineLine +
                                     testworld::kWorldNpcName + " at ";
    // The pointer stays on the chosen line until the answer is seen: a loaded client may read the
    // click a frame after the pointer has left, where the menu has closed.
    const auto chooseExamine = [&](const std::string& opening, std::size_t openedAt) {
        examinedFrom = client.Output().size();
        examineChosen = chooseLine(opening, openedAt, "Examine") &&
                        core::testing::WaitFor(
                            [&] { return client.Output().find(examinedLine, examinedFrom) != std::string::npos; },
                            std::chrono::seconds(20));
    };
    // The label stands at the examined NPC's head, a screen point inside the lobby's game view (in
    // front of its camera). An NPC may walk out of the view between the click and the script's
    // answer (seconds on a loaded machine): then "Examine" is chosen again on an NPC in view, a few
    // times at most. A label placed against another corner of the window misses the view every
    // time. place holds the last label's x, y and depth.
    std::array<std::int32_t, 3> place{};
    const auto insideView = [&] {
        return place[0] >= viewLeft && place[0] < viewLeft + testworld::kLobbyGameViewWidth && place[1] >= viewTop &&
               place[1] < viewTop + testworld::kLobbyGameViewHeight;
    };
    std::string placesSeen;
    std::size_t examines = 0;
    for (; examines < 4 && (examines == 0 || !insideView()); ++examines) {
        examineChosen = false;
        const std::string menu = openMenuOverThen("npc ", examine, npcBodies, std::chrono::milliseconds(600),
                                                  lookForOutline, chooseExamine, std::chrono::seconds(10));
        ASSERT_FALSE(menu.empty()) << searchTrail << client.Output();
        EXPECT_NE(menu.find("\"Walk here"), std::string::npos) << menu;
        // Drawn with a model, the NPC was under the pointer on its model's triangles.
        EXPECT_NE(client.Output().find(" picked on its model's triangles"), std::string::npos) << client.Output();
        ASSERT_TRUE(examineChosen) << client.Output();
        ASSERT_TRUE(core::testing::WaitFor(
            [&] { return client.Output().find(examinedLine, examinedFrom) != std::string::npos; },
            std::chrono::seconds(20)))
            << client.Output();
        const std::string afterExamine = client.Output().substr(examinedFrom);
        const std::string placeText = afterExamine.substr(afterExamine.find(examinedLine) + examinedLine.size());
        std::smatch at;
        ASSERT_TRUE(std::regex_search(placeText, at, std::regex(R"(^(-?[0-9]+), (-?[0-9]+), depth (-?[0-9]+))")))
            << afterExamine;
        place = {std::stoi(at[1]), std::stoi(at[2]), std::stoi(at[3])};
        placesSeen += " (" + at[0].str() + ")";
    }
    EXPECT_TRUE(insideView()) << "labels at" << placesSeen << "; the view spans x " << viewLeft << " to "
                              << viewLeft + testworld::kLobbyGameViewWidth << ", y " << viewTop << " to "
                              << viewTop + testworld::kLobbyGameViewHeight;
    EXPECT_GT(place[2], 0) << placesSeen;
    const std::vector<std::int32_t> examined = world.GetLoginServer().GetExaminedNpcs();
    ASSERT_EQ(examined.size(), examines);
    for (const std::int32_t index : examined) {
        EXPECT_GE(index, testworld::kWorldFirstNpcIndex);
        EXPECT_LT(index, testworld::kWorldFirstNpcIndex + testworld::kWorldNpcCount);
    }
    // The NPC under the pointer took the menu's hover: its highlight shows its category's outline.
    EXPECT_TRUE(client.WaitForOutput(" highlighted in category " + std::to_string(testworld::kNpcHighlightCategory) +
                                     " (outline)"))
        << client.Output();
    // A small, far NPC's outline may show too briefly for a loaded client's few frames: while none
    // was seen, the pointer rests on further NPCs the client names (without a click), each given
    // the same look.
    const auto outlineDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (outlinePixels < 3 && std::chrono::steady_clock::now() < outlineDeadline) {
        for (const auto& [x, y] : npcBodies()) {
            const std::size_t seen = client.Output().size();
            if (outlinePixels >= 3 || !testing::MovePointerInto(1280, 720, viewLeft + x, viewTop + y))
                break;
            const auto named = [&] {
                return client.Output().find("game view: under the pointer: npc ", seen) != std::string::npos;
            };
            if (core::testing::WaitFor(named, std::max(std::chrono::milliseconds(600), 3 * frameTime())))
                lookForOutline(x, y);
        }
    }
    testing::MovePointerInto(1280, 720, 10, 10);
    EXPECT_GE(outlinePixels, 3) << "outline pixels around the hovered NPC";
    // The NPC's first option walks the local player to it: the walk marker is made on that NPC and
    // follows it.
    bool talkChosen = false;
    std::size_t talkFrom = 0;
    const std::string followsLine = "world markers: a walk marker follows npc ";
    const auto chooseTalk = [&](const std::string& opening, std::size_t openedAt) {
        talkFrom = client.Output().size();
        talkChosen = chooseLine(opening, openedAt, testworld::kWorldNpcOption) &&
                     core::testing::WaitFor(
                         [&] { return client.Output().find(followsLine, talkFrom) != std::string::npos; },
                         std::chrono::seconds(10));
    };
    const std::string talkMenu =
        openMenuOverThen("npc ", std::string(testworld::kWorldNpcOption) + " " + testworld::kWorldNpcName, npcBodies,
                         std::chrono::milliseconds(600), [](std::int32_t, std::int32_t) {}, chooseTalk,
                         std::chrono::seconds(10));
    ASSERT_FALSE(talkMenu.empty()) << searchTrail << client.Output();
    EXPECT_TRUE(talkChosen) << client.Output();
    EXPECT_TRUE(core::testing::WaitFor(
        [&] { return client.Output().find(followsLine, talkFrom) != std::string::npos; }, std::chrono::seconds(10)))
        << client.Output();
    const std::string afterTalk = client.Output().substr(talkFrom);
    if (const std::size_t at = afterTalk.find(followsLine); at != std::string::npos) {
        const std::int32_t followed = std::stoi(afterTalk.substr(at + followsLine.size()));
        EXPECT_GE(followed, testworld::kWorldFirstNpcIndex) << afterTalk;
        EXPECT_LT(followed, testworld::kWorldFirstNpcIndex + testworld::kWorldNpcCount) << afterTalk;
    }
    // The region's scenery is merged into batch models; its members are picked on their own
    // triangles of the merged model, and a right-click on one opens its definition's option and
    // "Examine" with its name.
    const std::string search = std::string(testworld::kWorldSceneryOption) + " " + testworld::kWorldSceneryName;
    // The hovered member shows category 5's cyan outline on the merged model somewhere in the view
    // (a near crate may be larger than the pointer's surroundings; the crates are rose-red, the sky
    // a deeper blue, and nothing else is outlined in cyan).
    const auto isSceneryOutline = [](std::uint32_t pixel) {
        const std::int32_t r = static_cast<std::int32_t>((pixel >> 16) & 0xFF);
        const std::int32_t g = static_cast<std::int32_t>((pixel >> 8) & 0xFF);
        const std::int32_t b = static_cast<std::int32_t>(pixel & 0xFF);
        return r < 90 && g > 170 && b > 150 && std::abs(g - b) < 60;
    };
    std::int32_t sceneryOutlinePixels = 0;
    const auto lookForSceneryOutline =
        lookFor(isSceneryOutline, std::max(testworld::kLobbyGameViewWidth, testworld::kLobbyGameViewHeight),
                std::chrono::seconds(5), sceneryOutlinePixels);
    const std::string sceneryMenu =
        openMenuOver("scenery ", search, sweep, std::chrono::milliseconds(30), lookForSceneryOutline);
    ASSERT_FALSE(sceneryMenu.empty()) << searchTrail << client.Output();
    EXPECT_NE(sceneryMenu.find(std::string("Examine ") + testworld::kWorldSceneryName), std::string::npos)
        << sceneryMenu;
    EXPECT_NE(client.Output().find(", a member of a merged batch, picked on its own triangles of the batch's model"),
              std::string::npos)
        << client.Output();
    // The hovered member took the menu's hover: its group's highlight step shows category 5's outline.
    EXPECT_TRUE(client.WaitForOutput("objects highlighted (outline)")) << client.Output();
    EXPECT_GE(sceneryOutlinePixels, 3) << "outline pixels around the hovered scenery member";
    EXPECT_EQ(client.Terminate(), 0) << client.Output();
}

}  // namespace
}  // namespace kor
