#pragma once

namespace kor {

// Logger levels of the content transport's messages.
inline constexpr int kLogError = 2;
inline constexpr int kLogWarning = 3;

// Formats a line (printf rules) and writes it to the process logger. Any thread.
void Kx5Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kor
