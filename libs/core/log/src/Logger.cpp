/*
 * Prefixes each message with the calling thread's name or id and passes the line to the sinks in
 * the order they were added.
 */
#include "core/log/Logger.h"
#include "core/Thread.h"

#include "core/log/ConsoleLogSink.h"

#include <unistd.h>

#include <cstdio>

namespace kor::core {

std::string FormatLogLinePrefix(const char* threadName, uint64_t threadId)
{
    if (threadName && threadName[0])
        return std::string("[") + threadName + "]";
    // Sixteen hex digits, two brackets and the terminator need 19 bytes; id 255 gives [00FF].
    char text[24];
    std::snprintf(text, sizeof text, "[%04llX]", static_cast<unsigned long long>(threadId));
    return text;
}

void LogLinePrefix(std::string& out)
{
    out += FormatLogLinePrefix(kor::hal::GetThreadName(), static_cast<uint64_t>(gettid()));
}

Logger::Logger() { Init(); }

void Logger::Init()
{
    m_prefix = LogLinePrefix;
    std::lock_guard<std::mutex> lock(m_sinksMutex);
    // Calling Init again drops added sinks, leaving one console sink.
    m_sinks.clear();
    m_sinks.push_back(kor::MakeShared<ConsoleLogSink>());
}

Logger& Logger::Get()
{
    static Logger logger;
    return logger;
}

void Logger::AddSink(kor::shared_ptr<LogSink> sink)
{
    if (!sink)
        return;
    std::lock_guard<std::mutex> lock(m_sinksMutex);
    m_sinks.push_back(std::move(sink));
}

void Logger::Write(const std::string& text, int level)
{
    std::string line;
    m_prefix(line);
    line += ' ';
    line += text;
    // Held through the sink calls, so lines don't interleave; a sink must not log through this
    // logger, as the mutex isn't recursive.
    std::lock_guard<std::mutex> lock(m_sinksMutex);
    for (const auto& sink : m_sinks)
        sink->Write(line, level);
}

}  // namespace kor::core
