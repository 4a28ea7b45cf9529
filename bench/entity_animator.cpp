// Entity animators: 1,000 animators each playing a looping base sequence, one Update (with its
// ApplyFrames) per tick on cache hits, against a loop of the same frame players' AdvanceTo alone;
// and the heap calls a tick of animators makes (goal 0).
#include "CHeapCounter.h"
#include "RatioReport.h"

#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/EntityAnimator.h"
#include "graphics/animation/Frame.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace kor::game;

constexpr std::size_t kAnimators = 1000;

// Every sequence is a looping list of twelve two-tick frames.
class BenchSequences final : public SequenceSource {
public:
    // The sequence id is ignored, so every id is found and described alike. The 12 equals the
    // number of frames that LoadFrames puts in the list.
    Lookup FindSequence(std::int32_t, SequenceInfo& info) override
    {
        info.loopOffset = 12;
        return Lookup::Found;
    }
    void LoadFrames(std::int32_t, const kor::shared_ptr<kor::AssetObject>&, std::optional<std::uint8_t>,
                    FrameLoad& load) override
    {
        // The frame handles are left empty, since only the timing of the playback matters here.
        // Twelve durations of 2 add up to a length of 24 ticks.
        auto frames = kor::MakeShared<SequenceFrames>();
        const std::vector<std::int32_t> durations(12, 2);
        frames->SetFrames(std::vector<kor::shared_ptr<Frame>>(durations.size()), durations);
        frames->length = std::accumulate(durations.begin(), durations.end(), 0);
        // Set last, once the frames and the length are in place, so code that sees the flag finds
        // a complete list. The load therefore finishes inside the call, with no waiting over later
        // ticks.
        frames->ready.store(1);
        load.frames = frames;
    }
    void AgeCaches(std::int32_t) override {}
};

// A model that is loaded from the start, has geometry and keeps the same geometry stamp, so it
// gives the animator no reason to wait or to rebuild. Its drawing, transform and carried-state
// calls do nothing, which leaves the animator's own cost in the timing.
class BenchModel final : public AnimatedModel {
public:
    std::int32_t GetLoadState() const override { return kReady; }
    bool HasGeometry() const override { return true; }
    std::uint32_t GetGeometryStamp() const override { return 1; }
    kor::shared_ptr<kor::AssetObject> GetGeometryContext() const override { return {}; }
    void ReleaseSkinning() override {}
    void SetSharedResource(const kor::shared_ptr<PoseProvider>& pose) override
    {
        // Setting the pose that is already held skips the handle assignment, so a repeated set
        // costs one comparison.
        if (m_pose != pose)
            m_pose = pose;
    }
    void ReleaseSharedResource() override { m_pose.Reset(); }
    CarriedState GetCarriedState() const override { return {}; }
    void SetCarriedState(const CarriedState&) override {}
    std::array<float, 4> GetDefaultCarriedValue() const override { return {}; }
    void SetTransform(const kor::math::Matrix4&) override {}
    void Draw(std::int32_t, std::int32_t) override {}

private:
    kor::shared_ptr<PoseProvider> m_pose;
};

// Both resolve calls hand back the one model given at construction, whatever sequence is asked
// for, so no model lookup enters the timing.
class BenchAnimator final : public EntityAnimator {
public:
    BenchAnimator(SequenceSource& sequences, kor::shared_ptr<AnimatedModel> model)
        : EntityAnimator(sequences, Options{LoopMode::Endless, false, nullptr, nullptr, {}}), m_model(std::move(model))
    {
    }
    bool ResolveBase(kor::shared_ptr<AnimatedModel>& model, std::int32_t, bool) override
    {
        model = m_model;
        return true;
    }
    bool ResolveAction(kor::shared_ptr<AnimatedModel>& model, std::int32_t) override
    {
        model = m_model;
        return true;
    }

private:
    kor::shared_ptr<AnimatedModel> m_model;
};

struct AnimatorRig {
    AnimatorRig()
    {
        for (std::size_t i = 0; i < kAnimators; ++i) {
            animators.push_back(std::make_unique<BenchAnimator>(sequences, kor::MakeShared<BenchModel>()));
            // Ids run from 0 to 6, so sequences are shared: 143 animators play each of ids 0 to 5
            // and 142 play id 6. Animator 0 gets id 0, which BM_KorAnimatorsTick checks for after
            // its run.
            animators.back()->SetBaseSequence(static_cast<std::int32_t>(i % 7), false, false);
        }
        // Two ticks swap the bases in and start them; from then on every playback is a cache hit.
        Tick();
        Tick();
    }
    void Tick()
    {
        ++tick;
        // The clock moves one frame for each tick, in step with the counter. It is not part of the
        // rig, so a second rig carries on from the time the first one reached while its own tick
        // starts from zero.
        AnimationClock::Get().now += FramePlayer::kNsPerFrame;
        for (auto& animator : animators)
            animator->Update(tick, tick, false, 0);
    }

    // Declared ahead of the animators, which were constructed with a reference to it. Members are
    // destroyed in reverse order, so the source outlives them.
    BenchSequences sequences;
    std::vector<std::unique_ptr<BenchAnimator>> animators;
    std::uint32_t tick = 0;
};

void BM_KorAnimatorsTick(benchmark::State& state)
{
    // The constructor already runs the two starting ticks, so their loads and allocations come
    // before the heap count is read.
    AnimatorRig rig;
    const std::uint64_t heapBefore = kor::bench::CHeapCalls();
    for (auto _ : state)
        rig.Tick();
    state.counters["heap_calls_per_tick"] =
        static_cast<double>(kor::bench::CHeapCalls() - heapBefore) /
        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    // The front animator was given sequence 0. Another id here means the base was not swapped in
    // and the loop timed idle animators, so the result is rejected.
    if (rig.animators.front()->base.current.sequenceId != 0)
        state.SkipWithError("the base never played");
}

void BM_PlainPlayersAdvance(benchmark::State& state)
{
    AnimatorRig rig;
    std::vector<FramePlayer*> players;
    for (auto& animator : rig.animators)
        players.push_back(animator->base.current.playback->player.Get());
    // Carries on from the rig's count of 2, so the first timed AdvanceTo gets 3 and each player
    // moves one tick at a time, as it does under Update.
    std::uint32_t tick = rig.tick;
    for (auto _ : state) {
        ++tick;
        for (FramePlayer* player : players)
            player->AdvanceTo(tick);
        benchmark::DoNotOptimize(players.front()->frame);
    }
}

BENCHMARK(BM_KorAnimatorsTick);
BENCHMARK(BM_PlainPlayersAdvance);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "1,000 animator Updates / the same players' AdvanceTo (goal within 5):",
                                {{"BM_KorAnimatorsTick", "BM_PlainPlayersAdvance"}});
    // The run is missing from the results when a filter left it out, so the heap line is printed
    // only if it is found.
    if (const auto* run = kor::bench::FindRun(runs, "BM_KorAnimatorsTick"))
        std::printf("  heap calls per tick of 1,000 animators: %.3f (goal 0)\n", run->Counter("heap_calls_per_tick"));
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
