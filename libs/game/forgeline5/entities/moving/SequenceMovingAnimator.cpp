/*
 * Gives the movement code control over an entity's sequence playback, through a nested player that
 * asks this object for models and tells it when an action ends. There is a base layer and an
 * action layer, each with a current state and a pending one. Update records the step count that
 * ApplyFrames reuses, so it comes first in a tick. The movement tests read the layers together
 * with the modes of their sequences, while the stop, cancel, queue and restart calls change the
 * layers' states directly.
 */
#include "game/forgeline5/entities/moving/SequenceMovingAnimator.h"

#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/FramePlayer.h"

#include <algorithm>

namespace kor::game {

namespace {

// The options' sound callback, then the entity's (read when a sound is raised: it is set later).
EntityAnimator::Options JoinMovingAnimatorSounds(EntityAnimator::Options options, const FrameSoundCallback* entity)
{
    // The options' own callback is moved into the lambda before the lambda takes its place, so
    // neither is lost.
    options.sounds = [own = std::move(options.sounds), entity](const FrameSound& sound) {
        if (own)
            own(sound);
        if (*entity)
            (*entity)(sound);
    };
    return options;
}

}  // namespace

// The player refers back to this object and its sound callback points at m_frameSound, so both
// rely on the object staying at one address.
SequenceMovingAnimator::SequenceMovingAnimator(SequenceSource& sequences, SequenceModelResolver resolveModel,
                                               EntityAnimator::Options options)
    : m_sequences(sequences),
      m_resolveModel(std::move(resolveModel)),
      m_groups(options.groups),
      m_animator(*this, sequences, JoinMovingAnimatorSounds(std::move(options), &m_frameSound))
{
}

void SequenceMovingAnimator::Player::OnActionEnded(std::int32_t id)
{
    if (m_owner.m_actionEnded)
        m_owner.m_actionEnded(id);
}

bool SequenceMovingAnimator::Player::ResolveBase(shared_ptr<AnimatedModel>& model, std::int32_t sequenceId, bool)
{
    return m_owner.m_resolveModel && m_owner.m_resolveModel(model, sequenceId);
}

bool SequenceMovingAnimator::Player::ResolveAction(shared_ptr<AnimatedModel>& model, std::int32_t sequenceId)
{
    return m_owner.m_resolveModel && m_owner.m_resolveModel(model, sequenceId);
}

bool SequenceMovingAnimator::Update(std::int32_t cycle, std::int32_t steps)
{
    // Kept for ApplyFrames, which takes no step count and so works with the one from the latest
    // Update.
    m_moving = steps;
    const auto tick = static_cast<std::uint32_t>(cycle);
    return m_animator.Update(tick, tick, false, steps);
}

bool SequenceMovingAnimator::SetAnimModeParameter(std::int32_t value)
{
    // A missing parameter is not created: false tells the caller that nothing was set.
    if (!m_parameters.HasInt("AnimMode"))
        return false;
    m_parameters.SetInt("AnimMode", value);
    return true;
}

void SequenceMovingAnimator::BindGraph(shared_ptr<GraphPoseProvider> graph)
{
    m_animator.overrideController = std::move(graph);
}

void SequenceMovingAnimator::ApplyFrames(std::int32_t cycle)
{
    const auto tick = static_cast<std::uint32_t>(cycle);
    m_animator.ApplyFrames(tick, tick, m_moving);
}

void SequenceMovingAnimator::ShiftParticles(const math::Vector3& delta)
{
    if (AttachmentInstances* attachments = m_animator.GetAttachments())
        attachments->Translate(delta);
}

void SequenceMovingAnimator::PrepareAttachments(std::int32_t cycle, const math::Matrix4& world, bool hidden)
{
    m_animator.transform = world;
    m_animator.SetHidden(hidden);
    m_animator.PrepareModel(static_cast<std::uint32_t>(cycle));
}

// No result for -1 or for a lookup that does not succeed. The callers here then take the sequence
// as neither holding movement nor cancelled by it.
std::optional<SequenceModes> SequenceMovingAnimator::FindSequence(std::int32_t id) const
{
    SequenceInfo info;
    if (id == -1 || m_sequences.FindSequence(id, info) != SequenceSource::Lookup::Found)
        return std::nullopt;
    return SequenceModes{info.priority, info.moveMode, info.stillMode, info.replayMode};
}

std::int32_t SequenceMovingAnimator::GetBaseRestartCount() const
{
    return static_cast<std::int32_t>(m_animator.base.current.restartCount);
}

void SequenceMovingAnimator::SetBaseSequence(std::int32_t id, bool yieldToAction, bool force)
{
    m_animator.SetBaseSequence(id, yieldToAction, force);
}

// Stops the pending state too, or it could still start afterwards. Both layers share one
// controller, so stopping either resets it.
void SequenceMovingAnimator::StopLayer(SequenceLayer& layer)
{
    layer.current.Stop(m_groups);
    layer.pending.Stop(m_groups);
    m_animator.GetController().Reset();
}

void SequenceMovingAnimator::StopBase() { StopLayer(m_animator.base); }

// All four tests are needed, as a state can hold a sequence before it has any playback.
bool SequenceMovingAnimator::IsActionIdle() const
{
    const SequenceLayer& action = m_animator.action;
    return !action.current.playback && !action.current.HoldsSequence() && !action.pending.HoldsSequence() &&
           !action.pending.playback;
}

// A tie goes to the pending action: priority 5 against 5 passes, 4 against 5 does not.
bool SequenceMovingAnimator::PendingOutranksCurrent() const
{
    return m_animator.action.pending.priority >= m_animator.action.current.priority;
}

// A current action decides alone, and the pending one counts only when there is none and its delay
// is 0. For a pending sequence with move mode 0 and still mode 1, 2 steps hold the entity and 0
// steps do not.
bool SequenceMovingAnimator::HoldsMovement(std::int32_t steps) const
{
    const SequenceLayer& action = m_animator.action;
    if (action.current.HoldsSequence())
        return !action.ModeAllows(steps);
    // A pending action holds the entity from its request on, before its frames have loaded.
    if (!action.pending.HoldsSequence() || action.pending.delay != 0)
        return false;
    const std::optional<SequenceModes> modes = FindSequence(action.pending.sequenceId);
    return modes && (steps > 0 ? modes->moveMode : modes->stillMode) == 0;
}

bool SequenceMovingAnimator::IsActionUnfinished() const
{
    const SequenceState& current = m_animator.action.current;
    // HasPlayer guards the dereference; an action without a player yet does not count as
    // unfinished.
    return current.HasPlayer() && !current.playback->player->ended;
}

bool SequenceMovingAnimator::SetActionSequence(std::int32_t id, std::int32_t wrap)
{
    return m_animator.SetActionSequence(true, id, 0, wrap != 0);
}

std::int32_t SequenceMovingAnimator::StopAction()
{
    // Read before the stop. Only the current id is reported; a pending action is dropped without
    // being named.
    const std::int32_t stopped = m_animator.action.current.sequenceId;
    StopLayer(m_animator.action);
    return stopped;
}

bool SequenceMovingAnimator::CancelOnMove()
{
    SequenceLayer& action = m_animator.action;
    const auto cancelledByMoving = [this](const SequenceState& state) {
        if (!state.HoldsSequence())
            return false;
        const std::optional<SequenceModes> modes = FindSequence(state.sequenceId);
        return modes && modes->stillMode == 1;
    };
    bool cancelled = false;
    if (cancelledByMoving(action.pending)) {
        action.pending.Stop(m_groups);
        cancelled = true;
    }
    if (cancelledByMoving(action.current)) {
        action.current.Stop(m_groups);
        m_animator.GetController().Reset();
        // False when a different action with playback is still pending, although the current one
        // was stopped, because that action is left to follow. True when the pending one was
        // cancelled as well or has no playback.
        return !action.pending.playback || cancelled;
    }
    return cancelled;
}

void SequenceMovingAnimator::ResyncAction(std::int32_t cycle)
{
    SequenceState& base = m_animator.base.current;
    const SequenceState& action = m_animator.action.current;
    // Only the base player is moved, and only when both layers play the same sequence; the action
    // leads with its position and loop count.
    if (base.sequenceId != action.sequenceId || !base.HasPlayer() || !action.HasPlayer())
        return;
    const FramePlayer& leader = *action.playback->player;
    // A negative position would turn into a huge unsigned time, so it counts as 0.
    const auto elapsedNs = static_cast<std::uint64_t>(std::max<std::int64_t>(leader.GetPositionNs(), 0));
    base.playback->player->StartAt(static_cast<std::uint32_t>(cycle), elapsedNs, leader.loopCount, 0);
}

// Mode 1 starts the playing action over from the request tick; mode 2 keeps its position and only
// sets its loop count back to 0. Other modes leave it as it is.
void SequenceMovingAnimator::ReplayAction(std::int32_t replayMode, std::int32_t requestTick, std::int32_t delay)
{
    SequenceState& current = m_animator.action.current;
    if (!current.HasPlayer())
        return;
    FramePlayer& player = *current.playback->player;
    if (replayMode == 1)
        player.Start(static_cast<std::uint32_t>(requestTick), static_cast<std::uint32_t>(std::max(delay, 0)));
    else if (replayMode == 2)
        player.loopCount = 0;
}

void SequenceMovingAnimator::QueueAction(const ActionRequest& request)
{
    SequenceState& pending = m_animator.action.pending;
    // A delay of -3 becomes 0 here; cast directly it would become a wait of more than four
    // billion. The sequence id is not written by this method.
    pending.delay = static_cast<std::uint32_t>(std::max(request.delay, 0));
    pending.resumeStamp = request.resumeStamp;
    pending.requestTick = static_cast<std::uint32_t>(request.requestTick);
    pending.groupId = request.groupId;
    pending.resume = request.resume ? 1 : 0;
    pending.priority = request.priority;
}

void SequenceMovingAnimator::RestartAction()
{
    const SequenceState& current = m_animator.action.current;
    SequenceState& pending = m_animator.action.pending;
    // Nothing to copy without a current action, and a pending one must not be overwritten by the
    // copy.
    if (!current.HoldsSequence() || pending.HoldsSequence() || pending.playback)
        return;
    pending.sequenceId = current.sequenceId;
    // The same priority is enough for the copy to pass PendingOutranksCurrent.
    pending.priority = current.priority;
    pending.wrap = current.wrap;
    pending.resume = 1;
    pending.resumeNs = 0;
    pending.resumeLoops = 0;
    if (current.HasPlayer()) {
        const FramePlayer& player = *current.playback->player;
        // With the clock at 9000 and the position at 2500, the stamp below is 6500; a copy that
        // starts at 9400 then goes on from 2900.
        pending.resumeNs = static_cast<std::uint64_t>(std::max<std::int64_t>(player.GetPositionNs(), 0));
        pending.resumeLoops = player.loopCount;
    }
    // Taking over the playing action starts the copy at resumeNs; a copy that starts later (the
    // playing one ended first) goes on from the clock since this stamp, which says the same.
    pending.resumeStamp = AnimationClock::Get().now - pending.resumeNs;
}

}  // namespace kor::game
