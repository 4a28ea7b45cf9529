#pragma once

#include "core/log/Logger.h"

#include <string>

// The one-line write the client's sources share (levels: kLogError and the others of Logger.h).
namespace kor {

// Lines for whoever watches the client run (rates and counters), less severe than kLogInfo.
inline constexpr int kLogDebug = 10;

// Writes text at level to the process logger. Any thread.
inline void Log(const std::string& text, int level) { core::Logger::Get().Write(text, level); }

}  // namespace kor
