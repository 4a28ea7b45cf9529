// The delayed-script queue's tick: 10,000 scheduled scripts of which 1 % fall due each tick (queued
// as hook requests and scheduled again, so every tick does the same work), against the same
// count-down, queuing and removal as one std::erase_if over a plain vector of the same records.
// Prints the speed ratio ours / reference (above 1 = ours faster).
#include "RatioReport.h"
#include "game/forgeline5/requests/ScriptQueue.h"
#include "ui/HookRequest.h"
#include "ui/components/Component.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// With the period below, 10,000 / 100 = 100 records fall due on each tick.
constexpr int kRecords = 10000;
constexpr std::int32_t kPeriod = 100;  // each record falls due once every 100 ticks

class BenchComponent final : public kor::ui::Component {
public:
    std::uint8_t GetType() const override { return 2; }
    void Draw(kor::ui::DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(kor::io::ByteReader&, int) override {}
};

// Owns the components for a whole run. Queue records refer to them weakly, as the Expired and Lock
// calls in TickEraseIf show, so this vector must outlive the records.
struct QueueWorld {
    std::vector<kor::shared_ptr<kor::ui::Component>> components;
    kor::game::ScriptReference script;

    QueueWorld()
    {
        script.scriptId = 7;
        // One argument, so that queuing a script includes copying an argument list that is not
        // empty.
        script.arguments.push_back(kor::game::ScriptValue(std::int32_t{1}));
        for (int i = 0; i < kRecords; ++i) {
            auto made = kor::MakeShared<BenchComponent>();
            made->m_interfaceId = 4;
            made->m_componentIndex = static_cast<std::uint16_t>(i);
            components.emplace_back(made);
        }
    }
};

void TickOurs(benchmark::State& state)
{
    QueueWorld world;
    kor::game::ScriptQueue queue;
    // Delays run from 1 to 100 with 100 records on each, which spreads the due records evenly from
    // the first tick on.
    for (int i = 0; i < kRecords; ++i)
        queue.Append(world.components[static_cast<std::size_t>(i)], queue.TakeNextId(), world.script, i % kPeriod + 1);
    std::vector<kor::ui::HookRequest> requests;
    // Room for 200 requests, twice the 100 due per tick, so the vector does not grow while timed.
    requests.reserve(2 * kRecords / kPeriod);
    std::uint32_t tick = 0;
    // Turns a due record into a hook request. It does the same steps as the body in TickEraseIf,
    // so a change to one belongs in the other.
    const auto queueDue = [&](kor::game::ScriptQueue::Entry& entry, const kor::shared_ptr<kor::ui::Component>& component) {
        kor::ui::HookRequest& request = requests.emplace_back();
        request.m_scriptId = entry.scriptId;
        request.m_arguments.clear();
        for (const auto& argument : entry.arguments)
            request.m_arguments.push_back(argument);
        request.m_requestValue = kor::ui::PackComponentKey(component->GetPackedId(), component->m_subIndex);
        request.m_component = component;
    };
    for (auto _ : state) {
        queue.Pass(++tick, queueDue);
        // Scheduling again waits until Pass has returned, so the callback does not add to the
        // queue being walked. The 100 new records replace the 100 that fell due and keep the total
        // at 10,000.
        for (kor::ui::HookRequest& request : requests)
            queue.Append(request.m_component, queue.TakeNextId(), world.script, kPeriod);
        benchmark::DoNotOptimize(requests.data());
        requests.clear();
    }
    // Counts all records held, not just those due, since the reference counts down each of them on
    // every tick.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}

// The reference: the predicate does the work as well as the choosing. It counts down, queues what
// is due, and returns true for records to remove.
void TickEraseIf(benchmark::State& state)
{
    QueueWorld world;
    using Entry = kor::game::ScriptQueue::Entry;
    std::vector<Entry> records;
    for (int i = 0; i < kRecords; ++i)
        records.emplace_back(world.components[static_cast<std::size_t>(i)], i, world.script, i % kPeriod + 1);
    std::vector<kor::ui::HookRequest> requests;
    requests.reserve(2 * kRecords / kPeriod);
    for (auto _ : state) {
        std::erase_if(records, [&](Entry& record) {
            // A record whose component is gone is removed without a request, whatever its
            // remaining delay.
            if (record.component.Expired())
                return true;
            // A delay of 1 drops to 0 and is due on this tick; a delay of 100 is due on the
            // hundredth pass.
            if (--record.delay > 0)
                return false;
            if (kor::shared_ptr<kor::ui::Component> component = record.component.Lock()) {
                kor::ui::HookRequest& request = requests.emplace_back();
                request.m_scriptId = record.scriptId;
                request.m_arguments.clear();
                for (const auto& argument : record.arguments)
                    request.m_arguments.push_back(argument);
                // Has to come before the move below, which leaves component empty.
                request.m_requestValue = kor::ui::PackComponentKey(component->GetPackedId(), component->m_subIndex);
                request.m_component = std::move(component);
            }
            return true;
        });
        // Appending inside the predicate could reallocate records under std::erase_if, so due
        // scripts are added back only after it ends.
        for (kor::ui::HookRequest& request : requests)
            records.emplace_back(request.m_component, 0, world.script, kPeriod);
        benchmark::DoNotOptimize(requests.data());
        requests.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}

BENCHMARK(TickEraseIf);
BENCHMARK(TickOurs);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // Compares speeds, not times: a ratio of 0.8 means Pass takes 1.25 times as long per record.
    kor::bench::PrintRatioTable(runs, "records per second, ScriptQueue::Pass / std::erase_if (goal >= 0.8):",
                                {{"TickOurs", "TickEraseIf"}}, "items_per_second");
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
