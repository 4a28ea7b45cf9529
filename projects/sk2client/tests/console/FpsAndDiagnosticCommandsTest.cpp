// The frame-rate, render capability override and diagnostic commands against a scripted client:
// their messages, their argument reading and bounds, the preference mask and the values they keep
// as the last result.
#include "sk2client/console/DiagnosticCommands.h"
#include "sk2client/console/FpsCommands.h"

#include "console/DevConsole.h"
#include "console/testing/StringEchoSink.h"
#include "hal/render/testing/FakeGLDriver.h"
#include "sk2client/app/FrameTimeHistory.h"
#include "sk2client/testing/FakeConsoleHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace kor {
namespace {

using testing::FakeConsoleHost;

// Each test sets fields on the scripted host, runs a command line through a real DevConsole, then
// checks the printed lines, the host's recorded state and the console's last result. The commands
// are registered once but read the host when they run, so a test can change the host between two
// lines and see the effect at once.
class FpsAndDiagnosticCommandsTest : public ::testing::Test {
protected:
    FpsAndDiagnosticCommandsTest() : console(ConsoleSetup{{}, sink, {}})
    {
        // The host gets the address of the fixture's own history, so frames fed to mainHistory are
        // the ones the commands report, and settings made by commands can be read back from it.
        host.mainHistory = &mainHistory;
        RegisterFpsCommands(console, host);
        RegisterDiagnosticCommands(console, host);
        RegisterGetCameraPos(console, host);
        RegisterPointLightCounters(console, host);
        RegisterRedl(console, host);
    }

    // The lines the command printed (without the echo).
    std::vector<std::string> Output(const std::string& line)
    {
        // The line count taken before the run marks where this command's output starts, so lines
        // left by earlier commands in the same test don't count.
        const std::size_t before = console.GetLineCount();
        console.Execute(line, false, "test", 0, false);
        std::vector<std::string> out;
        const std::vector<ConsoleLine> lines = console.CopyLines();
        for (std::size_t i = before; i < lines.size(); ++i)
            out.push_back(lines[i].text);
        return out;
    }
    // Returns the severity of each printed line instead of its text. It executes the command
    // again, so a test calling both Output and Levels runs the command twice, side effects
    // included.
    std::vector<std::int32_t> Levels(const std::string& line)
    {
        const std::size_t before = console.GetLineCount();
        console.Execute(line, false, "test", 0, false);
        std::vector<std::int32_t> out;
        const std::vector<ConsoleLine> lines = console.CopyLines();
        for (std::size_t i = before; i < lines.size(); ++i)
            out.push_back(lines[i].level);
        return out;
    }
    // Frames of a steady length until the ring holds only them.
    static void Feed(FrameTimeHistory& history, std::uint64_t frameNs, int frames)
    {
        // The frame length is the distance between two BeginDraw times, so 10000000 ns gives 100
        // frames per second. EndDraw comes 1000 ns after the start, so frameNs must be larger than
        // that or the next frame would begin before this one ended.
        for (int i = 0; i < frames; ++i) {
            s_clockNs += frameNs;
            history.BeginDraw(s_clockNs);
            history.EndDraw(s_clockNs + 1000);
            history.Update();
        }
    }

    // Shared by all tests and histories and never set back, so times only rise, even when one test
    // feeds two histories in turn.
    static inline std::uint64_t s_clockNs = 1000000000;
    std::shared_ptr<kor::testing::StringEchoSink> sink = std::make_shared<kor::testing::StringEchoSink>();
    FakeConsoleHost host;
    FrameTimeHistory mainHistory;
    // Declared after the sink because the constructor passes the sink to it, and members are
    // initialised in declaration order. It is also destroyed first, while the host and history its
    // commands work on still exist.
    DevConsole console;
};

using Lines = std::vector<std::string>;

// ---- Frame rates ----------------------------------------------------------------------------------

TEST_F(FpsAndDiagnosticCommandsTest, FpsValuesDropTrailingZerosAndABarePoint)
{
    // These fractions are exact in binary, so no rounding enters the text. 60.0 must lose its
    // decimals and point but keep the zero before the point, giving "60" and not "6".
    const struct {
        float fps;
        const char* text;
    } cases[] = {{0.0f, "0"}, {143.5f, "143.5"}, {59.75f, "59.75"}, {60.0f, "60"}, {100.25f, "100.25"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatFpsValue(c.fps), c.text) << c.fps;
    // Before any frame has been fed the rate is 0, not an error or an empty line.
    EXPECT_EQ(Output("printfps"), Lines{"0"});
    Feed(mainHistory, 10000000, 20);
    EXPECT_EQ(Output("printfps"), Lines{"100"});
}

TEST_F(FpsAndDiagnosticCommandsTest, FpsInfoPrintsAllOrOneValueAndKeepsOnlyTheOne)
{
    Feed(mainHistory, 10000000, 20);
    // A value is planted first so that the empty last result below shows the command cleared it.
    // Printing all four values keeps none of them; only a single named value is kept.
    console.SetLast(std::int32_t{7});
    char expected[128];
    // The expected line is built from the history's own getters, so it checks wording and order,
    // not the numbers. The separate check for a best rate of 100 ties the result to the 10 ms
    // frames.
    std::snprintf(expected, sizeof expected, "main FPS, Rolling Mean: %d, LifeTime Mean: %d, Worst: %d, Best: %d",
                  mainHistory.GetWindowFps(), mainHistory.GetMeanFps(), mainHistory.GetMinFps(),
                  mainHistory.GetMaxFps());
    EXPECT_EQ(Output("fps_info main"), Lines{expected});
    EXPECT_EQ(mainHistory.GetMaxFps(), 100);
    EXPECT_FALSE(console.GetLast());

    EXPECT_EQ(Output("fps_reset"), Lines{"FPS tracking has been reset"});
    // The main history is reset directly, as the next checks show, while the render history's
    // reset is requested through the host, even with no render thread set up here.
    EXPECT_EQ(host.calls, std::vector<std::string>{"render history reset"});
    // After a reset the worst rate is the largest 32-bit integer and the best is 0, so the first
    // measured frame can replace both.
    EXPECT_EQ(Output("fps_info main worst"), Lines{"main worst:2147483647"});
    ASSERT_TRUE(console.GetLast());
    EXPECT_EQ(std::get<std::int32_t>(*console.GetLast()), INT_MAX);
    EXPECT_EQ(Output("fps_info main best"), Lines{"main best:0"});
}

TEST_F(FpsAndDiagnosticCommandsTest, FpsInfoRefusesUnknownModesValuesAndAMissingRenderThread)
{
    const std::string modeError = "Unrecognized FPS Counter Mode, expected 'main' or 'render'";
    const std::string valueError =
        "Unrecognized FPS Counter Value, expected 'rollingmean', 'lifetimemean', 'worst', 'best'";
    const std::string threadError = "Render Thread is disabled - no dedicated render thread fps data to show";
    // Modes and values must match exactly, including case and length. With "render best" the
    // missing thread is reported although the value is valid.
    const struct {
        const char* line;
        std::string message;
    } cases[] = {{"fps_info Main", modeError},      {"fps_info mainx", modeError},
                 {"fps_info main Best", valueError}, {"fps_info render", threadError},
                 {"fps_info render best", threadError}};
    for (const auto& c : cases) {
        // Planted again for each case, since the failed command before it has cleared the last
        // result.
        console.SetLast(std::int32_t{7});
        EXPECT_EQ(Output(c.line), Lines{c.message}) << c.line;
        EXPECT_EQ(Levels(c.line), std::vector<std::int32_t>{DevConsole::kLevelError}) << c.line;
        EXPECT_FALSE(console.GetLast()) << c.line;
    }
    // A render thread without a history of its own prints nothing; with one it is read.
    host.renderThread = true;
    EXPECT_TRUE(Output("fps_info render").empty());
    FrameTimeHistory renderHistory;
    Feed(renderHistory, 20000000, 20);
    // The host now points at a local object, so no command may read the render history after this
    // test body ends. Frames of 20 ms give 1000 / 20 = 50.
    host.renderHistory = &renderHistory;
    EXPECT_EQ(Output("fps_info render best"), Lines{"render best:50"});
    // Without a mode the typed usage error.
    const Lines usage = Output("fps_info");
    // Stops the test here if nothing was printed, because the checks below index the first line.
    ASSERT_FALSE(usage.empty());
    EXPECT_NE(usage[0].find("fps_info"), std::string::npos);
    EXPECT_EQ(Levels("fps_info")[0], DevConsole::kLevelUsage);
}

TEST_F(FpsAndDiagnosticCommandsTest, SampleCountTakesAPositiveDecimalPrefixUpToTheBound)
{
    const std::string error = "Unable to parse argument, expected a positive integer";
    // Zero, a word without leading digits, a negative number and a missing argument share one
    // message, and the default count stays in place.
    for (const char* line : {"fps_setsamples 0", "fps_setsamples abc", "fps_setsamples -3", "fps_setsamples"}) {
        EXPECT_EQ(Output(line), Lines{error}) << line;
        EXPECT_EQ(mainHistory.GetSampleCount(), FrameTimeHistory::kDefaultSampleCount) << line;
    }
    // Reading stops at the first non-digit, so "30x" counts as 30. The bound itself, 10000, is
    // still accepted.
    EXPECT_TRUE(Output("fps_setsamples 30x").empty());
    EXPECT_EQ(mainHistory.GetSampleCount(), 30u);
    EXPECT_TRUE(Output("fps_setsamples 10000").empty());
    EXPECT_EQ(mainHistory.GetSampleCount(), 10000u);
    // Past the bound, also a value that wraps 32 bits, nothing is allocated.
    for (const char* line : {"fps_setsamples 10001", "fps_setsamples 1000000000", "fps_setsamples 4294967297",
                             "fps_setsamples 99999999999999999999999"}) {
        // 4294967297 is 2^32 + 1: cut to 32 bits before the bound check it would become 1 and be
        // accepted. The last value doesn't fit in 64 bits either. The count must stay at the 10000
        // set above.
        EXPECT_EQ(Output(line), Lines{"The sample count can be at most 10000"}) << line;
        EXPECT_EQ(mainHistory.GetSampleCount(), 10000u) << line;
    }
}

TEST_F(FpsAndDiagnosticCommandsTest, RollingMeanLengthNeedsOneNumberAndReachesTheRenderThread)
{
    const std::string error = "Error - Expected rolling mean sample length in ms";
    for (const char* line : {"fps_setrollingmeanlengthms", "fps_setrollingmeanlengthms 1 2",
                             "fps_setrollingmeanlengthms ms"})
        EXPECT_EQ(Output(line), Lines{error}) << line;
    EXPECT_EQ(mainHistory.GetWindowMs(), FrameTimeHistory::kDefaultWindowMs);

    FrameTimeHistory renderHistory;
    host.renderHistory = &renderHistory;
    // "250ms" is read as 250, and the message shows the number read, not the text typed.
    EXPECT_EQ(Output("fps_setrollingmeanlengthms 250ms"), Lines{"FPS rolling mean sample duration set to 250"});
    EXPECT_EQ(mainHistory.GetWindowMs(), 250);
    EXPECT_EQ(renderHistory.GetWindowMs(), FrameTimeHistory::kDefaultWindowMs);  // no render thread
    // Having a render history is not enough: the new length reaches it only once the host also
    // reports a render thread.
    host.renderThread = true;
    Output("fps_setrollingmeanlengthms 1000");
    EXPECT_EQ(renderHistory.GetWindowMs(), 1000);

    // A negative length does parse as a number, so it gets the bound message and not the one for a
    // missing number.
    for (const char* line : {"fps_setrollingmeanlengthms 600001", "fps_setrollingmeanlengthms -5"}) {
        EXPECT_EQ(Output(line), Lines{"The rolling mean sample length can be at most 600000 ms"}) << line;
        EXPECT_EQ(mainHistory.GetWindowMs(), 1000) << line;
    }
}

// ---- Render capability overrides ------------------------------------------------------------------

TEST_F(FpsAndDiagnosticCommandsTest, OverrideListComparesTheStoredAndTheActiveMask)
{
    // Bit n of each mask is override ID n. With 0x05 stored and 0x01 active, bit 0 is in both and
    // is listed plainly, while bit 2 is only stored and waits for a restart. A bit that is only
    // active is listed as due for removal. With no override bits, not even the heading appears.
    const struct {
        std::uint8_t stored, active;
        Lines lines;
    } cases[] = {
        {0x00, 0x00, {}},
        {0x05, 0x01,
         {"Active render capability overrides:", "\tID 0 - Disable Deferred Rendering",
          "\tID 2 - Disable Multithreaded Shader Compilation (will take effect after restarting the game)"}},
        {0x00, 0x02,
         {"Active render capability overrides:",
          "\tID 1 - Disable Multi-context (will be removed after restarting the game)"}},
        {0xC0, 0x00, {}},  // bits 6 and 7 are not overrides
    };
    for (const auto& c : cases) {
        host.storedCapOverrides = c.stored;
        host.capOverrides = c.active;
        EXPECT_EQ(Output("rendercapoverride_list"), c.lines) << int{c.stored} << " " << int{c.active};
    }
    // Clearing empties only the stored mask, including the bits 6 and 7 left by the last case. The
    // active mask keeps bit 0, so that override is still listed, now as pending removal.
    host.capOverrides = 0x01;
    Output("rendercapoverride_clear");
    EXPECT_EQ(host.storedCapOverrides, 0);
    EXPECT_EQ(Output("rendercapoverride_list"),
              (Lines{"Active render capability overrides:",
                     "\tID 0 - Disable Deferred Rendering (will be removed after restarting the game)"}));
}

TEST_F(FpsAndDiagnosticCommandsTest, OverrideSetReadsTheIdAndStatusAndStoresTheMask)
{
    // ID 3 is bit 0x08, so turning it off takes 0x0F to 0x07. The status is on for exactly "true"
    // or any non-zero number, so -2 is on, while "yes" and "True" are off. The ID may have
    // trailing text: "2abc" sets bit 2, 0x04.
    const struct {
        const char* line;
        std::uint8_t before, after;
        const char* will;
    } cases[] = {
        {"rendercapoverride_set 3 true", 0x00, 0x08, "take effect"},
        {"rendercapoverride_set 3 1", 0x00, 0x08, "take effect"},
        {"rendercapoverride_set 3 -2", 0x00, 0x08, "take effect"},
        {"rendercapoverride_set 3 false", 0x0F, 0x07, "be removed"},
        {"rendercapoverride_set 3 0", 0x08, 0x00, "be removed"},
        {"rendercapoverride_set 3 yes", 0x08, 0x00, "be removed"},
        {"rendercapoverride_set 3 True", 0x08, 0x00, "be removed"},
        {"rendercapoverride_set 2abc 1", 0x00, 0x04, "take effect"},
        {"rendercapoverride_set 0 1", 0xC0, 0x01, "take effect"},  // bits 6 and 7 are dropped
    };
    for (const auto& c : cases) {
        host.storedCapOverrides = c.before;
        const Lines lines = Output(c.line);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_NE(lines[0].find(std::string("- will ") + c.will + " after restarting the game"), std::string::npos)
            << c.line;
        EXPECT_EQ(host.storedCapOverrides, c.after) << c.line;
    }
    EXPECT_EQ(Output("rendercapoverride_set 3 1")[0],
              "Render capability override 'Disable Multithreaded Buffer Management' - will take effect after "
              "restarting the game");

    // Remembering the store count catches a refused command that writes the same mask back, which
    // comparing the mask alone would miss.
    const int stores = host.capOverrideStores;
    // Unlike the status, an ID without digits is refused and not taken as 0, which would be a
    // valid override. 6 is the first ID past the end.
    for (const char* line : {"rendercapoverride_set 6 1", "rendercapoverride_set -1 1", "rendercapoverride_set abc 1",
                             "rendercapoverride_set 3", "rendercapoverride_set 3 1 1"}) {
        host.storedCapOverrides = 0x10;
        const Lines lines = Output(line);
        // One usage line plus one line for each of the IDs 0 to 5 makes seven, so index 6 is ID 5.
        ASSERT_EQ(lines.size(), 7u) << line;
        EXPECT_EQ(lines[0].rfind("Usage: 'rendercapoverride_set <ID> <STATUS>'", 0), 0u) << line;
        EXPECT_EQ(lines[6], "\tID 5 - Disable Multithreaded Resource Destruction") << line;
        EXPECT_EQ(host.storedCapOverrides, 0x10) << line;
    }
    EXPECT_EQ(host.capOverrideStores, stores);

    // A line from the server runs none of them.
    host.storedCapOverrides = 0;
    for (const char* line : {"rendercapoverride_set 3 1", "rendercapoverride_clear", "fps_setsamples 500"})
        console.Execute(line, false, "server", 0, false, LineOrigin::Server);
    EXPECT_EQ(host.capOverrideStores, stores);
    EXPECT_EQ(mainHistory.GetSampleCount(), FrameTimeHistory::kDefaultSampleCount);
}

// ---- Diagnostics ----------------------------------------------------------------------------------

TEST_F(FpsAndDiagnosticCommandsTest, CapabilityLinesFillFourColumns)
{
    auto names = [](int count) {
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i)
            out.push_back("e" + std::to_string(i));
        return out;
    };
    // The \b character separates columns. The heading takes the first of four columns, so the
    // first line holds three names and later lines four. A short last line gets one extra
    // separator, then "\b " per empty column: "e4" lacks three, so "\b" and three times "\b "
    // follow it.
    const std::string h = "Capabilities:\b";
    const struct {
        int count;
        Lines lines;
    } cases[] = {
        {0, {}},
        {1, {h + "e1\b\b \b "}},
        {3, {h + "e1\be2\be3"}},
        {4, {h + "e1\be2\be3", "e4\b\b \b \b "}},
        {9, {h + "e1\be2\be3", "e4\be5\be6\be7", "e8\be9\b\b \b "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LayoutCapabilityLines("Capabilities:", names(c.count)), c.lines) << c.count;

    host.renderer.version = "4.5 (Core Profile) Mesa";
    host.renderer.renderer = "llvmpipe";
    // One entry may hold several names separated by spaces, and empty entries are dropped, so
    // these three strings give three names, just enough to fill the first line without padding.
    host.renderer.extensions = {"GL_A GL_B", "", "GL_C"};
    EXPECT_EQ(Output("renderer"), (Lines{"Backend: OpenGL  (GLX)", "Name: 4.5 (Core Profile) Mesa",
                                         "Renderer: llvmpipe", h + "GL_A\bGL_B\bGL_C"}));
    host.renderer = {};
    EXPECT_EQ(Output("renderer"), Lines{"Backend: OpenGL  (GLX)"});
}

TEST(RendererStringsTest, ReadsTheDriversStringsAndExtensionsSkippingWhatItDoesNotGive)
{
    render::FakeGLDriver driver;
    driver.SetString(0x1F02, "4.5 (Core Profile) Mesa 22.3.6");
    driver.SetString(0x1F00, "Mesa");
    // A null from the driver must leave the field unset, not turn it into an empty string.
    driver.SetString(0x1F01, nullptr);
    driver.SetExtensions({"GL_ARB_one", "GL_ARB_two"});
    const ConsoleRendererReading reading = ReadRendererStrings(driver);
    EXPECT_EQ(reading.version, "4.5 (Core Profile) Mesa 22.3.6");
    EXPECT_EQ(reading.vendor, "Mesa");
    EXPECT_FALSE(reading.renderer);
    EXPECT_EQ(reading.extensions, (std::vector<std::string>{"GL_ARB_one", "GL_ARB_two"}));
}

TEST_F(FpsAndDiagnosticCommandsTest, CameraPositionTextAndTheKeptRecord)
{
    // A tile is 512 units and a map square 64 tiles. 33024 / 512 is tile 64 with 256 left over,
    // hence square 1, tile 0, +256. For -100 the tile rounds down to -1, giving square -1, tile
    // 63, but the offset keeps its sign and prints as "+-100". A default point has level -1.
    const struct {
        ConsoleFinePoint point;
        const char* text;
    } cases[] = {
        {{0, 1600.7f, 312.2f, 33024.0f}, "0,0,1,3,0 (+64,+256,Y=312)"},
        {{1, -100.0f, 0.0f, 0.0f}, "1,-1,0,63,0 (+-100,+0,Y=0)"},
        {{}, "-1,0,0,0,0 (+0,+0,Y=0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFinePoint(c.point), c.text);

    host.camera = std::pair{ConsoleFinePoint{0, 1600.7f, 312.2f, 33024.0f}, ConsoleFinePoint{2, 0.0f, 5.0f, 512.0f}};
    EXPECT_EQ(Output("getcamerapos"), (Lines{"Pos: 0,0,1,3,0 (+64,+256,Y=312)", "Look: 2,0,0,0,1 (+0,+0,Y=5)"}));
    ASSERT_TRUE(console.GetLast());
    // The kept value is the camera position, not the look point: its first four bytes are level 0,
    // where the look point has level 2. A 4-byte level and three 4-byte floats make the 16 bytes.
    const auto& kept = std::get<ConsoleVarOpaque>(*console.GetLast());
    EXPECT_EQ(kept.typeName, "<struct kor::game::CoordFine>(void)");
    ASSERT_EQ(kept.count, 16);
    const float x = 1600.7f;
    std::uint8_t xBytes[4];
    // Copying the float's bytes gives the expected value in the machine's own byte order, so the
    // comparison holds on any platform with 4-byte floats.
    std::memcpy(xBytes, &x, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(kept.data.begin(), kept.data.begin() + 8),
              (std::vector<std::uint8_t>{0, 0, 0, 0, xBytes[0], xBytes[1], xBytes[2], xBytes[3]}));
}

TEST_F(FpsAndDiagnosticCommandsTest, PointLightsCountOnlyInTheGameWorld)
{
    // The host reports non-zero counts throughout, so the zeros in state 20 come from the
    // command's own check of the main state.
    host.pointLights = {5, 2, 3};
    host.mainState = 20;
    EXPECT_EQ(Output("pointlightcounters"),
              (Lines{"Point light info for 1 map square radius:", "0 point lights total",
                     "0 point lights casting shadows", "0 point light textures used"}));
    host.mainState = 30;
    EXPECT_EQ(Output("pointlightcounters"),
              (Lines{"Point light info for 1 map square radius:", "5 point lights total",
                     "2 point lights casting shadows", "3 point light textures used"}));
}

TEST_F(FpsAndDiagnosticCommandsTest, SnowCpuAndRedl)
{
    // Disabling first makes the test independent of the initial state. Enabling twice and
    // disabling once must leave snow off, so it is a switch and not a counter.
    Output("disablesnow");
    EXPECT_FALSE(console.IsSnowing());
    Output("enablesnow");
    Output("enablesnow");
    EXPECT_TRUE(console.IsSnowing());
    Output("disablesnow");
    EXPECT_FALSE(console.IsSnowing());

    host.cpu = {"Brand", "Vendor", 1234, 4, 8, 16000};
    EXPECT_EQ(Output("cpu"), (Lines{"CPU BrandName: Brand", "CPU VendorName: Vendor", "CPU Signature: 1234",
                                    "PhysicalProcessors Count: 4", "LogicalProcessors Count: 8",
                                    "Physical MemorySize: 16000"}));

    EXPECT_TRUE(Output("redl").empty());
    // The exact match also shows that the snow and cpu commands before it left no entry in the
    // host's call record.
    EXPECT_EQ(host.calls, std::vector<std::string>{"direct login"});
    // The saved history leaves out lines with hidden arguments; the echo keeps the word.
    EXPECT_TRUE(console.HasHiddenArguments("redl"));
    EXPECT_EQ(console.MaskHiddenArguments("redl"), "redl");
}

}  // namespace
}  // namespace kor
