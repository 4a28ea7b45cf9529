/*
 * Holds one process-wide sink pointer, stored with release and loaded with acquire order, so
 * writer threads can fetch it.
 */
#include "content/cache/LauncherMoveSink.h"

#include <atomic>

namespace kor {
namespace {
std::atomic<LauncherMoveSink*> g_sink{nullptr};
}

void SetLauncherMoveSink(LauncherMoveSink* sink) { g_sink.store(sink, std::memory_order_release); }
LauncherMoveSink* GetLauncherMoveSink() { return g_sink.load(std::memory_order_acquire); }

}  // namespace kor
