/*
 * Installs itself as the global assert handler for its lifetime and collects what OnAssert
 * receives. The constructor saves the current handler and the destructor puts it back, so nested
 * instances must end in reverse order.
 */
#pragma once

#include "heap/Assert.h"

#include <string>
#include <vector>

namespace kor::ui::testing {

// Records the non-fatal reports made while it is installed (restores the previous handler after).
class RecordingAssertHandler final : public core::AssertHandler {
public:
    struct Report {
        std::string file;
        int line = 0;
        std::string message;
    };

    RecordingAssertHandler() : m_previous(core::GetAssertHandler()) { core::SetAssertHandler(this); }
    ~RecordingAssertHandler() { core::SetAssertHandler(m_previous); }
    RecordingAssertHandler(const RecordingAssertHandler&) = delete;
    RecordingAssertHandler& operator=(const RecordingAssertHandler&) = delete;

    void OnAssert(const char*, const char* file, int line, const std::string& message) override
    {
        // The file name is copied, so a report does not depend on the caller's pointer.
        m_reports.push_back({file, line, message});
    }
    void OnFatal(const char* expression, const char* file, int line, int skip, const std::string& message) override
    {
        // Fatal reports are passed on rather than collected, which needs a previous handler to
        // exist.
        m_previous->OnFatal(expression, file, line, skip, message);
    }
    void Break(const char*, const char*, int, const std::string&) override {}

    std::vector<Report> m_reports;

private:
    core::AssertHandler* m_previous;
};

}  // namespace kor::ui::testing
