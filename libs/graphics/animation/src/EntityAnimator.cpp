/*
 * Drives an entity's two sequence layers, action and base, and combines them in one
 * AnimationController. A requested sequence waits in its layer's pending state until its model and
 * playback are available, then PlayLayer swaps it into current. Update is the tick: it promotes
 * the action, then the base, advances what is current, and lets ApplyFrames feed the controller
 * and choose the model. Playbacks are reused through PlaybackCache, and group handles can hold a
 * sequence back until its registry lets it start. PrepareModel must run before Draw and Submit for
 * the attachments to match the chosen model.
 */
#include "graphics/animation/EntityAnimator.h"

#include "graphics/animation/AnimationClock.h"

#include <algorithm>
#include <utility>

namespace kor::game {
namespace {

bool HandleCanReplace(SequenceGroupRegistry* registry, const SequenceGroupHandle& handle)
{
    // With no registry there are no groups to wait for, so replacement is allowed at once.
    return !registry || handle.CanReplace(*registry);
}

void LeaveGroup(SequenceGroupRegistry* registry, SequenceGroupHandle& handle)
{
    // Unregister gets the handle while its index and group are still set; they are cleared only
    // afterwards.
    if (registry)
        registry->Unregister(handle);
    handle.index = -1;
    handle.groupId = 0;
}

}  // namespace

void SequencePlayback::ApplyToModel(std::int32_t layer, AnimationController& controller, bool useSkeleton) const
{
    // useSkeleton is true when a base shows under the action. The mask then limits the action to
    // its own bones; without a base beneath, the mask is removed so that an earlier one cannot
    // restrict the action.
    if (useSkeleton) {
        if (info.skeleton && layer == 1)
            controller.actionMask = info.skeleton;
    } else if (layer == 1) {
        controller.actionMask.Reset();
    }
    const SequenceFrames* frames = player ? player->frames.Get() : nullptr;
    // Frames that carry neither frame sets nor a clip are still handed over, but with kNotStarted
    // as their start time.
    const bool playable = frames && (!frames->frameSets.empty() || frames->clip);
    const shared_ptr<SequenceFrames> none;
    controller.Play(playable ? player->startTime : ClipPlayback::kNotStarted, frames ? player->frames : none,
                    frames ? frames->hasTransparency : 0,
                    frames ? frames->colourMode : 2, layer, player ? player->loopOffset : -1,
                    player ? static_cast<LoopMode>(player->loopMode) : LoopMode::Once, player && player->wrap != 0);
}

void SequencePlayback::TriggerSounds(math::CrtRandom& rateRandom)
{
    if (player)
        TriggerFrameSounds(*player, info.sounds.Get(), lastSoundFrame, rateRandom, sounds);
}

bool FrameSetRequest::IsReady(SequenceSource& source, std::uint32_t stamp, const shared_ptr<AssetObject>& geometry,
                              std::uint32_t tick)
{
    // A found sequence is not looked up again. A missing one is: m_missing only reports the last
    // answer and is cleared if a later lookup succeeds.
    if (!m_found) {
        switch (source.FindSequence(m_sequenceId, m_info)) {
        case SequenceSource::Lookup::Pending:
            return false;
        case SequenceSource::Lookup::Missing:
            m_missing = true;
            return false;
        case SequenceSource::Lookup::Found:
            m_found = true;
            m_missing = false;
            break;
        }
    }
    if (m_playback)
        return true;
    // Frames prepared for another build of the model never show on this one.
    if (m_load.stamp != stamp)
        m_load = FrameLoad{};
    // Set after the reset above, which would otherwise wipe it.
    m_load.stamp = stamp;
    if (!m_load.frames)
        source.LoadFrames(m_sequenceId, geometry, m_settings.variant, m_load);
    // Frames may exist before their data has arrived, so both are tested.
    if (!m_load.frames || !m_load.frames->IsLoaded())
        return false;
    shared_ptr<FramePlayer> player =
        FramePlayer::Make(m_load.frames, m_settings.loopMode, m_settings.delay, tick, m_settings.randomStart,
                          m_info.loopOffset, m_info.maxLoops, m_settings.wrap);
    // Without a player the request stays unfinished and keeps its frames, and the next call tries
    // again from here.
    if (!player)
        return false;
    m_playback = ObjectPool<SequencePlayback>::MakeShared(m_sequenceId, m_info, std::move(player), m_sounds);
    return static_cast<bool>(m_playback);
}

// Returns whether the state may play on this tick, starting its player the first time that holds.
// Update and ApplyFrames both call it in the same tick; once started is set, a repeated call does
// not restart the player.
bool SequenceState::Begin(SequenceGroupRegistry* registry, std::uint32_t groupTick, std::uint32_t tick)
{
    if (!HasPlayer())
        return false;
    // A grouped state asks CanStart on each call, even after it has started, because inGroup stays
    // set when the handle leaves the group.
    if (inGroup) {
        if (registry) {
            handle.MarkStarted(*registry);
            if (!handle.CanStart(*registry, groupTick))
                return false;
        }
        if (started)
            return true;
        LeaveGroup(registry, handle);
    } else if (started) {
        return true;
    }
    started = 1;
    FramePlayer& player = *playback->player;
    if (resume)
        player.StartAt(tick, resumeNs, resumeLoops, delay);
    else
        player.Start(tick, delay);
    // The delay has been handed to the player; clearing it keeps it from being applied again.
    delay = 0;
    return true;
}

// Returns the state to empty and takes it out of its group. It leaves request alone, since
// FindPlayback discards a request whose sequence id no longer fits. Clearing groupId means that
// SetActionSequence joins no group until a new one is set.
void SequenceState::Stop(SequenceGroupRegistry* registry)
{
    playback.Reset();
    model.Reset();
    sequenceId = -1;
    delay = 0;
    priority = 5;
    LeaveGroup(registry, handle);
    handle.allowed = 0;
    handle.marked = 0;
    started = 0;
    yieldToAction = 0;
    wrap = 0;
    inGroup = 0;
    resume = 0;
    resumeStamp = 0;
    requestTick = 0;
    groupId = 0;
    resumeNs = 0;
    resumeLoops = 0;
    restartCount = 0;
}

// Exchanges two states member by member. request is left out and stays with its state.
void SequenceState::Swap(SequenceState& other)
{
    using std::swap;
    swap(sequenceId, other.sequenceId);
    swap(delay, other.delay);
    swap(priority, other.priority);
    swap(playback, other.playback);
    swap(model, other.model);
    // The handles change places in their groups; each state keeps its own value.
    swap(handle.index, other.handle.index);
    swap(handle.groupId, other.handle.groupId);
    swap(handle.allowed, other.handle.allowed);
    swap(handle.marked, other.handle.marked);
    swap(started, other.started);
    swap(yieldToAction, other.yieldToAction);
    swap(wrap, other.wrap);
    swap(inGroup, other.inGroup);
    swap(resume, other.resume);
    swap(resumeStamp, other.resumeStamp);
    swap(requestTick, other.requestTick);
    swap(groupId, other.groupId);
    swap(resumeNs, other.resumeNs);
    swap(resumeLoops, other.resumeLoops);
    swap(restartCount, other.restartCount);
    swap(currentTick, other.currentTick);
}

bool SequenceLayer::ModeAllows(std::int32_t moving) const
{
    // Reads the playback directly, so HasPlayer has to be tested before each call, as both uses
    // below do.
    const auto mode = [moving](const SequenceState& state) {
        return moving > 0 ? state.playback->info.moveMode : state.playback->info.stillMode;
    };
    if (current.HasPlayer() && mode(current) == 0)
        return false;
    // Either state can veto: with moving at 2, a current moveMode of 0 forbids it whatever the
    // pending one says. A state without a player has no say.
    return !(pending.HasPlayer() && mode(pending) == 0);
}

PlaybackCache::PlaybackCache()
{
    // m_free works as a stack: positions from m_size upward hold the unused node indices. With
    // nodes 0 to 2 in use, removing node 1 writes 1 to position 2, and the next insert takes it
    // from there.
    for (std::size_t i = 0; i < kCapacity; ++i)
        m_free[i] = static_cast<std::uint8_t>(i);
}

std::uint8_t PlaybackCache::Locate(std::uint64_t key) const
{
    // Searches from the most recently used node, so playbacks in frequent use are found early.
    for (std::uint8_t at = m_newest; at != kNone; at = m_nodes[at].older) {
        if (m_nodes[at].key == key)
            return at;
    }
    return kNone;
}

void PlaybackCache::Unlink(std::uint8_t index)
{
    // Where a neighbour is missing the node was an end of the list, and m_oldest or m_newest moves
    // instead.
    Node& node = m_nodes[index];
    if (node.older != kNone)
        m_nodes[node.older].newer = node.newer;
    else
        m_oldest = node.newer;
    if (node.newer != kNone)
        m_nodes[node.newer].older = node.older;
    else
        m_newest = node.older;
    node.older = node.newer = kNone;
}

void PlaybackCache::LinkNewest(std::uint8_t index)
{
    Node& node = m_nodes[index];
    // In an empty list the node becomes both newest and oldest.
    node.older = m_newest;
    node.newer = kNone;
    if (m_newest != kNone)
        m_nodes[m_newest].newer = index;
    else
        m_oldest = index;
    m_newest = index;
}

void PlaybackCache::Remove(std::uint8_t index)
{
    Unlink(index);
    // Drops only the cache's own reference; a state that still plays this playback keeps it alive.
    m_nodes[index].playback.Reset();
    m_free[--m_size] = index;
}

shared_ptr<SequencePlayback> PlaybackCache::Find(std::uint64_t key)
{
    const std::uint8_t at = Locate(key);
    if (at == kNone)
        return {};
    // Moving the node to the newest end along with its lastUse keeps the list sorted by last use,
    // which Age relies on to stop early.
    Unlink(at);
    LinkNewest(at);
    m_nodes[at].lastUse = m_useCounter;
    return m_nodes[at].playback;
}

void PlaybackCache::Insert(std::uint64_t key, shared_ptr<SequencePlayback> playback)
{
    // The old entry for the key goes first, so a key occurs once at most, and in a full cache this
    // frees the node without evicting another playback.
    if (const std::uint8_t old = Locate(key); old != kNone)
        Remove(old);
    // Evicts the least recently used entry even if a state is playing it, so m_free has an index
    // to give out below.
    if (m_size == kCapacity)
        Remove(m_oldest);
    const std::uint8_t at = m_free[m_size++];
    Node& node = m_nodes[at];
    node.key = key;
    node.playback = std::move(playback);
    node.lastUse = m_useCounter;
    LinkNewest(at);
}

void PlaybackCache::Age()
{
    ++m_useCounter;
    for (std::uint8_t at = m_oldest; at != kNone;) {
        Node& node = m_nodes[at];
        // Read before Remove, which clears the node's links.
        const std::uint8_t newer = node.newer;
        // The nodes after this one were used at least as recently, so the walk can end here.
        if (m_useCounter - node.lastUse <= kMaxIdleUpdates)
            break;
        // A count of 1 means that only the cache holds the playback. One still held elsewhere
        // stays, and is looked at again on the next call.
        if (node.playback.UseCount() == 1)
            Remove(at);
        at = newer;
    }
}

void PlaybackCache::Clear()
{
    while (m_oldest != kNone)
        Remove(m_oldest);
}

EntityAnimator::EntityAnimator(SequenceSource& sequences, Options options)
    : m_sequences(sequences), m_options(std::move(options)), m_controller(AnimationController::Make()),
      m_controllerPose(m_controller)
{
}

// Reset unregisters the group handles, so the registry given in the options has to outlive the
// animator.
EntityAnimator::~EntityAnimator() { Reset(); }

math::CrtRandom& EntityAnimator::RateRandom()
{
    return m_options.rateRandom ? *m_options.rateRandom : FrameSoundRateRandom();
}

// Queues an action and returns true if it is now pending, or already was. It returns false for -1
// and for the action already showing, and in both cases leaves the pending state untouched.
bool EntityAnimator::SetActionSequence(bool registerInGroup, std::int32_t sequenceId, std::uint32_t delay, bool wrap)
{
    if (sequenceId == -1)
        return false;
    SequenceState& pending = action.pending;
    if (pending.sequenceId == sequenceId)
        return true;
    if (action.current.playback && action.current.playback->sequenceId == sequenceId)
        return false;
    // A delay of 0 means none was given, and the one already stored in pending is kept.
    if (delay == 0)
        delay = pending.delay;
    pending.sequenceId = -1;
    pending.started = 0;
    pending.yieldToAction = 0;
    // The replaced request leaves its group before the handle can be registered for the new one.
    LeaveGroup(m_options.groups, pending.handle);
    pending.playback.Reset();
    pending.request.reset();
    pending.wrap = wrap ? 1 : 0;
    pending.sequenceId = sequenceId;
    pending.delay = delay;
    // The group number must already be in pending; 0 means no group.
    if (registerInGroup && pending.groupId != 0) {
        pending.inGroup = 1;
        pending.handle.allowed = 0;
        pending.handle.marked = 0;
        // A group more than 4 behind the counter is not joined: the sequence starts at once.
        if (m_options.groups)
            m_options.groups->Register(pending.groupId, pending.handle);
    }
    return true;
}

// Queues a base sequence, which wraps in every case. Unless forced, a request for the sequence
// already showing or already queued changes only its yield flag, so repeated calls do not restart
// it.
void EntityAnimator::SetBaseSequence(std::int32_t sequenceId, bool yieldToAction, bool force)
{
    if (sequenceId == -1)
        return;
    if (!force) {
        if (sequenceId == base.current.sequenceId && base.current.model) {
            base.current.yieldToAction = yieldToAction ? 1 : 0;
            return;
        }
        if (sequenceId == base.pending.sequenceId && base.pending.model == base.current.model) {
            base.pending.yieldToAction = yieldToAction ? 1 : 0;
            return;
        }
    }
    SequenceState& pending = base.pending;
    pending.playback.Reset();
    pending.model.Reset();
    pending.sequenceId = sequenceId;
    pending.yieldToAction = yieldToAction ? 1 : 0;
    pending.wrap = 1;
}

// Gets a playback for the pending state from the cache or from a request that is polled across
// ticks. It returns false while the frames are not available yet, and the request stays in pending
// for the next call.
bool EntityAnimator::FindPlayback(SequenceState& pending, bool isAction, std::uint32_t tick)
{
    if (pending.playback)
        return true;
    // The stamp is part of the cache key, so one sequence on two builds of a model gets two
    // playbacks.
    const std::uint32_t stamp = pending.model ? pending.model->GetGeometryStamp() : 0;
    if (shared_ptr<SequencePlayback> cached = m_cache.Find(PlaybackCache::Key(pending.sequenceId, stamp))) {
        pending.playback = std::move(cached);
        // A cached playback may still hold the position of its last use, so an action is started
        // afresh here unless it is meant to resume.
        if (isAction && !pending.resume && pending.HasPlayer())
            pending.playback->player->Start(tick, pending.delay);
        return true;
    }
    // A request made for another sequence would answer with the wrong playback.
    if (pending.request && pending.request->GetSequenceId() != pending.sequenceId)
        pending.request.reset();
    if (!pending.request) {
        FrameSetRequest::Settings settings;
        settings.loopMode = m_options.loopMode;
        // Only base sequences may start at a random point; actions begin at their start.
        settings.randomStart = m_options.randomStart && !isAction;
        settings.wrap = pending.wrap != 0;
        settings.variant = GetVariant();
        pending.request = std::make_unique<FrameSetRequest>(pending.sequenceId, settings, m_options.sounds);
    }
    if (!pending.request->IsReady(m_sequences, pending.model.Get(), tick))
        return false;
    pending.playback = pending.request->GetPlayback();
    // Stored under the same stamp that the lookup above used, so the next request for this
    // sequence and geometry finds it.
    m_cache.Insert(PlaybackCache::Key(pending.playback->sequenceId, stamp), pending.playback);
    pending.request.reset();
    return true;
}

void EntityAnimator::PlayLayer(bool isAction, std::uint32_t groupTick, std::uint32_t tick,
                               shared_ptr<AnimatedModel> model, std::int32_t moving)
{
    SequenceLayer& layer = isAction ? action : base;
    SequenceState& pending = layer.pending;
    SequenceState& current = layer.current;
    // Stored before FindPlayback, which takes the geometry stamp from it.
    pending.model = std::move(model);
    if (!FindPlayback(pending, isAction, tick))
        return;
    // Marks the handle as soon as the playback is available, even if a check below still holds the
    // change back.
    if (m_options.groups)
        pending.handle.MarkStarted(*m_options.groups);

    if (!isAction) {
        const SequenceState& shownAction = action.current;
        const SequenceState& nextAction = action.pending;
        // An action that has only just started keeps the old base under it until its first frame.
        if (!nextAction.HoldsSequence() && shownAction.HasPlayer() &&
            (shownAction.playback->info.moveMode != 1 || moving <= 0)) {
            const FramePlayer& player = *shownAction.playback->player;
            if (player.GetPosition() < 1 && player.loopCount == 0)
                return;
        }
        // A waiting action also holds back the base change, unless that action has moveMode 1 and
        // the entity is moving, in which case it would not show anyway.
        if (nextAction.HoldsSequence() &&
            !(nextAction.HasPlayer() && nextAction.playback->info.moveMode == 1 && moving > 0))
            return;
        // The same sequence again, for example on a new model, carries on where it was: the later
        // of the stored and the shown position is used, and a negative position counts as 0.
        if (pending.sequenceId == current.sequenceId) {
            pending.resume = 1;
            pending.resumeNs = current.HasPlayer()
                                   ? std::max<std::uint64_t>(pending.resumeNs,
                                                             static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                                 current.playback->player->GetPositionNs(), 0)))
                                   : 0;
        }
    } else {
        // A showing action is kept until its successor can really begin. With none showing, the
        // swap happens at once and Update starts the new one.
        if (current.HoldsSequence() && !pending.Begin(m_options.groups, groupTick, tick))
            return;
        if (!current.resume)
            m_controller->Reset();
        // Reported before the swap, while current still holds the outgoing sequence.
        if (current.HoldsSequence())
            OnActionEnded(current.sequenceId);
        if (pending.resume)
            pending.resumeNs = AnimationClock::Get().now - pending.resumeStamp;
    }

    current.Swap(pending);
    // After the swap pending holds the outgoing sequence, so this ends it, takes it out of its
    // group and empties the slot for the next request.
    pending.Stop(m_options.groups);
    // Counts both ends: requested at tick 100 and shown at 103 gives 4.
    if (current.HasPlayer())
        current.playback->player->startLag = static_cast<std::int32_t>(tick - current.requestTick + 1);
    current.currentTick = tick;
}

// Advances one playback by a tick. The player must exist, which callers ensure by calling Begin
// first.
void EntityAnimator::TickLayer(SequencePlayback& playback, std::uint32_t tick, std::int32_t moving)
{
    FramePlayer& player = *playback.player;
    const std::int32_t mode = playback.info.moveMode;
    // Mode 3 breaks off on movement. The player is only flagged here; Update then ends the action
    // or restarts the base.
    if (mode == 3 && moving > 0) {
        player.interrupted = 1;
        return;
    }
    if (mode == 1) {
        if (moving > 0) {
            // The frame shown stays: the player waits out every tick since the frame began.
            player.delay = tick - player.frameStartTick;
            // With a frame begun at tick 40 and now at 43, delay is 3 and the start time lies
            // three frames ahead. The delay also makes ApplyFrames hide an action and keeps sounds
            // silent.
            const std::uint64_t now = AnimationClock::Get().now;
            player.startTime = now + static_cast<std::uint64_t>(player.delay) * FramePlayer::kNsPerFrame;
            player.lastTime = now;
        } else {
            player.delay = 0;
        }
    }
    m_sequences.AgeCaches(playback.sequenceId);
    player.AdvanceTo(tick);
    if (player.delay == 0)
        playback.TriggerSounds(RateRandom());
}

bool EntityAnimator::Update(std::uint32_t groupTick, std::uint32_t tick, bool holdBase, std::int32_t moving)
{
    SequenceGroupRegistry* groups = m_options.groups;
    // The action goes first, because PlayLayer consults both action states when it decides on the
    // base.
    if (action.pending.HoldsSequence() && HandleCanReplace(groups, action.pending.handle)) {
        shared_ptr<AnimatedModel> model;
        if (ResolveAction(model, action.pending.sequenceId))
            PlayLayer(true, groupTick, tick, std::move(model), moving);
    }

    const bool anySequence = action.pending.HoldsSequence() || base.pending.HoldsSequence() ||
                             action.current.HoldsSequence() || base.current.HoldsSequence();
    // With nothing playing and no model, the entity gets its static model, asked for with -1 in
    // place of a sequence.
    if (!anySequence && !m_model) {
        shared_ptr<AnimatedModel> model;
        if (ResolveBase(model, -1, holdBase)) {
            m_staticModel = model;
            SetModel(std::move(model));
        }
    } else if (base.pending.HoldsSequence() && !holdBase && HandleCanReplace(groups, base.pending.handle)) {
        shared_ptr<AnimatedModel> model;
        // False leaves the request pending for the next update. True with an empty model means
        // there is nothing to show, and both layers are stopped.
        if (ResolveBase(model, base.pending.sequenceId, holdBase)) {
            m_staticModel = model;
            if (model) {
                PlayLayer(false, groupTick, tick, std::move(model), moving);
            } else {
                StopAll();
                SetModel({});
            }
        }
    }

    SequenceState& shownAction = action.current;
    if (shownAction.Begin(groups, groupTick, tick)) {
        TickLayer(*shownAction.playback, tick, moving);
        const FramePlayer& player = *shownAction.playback->player;
        if (player.ended || player.interrupted) {
            // Copied because Stop sets the id to -1 before OnActionEnded needs it.
            const std::int32_t id = shownAction.sequenceId;
            if (!KeepAction(id)) {
                m_controller->Reset();
                shownAction.Stop(groups);
                OnActionEnded(id);
            }
        }
    }

    SequenceState& shownBase = base.current;
    if (shownBase.Begin(groups, groupTick, tick)) {
        TickLayer(*shownBase.playback, tick, moving);
        FramePlayer& player = *shownBase.playback->player;
        if (player.ended || player.interrupted) {
            // A base sequence does not end: when finished or interrupted it starts over on this
            // tick, and the restart is counted.
            player.Start(tick, 0);
            ++shownBase.restartCount;
        }
    }

    // Runs after both layers have advanced, so the controller receives this tick's state.
    ApplyFrames(groupTick, tick, moving);
    if (m_attachments)
        m_attachments->Prune(m_model.Get());
    // Called once per update, so kMaxIdleUpdates counts updates of this animator.
    m_cache.Age();
    return static_cast<bool>(m_model);
}

void EntityAnimator::ApplyFrames(std::uint32_t groupTick, std::uint32_t tick, std::int32_t moving)
{
    SequenceGroupRegistry* groups = m_options.groups;
    SequenceState& shownAction = action.current;
    SequenceState& shownBase = base.current;
    bool actionShows = shownAction.Begin(groups, groupTick, tick);
    if (actionShows) {
        // A lifted action keeps its place in the layer but is not shown, and the base appears in
        // its stead until the action returns.
        const bool lifted = (moving > 0 && shownAction.playback->info.moveMode == 1) ||
                            shownAction.playback->player->delay != 0;
        actionShows = !lifted;
    }
    const bool baseShows = shownBase.Begin(groups, groupTick, tick);
    const bool baseUnder = baseShows && !shownBase.yieldToAction;

    // A base that yields is left out only while an action really shows; under a lifted action it
    // plays as usual.
    if (baseShows && !(actionShows && shownBase.yieldToAction))
        shownBase.playback->ApplyToModel(0, *m_controller, false);
    // The shown model is usually the one already set: no handle is copied then.
    if (actionShows) {
        shownAction.playback->ApplyToModel(1, *m_controller, baseUnder);
        if (shownAction.model != m_model)
            SetModel(shownAction.model);
    } else if (baseShows && shownBase.model != m_model) {
        SetModel(shownBase.model);
    }
    // With nothing to show and no override, the controller is cleared and the model lets go of its
    // skinning, so it does not keep the last pose.
    if (!actionShows && !baseShows && !overrideController) {
        m_controller->Reset();
        if (m_model)
            m_model->ReleaseSkinning();
        return;
    }
    // Set on each update, since SetModel releases the shared resource of an incoming model.
    if (m_model)
        m_model->SetSharedResource(overrideController ? overrideController : m_controllerPose);
}

bool EntityAnimator::IsReady() const
{
    const auto settled = [](const SequenceLayer& layer) {
        const bool idle = !layer.current.HoldsSequence() && !layer.pending.HoldsSequence();
        return idle || (layer.current.HasPlayer() && layer.current.started);
    };
    // One settled layer is enough to pass, and a layer without any sequence counts as settled.
    if (!settled(base) && !settled(action))
        return false;
    if (m_model && m_model->IsReadyWithGeometry())
        return true;
    // An entity that has no model at all has nothing to wait for.
    if (!m_model && !m_staticModel)
        return true;
    return m_staticModel && m_staticModel->IsReadyWithGeometry();
}

// Picks the model for this frame and brings the attachments in line with it. The action's model
// comes first if its group lets it start, then the base's, and the static model only when no
// sequence is waiting.
shared_ptr<AnimatedModel> EntityAnimator::PrepareModel(std::uint32_t groupTick)
{
    shared_ptr<AnimatedModel> chosen;
    SequenceState& shownAction = action.current;
    if (shownAction.model &&
        (!m_options.groups || shownAction.handle.CanStart(*m_options.groups, groupTick)))
        chosen = shownAction.model;
    else if (base.current.model)
        chosen = base.current.model;
    else if (!base.pending.HoldsSequence() && !action.pending.HoldsSequence())
        chosen = m_staticModel;
    if (chosen && !m_attachments)
        m_attachments = chosen->MakeAttachmentInstances();
    if (m_attachments) {
        // Rebinding is needed only when the model differs from last time, so m_boundModel is
        // updated after this test, at the end.
        if (chosen && chosen != m_boundModel)
            m_attachments->Rebind(*chosen);
        if (chosen)
            m_attachments->Update(*chosen, transform);
        // The flag stays set while there are no instances, so a hidden state set early still
        // reaches them once they exist.
        if (m_attachmentsDirty && !m_attachments->IsEmpty()) {
            m_attachments->SetHidden(m_hidden);
            m_attachmentsDirty = false;
        }
    }
    m_boundModel = chosen;
    return chosen;
}

void EntityAnimator::SetHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    // The change is only noted here; PrepareModel passes it on to the attachments.
    m_attachmentsDirty = true;
}

void EntityAnimator::Draw(std::int32_t pass, std::int32_t passArgument)
{
    if (!m_model)
        return;
    // The model takes the transform here, whereas the attachments took theirs in PrepareModel.
    m_model->SetTransform(transform);
    if (m_attachments)
        m_attachments->Draw(pass, passArgument);
    m_model->Draw(pass, passArgument);
}

void EntityAnimator::Submit(graphics::BucketTable* tables, graphics::Renderer& renderer,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry)
{
    if (m_attachments && m_boundModel)
        m_attachments->Submit(tables, renderer, list, registry);
}

void EntityAnimator::SetModel(shared_ptr<AnimatedModel> model)
{
    // Setting the same model again changes nothing, so modelChanged is not raised and the carried
    // state is not copied.
    if (model == m_model)
        return;
    if (model)
        model->ReleaseSharedResource();
    if (m_model && model) {
        AnimatedModel::CarriedState carried = m_model->GetCarriedState();
        if (carried.value[3] > 0.0f) {
            carried.weight = 0.0f;
            carried.value = m_model->GetDefaultCarriedValue();
            m_model->SetCarriedState(carried);
        }
        // Starts from the new model's own state, so fields other than the three set below keep
        // their values.
        AnimatedModel::CarriedState next = model->GetCarriedState();
        next.value = carried.value;
        next.weight = carried.weight;
        next.flag = carried.weight == 0.0f;
        model->SetCarriedState(next);
    }
    m_controller->modelChanged = 1;
    m_model = std::move(model);
}

void EntityAnimator::StopAll()
{
    for (SequenceLayer* layer : {&base, &action}) {
        layer->current.Stop(m_options.groups);
        layer->pending.Stop(m_options.groups);
    }
}

// Releases cached playbacks, sequences, attachments and models, and takes the handles out of their
// groups. The controller is only cleared and stays usable, so a later Update can begin again from
// an empty animator.
void EntityAnimator::Reset()
{
    m_cache.Clear();
    m_controller->Reset();
    StopAll();
    m_attachments.reset();
    m_boundModel.Reset();
    m_model.Reset();
    m_staticModel.Reset();
}

}  // namespace kor::game
