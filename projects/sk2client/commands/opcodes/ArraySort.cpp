/*
 * Sorts a key array in place and carries a second array along, so both must cover start..end; a
 * range with end at or below start is left untouched.
 */
#include "sk2client/commands/opcodes/ArraySort.h"

#include <utility>

namespace kor::opcode {

void SortParallelArrays(std::int32_t* priority, std::int32_t* parallel, std::int32_t start, std::int32_t end)
{
    while (start < end) {
        const std::int32_t mid = (start + end) / 2;
        const std::int32_t pivot = priority[mid];
        std::swap(priority[mid], priority[end]);
        std::swap(parallel[mid], parallel[end]);
        std::int32_t store = start;
        // With keys 5, 5, 5 the equal key at index 1 goes left and the one at index 0 stays, so
        // the pivot lands in the middle instead of at an edge.
        const bool oddEqualsGoLeft = pivot != INT32_MAX;
        for (std::int32_t j = start; j < end; ++j) {
            const std::int32_t value = priority[j];
            if (value < pivot || (oddEqualsGoLeft && (j & 1) != 0 && value == pivot)) {
                std::swap(priority[j], priority[store]);
                std::swap(parallel[j], parallel[store]);
                ++store;
            }
        }
        // Everything before store belongs left, so the pivot's place is now final and both
        // remaining parts leave it out.
        std::swap(priority[end], priority[store]);
        std::swap(parallel[end], parallel[store]);
        if (store - start < end - store) {
            SortParallelArrays(priority, parallel, start, store - 1);
            start = store + 1;
        } else {
            SortParallelArrays(priority, parallel, store + 1, end);
            end = store - 1;
        }
    }
}

}  // namespace kor::opcode
