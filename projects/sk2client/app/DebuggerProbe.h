#pragma once

namespace kor {

// What the "-debugger" start-up wait asks while it waits. Main thread.
class DebuggerProbe {
public:
    virtual ~DebuggerProbe() = default;
    // True once a debugger is attached to the process.
    virtual bool IsDebuggerAttached() = 0;
    // True when the user asked to stop waiting (Return pressed).
    virtual bool IsReturnPressed() = 0;
};

// The process's own probe: a tracer recorded in /proc/self/status counts as an attached debugger;
// a line end read from standard input counts as Return (without blocking; a closed or empty input
// never does). Process-wide object.
DebuggerProbe& GetSystemDebuggerProbe();

}  // namespace kor
