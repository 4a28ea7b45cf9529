#pragma once
// Counts the calls that reach the C heap's entry points in this binary, whatever library makes
// them (std::function, containers, the system libraries): the wrappers below replace malloc and
// its kin. Include it in one source file of a benchmark binary only. Sanitizer builds own the heap
// and keep their own entry points: nothing is counted there.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kor::bench {
inline std::atomic<std::uint64_t> g_cHeapCalls{0};

// The calls counted so far (0 for ever where CountsCHeapCalls is false).
inline std::uint64_t CHeapCalls() { return g_cHeapCalls.load(std::memory_order_relaxed); }
}  // namespace kor::bench

#if !defined(KOR_MEMORY_PASSTHROUGH)
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept
{
    kor::bench::g_cHeapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void free(void* p) noexcept { __libc_free(p); }

void* calloc(std::size_t count, std::size_t size) noexcept
{
    kor::bench::g_cHeapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept
{
    kor::bench::g_cHeapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    kor::bench::g_cHeapCalls.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    kor::bench::g_cHeapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    kor::bench::g_cHeapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
}
namespace kor::bench {
constexpr bool kCountsCHeapCalls = true;
}
#else
namespace kor::bench {
constexpr bool kCountsCHeapCalls = false;
}
#endif
