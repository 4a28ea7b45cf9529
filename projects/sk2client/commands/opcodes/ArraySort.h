#pragma once

#include <cstdint>

namespace kor::opcode {

// Quicksorts priority[start..end] (inclusive) ascending and applies every swap to parallel as well.
// The pivot is the middle element, parked at the end; an element equal to the pivot goes left when
// its index is odd (unless the pivot is the int maximum), so equal keys land on both sides and
// their order is this procedure's own. The smaller part is sorted first by recursion and the larger
// one by the loop, which keeps the depth logarithmic.
void SortParallelArrays(std::int32_t* priority, std::int32_t* parallel, std::int32_t start, std::int32_t end);

}  // namespace kor::opcode
