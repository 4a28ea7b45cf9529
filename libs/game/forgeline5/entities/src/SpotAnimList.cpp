/*
 * Keeps the free-standing spot animations of the world and hands those played on an entity to that
 * entity's slots, which this list neither ticks nor releases. Spawn adds to the live list and,
 * when asked to keep the graphic, writes a record from which it can be made again. Tick expires
 * records, replays them once after a return to the game, removes finished graphics and ticks the
 * rest. A linked live entry and its record point at the same animation, so removing the entry
 * drops the record too, while ClearLive keeps the records and nulls their pointers.
 */
#include "game/forgeline5/entities/SpotAnimList.h"

#include "game/forgeline5/entities/PlacedNode.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

namespace kor::game {

using graphics::SceneNode;

namespace {

// Slots 0 to 127 hold one graphic each that a later one can replace; from 128 on, graphics get
// counter keys.
constexpr std::int32_t kServerSlots = 128;

}  // namespace

SpotAnimList::~SpotAnimList() { ClearLive(); }

void SpotAnimList::Spawn(const SpotAnimParams& params, SpotAnimOptions options)
{
    shared_ptr<WorldServices> world = m_environment.GetCurrentWorld();
    SceneNode* node = world ? CreateNodeUnder(world->GetRootNode(), 0) : nullptr;
    if (!node)
        return;
    options.attached = 0;
    options.built = 1;
    SpotAnimation* animation = m_environment.Make(node, std::move(world), params, options, {});
    // Without an animation nothing owns the new node, so it has to be dropped here.
    if (!animation) {
        DropUnownedNode(node);
        return;
    }
    Live& live = m_live.EmplaceBack(Live{animation, params.x, params.z, false});
    // With the records full the graphic still plays, but cannot be replayed later.
    if (!options.keep || m_records.Size() >= kMaxRecords)
        return;
    live.recordLinked = true;
    m_records.EmplaceBack(Record{animation, m_environment.NowSeconds(), options.id, params.x, params.y, params.z,
                                 params.rotation, params.level, options.delay, options.cycle, options.groupId,
                                 params.offsetX, params.offsetZ, params.flagByte});
}

// Decides between ignoring the request, restarting the current graphic, stopping it and putting a
// new one in the slot. An id of -1 asks for a stop.
void SpotAnimList::PlayOnEntity(std::int32_t slot, Entity& entity, const SpotAnimParams& params,
                                SpotAnimOptions options)
{
    SpotAnimSlots* slots = m_environment.GetSlots(entity);
    if (!slots)
        return;
    SpotAnimation* current = slot < kServerSlots && slot >= 0 ? slots->Find(slot) : nullptr;
    if (current && options.id != -1) {
        if (options.id == current->GetId()) {
            if (!m_environment.HasRestartFlag(options.id))
                return;
            const std::int32_t mode = current->GetRestartMode();
            // For the same graphic again, modes -1 and 0 ignore the request and 2 restarts it in
            // place; any other mode falls through and builds a replacement.
            if (mode == -1 || mode == 0)
                return;
            if (mode == 2) {
                current->RestartInPlace(options.delay, options.groupId);
                return;
            }
        } else {
            const std::int32_t priority = m_environment.GetSequencePriority(options.id);
            // Only a strictly higher priority keeps the current graphic: 6 holds against 5, while
            // 5 gives way to 5. A new graphic with priority -1 skips the comparison and replaces.
            if (priority != -1 && current->GetSequencePriority() > priority)
                return;
        }
    }
    if (options.id == -1) {
        if (current)
            slots->Stop(slot, options.groupId);
        return;
    }

    SceneNode* node = CreateNodeUnder(entity.GetNode(), 0);
    if (!node)
        return;
    options.attached = 1;
    options.built = 1;
    SpotAnimation* animation = m_environment.Make(node, entity.GetOwnerWorld(), params, options, entity.GetEntityRef());
    if (!animation) {
        DropUnownedNode(node);
        return;
    }
    // Keys past the server's slots never replace each other: each takes the next counter value.
    std::int32_t key = slot;
    std::int32_t expiry = -1;
    if (slot >= kServerSlots) {
        key = slots->NextCounterKey();
        // Counted from the start cycle, so that a delay does not eat into the graphic's lifetime.
        expiry = animation->GetStartCycle() + kCounterExpiryCycles;
    }
    slots->Put(key, animation, expiry);
}

SpotAnimList::LiveList::Node* SpotAnimList::RemoveLive(LiveList::Node* node)
{
    // Copied, because Erase ends the node's life while its animation is still needed. Records go
    // before the release, so none is left pointing at a released animation.
    const Live live = node->Value();
    LiveList::Node* next = m_live.Erase(node);
    if (live.recordLinked)
        DropRecordsOf(live.animation);
    m_environment.Release(live.animation);
    return next;
}

void SpotAnimList::DropRecordsOf(const SpotAnimation* animation)
{
    for (auto* node = m_records.Front(); node;)
        node = node->Value().animation == animation ? m_records.Erase(node) : node->next;
}

void SpotAnimList::RemoveAt(std::int32_t x, std::int32_t z)
{
    // Matches the exact coordinates given to Spawn; height and level play no part.
    for (auto* node = m_live.Front(); node;)
        node = node->Value().x == x && node->Value().z == z ? RemoveLive(node) : node->next;
}

void SpotAnimList::Replay(Record& record, std::uint64_t now)
{
    // Cleared first, so that each early return leaves a null by which Tick recognises a failed
    // replay.
    record.animation = nullptr;
    shared_ptr<WorldServices> world = m_environment.GetCurrentWorld();
    SceneNode* node = world ? CreateNodeUnder(world->GetRootNode(), 0) : nullptr;
    if (!node)
        return;
    const SpotAnimParams params{record.x,        record.y,        record.z,     record.offsetX,
                                record.offsetZ,  record.flagByte, record.rotation, record.level, 0};
    SpotAnimOptions options;
    options.id = record.id;
    options.delay = record.delay;
    options.keep = 1;
    options.cycle = record.cycle;
    options.groupId = record.groupId;
    SpotAnimation* animation = m_environment.Make(node, std::move(world), params, options, {});
    if (!animation) {
        DropUnownedNode(node);
        return;
    }
    // The record points at it, so its removal must take the record along.
    m_live.EmplaceBack(Live{animation, record.x, record.z, true});
    record.animation = animation;
    // The renewed time gives the record another full kRecordSeconds.
    record.time = now;
}

void SpotAnimList::Tick(std::int32_t cycle)
{
    m_cycle = cycle;
    const std::uint64_t now = m_environment.NowSeconds();
    // Expiry runs before the replay, so stale records are not brought back. A live graphic may
    // outlast its record; removing it later simply finds none.
    for (auto* node = m_records.Front(); node;)
        node = node->Value().time + kRecordSeconds < now ? m_records.Erase(node) : node->next;
    if (m_recordMode == kReplayRecords) {
        for (auto* node = m_records.Front(); node; node = node->next)
            Replay(node->Value(), now);
        for (auto* node = m_records.Front(); node;)
            node = node->Value().animation ? node->next : m_records.Erase(node);
        // Replay happens once: after this, the next state change clears the records unless the
        // mode is set again.
        m_recordMode = kDropRecords;
    }
    for (auto* node = m_live.Front(); node;) {
        const SpotAnimation& animation = *node->Value().animation;
        // Both tests are needed, since IsPlaybackDone is also true for a graphic still loading.
        // One that ends in the loop below is removed on the next Tick.
        node = animation.IsFinished() && animation.IsPlaybackDone() ? RemoveLive(node) : node->next;
    }
    for (auto* node = m_live.Front(); node; node = node->next)
        node->Value().animation->Tick(cycle);
}

void SpotAnimList::ClearLive()
{
    // RemoveLive is not used here, as it would drop the linked records as well.
    while (LiveList::Node* node = m_live.Front()) {
        SpotAnimation* animation = node->Value().animation;
        m_live.Erase(node);
        m_environment.Release(animation);
    }
    // The records stay, without their animations.
    for (auto* node = m_records.Front(); node; node = node->next)
        node->Value().animation = nullptr;
}

// The live list is emptied on each call. Records are armed for replay only when the mode keeps
// them and the state really changes to in-game; the next Tick then replays them.
void SpotAnimList::OnMainStateChanged(std::int32_t oldState, std::int32_t newState)
{
    ClearLive();
    if (m_recordMode == kDropRecords)
        m_records.Clear();
    else if (m_recordMode == kKeepRecords && oldState != newState && newState == kInGameState)
        m_recordMode = kReplayRecords;
}

void SpotAnimList::MarkForRebuild()
{
    for (auto* node = m_live.Front(); node; node = node->next)
        node->Value().animation->MarkForRebuild();
}

}  // namespace kor::game
