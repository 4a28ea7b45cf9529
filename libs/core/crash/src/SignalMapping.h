#pragma once

#include "core/crash/CrashHandler.h"

#include <signal.h>

namespace kor::core::crash {

// The exception code that stands for a fault signal and its si_code.
uint32_t GetExceptionCodeForSignal(int signal, int signalCode);

// The exception record of a fault signal. For SIGSEGV raised by the processor the access kind
// comes from the page-fault error code (write bit 1, instruction-fetch bit 4), and a fault
// within 64 KiB of the stack pointer counts as a stack overflow.
ExceptionPointers MakeExceptionPointers(int signal, const siginfo_t* info, const void* context);

}  // namespace kor::core::crash
