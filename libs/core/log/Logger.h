#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kor {

// Levels of logged lines, lower being more severe; every subsystem writes with these.
inline constexpr int kLogError = 2;
inline constexpr int kLogWarning = 3;
inline constexpr int kLogInfo = 8;

}  // namespace kor

namespace kor::core {

// An output of the logger.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Called under the logger's sink lock, on the thread that logs.
    virtual void Write(const std::string& text, int level) = 0;
};

// Appends the calling thread's line prefix to out: "[%s]" with its name, or "[%04X]" with its
// system id when it has none.
void LogLinePrefix(std::string& out);
// The prefix for a given name (may be empty) and thread id.
std::string FormatLogLinePrefix(const char* threadName, uint64_t threadId);

using LogPrefixFunction = std::function<void(std::string& out)>;

// The process's logger: sinks plus the line prefix naming the calling thread.
class Logger {
public:
    // Builds the logger on first use, with one console sink; destroyed at exit. Any thread.
    static Logger& Get();

    // Any thread.
    void AddSink(kor::shared_ptr<LogSink> sink);
    // Writes the calling thread's prefix, a space and text to every sink. Any thread.
    void Write(const std::string& text, int level);

private:
    Logger();
    void Init();

    std::vector<kor::shared_ptr<LogSink>> m_sinks;
    std::mutex m_sinksMutex;
    LogPrefixFunction m_prefix;
};

}  // namespace kor::core
