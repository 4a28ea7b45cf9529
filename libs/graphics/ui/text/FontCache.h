#pragma once

#include "core/LruCache.h"
#include "core/SharedPtr.h"
#include "graphics/ui/text/Font.h"

#include <cstdint>

namespace kor::graphics {

class TextSystem;

// What a font lookup needs of the sprite page it is asked for: the page's index.
class TextSpritePage {
public:
    virtual ~TextSpritePage() = default;
    virtual std::int32_t Index() const = 0;
};

using TextSpritePageRef = kor::shared_ptr<const TextSpritePage>;

// Loaded fonts by (page hint, font id), at most 64, least recently used evicted first. A font
// evicted stays alive while anything else holds it. Main thread.
class FontCache {
public:
    static constexpr std::int32_t kCapacity = 64;

    FontCache() : m_cache(kCapacity) {}

    // ((page index + 1) << 32) | (uint32) font id; a page index of -1 (no hint) leaves the upper part 0.
    static std::uint64_t Key(std::int32_t fontId, std::int32_t pageIndex);

    // The cached font, or one made now through the text system; empty (and nothing cached) while
    // its definition, sprite group or font file is not there yet.
    kor::shared_ptr<Font> GetFont(std::int32_t fontId, const TextSpritePageRef& pageHint, TextSystem& system);

    // Adds or replaces the entry of key; returns the font.
    kor::shared_ptr<Font> Insert(kor::shared_ptr<Font> font, std::uint64_t key);
    void Clear() { m_cache.Clear(); }
    std::size_t Size() const { return m_cache.Size(); }
    bool Contains(std::uint64_t key) const;

private:
    LruCache<Font, kCapacity> m_cache;
};

}  // namespace kor::graphics
