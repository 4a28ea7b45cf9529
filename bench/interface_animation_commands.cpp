// 1,000 cc_if_anim_easeto_x (by id, SET, no delay) in one script's state, through the command table,
// against the same 1,000 one-shot animations made directly: AnimationManager::CreateDefinition, the
// component's x and the target as its two keyframes, and StartAnimation. Each run starts on a fresh
// animation manager (made outside the timing). Prints the time ratio (goal: commands / direct at
// most 1.5).
#include "CommandBenchWorld.h"
#include "RatioReport.h"

#include "ui/components/InterfaceAnimation.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/InterfaceRecords.h"

#include <memory>

namespace {

using namespace kor;

constexpr std::int32_t kInterface = 5;
constexpr std::uint16_t kEaseToXById = 1172;
constexpr std::int32_t kAnimations = 1'000;
constexpr std::int32_t kLinear = 0;
constexpr std::int32_t kDurationMs = 300;

struct AnimationWorld : bench::CommandBenchWorld {
    AnimationWorld()
        : CommandBenchWorld(kInterface, {ui::testing::WriteComponentRecord(ui::testing::LayerRecord()),
                                         ui::testing::WriteComponentRecord(ui::testing::LayerRecord(0))})
    {
        target = owner->GetComponent(1);
        id = target->GetPackedId();
        Renew();
    }

    // A fresh manager for the next run: the pool of 1,024 players holds one run's animations.
    void Renew()
    {
        animations = std::make_unique<ui::AnimationManager>();
        manager.SetAnimationManager(animations.get());
    }

    shared_ptr<ui::Component> target;
    std::int32_t id = -1;
    std::unique_ptr<ui::AnimationManager> animations;
};

AnimationWorld& World()
{
    static AnimationWorld world;
    return world;
}

void BM_EaseToCommands(benchmark::State& run)
{
    AnimationWorld& world = World();
    game::ScriptState& state = *world.state;
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[kEaseToXById].handler;
    for (auto _ : run) {
        run.PauseTiming();
        world.Renew();
        run.ResumeTiming();
        for (std::int32_t i = 0; i < kAnimations; ++i) {
            // Easing, loop, target, mode, x, duration, delay, component.
            const std::int32_t args[] = {kLinear, 0, ui::kAnimateX, ui::kAnimationSet, i, kDurationMs, 0, world.id};
            for (std::int32_t value : args)
                state.m_intStack[state.m_intCount++] = value;
            benchmark::DoNotOptimize(handler(world.TheClient(), state).code);
        }
        if (world.animations->GetPlayerCount() != kAnimations)
            run.SkipWithError("the commands did not start every animation");
    }
    run.SetItemsProcessed(run.iterations() * kAnimations);
}

void BM_EaseToDirect(benchmark::State& run)
{
    AnimationWorld& world = World();
    for (auto _ : run) {
        run.PauseTiming();
        world.Renew();
        run.ResumeTiming();
        ui::AnimationManager& animations = *world.animations;
        for (std::int32_t i = 0; i < kAnimations; ++i) {
            const ui::AnimationManager::DeferredAnimation made =
                animations.CreateDefinition(0, ui::kAnimateX, ui::kAnimationSet);
            made.track->Append(ui::KeyframeValue::Int(world.target->m_layoutX));
            made.track->Append(ui::KeyframeValue::Int(i));
            animations.StartAnimation(made.track, world.target, static_cast<float>(kDurationMs) / 1000.0f, 0.0f, 1,
                                      0.0f, false, {});
        }
        if (animations.GetPlayerCount() != kAnimations)
            run.SkipWithError("not every animation started");
    }
    run.SetItemsProcessed(run.iterations() * kAnimations);
}

BENCHMARK(BM_EaseToCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EaseToDirect)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, easeto commands / direct calls (goal at most 1.5):",
                           {{"BM_EaseToCommands", "BM_EaseToDirect"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
