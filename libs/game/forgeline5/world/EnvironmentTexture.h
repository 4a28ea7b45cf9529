#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::render {
struct DeviceCaps;
class Texture_OGL;
}  // namespace kor::render

namespace kor::game {

// Where environment cube maps come from: the renderer's texture manager. GetTexture answers an
// empty handle while the texture is still loading; synchronous means the texture may be made at
// once when its data is there. Main thread.
class EnvironmentTextureSource {
public:
    virtual ~EnvironmentTextureSource() = default;
    virtual shared_ptr<render::Texture_OGL> GetTexture(std::int32_t id, std::uint32_t formatFlags,
                                                       bool synchronous) = 0;
};

// The format flags of an environment map on this device: raw RGBA (16) without either compressed
// family or in texture mode 2, else the first family (1) when the device has it, else the second
// (4); sRGB (0x40) added when the device samples sRGB textures.
std::uint32_t EnvironmentTextureFlags(const render::DeviceCaps& caps, std::int32_t textureMode);

// Requests the environment map of a texture id into handle (its old texture released). Id -1 (the
// world's own default map) is Failed and leaves handle alone; otherwise Ready when handle now holds
// a texture, Pending while it loads.
const LoadResult& RequestEnvironmentTexture(shared_ptr<render::Texture_OGL>& handle, EnvironmentTextureSource& source,
                                            const render::DeviceCaps& caps, std::int32_t textureMode,
                                            std::int32_t id);

// The environment cube map the current area names, asked for until the source has it. Main thread.
class EnvironmentMapRequest {
public:
    // A change to id: true when the map is known now (held, or none for -1), false while it loads.
    bool Change(std::int32_t id, EnvironmentTextureSource& source, const render::DeviceCaps& caps,
                std::int32_t textureMode);
    // While the map loads, asks again: true on the call it arrives; false otherwise.
    bool Poll(EnvironmentTextureSource& source, const render::DeviceCaps& caps, std::int32_t textureMode);

    const shared_ptr<render::Texture_OGL>& GetMap() const { return m_map; }
    std::int32_t GetId() const { return m_id; }
    bool IsPending() const { return m_pending; }

private:
    bool Request(EnvironmentTextureSource& source, const render::DeviceCaps& caps, std::int32_t textureMode);

    shared_ptr<render::Texture_OGL> m_map;
    std::int32_t m_id = -1;
    bool m_pending = false;
};

}  // namespace kor::game
