#pragma once

#include "graphics/ui/sprites/SpriteTextures.h"

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

// A sprite page's GL texture: RGBA8, one level, the device's sprite sampler preset.
class SpritePageTexture_OGL final : public SpritePageTexture {
public:
    explicit SpritePageTexture_OGL(shared_ptr<render::Texture_OGL> texture) : m_texture(std::move(texture)) {}
    void UpdateRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      const std::uint8_t* pixels) override;
    // The texture the 2-D renderer binds to draw the page's sprites.
    const shared_ptr<render::Texture_OGL>& GetTexture() const { return m_texture; }

private:
    shared_ptr<render::Texture_OGL> m_texture;
};

// The sprite cache's view of the global render device. Main thread.
class SpriteTextures_OGL final : public SpriteTextures {
public:
    bool IsContextReady() const override;
    std::int32_t GetMaxTextureSize() const override;
    std::int32_t GetTextureQualityLevel() const override;
    shared_ptr<SpritePageTexture> CreatePageTexture(std::int32_t size) override;
};

}  // namespace kor::graphics
