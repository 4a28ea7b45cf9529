#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace kor {

// Mutex-guarded list of subscriber pointers in subscription order. Any thread.
template <class T>
class SubscriberList {
public:
    // Appends subscriber unless the list already holds it (compared by address).
    void AddOnce(T* subscriber)
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end())
            m_subscribers.push_back(subscriber);
    }

    // Removes the first occurrence, keeping the others in order; absent does nothing.
    void Remove(T* subscriber)
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_subscribers.begin(), m_subscribers.end(), subscriber);
        if (it != m_subscribers.end())
            m_subscribers.erase(it);
    }

    // A copy of the list, in subscription order.
    std::vector<T*> GetSubscribers() const
    {
        std::lock_guard lock(m_mutex);
        return m_subscribers;
    }

private:
    std::vector<T*> m_subscribers;
    mutable std::mutex m_mutex;
};

}  // namespace kor
