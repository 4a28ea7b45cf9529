/*
 * Runs a graph of animation states and turns the current state, or a blend of two, into a pose
 * source. The constructor makes one binding per state and one row of transitions per source state.
 * Tick first drives the clip requests; once every binding is ready, it follows transitions and
 * moves the states along. Update has no effect until Tick has started the machine; then it has
 * SelectOutput pick the source, points m_output at it and evaluates it. The pose queries at the
 * end read m_output and answer false while m_evaluated is unset.
 */
#include "graphics/animation/AnimStateMachine.h"

#include "graphics/animation/AnimParameterSet.h"

#include <algorithm>
#include <map>
#include <string>

namespace kor::game {
namespace {

// The state index of a name; a name no state has is added as 0.
std::uint32_t IndexOf(std::map<std::string, std::uint32_t>& index, const String& name)
{
    return index.try_emplace(name, 0u).first->second;
}

bool IsSkeletal(const AnimStateBinding& binding) { return binding.player && binding.player->IsSkeletal(); }

}  // namespace

bool AnimStateMachine::Transition::Holds() const
{
    // A transition built from a record without a condition has no parameter and so does not fire
    // here.
    if (!parameter)
        return false;
    // The comparison is unsigned: a parameter of -1 becomes 4294967295, which passes op 1 against
    // a value of 5 and fails op 3.
    const auto p = static_cast<std::uint32_t>(*parameter);
    switch (op) {
    case 0:
        return p == value;
    case 1:
        return p > value;
    case 2:
        return p >= value;
    case 3:
        return p < value;
    case 4:
        return p <= value;
    default:
        return false;
    }
}

AnimStateMachine::AnimStateMachine(const AnimGraphDefinition& definition, AnimParameterSet& parameters,
                                   shared_ptr<AnimClipRequestService> service, const AnimationClock& clock)
    : m_clock(clock), m_service(std::move(service)), m_crossfade(m_fromClip, m_toClip, 0, 0, clock)
{
    std::map<std::string, std::uint32_t> index;
    m_bindings.reserve(definition.states.size());
    for (std::uint32_t i = 0; i < definition.states.size(); ++i) {
        const AnimStateDefinition& state = definition.states[i];
        // When two states share a name, the later one takes the entry, and transitions using that
        // name lead to it.
        index[state.name] = i;
        shared_ptr<AnimStateBinding> binding = ObjectPool<AnimStateBinding>::MakeShared();
        if (state.kind == AnimStateDefinition::kNodeState) {
            binding->node = BuildAnimNode(state.node, parameters, binding->requests);
        } else if (state.kind == AnimStateDefinition::kClipState) {
            AnimClipRequest request = MakeAnimClipRequest(state.clip, parameters);
            // The callback holds a raw pointer because the binding owns the request: a counted
            // handle would form a cycle and keep the binding alive. The binding must therefore
            // outlive its requests.
            request.complete = [target = binding.Get()](shared_ptr<FramePlayer> player) {
                target->player = std::move(player);
            };
            binding->requests.push_back(std::move(request));
        }
        // Nothing to wait for: an empty state must not keep the machine from starting.
        binding->ready = binding->requests.empty();
        m_bindings.push_back(std::move(binding));
    }

    m_transitions.resize(m_bindings.size());
    for (const AnimTransitionDefinition& record : definition.transitions) {
        const std::uint32_t from = IndexOf(index, record.from);
        const std::uint32_t to = IndexOf(index, record.to);
        // Unknown names resolve to 0, so this can be true only when the definition has no states
        // at all.
        if (from >= m_transitions.size() || to >= m_transitions.size())
            continue;
        Transition transition;
        transition.target = to;
        if (record.HasCondition())
            transition.parameter = &parameters.IntRef(record.parameter);
        transition.op = record.op;
        transition.value = record.value;
        transition.duration = record.durationNs;
        std::vector<Transition>& row = m_transitions[from];
        // Rows stay sorted by target with one entry per target. With targets 1 and 3 present, a 2
        // goes between them, while a second 3 replaces the first. Tick therefore tests conditions
        // in target order, not in definition order.
        const auto at = std::lower_bound(row.begin(), row.end(), to,
                                         [](const Transition& t, std::uint32_t target) { return t.target < target; });
        if (at != row.end() && at->target == to)
            *at = transition;
        else
            row.insert(at, transition);
    }
    // The machine starts in the state that bears the definition's own name, or in state 0 if there
    // is none.
    m_currentState = IndexOf(index, definition.name);
    if (m_currentState >= m_bindings.size())
        m_currentState = 0;
}

AnimStateMachine::~AnimStateMachine() = default;

const AnimStateMachine::Transition* AnimStateMachine::FindTransition(std::uint32_t from, std::uint32_t to) const
{
    for (const Transition& transition : m_transitions[from]) {
        if (transition.target == to)
            return &transition;
    }
    return nullptr;
}

void AnimStateMachine::AdvanceState(std::uint32_t state, std::uint32_t tick)
{
    // A node takes precedence over a player. A state with neither is legal and simply does
    // nothing, here and in StartState.
    AnimStateBinding& binding = *m_bindings[state];
    if (binding.node)
        binding.node->Advance(tick);
    else if (binding.player)
        binding.player->AdvanceTo(tick);
}

void AnimStateMachine::StartState(std::uint32_t state, std::uint32_t tick)
{
    AnimStateBinding& binding = *m_bindings[state];
    if (binding.node)
        binding.node->Start(tick);
    else if (binding.player)
        binding.player->Start(tick, 0);
}

void AnimStateMachine::Tick(std::uint32_t tick)
{
    if (m_bindings.empty())
        return;
    bool allReady = true;
    // The loop does not stop at the first binding that is still waiting, so the requests of later
    // states are processed in the same tick. Without a service, a binding that has requests stays
    // unready.
    for (const shared_ptr<AnimStateBinding>& binding : m_bindings) {
        if (binding->ready)
            continue;
        if (m_service && m_service->Process(binding->requests))
            binding->ready = true;
        else
            allReady = false;
    }
    if (!allReady)
        return;
    m_started = true;

    if (m_inTransition) {
        const Transition* running = FindTransition(m_previousState, m_targetState);
        const std::uint64_t duration = running ? running->duration : 0;
        // m_currentState is already the target during a blend, so both sides keep moving and no
        // condition is tested until the time is up. With a start of 1000 and a duration of 500, a
        // clock of 1499 still blends; 1500 ends the blend and goes on to look for the next
        // transition in the same tick.
        if (m_clock.now - m_transitionStart < duration) {
            AdvanceState(m_previousState, tick);
            AdvanceState(m_currentState, tick);
            return;
        }
        m_inTransition = false;
    }

    // The first condition that holds wins, and at most one transition starts per tick.
    for (const Transition& transition : m_transitions[m_currentState]) {
        if (!transition.Holds())
            continue;
        m_transitionStart = m_clock.now;
        m_previousState = m_currentState;
        m_targetState = transition.target;
        m_currentState = transition.target;
        // The new state is started here and advanced by the call after the loop, with the same
        // tick. The previous state gets its own advance because that call no longer reaches it.
        StartState(m_currentState, tick);
        AdvanceState(m_previousState, tick);
        m_inTransition = true;
        break;
    }
    AdvanceState(m_currentState, tick);
}

bool AnimStateMachine::SelectOutput()
{
    // Picks what Update evaluates. A blend needs a node on both sides, either the state's own or a
    // clip node wrapped around a skeletal player. If one side has none, the new state is shown
    // alone at once.
    const AnimStateBinding& next = *m_bindings[m_currentState];
    if (m_inTransition) {
        const AnimStateBinding& previous = *m_bindings[m_previousState];
        AnimNode* from = nullptr;
        if (previous.node) {
            from = previous.node.get();
        } else if (IsSkeletal(previous)) {
            m_fromClip.SetPlayer(previous.player);
            from = &m_fromClip;
        }
        AnimNode* to = nullptr;
        if (from && next.node) {
            to = next.node.get();
        } else if (from && IsSkeletal(next)) {
            m_toClip.SetPlayer(next.player);
            to = &m_toClip;
        }
        if (from && to) {
            const Transition* running = FindTransition(m_previousState, m_targetState);
            m_crossfade.SetChildren(*from, *to);
            // The blend covers the same span that Tick measures: a start of 1000 and a duration of
            // 500 give an end of 1500.
            m_crossfade.start = m_transitionStart;
            m_crossfade.end = m_transitionStart + (running ? running->duration : 0);
            m_rootCell = &m_crossfade;
            m_outputKind = OutputKind::Tree;
            return true;
        }
    }
    if (next.node) {
        m_rootCell = next.node.get();
        m_outputKind = OutputKind::Tree;
        return true;
    }
    if (next.player) {
        m_outputKind = IsSkeletal(next) ? OutputKind::SkeletalClip : OutputKind::FrameSet;
        return true;
    }
    return false;
}

bool AnimStateMachine::HasContent() const
{
    if (m_bindings.empty())
        return false;
    const AnimStateBinding& binding = *m_bindings[m_currentState];
    return binding.node || (binding.player && binding.player->frames);
}

AnimNode* AnimStateMachine::GetStateNode(std::int64_t state) const
{
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. A state that plays a clip directly also gives null, as it has no node.
    if (state < 0 || static_cast<std::uint64_t>(state) >= m_bindings.size())
        return nullptr;
    return m_bindings[static_cast<std::size_t>(state)]->node.get();
}

void BindClipPlayback(ClipPlayback& playback, const FramePlayer& player)
{
    playback.startTime = player.startTime;
    playback.loopOffset = player.loopOffset;
    playback.loopMode = static_cast<LoopMode>(player.loopMode);
    playback.wrap = player.wrap;
    playback.frames = player.frames;
}

void AnimStateMachine::Update(std::uint64_t a, std::uint64_t b)
{
    // When the current state has nothing to show, m_output and m_evaluated keep their values, so
    // queries go on reading the last source.
    if (!m_started || m_bindings.empty() || !SelectOutput())
        return;
    switch (m_outputKind) {
    case OutputKind::Tree:
        m_treeSource.root = m_rootCell;
        m_output = &m_treeSource;
        break;
    case OutputKind::SkeletalClip:
        // The player's record is copied again at each Update, so a restart or a change of frames
        // reaches the source.
        BindClipPlayback(m_clipSource.playback, *m_bindings[m_currentState]->player);
        m_output = &m_clipSource;
        break;
    case OutputKind::FrameSet:
        BindClipPlayback(m_frameSetSource.playback, *m_bindings[m_currentState]->player);
        m_output = &m_frameSetSource;
        break;
    }
    m_output->Update(a, b);
    m_evaluated = true;
}

bool GraphPoseProvider::GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const
{
    // On false, out is left untouched. The test also comes before m_output is used, which Update
    // sets ahead of the flag.
    if (!m_evaluated)
        return false;
    m_output->GetMatrices4x3(out, map);
    return true;
}

bool GraphPoseProvider::GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const
{
    if (!m_evaluated)
        return false;
    m_output->GetMatrices(out, map);
    return true;
}

bool GraphPoseProvider::TransformPoint(float point[3], std::span<const BoneMapEntry> map) const
{
    // Unlike the other queries, this one passes on the source's own answer, so false can also come
    // from an evaluated source.
    return m_evaluated && m_output->TransformPoint(point, map);
}

bool GraphPoseProvider::GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const
{
    if (!m_evaluated)
        return false;
    m_output->GetChannels(out, map, kind);
    return true;
}

}  // namespace kor::game
