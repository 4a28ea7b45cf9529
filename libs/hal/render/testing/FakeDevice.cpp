/*
 * Builds a render device on a fake driver and surface; the version source goes in before the
 * device is created.
 */
#include "hal/render/testing/FakeDevice.h"

namespace kor::render {

FakeDevice::FakeDevice() : driver(kor::MakeShared<FakeGLDriver>()), surface(kor::MakeShared<FakeGLSurface>())
{
    FakeGLSurface* drawable = surface.Get();
    // The driver holds a plain pointer here, so the surface must outlive version queries.
    driver->SetVersionSource([drawable] { return drawable->GetCurrentVersion(); });
    device = RenderDevice::Create(driver);
}

FakeDevice::~FakeDevice() { RenderDevice::Destroy(); }

RenderContextSettings FakeDevice::Settings() const
{
    RenderContextSettings settings;
    settings.deferred = false;
    settings.workerContexts = false;
    // The copy programs need a real GL.
    settings.skipDefaultObjects = true;
    settings.window = surface;
    return settings;
}

}  // namespace kor::render
