// The client console's command-table rebuild at a main-state change (the step after the change: the
// table emptied, the built-ins, the developer, login and world commands registered again from their
// registrars) against registering the same commands, ready made, into an emptied registry (goal:
// 1.5x at most). The client is a scripted one in the game world of the QA environment with developer
// rights, so every command of the client console's own sets is registered.
#include "console/DevConsole.h"
#include "content/cache/CacheFolders.h"
#include "sk2client/console/ClientConsole.h"
#include "sk2client/testing/FakeConsoleHost.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

class DiscardingSink final : public kor::ConsoleEchoSink {
public:
    void Write(std::string_view piece) override { benchmark::DoNotOptimize(piece.data()); }
    void Flush() override {}
};

kor::ConsoleSetup QuietSetup()
{
    kor::ConsoleSetup setup;
    setup.echoSink = std::make_shared<DiscardingSink>();
    return setup;
}

// The console keeps its settings under a temporary folder for the run.
class BenchCacheRoots final : public kor::CacheFolderProvider {
public:
    BenchCacheRoots()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kor-bench-console-XXXXXX";
        if (char* made = mkdtemp(pattern.data()))
            m_base = made;
        kor::CacheFolders::Reset();
        kor::CacheFolders::SetProvider(this);
    }
    ~BenchCacheRoots()
    {
        kor::CacheFolders::SetProvider(nullptr);
        kor::CacheFolders::Reset();
        std::error_code ec;
        if (!m_base.empty())
            std::filesystem::remove_all(m_base, ec);
    }
    void GetFolders(kor::FolderRoots& roots) override
    {
        roots.cacheRoot = m_base + "/cache";
        roots.userRoot = m_base + "/user";
    }
    void ReadLauncherPreferences(kor::FolderRoots&) override {}
    void PrepareFolders(const kor::FolderRoots& roots) override
    {
        std::error_code ec;
        std::filesystem::create_directories(roots.cacheRoot, ec);
    }
    std::int32_t GetInstanceNumber() override { return 0; }

private:
    std::string m_base;
};

kor::testing::FakeConsoleHost& GameWorldHost()
{
    static kor::testing::FakeConsoleHost host = [] {
        kor::testing::FakeConsoleHost made;
        made.mainState = 30;
        made.environment = kor::ClientConsoleHost::kEnvironmentQa;
        made.rights = 2;
        return made;
    }();
    return host;
}

void BM_RebuildAtStateChange(benchmark::State& state)
{
    BenchCacheRoots roots;
    kor::ClientConsole console(GameWorldHost(), QuietSetup(), "bench");
    console.Update(0.02f);
    for (auto _ : state) {
        console.OnMainStateChange(30, 30);
        console.Update(0.02f);
    }
    benchmark::DoNotOptimize(console.GetRebuildCount());
    state.SetItemsProcessed(state.iterations());
}

void BM_RegisterMadeCommands(benchmark::State& state)
{
    // The same table, taken from a console that built it.
    std::vector<std::pair<std::string, kor::ConsoleCommand>> table;
    {
        BenchCacheRoots roots;
        kor::ClientConsole built(GameWorldHost(), QuietSetup(), "bench");
        built.Update(0.02f);
        std::vector<std::string_view> names;
        built.FindCommandsWithPrefix("", names);
        for (std::string_view name : names)
            table.emplace_back(std::string(name), *built.FindCommand(name));
    }
    kor::DevConsole console(QuietSetup());
    for (auto _ : state) {
        console.ResetCommands();
        for (const auto& [name, command] : table) {
            console.RegisterCommand(name) = command;
            if (command.clearArgCount >= 0)
                console.LowerHiddenMinLength(name);
        }
    }
    benchmark::DoNotOptimize(console.GetHiddenMinLength());
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RebuildAtStateChange);
BENCHMARK(BM_RegisterMadeCommands);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "client console rebuild / registering the made commands (goal: 1.5 at most):",
                                {{"BM_RebuildAtStateChange", "BM_RegisterMadeCommands"}});
    const kor::bench::RecordedRun* rebuild = kor::bench::FindRun(runs, "BM_RebuildAtStateChange");
    const kor::bench::RecordedRun* direct = kor::bench::FindRun(runs, "BM_RegisterMadeCommands");
    if (rebuild && direct && direct->realTime > 0)
        kor::bench::PrintSummaryRow("client console command rebuild / direct registration (time)",
                                    rebuild->realTime / direct->realTime, 1.5, false);
}

}  // namespace

int main(int argc, char** argv)
{
    // The console's mutex would otherwise take the single-threaded fast path the game never has.
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
