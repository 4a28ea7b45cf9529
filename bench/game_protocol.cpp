// A 10 MB burst of mixed server messages from the loopback game peer through the connection's
// reader and the dispatcher (no-op handlers, under a key stream), against a plain recv + memcpy loop
// reading the same bytes from the same kind of loopback connection. Also prints what 100 messages
// cost against a 20 ms client tick.
#include "RatioReport.h"

#include "game-peer/GamePeer.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"

#include "core/crypto/Isaac.h"
#include "core/text/Cp1252.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBurstBytes = 10u << 20;
constexpr std::array<std::uint32_t, 4> kSeed = {1, 2, 3, 4};

// Mixed messages of about kBurstBytes: every opcode's kind, lengths mostly short.
std::vector<kor::peer::ServerFrame> MakeBurst(std::size_t& count)
{
    // With the seed fixed, every call builds the same frames, so the dispatch and recv benchmarks
    // carry the same messages.
    std::mt19937 rng(5);
    std::vector<kor::peer::ServerFrame> frames;
    std::size_t bytes = 0;
    while (bytes < kBurstBytes) {
        const std::int32_t opcode = static_cast<std::int32_t>(rng() % 215);
        const std::int32_t kind = kor::peer::ServerSizeKind(opcode);
        // A kind of zero or more is the exact payload size. For -1 the size is 0 to 255, and for
        // other negative kinds 0 to 1,023.
        std::size_t size = kind >= 0 ? static_cast<std::size_t>(kind) : kind == -1 ? rng() % 256 : rng() % 1024;
        frames.push_back({opcode, std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(opcode))});
        // Three bytes are added for every frame whatever its kind, so this total is an estimate;
        // the benchmarks take the real size from the encoded bytes.
        bytes += size + 3;
    }
    count = frames.size();
    return frames;
}

// Filled in by BM_DispatchBurst and read by PrintRatios once the runs are over. The benchmark
// function may be called several times with more iterations, and the last call's values remain. If
// it never runs, g_messages stays 0 and the summary is left out.
double g_oursSeconds = 0;
double g_messages = 0;

void BM_DispatchBurst(benchmark::State& state)
{
    std::size_t count = 0;
    const std::vector<kor::peer::ServerFrame> frames = MakeBurst(count);
    kor::peer::GamePeer peer;
    peer.SetKeySeeds(kSeed, std::nullopt);
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    server.AttachStandIns();
    kor::net::Connection& game = server.GetGameConnection();
    game.Connect("127.0.0.1", peer.GetPort());
    // One encoding; each round starts the client's key stream again from the same seed.
    std::vector<std::uint8_t> wire;
    for (const auto& frame : frames) {
        const auto one = peer.Encode(frame);
        wire.insert(wire.end(), one.begin(), one.end());
    }
    const std::size_t bytes = wire.size();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The encoded bytes are replayed unchanged, so the reader needs a fresh generator at the
        // start of the stream each round; one carried over from the round before would be out of
        // step with them.
        auto keys = std::make_unique<kor::crypto::Isaac>();
        keys->Seed(kSeed);
        game.SetKeyStreams(nullptr, std::move(keys));
        // SendBytes is given its own vector to consume, and the copy is made while the timer is
        // paused.
        std::vector<std::uint8_t> copy = wire;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        peer.SendBytes(std::move(copy));
        std::size_t done = 0;
        // Polls until all messages have been dispatched. A false result just means trying again,
        // so time spent waiting for bytes to arrive is counted, as it is in the recv loop.
        while (done < count) {
            if (server.DispatchOne(game))
                ++done;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Average seconds per burst, kept by hand because the summary needs it outside the benchmark's
    // own report.
    g_oursSeconds = seconds / static_cast<double>(state.iterations());
    g_messages = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_RecvBurst(benchmark::State& state)
{
    std::size_t count = 0;
    const std::vector<kor::peer::ServerFrame> frames = MakeBurst(count);
    kor::peer::GamePeer peer;
    // No key seeds are set on this peer: the loop below only counts and copies bytes and never
    // looks at an opcode.
    std::vector<std::uint8_t> wire;
    for (const auto& frame : frames) {
        const auto one = peer.Encode(frame);
        wire.insert(wire.end(), one.begin(), one.end());
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, because TCP agrees its window scaling during the handshake.
    int option = 131072;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &option, sizeof option);
    option = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &option, sizeof option);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(peer.GetPort());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<std::uint8_t> chunk(65536);
    std::vector<std::uint8_t> payload(65536);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint8_t> copy = wire;
        state.ResumeTiming();
        peer.SendBytes(std::move(copy));
        std::size_t got = 0;
        while (got < wire.size()) {
            // recv blocks until something arrives and may return any amount up to 65,536 bytes, so
            // the round is measured by bytes received, not by calls. The copy always fits, as both
            // buffers have the same size.
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                break;
            std::memcpy(payload.data(), chunk.data(), static_cast<std::size_t>(n));
            benchmark::DoNotOptimize(payload.data());
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// One client tick that dispatches 100 waiting messages (the bytes already arrived). Timed by hand
// around the tick alone over a fixed number of ticks: the time to send the bytes and wait for their
// arrival is many times the tick's, and a run sized by the tick's time alone took minutes.
void BM_TickOfHundred(benchmark::State& state)
{
    std::size_t count = 0;
    std::vector<kor::peer::ServerFrame> frames = MakeBurst(count);
    // This always shortens the list: a frame counts for at most 1,026 bytes, so a burst holds more
    // than 10,000 of them.
    frames.resize(100);
    kor::peer::GamePeer peer;
    peer.SetKeySeeds(kSeed, std::nullopt);
    std::vector<std::uint8_t> wire;
    for (const auto& frame : frames) {
        const auto one = peer.Encode(frame);
        wire.insert(wire.end(), one.begin(), one.end());
    }
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    std::size_t dispatched = 0;
    // Every opcode but 58 gets a handler that counts its message and reads nothing. Since 58 is
    // not counted here, the check after the tick adds the number of such frames from the list.
    for (std::int32_t opcode = 0; opcode < kor::net::kServerMessageCount; ++opcode) {
        if (opcode != 58)
            server.AttachHandler(opcode, [&dispatched](kor::net::Buffer&, std::int32_t&, kor::crypto::Isaac*) {
                ++dispatched;
                return kor::net::HandlerResult::Done;
            });
    }
    kor::net::Connection& game = server.GetGameConnection();
    game.Connect("127.0.0.1", peer.GetPort());
    for (auto _ : state) {
        auto keys = std::make_unique<kor::crypto::Isaac>();
        keys->Seed(kSeed);
        game.SetKeyStreams(nullptr, std::move(keys));
        peer.SendBytes(wire);
        // Nothing is read in the meantime, so this ends only when the whole batch is waiting at
        // once. The timed tick then never has to wait for the network.
        while (game.IsReadable() < wire.size()) {
        }
        dispatched = 0;
        const auto start = std::chrono::steady_clock::now();
        server.Tick(true);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // One tick must handle the whole batch. With two frames of opcode 58, the handlers have to
        // count 98 for the sum to reach 100; anything else marks the run as failed, so a partial
        // tick is not reported as a fast one.
        if (dispatched + (std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.opcode == 58; })) !=
            100)
            state.SkipWithError("a tick did not dispatch the 100 messages");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100));
}

// 1,000 masked texts of 100 bytes each (no terminator: the limit ends each), the reader against a
// plain loop doing the same key steps, table lookups and UTF-8 appends over the same bytes.
constexpr std::size_t kMaskedTexts = 1000;
constexpr std::int32_t kMaskedLength = 100;

const std::vector<std::uint8_t>& MaskedBytes()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::mt19937 rng(404);
        std::vector<std::uint8_t> out(kMaskedTexts * kMaskedLength);
        for (std::uint8_t& b : out)
            b = static_cast<std::uint8_t>(rng());
        return out;
    }();
    return bytes;
}

// Returns a new generator from the same seed each time, so every round of both benchmarks unmasks
// with the same keys.
kor::crypto::Isaac MaskKeys()
{
    kor::crypto::Isaac keys;
    keys.Seed({5, 6, 7, 8});
    return keys;
}

void BM_ReadMaskedStrings(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = MaskedBytes();
    kor::net::Buffer buffer(bytes.size());
    std::string text;
    // A character of this code page needs at most three bytes in UTF-8, as the euro sign does.
    // With 300 bytes reserved, and clear keeping the capacity, the appends do not allocate.
    text.reserve(3 * kMaskedLength);
    for (auto _ : state) {
        // Reading moves through the buffer, so it is filled again for each round; this is part of
        // the timed work.
        buffer.Assign(bytes);
        kor::crypto::Isaac keys = MaskKeys();
        std::size_t total = 0;
        for (std::size_t i = 0; i < kMaskedTexts; ++i) {
            text.clear();
            buffer.ReadMaskedString(text, kMaskedLength, keys);
            total += text.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMaskedTexts));
}

void BM_PlainUnmaskLoop(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = MaskedBytes();
    std::string text;
    text.reserve(3 * kMaskedLength);
    for (auto _ : state) {
        kor::crypto::Isaac keys = MaskKeys();
        std::size_t total = 0;
        const std::uint8_t* at = bytes.data();
        for (std::size_t i = 0; i < kMaskedTexts; ++i) {
            text.clear();
            for (std::int32_t j = 0; j < kMaskedLength; ++j) {
                // The subtraction wraps and the cast keeps the low eight bits: byte 0x05 with key
                // 0x07 gives 0xFE.
                const auto d = static_cast<std::uint8_t>(*at++ - (keys.Next() & 0xFF));
                if (d == 0) {
                    // Moves to the start of the next text. If the zero is found at j = 39, 40
                    // bytes have been consumed, so 100 - 39 - 1 = 60 are skipped. No keys are
                    // drawn for the skipped bytes.
                    at += static_cast<std::size_t>(kMaskedLength - j - 1);
                    break;
                }
                kor::text::AppendUtf8(kor::text::Cp1252Table[d], text);
            }
            total += text.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMaskedTexts));
}

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "masked texts per second, reader / plain loop (goal at least 0.8)",
                                {{"BM_ReadMaskedStrings", "BM_PlainUnmaskLoop"}}, "items_per_second");
    kor::bench::PrintRatioTable(runs, "10 MB burst, dispatch / plain recv (time; goal at most 5)",
                                {{"BM_DispatchBurst", "BM_RecvBurst"}});
    if (const kor::bench::RecordedRun* tick = kor::bench::FindRun(runs, "BM_TickOfHundred")) {
        // The multiplier is the number of units in a second, so dividing gives seconds. A time of
        // 50 in microseconds becomes 0.00005 s, printed as 50.0 us and 0.250% of the tick.
        const double seconds = tick->realTime / benchmark::GetTimeUnitMultiplier(tick->unit);
        std::printf("a tick of 100 waiting messages: %.1f us, %.3f%% of a 20 ms tick (goal under 1%%)\n",
                    seconds * 1e6, seconds / 0.020 * 100.0);
    }
    if (g_messages > 0) {
        // Scales the burst down to 100 messages: 0.1 s for 20,000 messages would be 5 us each and
        // 500 us here. Unlike the tick figure, it includes sending and receiving.
        const double hundred = g_oursSeconds / g_messages * 100.0;
        std::printf("100 messages of the burst, arrival included: %.1f us\n", hundred * 1e6);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The names must stay equal to those PrintRatios looks up. Both bursts use real time because a
    // thread blocked in recv uses no CPU time, so CPU time would leave out the waiting.
    benchmark::RegisterBenchmark("BM_DispatchBurst", BM_DispatchBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RecvBurst", BM_RecvBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ReadMaskedStrings", BM_ReadMaskedStrings)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_PlainUnmaskLoop", BM_PlainUnmaskLoop)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_TickOfHundred", BM_TickOfHundred)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(2000);
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
