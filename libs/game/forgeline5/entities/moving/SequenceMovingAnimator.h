#pragma once

#include "game/forgeline5/entities/moving/MovingAnimator.h"
#include "graphics/animation/AnimParameterSet.h"
#include "graphics/animation/AnimStateMachine.h"
#include "graphics/animation/EntityAnimator.h"

#include <cstdint>
#include <functional>

namespace kor::game {

// Where a moving entity's sequences find their models: true with the model once resolved (empty
// when the sequence shows none), false while it loads or the sequence is unknown. Id -1 asks for
// the model shown without sequences.
using SequenceModelResolver = std::function<bool(shared_ptr<AnimatedModel>& model, std::int32_t sequenceId)>;

// A moving entity's animation played by an entity animator: the entity's base and action requests,
// its movement tests and its ended report go to the animator's two layers, whose sequences come
// from the source and whose models from the resolver. Main thread.
class SequenceMovingAnimator final : public MovingAnimator {
public:
    SequenceMovingAnimator(SequenceSource& sequences, SequenceModelResolver resolveModel,
                           EntityAnimator::Options options = {});

    bool Update(std::int32_t cycle, std::int32_t steps) override;
    void SetActionEndedHandler(ActionEndedHandler handler) override { m_actionEnded = std::move(handler); }
    // Joins the options' own sound callback, which hears each sound first.
    void SetFrameSoundHandler(FrameSoundCallback handler) override { m_frameSound = std::move(handler); }

    std::optional<SequenceModes> FindSequence(std::int32_t id) const override;
    std::int32_t GetBaseCurrentId() const override { return m_animator.base.current.sequenceId; }
    bool HasBasePending() const override { return m_animator.base.pending.HoldsSequence(); }
    std::int32_t GetBaseRestartCount() const override;
    bool GetBaseYieldsToAction() const override { return m_animator.base.current.yieldToAction != 0; }
    void ZeroBaseRestartCount() override { m_animator.base.current.restartCount = 0; }
    void SetBaseSequence(std::int32_t id, bool yieldToAction, bool force) override;
    void StopBase() override;

    std::int32_t GetActionCurrentId() const override { return m_animator.action.current.sequenceId; }
    std::int32_t GetActionPendingId() const override { return m_animator.action.pending.sequenceId; }
    bool IsActionIdle() const override;
    bool PendingOutranksCurrent() const override;
    bool HoldsMovement(std::int32_t steps) const override;
    bool IsActionUnfinished() const override;
    std::int32_t GetStartedActionGroup() const override
    {
        const SequenceState& current = m_animator.action.current;
        return current.started ? current.groupId : 0;
    }
    bool SetActionSequence(std::int32_t id, std::int32_t wrap) override;
    std::int32_t StopAction() override;
    bool CancelOnMove() override;
    void ResyncAction(std::int32_t cycle) override;
    void ReplayAction(std::int32_t replayMode, std::int32_t requestTick, std::int32_t delay) override;
    void QueueAction(const ActionRequest& request) override;
    void RestartAction() override;

    bool SetAnimModeParameter(std::int32_t value) override;
    AnimParameterSet* GetParameters() override { return &m_parameters; }
    void BindGraph(shared_ptr<GraphPoseProvider> graph) override;
    bool HasModel() const override { return static_cast<bool>(m_animator.GetModel()); }
    SoundState GetSoundState() const override
    {
        const SequenceState& state = m_animator.action.current.playback ? m_animator.action.current : m_animator.base.current;
        return {state.sequenceId, state.yieldToAction != 0};
    }
    // The world-space particles of the model's attachments move with the entity.
    void ShiftParticles(const math::Vector3& delta) override;
    void ApplyFrames(std::int32_t cycle) override;
    // The animator prepares its model: attachment instances bound and moved to world.
    void PrepareAttachments(std::int32_t cycle, const math::Matrix4& world, bool hidden) override;

    EntityAnimator& GetAnimator() { return m_animator; }

private:
    // The animator's owner side: models from the resolver, ended actions to the entity.
    class Player final : public EntityAnimator {
    public:
        Player(SequenceMovingAnimator& owner, SequenceSource& sequences, Options options)
            : EntityAnimator(sequences, std::move(options)), m_owner(owner)
        {
        }

        void OnActionEnded(std::int32_t id) override;
        bool ResolveBase(shared_ptr<AnimatedModel>& model, std::int32_t sequenceId, bool) override;
        bool ResolveAction(shared_ptr<AnimatedModel>& model, std::int32_t sequenceId) override;

    private:
        SequenceMovingAnimator& m_owner;
    };

    void StopLayer(SequenceLayer& layer);

    SequenceSource& m_sequences;
    SequenceModelResolver m_resolveModel;
    SequenceGroupRegistry* m_groups;
    ActionEndedHandler m_actionEnded;
    FrameSoundCallback m_frameSound;
    AnimParameterSet m_parameters;
    std::int32_t m_moving = 0;
    Player m_animator;
};

}  // namespace kor::game
