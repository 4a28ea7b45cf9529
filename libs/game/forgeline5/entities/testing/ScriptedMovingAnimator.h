/*
 * Takes the animator's place for code that drives moving entities: queries answer from public
 * fields the test sets, and requests are counted or appended to lists. The two sides are mostly
 * not linked, so asking for a sequence does not make it current; the test sets the fields itself
 * to play the animator's next state. StopAction and ZeroBaseRestartCount are the exceptions, as
 * they change what later queries answer.
 */
#pragma once

#include "game/forgeline5/entities/moving/MovingAnimator.h"
#include "graphics/animation/AnimParameterSet.h"
#include "graphics/animation/AnimStateMachine.h"

#include <map>
#include <tuple>
#include <vector>

namespace kor::game::testing {

// An animation player whose layer states the test sets and whose requests it records.
struct ScriptedMovingAnimator final : MovingAnimator {
    std::map<std::int32_t, SequenceModes> sequences;
    std::int32_t baseCurrent = -1;
    bool basePending = false;
    std::int32_t baseRestarts = 0;
    bool baseYields = false;
    std::int32_t actionRestarts = 0;
    std::vector<std::tuple<std::int32_t, bool, bool>> baseRequests;  // id, yieldToAction, force
    std::int32_t baseStops = 0;
    std::int32_t actionCurrent = -1;
    std::int32_t actionPending = -1;
    bool actionIdle = true;
    bool pendingOutranks = false;
    bool holds = false;
    // Mutable because HoldsMovement is a const query and still has to record what it was asked.
    mutable std::vector<std::int32_t> holdQueries;  // the step counts asked with
    bool unfinished = false;
    bool accepts = true;
    std::vector<std::pair<std::int32_t, std::int32_t>> actionRequests;  // id, wrap
    std::int32_t actionStops = 0;
    bool cancels = false;
    std::int32_t cancelQueries = 0;
    std::vector<std::int32_t> resyncs;
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> replays;  // mode, tick, delay
    std::vector<ActionRequest> queued;
    bool hasAnimMode = false;
    std::vector<std::int32_t> animModes;
    // Answers both HasModel and Update, so a test that sets it changes the two together.
    bool model = false;
    std::vector<math::Vector3> particleShifts;
    std::vector<std::int32_t> appliedCycles;
    SoundState soundState;
    std::vector<std::pair<std::int32_t, std::int32_t>> updates;  // cycle, steps
    // This handler and frameSound are only stored. Nothing here calls them, so a test invokes them
    // itself to play an action's end or a frame's sound.
    ActionEndedHandler actionEnded;
    FrameSoundCallback frameSound;
    AnimParameterSet parameters;
    // Plain pointers that keep no graph alive: compare them, and follow one only while something
    // else holds the graph.
    std::vector<GraphPoseProvider*> graphBinds;  // null: a release

    bool Update(std::int32_t cycle, std::int32_t steps) override
    {
        updates.emplace_back(cycle, steps);
        return model;
    }
    void SetActionEndedHandler(ActionEndedHandler handler) override { actionEnded = std::move(handler); }
    void SetFrameSoundHandler(FrameSoundCallback handler) override { frameSound = std::move(handler); }
    // The same set, owned by this object, is handed out each time, so values written through the
    // pointer can be read from parameters afterwards.
    AnimParameterSet* GetParameters() override { return &parameters; }
    void BindGraph(shared_ptr<GraphPoseProvider> graph) override { graphBinds.push_back(graph.Get()); }
    std::optional<SequenceModes> FindSequence(std::int32_t id) const override
    {
        auto it = sequences.find(id);
        // A sequence exists only if the test listed it; any other id gives nullopt.
        return it == sequences.end() ? std::nullopt : std::optional<SequenceModes>(it->second);
    }
    std::int32_t GetBaseCurrentId() const override { return baseCurrent; }
    bool HasBasePending() const override { return basePending; }
    std::int32_t GetBaseRestartCount() const override { return baseRestarts; }
    bool GetBaseYieldsToAction() const override { return baseYields; }
    void RestartAction() override { ++actionRestarts; }
    void ZeroBaseRestartCount() override { baseRestarts = 0; }
    void SetBaseSequence(std::int32_t id, bool yieldToAction, bool force) override
    {
        // baseCurrent and basePending stay as they are, so a caller that asks again before the
        // test updates them adds a second request.
        baseRequests.emplace_back(id, yieldToAction, force);
    }
    void StopBase() override { ++baseStops; }
    std::int32_t GetActionCurrentId() const override { return actionCurrent; }
    std::int32_t GetActionPendingId() const override { return actionPending; }
    bool IsActionIdle() const override { return actionIdle; }
    bool PendingOutranksCurrent() const override { return pendingOutranks; }
    bool HoldsMovement(std::int32_t steps) const override
    {
        holdQueries.push_back(steps);
        return holds;
    }
    bool IsActionUnfinished() const override { return unfinished; }
    bool SetActionSequence(std::int32_t id, std::int32_t wrap) override
    {
        actionRequests.emplace_back(id, wrap);
        // The request is recorded whether or not it is accepted, and the answer is the same for
        // any id.
        return accepts;
    }
    std::int32_t StopAction() override
    {
        ++actionStops;
        // The id is saved first because it is the return value. With actionCurrent at 12, the
        // first call returns 12 and a second one -1, and both are counted. actionPending and
        // actionIdle are not touched.
        const std::int32_t stopped = actionCurrent;
        actionCurrent = -1;
        return stopped;
    }
    bool CancelOnMove() override
    {
        ++cancelQueries;
        // Only answers: even when it is true, the current action stays until StopAction is called
        // or the test clears it.
        return cancels;
    }
    void ResyncAction(std::int32_t cycle) override { resyncs.push_back(cycle); }
    void ReplayAction(std::int32_t mode, std::int32_t tick, std::int32_t delay) override
    {
        replays.emplace_back(mode, tick, delay);
    }
    void QueueAction(const ActionRequest& request) override { queued.push_back(request); }
    bool SetAnimModeParameter(std::int32_t value) override
    {
        // Unlike the other requests, one that is turned down leaves no trace, so animModes holds
        // just the values that were taken.
        if (hasAnimMode)
            animModes.push_back(value);
        return hasAnimMode;
    }
    bool HasModel() const override { return model; }
    SoundState GetSoundState() const override { return soundState; }
    void ShiftParticles(const math::Vector3& delta) override { particleShifts.push_back(delta); }
    void ApplyFrames(std::int32_t cycle) override { appliedCycles.push_back(cycle); }
};

}  // namespace kor::game::testing
