/*
 * Checks HeapPush and HeapPop, first on two entries by hand and then against the standard heap
 * algorithms on long random sequences. Both heaps get the same entries and the same comparison,
 * and the ids show which of several equal priorities came out.
 */
#include "content/assets/AssetJobHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace kor {
namespace {

struct Entry {
    std::int32_t priority = 0;
    std::int32_t id = 0;
};

// Compares priority alone, so entries with different ids can tie.
bool Below(const Entry& a, const Entry& b) { return a.priority < b.priority; }

TEST(AssetJobHeapTest, LargerPriorityComesFirst)
{
    std::vector<Entry> heap;
    HeapPush(heap, Entry{512, 1}, &Below);
    HeapPush(heap, Entry{4096, 2}, &Below);
    EXPECT_EQ(HeapPop(heap, &Below).id, 2);
    EXPECT_EQ(HeapPop(heap, &Below).id, 1);
    EXPECT_TRUE(heap.empty());
}

// The standard algorithms are the reference: with the same pushes and pops the same entries come
// out, ties included, at every size and with interleaved pushes.
TEST(AssetJobHeapTest, FollowsTheStandardHeapAlgorithms)
{
    // The fixed seed makes a failing round repeat.
    std::mt19937 random(30);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        // Even rounds draw from 101 values, so up to 400 steps produce many ties; odd rounds draw
        // from 5051 and produce few.
        std::uniform_int_distribution<std::int32_t> priorities(-50, round % 2 == 0 ? 50 : 5000);
        std::vector<Entry> ours;
        std::vector<Entry> reference;
        std::int32_t next = 0;
        for (int step = 0; step < 400; ++step) {
            // An empty heap forces a push, so HeapPop is never called on nothing. Otherwise about
            // two steps in three push, and the heap grows.
            const bool push = ours.empty() || random() % 3 != 0;
            if (push) {
                const Entry entry{priorities(random), next++};
                HeapPush(ours, entry, &Below);
                reference.push_back(entry);
                std::push_heap(reference.begin(), reference.end(), &Below);
            } else {
                const Entry popped = HeapPop(ours, &Below);
                // pop_heap only moves the top entry to the back, so it is read there before
                // pop_back removes it.
                std::pop_heap(reference.begin(), reference.end(), &Below);
                const Entry expected = reference.back();
                reference.pop_back();
                ASSERT_EQ(popped.priority, expected.priority);
                ASSERT_EQ(popped.id, expected.id);
            }
            ASSERT_EQ(ours.size(), reference.size());
        }
        // Draining gives the priorities in non-increasing order.
        std::int32_t previous = INT32_MAX;
        while (!ours.empty()) {
            const Entry popped = HeapPop(ours, &Below);
            ASSERT_LE(popped.priority, previous);
            previous = popped.priority;
        }
    }
}

}  // namespace
}  // namespace kor
