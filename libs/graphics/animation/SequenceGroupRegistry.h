#pragma once

#include <cstdint>
#include <list>
#include <map>

namespace kor::game {

class SequenceGroupRegistry;

// A sequence's place in a synchronisation group: registered in the group, marked once its
// playback is loaded, allowed to start once every member of its group and of every older group is.
struct SequenceGroupHandle {
    std::int32_t value = 0;
    std::int32_t index = -1;
    std::uint32_t groupId = 0;
    std::uint8_t allowed = 0;
    std::uint8_t marked = 0;

    void MarkStarted(SequenceGroupRegistry& registry);
    // True once the sequence may begin on this group tick; a true answer is kept.
    bool CanStart(SequenceGroupRegistry& registry, std::uint32_t tick);
    bool CanReplace(const SequenceGroupRegistry& registry) const;
};

// The groups of sequences the server starts together, in ascending id, and the group counter the
// server raises (one message per raise). Main thread only.
class SequenceGroupRegistry {
public:
    struct Record {
        std::int32_t value = 0;
        std::uint8_t started = 0;
    };
    struct Group {
        std::int32_t id = 0;
        std::int32_t nextIndex = 1;
        std::map<std::int32_t, Record> handles;
        std::int32_t lastValue = 99;
        std::uint32_t lastTick = 0;

        // Whether the members of value v may start on tick; a complete group of several members
        // answers false once and true from the next tick, so all of them start together.
        bool Check(std::uint32_t tick, std::int32_t v);
        bool IsComplete() const;
    };

    // A registry for the process; the server's group messages reach this one.
    static SequenceGroupRegistry& Get();

    // The group, made in id order when missing.
    Group& Find(std::int32_t groupId);
    // Registers the handle in the group unless the group is more than 4 below the counter (such a
    // sequence starts at once). True when registered.
    bool Register(std::int32_t groupId, SequenceGroupHandle& handle);
    void Unregister(SequenceGroupHandle& handle);
    // The server's group tick: raises the counter and drops at most one stale group.
    void OnSequenceGroupTick();
    void Process();

    const Group* FindExisting(std::int32_t groupId) const;
    Group* FindExisting(std::int32_t groupId);
    const std::list<Group>& GetGroups() const { return m_groups; }
    std::uint64_t GetGroupCount() const { return m_groups.size(); }

    std::uint32_t counter = 0;
    std::uint32_t latched = 0;

private:
    friend struct SequenceGroupHandle;

    std::list<Group>::iterator MakeGroup(std::list<Group>::iterator before, std::int32_t groupId);
    void RemoveGroup(std::list<Group>::iterator group);

    std::list<Group> m_groups;
    std::list<Group> m_freeGroups;  // emptied nodes kept for the next group
};

}  // namespace kor::game
