#include "graphics/animation/AnimStateMachine.h"

#include "graphics/animation/AnimParameterSet.h"
#include "graphics/animation/Frame.h"
#include "graphics/animation/testing/AnimGraphWriter.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kor::game
