#pragma once

#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <cstdint>
#include <unordered_map>

namespace kor {

// 64-bit hash of a block's bytes: whole 8-byte little-endian words, then the remaining bytes.
std::uint64_t ContentHash(const void* data, std::uint32_t size);

// A uniform buffer per distinct block contents: identical contents reuse their buffer without an
// upload, new contents take one from the uniform-buffer pool, and buffers whose contents were not
// seen for six frames go back to the pool. Used by one thread only; no lock.
class ContentHashCache {
public:
    static constexpr std::int32_t kFramesKept = 6;

    struct Entry {
        render::BufferInterface_OGL buffer;
        std::int32_t framesLeft = kFramesKept;
    };

    ContentHashCache() = default;
    ContentHashCache(const ContentHashCache&) = delete;
    ContentHashCache& operator=(const ContentHashCache&) = delete;
    // Gives every buffer back to the pool.
    ~ContentHashCache();

    // Makes m_lastEntry the entry holding these bytes, creating and filling its buffer when they
    // are new. False only when the pool could not make a buffer for new contents.
    bool Upload(std::uint32_t size, const void* data);
    // Once per frame: keeps the last entry and counts the others down, giving expired ones back.
    void Age();

    std::size_t GetEntryCount() const { return m_entries.size(); }

    std::unordered_map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_lastHash = 0;
    Entry* m_lastEntry = nullptr;
};

}  // namespace kor
