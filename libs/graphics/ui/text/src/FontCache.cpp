#include "graphics/ui/text/FontCache.h"

#include "graphics/ui/text/TextSystem.h"

namespace kor::graphics {

std::uint64_t FontCache::Key(std::int32_t fontId, std::int32_t pageIndex)
{
    // 32 bits for the id: with 16, ids of 65,536 and above or negative ones would share keys.
    return (static_cast<std::uint64_t>(static_cast<std::int64_t>(pageIndex) + 1) << 32) |
           static_cast<std::uint32_t>(fontId);
}

bool FontCache::Contains(std::uint64_t key) const { return m_cache.Peek(key) != nullptr; }

kor::shared_ptr<Font> FontCache::GetFont(std::int32_t fontId, const TextSpritePageRef& pageHint, TextSystem& system)
{
    const std::uint64_t key = Key(fontId, pageHint ? pageHint->Index() : -1);
    if (auto* entry = m_cache.Find(key))
        return entry->m_value;
    const kor::shared_ptr<FontMetrics>& metrics = system.FindDefinition(fontId);
    if (!metrics)
        return {};
    // A vector definition whose font file could not be read has no glyph rectangles to draw from.
    if (metrics->IsVector() && metrics->atlasHeight == 0)
        return {};
    kor::shared_ptr<Font> font = system.Factory().MakeFont(metrics, pageHint);
    if (!font)
        return {};
    return Insert(std::move(font), key);
}

kor::shared_ptr<Font> FontCache::Insert(kor::shared_ptr<Font> font, std::uint64_t key)
{
    return m_cache.Insert(std::move(font), 1, key)->m_value;
}

}  // namespace kor::graphics
