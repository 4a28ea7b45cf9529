#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/script/ScriptRequest.h"
#include "heap/Assert.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kor::game {

// The delayed scripts the script-queue commands ask for: each entry runs its script on behalf of a
// component once its delay has counted down. Entries keep the order they were added in. The
// interface manager ticks the queue; this holds the entries and the two list operations the
// commands use, the scheduling (Add) and the countdown (Tick). Main thread; Tick may not be re-entered
// and nothing may be added while it runs.
class ScriptQueue {
public:
    struct Entry {
        Entry(const shared_ptr<ui::Component>& owner, std::int64_t entryId, const ScriptReference& reference,
              std::int32_t ticks)
            : component(owner), id(entryId), scriptId(reference.scriptId), arguments(reference.arguments),
              delay(ticks)
        {
        }

        // Does not keep the component alive.
        weak_ptr<ui::Component> component;
        std::int64_t id = 0;
        std::int32_t scriptId = -2;
        SmallVector<ScriptValue, 6> arguments;
        std::int32_t delay = 0;
    };

    // Adds an entry at the end; a full vector doubles its room (1 when empty).
    void Append(const shared_ptr<ui::Component>& component, std::int64_t id, const ScriptReference& reference,
                std::int32_t delay)
    {
        if (m_entries.size() == m_entries.capacity())
            m_entries.reserve(m_entries.empty() ? 1 : m_entries.capacity() * 2);
        m_entries.emplace_back(component, id, reference, delay);
    }

    // Removes [first, last) (indices), keeping the order of the rest; answers first. An empty or
    // reversed range changes nothing; last is bounded by the size.
    std::size_t Erase(std::size_t first, std::size_t last)
    {
        last = std::min(last, m_entries.size());
        if (first < last)
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(first),
                            m_entries.begin() + static_cast<std::ptrdiff_t>(last));
        return first;
    }

    // Schedules reference on component delay ticks ahead (delay above 0). currentTick is the client
    // tick now: an entry added before that tick's Tick waits one tick more, so it runs delay ticks
    // after the tick it was added in. The entry's id, or -1 with nothing added when delay is not
    // above 0. Ids count up from 1 and start again at 0 instead of turning negative.
    std::int64_t Add(const shared_ptr<ui::Component>& component, const ScriptReference& reference, std::int32_t delay,
                     std::uint32_t currentTick)
    {
        KOR_ASSERT(!m_locked, "script queue changed while it ticks");
        if (delay <= 0)
            return -1;
        m_nextId = static_cast<std::int64_t>(static_cast<std::uint64_t>(m_nextId) + 1);
        std::int64_t id = m_nextId;
        if (id < 0) {
            m_nextId = 0;
            id = 0;
        }
        if (m_lastTick < currentTick && delay < std::numeric_limits<std::int32_t>::max())
            ++delay;
        Append(component, id, reference, delay);
        return id;
    }

    // One countdown step of tick tickNumber, in one pass keeping the order: entries whose component
    // is gone are dropped; due ones are handed to due(Entry&, shared_ptr<ui::Component>) and removed.
    template <class Due>
    void Tick(std::uint32_t tickNumber, Due&& due)
    {
        KOR_ASSERT(!m_locked, "script queue ticked while it ticks");
        m_lastTick = tickNumber;
        m_locked = true;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            Entry& entry = m_entries[i];
            if (entry.component.Expired())
                continue;
            if (--entry.delay > 0) {
                if (kept != i)
                    m_entries[kept] = std::move(entry);
                ++kept;
            } else if (shared_ptr<ui::Component> component = entry.component.Lock()) {
                due(entry, std::move(component));
            }
        }
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(kept), m_entries.end());
        m_locked = false;
    }

    std::uint32_t GetLastTick() const { return m_lastTick; }

    std::vector<Entry>& GetEntries() { return m_entries; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
    std::int64_t m_nextId = 0;
    std::uint32_t m_lastTick = 0;
    bool m_locked = false;
};

}  // namespace kor::game
