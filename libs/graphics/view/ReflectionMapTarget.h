#pragma once

#include "core/SharedPtr.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"

#include <cstdint>

namespace kor::render {
class RenderTargetPool;
}

// The planar reflection's pooled "ReflectionMap" target: an RGBA8 colour texture and a depth
// texture whose format follows the requested depth and stencil bits. Main thread only.
namespace kor::graphics {

struct ReflectionMapRequest {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depthBits = 0;
    std::int32_t stencilBits = 0;
};

// The depth texture format for the bits: D16 for (16, 0), D24S8 for (24, 8), D24 for 24 with other
// stencil bits, D32F for (32, 0); no depth texture (TextureFormat_None) for anything else.
std::int32_t ReflectionMapDepthFormat(std::int32_t depthBits, std::int32_t stencilBits);

class ReflectionMapTarget {
public:
    explicit ReflectionMapTarget(render::RenderTargetPool* pool) : m_pool(pool) {}
    ReflectionMapTarget(const ReflectionMapTarget&) = delete;
    ReflectionMapTarget& operator=(const ReflectionMapTarget&) = delete;

    // Acquires a target for the request and answers whether one is now held. The previous handle is
    // only dropped: call Release first to give it back. Without a pool, or for a size the pool
    // cannot make (not positive), answers false and holds nothing.
    bool Create(const ReflectionMapRequest& request);
    // Gives the held target back to the pool; without one, nothing happens.
    void Release();

    const kor::shared_ptr<render::RenderTarget_OGL>& GetTarget() const { return m_target; }

    // The size and depth precision of the target last created, written by the owner after a
    // successful Create.
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_depthBits = 0;

private:
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
    render::RenderTargetPool* m_pool;
};

}  // namespace kor::graphics
