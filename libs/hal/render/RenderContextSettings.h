#pragma once

#include "core/SharedPtr.h"
#include "hal/render/GLSurface.h"

#include <cstdint>

namespace kor::render {

// How a render context is made; copied by value. The application fills it before the device
// creates its main context.
struct RenderContextSettings {
    std::int32_t swapInterval = 0;  // interval passed to the swap control
    std::uint8_t colourBits = 32;
    std::uint8_t depthBits = 24;
    std::uint8_t stencilBits = 0;
    bool debugContext = false;          // ask for a debug GL context
    bool legacyContext = false;         // keep the platform's default context, never ask a version
    bool sharedContext = false;         // secondary context sharing the main one's drawable and objects
    bool deferred = true;               // run GL on the "Deferred Render" thread
    bool workerContexts = true;         // give worker threads contexts of their own
    bool skipDefaultObjects = false;    // skip the copy programs and read-back defaults
    bool asyncProgramBinaries = false;  // program builds may stay asynchronous through binaries
    // The first context of a device that may go deferred: made to probe the capabilities, without
    // the copy programs, read-back defaults and cleared frames, which the context kept makes.
    bool capabilityProbe = false;
    // The drawable the context renders to.
    kor::shared_ptr<GLSurface> window;
};

}  // namespace kor::render
