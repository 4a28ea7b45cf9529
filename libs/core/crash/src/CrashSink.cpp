/*
 * Holds the process-wide sink pointer, null until set; release and acquire ordering publishes the
 * sink's contents with it.
 */
#include "core/crash/CrashSink.h"

#include <atomic>

namespace kor::core {
namespace {
std::atomic<CrashSink*> g_crashSink{nullptr};
}

CrashSink* GetCrashSink() { return g_crashSink.load(std::memory_order_acquire); }

void SetCrashSink(CrashSink* sink) { g_crashSink.store(sink, std::memory_order_release); }

}  // namespace kor::core
