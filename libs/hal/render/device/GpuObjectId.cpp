/*
 * Hands out process-wide object ids from an atomic counter, starting at 1.
 */
#include "hal/render/GpuObjectId.h"

#include <atomic>

namespace kor::render {

std::uint64_t NextGpuObjectId()
{
    static std::atomic<std::uint64_t> s_counter{0};
    return s_counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace kor::render
