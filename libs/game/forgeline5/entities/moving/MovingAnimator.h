#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/animation/FrameSounds.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kor::graphics {
class BucketTable;
class EffectRegistry;
class RenderList;
class Renderer;
}  // namespace kor::graphics

namespace kor::game {

class AnimParameterSet;
class GraphPoseProvider;

// The modes of a sequence definition that a moving entity reads: its priority, the mode tested while
// route steps from before the sequence are still queued (moveMode) or not (stillMode; 1 also cancels
// the sequence when the entity moves), and what a repeated request does (replayMode 1 restarts,
// 2 zeroes the loop count). A mode of 0 holds the entity's movement; -1 is unset.
struct SequenceModes {
    std::int32_t priority = 5;
    std::int32_t moveMode = -1;
    std::int32_t stillMode = -1;
    std::int32_t replayMode = -1;
};

// An action request kept pending until the movement update starts it.
struct ActionRequest {
    std::int32_t delay = 0;
    std::uint64_t resumeStamp = 0;
    std::int32_t requestTick = 0;
    std::int32_t groupId = 0;
    bool resume = false;
    std::int32_t priority = 0;
};

// What a moving entity drives of its animation player: a base layer (movement and idle sequences)
// and an action layer (server-requested sequences), each with a current and a pending state, the
// sequence definitions, the named parameter "AnimMode" and the model's particle systems. Ids are -1
// for none. Owned by its entity; main thread.
class MovingAnimator {
public:
    // Told the id of an action sequence that ended or was interrupted on its own.
    using ActionEndedHandler = std::function<void(std::int32_t id)>;

    virtual ~MovingAnimator() = default;

    // One client tick of both layers; steps is the entity's count of steps queued before the
    // action sequence began (its mode test). True when a model is set.
    virtual bool Update(std::int32_t cycle, std::int32_t steps) = 0;
    virtual void SetActionEndedHandler(ActionEndedHandler handler) = 0;
    // Told every frame sound the sequences raise.
    virtual void SetFrameSoundHandler(FrameSoundCallback handler) = 0;
    virtual std::optional<SequenceModes> FindSequence(std::int32_t id) const = 0;

    // Base layer.
    virtual std::int32_t GetBaseCurrentId() const = 0;
    virtual bool HasBasePending() const = 0;
    // How often the base sequence restarted since it was set; zeroed by the idle choice.
    virtual std::int32_t GetBaseRestartCount() const = 0;
    // Whether the base sequence playing lets the action layer play over it.
    virtual bool GetBaseYieldsToAction() const { return false; }
    virtual void ZeroBaseRestartCount() = 0;
    // yieldToAction: the action layer plays over it; force: set even when it already plays.
    virtual void SetBaseSequence(std::int32_t id, bool yieldToAction, bool force) = 0;
    // Stops the current and pending base sequences and resets the model's controller.
    virtual void StopBase() = 0;

    // Action layer.
    virtual std::int32_t GetActionCurrentId() const = 0;
    virtual std::int32_t GetActionPendingId() const = 0;
    // No current state, no current id and no pending state.
    virtual bool IsActionIdle() const = 0;
    // The pending state's priority is not below the current one's.
    virtual bool PendingOutranksCurrent() const = 0;
    // The action layer's mode test for an entity whose pre-sequence steps number steps (moveMode
    // while some are left, else stillMode): a current or a delay-free pending sequence in mode 0.
    virtual bool HoldsMovement(std::int32_t steps) const = 0;
    // The current action's frame player has not finished its pass.
    virtual bool IsActionUnfinished() const = 0;
    // The sequence group the current action was sent in, once it has begun (0: none or not begun).
    virtual std::int32_t GetStartedActionGroup() const { return 0; }
    // Plays id on the action layer (wrap 1 for the standing variant of a forced movement); false when
    // the layer refuses it.
    virtual bool SetActionSequence(std::int32_t id, std::int32_t wrap) = 0;
    // Stops the current and pending actions and resets the model's controller; the stopped id.
    virtual std::int32_t StopAction() = 0;
    // Drops the pending and current actions whose stillMode is 1; true when it cancelled one.
    virtual bool CancelOnMove() = 0;
    // The base layer restarts in step with the same sequence on the action layer.
    virtual void ResyncAction(std::int32_t cycle) = 0;
    // The playing action again by its replay mode.
    virtual void ReplayAction(std::int32_t replayMode, std::int32_t requestTick, std::int32_t delay) = 0;
    virtual void QueueAction(const ActionRequest& request) = 0;
    // The playing action again from where it stands (its frame and loop count), so that it binds to
    // the model built since; only while nothing is pending.
    virtual void RestartAction() {}

    // False when the parameter set has no "AnimMode".
    virtual bool SetAnimModeParameter(std::int32_t value) = 0;
    // The parameters an animation graph reads; null when the player keeps none (no graph plays).
    virtual AnimParameterSet* GetParameters() { return nullptr; }
    // The runtime graph the model plays in place of the sequences; null releases it.
    virtual void BindGraph(shared_ptr<GraphPoseProvider>) {}
    virtual bool HasModel() const = 0;
    // What an ambient sound follows: the action layer's current state while it has a playback,
    // else the base layer's current state (sequence id -1 for none), with its yieldToAction byte.
    struct SoundState {
        std::int32_t sequenceId = -1;
        bool yieldToAction = false;
    };
    virtual SoundState GetSoundState() const { return {GetBaseCurrentId(), false}; }
    // Moves the model's particle systems by delta (a placement that keeps the glide).
    virtual void ShiftParticles(const math::Vector3& delta) = 0;
    // Applies the frames of the cycle to the model at the entity's transform.
    virtual void ApplyFrames(std::int32_t cycle) = 0;
    // The model's attachments bound to the model shown and following it at world (the entity's
    // model matrix), hidden with the entity.
    virtual void PrepareAttachments(std::int32_t /*cycle*/, const math::Matrix4& /*world*/, bool /*hidden*/) {}
    // The game view's draw of those attachments: their particles into the view's buckets.
    virtual void SubmitAttachments(graphics::BucketTable* /*tables*/, graphics::Renderer& /*renderer*/,
                                   const graphics::RenderList& /*list*/, graphics::EffectRegistry& /*registry*/)
    {
    }
};

// An animation player with nothing to play: no sequences, no model, movement never held.
class NullMovingAnimator final : public MovingAnimator {
public:
    bool Update(std::int32_t, std::int32_t) override { return false; }
    void SetActionEndedHandler(ActionEndedHandler) override {}
    void SetFrameSoundHandler(FrameSoundCallback) override {}
    std::optional<SequenceModes> FindSequence(std::int32_t) const override { return std::nullopt; }
    std::int32_t GetBaseCurrentId() const override { return -1; }
    bool HasBasePending() const override { return false; }
    std::int32_t GetBaseRestartCount() const override { return 0; }
    void ZeroBaseRestartCount() override {}
    void SetBaseSequence(std::int32_t, bool, bool) override {}
    void StopBase() override {}
    std::int32_t GetActionCurrentId() const override { return -1; }
    std::int32_t GetActionPendingId() const override { return -1; }
    bool IsActionIdle() const override { return true; }
    bool PendingOutranksCurrent() const override { return false; }
    bool HoldsMovement(std::int32_t) const override { return false; }
    bool IsActionUnfinished() const override { return false; }
    bool SetActionSequence(std::int32_t, std::int32_t) override { return false; }
    std::int32_t StopAction() override { return -1; }
    bool CancelOnMove() override { return false; }
    void ResyncAction(std::int32_t) override {}
    void ReplayAction(std::int32_t, std::int32_t, std::int32_t) override {}
    void QueueAction(const ActionRequest&) override {}
    bool SetAnimModeParameter(std::int32_t) override { return false; }
    bool HasModel() const override { return false; }
    void ShiftParticles(const math::Vector3&) override {}
    void ApplyFrames(std::int32_t) override {}
};

}  // namespace kor::game
