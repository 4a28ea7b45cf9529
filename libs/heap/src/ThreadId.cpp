#include "heap/ThreadId.h"

#include "heap/src/CurrentThread.h"

#include <atomic>
#include <unistd.h>

namespace kor::memory::detail {

std::uint64_t QueryCurrentThreadId()
{
    t_cachedThreadId = static_cast<std::uint64_t>(static_cast<std::uint32_t>(gettid()));
    return t_cachedThreadId;
}

}  // namespace kor::memory::detail

namespace kor::hal {
namespace {
std::atomic<std::uint64_t> g_mainThreadId{0};

// The thread that runs the load-time initialisers is the main thread. Recorded here, in the same
// object as IsMainThread, so that every program that asks has it recorded before its first thread.
[[gnu::constructor(101)]] void RecordMainThreadAtLoad() { RecordMainThreadId(); }
}  // namespace

std::uint64_t GetCurrentThreadId() { return memory::detail::CurrentThreadId(); }

void RecordMainThreadId() { g_mainThreadId.store(memory::detail::CurrentThreadId(), std::memory_order_relaxed); }

bool IsMainThread()
{
    return memory::detail::CurrentThreadId() == g_mainThreadId.load(std::memory_order_relaxed);
}

}  // namespace kor::hal
