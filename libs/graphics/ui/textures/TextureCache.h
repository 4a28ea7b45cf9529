#pragma once

#include "core/SharedPtr.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace kor::graphics {

// A texture-manager cache: shared objects by 64-bit key, and for each object that only the cache
// holds the program-clock time it was first found so. Lock order: map mutex, then idle mutex. Any
// thread.
template <class T>
class TextureCache {
public:
    static constexpr float kExpirySeconds = 30.0f;

    // The cached object, or empty; a hit starts its idle time again.
    shared_ptr<T> Find(std::uint64_t key)
    {
        shared_ptr<T> found;
        {
            std::lock_guard lock(m_mapMutex);
            const auto it = m_map.find(key);
            if (it == m_map.end())
                return {};
            found = it->second;
        }
        Touch(found.Get());
        return found;
    }

    struct InsertResult {
        bool created;
        shared_ptr<T> handle;
    };

    // Settles loaders racing for one key, each having built its object outside the lock: the
    // first to insert caches its object (created), the others get that one and drop their own.
    InsertResult InsertOrGet(std::uint64_t key, shared_ptr<T> object)
    {
        std::lock_guard lock(m_mapMutex);
        const auto [it, inserted] = m_map.emplace(key, std::move(object));
        return {inserted, it->second};
    }

    // The cached object when another thread inserted the key first, else object, now cached.
    shared_ptr<T> Insert(std::uint64_t key, shared_ptr<T> object) { return InsertOrGet(key, std::move(object)).handle; }

    // Renderer shutdown: drops every entry, then every idle record. No loader or sweep may run.
    void Clear()
    {
        {
            std::lock_guard lock(m_mapMutex);
            m_map.clear();
        }
        std::lock_guard lock(m_idleMutex);
        m_idle.clear();
        m_idleCount.store(0, std::memory_order_release);
    }

    // Drops every entry held by the cache alone for more than the expiry since a sweep first found
    // it so.
    void Expire(float now)
    {
        std::lock_guard lock(m_mapMutex);
        for (auto it = m_map.begin(); it != m_map.end();) {
            if (it->second.UseCount() != 1) {
                ++it;
                continue;
            }
            const float since = IdleSince(it->second.Get(), now);
            if (now > since + kExpirySeconds) {
                Touch(it->second.Get());
                it = m_map.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::size_t Size()
    {
        std::lock_guard lock(m_mapMutex);
        return m_map.size();
    }
    std::size_t IdleCount()
    {
        std::lock_guard lock(m_idleMutex);
        return m_idle.size();
    }

private:
    void Touch(const T* object)
    {
        // Most hits find no idle record at all: skip the idle lock then.
        if (m_idleCount.load(std::memory_order_acquire) == 0)
            return;
        std::lock_guard lock(m_idleMutex);
        m_idle.erase(object);
        m_idleCount.store(m_idle.size(), std::memory_order_release);
    }

    float IdleSince(const T* object, float now)
    {
        std::lock_guard lock(m_idleMutex);
        const float since = m_idle.emplace(object, now).first->second;
        m_idleCount.store(m_idle.size(), std::memory_order_release);
        return since;
    }

    std::mutex m_mapMutex;
    std::map<std::uint64_t, shared_ptr<T>> m_map;
    std::mutex m_idleMutex;
    std::map<const T*, float> m_idle;
    std::atomic<std::size_t> m_idleCount{0};
};

}  // namespace kor::graphics
