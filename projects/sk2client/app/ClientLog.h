#pragma once

#include "core/log/Logger.h"

#include <string>

// The logger levels the client's messages use, and the one-line write its sources share.
namespace kor {

inline constexpr int kLogError = 2;
inline constexpr int kLogWarning = 3;
inline constexpr int kLogInfo = 8;

// Writes text at level to the process logger. Any thread.
inline void Log(const std::string& text, int level) { core::Logger::Get().Write(text, level); }

}  // namespace kor
