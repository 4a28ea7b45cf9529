#include "sk2client/services/ProgramConsoleServices.h"

#include "console/PersistentConsole.h"
#include "console/testing/StringEchoSink.h"
#include "content/testing/TempCacheRoots.h"
#include "content/cache/SqlKeyValueStore.h"
#include "ui/components/Visuals.h"
#include "debugui/DebugUI.h"
#include "sk2client/services/LightProbeDisplayMode.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace kor {
namespace {

// The console part as the client runs it: Print reaches it while it lives, typed lines run on its
// step, and variables come back in the next run.
TEST(ProgramConsoleServicesTest, ConsolePartRunsLinesAndKeepsVariablesBetweenRuns)
{
    kor::testing::TempCacheRoots roots;
    auto sink = std::make_shared<kor::testing::StringEchoSink>();
    ProgramConsoleServices services([&] { return ConsoleSetup{{}, sink, {}}; }, "client");
    services.Print(2, "before the console");  // to the log
    EXPECT_EQ(services.GetConsole(), nullptr);

    auto run = [&](const std::vector<std::string>& typed) {
        SubsystemHandle part = services.Create(ClientPart::Console);
        auto* console = dynamic_cast<ConsolePart*>(part.get());
        EXPECT_NE(console, nullptr);
        PersistentConsole* model = services.GetConsole();
        EXPECT_NE(model, nullptr);
        if (!console || !model)
            return std::vector<ConsoleLine>();
        // The category loads through the store completions, which the controller pumps each tick.
        EXPECT_TRUE(kor::testing::PumpUntil([&] {
            SqlKeyValueStore::PumpCompletions();
            console->Update(0.02f);
            return model->HasLoaded();
        }));
        for (const std::string& line : typed)
            model->QueueStdinLine(line.c_str());
        services.Print(4, "from the client");
        console->Update(0.02f);
        std::vector<ConsoleLine> lines = model->CopyLines();
        part.reset();
        EXPECT_EQ(services.GetConsole(), nullptr);
        return lines;
    };

    std::vector<ConsoleLine> lines = run({"$x = 5\n", "$x\n", "foo\n"});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "from the client");
    EXPECT_EQ(lines[3].text, "Var $x is 5");
    EXPECT_EQ(lines[5].text, "stdin(0): Unknown developer command: foo");
    EXPECT_NE(sink->text.find("\033[31m[Console] stdin(0): Unknown developer command: foo\033[39m\n"), std::string::npos);

    lines = run({"vars\n"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].text, "Stored variables:");
    EXPECT_EQ(lines[3].text, "Var $x is 5");
    services.Print(2, "after the console");  // to the log again
}

// The outlines of sliced sprites' pieces follow the console variable at each step: on for a non-zero
// number, off for zero or without the variable.
TEST(ProgramConsoleServicesTest, SliceOutlinesAndTheLightProbeDisplayFollowTheirVariables)
{
    kor::testing::TempCacheRoots roots;
    auto sink = std::make_shared<kor::testing::StringEchoSink>();
    ProgramConsoleServices services([&] { return ConsoleSetup{{}, sink, {}}; }, "client");
    SubsystemHandle part = services.Create(ClientPart::Console);
    auto& console = dynamic_cast<ConsolePart&>(*part);
    PersistentConsole& model = *services.GetConsole();
    ASSERT_TRUE(kor::testing::PumpUntil([&] {
        SqlKeyValueStore::PumpCompletions();
        console.Update(0.02f);
        return model.HasLoaded();
    }));
    const struct {
        const char* line;
        bool on;
    } steps[] = {{"$slice_outlines = 1\n", true},
                 {"$slice_outlines = 0\n", false},
                 {"$slice_outlines = 3\n", true},
                 {"clearvars\n", false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        model.QueueStdinLine(step.line);
        console.Update(0.02f);
        EXPECT_EQ(ui::GetSliceOutlines(), step.on);
    }
    ui::SetSliceOutlines(false);

    // The light-probe display follows "$light_probes": 1 and 2 are its modes, anything else is off.
    const struct {
        const char* line;
        std::int32_t mode;
    } probeSteps[] = {{"$light_probes = 2\n", 2},
                      {"$light_probes = 1\n", 1},
                      {"$light_probes = 7\n", 0},
                      {"$light_probes = 2\n", 2},
                      {"clearvars\n", 0}};
    for (const auto& step : probeSteps) {
        SCOPED_TRACE(step.line);
        model.QueueStdinLine(step.line);
        console.Update(0.02f);
        EXPECT_EQ(GetLightProbeDisplayMode(), step.mode);
    }
}

// Development environments get the debug UI: shown while the console is open, its scale read
// from the settings file in the working folder at start and written back at the end.
TEST(ProgramConsoleServicesTest, DebugUIPartShowsWithTheConsoleAndKeepsItsSettingsFile)
{
    ProgramConsoleServices services({}, "client");
    EXPECT_EQ(dynamic_cast<DebugUIPart*>(services.CreateDebugUI(false).get()), nullptr);
    EXPECT_EQ(DebugUI::Peek(), nullptr);

    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "debugui-settings";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    std::ofstream("imgui.ini") << "[UserConfig][UserConfig]\nScale=2\n\n";
    {
        SubsystemHandle part = services.CreateDebugUI(true);
        auto* debugUI = dynamic_cast<DebugUIPart*>(part.get());
        ASSERT_NE(debugUI, nullptr);
        DebugUI* ui = DebugUI::Peek();
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(ui->GetScale(), 2.0f);
        DebugUIPart::Frame frame;
        frame.seconds = 0.02f;
        frame.width = 800.0f;
        frame.height = 600.0f;
        frame.consoleOpen = true;
        debugUI->DrawFrame(frame);
        EXPECT_TRUE(ui->IsVisible());
        EXPECT_GT(ui->GetMenuBarHeight(), 0);
        frame.consoleOpen = false;
        debugUI->DrawFrame(frame);
        EXPECT_EQ(ui->GetMenuBarHeight(), 0);
    }
    EXPECT_EQ(DebugUI::Peek(), nullptr);
    std::stringstream written;
    written << std::ifstream("imgui.ini").rdbuf();
    std::filesystem::current_path(previous);
    EXPECT_NE(written.str().find("[UserConfig][UserConfig]\nScale=2.00\n"), std::string::npos) << written.str();
}

}  // namespace
}  // namespace kor
