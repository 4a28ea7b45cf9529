#pragma once

#include "graphics/shaders/AtlasRectPacker.h"
#include "graphics/ui/sprites/Image.h"
#include "graphics/ui/sprites/Sprite.h"
#include "graphics/ui/sprites/SpriteKey.h"
#include "graphics/ui/sprites/SpriteTextures.h"

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace kor::graphics {

// A sprite's place on its page.
struct SpriteSlot {
    std::int32_t m_border = 0;
    ImageMargins m_margins;
    std::int64_t m_allocationId = 0;
    AtlasRectPacker::Rect m_rect;  // border included
    // Texture coordinates of the picture's top-left corner and its extent, border excluded.
    float m_u = 0, m_v = 0, m_du = 0, m_dv = 0;
    std::int32_t m_contentWidth = 0;
    std::int32_t m_contentHeight = 0;
};

// Records handed back by Release, grouped by area (ascending), to be loaded again.
using SpriteReloadGroups = std::map<std::int64_t, std::vector<SpriteRef>>;

// One square atlas page of the sprite cache: its texture, rectangle packer, numbered slots with
// their records, live entries and the linger countdown of released slots. Main thread (the cache's).
class SpritePage {
public:
    static constexpr std::int64_t kNoExpiry = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int32_t kInitialSlots = 256;

    struct LiveEntry {
        std::uint64_t m_key = 0;
        std::int32_t m_slot = -1;
    };
    struct Placement {
        bool m_added = false;
        std::int32_t m_slot = -1;
        std::int64_t m_allocationId = -1;
        AtlasRectPacker::Rect m_rect;
    };

    // An empty page of size x size with a texture from textures (none when it cannot be made).
    SpritePage(std::int32_t index, std::int32_t size, SpritePageKind kind, std::int32_t lifetimeMs,
               SpriteTextures& textures);

    // A slot and a width x height rectangle for key; refused when the key is already live here
    // (except the key -1) or the packer has no room.
    Placement TryAdd(std::uint64_t key, std::int32_t width, std::int32_t height);
    // Fills the slot entry and its texture coordinates (picture without its border).
    void SetSlot(std::int64_t allocationId, const AtlasRectPacker::Rect& rect, std::int32_t slot,
                 const ImageMargins& margins, std::int32_t border, std::int32_t contentWidth,
                 std::int32_t contentHeight);
    // Gives the slot's rectangle and number back and drops its record handle.
    void FreeSlot(std::int32_t slot);
    // The linger pass over every slot at time now (steady nanoseconds).
    void ExpireSlots(std::int64_t now);
    // Releases the texture and every record: loadable records (non-negative key without bit 17, not
    // made from pixels) join groups by their slot's area; every record is detached.
    void Release(SpriteReloadGroups& groups);
    void ResizeSlots(std::int32_t count);

    std::int32_t GetIndex() const { return m_index; }
    std::int32_t GetSize() const { return m_size; }
    SpritePageKind GetKind() const { return m_kind; }
    const shared_ptr<SpritePageTexture>& GetTexture() const { return m_texture; }
    const std::vector<LiveEntry>& GetLiveEntries() const { return m_liveEntries; }
    const SpriteSlot& GetSlot(std::int32_t slot) const { return m_slots[static_cast<std::size_t>(slot)]; }
    std::int32_t GetSlotCount() const { return static_cast<std::int32_t>(m_slots.size()); }
    const SpriteRef& GetSlotSprite(std::int32_t slot) const { return m_handles[static_cast<std::size_t>(slot)]; }
    void SetSlotSprite(std::int32_t slot, SpriteRef sprite) { m_handles[static_cast<std::size_t>(slot)] = std::move(sprite); }
    std::int64_t GetExpiry(std::int32_t slot) const { return m_expiry[static_cast<std::size_t>(slot)]; }
    const AtlasRectPacker& GetPacker() const { return m_packer; }
    // The slot of the first live entry with key, or -1.
    std::int32_t FindLiveSlot(std::uint64_t key) const;

private:
    AtlasRectPacker m_packer;
    std::int32_t m_index = 0;
    shared_ptr<SpritePageTexture> m_texture;
    std::vector<LiveEntry> m_liveEntries;
    std::vector<SpriteSlot> m_slots;
    std::vector<SpriteRef> m_handles;
    std::vector<std::int64_t> m_expiry;
    std::int32_t m_size = 0;
    SpritePageKind m_kind = SpritePageKind::Default;
    std::int32_t m_freeTop = 0;
    std::vector<std::int32_t> m_freeSlots;
    std::int32_t m_lifetimeMs = 0;
};

using SpritePageRef = shared_ptr<SpritePage>;

}  // namespace kor::graphics

KOR_OBJECT_POOL_TRAITS(kor::graphics::SpritePage, 64, true);
