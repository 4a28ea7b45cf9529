// The developer console's two hot paths against their plain references, same run:
// 1. Print of 100-character lines with the one listener a console always has (its standard-output
//    echo, into a sink that discards) against copying the text into a preallocated ring of 1,024
//    strings (goal: 2x at most), with the heap allocations per line of each, counted by an
//    allocator pushed on the allocator stack. A third side measures the floor: the ring copy plus
//    what Print must add to it, the ring's lock (one atomic exchange: other threads read the ring),
//    the ring's head, tail and count over its 1025 slots and whether the oldest line dropped, the
//    call to the echo as a listener, and the echo's own copy of the line with its level's colour
//    and its prefix, every byte looked at for markup (which the echo strips), handed to the sink in
//    one piece.
// 2. Execute of "cmd 12 abc" (an int and a string argument converted by the typed adapter, 512
//    commands in the table) against calling the command's body with the converted values (goal: 5x
//    at most). The body is what a command does: it reports one line at level 2.
#include "console/ConsoleArgReader.h"
#include "console/DevConsole.h"
#include "console/src/EchoColours.h"
#include "console/src/LineBlocks.h"
#include "AllocationScope.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kor::bench::AllocationScope;

// Its calls stay calls on both sides: the echo reaches its sink through the interface, and the
// compiler would otherwise fold the floor's calls away where it can see the sink's class.
class DiscardingSink final : public kor::ConsoleEchoSink {
public:
    __attribute__((noinline)) void Write(std::string_view piece) override { benchmark::DoNotOptimize(piece.data()); }
    __attribute__((noinline)) void Flush() override { benchmark::ClobberMemory(); }
};

kor::ConsoleSetup QuietSetup()
{
    kor::ConsoleSetup setup;
    setup.echoSink = std::make_shared<DiscardingSink>();
    return setup;
}

const std::string& HundredCharacters()
{
    static const std::string line = [] {
        std::string text;
        for (int i = 0; text.size() < 100; ++i)
            text += "word" + std::to_string(i) + " ";
        text.resize(100);
        return text;
    }();
    return line;
}

void BM_ConsolePrint(benchmark::State& state)
{
    kor::DevConsole console(QuietSetup());
    const std::string& line = HundredCharacters();
    for (int i = 0; i < 2048; ++i)  // every slot written once
        console.Print(2, line);
    std::uint64_t lines = 0;
    AllocationScope allocations;
    for (auto _ : state) {
        console.Print(2, line);
        ++lines;
    }
    state.counters["allocs/line"] = static_cast<double>(allocations.Count()) / static_cast<double>(lines);
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}

void BM_RingCopy(benchmark::State& state)
{
    std::vector<std::string> ring(1024);
    for (std::string& slot : ring)
        slot.reserve(512);
    const std::string& line = HundredCharacters();
    std::size_t next = 0;
    std::uint64_t lines = 0;
    AllocationScope allocations;
    for (auto _ : state) {
        ring[next].assign(line);
        benchmark::DoNotOptimize(ring[next].data());
        next = (next + 1) & 1023;
        ++lines;
    }
    state.counters["allocs/line"] = static_cast<double>(allocations.Count()) / static_cast<double>(lines);
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}

// Whether 16 bytes hold '<' or '\b' (the bytes that start markup).
bool HasMarkupBlock(const char* at)
{
#ifdef __SSE2__
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\b')))) != 0;
#else
    bool found = false;
    for (int i = 0; i < 16; ++i)
        found |= at[i] == '<' || at[i] == '\b';
    return found;
#endif
}

// The echo as the floor has it, for lines of 16 bytes or more: the colour of the line's level, the
// text's bytes looked at for markup 16 at a time while they are copied behind the colour and
// "[Console] ", and the line handed to the sink in one piece.
class FloorEcho final : public kor::ConsoleListener {
public:
    explicit FloorEcho(kor::ConsoleEchoSink& sink) : m_sink(sink), m_line(512, '\0') {}
    // A call of its own, as Print's call to a listener is.
    __attribute__((noinline)) void OnLine(const kor::ConsoleLine& line, bool) override
    {
        if (line.level == kor::DevConsole::kLevelEcho)
            return;
        const kor::console_detail::EchoColour& colour = kor::console_detail::EchoColourOf(line.level);
        char* out = m_line.data();
        std::memcpy(out, colour.head, 16);
        out += colour.headSize;
        const std::string& text = line.text;
        bool markup = false;
        char block[16];
        std::size_t i = 0;
        for (; text.size() - i >= 16; i += 16) {
            markup |= HasMarkupBlock(text.data() + i);
            std::memcpy(block, text.data() + i, 16);
            std::memcpy(out + i, block, 16);
        }
        markup |= HasMarkupBlock(text.data() + text.size() - 16);
        std::memcpy(block, text.data() + text.size() - 16, 16);
        std::memcpy(out + text.size() - 16, block, 16);
        if (markup)  // the benchmark's line has none
            std::abort();
        out += text.size();
        std::memcpy(out, colour.tail, 8);
        out += colour.tailSize;
        m_sink.Write(std::string_view(m_line.data(), static_cast<std::size_t>(out - m_line.data())));
        m_sink.Flush();
    }
    void OnClear() override {}

private:
    kor::ConsoleEchoSink& m_sink;
    std::string m_line;
};

// The ring's place as the console keeps it: 1025 slots, one always free, the oldest line dropping
// out once 1024 are held.
struct FloorRing {
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t count = 0;
};

// The ring copy with what Print cannot leave out: the lock readers of the ring take (other threads
// copy the ring), the ring's head, tail and count over 1025 slots and whether the oldest line
// dropped, the slot's level, one call to the echo through the listener interface, and the echo's
// line ("[Console] " and the text and a newline, coloured for the level) with every byte of the
// text looked at for markup, written to the same sink. The slot is written in the blocks the echo
// reads it in, so each read takes its bytes from one earlier write.
void BM_RingCopyLockedEcho(benchmark::State& state)
{
    constexpr std::size_t kSlots = kor::DevConsole::kMaxLines + 1;
    std::vector<kor::ConsoleLine> ring(kSlots);
    for (kor::ConsoleLine& slot : ring)
        slot.text.reserve(512);
    std::atomic<bool> held{false};
    DiscardingSink sink;
    FloorEcho echo(sink);
    kor::ConsoleListener* listener = &echo;
    benchmark::DoNotOptimize(listener);
    // Other threads read the ring's place, so it is kept in memory, as the console's is.
    FloorRing place;
    FloorRing* at = &place;
    benchmark::DoNotOptimize(at);
    const std::string& line = HundredCharacters();
    for (auto _ : state) {
        while (held.exchange(true, std::memory_order_acquire)) {
        }
        const bool full = at->count == kor::DevConsole::kMaxLines;
        kor::ConsoleLine& slot = ring[at->tail];
        at->tail = at->tail + 1 == kSlots ? 0 : at->tail + 1;
        if (full)
            at->head = at->head + 1 == kSlots ? 0 : at->head + 1;
        else
            ++at->count;
        slot.text.resize(line.size());
        kor::console_detail::CopyLineBlocks(slot.text.data(), line.data(), line.size());
        slot.level = 2;
        held.store(false, std::memory_order_release);
        listener->OnLine(slot, full);
    }
    state.SetItemsProcessed(state.iterations());
}

// The body of "cmd": reports what it was given.
void CommandBody(kor::DevConsole& console, std::int32_t id, std::string_view name)
{
    console.PrintF(2, "cmd %d %.*s", id, static_cast<int>(name.size()), name.data());
}

void RegisterCommands(kor::DevConsole& console)
{
    char name[16];
    for (int i = 0; i < 511; ++i) {
        std::snprintf(name, sizeof name, "cmd%03d", i);
        console.RegisterCommand(name).handler = [](kor::ConsoleArgs&) {};
    }
    kor::ConsoleCommand& command = console.RegisterCommand("cmd");
    command.handler = [&console](kor::ConsoleArgs& args) {
        kor::ConsoleArgReader reader(console, "cmd", args);
        const std::int32_t id = reader.Int(0);
        const std::string_view name = reader.StringView(1);
        if (!reader.Check())
            return;
        CommandBody(console, id, name);
        console.ClearLast();
    };
    command.params = {kor::ConsoleParam{"int", false}, kor::ConsoleParam{"string", false}};
    command.paramNames = {"id", "name"};
}

void BM_ConsoleExecute(benchmark::State& state)
{
    kor::DevConsole console(QuietSetup());
    RegisterCommands(console);
    for (auto _ : state)
        console.Execute("cmd 12 abc", false, {}, -1, false);
    state.SetItemsProcessed(state.iterations());
}

void BM_DirectBody(benchmark::State& state)
{
    kor::DevConsole console(QuietSetup());
    RegisterCommands(console);
    std::int32_t id = 12;
    std::string_view name = "abc";
    for (auto _ : state) {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(name);
        CommandBody(console, id, name);
        console.ClearLast();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ConsolePrint);
BENCHMARK(BM_RingCopy);
BENCHMARK(BM_RingCopyLockedEcho);
BENCHMARK(BM_ConsoleExecute);
BENCHMARK(BM_DirectBody);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "console Print / ring copy (goal: 2 at most):", {{"BM_ConsolePrint", "BM_RingCopy"}});
    kor::bench::PrintRatioTable(runs, "console Print / ring copy with the ring's lock and place, the listener call and the echo's line (the floor):",
                                {{"BM_ConsolePrint", "BM_RingCopyLockedEcho"}});
    const kor::bench::RecordedRun* print = kor::bench::FindRun(runs, "BM_ConsolePrint");
    const kor::bench::RecordedRun* ring = kor::bench::FindRun(runs, "BM_RingCopy");
    const kor::bench::RecordedRun* floor = kor::bench::FindRun(runs, "BM_RingCopyLockedEcho");
    if (print && ring && floor && ring->realTime > 0 && floor->realTime > 0) {
        char floorText[384];
        std::snprintf(floorText, sizeof floorText,
                      "floor %.2f (the ring copy with the ring's lock, its head, tail and count over 1025 slots and "
                      "the drop flag, the listener call and the echo's copy of the line in its level's colour looked "
                      "at for markup, all required; Print is %.2fx that)",
                      floor->realTime / ring->realTime, print->realTime / floor->realTime);
        kor::bench::PrintSummaryRow("console Print with echo / ring copy (time)", print->realTime / ring->realTime, 2.0,
                                    false, floorText);
    }
    kor::bench::PrintRatioTable(runs, "Execute / the body called directly (goal: 5 at most):",
                                {{"BM_ConsoleExecute", "BM_DirectBody"}});
    for (const char* name : {"BM_ConsolePrint", "BM_RingCopy"}) {
        if (const kor::bench::RecordedRun* run = kor::bench::FindRun(runs, name))
            std::printf("  %s: %.3f heap allocations per line\n", name, run->Counter("allocs/line"));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The console's mutex would otherwise take the single-threaded fast path the game never has.
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
