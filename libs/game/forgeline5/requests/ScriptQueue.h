#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/requests/ScriptRequest.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace kor::game {

// The delayed scripts the script-queue commands ask for: each entry runs its script on behalf of a
// component once its delay has counted down. Entries keep the order they were added in. The
// interface manager ticks the queue; this holds the entries and the two list operations the
// commands use. Main thread.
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

    std::vector<Entry>& GetEntries() { return m_entries; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

    // The id of the next entry: the last one + 1, and 0 after 2^63 - 1 (counting goes on from 0).
    std::int64_t TakeNextId()
    {
        m_lastId = m_lastId == std::numeric_limits<std::int64_t>::max() ? 0 : m_lastId + 1;
        return m_lastId;
    }

    // The once-a-tick pass: notes tick as the last pass's, drops the entries whose component is
    // gone, counts the others down and hands each due one to due(entry, component) before
    // dropping it. The order of the rest is kept. due must not change the queue (m_queueLocked).
    template <class Due>
    void Pass(std::uint32_t tick, Due&& due)
    {
        m_lastPassTick = tick;
        m_queueLocked = true;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            Entry& entry = m_entries[i];
            // Only a due entry needs its component held; the others only ask whether it is alive.
            if (entry.component.Expired())
                continue;
            if (--entry.delay <= 0) {
                if (auto component = entry.component.Lock())
                    due(entry, component);
                continue;
            }
            if (kept != i)
                m_entries[kept] = std::move(entry);
            ++kept;
        }
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(kept), m_entries.end());
        m_queueLocked = false;
    }

    // The client tick of the last pass (0 before the first).
    std::uint32_t m_lastPassTick = 0;
    // Set while a pass walks the entries.
    bool m_queueLocked = false;
    // The id handed out last (0 at start).
    std::int64_t m_lastId = 0;

private:
    std::vector<Entry> m_entries;
};

}  // namespace kor::game
