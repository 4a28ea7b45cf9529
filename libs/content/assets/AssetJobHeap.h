#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// A binary max-heap over a vector with the standard sift rules, so that pushes and pops order
// entries exactly as std::push_heap and std::pop_heap do with the same comparison. less(a, b)
// says that a ranks below b; entries of equal rank come out in no particular order.
namespace kor {

// Puts entry into the hole, moving it up past every parent that ranks below it (an equal parent
// stays above).
template <class T, class Less>
void HeapSiftUp(std::vector<T>& heap, std::size_t hole, T entry, Less less)
{
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!less(heap[parent], entry))
            break;
        heap[hole] = std::move(heap[parent]);
        hole = parent;
    }
    heap[hole] = std::move(entry);
}

template <class T, class Less>
void HeapPush(std::vector<T>& heap, T entry, Less less)
{
    const std::size_t hole = heap.size();
    heap.emplace_back();
    HeapSiftUp(heap, hole, std::move(entry), less);
}

// Removes and returns the root; the heap must not be empty.
template <class T, class Less>
T HeapPop(std::vector<T>& heap, Less less)
{
    T root = std::move(heap.front());
    T last = std::move(heap.back());
    heap.pop_back();
    const std::size_t size = heap.size();
    if (size == 0)
        return root;

    // Move the hole from the root down, taking the right child unless it ranks below the left one.
    std::size_t hole = 0;
    std::size_t child = 0;
    while (child < (size - 1) / 2) {
        child = 2 * (child + 1);
        if (less(heap[child], heap[child - 1]))
            --child;
        heap[hole] = std::move(heap[child]);
        hole = child;
    }
    if ((size & 1) == 0 && child == (size - 2) / 2) {
        child = 2 * (child + 1);
        heap[hole] = std::move(heap[child - 1]);
        hole = child - 1;
    }
    // Then put the former last entry back in from the hole upwards.
    HeapSiftUp(heap, hole, std::move(last), less);
    return root;
}

}  // namespace kor
