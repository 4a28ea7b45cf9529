// Animation data: the sequence list's parallel bake of a real skeletal clip (128 bones, nine curves
// each, 300 keys) against baking it on one thread, and preparing and blending a 200-label frame
// against a plain loop of one 3x4 product (or blend) per label. Playback: the animation
// controller's Update during a cross-fade against a loop of one 4x4 product per bone (and the heap
// calls an Update makes), and a frame player crossing a gap of a million ticks against one of a
// hundred. Graphs: 500 two-layer graphs (a 2-D blend space under a weighted overlay) ticked and
// updated against 500 controllers updating inside a cross-fade, at 64 bones.
#include "CHeapCounter.h"
#include "RatioReport.h"
#include "SequenceBakeTiming.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "core/ObjectPool.h"
#include "core/io/ByteReader.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "graphics/animation/AnimGraph.h"
#include "graphics/animation/AnimParameterSet.h"
#include "graphics/animation/AnimationController.h"
#include "graphics/animation/ContentSkeletalClip.h"
#include "graphics/animation/FramePlayer.h"
#include "graphics/animation/PreparedFrame.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/testing/AnimationRecordWriter.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace kor::game;
using namespace kor::game::testing;

constexpr std::uint16_t kBones = 128;
// Frames run from 0 to 299. BenchClip sets keys 25 frames apart, so a curve to this end has 12 of
// them, at 0, 25, ... 275, and the bake fills in the frames between.
constexpr std::uint16_t kEndFrame = 299;
// Also the item count of the four label benchmarks, so that their rates are per label.
constexpr std::uint16_t kLabels = 200;

using kor::bench::UsableCores;

// Writes a skeleton and a clip as record bytes and decodes them, so the benchmarks run on what the
// real decoders produce. The defaults give the large clip for the bake; the playback and graph
// benchmarks ask for shorter ones.
kor::shared_ptr<ContentSkeletalClip> BenchClip(std::uint16_t bones = kBones, std::uint16_t endFrame = kEndFrame,
                                               std::int32_t baseId = 1)
{
    BaseSpec base;
    base.setCount = 1;
    for (std::uint16_t b = 0; b < bones; ++b)
        base.bones.push_back({b == 0 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(b - 1),
                              {Translation16(0, 10, 0)}, {}});
    const Bytes baseBytes = WriteBase(base);
    kor::io::ByteReader reader(baseBytes);
    auto decoded = kor::ObjectPool<FrameBase>::MakeShared();
    decoded->Decode(baseId, reader);
    ClipSpec clip{1, 0, endFrame, 0, {}};
    for (std::uint16_t b = 0; b < bones; ++b) {
        for (std::uint8_t code = 1; code <= 9; ++code) {
            CurveSpec curve{0, 0, 0, code % 2 == 0, {}};
            // t is 16 bits wide, so endFrame has to stay far enough below 32767 for the last step
            // of 25 not to overflow.
            for (std::int16_t t = 0; t <= static_cast<std::int16_t>(endFrame); t += 25)
                curve.keys.push_back(Key(t, static_cast<float>((t * code + b) % 17) * 0.1f, 8, 1, 8, 1));
            clip.curves.push_back({1, b, code, curve});
        }
    }
    auto made = kor::MakeShared<ContentSkeletalClip>(1, nullptr, nullptr, nullptr);
    made->DecodeRecord(WriteClip(clip), decoded);
    return made;
}

// Answers each skeletal request with one shared clip, whatever the id, so that the bakes all have
// the same work. Frame sets come back empty because the bake goes through the skeletal clip.
class BenchLoaders final : public kor::config::SequenceLoaders {
public:
    kor::shared_ptr<FrameSet> MakeFrameSet(std::int32_t) override { return {}; }
    kor::shared_ptr<SkeletalClip> MakeSkeletalClip(std::int32_t) override { return clip; }
    kor::shared_ptr<SequenceAnimationTarget> MakeAnimation() override { return kor::MakeShared<SequenceFrames>(); }
    // Time stands still for the sequence list, so nothing it does by the clock varies between
    // bakes.
    std::int64_t NowMs() override { return 1000; }
    // The process-wide pool, whose threads outlast a single bake, so starting them isn't part of
    // each timing.
    kor::ThreadPool& GetBakePool() override { return *kor::ThreadPool::Instance(); }

    kor::shared_ptr<ContentSkeletalClip> clip = BenchClip();
};

struct BakeRig {
    // The list is built over content, descriptor and setup, and then gets a pointer to loaders.
    // All of them are declared before it, so they are ready when it is constructed and still there
    // when it is destroyed.
    BakeRig() : list(nullptr, nullptr, content, descriptor, kor::config::TypeDescriptor{12, 7, 0}, setup, nullptr)
    {
        list.GetResources().SetLoaders(&loaders);
        kor::config::testing::RecordWriter w;
        record = w.U8(25).U16(1).End().Take();
    }

    // Each bake takes a new id, so the list can't answer from a sequence it has seen before.
    double PoolBake() { return kor::bench::TimeSequenceBake(list, record, &gpu, nextId++); }

    // The same clip and frame count as the pooled bake, done in order on the calling thread. One
    // work area serves all frames, and each baked frame is let go before the next is made.
    double OneThreadBake()
    {
        const auto start = std::chrono::steady_clock::now();
        BakeWorkArea work;
        for (std::uint32_t j = 0; j < loaders.clip->GetBakeFrameCount(); ++j) {
            auto frame = kor::ObjectPool<BakedFrame>::MakeShared();
            loaders.clip->BakeFrame(static_cast<std::int32_t>(j), work, std::nullopt, *frame);
            benchmark::DoNotOptimize(frame->values.data());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    BenchLoaders loaders;
    kor::FakeAssetGpu gpu;
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor descriptor;
    kor::config::SeqTypeList::Setup setup;
    kor::config::SeqTypeList list;
    Bytes record;
    std::int32_t nextId = 1;
};

// Returned by reference so that RunBakes can create the rig on first use and PrintRatios can
// destroy it. That ends it at a known point in main instead of during static destruction.
std::unique_ptr<BakeRig>& BakeRigHolder()
{
    static std::unique_ptr<BakeRig> rig;
    return rig;
}

// Runs both bakes in each iteration and reports the time of one. Measuring them back to back lets
// each ratio compare two bakes made under the same load on the machine.
void RunBakes(benchmark::State& state, bool pooled)
{
    if (!BakeRigHolder())
        BakeRigHolder() = std::make_unique<BakeRig>();
    BakeRig& rig = *BakeRigHolder();
    std::vector<double> speedUps;
    for (auto _ : state) {
        const double pool = rig.PoolBake();
        const double one = rig.OneThreadBake();
        state.SetIterationTime(pooled ? pool : one);
        // Above 1 when the pool is faster: 40 ms on one thread against 10 ms on the pool gives 4.
        speedUps.push_back(one / pool);
    }
    // With no iterations there is no middle element, and the index below would be out of range.
    if (speedUps.empty())
        return;
    // Only the middle element has to be in place, so a partial ordering is enough. With an even
    // count this takes the upper of the two middle values: index 2 of 4.
    std::nth_element(speedUps.begin(), speedUps.begin() + static_cast<std::ptrdiff_t>(speedUps.size() / 2), speedUps.end());
    state.counters["speed_up_median"] = speedUps[speedUps.size() / 2];
}

void BM_KorClipPoolBake(benchmark::State& state) { RunBakes(state, true); }
void BM_ClipOneThreadBake(benchmark::State& state) { RunBakes(state, false); }

// A frame over 200 labels: an origin, a rotation of all and a translation of all.
kor::shared_ptr<Frame> LabelFrame(std::int32_t shift)
{
    std::vector<std::uint16_t> labels;
    for (std::uint16_t l = 0; l < kLabels; ++l)
        labels.push_back(l);
    BaseSpec base;
    base.entries = {{0, labels}, {2, labels}, {1, labels}};
    const Bytes baseBytes = WriteBase(base);
    kor::io::ByteReader reader(baseBytes);
    auto decoded = kor::ObjectPool<FrameBase>::MakeShared();
    decoded->Decode(1, reader);
    const Bytes frameBytes = WriteFrame({1, 1, {1, 4, 7}, {3, 6000, 15245, 2 + shift, 4, 6}});
    kor::io::ByteReader frameReader(frameBytes);
    auto frame = kor::ObjectPool<Frame>::MakeShared();
    frame->Decode(decoded, frameReader);
    return frame;
}

void BM_KorPrepareFrame(benchmark::State& state)
{
    const auto frame = LabelFrame(0);
    // Computed once, outside the loop. What is timed is the construction of the PreparedFrame,
    // including whatever storage it takes and gives back.
    FrameLabelMaxima maxima;
    maxima.Compute(*frame);
    for (auto _ : state) {
        PreparedFrame prepared(maxima, frame, 0, nullptr, false);
        benchmark::DoNotOptimize(prepared.pose.bones);
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}

void BM_PlainLabelMultiply(benchmark::State& state)
{
    std::vector<float> labels(kLabels * 12, 0.5f);
    // A pure rotation (0.8 and 0.6 squared add up to 1). The labels are multiplied in place again
    // and again, and a matrix that scaled them would drive the values towards infinity or zero,
    // where float arithmetic can change speed.
    const float r[9] = {0.8f, 0.6f, 0, -0.6f, 0.8f, 0, 0, 0, 1};
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLabels; ++i) {
            float* m = labels.data() + i * 12;
            for (int row = 0; row < 4; ++row) {
                float* v = m + row * 3;
                // The row is copied first because the inner loop overwrites it while still needing
                // all three old values.
                const float a = v[0], b = v[1], c = v[2];
                for (int j = 0; j < 3; ++j)
                    v[j] = a * r[j] + b * r[3 + j] + c * r[6 + j];
            }
        }
        benchmark::DoNotOptimize(labels.data());
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}

void BM_KorBlendFrames(benchmark::State& state)
{
    const auto a = LabelFrame(0);
    const auto b = LabelFrame(5);
    FrameLabelMaxima maxima;
    // Taken from a alone and used for both frames, which works because LabelFrame gives them the
    // same labels.
    maxima.Compute(*a);
    const PreparedFrame pa(maxima, a, 0, nullptr, false);
    const PreparedFrame pb(maxima, b, 1, nullptr, false);
    SkeletalPose out;
    // Sized before the loop, so that the blend is timed without this allocation.
    out.Resize(kLabels, 0, 0);
    for (auto _ : state) {
        pa.Blend(out, pb, 0.4f);
        benchmark::DoNotOptimize(out.bones);
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}

void BM_PlainLabelLerp(benchmark::State& state)
{
    std::vector<float> a(kLabels * 12, 0.5f), b(kLabels * 12, 1.5f), out(kLabels * 12);
    // The result goes to a third array and the inputs stay as they are, so each iteration does the
    // same arithmetic: 0.5 + (1.5 - 0.5) * 0.4 = 0.9.
    for (auto _ : state) {
        for (std::size_t i = 0; i < a.size(); ++i)
            out[i] = a[i] + (b[i] - a[i]) * 0.4f;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}

// Makes a new object on each call, even for equal arguments. The cross-fade benchmarks depend on
// that, as two calls give two different animations to fade between.
kor::shared_ptr<SequenceFrames> BakedFrames(std::uint16_t bones, std::uint16_t endFrame)
{
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->BuildSkeletal(BenchClip(bones, endFrame), std::nullopt);
    return frames;
}

// Two sequences on one skeleton, the second started 1 s in; every Update lands inside the
// 300 ms cross-fade between them.
void BM_KorControllerCrossfade(benchmark::State& state)
{
    const auto bones = static_cast<std::uint16_t>(state.range(0));
    // Declared before the controller, which is constructed on it. The benchmark moves time by
    // writing now, in nanoseconds.
    AnimationClock clock;
    AnimationController controller(clock);
    controller.Play(0, BakedFrames(bones, 50), 0, 2, 0, -1, LoopMode::Endless, false);
    clock.now = 0;
    controller.Update(0, 0);
    constexpr std::uint64_t kChange = 1'000'000'000;
    controller.Play(kChange, BakedFrames(bones, 50), 0, 2, 0, -1, LoopMode::Endless, false);
    clock.now = kChange;
    controller.Update(0, 0);
    std::uint64_t step = 0;
    clock.now = kChange + 1'000'000;
    controller.Update(0, 0);  // the scratch sizes settle on the first blended Update
    // Read after the settling Update, so the count covers just the repeated Updates.
    const std::uint64_t heapBefore = kor::bench::CHeapCalls();
    for (auto _ : state) {
        // Goes from 1 ms to 290 ms after the change and then back to 1 ms, which stays short of
        // the 300 ms at which the fade would end.
        clock.now = kChange + 1'000'000 + (step++ % 290) * 1'000'000;
        controller.Update(0, 0);
        benchmark::DoNotOptimize(controller.treeSource.matrices.data());
    }
    // The lower bound of 1 avoids dividing by zero when no iteration ran.
    state.counters["heap_calls_per_update"] =
        static_cast<double>(kor::bench::CHeapCalls() - heapBefore) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    // A fade that had ended would leave less to compute and a flattering time, so the result
    // counts only while the blend tree's root is still on top.
    if (controller.topNode != controller.treeSource.root || controller.GetOutput() != &controller.treeSource)
        state.SkipWithError("the controller left the cross-fade");
}

void BM_PlainBoneMultiply(benchmark::State& state)
{
    const auto bones = static_cast<std::size_t>(state.range(0));
    // The inputs are never written and the products go to world, so the values can't drift however
    // many iterations run.
    std::vector<glm::mat4> local(bones, glm::mat4(0.9f)), world(bones);
    const glm::mat4 parent(1.1f);
    for (auto _ : state) {
        for (std::size_t i = 0; i < bones; ++i)
            world[i] = local[i] * parent;
        benchmark::DoNotOptimize(world.data());
    }
}

// A player brought over a gap of range(0) ticks, from its start each time: a looping frame list
// (range(1) 0) or a looping skeletal sequence (1).
void AdvanceGap(benchmark::State& state)
{
    // Both animations are built on the first call and shared by the wide and narrow benchmarks, so
    // the gap is the one thing that differs between them.
    static const auto list = [] {
        auto frames = kor::MakeShared<SequenceFrames>();
        std::vector<kor::shared_ptr<Frame>> all;
        for (std::int32_t i = 0; i < 6; ++i)
            all.push_back(LabelFrame(i));
        // One length for each of the six frames, 17 ticks in all, so even the narrow gap of 100
        // goes round the list several times.
        frames->BuildFrameList(all, {2, 3, 5, 1, 4, 2}, nullptr);
        return frames;
    }();
    static const auto skeletal = BakedFrames(4, 40);
    const auto gap = static_cast<std::uint32_t>(state.range(0));
    const auto player =
        FramePlayer::Make(state.range(1) ? skeletal : list, LoopMode::Endless, 0, 0, false, 4, 0xFFFFFFFFu, false);
    for (auto _ : state) {
        // Puts the player back at tick 0. Without it, the second AdvanceTo would be asked for a
        // tick already reached and have no gap to cross.
        player->Start(0, 0);
        player->AdvanceTo(gap);
        benchmark::DoNotOptimize(player->frame);
    }
}

void BM_KorAdvanceWideGap(benchmark::State& state) { AdvanceGap(state); }
void BM_KorAdvanceNarrowGap(benchmark::State& state) { AdvanceGap(state); }

constexpr int kGraphEntities = 500;
constexpr std::uint16_t kGraphBones = 64;

// Every clip gets an endless player over the same 64-bone frames.
class BenchClipService final : public AnimClipRequestService {
public:
    bool Process(std::vector<AnimClipRequest>& requests) override
    {
        for (AnimClipRequest& request : requests) {
            if (request.done)
                continue;
            request.complete(FramePlayer::Make(frames, LoopMode::Endless, 0, 0, false, -1, 0, false));
            // Keeps a request that is passed in again from being completed twice.
            request.done = true;
        }
        return !requests.empty();
    }
    kor::shared_ptr<SequenceFrames> frames = BakedFrames(kGraphBones, 50);
};

AnimNodeDefinition ClipNodeDefinition(std::int32_t sequence)
{
    AnimNodeDefinition node;
    node.type = AnimNodeDefinition::kClip;
    node.clip.sequenceId = sequence;
    return node;
}

// Layer 0 blends three clips by X and Y, and layer 1 lays a fourth over it by W. The parameter
// names must match those the benchmark sets.
AnimGraphSet BenchGraph()
{
    AnimStateDefinition move;
    move.name = "Move";
    move.kind = AnimStateDefinition::kNodeState;
    move.node.type = AnimNodeDefinition::kBlendSpace2D;
    move.node.parameter = "X";
    move.node.yParameter = "Y";
    move.node.children = {ClipNodeDefinition(1), ClipNodeDefinition(2), ClipNodeDefinition(3)};
    // One triangle, with its corners listed in indices. The benchmark's point (0.25, 0.25) lies
    // inside, at barycentric weights 0.5, 0.25 and 0.25, so all three clips take part.
    move.node.samples = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    move.node.indices = {0, 1, 2};
    AnimStateDefinition wave;
    wave.name = "Wave";
    wave.kind = AnimStateDefinition::kNodeState;
    wave.node = ClipNodeDefinition(4);
    AnimGraphSet set;
    set.layers.resize(2);
    set.layers[0].stateMachine.name = "Move";
    set.layers[0].stateMachine.states = {move};
    set.layers[1].stateMachine.name = "Wave";
    set.layers[1].stateMachine.states = {wave};
    set.layers[1].mode = 1;
    set.layers[1].weightParameter = "W";
    return set;
}

void BM_KorGraphTickUpdate(benchmark::State& state)
{
    AnimationClock clock;
    auto service = kor::MakeShared<BenchClipService>();
    const AnimGraphSet definition = BenchGraph();
    // Held by pointer because each graph is given a reference to its set, and the sets must not
    // move as the vector grows. Being declared before graphs, they are also destroyed after them.
    std::vector<std::unique_ptr<AnimParameterSet>> parameters;
    std::vector<std::unique_ptr<AnimGraph>> graphs;
    for (int i = 0; i < kGraphEntities; ++i) {
        parameters.push_back(std::make_unique<AnimParameterSet>());
        parameters.back()->FloatRef("X") = 0.25f;
        parameters.back()->FloatRef("Y") = 0.25f;
        // Halfway, so that neither layer fully hides the other and the blend has to be computed.
        parameters.back()->FloatRef("W") = 0.5f;
        graphs.push_back(std::make_unique<AnimGraph>(definition, *parameters.back(), service, clock));
    }
    std::uint32_t tick = 0;
    for (const auto& graph : graphs) {
        graph->Tick(tick);
        graph->Update(0, 0);  // the scratch sizes settle on the first Update
    }
    for (auto _ : state) {
        ++tick;
        // A tick is 20 ms here. The cast comes before the product because 32 bits would overflow
        // at tick 215.
        clock.now = static_cast<std::uint64_t>(tick) * 20'000'000;
        for (const auto& graph : graphs) {
            graph->Tick(tick);
            graph->Update(0, 0);
        }
        benchmark::DoNotOptimize(graphs.back()->GetOutput());
    }
    // Looks at the last graph after the loop: without an evaluated graph and a blend on layer 1,
    // the time would be for less work than intended.
    if (!graphs.back()->IsEvaluated() || !graphs.back()->GetLayerBlend(1))
        state.SkipWithError("the overlay did not blend");
}

void BM_KorControllersCrossfade(benchmark::State& state)
{
    AnimationClock clock;
    // Two sequences: the controller cross-fades only when the frames change.
    const auto before = BakedFrames(kGraphBones, 50);
    const auto after = BakedFrames(kGraphBones, 50);
    std::vector<std::unique_ptr<AnimationController>> controllers;
    constexpr std::uint64_t kChange = 1'000'000'000;
    for (int i = 0; i < kGraphEntities; ++i) {
        controllers.push_back(std::make_unique<AnimationController>(clock));
        AnimationController& controller = *controllers.back();
        // All controllers share this clock, so it goes back to 0 for each new one before that one
        // is taken into its fade.
        clock.now = 0;
        controller.Play(0, before, 0, 2, 0, -1, LoopMode::Endless, false);
        controller.Update(0, 0);
        clock.now = kChange;
        controller.Play(kChange, after, 0, 2, 0, -1, LoopMode::Endless, false);
        controller.Update(0, 0);
    }
    std::uint64_t step = 0;
    for (auto _ : state) {
        // The same 1 to 290 ms window as the single-controller benchmark, set once per iteration
        // for all 500.
        clock.now = kChange + 1'000'000 + (step++ % 290) * 1'000'000;
        for (const auto& controller : controllers)
            controller->Update(0, 0);
        benchmark::DoNotOptimize(controllers.back()->GetOutput());
    }
    BoneKeyPairs keys;
    const AnimNode* top = controllers.back()->topNode;
    // The comparison holds only if the last controller still ends on a node that gives key pairs
    // for its bones.
    if (!top || !top->GetKeyPairs(keys, kGraphBones))
        state.SkipWithError("the controllers left the cross-fade");
}

// Manual time is needed because an iteration runs both bakes, and the wall time would be their
// sum. The times come from SetIterationTime.
BENCHMARK(BM_KorClipPoolBake)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_ClipOneThreadBake)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_KorPrepareFrame);
BENCHMARK(BM_PlainLabelMultiply);
BENCHMARK(BM_KorBlendFrames);
BENCHMARK(BM_PlainLabelLerp);
// The reference below takes the same arguments, since the ratio table matches runs by name with
// the argument included.
BENCHMARK(BM_KorControllerCrossfade)->Arg(64)->Arg(128);
BENCHMARK(BM_PlainBoneMultiply)->Arg(64)->Arg(128);
BENCHMARK(BM_KorAdvanceWideGap)->Args({1000000, 0})->Args({1000000, 1});
BENCHMARK(BM_KorAdvanceNarrowGap)->Args({100, 0})->Args({100, 1});
BENCHMARK(BM_KorGraphTickUpdate);
BENCHMARK(BM_KorControllersCrossfade);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time; goal at most 3):",
                                {{"BM_KorPrepareFrame", "BM_PlainLabelMultiply"}, {"BM_KorBlendFrames", "BM_PlainLabelLerp"}});
    kor::bench::PrintRatioTable(runs, "controller Update in a cross-fade / one 4x4 product per bone (goal within 10):",
                                kor::bench::PairsBySubstitution(runs, "BM_KorControllerCrossfade", "BM_PlainBoneMultiply"));
    for (const char* bones : {"64", "128"}) {
        // A run left out by a benchmark filter isn't found, and its line is skipped.
        if (const auto* run = kor::bench::FindRun(runs, std::string("BM_KorControllerCrossfade/") + bones))
            std::printf("  heap calls per Update at %s bones: %.3f (goal 0 at 64)\n", bones,
                        run->Counter("heap_calls_per_update"));
    }
    kor::bench::PrintRatioTable(runs, "AdvanceTo over 10^6 ticks / over 100 ticks (kind 0 frame list, 1 skeletal; goal at most 2):",
                                {{"BM_KorAdvanceWideGap/1000000/0", "BM_KorAdvanceNarrowGap/100/0"},
                                 {"BM_KorAdvanceWideGap/1000000/1", "BM_KorAdvanceNarrowGap/100/1"}});
    kor::bench::PrintRatioTable(runs, "500 two-layer graphs Tick + Update / 500 controller cross-fade Updates (goal within 2):",
                                {{"BM_KorGraphTickUpdate", "BM_KorControllersCrossfade"}});
    const auto* pooled = kor::bench::FindRun(runs, "BM_KorClipPoolBake");
    const auto* single = kor::bench::FindRun(runs, "BM_ClipOneThreadBake");
    if (pooled && single && pooled->realTime > 0) {
        // The goal stops growing at 8 cores: 4 usable cores ask for a speed-up of 2.00, and 16 ask
        // for 4.00, the same as 8.
        const double cores = std::min(UsableCores(), 8);
        std::printf("clip bake speed-up on the pool: %.2f, median of the same iterations %.2f (goal at least %.2f = "
                    "0.5 x %g cores)\n",
                    single->realTime / pooled->realTime, pooled->Counter("speed_up_median"), 0.5 * cores, cores);
    }
    // Safe to reach without a rig, as when the bakes were filtered out: resetting an empty pointer
    // does nothing.
    BakeRigHolder().reset();
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
