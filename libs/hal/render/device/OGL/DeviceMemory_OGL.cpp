/*
 * Works out how much system and video memory the device may count on, in megabytes, and sorts both
 * into tiers from 0 to 4. Driver answers are tried first, then the figure in the system info, and
 * last a share of system memory, which is then taken off the available amount. The tiers are
 * computed only after that split.
 */
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"

#include <GL/glew.h>

namespace kor::render {
namespace {

// The free-memory queries of one vendor's drivers: vertex buffer, texture and renderbuffer pools.
constexpr GLenum kFreeMemoryQueries[] = {0x87FB, 0x87FC, 0x87FD};

// The comparison is strict, so a value equal to a limit falls in the next tier: 512 MB of video
// memory is tier 1, and 2048 or more is tier 4.
std::int32_t FirstTierBelow(std::uint32_t value, const std::uint32_t (&limits)[4])
{
    for (std::int32_t i = 0; i < 4; ++i) {
        if (value < limits[i])
            return i;
    }
    return 4;
}

}  // namespace

void RenderDevice::EstimateMemory()
{
    RenderContext* context = GetContext();
    const std::int32_t glMajor =
        context && context->GetGL().GetGLMajor() != 0 ? context->GetGL().GetGLMajor() : deviceCaps.m_glMajor;

    m_systemMemoryMB = m_systemInfo.physicalMemoryMB;

    // Drivers report kilobytes; a negative answer counts as none.
    std::int64_t kb = 0;
    if (HasExtension("GL_NVX_gpu_memory_info", glMajor)) {
        std::int32_t total = 0;
        m_driver->GetIntegers(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, &total, 1);
        if (total > 0)
            kb = total;
    }
    if (m_vendor == GpuVendor::AMD) {
        for (GLenum query : kFreeMemoryQueries) {
            std::int32_t values[4] = {0, 0, 0, 0};
            m_driver->GetIntegers(query, values, 4);
            if (values[0] > 0)
                kb += values[0];
        }
    }

    m_totalVideoMemoryMB = static_cast<std::uint32_t>(kb / 1024);
    if (m_totalVideoMemoryMB == 0)
        m_totalVideoMemoryMB = m_systemInfo.dedicatedVideoMemoryMB;
    m_availableSystemMemoryMB = m_systemMemoryMB;
    m_videoMemoryMB = m_totalVideoMemoryMB;

    // Integrated parts, and drivers that tell nothing, share a third of the system memory.
    if (m_vendor == GpuVendor::Intel || m_videoMemoryMB == 0) {
        // With 4096 MB this shares 1351 MB and leaves 2745 MB, giving video tier 2 and system tier
        // 3.
        const auto shared = static_cast<std::uint32_t>(static_cast<float>(m_systemMemoryMB) * 0.33f);
        m_videoMemoryMB = shared;
        m_availableSystemMemoryMB = m_systemMemoryMB - shared;
    }

    static constexpr std::uint32_t kSystemTiers[4] = {1536, 2048, 2048, 3072};
    static constexpr std::uint32_t kVideoTiers[4] = {512, 1024, 1536, 2048};
    m_systemMemoryTier = FirstTierBelow(m_availableSystemMemoryMB, kSystemTiers);
    m_videoMemoryTier = FirstTierBelow(m_videoMemoryMB, kVideoTiers);

    // Overrides the tier only; the megabyte figures above stay as computed.
    if (m_vendor == GpuVendor::Intel && glMajor < 4) {
        m_videoMemoryTier = 0;
        m_lowVideoMemory = true;
    }
}

}  // namespace kor::render
