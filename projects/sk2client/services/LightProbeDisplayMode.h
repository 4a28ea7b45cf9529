#pragma once

#include <cstdint>

namespace kor {

// The developer display of the program's light probes (the console's "$light_probes"): 0 off, 1 each
// probe's captured cube map, 2 its spherical-harmonic lighting; other values turn it off. Main thread.
void SetLightProbeDisplayMode(std::int32_t mode);
std::int32_t GetLightProbeDisplayMode();

}  // namespace kor
