#pragma once

#include <cstdint>

// The calling thread's cached id, expanded in place on the allocator's paths.
namespace kor::memory::detail {

inline thread_local std::uint64_t t_cachedThreadId = 0;

std::uint64_t QueryCurrentThreadId();

inline std::uint64_t CurrentThreadId()
{
    std::uint64_t id = t_cachedThreadId;
    if (id == 0) [[unlikely]]
        id = QueryCurrentThreadId();
    return id;
}

}  // namespace kor::memory::detail
