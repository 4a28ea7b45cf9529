#pragma once

#include "hal/render/RenderStates.h"

#include <mutex>

namespace kor::render {

// The device-wide constant states that renderers select by index: twelve samplers, eight
// depth-stencil, nine raster and sixteen blend states. One global instance; the device creates it
// when it probes and deletes it when it shuts down. Tables are read without a lock.
class RenderStateLibrary {
public:
    static constexpr int kSamplerCount = 12;
    static constexpr int kDepthStencilCount = 8;
    static constexpr int kRasterCount = 9;
    static constexpr int kBlendCount = 16;

    // Fills the tables and becomes the global instance; a previous instance is deleted. Hold
    // GetMutex() while creating or deleting.
    RenderStateLibrary();
    virtual ~RenderStateLibrary();
    RenderStateLibrary(const RenderStateLibrary&) = delete;
    RenderStateLibrary& operator=(const RenderStateLibrary&) = delete;

    // The global instance, or null.
    static RenderStateLibrary* Get();
    // Guards creation and deletion of the global instance.
    static std::mutex& GetMutex();

    // Rebuilds the anisotropic samplers 7-11 from samplers 3, 3, 4, 5 and 6 with this maximum
    // anisotropy. Any thread; no lock.
    void SetAnisotropy(float level);

    SamplerState m_samplers[kSamplerCount];
    DepthStencilState m_depthStencilStates[kDepthStencilCount];
    RasterState m_rasterStates[kRasterCount];
    BlendState m_blendStates[kBlendCount];
};

}  // namespace kor::render
