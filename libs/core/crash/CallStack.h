#pragma once

#include "core/crash/CrashReport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::core {

// One resolved return address.
struct CallStackFrame {
    uint64_t address = 0;      // module-relative once resolved
    char function[512] = {};   // demangled, qualified name without the parameter list
    char file[256] = {};       // source path, or the module's file name, or "?"
    uint32_t line = 0;         // 0 when unknown
    uint64_t symbolStart = 0;  // module-relative start of the function; 0 when unknown

    // Appends "%012llX", then ", file", "(line)", ": function" and " + offset" as known.
    void Format(std::string& out) const;
};

class CallStack {
public:
    // Records up to maxFrames return addresses of the calling thread into out, skipping
    // framesToSkip frames counted from Capture's own frame; clears maxFrames entries first.
    // Returns how many were recorded; 0 for a null buffer. Any thread, no heap, no lock
    // (usable from an allocator hook and a signal handler).
    static uint16_t Capture(int framesToSkip, uint64_t maxFrames, uint64_t* out);

    // Walks an interrupted context (a ucontext_t, or null for the calling thread): the program
    // counter first, then the return addresses of the frame chain; at most kMaxCallStackFrames.
    // Fills the block and returns the count. Any thread, async-signal-safe.
    static int CaptureContext(CallStackBlock& out, const void* context);

    // Called inside a signal handler, after CaptureContext gave at most one frame (system
    // libraries built without frame pointers break the chain): unwinds the handler's own stack
    // with the compiler's unwind tables, through the signal frame, and keeps the frames from the
    // interrupted instruction on. The unwinder may take the loader's recursive lock. Returns the
    // count; 0 when the interrupted instruction is not found.
    static int UnwindToContext(CallStackBlock& out, const void* context);

    // Resolves every non-zero address; stops before the entry function (recorded address, or a
    // function named "main", "_main", "WinMain" or "DllMain"). Any thread.
    static std::vector<CallStackFrame> Symbolise(const CallStackBlock& block);

    // The box around a rendered frame list: the header line with its newline, the footer
    // without one; both 79 characters wide (the header longer when its text is).
    static void FormatHeader(std::string& out);
    static void FormatFooter(std::string& out);

    // The entry function's address, recorded by the process entry as its first step; shown in
    // the header relative to the program's base and ends the rendered stack. Main thread, once.
    static void SetEntryAddress(const void* entry);
    static uint64_t GetEntryAddress();

    // Load address of the program's own module. Any thread, async-signal-safe.
    static uint64_t GetModuleBase();
};

// The allocator's capture hook: CallStack::Capture with the skip counted from this function's
// own frame. Returns the number of addresses written.
int CaptureCallStack(uint64_t* out, int maxFrames, int framesToSkip);

// Drops repetitions of a name's leading namespace qualifier (typically inside its template
// arguments); names without one come back unchanged.
std::string ShortenFunctionName(const std::string& name);

// Symbols are read from the module files afresh for every look-up, so there is no engine state
// to rebuild or release; the application's start-up and teardown calls are kept cheap no-ops.
class SymbolEngine {
public:
    static void Refresh() {}
    static void Shutdown() {}
};

}  // namespace kor::core
