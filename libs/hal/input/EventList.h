#pragma once

#include "heap/Assert.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace kor::hal {

// One input event's subscribers: function objects owned by the subscribing object and held here by
// address, in subscription order. Any thread may subscribe, unsubscribe and raise.
//
// Raising holds the list's recursive mutex while the subscribers run, so an unsubscription from
// another thread waits for a raise in progress: once Remove returns, the subscriber is not running
// and will not be called, and its owner may die. A subscriber may re-enter its own list on its own
// thread (unsubscribe itself or another, subscribe, raise again): removals during a raise leave a hole
// that the outermost raise closes, so the walk never skips or repeats an entry and never calls a
// removed one; subscribers added during a raise are first called by the next raise.
template <class... Args>
class EventList {
public:
    using Subscriber = std::function<bool(Args...)>;

    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Appends the subscriber unless the list already holds it. The owner keeps it alive until Remove.
    void AddOnce(const Subscriber* subscriber)
    {
        if (!subscriber)
            return;
        std::lock_guard lock(m_mutex);
        if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end())
            m_subscribers.push_back(subscriber);
    }

    // Removes the first occurrence and keeps the order of the rest; absent does nothing.
    void Remove(const Subscriber* subscriber)
    {
        if (!subscriber)
            return;
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_subscribers.begin(), m_subscribers.end(), subscriber);
        if (it == m_subscribers.end())
            return;
        if (m_raiseDepth > 0) {
            *it = nullptr;
            m_hasHoles = true;
        } else {
            m_subscribers.erase(it);
        }
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        if (m_raiseDepth > 0) {
            std::fill(m_subscribers.begin(), m_subscribers.end(), nullptr);
            m_hasHoles = !m_subscribers.empty();
        } else {
            m_subscribers.clear();
        }
    }

    std::size_t Size() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(
            std::count_if(m_subscribers.begin(), m_subscribers.end(), [](const Subscriber* s) { return s; }));
    }

    // Calls the subscribers in order until one returns true; true when one did (the event is
    // consumed). Allocates nothing. An empty function object in the list is a programmer error.
    bool Raise(Args... args)
    {
        std::lock_guard lock(m_mutex);
        RaiseScope scope(*this);
        const std::size_t count = m_subscribers.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Subscriber* subscriber = m_subscribers[i];
            if (!subscriber)
                continue;
            KOR_ASSERT(*subscriber, "input event list holds an empty function object");
            if ((*subscriber)(args...))
                return true;
        }
        return false;
    }

private:
    // Counts nested raises on the owning thread and closes the holes when the outermost one ends.
    struct RaiseScope {
        explicit RaiseScope(EventList& list) : m_list(list) { ++m_list.m_raiseDepth; }
        ~RaiseScope()
        {
            if (--m_list.m_raiseDepth == 0 && m_list.m_hasHoles) {
                std::erase(m_list.m_subscribers, nullptr);
                m_list.m_hasHoles = false;
            }
        }
        EventList& m_list;
    };

    std::vector<const Subscriber*> m_subscribers;
    int m_raiseDepth = 0;
    bool m_hasHoles = false;
    mutable std::recursive_mutex m_mutex;
};

}  // namespace kor::hal
