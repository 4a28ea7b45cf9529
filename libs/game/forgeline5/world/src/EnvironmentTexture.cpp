/*
 * Requests environment textures by id and tracks whether one is still loading. Change starts a
 * request, Poll repeats it while it is pending, and both return true once it has settled, whether
 * by success or by failure.
 */
#include "game/forgeline5/world/EnvironmentTexture.h"

#include "graphics/ui/textures/TextureManager.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::game {

std::uint32_t EnvironmentTextureFlags(const render::DeviceCaps& caps, std::int32_t textureMode)
{
    return graphics::DeviceTextureFlags(caps, textureMode);
}

const LoadResult& RequestEnvironmentTexture(shared_ptr<render::Texture_OGL>& handle, EnvironmentTextureSource& source,
                                            const render::DeviceCaps& caps, std::int32_t textureMode,
                                            std::int32_t id)
{
    // Returns without touching the handle; EnvironmentMapRequest::Request clears its map itself on
    // failure.
    if (id == -1)
        return LoadResult::Failed();
    handle = source.GetTexture(id, EnvironmentTextureFlags(caps, textureMode), true);
    return handle ? LoadResult::Ready() : LoadResult::Pending();
}

bool EnvironmentMapRequest::Change(std::int32_t id, EnvironmentTextureSource& source, const render::DeviceCaps& caps,
                                   std::int32_t textureMode)
{
    m_id = id;
    return Request(source, caps, textureMode);
}

bool EnvironmentMapRequest::Poll(EnvironmentTextureSource& source, const render::DeviceCaps& caps,
                                 std::int32_t textureMode)
{
    // Returns false when nothing is pending, so a settled request is reported once and the source
    // is not asked again.
    return m_pending && Request(source, caps, textureMode);
}

bool EnvironmentMapRequest::Request(EnvironmentTextureSource& source, const render::DeviceCaps& caps,
                                    std::int32_t textureMode)
{
    const LoadResult& result = RequestEnvironmentTexture(m_map, source, caps, textureMode, m_id);
    if (result.IsFailed())
        m_map = {};
    // An empty handle means "not ready yet", and m_id is kept for the next Poll.
    m_pending = result.IsPending();
    return !m_pending;
}

}  // namespace kor::game
