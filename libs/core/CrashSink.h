#pragma once

#include <cstdint>
#include <string>

namespace kor::core {

// What the process hands over when it is about to die: a message and the return addresses of
// the failing thread, innermost first.
struct CrashReport {
    static constexpr int kMaxFrames = 100;

    std::string message;
    std::int32_t frameCount = 0;
    std::uint64_t addresses[kMaxFrames] = {};
};

// Receives crash reports; installed once by the client. Report may run on any thread, on a
// thread that is about to end the process.
class CrashSink {
public:
    virtual void Report(const CrashReport& report) = 0;

protected:
    ~CrashSink() = default;
};

// The current sink, null until one is installed. Clear it (null) before the sink is destroyed.
CrashSink* GetCrashSink();
void SetCrashSink(CrashSink* sink);

class CallStack {
public:
    // Records up to maxFrames return addresses of the calling thread, skipping framesToSkip frames
    // counted from Capture's own frame; the rest of the buffer is zeroed. Null buffer gives 0.
    static std::uint16_t Capture(int framesToSkip, std::uint64_t maxFrames, std::uint64_t* addresses);
};

// A source path as reports show it: '/' separators, without the program's source root.
std::string ShortenSourcePath(const char* path);

// ShortenSourcePath(file) followed by "(%d) " with line; empty for a null file.
std::string FormatSourceLocation(const char* file, int line);

}  // namespace kor::core
