/*
 * Gives the sprite cache its page textures through OpenGL. The global render device is looked up
 * afresh on each query, so a device that appears or goes away is noticed, and each query has a
 * fallback for when there is none. CreatePageTexture allocates storage without pixels;
 * UpdateRegion fills it later, piece by piece.
 */
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <mutex>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kTexture2D = 0x0DE1;  // GL_TEXTURE_2D
// The sampler preset every sprite page texture gets.
constexpr int kSpriteSampler = 3;

}  // namespace

void SpritePageTexture_OGL::UpdateRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         const std::uint8_t* pixels)
{
    m_texture->UpdateRegion(0, x, y, 0, width, height, 1, render::TextureFormat_RGBA8, pixels);
}

bool SpriteTextures_OGL::IsContextReady() const
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    const render::RenderContext* context = device ? device->GetContext() : nullptr;
    return context && !context->IsLost();
}

std::int32_t SpriteTextures_OGL::GetMaxTextureSize() const
{
    // Without a device the limit is 0, so callers must not take the result as a usable page size
    // unchecked.
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device ? device->deviceCaps.m_maxTextureSize : 0;
}

std::int32_t SpriteTextures_OGL::GetTextureQualityLevel() const
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device ? device->m_textureQualityLevel : 1;
}

shared_ptr<SpritePageTexture> SpriteTextures_OGL::CreatePageTexture(std::int32_t size)
{
    auto texture = MakeShared<render::Texture_OGL>(kTexture2D);
    render::TextureDesc desc;
    desc.width = size;
    desc.height = size;
    desc.depth = 1;
    desc.format = render::TextureFormat_RGBA8;
    desc.samples = 1;
    desc.mipLevels = 1;
    desc.baseLevel = 0;
    // A null source leaves the contents undefined until UpdateRegion writes them.
    if (texture->Create(desc, nullptr, 0)) {
        // The lock covers both the lookup and the use of the sampler table, so the pointer is not
        // used outside it.
        std::lock_guard lock(render::RenderStateLibrary::GetMutex());
        if (const render::RenderStateLibrary* states = render::RenderStateLibrary::Get())
            texture->SetSamplerState(states->m_samplers[kSpriteSampler], false);
    }
    return MakeShared<SpritePageTexture_OGL>(std::move(texture));
}

}  // namespace kor::graphics
