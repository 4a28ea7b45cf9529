// Dynamic components made and found through the script commands against a std::map from dynamic id
// to handle: 10,000 children under one static root (every tenth inside a dynamic layer of the same
// root, across the categories) made with cc_if_createchild and each found again with
// _cc_finddynamic, against the same components made and put into the map and found there; and one
// find among 40,000 children against one among 10,000. Prints the ratios (goals: commands / map at
// most 2, a find among 40,000 / among 10,000 at most 1.5).
#include "CommandBenchWorld.h"
#include "RatioReport.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/LayerBase.h"
#include "ui/components/Shapes.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/InterfaceRecords.h"

#include <map>

namespace {

using namespace kor;

constexpr std::int32_t kInterface = 5;
constexpr std::uint16_t kCreateChildById = 53, kCreateChildActive = 1639, kFindDynamic = 1176;
constexpr std::int32_t kRectangle = 3, kLayer = 0;
// The nested layer's id: the last of the last category, which no child takes.
constexpr std::int32_t kNestedCategory = 234, kNestedSubId = 255;

struct CommandWorld : bench::CommandBenchWorld {
    CommandWorld() : CommandBenchWorld(kInterface, {ui::testing::WriteComponentRecord(ui::testing::LayerRecord())})
    {
        ui::RegisterShapeClasses();
        root = owner->GetComponent(0);
        rootId = root->GetPackedId();
    }

    void Push(std::initializer_list<std::int32_t> ints)
    {
        for (std::int32_t value : ints)
            state->m_intStack[state->m_intCount++] = value;
    }
    void Run(std::uint16_t opcode)
    {
        benchmark::DoNotOptimize(opcode::g_commandTable.entries[opcode].handler(TheClient(), *state).code);
        state->m_intCount = 0;
    }
    // count children: the nested layer first, then every tenth inside it and the rest under the root,
    // combined id i for child i (category 0 up to 4095, then 256 a category).
    void Make(std::int32_t count)
    {
        static_cast<ui::LayerBase&>(*root).ClearDynamicChildren();
        Push({kLayer, kNestedCategory, kNestedSubId, rootId});
        Run(kCreateChildById);
        const shared_ptr<ui::Component> nested = state->m_activeComponents[0].component;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t category = i < 4096 ? 0 : (i - 4096) / 256 + 1;
            const std::int32_t subId = i < 4096 ? i : (i - 4096) % 256;
            if (i % 10 == 0) {
                state->m_activeComponents[0] = {nested, owner};
                Push({kRectangle, category, subId});
                Run(kCreateChildActive);
            } else {
                Push({kRectangle, category, subId, rootId});
                Run(kCreateChildById);
            }
        }
    }
    void Find(std::int32_t combined)
    {
        Push({rootId, combined});
        Run(kFindDynamic);
    }

    shared_ptr<ui::Component> root;
    std::int32_t rootId = -1;
};

CommandWorld& World()
{
    static CommandWorld world;
    return world;
}

constexpr std::int32_t kChildren = 10'000;

void BM_CommandsMakeAndFind(benchmark::State& run)
{
    CommandWorld& world = World();
    for (auto _ : run) {
        world.Make(kChildren);
        for (std::int32_t i = 0; i < kChildren; ++i)
            world.Find(i);
    }
    run.SetItemsProcessed(run.iterations() * kChildren);
}

void BM_MapMakeAndFind(benchmark::State& run)
{
    const ui::ComponentEnvironment environment{};
    for (auto _ : run) {
        std::map<std::uint16_t, shared_ptr<ui::Component>> children;
        for (std::int32_t i = 0; i < kChildren; ++i)
            children.emplace(static_cast<std::uint16_t>(i), ui::CreateComponent(environment, kRectangle, 0));
        for (std::int32_t i = 0; i < kChildren; ++i)
            benchmark::DoNotOptimize(children.find(static_cast<std::uint16_t>(i))->second.Get());
    }
    run.SetItemsProcessed(run.iterations() * kChildren);
}

// One find a step among count children, every child in turn.
void BM_FindAmong(benchmark::State& run)
{
    CommandWorld& world = World();
    const auto count = static_cast<std::int32_t>(run.range(0));
    world.Make(count);
    std::int32_t next = 0;
    for (auto _ : run) {
        world.Find(next);
        next = next + 1 == count ? 0 : next + 1;
    }
    run.SetItemsProcessed(run.iterations());
}

BENCHMARK(BM_CommandsMakeAndFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapMakeAndFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAmong)->Arg(10'000)->Arg(40'000);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, commands / map (goal: at most 2) and a find among 40,000 / among 10,000 (goal: at most 1.5):",
                           {{"BM_CommandsMakeAndFind", "BM_MapMakeAndFind"},
                            {"BM_FindAmong/40000", "BM_FindAmong/10000"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
