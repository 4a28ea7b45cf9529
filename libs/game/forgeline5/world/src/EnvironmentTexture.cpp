#include "game/forgeline5/world/EnvironmentTexture.h"

#include "hal/render/DeviceCaps.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::game {

std::uint32_t EnvironmentTextureFlags(const render::DeviceCaps& caps, std::int32_t textureMode)
{
    const bool first = caps.m_GLTextureCompressionS3TC;
    const bool second = caps.m_GLTextureCompressionETC2;
    std::uint32_t flags = 4;
    if ((!first && !second) || textureMode == 2)
        flags = 16;
    else if (first)
        flags = 1;
    if (caps.m_GLTextureSRGB)
        flags |= 0x40u;
    return flags;
}

const LoadResult& RequestEnvironmentTexture(shared_ptr<render::Texture_OGL>& handle, EnvironmentTextureSource& source,
                                            const render::DeviceCaps& caps, std::int32_t textureMode,
                                            std::int32_t id)
{
    if (id == -1)
        return LoadResult::Failed();
    handle = source.GetTexture(id, EnvironmentTextureFlags(caps, textureMode), true);
    return handle ? LoadResult::Ready() : LoadResult::Pending();
}

}  // namespace kor::game
