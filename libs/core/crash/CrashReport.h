#pragma once

#include "core/crash/InlineText.h"

#include <cstdint>
#include <exception>

namespace kor::core {

constexpr int kMaxCallStackFrames = 100;

// Captured return addresses; reports and their readers copy the block as one unit.
struct CallStackBlock {
    int32_t frameCount = 0;                      // 0 to kMaxCallStackFrames
    uint64_t addresses[kMaxCallStackFrames] = {};  // the first frameCount are valid, the rest 0
};

// A message plus the call stack of the thread that failed. Lives on the stack of the reporting
// thread: building one, and rendering it with What while a crash is being reported, does not
// touch the heap. Not shared between threads while What builds its text.
class CrashReport : public std::exception {
public:
    CrashReport() = default;
    // Copies the block and formats the message (the signal handler's form).
    CrashReport(const CallStackBlock& block, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Walks the given interrupted context (a ucontext_t, or null for the calling thread) and
    // formats the message; falls back to the calling thread's stack when the walk gives at most
    // one frame.
    CrashReport(const void* context, const char* format, ...) __attribute__((format(printf, 3, 4)));

    void SetMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SetCallStack(const CallStackBlock& block);
    // Fills the call stack from an interrupted context (a ucontext_t, or null for the calling
    // thread), or from the calling thread when the walk gives at most one frame.
    void CaptureStack(const void* context);

    // The message alone when there are no frames; else the message, a newline and the boxed call
    // stack with symbol names. Built once, on the first call.
    const char* What() const;
    const char* what() const noexcept override { return What(); }

    const char* GetMessage() const { return m_message.c_str(); }
    const CallStackBlock& GetCallStack() const { return m_stack; }

private:
    InlineText<1023> m_message;
    mutable InlineText<2559> m_text;
    CallStackBlock m_stack;
    bool m_startsAtProgramCounter = false;  // the first address is the faulting instruction
};

}  // namespace kor::core
