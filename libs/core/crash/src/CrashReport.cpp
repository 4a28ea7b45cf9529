/*
 * Joins a crash message and a block of stack addresses into one text. The setters and the capture
 * empty the cached text, and What rebuilds it on demand, so symbols are resolved there and not at
 * capture. The signal path calls What before waking the reporter thread, whose sink then finds the
 * text ready.
 */
#include "core/crash/CrashReport.h"

#include "core/crash/CallStack.h"
#include "core/crash/src/CallStackText.h"

#include <cstring>

namespace kor::core {

CrashReport::CrashReport(const CallStackBlock& block, const char* format, ...)
{
    SetCallStack(block);
    va_list args;
    va_start(args, format);
    m_message.AppendFormatV(format, args);
    va_end(args);
}

CrashReport::CrashReport(const void* context, const char* format, ...)
{
    CaptureStack(context);
    va_list args;
    va_start(args, format);
    m_message.AppendFormatV(format, args);
    va_end(args);
}

void CrashReport::SetMessage(const char* format, ...)
{
    m_message.Clear();
    va_list args;
    va_start(args, format);
    m_message.AppendFormatV(format, args);
    va_end(args);
    m_text.Clear();
}

void CrashReport::SetCallStack(const CallStackBlock& block)
{
    m_startsAtProgramCounter = false;
    m_stack = CallStackBlock{};
    // A count of -3 becomes 0 and one above kMaxCallStackFrames is cut to it, which bounds the
    // memcpy below.
    const int count = block.frameCount < 0 ? 0 : block.frameCount > kMaxCallStackFrames ? kMaxCallStackFrames : block.frameCount;
    m_stack.frameCount = count;
    std::memcpy(m_stack.addresses, block.addresses, sizeof(uint64_t) * static_cast<std::size_t>(count));
    m_text.Clear();
}

__attribute__((noinline)) void CrashReport::CaptureStack(const void* context)
{
    CallStack::CaptureContext(m_stack, context);
    m_startsAtProgramCounter = context != nullptr;
    if (m_stack.frameCount <= 1 && context) {
        // The frame chain broke at once, inside code without frame pointers.
        CallStackBlock unwound;
        // A result of one frame or none is dropped; a longer one starts from the same context, so
        // the flag stays true.
        if (CallStack::UnwindToContext(unwound, context) > 1)
            m_stack = unwound;
    }
    if (m_stack.frameCount <= 1) {
        // The walk failed: the calling thread's own stack says more than nothing.
        m_stack.frameCount = CallStack::Capture(2, kMaxCallStackFrames, m_stack.addresses);
        // These addresses no longer start at the interrupted instruction, so ResolveFrames must
        // treat the first as a return address.
        m_startsAtProgramCounter = false;
    }
    m_text.Clear();
}

const char* CrashReport::What() const
{
    if (m_stack.frameCount <= 0)
        return m_message.c_str();
    // Later calls return the same text until a setter clears it.
    if (m_text.empty()) {
        m_text.Append(m_message.c_str(), m_message.size());
        m_text.Append("\n");
        crash::AppendCallStackBox(m_text, m_stack, m_startsAtProgramCounter);
    }
    return m_text.c_str();
}

}  // namespace kor::core
