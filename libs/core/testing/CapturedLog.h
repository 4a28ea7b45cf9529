#pragma once

#include "core/log/Logger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kor::core::testing {

// The lines the process logger writes between Start and Take. The logger keeps its sinks for the
// process: this one is added once and records only in between. For the tests of any library.
class CapturedLog final : public LogSink {
public:
    static CapturedLog& Start()
    {
        static const kor::shared_ptr<CapturedLog> sink = [] {
            auto made = kor::MakeShared<CapturedLog>();
            Logger::Get().AddSink(made);
            return made;
        }();
        std::lock_guard<std::mutex> lock(sink->m_mutex);
        sink->m_recording = true;
        sink->m_lines.clear();
        return *sink;
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recording = false;
        return std::move(m_lines);
    }
    void Write(const std::string& text, int) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_recording)
            m_lines.push_back(text);
    }

private:
    std::mutex m_mutex;
    bool m_recording = false;
    std::vector<std::string> m_lines;
};

// Whether any of the lines holds the text.
inline bool Mentions(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace kor::core::testing
