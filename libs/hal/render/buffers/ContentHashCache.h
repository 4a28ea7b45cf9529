#pragma once

#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <cstdint>
#include <unordered_map>

namespace kor {

// 64-bit hash of a block's bytes: whole 8-byte little-endian words, then the remaining bytes.
std::uint64_t ContentHash(const void* data, std::uint32_t size);

// A GPU buffer per distinct block contents: identical contents reuse their buffer without an
// upload, new contents take one from the pool of the cache's kind (uniform or vertex buffers), and
// buffers whose contents were not seen for six frames go back to that pool. Used by one thread
// only; no lock.
class ContentHashCache {
public:
    static constexpr std::int32_t kFramesKept = 6;

    enum class Kind { Uniform, Vertex };

    // A vertex-buffer object serves both kinds (it adds nothing to the buffer interface); the
    // cache's kind decides which pool fills it and takes it back.
    struct Entry {
        render::VertexBuffer buffer;
        std::int32_t framesLeft = kFramesKept;
    };
    using EntryMap = std::unordered_map<std::uint64_t, Entry>;

    explicit ContentHashCache(Kind kind = Kind::Uniform) : m_kind(kind) {}
    ContentHashCache(const ContentHashCache&) = delete;
    ContentHashCache& operator=(const ContentHashCache&) = delete;
    // ReleaseDeferred, then anything still held is released at once.
    ~ContentHashCache();

    // Makes m_lastEntry the entry holding these bytes, creating and filling its buffer when they
    // are new. False only when the pool could not make a buffer for new contents.
    bool Upload(std::uint32_t size, const void* data);
    // Once per frame: keeps the last entry and counts the others down, giving expired ones back.
    void Age();
    // Drops every buffer: at once on the render thread (or without a deferred context), else
    // moved into a holder that the recording frame keeps until the render thread has run it.
    void ReleaseDeferred();

    // The buffer of the last upload, or null.
    const render::BufferInterface_OGL* GetCurrent() const { return m_lastEntry ? &m_lastEntry->buffer : nullptr; }
    std::size_t GetEntryCount() const { return m_entries.size(); }
    Kind GetKind() const { return m_kind; }

    EntryMap m_entries;
    std::uint64_t m_lastHash = 0;
    Entry* m_lastEntry = nullptr;

private:
    // Gives an expired entry's buffer back to its pool.
    void Recycle(Entry& entry);

    Kind m_kind;
};

}  // namespace kor
