#include "graphics/animation/AnimStateMachine.h"

#include "graphics/animation/AnimGraph.h"

#include "graphics/animation/AnimParameterSet.h"
#include "graphics/animation/Frame.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/testing/AnimGraphWriter.h"
#include "graphics/animation/tests/SkeletalClipFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace kor::game {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// Delivers a two-frame frame-list player for every sequence it holds; others stay pending. Like
// the program's service it marks a list done only from its requests: an empty list never is.
class RecordingService final : public AnimClipRequestService {
public:
    bool Process(std::vector<AnimClipRequest>& requests) override
    {
        ++calls;
        bool all = true;
        for (AnimClipRequest& request : requests) {
            if (request.done)
                continue;
            if (!available.count(request.definition.sequenceId)) {
                all = false;
                continue;
            }
            auto frames = MakeShared<SequenceFrames>();
            frames->SetFrames(std::vector<shared_ptr<Frame>>(2), {1, 1});
            auto player = FramePlayer::Make(frames, LoopMode::Once, 0, 0, false, -1, 1, false);
            player->onEnd = std::move(request.endAction);
            request.complete(player);
            request.done = true;
        }
        return all && !requests.empty();
    }
    std::set<std::int32_t> available;
    int calls = 0;
};

AnimStateDefinition ClipState(const char* name, std::int32_t sequence)
{
    AnimStateDefinition state;
    state.name = name;
    state.kind = AnimStateDefinition::kClipState;
    state.clip.sequenceId = sequence;
    return state;
}

AnimStateDefinition TreeState(const char* name, std::int32_t first, std::int32_t second)
{
    AnimStateDefinition state;
    state.name = name;
    state.kind = AnimStateDefinition::kNodeState;
    state.node.type = AnimNodeDefinition::kTwoWayBlend;
    state.node.parameter = "Lean";
    state.node.high = 1.0f;
    state.node.children.resize(2);
    state.node.children[0].type = AnimNodeDefinition::kClip;
    state.node.children[0].clip.sequenceId = first;
    state.node.children[1].type = AnimNodeDefinition::kClip;
    state.node.children[1].clip.sequenceId = second;
    return state;
}

AnimTransitionDefinition When(const char* from, const char* to, const char* parameter, std::uint32_t op,
                              std::uint32_t value, std::uint64_t durationNs = 0)
{
    AnimTransitionDefinition transition;
    transition.from = from;
    transition.to = to;
    transition.parameter = parameter;
    transition.op = op;
    transition.value = value;
    transition.durationNs = durationNs;
    return transition;
}

// The definition as content carries it: written, then decoded.
AnimGraphDefinition RoundTrip(const AnimGraphDefinition& machine)
{
    const AnimGraphEntry entry = AnimGraphEntry::Decode(testing::WriteAnimGraph(machine));
    EXPECT_TRUE(entry.machine);
    return entry.machine ? *entry.machine : AnimGraphDefinition{};
}

struct Rig {
    explicit Rig(const AnimGraphDefinition& definition)
        : service(MakeShared<RecordingService>()),
          machine(RoundTrip(definition), parameters, service, clock)
    {
    }
    void TickAt(std::uint64_t nowMs, std::uint32_t tick)
    {
        clock.now = nowMs * kMs;
        machine.Tick(tick);
    }
    AnimationClock clock;
    AnimParameterSet parameters;
    shared_ptr<RecordingService> service;
    AnimStateMachine machine;
};

TEST(AnimStateMachineTest, NamesConditionsAndLoadingFromContent)
{
    AnimGraphDefinition definition;
    definition.name = "Nowhere";  // no state of that name: entry 0
    definition.states = {ClipState("Idle", 1), TreeState("Walk", 2, 3), ClipState("Idle", 4)};
    definition.transitions = {
        When("Idle", "Walk", "Mode", 0, 2),   // from state 2 (the later "Idle")
        When("Walk", "Idle", "Mode", 0, 2),   // to state 2
        When("Walk", "Run", "Mode", 0, 9),    // unknown "Run": state 0
        When("Walk", "Walk", "Other", 9, 0),  // no condition: never fires
    };
    Rig rig(definition);
    EXPECT_EQ(rig.machine.GetCurrentState(), 0u);
    EXPECT_TRUE(rig.parameters.HasInt("Mode")) << "a condition creates its parameter with 0";
    EXPECT_EQ(rig.parameters.IntRef("Mode"), 0);

    // Nothing until every state's clips are delivered.
    rig.service->available = {1, 2, 3};
    rig.TickAt(0, 1);
    rig.machine.Update(0, 0);
    EXPECT_FALSE(rig.machine.IsStarted());
    EXPECT_FALSE(rig.machine.IsEvaluated());
    math::Matrix4 matrix;
    EXPECT_FALSE(rig.machine.GetMatrices({&matrix, 1}, {}));
    rig.service->available.insert(4);
    rig.TickAt(20, 2);
    EXPECT_TRUE(rig.machine.IsStarted());
    rig.machine.Update(0, 0);
    EXPECT_TRUE(rig.machine.IsEvaluated());
    EXPECT_EQ(rig.machine.GetOutputKind(), AnimStateMachine::OutputKind::FrameSet);
    EXPECT_TRUE(rig.machine.GetMatrices({&matrix, 1}, {}));

    // State 0 has no transition of its own; go through state 2.
    rig.parameters.SetInt("Mode", 2);
    rig.TickAt(40, 3);
    EXPECT_EQ(rig.machine.GetCurrentState(), 0u);
}

TEST(AnimStateMachineTest, TransitionsFireInTargetOrderAndRunTheirDuration)
{
    AnimGraphDefinition definition;
    definition.name = "A";
    definition.states = {TreeState("A", 1, 2), TreeState("B", 3, 4), ClipState("C", 5), TreeState("D", 6, 7)};
    definition.transitions = {
        When("A", "D", "Go", 2, 1, 100 * kMs),  // both hold: the lower target (B) fires
        When("A", "B", "Go", 0, 2, 50 * kMs),
        When("A", "B", "Go", 2, 1, 100 * kMs),  // replaces the entry above
        When("B", "C", "Next", 1, 0),
        When("C", "D", "Last", 3, 1, 30 * kMs),  // 0 < 1 holds at once
    };
    Rig rig(definition);
    rig.service->available = {1, 2, 3, 4, 5, 6, 7};
    rig.TickAt(1000, 1);
    ASSERT_TRUE(rig.machine.IsStarted());
    EXPECT_EQ(rig.machine.GetCurrentState(), 0u);

    rig.parameters.SetInt("Go", 2);
    rig.parameters.SetInt("Next", 1);
    rig.TickAt(1020, 2);
    EXPECT_EQ(rig.machine.GetCurrentState(), 1u);
    EXPECT_TRUE(rig.machine.IsInTransition());
    // A tree to a tree cross-fades over the transition on the animation clock.
    rig.machine.Update(0, 0);
    EXPECT_EQ(rig.machine.GetOutputKind(), AnimStateMachine::OutputKind::Tree);
    auto* fade = dynamic_cast<AnimTimeBlendNode*>(rig.machine.GetRootCell());
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->start, 1020 * kMs);
    EXPECT_EQ(fade->end, 1120 * kMs);
    EXPECT_EQ(fade->First(), rig.machine.GetBinding(0).node.get());
    EXPECT_EQ(fade->Second(), rig.machine.GetBinding(1).node.get());

    // Ticks before T + D keep the transition: "Next" holds but cannot fire yet.
    rig.TickAt(1119, 3);
    EXPECT_EQ(rig.machine.GetCurrentState(), 1u);
    EXPECT_TRUE(rig.machine.IsInTransition());
    // The first tick at T + D ends it and the next transition fires then, with duration 0.
    rig.TickAt(1120, 4);
    EXPECT_EQ(rig.machine.GetCurrentState(), 2u);
    // A frame-set clip shows at once, without a cross-fade.
    rig.machine.Update(0, 0);
    EXPECT_EQ(rig.machine.GetOutputKind(), AnimStateMachine::OutputKind::FrameSet);
    ASSERT_TRUE(rig.machine.GetBinding(2).player);
    EXPECT_EQ(rig.machine.GetBinding(2).player->frameStartTick, 4u) << "the target started on the firing tick";

    // Duration 0 ends on the next tick; the clip then moves on to D.
    rig.TickAt(1140, 5);
    EXPECT_EQ(rig.machine.GetCurrentState(), 3u);
    rig.machine.Update(0, 0);
    EXPECT_EQ(rig.machine.GetOutputKind(), AnimStateMachine::OutputKind::Tree);
    EXPECT_EQ(rig.machine.GetRootCell(), rig.machine.GetBinding(3).node.get()) << "no fade from a frame-set clip";
}

TEST(AnimStateMachineTest, EmptyMachinesAndStatesProduceNothingNew)
{
    AnimGraphDefinition none;
    Rig empty(none);
    empty.TickAt(0, 1);
    empty.machine.Update(0, 0);
    EXPECT_FALSE(empty.machine.IsStarted());
    EXPECT_FALSE(empty.machine.IsEvaluated());

    // An empty state is ready at once: the machine starts, shows the tree, then keeps that output
    // after moving into the empty state.
    AnimGraphDefinition definition;
    definition.name = "T";
    AnimStateDefinition blank;
    blank.name = "Blank";
    definition.states = {TreeState("T", 1, 2), blank};
    definition.transitions = {When("T", "Blank", "Go", 0, 1)};
    Rig rig(definition);
    rig.service->available = {1, 2};
    rig.TickAt(0, 1);
    rig.machine.Update(0, 0);
    ASSERT_TRUE(rig.machine.IsEvaluated());
    const PoseSource* shown = rig.machine.GetOutput();
    rig.parameters.SetInt("Go", 1);
    rig.TickAt(20, 2);
    rig.TickAt(40, 3);
    EXPECT_EQ(rig.machine.GetCurrentState(), 1u);
    rig.machine.Update(0, 0);
    EXPECT_TRUE(rig.machine.IsEvaluated());
    EXPECT_EQ(rig.machine.GetOutput(), shown);
}

// Content decides the state count: a machine of 20,000 states keeps only the transitions it defines.
TEST(AnimStateMachineTest, ManyStatesKeepOnlyTheirDefinedTransitions)
{
    constexpr std::uint32_t kStates = 20'000;
    AnimGraphDefinition definition;
    definition.name = "S0";
    for (std::uint32_t i = 0; i < kStates; ++i) {
        AnimStateDefinition state;
        state.name = ("S" + std::to_string(i)).c_str();
        definition.states.push_back(state);
    }
    definition.transitions = {When("S0", ("S" + std::to_string(kStates - 1)).c_str(), "Go", 0, 1)};
    Rig rig(definition);
    rig.TickAt(0, 1);
    ASSERT_TRUE(rig.machine.IsStarted());
    rig.parameters.SetInt("Go", 1);
    rig.TickAt(20, 2);
    EXPECT_EQ(rig.machine.GetCurrentState(), kStates - 1);
}

AnimLayerDefinition Layer(AnimGraphDefinition machine, std::uint32_t mode, const char* weight, std::uint64_t fadeInNs,
                          std::uint64_t fadeOutNs)
{
    AnimLayerDefinition layer;
    layer.stateMachine = std::move(machine);
    layer.mode = mode;
    layer.weightParameter = weight;
    layer.fadeInNs = fadeInNs;
    layer.fadeOutNs = fadeOutNs;
    return layer;
}

AnimGraphDefinition Machine(const char* entry, std::vector<AnimStateDefinition> states,
                            std::vector<AnimTransitionDefinition> transitions = {})
{
    AnimGraphDefinition machine;
    machine.name = entry;
    machine.states = std::move(states);
    machine.transitions = std::move(transitions);
    return machine;
}

struct LayeredRig {
    explicit LayeredRig(const AnimGraphSet& definition)
        : service(MakeShared<RecordingService>()), graph(Decoded(definition), parameters, service, clock)
    {
        service->available = {1, 2, 3, 4, 5};
    }
    static AnimGraphSet Decoded(const AnimGraphSet& set)
    {
        const AnimGraphEntry entry = AnimGraphEntry::Decode(testing::WriteAnimGraph(set));
        EXPECT_TRUE(entry.layered);
        return entry.layered ? *entry.layered : AnimGraphSet{};
    }
    void At(std::uint64_t nowMs, std::uint32_t tick)
    {
        clock.now = nowMs * kMs;
        graph.Tick(tick);
        graph.Update(0, 0);
    }
    AnimationClock clock;
    AnimParameterSet parameters;
    shared_ptr<RecordingService> service;
    AnimGraph graph;
};

TEST(AnimGraphTest, OverlaysFadeInByTheirWeightAndOutShowingTheirLastState)
{
    AnimStateDefinition idle;
    idle.name = "Idle";
    AnimGraphSet set;
    set.layers = {Layer(Machine("A", {TreeState("A", 1, 2)}), 0, "", 0, 0),
                  Layer(Machine("Idle", {idle, TreeState("Wave", 3, 4)},
                                {When("Idle", "Wave", "Waving", 0, 1), When("Wave", "Idle", "Waving", 0, 0)}),
                        1, "W", 200 * kMs, 100 * kMs)};
    LayeredRig rig(set);
    ASSERT_NE(rig.parameters.FindFloatRange("W"), nullptr);
    EXPECT_EQ(rig.parameters.FindFloatRange("W")->maximum, 1.0f);
    rig.parameters.FloatRef("W") = 0.5f;
    AnimStateMachine& top = rig.graph.GetLayer(1);
    AnimNode* wave = top.GetStateNode(1);

    // The overlay has no content: the bottom tree alone.
    rig.At(1000, 1);
    ASSERT_TRUE(rig.graph.IsEvaluated());
    EXPECT_EQ(rig.graph.GetRootCell(), rig.graph.GetLayer(0).GetStateNode(0));

    rig.parameters.SetInt("Waving", 1);
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.5f};
    for (int step = 0; step < 4; ++step) {
        rig.At(1000 + 100 * static_cast<std::uint64_t>(step), static_cast<std::uint32_t>(2 + step));
        EXPECT_FLOAT_EQ(rig.graph.GetEffectiveWeight(1), expected[step]) << step;
        ASSERT_TRUE(rig.graph.GetLayerBlend(1));
        EXPECT_EQ(rig.graph.GetRootCell(), rig.graph.GetLayerBlend(1));
        EXPECT_EQ(rig.graph.GetLayerBlend(1)->Second(), wave);
    }

    // Losing its content, the overlay fades out over 100 ms still showing the wave.
    rig.parameters.SetInt("Waving", 0);
    rig.At(1400, 6);
    ASSERT_EQ(top.GetCurrentState(), 0u);
    EXPECT_FLOAT_EQ(rig.graph.GetEffectiveWeight(1), 0.5f);
    EXPECT_EQ(rig.graph.GetLayerBlend(1)->Second(), wave);
    rig.At(1450, 7);
    EXPECT_FLOAT_EQ(rig.graph.GetEffectiveWeight(1), 0.25f);
    EXPECT_EQ(rig.graph.GetLayerBlend(1)->Second(), wave);
    rig.At(1500, 8);
    EXPECT_EQ(rig.graph.GetRootCell(), rig.graph.GetLayer(0).GetStateNode(0));
}

TEST(AnimGraphTest, UnweightedLayersMixFullyAndPlainClipsShowTheBaseLayer)
{
    AnimGraphSet set;
    set.layers = {Layer(Machine("A", {TreeState("A", 1, 2)}), 0, "", 0, 0),
                  Layer(Machine("B", {TreeState("B", 3, 4)}), 1, "", 0, 0)};
    LayeredRig rig(set);
    rig.At(1000, 1);
    EXPECT_EQ(rig.graph.GetEffectiveWeight(1), 0.0f) << "the first update activates it";
    rig.At(1020, 2);
    EXPECT_EQ(rig.graph.GetEffectiveWeight(1), 1.0f);

    // A plain clip anywhere: the frames of the topmost base layer with content.
    AnimGraphSet clips;
    clips.layers = {Layer(Machine("Base", {ClipState("Base", 5)}), 0, "", 0, 0),
                    Layer(Machine("Over", {TreeState("Over", 3, 4)}), 1, "", 0, 0)};
    LayeredRig plain(clips);
    plain.At(1000, 1);
    ASSERT_TRUE(plain.graph.IsEvaluated());
    const auto* frames = dynamic_cast<const FrameSetPoseSource*>(plain.graph.GetOutput());
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->playback.frames, plain.graph.GetLayer(0).GetCurrentPlayer()->frames);

    // Nothing before every layer has its clips.
    LayeredRig waiting(set);
    waiting.service->available = {1, 2};
    waiting.At(1000, 1);
    EXPECT_FALSE(waiting.graph.IsEvaluated());
}

// Delivers a skeletal player for every sequence it holds: a clip that keeps the root at a fixed x.
// Like the program's service it marks a list done only from its requests.
class GoldenStillClipService final : public AnimClipRequestService {
public:
    void Hold(std::int32_t sequenceId, float rootX)
    {
        testing::BaseSpec spec;
        spec.entries = {{0, {0}}, {0, {1}}};
        spec.setCount = 1;
        spec.bones = {{0xFFFF, {testing::kIdentity16}, {}}, {0, {testing::Translation16(0, 100, 0)}, {}}};
        spec.originBones = {0, 1};
        const auto base = testing::DecodeBase(spec);
        testing::ClipSpec clip{7, 0, 10, 0, {}};
        clip.curves.push_back({1, 0, 4, {0, 0, 0, false, {testing::Key(0, rootX)}}});
        auto frames = MakeShared<SequenceFrames>();
        frames->BuildSkeletal(testing::DecodeClip(base, clip), std::nullopt);
        clips[sequenceId] = frames;
    }
    bool Process(std::vector<AnimClipRequest>& requests) override
    {
        for (AnimClipRequest& request : requests) {
            const auto found = clips.find(request.definition.sequenceId);
            if (request.done || found == clips.end())
                continue;
            request.complete(FramePlayer::Make(found->second, LoopMode::Endless, 0, 0, false, -1, 0, false));
            request.done = true;
        }
        return !requests.empty() &&
               std::all_of(requests.begin(), requests.end(), [](const AnimClipRequest& r) { return r.done; });
    }
    std::map<std::int32_t, shared_ptr<SequenceFrames>> clips;
};

AnimNodeDefinition GoldenClipNode(std::int32_t sequence)
{
    AnimNodeDefinition node;
    node.type = AnimNodeDefinition::kClip;
    node.clip.sequenceId = sequence;
    return node;
}

// Both bones' skinning matrices: the root binds at the origin and the child keeps its rest pose, so
// each is a translation by the root's x.
void ExpectGoldenRootAt(const AnimGraph& graph, float x, const char* when)
{
    std::vector<math::Matrix4> matrices(2);
    const BoneMapEntry map[] = {{0, 0}, {1, 1}};
    ASSERT_TRUE(graph.GetMatrices(matrices, map)) << when;
    for (const math::Matrix4& matrix : matrices) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(matrix.m[r][c], r == 3 && c == 0 ? x : (r == c ? 1.0f : 0.0f), 1e-4f)
                    << when << " [" << r << "][" << c << "]";
    }
}

// A layered graph as content carries it: a bottom layer standing in a clip that blends over 200 ms
// into a one-dimensional space over "Speed" once "AnimMode" is above 0, and an overlay weighted by
// "W" that fades in over 200 ms once "Top" is 1.
TEST(AnimGraphTest, GoldenLayeredGraphFromDecodeToFade)
{
    AnimNodeDefinition space;
    space.type = AnimNodeDefinition::kBlendSpace1D;
    space.parameter = "Speed";
    space.high = 2.0f;
    space.children = {GoldenClipNode(2), GoldenClipNode(3), GoldenClipNode(4)};
    space.thresholds = {0.0f, 1.0f, 2.0f};
    AnimStateDefinition move;
    move.name = "Move";
    move.kind = AnimStateDefinition::kNodeState;
    move.node = space;
    AnimStateDefinition wave;
    wave.name = "Wave";
    wave.kind = AnimStateDefinition::kNodeState;
    wave.node = GoldenClipNode(5);
    AnimStateDefinition rest;
    rest.name = "Rest";
    AnimGraphSet set;
    set.layers = {Layer(Machine("Stand", {ClipState("Stand", 1), move},
                                {When("Stand", "Move", "AnimMode", 1, 0, 200 * kMs)}),
                        0, "", 0, 0),
                  Layer(Machine("Rest", {rest, wave}, {When("Rest", "Wave", "Top", 0, 1)}), 1, "W", 200 * kMs, 0)};
    const AnimGraphEntry entry = AnimGraphEntry::Decode(testing::WriteAnimGraph(set));
    ASSERT_TRUE(entry.layered);

    AnimationClock clock;
    AnimParameterSet parameters;
    auto service = MakeShared<GoldenStillClipService>();
    for (const auto& [sequence, x] : {std::pair{1, 4.0f}, {2, 10.0f}, {3, 20.0f}, {4, 40.0f}, {5, 100.0f}})
        service->Hold(sequence, x);
    AnimGraph graph(*entry.layered, parameters, service, clock);
    std::uint32_t tick = 0;
    const auto at = [&](std::uint64_t nowMs) {
        clock.now = nowMs * kMs;
        graph.Tick(++tick);
        graph.Update(0, 0);
    };
    parameters.FloatRef("Speed") = 1.5f;
    parameters.FloatRef("W") = 0.5f;

    // Standing in a skeletal clip: the base clip shows.
    at(1000);
    ASSERT_TRUE(graph.IsEvaluated());
    EXPECT_TRUE(dynamic_cast<const FrameSetPoseSource*>(graph.GetOutput()));

    // The cross-fade to the space (1.5 lies halfway between 20 and 40) rises linearly.
    parameters.SetInt("AnimMode", 1);
    at(1020);
    ExpectGoldenRootAt(graph, 4.0f, "the transition's start");
    at(1120);
    ExpectGoldenRootAt(graph, 4.0f + (30.0f - 4.0f) * 0.5f, "halfway");
    at(1220);
    ExpectGoldenRootAt(graph, 30.0f, "the transition's end");

    // The overlay fades in to its weight: 0, then 0.25, then 0.5 of the way to 100.
    parameters.SetInt("Top", 1);
    at(1240);
    ExpectGoldenRootAt(graph, 30.0f, "the overlay's first update");
    at(1340);
    ExpectGoldenRootAt(graph, 30.0f + 70.0f * 0.25f, "halfway into the fade-in");
    at(1440);
    ExpectGoldenRootAt(graph, 30.0f + 70.0f * 0.5f, "faded in");
    parameters.FloatRef("W") = 1.0f;
    at(1460);
    ExpectGoldenRootAt(graph, 100.0f, "the weight read each update");
}

}  // namespace
}  // namespace kor::game
