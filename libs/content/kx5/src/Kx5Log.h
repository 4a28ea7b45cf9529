#pragma once

#include "core/log/Logger.h"

namespace kor {

// Formats a line (printf rules) and writes it to the process logger. Any thread.
void Kx5Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kor
