#include "hal/render/buffers/ContentHashCache.h"

#include "hal/render/buffers/BufferPool.h"

#include <bit>
#include <cstring>

namespace kor {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B9ull;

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
    for (auto& [hash, entry] : m_entries)
        render::BufferPool::RecycleUniformBuffer(entry.buffer);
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
    if (inserted)
        return render::BufferPool::AllocateUniformBuffer(it->second.buffer, size, render::BufferFlag_Untracked, data);
    it->second.framesLeft = kFramesKept;
    return true;
}

void ContentHashCache::Age()
{
    if (m_lastEntry)
        m_lastEntry->framesLeft = kFramesKept;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (--it->second.framesLeft < 0) {
            render::BufferPool::RecycleUniformBuffer(it->second.buffer);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kor
