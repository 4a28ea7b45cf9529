#pragma once

#include "ui/components/Visuals.h"

namespace kor::graphics {
class SpriteCache;
}

namespace kor::ui {

// The components' sprites from the sprite cache: records by cache key (request flags: the cache's
// load mode), readiness, and the page texture with the picture's rectangle there. Main thread.
class CacheSpriteRequester final : public SpriteRequester {
public:
    // cache must outlive the requester.
    explicit CacheSpriteRequester(graphics::SpriteCache& cache) : m_cache(cache) {}

    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t flags) override;
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const override;
    // The texture is the page's render::Texture_OGL (its size in texels), as the canvas draws it.
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>& sprite, SpriteTexture& texture,
                        float (&rect)[4]) const override;
    // Readiness and image as above; the cache keeps pictures untrimmed.
    SpriteLoad GetSpriteForDraw(const kor::shared_ptr<graphics::Sprite>& sprite, SpriteImage& image) const override;
    // The picture's own size (border excluded); Failed once the cache gave the record up.
    SpriteLoad GetSpriteSize(const kor::shared_ptr<graphics::Sprite>& sprite, std::int32_t& width,
                             std::int32_t& height) const override;

private:
    // GetSpriteImage of a sprite known to be ready.
    bool GetReadyImage(const graphics::Sprite& sprite, SpriteTexture& texture, float (&rect)[4]) const;

    graphics::SpriteCache& m_cache;
};

}  // namespace kor::ui
