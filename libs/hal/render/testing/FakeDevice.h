#pragma once

#include "core/SharedPtr.h"
#include "hal/render/RenderContextSettings.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeGLDriver.h"
#include "hal/render/testing/FakeGLSurface.h"

namespace kor::render {

// A render device over a fake driver and a fake drawable, wired so that GL's version answer
// follows the context current on the asking thread. Destroys the device on destruction.
struct FakeDevice {
    FakeDevice();
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // Immediate, no worker contexts, the fake drawable.
    RenderContextSettings Settings() const;
    // Creates the main context with Settings() changed by adjust; the result of CreateContext.
    template <class Adjust>
    bool Create(Adjust adjust)
    {
        RenderContextSettings settings = Settings();
        adjust(settings);
        return device->CreateContext(settings);
    }
    bool Create() { return device->CreateContext(Settings()); }

    kor::shared_ptr<FakeGLDriver> driver;
    kor::shared_ptr<FakeGLSurface> surface;
    RenderDevice* device = nullptr;
};

}  // namespace kor::render
