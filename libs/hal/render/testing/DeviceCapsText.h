#pragma once

#include "hal/render/DeviceCaps.h"

#include <string>

namespace kor::render {

// The record as "field=value" lines in declaration order, for comparing with a golden text.
std::string DescribeDeviceCaps(const DeviceCaps& caps);

}  // namespace kor::render
