#pragma once

#include "hal/platform/PadSource.h"

#include <memory>
#include <string>

namespace kor::hal {

// The game pads through SDL's game-controller interface: up to four controllers, each given the first
// free pad number when a poll looks for it. Null when SDL's controller support cannot start; error then
// says why. Main thread.
std::unique_ptr<PadSource> CreatePadSource_SDL(std::string* error = nullptr);

}  // namespace kor::hal
