// Round-trip latency of the named-pipe channel: a frame goes to a peer channel in the same process,
// whose report sends it straight back, and the sender waits for the answer's report. The reference
// is the same ping-pong over a plain socketpair with an echo thread. Prints p50 and p99 of each and
// the ratios.

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/pipe/NamedPipe.h"
#include "RatioReport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using Clock = std::chrono::steady_clock;
// Used both as the fixed iteration count and as the reserved size of the sample vectors, so
// storing a sample does not reallocate during the run.
constexpr int kRoundTrips = 20000;

// Echoes every message back (server side) or counts answers (sender side).
class PingPipe : public kor::hal::NamedPipe {
public:
    PingPipe(const std::string& name, bool serverRole, bool echo)
        : NamedPipe(name, serverRole), m_echo(echo)
    {
    }
    // Called here because the overrides, m_echo and the atomics still exist in this destructor; by
    // the time the base destructor runs they are gone.
    ~PingPipe() override { StopNotifications(); }

    std::atomic<std::uint64_t> answers{0};
    std::atomic<int> connected{0};

protected:
    // The value is stored before the notify, so a thread woken from wait(0) sees 1 and returns.
    void OnConnected() override
    {
        connected.store(1);
        connected.notify_all();
    }
    void OnClosed() override {}
    void OnMessage(kor::io::ByteReader& message) override
    {
        // The echoing side copies the payload into a writer of its own and sends it from inside
        // the report. The other side just counts, which is what the timed loop waits on.
        if (m_echo) {
            kor::io::ByteWriter writer = kor::io::ByteWriter::Growable(message.Size());
            writer.WriteBytes(message.Data(), message.Size());
            Send(writer);
        } else {
            answers.fetch_add(1);
            answers.notify_all();
        }
    }

private:
    bool m_echo;
};

// Sorts the samples in place. With 20,000 samples p50 is element 10,000 and p99 element 19,800;
// both indexes stay below the size for any non-empty vector.
void SetPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

std::string MakeFolder()
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array. The
    // environment variable then points the channel at this folder, where the caller looks for the
    // pipe files.
    char pattern[] = "/tmp/kor-pipe-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return {};
    ::chmod(pattern, 0700);
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    return pattern;
}

void BM_NamedPipeRoundTrip(benchmark::State& state)
{
    const std::string folder = MakeFolder();
    const std::string name = "BenchPipe_" + std::to_string(::getpid());
    auto server = std::make_unique<PingPipe>(name, true, true);
    server->GetReadEnd().StartThread();
    server->GetWriteEnd().StartThread();
    struct stat info {};
    // The client is made only after both pipe files exist, since the server's threads run on their
    // own schedule.
    while (::stat((folder + "/" + name + "_o").c_str(), &info) != 0 ||
           ::stat((folder + "/" + name + "_i").c_str(), &info) != 0)
        std::this_thread::yield();
    auto client = std::make_unique<PingPipe>(name, false, false);
    client->GetReadEnd().StartThread();
    client->GetWriteEnd().StartThread();
    // wait(0) returns at once if the connection was already reported. Both sides are awaited so
    // that connecting is not part of the first sample.
    client->connected.wait(0);
    server->connected.wait(0);

    std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    std::uint64_t expected = 0;
    for (auto _ : state) {
        kor::io::ByteWriter writer = kor::io::ByteWriter::Growable(payload.size());
        writer.WriteBytes(payload.data(), payload.size());
        // The clock starts after the frame is built, so the percentiles cover sending, echo and
        // wake-up but not the writer's allocation.
        const auto start = Clock::now();
        if (!client->Send(writer)) {
            state.SkipWithError("send failed");
            break;
        }
        ++expected;
        std::uint64_t seen;
        // wait(seen) sleeps only while the counter still equals seen. If the fifth answer arrives
        // between loading 4 and waiting, the wait returns at once and the wake-up is not lost.
        while ((seen = client->answers.load()) < expected)
            client->answers.wait(seen);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    SetPercentiles(state, micros);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    client.reset();
    server.reset();
    std::filesystem::remove_all(folder);
}

void BM_SocketpairRoundTrip(benchmark::State& state)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socketpair");
        return;
    }
    // A stream socket keeps no message boundaries, so both ends have to agree on this size and
    // read until they have it: 66 or 4098 bytes for the two arguments.
    const std::size_t size = static_cast<std::size_t>(state.range(0)) + 2;
    std::thread echo([fd = fds[1], size] {
        std::vector<char> buffer(size);
        for (;;) {
            std::size_t got = 0;
            while (got < size) {
                const ssize_t n = ::read(fd, buffer.data() + got, size - got);
                // Zero means the other end was shut down and a negative value an error; both end
                // the thread, which lets the join below return.
                if (n <= 0)
                    return;
                got += static_cast<std::size_t>(n);
            }
            if (::send(fd, buffer.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
                return;
        }
    });
    std::vector<char> frame(size, 0x5A);
    std::vector<char> answer(size);
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (::send(fds[0], frame.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
            state.SkipWithError("send failed");
            break;
        }
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fds[0], answer.data() + got, size - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    SetPercentiles(state, micros);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    ::shutdown(fds[0], SHUT_RDWR);
    // The shutdown above makes the thread's blocked read return 0. The descriptors are closed only
    // after the join because the thread still uses fds[1] until then.
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

// Wall time is used because much of a round trip passes in other threads or asleep, which the
// calling thread's CPU time would miss.
BENCHMARK(BM_NamedPipeRoundTrip)->Arg(64)->Arg(4096)->Iterations(kRoundTrips)->UseRealTime();
BENCHMARK(BM_SocketpairRoundTrip)->Arg(64)->Arg(4096)->Iterations(kRoundTrips)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    const std::vector<kor::bench::RatioPair> pairs = {{"BM_NamedPipeRoundTrip/64", "BM_SocketpairRoundTrip/64"},
                                                      {"BM_NamedPipeRoundTrip/4096", "BM_SocketpairRoundTrip/4096"}};
    // The last argument names the counter to compare and has to match the names set in
    // SetPercentiles.
    kor::bench::PrintRatioTable(runs, "round trip p50 (us), named pipe / socketpair:", pairs, "p50_us");
    kor::bench::PrintRatioTable(runs, "round trip p99 (us), named pipe / socketpair:", pairs, "p99_us");
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
