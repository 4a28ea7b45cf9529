/*
 * Reads GL strings and disposes of fences: QueryGLString asks the calling thread's current context
 * directly, while DeleteSync goes through the render device's driver.
 */
#include "hal/render/GLUtils.h"

#include "hal/render/RenderDevice.h"

#include <GL/glew.h>

namespace kor::render {

bool QueryGLString(unsigned int name, std::string& out)
{
    const GLubyte* text = glGetString(name);
    if (!text) {
        out.clear();
        return false;
    }
    out = reinterpret_cast<const char*>(text);
    return true;
}

// The handle is nulled even when there is no device or sync support to delete it with, so a second
// call does nothing.
void DeleteSync(GLSyncHandle& sync)
{
    RenderDevice* device = RenderDevice::Get();
    if (device && device->deviceCaps.m_GLSync && sync && device->GetDriver().IsSync(sync))
        device->GetDriver().DeleteSync(sync);
    sync = nullptr;
}

}  // namespace kor::render
