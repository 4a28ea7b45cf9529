/*
 * Gives crash reporting a recursive lock keyed by kernel thread id, a per-thread count of active
 * reports and a bump allocator over a static buffer. The allocator's bookkeeping is plain data
 * guarded by that lock, so AcquireCrashLock must come before ReserveAllocate and ReserveExtend,
 * which otherwise refuse.
 */
#include "core/crash/src/CrashState.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kor::core::crash {
namespace {

std::atomic<uint64_t> g_lockOwner{0};
int g_lockDepth = 0;  // touched only by the owner

thread_local int t_reportingDepth = 0;

// Big enough for the longest box (100 frames of about 800 characters) grown by doubling.
constexpr std::size_t kReserveSize = 512 * 1024;
alignas(16) char g_reserve[kReserveSize];
std::size_t g_reserveUsed = 0;  // touched only by the owner of the crash lock
char* g_lastBlock = nullptr;
std::size_t g_lastBlockSize = 0;

}  // namespace

uint64_t CurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

void AcquireCrashLock()
{
    const uint64_t self = CurrentThreadId();
    if (g_lockOwner.load(std::memory_order_acquire) == self) {
        ++g_lockDepth;
        return;
    }
    for (;;) {
        // A failed exchange overwrites expected with the current owner, so it must be reset to 0,
        // the free state, before each try.
        uint64_t expected = 0;
        if (g_lockOwner.compare_exchange_weak(expected, self, std::memory_order_acquire)) {
            g_lockDepth = 1;
            return;
        }
        // The owner is reporting; a fatal report never lets go and the process ends meanwhile.
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

void ReleaseCrashLock()
{
    if (!OwnsCrashLock())
        return;
    // After two nested acquires the first release leaves depth 1 and keeps ownership; the second
    // reaches 0 and frees the lock.
    if (--g_lockDepth == 0)
        g_lockOwner.store(0, std::memory_order_release);
}

bool OwnsCrashLock() { return g_lockOwner.load(std::memory_order_acquire) == CurrentThreadId(); }

ReportingScope::ReportingScope() { ++t_reportingDepth; }
ReportingScope::~ReportingScope() { --t_reportingDepth; }
bool IsReporting() { return t_reportingDepth > 0; }

char* ReserveAllocate(std::size_t size)
{
    if (!OwnsCrashLock())
        return nullptr;
    // Rounds up to 16 bytes: with 20 bytes used, the next block starts at 32.
    std::size_t start = (g_reserveUsed + 15) & ~std::size_t{15};
    if (start > kReserveSize || size > kReserveSize - start)
        return nullptr;
    g_reserveUsed = start + size;
    g_lastBlock = g_reserve + start;
    g_lastBlockSize = size;
    return g_lastBlock;
}

bool ReserveExtend(char* block, std::size_t oldSize, std::size_t newSize)
{
    // Only the newest block has nothing after it; growing an older one in place would run into its
    // successor.
    if (!OwnsCrashLock() || block != g_lastBlock || oldSize != g_lastBlockSize)
        return false;
    const std::size_t start = static_cast<std::size_t>(block - g_reserve);
    if (newSize > kReserveSize - start)
        return false;
    g_reserveUsed = start + newSize;
    g_lastBlockSize = newSize;
    return true;
}

bool IsInReserve(const void* p)
{
    auto address = reinterpret_cast<uintptr_t>(p);
    auto begin = reinterpret_cast<uintptr_t>(g_reserve);
    return address >= begin && address < begin + kReserveSize;
}

}  // namespace kor::core::crash
