/*
 * Holds an entity's spot animations in two lists of slot entries: pending ones wait for the next
 * UpdateSpotAnims, attached ones are ticked there until they finish. Put and removals with a group
 * write the pending list; UpdateSpotAnims then moves animations across, or carries out a removal
 * once its group lets it start. The lists hold raw pointers that go back through the context's
 * release, so an entry has to be released before it is overwritten or erased. Releasing leaves an
 * entry with a null animation, which counts as an empty slot.
 */
#include "game/forgeline5/entities/moving/PathingEntity.h"

#include <algorithm>

// The spot animations a moving entity carries: slot lists sorted by slot id, the pending list's
// promotion, removals through sequence groups and the compaction of the automatic slots.
namespace kor::game {

namespace {

constexpr std::int32_t kAutomaticSlots = 128;
constexpr std::int32_t kCompactionCycles = 1500;

using SpotAnimEntry = PathingEntity::SpotAnimEntry;

// The entry of a slot, inserted (empty) in order when there is none.
SpotAnimEntry& FindOrAddSpotAnimEntry(std::vector<SpotAnimEntry>& entries, std::int32_t slot)
{
    auto at = std::lower_bound(entries.begin(), entries.end(), slot,
                               [](const SpotAnimEntry& entry, std::int32_t key) { return entry.slot < key; });
    if (at == entries.end() || at->slot != slot)
        at = entries.insert(at, SpotAnimEntry{slot, nullptr, {}});
    return *at;
}

// The entry's removal no longer waits for its group.
void LeaveSpotAnimGroup(SequenceGroupRegistry* groups, SequenceGroupHandle& handle)
{
    if (groups && handle.groupId != 0)
        groups->Unregister(handle);
    handle = SequenceGroupHandle{};
}

}  // namespace

void PathingEntity::ReleaseSpotAnim(SpotAnimation*& animation)
{
    if (!animation)
        return;
    SpotAnimation* gone = animation;
    // Emptied through the reference first, so the slot no longer shows the animation while the
    // context releases it.
    animation = nullptr;
    m_context.ReleaseSpotAnim(gone);
}

void PathingEntity::ReleaseAllSpotAnims()
{
    for (SpotAnimEntry& entry : m_pendingSpotAnims) {
        LeaveSpotAnimGroup(m_context.GetSequenceGroups(), entry.group);
        ReleaseSpotAnim(entry.animation);
    }
    for (SpotAnimEntry& entry : m_spotAnims)
        ReleaseSpotAnim(entry.animation);
}

void PathingEntity::ResetEffects()
{
    // Comes before the lists are cleared, since clearing alone would drop the raw pointers without
    // a release.
    ReleaseAllSpotAnims();
    for (SpotAnimEntry& entry : m_spotAnims)
        LeaveSpotAnimGroup(m_context.GetSequenceGroups(), entry.group);
    m_pendingSpotAnims.clear();
    m_spotAnims.clear();
    if (m_sounds)
        m_sounds->StopAll();
}

// Looks only at attached entries: an animation just given to Put is not found until
// UpdateSpotAnims has moved it over.
SpotAnimation* PathingEntity::Find(std::int32_t slot)
{
    auto at = std::lower_bound(m_spotAnims.begin(), m_spotAnims.end(), slot,
                               [](const SpotAnimEntry& entry, std::int32_t key) { return entry.slot < key; });
    return at != m_spotAnims.end() && at->slot == slot ? at->animation : nullptr;
}

void PathingEntity::Put(std::int32_t slot, SpotAnimation* animation, std::int32_t expiry)
{
    SpotAnimEntry& pending = FindOrAddSpotAnimEntry(m_pendingSpotAnims, slot);
    ReleaseSpotAnim(pending.animation);
    pending.animation = animation;
    // A pending entry carries an animation or a waiting group, not both: a new animation calls off
    // a waiting removal, just as SetSpotAnimRemoval drops a waiting animation.
    LeaveSpotAnimGroup(m_context.GetSequenceGroups(), pending.group);
    // An expiry arms the compaction only when none is due: with one set for cycle 2000, a later
    // expiry of 2600 changes nothing.
    if (expiry != -1 && m_spotAnimCompactAt == -1)
        m_spotAnimCompactAt = expiry;
}

void PathingEntity::SetSpotAnimRemoval(std::int32_t slot, std::int32_t groupId)
{
    if (groupId == 0) {
        ReleaseSpotAnim(FindOrAddSpotAnimEntry(m_spotAnims, slot).animation);
        return;
    }
    // A group the registry does not take (more than 4 behind its counter, or no registry) never
    // reports done: the slot then stays until replaced. A removal has nothing to load: it counts as
    // started in its group at once.
    SequenceGroupRegistry* groups = m_context.GetSequenceGroups();
    SequenceGroupHandle handle;
    if (groups && groups->Register(groupId, handle))
        handle.MarkStarted(*groups);
    SpotAnimEntry& pending = FindOrAddSpotAnimEntry(m_pendingSpotAnims, slot);
    LeaveSpotAnimGroup(groups, pending.group);
    ReleaseSpotAnim(pending.animation);
    pending.group = handle;
}

void PathingEntity::UpdateSpotAnims(std::int32_t cycle)
{
    SequenceGroupRegistry* groups = m_context.GetSequenceGroups();
    for (SpotAnimEntry& pending : m_pendingSpotAnims) {
        if (pending.animation)
            pending.animation->Tick(cycle);
    }
    for (SpotAnimEntry& pending : m_pendingSpotAnims) {
        if (pending.animation) {
            // One that finished before it ever played is done with: it never attaches.
            if (pending.animation->IsFinished()) {
                ReleaseSpotAnim(pending.animation);
                continue;
            }
            SpotAnimEntry& attached = FindOrAddSpotAnimEntry(m_spotAnims, pending.slot);
            // The slot's old animation plays on until this moment. The new one was ticked above
            // and is ticked again for the same cycle in the attached loop below.
            ReleaseSpotAnim(attached.animation);
            attached.animation = pending.animation;
            pending.animation = nullptr;
        } else if (groups && pending.group.groupId != 0 &&
                   pending.group.CanStart(*groups, static_cast<std::uint32_t>(cycle))) {
            ReleaseSpotAnim(FindOrAddSpotAnimEntry(m_spotAnims, pending.slot).animation);
            LeaveSpotAnimGroup(groups, pending.group);
        }
    }
    for (SpotAnimEntry& attached : m_spotAnims) {
        if (!attached.animation)
            continue;
        attached.animation->Tick(cycle);
        if (attached.animation->IsFinished())
            ReleaseSpotAnim(attached.animation);
    }
    if (m_spotAnimCompactAt == -1 || cycle < m_spotAnimCompactAt)
        return;
    m_spotAnimCompactAt = -1;
    auto automatic = std::lower_bound(m_spotAnims.begin(), m_spotAnims.end(), kAutomaticSlots,
                                      [](const SpotAnimEntry& entry, std::int32_t key) { return entry.slot < key; });
    // The partition is stable because the lower_bound lookups need slot order. At cycle 2000 with
    // slots 3, 128 (empty), 129 (playing) and 131 (empty), slot 3 is left alone, 129 moves up
    // behind it and the other two are erased. One automatic entry remains, so the next run is due
    // at 3500; with none left the schedule stays off until a Put brings an expiry.
    auto kept = std::stable_partition(automatic, m_spotAnims.end(),
                                      [](const SpotAnimEntry& entry) { return entry.animation != nullptr; });
    if (kept != automatic)
        m_spotAnimCompactAt = cycle + kCompactionCycles;
    m_spotAnims.erase(kept, m_spotAnims.end());
}

// Only animations waiting to attach go; a removal waiting in the same list keeps its group.
void PathingEntity::ClearPendingSpotAnims()
{
    for (SpotAnimEntry& pending : m_pendingSpotAnims)
        ReleaseSpotAnim(pending.animation);
}

void PathingEntity::RemoveSpotAnimsById(std::int32_t id)
{
    for (SpotAnimEntry& attached : m_spotAnims) {
        if (attached.animation && attached.animation->GetId() == id)
            ReleaseSpotAnim(attached.animation);
    }
}

void PathingEntity::RemoveSpotAnimsCancelledByMoving()
{
    for (SpotAnimEntry& attached : m_spotAnims) {
        if (attached.animation && attached.animation->GetStillMode() == 1)
            ReleaseSpotAnim(attached.animation);
    }
}

bool PathingEntity::SpotAnimsHoldMovement() const
{
    for (const SpotAnimEntry& attached : m_spotAnims) {
        if (!attached.animation)
            continue;
        // Mode 0 holds the entity. With still mode 0 and move mode 1, a step count of 0 holds it
        // and a count of 2 does not.
        const std::int32_t mode =
            m_stepsAtSequenceStart < 1 ? attached.animation->GetStillMode() : attached.animation->GetMoveMode();
        if (mode == 0)
            return true;
    }
    return false;
}

}  // namespace kor::game
