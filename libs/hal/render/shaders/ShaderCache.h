#pragma once

#include "core/SharedPtr.h"
#include "hal/render/shaders/ShaderObject.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::render {

// A sorted, locked cache of shared objects by 64-bit key: the body of the stage shader caches and
// of the program cache. Each entry also keeps the full text its key was made from, and a lookup
// matches key and text, so texts with colliding hashes get entries of their own. The mutex is held
// only for a search, insertion or erase; objects are built outside it. Any thread.
template <class T>
class HandleCache {
public:
    struct Lookup {
        bool created = false;
        kor::shared_ptr<T> handle;
    };

    explicit HandleCache(std::uint32_t initialCapacity) { m_entries.reserve(initialCapacity); }
    virtual ~HandleCache() = default;
    HandleCache(const HandleCache&) = delete;
    HandleCache& operator=(const HandleCache&) = delete;

    // The entry of (key, text); when absent, make() is inserted (created true). Concurrent callers
    // of one key and text receive the same object.
    template <class Make>
    Lookup FindOrCreate(std::uint64_t key, std::string_view text, Make&& make)
    {
        std::lock_guard lock(m_mutex);
        auto it = LowerBound(key);
        for (auto at = it; at != m_entries.end() && at->key == key; ++at)
            if (at->text == text)
                return {false, at->handle};
        kor::shared_ptr<T> handle = make();
        m_entries.insert(it, Entry{key, std::string(text), handle});
        return {true, std::move(handle)};
    }

    // The entry of (key, text), or empty.
    kor::shared_ptr<T> Find(std::uint64_t key, std::string_view text)
    {
        std::lock_guard lock(m_mutex);
        for (auto at = LowerBound(key); at != m_entries.end() && at->key == key; ++at)
            if (at->text == text)
                return at->handle;
        return {};
    }

    // Removes the entry of key that holds object; absent ones are ignored.
    void Erase(std::uint64_t key, const T* object)
    {
        kor::shared_ptr<T> dropped;
        {
            std::lock_guard lock(m_mutex);
            auto at = FindObject(key, object);
            if (at == m_entries.end())
                return;
            dropped = std::move(at->handle);
            m_entries.erase(at);
        }
    }

    // When the cache holds handle's object under key: empties handle and, when the cache then
    // holds the only reference, erases the entry (the object is destroyed outside the lock). When
    // it does not, handle is left as it is.
    void Release(std::uint64_t key, kor::shared_ptr<T>& handle)
    {
        if (!handle)
            return;
        kor::shared_ptr<T> dropped;
        {
            std::lock_guard lock(m_mutex);
            auto at = FindObject(key, handle.Get());
            if (at == m_entries.end())
                return;
            handle.Reset();
            if (at->handle.UseCount() == 1) {
                dropped = std::move(at->handle);
                m_entries.erase(at);
            }
        }
    }

    std::size_t Size() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

    // Drops every entry (objects still held elsewhere live on).
    void Clear()
    {
        std::vector<Entry> dropped;
        {
            std::lock_guard lock(m_mutex);
            dropped.swap(m_entries);
        }
    }

private:
    struct Entry {
        std::uint64_t key;
        std::string text;
        kor::shared_ptr<T> handle;
    };

    typename std::vector<Entry>::iterator LowerBound(std::uint64_t key)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const Entry& entry, std::uint64_t k) { return entry.key < k; });
    }
    typename std::vector<Entry>::iterator FindObject(std::uint64_t key, const T* object)
    {
        for (auto at = LowerBound(key); at != m_entries.end() && at->key == key; ++at)
            if (at->handle.Get() == object)
                return at;
        return m_entries.end();
    }

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// One stage's cache of shader objects by source hash and source text.
class ShaderCache final : public HandleCache<ShaderObject> {
public:
    // stage: GL_VERTEX_SHADER, GL_FRAGMENT_SHADER or GL_COMPUTE_SHADER (the type of new objects).
    ShaderCache(std::uint32_t stage, std::uint32_t initialCapacity);

    // The object of source, made when absent.
    Lookup FindOrCreate(std::uint64_t key, std::string_view source);
    // Finds or makes the object and compiles it: a new one now (erased again when it fails), an
    // existing one through ShaderObject::Compile. The handle in every case. GL thread.
    kor::shared_ptr<ShaderObject> FindOrCompile(std::uint64_t key, std::string_view source, std::uint8_t flags);

    std::uint32_t GetStage() const { return m_stage; }

private:
    kor::shared_ptr<ShaderObject> MakeObject() const;

    std::uint32_t m_stage;
};

}  // namespace kor::render
