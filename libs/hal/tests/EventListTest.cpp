/*
 * Tests EventList with int events: subscribers are called in the order they were added until one
 * returns true. The list takes the address of each function object, which is also how it
 * recognises a duplicate or finds the one to remove, so the objects here outlive their entries.
 * Beyond plain raising, the tests change, re-enter and clear the list from inside a raise, and
 * remove a subscriber while another thread is calling it.
 */
#include "hal/input/EventList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using kor::hal::EventList;
using List = EventList<int>;

TEST(EventListTest, RaisesInOrderUntilTheFirstConsumer)
{
    List list;
    std::vector<std::string> calls;
    List::Subscriber first = [&](int v) { calls.push_back("first " + std::to_string(v)); return false; };
    // Consumes only the value 2, so raising 1 reaches all three subscribers and raising 2 stops
    // before the third.
    List::Subscriber second = [&](int v) { calls.push_back("second " + std::to_string(v)); return v == 2; };
    List::Subscriber third = [&](int v) { calls.push_back("third " + std::to_string(v)); return false; };

    EXPECT_FALSE(list.Raise(0)) << "an empty list does not consume";
    list.AddOnce(&first);
    list.AddOnce(&second);
    list.AddOnce(&third);
    EXPECT_FALSE(list.Raise(1));
    EXPECT_TRUE(list.Raise(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "third 1", "first 2", "second 2"}));
}

TEST(EventListTest, SubscribingTwiceKeepsOneEntryAndOneRemovalDropsIt)
{
    List list;
    int calls = 0;
    List::Subscriber subscriber = [&](int) { ++calls; return false; };
    list.AddOnce(&subscriber);
    list.AddOnce(&subscriber);
    EXPECT_EQ(list.Size(), 1u);
    list.Raise(0);
    EXPECT_EQ(calls, 1);
    list.Remove(&subscriber);
    list.Raise(0);
    EXPECT_EQ(calls, 1);
    list.Remove(&subscriber);  // absent: nothing happens
    EXPECT_EQ(list.Size(), 0u);
}

// Subscribers that change the list while it is raised: the walk neither skips, repeats nor calls a
// removed subscriber, and nothing deadlocks.
TEST(EventListTest, SubscribersMayChangeTheListWhileItIsRaised)
{
    List list;
    std::vector<std::string> calls;
    // Declared before any is assigned because the body of b refers to d and late.
    List::Subscriber a, b, c, d, late;
    a = [&](int) { calls.push_back("a"); return false; };
    b = [&](int) {
        calls.push_back("b");
        list.Remove(&b);     // itself
        list.Remove(&a);     // one already called
        list.Remove(&d);     // one not called yet
        list.AddOnce(&late);  // called from the next raise on
        return false;
    };
    c = [&](int) { calls.push_back("c"); return false; };
    d = [&](int) { calls.push_back("d"); return false; };
    late = [&](int) { calls.push_back("late"); return false; };
    for (auto* s : {&a, &b, &c, &d})
        list.AddOnce(s);

    // After b has run, the list holds c and late. The walk goes on to c, skips the removed d and
    // leaves late for the next raise.
    list.Raise(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
    calls.clear();
    list.Raise(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "late"}));
    EXPECT_EQ(list.Size(), 2u);
}

// Raise(3) nests through 2 and 1 down to 0, giving four calls of reentrant and three increases of
// depth. At 0 clearer empties the list, so the three outer walks never reach it.
TEST(EventListTest, ASubscriberMayRaiseItsOwnListAgainAndClearIt)
{
    List list;
    int depth = 0;
    int calls = 0;
    List::Subscriber reentrant = [&](int v) {
        ++calls;
        if (v > 0) {
            ++depth;
            list.Raise(v - 1);
        }
        return false;
    };
    List::Subscriber clearer = [&](int v) {
        if (v == 0)
            list.Clear();
        return false;
    };
    list.AddOnce(&reentrant);
    list.AddOnce(&clearer);
    list.Raise(3);
    // The innermost raise cleared the list; the outer walks then find nothing more to call.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(list.Size(), 0u);
    // A cleared list accepts subscribers again.
    list.AddOnce(&clearer);
    EXPECT_EQ(list.Size(), 1u);
}

// Once Remove returns on one thread, a raise on another thread is no longer running the subscriber,
// so its owner may be destroyed.
TEST(EventListTest, RemovalWaitsForARaiseInProgressOnAnotherThread)
{
    List list;
    std::atomic<bool> entered{false};
    std::atomic<bool> removing{false};
    std::atomic<bool> finished{false};
    List::Subscriber slow = [&](int) {
        entered = true;
        // The deadline turns a missing signal into a late finish instead of a hang.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!removing && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Keeps the subscriber running a while after the signal, so that Remove is likely to be
        // called during the raise.
        for (int i = 0; i < 2000; ++i)
            std::this_thread::yield();
        // Set as the last step, so a Remove that did not wait would most likely find it still
        // false.
        finished = true;
        return false;
    };
    list.AddOnce(&slow);
    std::thread raiser([&] { list.Raise(1); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!entered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(entered);
    // Must come before Remove: Remove waits for the subscriber, which itself waits for this flag.
    // In the other order both would stand still until the ten-second deadline.
    removing = true;
    list.Remove(&slow);
    EXPECT_TRUE(finished) << "Remove returned while the subscriber was still running";
    raiser.join();
}

TEST(EventListDeathTest, AnEmptyFunctionObjectIsFatalWhenRaised)
{
    // The threadsafe style runs the death test in a freshly started copy of the binary instead of
    // a bare fork, which suits a program whose tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    List list;
    List::Subscriber empty;
    // Adding the empty function is accepted; the process ends only when the raise tries to call
    // it.
    list.AddOnce(&empty);
    EXPECT_DEATH(list.Raise(1), "empty function object");
}

}  // namespace
