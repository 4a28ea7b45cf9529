#pragma once

#include <cstddef>
#include <cstdint>

// Between the pool entries and the start-up configurations.
namespace kor::memory::detail {

// Main thread during start-up: the shared table's pools (flags shared).
std::size_t AddGlobalSizeClass(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment);
std::size_t AddGlobalLargePool(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment);

bool IsThreadTableEmpty();
bool IsGlobalTableEmpty();

}  // namespace kor::memory::detail
