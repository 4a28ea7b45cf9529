/*
 * Decides when sequences that belong together may start, by ordering them in numbered groups. A
 * handle registers with a group, asks CanStart until it is allowed, reports back through
 * MarkStarted and leaves through Unregister. The groups are kept in ascending id order, which
 * CanStart relies on when it walks from the oldest group up to its own. Each tick advances the
 * shared counter and lets Process drop an old group that is holding up later ones. Removed groups
 * go to a free list and are used again.
 */
#include "graphics/animation/SequenceGroupRegistry.h"

#include <algorithm>

namespace kor::game {

SequenceGroupRegistry& SequenceGroupRegistry::Get()
{
    static SequenceGroupRegistry registry;
    return registry;
}

// Changes state as well as answering. With lastValue 7, two started records of 7 and 5, and v 4 at
// tick 100, lastValue drops to 4 and the answer is false; at tick 101 the first test sees 4 >= 4
// and 100 < 101 and answers true.
bool SequenceGroupRegistry::Group::Check(std::uint32_t tick, std::int32_t v)
{
    if (v >= lastValue)
        return lastTick < tick;
    // A record that has not started and whose value is at least v blocks the lower value.
    for (const auto& [index, record] : handles) {
        if (record.value >= v && !record.started)
            return false;
    }
    lastValue = v;
    if (handles.size() == 1) {
        // With a single handle there is nothing to wait for, so the tick is set one back and
        // further checks in this same tick pass too.
        lastTick = tick - 1;
        return true;
    }
    lastTick = tick;
    return false;
}

// A group without handles counts as complete, because all_of is true for an empty range.
bool SequenceGroupRegistry::Group::IsComplete() const
{
    return std::all_of(handles.begin(), handles.end(), [](const auto& entry) { return entry.second.started != 0; });
}

// Splicing moves the list node without copying it and leaves before valid, so the new group is the
// element just ahead of it. The node may have been used earlier, hence the reset to a fresh Group.
std::list<SequenceGroupRegistry::Group>::iterator SequenceGroupRegistry::MakeGroup(std::list<Group>::iterator before,
                                                                                   std::int32_t groupId)
{
    if (m_freeGroups.empty())
        m_freeGroups.emplace_back();
    m_groups.splice(before, m_freeGroups, m_freeGroups.begin());
    auto made = std::prev(before);
    *made = Group{};
    made->id = groupId;
    return made;
}

// The node now belongs to m_freeGroups, so a loop over m_groups must not step on from this
// iterator.
void SequenceGroupRegistry::RemoveGroup(std::list<Group>::iterator group)
{
    group->handles.clear();
    m_freeGroups.splice(m_freeGroups.begin(), m_groups, group);
}

// Creates the group when it is absent. The group of the current counter is looked for only at the
// back; other ids go in before the first larger one, so 6 lands between 5 and 8.
SequenceGroupRegistry::Group& SequenceGroupRegistry::Find(std::int32_t groupId)
{
    if (static_cast<std::uint32_t>(groupId) == counter) {
        if (!m_groups.empty() && m_groups.back().id == groupId)
            return m_groups.back();
        return *MakeGroup(m_groups.end(), groupId);
    }
    auto at = std::find_if(m_groups.begin(), m_groups.end(), [groupId](const Group& g) { return g.id >= groupId; });
    if (at != m_groups.end() && at->id == groupId)
        return *at;
    return *MakeGroup(at, groupId);
}

const SequenceGroupRegistry::Group* SequenceGroupRegistry::FindExisting(std::int32_t groupId) const
{
    for (const Group& group : m_groups) {
        if (group.id == groupId)
            return &group;
    }
    return nullptr;
}

SequenceGroupRegistry::Group* SequenceGroupRegistry::FindExisting(std::int32_t groupId)
{
    return const_cast<Group*>(static_cast<const SequenceGroupRegistry*>(this)->FindExisting(groupId));
}

// Groups more than 4 behind the counter are refused and the handle stays untouched: at counter 20,
// id 16 is accepted and 15 is not. The 64-bit sum cannot overflow.
bool SequenceGroupRegistry::Register(std::int32_t groupId, SequenceGroupHandle& handle)
{
    if (static_cast<std::int64_t>(groupId) + 4 < static_cast<std::int64_t>(counter))
        return false;
    Group& group = Find(groupId);
    handle.groupId = static_cast<std::uint32_t>(group.id);
    handle.index = group.nextIndex++;
    // The record takes the handle's value as it is now; Check and CanReplace compare against this
    // copy.
    group.handles[handle.index] = Record{handle.value, 0};
    return true;
}

// Group id 0 means "in no group", so a second call does nothing. The last handle to leave takes
// the group with it.
void SequenceGroupRegistry::Unregister(SequenceGroupHandle& handle)
{
    if (handle.groupId == 0)
        return;
    const std::int32_t groupId = static_cast<std::int32_t>(handle.groupId);
    auto group = std::find_if(m_groups.begin(), m_groups.end(), [groupId](const Group& g) { return g.id == groupId; });
    if (group != m_groups.end()) {
        group->handles.erase(handle.index);
        if (group->handles.empty())
            RemoveGroup(group);
    }
    handle.index = -1;
    handle.groupId = 0;
}

void SequenceGroupRegistry::OnSequenceGroupTick()
{
    ++counter;
    Process();
}

// Looks only at groups ahead of the first complete one, and removes at most one per call since
// removal ends the walk.
void SequenceGroupRegistry::Process()
{
    auto complete = std::find_if(m_groups.begin(), m_groups.end(), [](const Group& g) { return g.IsComplete(); });
    if (complete == m_groups.end() || complete->id <= 0)
        return;
    for (auto older = m_groups.begin(); older != complete; ++older) {
        if (older->handles.empty()) {
            if (static_cast<std::uint32_t>(older->id) != counter) {
                RemoveGroup(older);
                return;
            }
            continue;
        }
        // Stale means more than 16 behind the counter and newer than latched. With counter 50 and
        // latched 20, group 30 is stale (46 < 50) but group 34 is not (50 < 50 fails).
        const bool stale = latched != 0 && static_cast<std::int64_t>(older->id) + 16 < counter &&
                           static_cast<std::int64_t>(latched) < older->id;
        if (stale) {
            RemoveGroup(older);
            return;
        }
    }
}

void SequenceGroupHandle::MarkStarted(SequenceGroupRegistry& registry)
{
    if (marked)
        return;
    marked = 1;
    if (index == -1 || groupId == 0)
        return;
    if (SequenceGroupRegistry::Group* group = registry.FindExisting(static_cast<std::int32_t>(groupId))) {
        auto record = group->handles.find(index);
        if (record != group->handles.end())
            record->second.started = 1;
    }
}

// Once granted, the permission is remembered in allowed and the groups are not asked again.
bool SequenceGroupHandle::CanStart(SequenceGroupRegistry& registry, std::uint32_t tick)
{
    if (allowed || index == -1 || groupId == 0)
        return true;
    // The group of the current counter may still gain members, so its handles wait for the next
    // tick.
    if (groupId == registry.counter)
        return false;
    const std::int32_t own = static_cast<std::int32_t>(groupId);
    for (SequenceGroupRegistry::Group& group : registry.m_groups) {
        if (group.id > own)
            break;
        // The handle's own value is tested against older groups too; the first one not ready stops
        // the walk, leaving later groups unchanged.
        const bool ready = group.Check(tick, value);
        if (!ready)
            return false;
        if (group.id == own) {
            // Set only while still 0, when a handle first gets through its own group.
            if (registry.latched == 0)
                registry.latched = registry.counter;
            break;
        }
    }
    allowed = 1;
    return true;
}

// Equal values may replace each other: value 5 passes against records 3 and 5, but not against 7.
bool SequenceGroupHandle::CanReplace(const SequenceGroupRegistry& registry) const
{
    if (index == -1 || groupId == 0)
        return true;
    const SequenceGroupRegistry::Group* group = registry.FindExisting(static_cast<std::int32_t>(groupId));
    if (!group)
        return true;
    return std::all_of(group->handles.begin(), group->handles.end(),
                       [this](const auto& entry) { return entry.second.value <= value; });
}

}  // namespace kor::game
