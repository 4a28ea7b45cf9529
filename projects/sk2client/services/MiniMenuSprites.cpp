#include "sk2client/services/MiniMenuSprites.h"

#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/SpriteKey.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "graphics/ui/text/SpriteFonts.h"
#include "ui/components/Visuals.h"

#include <utility>

namespace kor {
namespace {

// The cache's load mode of the menu's and the text's sprites.
constexpr std::int32_t kMenuSpriteFlags = 2;

// Sprite ids the cache keys hold: the sprite archive's groups. Larger ids would alias another
// group's picture (or the key's flag bits), so they are never asked.
bool IsCacheSpriteId(std::int32_t spriteId)
{
    return spriteId >= 0 && static_cast<std::uint64_t>(spriteId) <= graphics::kSpriteIdMask;
}

// The slot of a placed sprite record; null while it is not placed.
const graphics::SpriteSlot* PlacedSlot(const graphics::SpriteRef& sprite)
{
    if (!sprite || !sprite->IsReady() || sprite->m_slot >= sprite->m_page->GetSlotCount())
        return nullptr;
    return &sprite->m_page->GetSlot(sprite->m_slot);
}

}  // namespace

kor::shared_ptr<ui::MenuSprite> MiniMenuSprites::Request(std::int32_t spriteId, ui::SpriteRequester* sprites)
{
    if (!IsCacheSpriteId(spriteId))
        return kor::MakeShared<ui::MenuSprite>();
    Entry& entry = m_entries[spriteId];
    if (!entry.handle)
        entry.handle = kor::MakeShared<ui::MenuSprite>();
    Update(spriteId, entry, sprites);
    return entry.handle;
}

void MiniMenuSprites::Refresh(ui::SpriteRequester* sprites)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.handle.UseCount() == 1) {
            it = m_entries.erase(it);
            continue;
        }
        Update(it->first, it->second, sprites);
        ++it;
    }
}

void MiniMenuSprites::Update(std::int32_t spriteId, Entry& entry, ui::SpriteRequester* sprites)
{
    if (!entry.sprite && sprites)
        entry.sprite = sprites->RequestSprite(static_cast<std::uint64_t>(spriteId), kMenuSpriteFlags);
    ui::MenuSprite& handle = *entry.handle;
    const graphics::SpriteSlot* slot = PlacedSlot(entry.sprite);
    if (!slot) {
        handle = ui::MenuSprite{};
        return;
    }
    handle.id = spriteId;
    handle.width = slot->m_contentWidth;
    handle.height = slot->m_contentHeight;
    handle.offsetX = slot->m_margins.m_left;
    handle.advance = slot->m_margins.m_right;
}

void MiniMenuSprites::Draw(std::int32_t spriteId, ui::SpriteSample sample, std::int32_t x0, std::int32_t y0,
                           std::int32_t x1, std::int32_t y1, const ui::SpriteRequester& sprites,
                           ui::SpriteCanvas& canvas) const
{
    const auto found = m_entries.find(spriteId);
    if (found == m_entries.end() || x1 <= x0 || y1 <= y0 || !PlacedSlot(found->second.sprite))
        return;
    ui::SpriteTexture texture;
    float rect[4];
    if (!sprites.GetSpriteImage(found->second.sprite, texture, rect) || !texture.handle)
        return;
    float u0 = rect[0];
    float v0 = rect[1];
    float u1 = rect[0] + rect[2];
    float v1 = rect[1] + rect[3];
    switch (sample) {
    case ui::SpriteSample::Whole:
        break;
    case ui::SpriteSample::Mirrored:
        std::swap(u0, u1);
        break;
    case ui::SpriteSample::MiddleColumn:
        u0 = u1 = rect[0] + rect[2] / 2;
        break;
    case ui::SpriteSample::MiddleRowMirrored:
        std::swap(u0, u1);
        [[fallthrough]];
    case ui::SpriteSample::MiddleRow:
        v0 = v1 = rect[1] + rect[3] / 2;
        break;
    }
    canvas.DrawStretched(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1) - static_cast<float>(x0),
                         static_cast<float>(y1) - static_cast<float>(y0), 0xFFFFFFFFu, u0, v0, u1, v1, texture, 0.0f,
                         0.0f, 0.0f);
}

bool ProvideCacheSprite(graphics::SpriteCache& cache, std::int32_t groupId, std::int32_t frame,
                        graphics::ProvidedSprite& out)
{
    if (!IsCacheSpriteId(groupId) || frame != 0)
        return false;
    graphics::SpriteRef sprite = cache.GetSprite(static_cast<std::uint64_t>(groupId), {}, kMenuSpriteFlags);
    const graphics::SpriteSlot* slot = PlacedSlot(sprite);
    if (!slot)
        return false;
    out.width = slot->m_contentWidth;
    out.height = slot->m_contentHeight;
    out.sprite = kor::MakeShared<graphics::SpriteTextSprite>(std::move(sprite));
    return true;
}

}  // namespace kor
