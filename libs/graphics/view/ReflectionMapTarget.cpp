/*
 * Turns a requested size and bit depths into two texture descriptions and leases a matching target
 * from the pool. The handle stays held until Release gives it back or another Create replaces it.
 */
#include "graphics/view/ReflectionMapTarget.h"

#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/RenderTargetPool.h"

namespace kor::graphics {

namespace {

constexpr std::uint32_t kReflectionMapTexture2D = 0x0DE1;  // GL_TEXTURE_2D

render::TextureDesc ReflectionMapDesc(std::int32_t width, std::int32_t height, std::int32_t format)
{
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.format = format;
    desc.samples = 1;
    desc.mipLevels = 1;
    // A request for (16, 8) bits yields TextureFormat_None, so its depth description carries 0
    // here, while the RGBA8 colour description carries 1.
    desc.renderTargetAttachment = format != render::TextureFormat_None ? 1 : 0;
    return desc;
}

}  // namespace

std::int32_t ReflectionMapDepthFormat(std::int32_t depthBits, std::int32_t stencilBits)
{
    switch (depthBits) {
    case 16:
        return stencilBits == 0 ? render::TextureFormat_D16 : render::TextureFormat_None;
    case 24:
        // 24 is the one depth that accepts any stencil count: (24, 0) and (24, 4) both give D24.
        return stencilBits == 8 ? render::TextureFormat_D24S8 : render::TextureFormat_D24;
    case 32:
        return stencilBits == 0 ? render::TextureFormat_D32F : render::TextureFormat_None;
    default:
        return render::TextureFormat_None;
    }
}

bool ReflectionMapTarget::Create(const ReflectionMapRequest& request)
{
    // A size GL cannot take would stop the pool's deferred creation for good.
    if (!m_pool || request.width <= 0 || request.height <= 0) {
        m_target = {};
        return false;
    }
    const render::TextureDesc colour =
        ReflectionMapDesc(request.width, request.height, render::TextureFormat_RGBA8);
    const std::int32_t depthFormat = ReflectionMapDepthFormat(request.depthBits, request.stencilBits);
    const render::TextureDesc depth = ReflectionMapDesc(request.width, request.height, depthFormat);
    m_target = m_pool->Acquire("ReflectionMap", kReflectionMapTexture2D, &colour, 1, depth, 1, true);
    return static_cast<bool>(m_target);
}

void ReflectionMapTarget::Release()
{
    // The pool needs the handle while it still refers to the target, so the reset comes after.
    if (m_target && m_pool)
        m_pool->Release(m_target);
    m_target = {};
}

}  // namespace kor::graphics
