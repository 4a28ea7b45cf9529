#include "hal/render/buffers/ContentHashCache.h"

#include "core/SharedPtr.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/device/DeviceLookup.h"

#include <bit>
#include <cstring>

namespace kor {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B9ull;
constexpr std::uint32_t kUniformTarget = 0x8A11;  // GL_UNIFORM_BUFFER
constexpr std::uint32_t kArrayTarget = 0x8892;    // GL_ARRAY_BUFFER

// Buffers a cache let go of while a recorded frame may still read them; their GL buffers are
// released when the last holder (the frame's keep-alive list, on the render thread) drops it.
struct RetiredBuffers {
    ContentHashCache::EntryMap entries;
    std::uint32_t target = kUniformTarget;

    ~RetiredBuffers()
    {
        for (auto& [hash, entry] : entries)
            entry.buffer.Release(target);
    }
};

}  // namespace

std::uint64_t ContentHash(const void* data, std::uint32_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint64_t h = 0;
    std::uint32_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        if constexpr (std::endian::native == std::endian::big)
            w = __builtin_bswap64(w);
        h ^= (h >> 2) + (h << 6) + w + kGolden;
    }
    for (; i < size; ++i)
        h ^= ((bytes[i] ^ 0xCBF29CE484222325ull) * 0x100000001B3ull) + (h << 6) + (h >> 2) + kGolden;
    return h;
}

ContentHashCache::~ContentHashCache()
{
    ReleaseDeferred();
    for (auto& [hash, entry] : m_entries)
        entry.buffer.Release(m_kind == Kind::Uniform ? kUniformTarget : kArrayTarget);
}

void ContentHashCache::Recycle(Entry& entry)
{
    if (m_kind == Kind::Uniform) {
        render::BufferPool::RecycleUniformBuffer(entry.buffer);
    } else {
        render::BufferPool::RecycleVertexBuffer(entry.buffer);
        entry.buffer.Destroy();
    }
}

bool ContentHashCache::Upload(std::uint32_t size, const void* data)
{
    const std::uint64_t h = ContentHash(data, size);
    if (m_lastHash != 0 && m_lastHash == h && m_lastEntry) {
        m_lastEntry->framesLeft = kFramesKept;
        return true;
    }
    auto [it, inserted] = m_entries.try_emplace(h);
    m_lastHash = h;
    m_lastEntry = &it->second;
    if (inserted) {
        const bool made =
            m_kind == Kind::Vertex
                ? render::BufferPool::AllocateVertexBuffer(it->second.buffer, size, render::BufferFlag_Untracked, data)
                : render::BufferPool::AllocateUniformBuffer(it->second.buffer, size, render::BufferFlag_Untracked, data);
        if (!made) {
            // No entry for contents that have no buffer: the next upload of them tries again
            // instead of finding an empty buffer and answering success.
            Recycle(it->second);
            m_entries.erase(it);
            m_lastHash = 0;
            m_lastEntry = nullptr;
        }
        return made;
    }
    it->second.framesLeft = kFramesKept;
    return true;
}

void ContentHashCache::Age()
{
    if (m_lastEntry)
        m_lastEntry->framesLeft = kFramesKept;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (--it->second.framesLeft < 0) {
            Recycle(it->second);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void ContentHashCache::ReleaseDeferred()
{
    m_lastHash = 0;
    m_lastEntry = nullptr;
    if (m_entries.empty())
        return;
    kor::shared_ptr<RetiredBuffers> retired = MakeShared<RetiredBuffers>();
    retired->entries.swap(m_entries);
    retired->target = m_kind == Kind::Uniform ? kUniformTarget : kArrayTarget;
    render::RenderContext* context = render::MainContext();
    // Every entry is handed over, not only while one is current: buffers the frame no longer reads
    // would otherwise lose their last owner without being released.
    if (!render::RenderDevice::IsRenderThread() && context && context->IsDeferred())
        context->RetainResource(retired, 1);
}

}  // namespace kor
