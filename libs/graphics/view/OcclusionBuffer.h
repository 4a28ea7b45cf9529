#pragma once

#include "core/math/AABB.h"
#include "hal/render/DeviceCaps.h"

#include <atomic>
#include <cstdint>

namespace kor::graphics {

class RenderList;

// The CPU occlusion grid a scene pass tests objects against. This form holds the size, the
// statistics and the freshness that the passes read, and answers every test with visible.
class OcclusionBuffer {
public:
    void Resize(std::uint32_t width, std::uint32_t height)
    {
        m_width = width;
        m_height = height;
    }
    void Release() { Resize(0, 0); }
    // Accepted within the last 5 frames (unsigned arithmetic).
    bool IsFresh(std::uint32_t frameNumber) const { return frameNumber - 5u < m_lastUpdateFrame; }
    bool IsVisible(const math::AABB& box, const RenderList& list, const RenderList* camera, float scale)
    {
        (void)box;
        (void)list;
        (void)camera;
        (void)scale;
        return true;
    }

    // Takes a read-back of the pass's depth in as the grid tests will read; this form keeps no grid.
    void ConvertReadback(const void* data, std::uint32_t byteSize, std::int32_t format)
    {
        (void)data;
        (void)byteSize;
        (void)format;
    }

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }

    bool m_showDepth = false;
    // Summed by the tests on any thread, taken over by the pass's Prepare.
    std::atomic<std::uint32_t> m_accumulated[3] = {};
    std::uint32_t m_shown[3] = {};
    std::uint32_t m_frameCounter = 0;
    std::uint32_t m_lastUpdateFrame = 0;

private:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

// The process-wide switch: on at start; a capture turns it off while it runs.
bool IsCpuOcclusionAvailable();
void SetCpuOcclusionAvailable(bool available);

// The format and width of an occlusion read-back on a device: RGBA8 at half width on Intel, R32F
// at full width with storage buffers, else BGRA8 (reversed packing) at half width.
struct OcclusionReadbackFormat {
    std::int32_t format = 0;
    std::uint32_t width = 0;
};
OcclusionReadbackFormat ChooseOcclusionReadbackFormat(render::GpuVendor vendor, const render::DeviceCaps& caps,
                                                      std::uint32_t width);

}  // namespace kor::graphics
