// Round trip of the launcher pipe: the launcher side asks for the disk usage (message 20) and
// waits for the client's answer (21), which the client's pipe builds and sends from its read
// thread. The reference is a one-byte ping-pong over a plain Unix socketpair with an echo thread,
// placed alike (sender on the benchmark thread, answerer on its own thread). Prints the ratio;
// the goal is at most 3x the raw round trip.

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/pipe/NamedPipe.h"
#include "sk2client/launcher/ClientPipe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

namespace {

using Clock = std::chrono::steady_clock;

double g_launcherNs = 0;
double g_rawNs = 0;

// The client's host, reduced to what a disk-usage answer needs; main-thread work runs at once.
class BenchHost final : public kor::launcher::LauncherHost {
public:
    void PostToMainThread(std::function<void()> task) override { task(); }
    void StopClient() override {}
    bool ApplyLauncherFolders(const kor::launcher::LauncherFolders&) override { return false; }
    void SetPreferencesStart(bool) override {}
    void ApplyWindowFields(const kor::launcher::LauncherWindowFields&) override {}
    void BringForward(bool) override {}
    bool CanInstallMenu() override { return false; }
    void InstallMenu(kor::launcher::LauncherMenu) override {}
    std::uint64_t GetCacheFolderBytes() override { return 123456789; }
    std::uint64_t GetUserFolderBytes() override { return 987654; }
    void OnLauncherProblem(const std::string&) override {}
};

// The launcher side: answers the hello, then counts the client's 21s.
class BenchLauncher final : public kor::hal::NamedPipe {
public:
    explicit BenchLauncher(std::uint64_t id) : NamedPipe(kor::ClientPipe::MakeName(id), true) {}
    ~BenchLauncher() override { StopNotifications(); }

    std::atomic<std::uint64_t> answers{0};
    std::atomic<bool> helloSeen{false};

    bool SendMessage(std::uint16_t opcode, const std::vector<std::uint8_t>& body)
    {
        kor::io::ByteWriter writer = kor::io::ByteWriter::Fixed(4 + body.size());
        writer.WriteUInt16(opcode);
        writer.WriteUInt16(1);
        writer.WriteBytes(body.data(), body.size());
        return Send(writer);
    }

private:
    void OnConnected() override
    {
        if (helloSeen.load())
            Reply();
        connected = true;
    }
    void OnClosed() override {}
    void OnMessage(kor::io::ByteReader& message) override
    {
        const std::uint16_t opcode = message.ReadUInt16();
        if (opcode == 0) {
            helloSeen = true;
            if (connected.load())
                Reply();
        } else if (opcode == 21) {
            answers.fetch_add(1, std::memory_order_release);
            answers.notify_one();
        }
    }
    void Reply()
    {
        if (!replied.exchange(true)) {
            std::vector<std::uint8_t> body(8, 0);
            body.insert(body.end(), {0, 0, 0, 4, 0, 0});
            SendMessage(1, body);
        }
    }
    std::atomic<bool> connected{false};
    std::atomic<bool> replied{false};
};

// A pipe's name appears once its server listens.
bool IsListening(const std::string& name, const char* suffix)
{
    std::string path, error;
    struct stat info {};
    return kor::hal::MakePipePath(name, suffix, path, error) && ::stat(path.c_str(), &info) == 0;
}

void BM_LauncherRoundTrip(benchmark::State& state)
{
    const std::uint64_t id = 0xBE000000ull + static_cast<std::uint64_t>(::getpid());
    BenchLauncher launcher(id);
    launcher.GetReadEnd().StartThread();
    launcher.GetWriteEnd().StartThread();
    BenchHost host;
    // The launcher's pipes appear on its threads: the client connects once both listen.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!(IsListening(launcher.GetName(), "_i") && IsListening(launcher.GetName(), "_o")) && Clock::now() < deadline)
        std::this_thread::yield();
    auto pipe = std::make_unique<kor::ClientPipe>(host, id);
    pipe->Start();
    while (pipe->GetState() < kor::launcher::LauncherSession::kReady && Clock::now() < deadline)
        std::this_thread::yield();
    if (pipe->GetState() != kor::launcher::LauncherSession::kReady) {
        state.SkipWithError("the launcher pipe did not connect");
        return;
    }
    std::uint64_t expected = launcher.answers.load();
    const auto start = Clock::now();
    for (auto _ : state) {
        launcher.SendMessage(20, {});
        ++expected;
        std::uint64_t seen;
        while ((seen = launcher.answers.load(std::memory_order_acquire)) < expected)
            launcher.answers.wait(seen);
    }
    g_launcherNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                   static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    pipe.reset();
}
BENCHMARK(BM_LauncherRoundTrip)->Iterations(20000)->UseRealTime();

void BM_RawSocketPingPong(benchmark::State& state)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socketpair");
        return;
    }
    std::thread echo([fd = fds[1]] {
        char byte;
        while (::read(fd, &byte, 1) == 1) {
            if (::write(fd, &byte, 1) != 1)
                break;
        }
    });
    const auto start = Clock::now();
    for (auto _ : state) {
        char byte = 1;
        if (::write(fds[0], &byte, 1) != 1 || ::read(fds[0], &byte, 1) != 1) {
            state.SkipWithError("socket failed");
            break;
        }
    }
    g_rawNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
              static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_RawSocketPingPong)->Iterations(20000)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_launcherNs > 0 && g_rawNs > 0)
        std::printf("launcher round trip %.0f ns, raw socket %.0f ns, ratio %.2f (goal: at most 3)\n", g_launcherNs,
                    g_rawNs, g_launcherNs / g_rawNs);
    return 0;
}
