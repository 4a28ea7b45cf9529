#pragma once

#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::graphics {

// The square RGBA texture of one sprite page, as the page and the cache use it.
class SpritePageTexture {
public:
    virtual ~SpritePageTexture() = default;
    // Uploads width x height tightly packed RGBA pixels at (x, y) of level 0; the caller may reuse
    // the pixels at once. Main thread.
    virtual void UpdateRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                              const std::uint8_t* pixels) = 0;
};

// What the sprite cache asks of the render device: whether resource work may run now, the limits
// of new pages, and the page textures themselves. Main thread.
class SpriteTextures {
public:
    virtual ~SpriteTextures() = default;
    // False while there is no render context or it cannot take resource work.
    virtual bool IsContextReady() const = 0;
    virtual std::int32_t GetMaxTextureSize() const = 0;
    // The device's texture quality level; below 1 new pages are capped at 2048.
    virtual std::int32_t GetTextureQualityLevel() const = 0;
    // A new size x size RGBA texture with one level and the sprite sampler, or empty when none is made.
    virtual shared_ptr<SpritePageTexture> CreatePageTexture(std::int32_t size) = 0;
};

}  // namespace kor::graphics
