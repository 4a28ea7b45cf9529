// Counted component property messages (text, colour, hidden flag, position) through their handlers
// into the pending-update queue, against writing the same records into the queue directly; 10,000
// messages an iteration, the queue applied after each. Heap calls per iteration are counted. The
// handlers are attached over the sink's own (final) type, as the program's side attaches them.
#include "AllocationScope.h"
#include "RatioReport.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ComponentMessageHandlers.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr std::int32_t kMessages = 10000;
constexpr std::int32_t kComponents = 64;
constexpr std::uint32_t kInterface = 7;
// Short enough to stay inside the value (no heap) in either form.
constexpr const char* kText = "Tester";

// What the program's side does with a property: the record of (kind, component), server-given,
// its first slots written.
class QueueSink final : public kor::net::ComponentMessageSink {
public:
    explicit QueueSink(kor::game::PendingUpdateQueue& queue) : m_queue(queue) {}
    void CountUpdate() override { m_queue.AddAcknowledgement(); }
    void SetProperty(std::int32_t kind, std::int32_t component, std::span<const kor::Variant> values) override
    {
        kor::game::PendingUpdate& record = m_queue.Find(kind, component);
        m_queue.Mark(record, true);
        kor::Variant* slots[] = {&record.value1, &record.value2, &record.value3};
        for (std::size_t i = 0; i < values.size() && i < std::size(slots); ++i)
            *slots[i] = values[i];
    }
    void SetRecolour(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void SetRetexture(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    std::int32_t GetLocalPlayerIndex() override { return -1; }
    kor::net::ItemViewValues GetItemView(std::int32_t) override { return {}; }
    void SetGraphicValue(std::int32_t, std::int32_t) override {}

private:
    kor::game::PendingUpdateQueue& m_queue;
};

// The messages as the connection's receive ring holds them: one stream of payloads, each message
// an opcode with its payload's place in the stream.
struct Message {
    std::int32_t opcode;
    std::size_t offset;
    std::size_t size;
};
struct MessageStream {
    std::vector<std::uint8_t> bytes;
    std::vector<Message> messages;

    void Add(std::int32_t opcode, const std::vector<std::uint8_t>& payload)
    {
        messages.push_back({opcode, bytes.size(), payload.size()});
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
};

std::uint32_t Component(std::int32_t i) { return kInterface << 16 | static_cast<std::uint32_t>(i % kComponents); }

// Order A (the value's bytes from wire bytes 1 0 3 2), big-endian and little-endian with + 128.
void PutOrderA(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24),
                           static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}

// The four messages in turn, over the components.
MessageStream MakeMessages()
{
    MessageStream stream;
    for (std::int32_t i = 0; i < kMessages; ++i) {
        const std::uint32_t c = Component(i);
        std::vector<std::uint8_t> p;
        switch (i % 4) {
        case 0:
            PutOrderA(p, c);
            p.insert(p.end(), kText, kText + 6);
            p.push_back(0);
            stream.Add(122, p);
            break;
        case 1:
            p = {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                 static_cast<std::uint8_t>(c), 0x7C, 0x00};
            stream.Add(5, p);
            break;
        case 2:
            PutOrderA(p, c);
            p.push_back(static_cast<std::uint8_t>((i / 4) % 2 ? 127 : 0));
            stream.Add(1, p);
            break;
        default:
            // x 10 (big-endian), y 20 (little-endian, low byte + 128), component little-endian.
            p = {0, 10, 20 + 128, 0, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                 static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)};
            stream.Add(110, p);
            break;
        }
    }
    return stream;
}

void BM_HandlerPropertyMessages(benchmark::State& state)
{
    const MessageStream stream = MakeMessages();
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    auto queue = std::make_unique<kor::game::PendingUpdateQueue>([] { return std::uint64_t{1000}; });
    QueueSink sink(*queue);
    kor::net::AttachComponentHandlersOf(server, sink);
    kor::net::Buffer buffer(5000);
    std::uint64_t heapCalls = 0;
    for (auto _ : state) {
        kor::bench::AllocationScope allocations;
        for (const Message& message : stream.messages) {
            buffer.Assign(std::span(stream.bytes).subspan(message.offset, message.size));
            benchmark::DoNotOptimize(server.RunHandler(message.opcode, buffer, nullptr));
        }
        queue->Apply();
        heapCalls += allocations.Count();
    }
    benchmark::DoNotOptimize(queue->GetAcknowledgementCounter());
    state.counters["heap_calls_per_iteration"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

// The same records and counts, written without reading a message.
void BM_DirectPropertyRecords(benchmark::State& state)
{
    auto queue = std::make_unique<kor::game::PendingUpdateQueue>([] { return std::uint64_t{1000}; });
    QueueSink sink(*queue);
    const std::array<kor::Variant, 1> text{kor::Variant(std::string_view(kText))};
    const std::array<kor::Variant, 1> colour{kor::Variant(std::int32_t{0xF80000})};
    const std::array<kor::Variant, 1> hidden[2] = {{kor::Variant(std::int32_t{0})}, {kor::Variant(std::int32_t{1})}};
    const std::array<kor::Variant, 2> position{kor::Variant(std::int32_t{10}), kor::Variant(std::int32_t{20})};
    std::uint64_t heapCalls = 0;
    for (auto _ : state) {
        kor::bench::AllocationScope allocations;
        for (std::int32_t i = 0; i < kMessages; ++i) {
            const auto c = static_cast<std::int32_t>(Component(i));
            sink.CountUpdate();
            switch (i % 4) {
            case 0: sink.SetProperty(3, c, text); break;
            case 1: sink.SetProperty(6, c, colour); break;
            case 2: sink.SetProperty(7, c, hidden[(i / 4) % 2]); break;
            default: sink.SetProperty(11, c, position); break;
            }
        }
        queue->Apply();
        heapCalls += allocations.Count();
    }
    benchmark::DoNotOptimize(queue->GetAcknowledgementCounter());
    state.counters["heap_calls_per_iteration"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

BENCHMARK(BM_HandlerPropertyMessages);
BENCHMARK(BM_DirectPropertyRecords);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per 10,000 property messages, handlers / direct records (at most 2):",
                                kor::bench::PairsBySubstitution(runs, "BM_HandlerPropertyMessages",
                                                                "BM_DirectPropertyRecords"));
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
