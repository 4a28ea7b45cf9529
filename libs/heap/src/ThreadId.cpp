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
}  // namespace

std::uint64_t GetCurrentThreadId() { return memory::detail::CurrentThreadId(); }

void RecordMainThreadId() { g_mainThreadId.store(memory::detail::CurrentThreadId(), std::memory_order_relaxed); }

bool IsMainThread()
{
    std::uint64_t mainId = g_mainThreadId.load(std::memory_order_relaxed);
    if (mainId == 0) [[unlikely]] {
        // Asked before the static initialisers got to record it: only the main thread runs then.
        RecordMainThreadId();
        return true;
    }
    return memory::detail::CurrentThreadId() == mainId;
}

}  // namespace kor::hal
