#pragma once

#include "hal/render/DeviceCaps.h"
#include "sk2client/prefs/PreferenceLimits.h"

#include <cstdint>

namespace kor {

namespace render {
class RenderDevice;
}

// The preferences' view of the probed device: its capability record, its vendor and its video
// memory tier (RenderDevice::m_videoMemoryTier).
PreferenceLimits MakePreferenceLimits(const render::DeviceCaps& caps, render::GpuVendor vendor,
                                      std::int32_t videoMemoryTier);
// The same for the device once it has probed (its capability record, vendor and memory tier).
PreferenceLimits MakePreferenceLimits(const render::RenderDevice& device);

}  // namespace kor
