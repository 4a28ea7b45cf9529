/*
 * Manages one square atlas page: a packer hands out rectangles, and a stack of free numbers hands
 * out slots. TryAdd reserves both, SetSlot then records the geometry, and the cache attaches the
 * sprite's handle. ExpireSlots frees slots that nobody has used for the page's lifetime, while
 * Release gives up the whole page and collects the records that can be loaded again. Slot data,
 * handles and expiry times are parallel arrays indexed by slot number.
 */
#include "graphics/ui/sprites/SpritePage.h"

#include <algorithm>

namespace kor::graphics {

SpritePage::SpritePage(std::int32_t index, std::int32_t size, SpritePageKind kind, std::int32_t lifetimeMs,
                       SpriteTextures& textures)
    : m_packer(size, size, -1), m_index(index), m_size(size), m_kind(kind), m_lifetimeMs(lifetimeMs)
{
    m_freeSlots.resize(kInitialSlots);
    ResizeSlots(kInitialSlots);
    m_texture = textures.CreatePageTexture(size);
}

std::int32_t SpritePage::FindLiveSlot(std::uint64_t key) const
{
    for (const LiveEntry& entry : m_liveEntries)
        if (entry.m_key == key)
            return entry.m_slot;
    return -1;
}

// A key that is already live is refused, except kNoSprite, which may fill many slots. The
// rectangle is reserved before the slot, so a full page leaves the slot stack untouched.
SpritePage::Placement SpritePage::TryAdd(std::uint64_t key, std::int32_t width, std::int32_t height)
{
    Placement placement;
    if (key != kNoSprite) {
        for (const LiveEntry& entry : m_liveEntries)
            if (entry.m_key == key)
                return placement;
    }
    if (!m_packer.Allocate(placement.m_allocationId, placement.m_rect, width, height)) {
        placement.m_allocationId = -1;
        return placement;
    }
    if (m_freeTop == 0) {
        // The stack ran dry: number the next positions after the live slots, highest on top.
        const auto live = static_cast<std::int32_t>(m_liveEntries.size());
        const auto positions = static_cast<std::int32_t>(m_freeSlots.size());
        // Position 0 is never handed out, because a top of 0 triggers this refill. With 32
        // positions and slots 1 to 31 live, it writes 31 to 62 and hands out 62 down to 32; the 31
        // at the bottom, which is in use, is skipped.
        for (std::int32_t i = 0; i < positions; ++i)
            m_freeSlots[static_cast<std::size_t>(i)] = live + i;
        m_freeTop = positions - 1;
        ResizeSlots(positions + live);
    }
    placement.m_slot = m_freeSlots[static_cast<std::size_t>(m_freeTop)];
    --m_freeTop;
    m_liveEntries.push_back({key, placement.m_slot});
    placement.m_added = true;
    return placement;
}

void SpritePage::SetSlot(std::int64_t allocationId, const AtlasRectPacker::Rect& rect, std::int32_t slot,
                         const ImageMargins& margins, std::int32_t border, std::int32_t contentWidth,
                         std::int32_t contentHeight)
{
    SpriteSlot& entry = m_slots[static_cast<std::size_t>(slot)];
    const auto size = static_cast<float>(m_size);
    entry.m_border = border;
    entry.m_margins = margins;
    entry.m_allocationId = allocationId;
    entry.m_rect = rect;
    // Texture coordinates cover the content without its border. On a 4096 page, x = 64, width 34
    // and border 1 give u = 65/4096 and du = 97/4096 - 65/4096 = 32/4096.
    entry.m_u = static_cast<float>(rect.x + border) / size;
    entry.m_v = static_cast<float>(rect.y + border) / size;
    entry.m_du = static_cast<float>(rect.x + rect.width - border) / size - entry.m_u;
    entry.m_dv = static_cast<float>(rect.y + rect.height - border) / size - entry.m_v;
    entry.m_contentWidth = contentWidth;
    entry.m_contentHeight = contentHeight;
}

// Resetting the handle may destroy the record and its reference to this page, so the caller must
// hold the page meanwhile. Removing the live entry is what lets ExpirePages drop an empty page.
void SpritePage::FreeSlot(std::int32_t slot)
{
    m_packer.Free(m_slots[static_cast<std::size_t>(slot)].m_allocationId);
    m_handles[static_cast<std::size_t>(slot)].Reset();
    ++m_freeTop;
    if (static_cast<std::size_t>(m_freeTop) >= m_freeSlots.size())
        m_freeSlots.resize(static_cast<std::size_t>(m_freeTop) + 32);
    m_freeSlots[static_cast<std::size_t>(m_freeTop)] = slot;
    const auto live = std::find_if(m_liveEntries.begin(), m_liveEntries.end(),
                                   [slot](const LiveEntry& entry) { return entry.m_slot == slot; });
    if (live != m_liveEntries.end())
        m_liveEntries.erase(live);
}

// Works over several passes: one stamps an idle slot, a later one frees it. With a lifetime of 15
// s, a slot found idle at 100 s is freed by the first pass after 115 s.
void SpritePage::ExpireSlots(std::int64_t now)
{
    const auto lifetime = static_cast<std::int64_t>(m_lifetimeMs) * 1'000'000;
    for (std::size_t s = 0; s < m_handles.size(); ++s) {
        const SpriteRef& sprite = m_handles[s];
        if (m_expiry[s] == kNoExpiry) {
            if (sprite && sprite->m_pinCount <= 0 && sprite.UseCount() == 1)
                m_expiry[s] = sprite->m_noLinger ? now : now + lifetime;
            continue;
        }
        // Use is noticed only if the sprite is held or pinned during a pass; taking and dropping
        // it between two passes does not restart the countdown.
        if (sprite && (sprite.UseCount() > 1 || sprite->m_pinCount > 0)) {
            m_expiry[s] = kNoExpiry;
        } else if (m_expiry[s] < now) {
            m_expiry[s] = kNoExpiry;
            FreeSlot(static_cast<std::int32_t>(s));
        }
    }
}

// The page is spent afterwards, as its handles and expiry times are gone. Records held elsewhere
// live on without page or slot.
void SpritePage::Release(SpriteReloadGroups& groups)
{
    m_texture.Reset();
    m_expiry.clear();
    for (std::size_t s = 0; s < m_handles.size(); ++s) {
        SpriteRef& sprite = m_handles[s];
        if (!sprite)
            continue;
        // Negative keys, icons and sprites made from images cannot be fetched from the archive
        // again, so they are left out.
        if (!IsNegativeSpriteKey(sprite->m_key) && !(sprite->m_key & kIconSpriteBit) && !sprite->m_fromImage) {
            const SpriteSlot& entry = m_slots[s];
            // The area includes the margins: 30 x 20 content with margins of 5 left and right and
            // 2 above and below counts as 40 x 24 = 960.
            const std::int64_t area =
                (std::int64_t{entry.m_contentWidth} + entry.m_margins.m_left + entry.m_margins.m_right) *
                (std::int64_t{entry.m_contentHeight} + entry.m_margins.m_top + entry.m_margins.m_bottom);
            groups[area].push_back(sprite);
        }
        sprite->m_pageIndex = -1;
        sprite->m_page.Reset();
        sprite->m_slot = -1;
    }
    m_handles.clear();
}

// Keeps the three arrays the same length; new entries start without an expiry time.
void SpritePage::ResizeSlots(std::int32_t count)
{
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    m_slots.resize(n);
    m_handles.resize(n);
    m_expiry.resize(n, kNoExpiry);
}

}  // namespace kor::graphics
