#include "hal/render/testing/FakeDevice.h"

namespace kor::render {

FakeDevice::FakeDevice() : driver(kor::MakeShared<FakeGLDriver>()), surface(kor::MakeShared<FakeGLSurface>())
{
    FakeGLSurface* drawable = surface.Get();
    driver->SetVersionSource([drawable] { return drawable->GetCurrentVersion(); });
    device = RenderDevice::Create(driver);
}

FakeDevice::~FakeDevice() { RenderDevice::Destroy(); }

RenderContextSettings FakeDevice::Settings() const
{
    RenderContextSettings settings;
    settings.deferred = false;
    settings.workerContexts = false;
    settings.window = surface;
    return settings;
}

}  // namespace kor::render
