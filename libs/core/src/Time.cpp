#include "core/Time.h"

#include <ctime>

namespace kor {

std::uint64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t GetMilliseconds()
{
    // Seconds and the remainder are converted apart, so no uptime overflows the product.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::recursive_mutex& GetLazyMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace kor
