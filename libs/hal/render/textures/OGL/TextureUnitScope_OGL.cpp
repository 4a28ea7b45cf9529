/*
 * Keeps a per-thread count of open brackets and sends their binds to unit 0, through a state cache
 * picked once at construction or straight to GL. An inner bracket that closes leaves its own
 * binding in place.
 */
#include "hal/render/textures/OGL/TextureUnitScope_OGL.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"

#include <GL/glew.h>

namespace kor::render {
namespace {

thread_local int t_unitZeroBorrows = 0;

GLStateApplier* CallingThreadCache()
{
    RenderDevice* device = RenderDevice::Get();
    RenderContext* context = device ? device->GetCurrentContext() : nullptr;
    if (!context || !RenderContext::IsOwnerThread(*context))
        return nullptr;
    return &context->GetState();
}

}  // namespace

TextureUnitScope::TextureUnitScope() : m_cache(CallingThreadCache())
{
    ++t_unitZeroBorrows;
    if (m_cache)
        m_cache->ActiveTexture(0);
    else
        glActiveTexture(GL_TEXTURE0);
}

TextureUnitScope::~TextureUnitScope()
{
    // The decrement stands first in the condition so that it runs without a cache too; swapped,
    // the count would never fall on such threads.
    if (--t_unitZeroBorrows == 0 && m_cache)
        m_cache->BindTexture(0, GL_TEXTURE_2D, m_cache->GetDefaultTexture());
}

void TextureUnitScope::Bind(std::uint32_t target, std::uint32_t name)
{
    if (m_cache) {
        m_cache->ActiveTexture(0);
        m_cache->BindTexture(0, target, name);
    } else {
        glBindTexture(target, name);
    }
}

int TextureUnitScope::GetDepth() { return t_unitZeroBorrows; }

}  // namespace kor::render
