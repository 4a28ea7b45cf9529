/*
 * Turns a cutscene image id into a sprite request and wraps the sprite so a caller can ask whether
 * it is placed and fetch its texture and coordinates. RequestCutsceneImage checks the id, gets the
 * sprite from the requester and returns an image holding both; the image's two queries go back to
 * that requester with the held sprite.
 */
#include "ui/CutsceneSpriteImage.h"

#include "graphics/ui/sprites/Sprite.h"
#include "graphics/ui/sprites/SpriteKey.h"
#include "ui/components/Visuals.h"

#include <utility>

namespace kor::ui {
namespace {

constexpr std::int32_t kLoadWithoutWaiting = 1;

}  // namespace

CutsceneSpriteImage::CutsceneSpriteImage(std::shared_ptr<const SpriteRequester> sprites,
                                         kor::shared_ptr<graphics::Sprite> sprite)
    : m_sprites(std::move(sprites)), m_sprite(std::move(sprite))
{
}

bool CutsceneSpriteImage::IsPlaced() const { return m_sprites->IsSpriteReady(m_sprite); }

bool CutsceneSpriteImage::GetTexture(SpriteTexture& texture, float (&uv)[4]) const
{
    return m_sprites->GetSpriteImage(m_sprite, texture, uv);
}

std::shared_ptr<Cutscene2DImage> RequestCutsceneImage(const std::shared_ptr<SpriteRequester>& sprites,
                                                      std::int32_t imageId)
{
    // Id 0 is accepted; a negative id is turned away before the cast could make it a huge unsigned
    // number.
    if (!sprites || imageId < 0 || static_cast<std::uint64_t>(imageId) > graphics::kSpriteIdMask)
        return nullptr;
    const std::uint64_t key = static_cast<std::uint64_t>(imageId) | graphics::kCutsceneSpriteBit;
    kor::shared_ptr<graphics::Sprite> sprite = sprites->RequestSprite(key, kLoadWithoutWaiting);
    if (!sprite)
        return nullptr;
    // Cutscene pictures are large and needed once: their atlas room goes back at the next expiry.
    sprite->m_noLinger = true;
    return std::make_shared<CutsceneSpriteImage>(sprites, std::move(sprite));
}

}  // namespace kor::ui
