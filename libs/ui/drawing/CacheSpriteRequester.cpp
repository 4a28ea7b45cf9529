/*
 * Turns sprite cache records into what the components draw: a GL texture with a rectangle in it,
 * or a size. Readiness is settled first, since the page and slot are read only from a ready
 * sprite. Both image queries then share GetReadyImage, which writes its outputs only on success.
 */
#include "ui/drawing/CacheSpriteRequester.h"

#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::ui {

kor::shared_ptr<graphics::Sprite> CacheSpriteRequester::RequestSprite(std::uint64_t key, std::int32_t flags)
{
    return m_cache.GetSprite(key, {}, flags);
}

bool CacheSpriteRequester::IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const
{
    return sprite && sprite->IsReady();
}

bool CacheSpriteRequester::GetSpriteImage(const kor::shared_ptr<graphics::Sprite>& sprite, SpriteTexture& texture,
                                          float (&rect)[4]) const
{
    return IsSpriteReady(sprite) && GetReadyImage(*sprite, texture, rect);
}

SpriteLoad CacheSpriteRequester::GetSpriteForDraw(const kor::shared_ptr<graphics::Sprite>& sprite,
                                                  SpriteImage& image) const
{
    if (!IsSpriteReady(sprite))
        return SpriteLoad::Pending;
    // A ready sprite without a usable image still reports Ready. The texture is emptied because
    // the failed lookup leaves the caller's old value in place.
    if (!GetReadyImage(*sprite, image.texture, image.rect))
        image.texture = {};
    return SpriteLoad::Ready;
}

SpriteLoad CacheSpriteRequester::GetSpriteSize(const kor::shared_ptr<graphics::Sprite>& sprite, std::int32_t& width,
                                               std::int32_t& height) const
{
    // Refusal is tested before readiness, so a sprite the cache gave up is not reported as Pending
    // for ever.
    if (!sprite || sprite->m_refused)
        return SpriteLoad::Failed;
    if (!sprite->IsReady())
        return SpriteLoad::Pending;
    const graphics::SpritePage& page = *sprite->m_page;
    if (sprite->m_slot >= page.GetSlotCount())
        return SpriteLoad::Failed;
    const graphics::SpriteSlot& slot = page.GetSlot(sprite->m_slot);
    width = slot.m_contentWidth;
    height = slot.m_contentHeight;
    return SpriteLoad::Ready;
}

bool CacheSpriteRequester::GetReadyImage(const graphics::Sprite& sprite, SpriteTexture& texture,
                                         float (&rect)[4]) const
{
    const graphics::SpritePage& page = *sprite.m_page;
    // The slot must index the page: with 4 slots, 0 to 3 pass, while -1 and 4 give no image.
    if (sprite.m_slot < 0 || sprite.m_slot >= page.GetSlotCount())
        return false;
    // A page texture of another type, or none at all, makes the cast null and ends in false below.
    const auto* pageTexture = dynamic_cast<const graphics::SpritePageTexture_OGL*>(page.GetTexture().Get());
    const kor::shared_ptr<render::Texture_OGL> gl = pageTexture ? pageTexture->GetTexture() : nullptr;
    if (!gl)
        return false;
    const graphics::SpriteSlot& slot = page.GetSlot(sprite.m_slot);
    texture.handle = gl.Get();
    texture.width = gl->GetDesc().width;
    texture.height = gl->GetDesc().height;
    rect[0] = slot.m_u;
    rect[1] = slot.m_v;
    rect[2] = slot.m_du;
    rect[3] = slot.m_dv;
    return true;
}

}  // namespace kor::ui
