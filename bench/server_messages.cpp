// server_url_request with two 40-character texts through the command table into a recording
// connection (a fixed pool of packet buffers), against building the same message bytes directly
// into the same pool (10^6 messages a run). Both sides take their texts as new strings each message,
// as a script pushes them. Prints the time ratio (goal: at most 2) and the command's own heap calls
// per message (goal 0; the texts' strings are the script's and counted apart).
#include "AllocationScope.h"
#include "CommandBenchWorld.h"
#include "RatioReport.h"

#include "core/text/Cp1252.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace {

using namespace kor;

constexpr std::int64_t kMessages = 1'000'000;
constexpr std::uint16_t kUrlRequest = 1579;
constexpr std::int32_t kUrlRequestMessage = 48;
const std::string kFirst(40, 'a');
const std::string kSecond = "https://pages.example/p/0123456789abcdefg";

// The connection's packet pool: fixed buffers taken in turn, the message copied into the next.
struct PacketPool {
    static constexpr std::size_t kPackets = 64;
    static constexpr std::size_t kPacketBytes = 256;
    void Send(std::int32_t opcode, std::span<const std::uint8_t> body)
    {
        auto& packet = packets[next++ % kPackets];
        const std::size_t size = body.size() < kPacketBytes - 1 ? body.size() : kPacketBytes - 1;
        packet[0] = static_cast<std::uint8_t>(opcode);
        if (size != 0)
            std::memcpy(packet.data() + 1, body.data(), size);
        ++sent;
    }
    std::array<std::array<std::uint8_t, kPacketBytes>, kPackets> packets{};
    std::size_t next = 0;
    std::uint64_t sent = 0;
};

struct MessageWorld : bench::CommandBenchWorld {
    MessageWorld() : CommandBenchWorld(5, {})
    {
        sides.sendMessage = [this](std::int32_t opcode, std::span<const std::uint8_t> body) { pool.Send(opcode, body); };
    }
    PacketPool pool;
};

MessageWorld& World()
{
    static MessageWorld world;
    return world;
}

void PushRequest(game::ScriptState& state, std::int64_t i)
{
    state.m_intStack[state.m_intCount++] = static_cast<std::int32_t>(i & 1);
    state.PushString(kFirst);
    state.PushString(kSecond);
}

// The message as a sender writes it in hand: the count, both texts, the empty third, the flag.
[[gnu::noinline]] void BuildInHand(PacketPool& pool, const std::string& a, const std::string& b, std::int32_t flag)
{
    std::array<std::uint8_t, 256> body;
    const std::size_t count = text::Utf8Length(a) + text::Utf8Length(b) + 4;
    if (count > 0xFFFF)
        return;
    std::uint8_t* out = body.data();
    *out++ = static_cast<std::uint8_t>(count >> 8);
    *out++ = static_cast<std::uint8_t>(count);
    out += text::EncodeCp1252(a, out);
    *out++ = 0;
    out += text::EncodeCp1252(b, out);
    *out++ = 0;
    *out++ = 0;
    *out++ = static_cast<std::uint8_t>(flag == 1 ? 1 : 0);
    pool.Send(kUrlRequestMessage, {body.data(), static_cast<std::size_t>(out - body.data())});
}

void BM_TableUrlRequest(benchmark::State& run)
{
    MessageWorld& world = World();
    game::ScriptState& state = *world.state;
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[kUrlRequest].handler;
    for (auto _ : run)
        for (std::int64_t i = 0; i < kMessages; ++i) {
            PushRequest(state, i);
            benchmark::DoNotOptimize(handler(world.TheClient(), state).code);
        }
    // The command's own heap calls, the texts pushed outside the count.
    std::uint64_t heapCalls = 0;
    constexpr std::int64_t kCounted = 10000;
    for (std::int64_t i = 0; i < kCounted; ++i) {
        PushRequest(state, i);
        bench::AllocationScope heap;
        benchmark::DoNotOptimize(handler(world.TheClient(), state).code);
        heapCalls += heap.Count();
    }
    run.SetItemsProcessed(run.iterations() * kMessages);
    run.counters["heap_calls_per_message"] = static_cast<double>(heapCalls) / static_cast<double>(kCounted);
}

void BM_DirectUrlRequest(benchmark::State& run)
{
    PacketPool& pool = World().pool;
    for (auto _ : run)
        for (std::int64_t i = 0; i < kMessages; ++i) {
            const std::string a = kFirst;
            const std::string b = kSecond;
            BuildInHand(pool, a, b, static_cast<std::int32_t>(i & 1));
        }
    benchmark::DoNotOptimize(pool.sent);
    run.SetItemsProcessed(run.iterations() * kMessages);
}

BENCHMARK(BM_TableUrlRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectUrlRequest)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time per message, table / in hand (goal: at most 2):",
                           {{"BM_TableUrlRequest", "BM_DirectUrlRequest"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
