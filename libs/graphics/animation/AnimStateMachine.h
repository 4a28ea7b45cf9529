#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "graphics/animation/AnimGraphDefinition.h"
#include "graphics/animation/AnimNode.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/AnimationController.h"
#include "graphics/animation/ClipPoseSource.h"
#include "graphics/animation/PoseSources.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::game {

class AnimParameterSet;

// Works through the clip requests of a graph's states: resolves each sequence, delivers a frame
// player to the request's completion and marks it done. Main thread.
class AnimClipRequestService {
public:
    virtual ~AnimClipRequestService() = default;
    // True once every request of the list is done; a list may take several calls.
    virtual bool Process(std::vector<AnimClipRequest>& requests) = 0;
};

// A pose source's playback taken from a player: its start, loop section and mode, wrap and frames.
void BindClipPlayback(ClipPlayback& playback, const FramePlayer& player);

// What one state plays: the tree of a node state or the player of a clip state, and the requests
// that fill them. A state with nothing to request is ready at once.
struct AnimStateBinding {
    std::unique_ptr<AnimNode> node;
    shared_ptr<FramePlayer> player;
    std::vector<AnimClipRequest> requests;
    bool ready = false;
};

// A graph's pose provider: the queries answer from the output its last completed Update chose, and
// nothing before the first.
class GraphPoseProvider : public PoseProvider {
public:
    bool GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const override;
    bool GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const override;
    bool TransformPoint(float point[3], std::span<const BoneMapEntry> map) const override;
    bool GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const override;
    bool IsEvaluated() const override { return m_evaluated; }
    const PoseSource* GetOutput() const override { return m_output; }

protected:
    PoseSource* m_output = nullptr;
    bool m_evaluated = false;
};

// The runtime form of a state machine definition: one state per state record, moved between by
// integer-parameter conditions and cross-faded over the transition's duration on the animation
// clock. A model holds it as its pose provider. Main thread.
class AnimStateMachine final : public GraphPoseProvider {
public:
    enum class OutputKind : std::int32_t { FrameSet = 0, SkeletalClip = 1, Tree = 2 };

    // Conditions and blend parameters are taken from parameters, which must outlive the machine.
    AnimStateMachine(const AnimGraphDefinition& definition, AnimParameterSet& parameters,
                     shared_ptr<AnimClipRequestService> service, const AnimationClock& clock);
    ~AnimStateMachine() override;
    AnimStateMachine(const AnimStateMachine&) = delete;
    AnimStateMachine& operator=(const AnimStateMachine&) = delete;

    // One client tick: waits until every state's clips are delivered, then runs transitions and
    // advances what plays.
    void Tick(std::uint32_t tick);

    void Update(std::uint64_t a, std::uint64_t b) override;

    std::uint32_t GetCurrentState() const { return m_currentState; }
    bool IsStarted() const { return m_started; }
    bool IsInTransition() const { return m_inTransition; }
    OutputKind GetOutputKind() const { return m_outputKind; }
    std::size_t GetStateCount() const { return m_bindings.size(); }
    const AnimStateBinding& GetBinding(std::uint32_t state) const { return *m_bindings[state]; }
    // The node the tree source evaluated last (a state's tree or the cross-fade).
    AnimNode* GetRootCell() const { return m_rootCell; }

    // Chooses what the current state shows (GetOutputKind, GetRootCell); false for an empty state.
    bool SelectOutput();
    // The current state has something to show: a tree, or a player with frames.
    bool HasContent() const;
    // A state's tree; null for a clip or empty state or an index out of range.
    AnimNode* GetStateNode(std::int64_t state) const;
    const FramePlayer* GetCurrentPlayer() const { return m_bindings[m_currentState]->player.Get(); }

private:
    // Only transitions the content defines are kept, per source state, by ascending target.
    struct Transition {
        std::uint32_t target = 0;
        const std::int32_t* parameter = nullptr;  // null: no condition, never fires
        std::uint32_t op = 0;
        std::uint32_t value = 0;
        std::uint64_t duration = 0;

        bool Holds() const;
    };

    const Transition* FindTransition(std::uint32_t from, std::uint32_t to) const;
    void AdvanceState(std::uint32_t state, std::uint32_t tick);
    void StartState(std::uint32_t state, std::uint32_t tick);

    const AnimationClock& m_clock;
    shared_ptr<AnimClipRequestService> m_service;
    std::vector<shared_ptr<AnimStateBinding>> m_bindings;
    std::vector<std::vector<Transition>> m_transitions;
    std::uint32_t m_currentState = 0;
    bool m_started = false;
    bool m_inTransition = false;
    std::uint64_t m_transitionStart = 0;
    std::uint32_t m_previousState = 0;
    std::uint32_t m_targetState = 0;
    AnimClipNode m_fromClip;
    AnimClipNode m_toClip;
    AnimTimeBlendNode m_crossfade;
    AnimNode* m_rootCell = nullptr;
    OutputKind m_outputKind = OutputKind::FrameSet;
    NodeTreePoseSource m_treeSource;
    FrameSetPoseSource m_frameSetSource;
    ClipPoseSource m_clipSource;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::AnimStateBinding, 4096, true);
