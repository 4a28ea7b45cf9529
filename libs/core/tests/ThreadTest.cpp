/*
 * Exercises the per-thread name, id and sleep functions, the per-thread slots addressed by key,
 * and the subscriber list. The slot tests store addresses of dummy integers and log each
 * destructor call as a pair of value and number, so one comparison checks which destructor ran, on
 * what and in which order. Helper threads are joined before their results are compared, so those
 * checks need no lock. Slots set on the test's own thread are removed again, since that thread
 * goes on to run other tests.
 */
#include "core/SubscriberList.h"
#include "core/Thread.h"
#include "core/ThreadLocalSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using kor::hal::ThreadLocalSlots;

TEST(ThreadTest, NamesArePerThreadAndReachTheSystem)
{
    // A new thread starts with an empty name, and renaming it leaves the test runner's own thread
    // alone.
    std::thread([] {
        EXPECT_STREQ(kor::hal::GetThreadName(), "");
        // These 20 bytes exceed the 15 that the system name can hold beside its terminator, so the
        // system sees a cut name while GetThreadName returns all of it.
        kor::hal::SetThreadName("Kx5WorkerThread-long");
        EXPECT_STREQ(kor::hal::GetThreadName(), "Kx5WorkerThread-long");
        char system[32] = {};
        pthread_getname_np(pthread_self(), system, sizeof system);
        EXPECT_STREQ(system, "Kx5WorkerThread");

        // Both cuts fall on a character boundary: "é" is two bytes at 14 and 15.
        kor::hal::SetThreadName("Ping 012345678\xC3\xA9");
        // A plain cut at 15 bytes would keep only the first half of the last character, so 14
        // bytes remain.
        pthread_getname_np(pthread_self(), system, sizeof system);
        EXPECT_STREQ(system, "Ping 012345678");
        // 254 + 2 bytes is one more than the 255 that are kept, so the two-byte character is
        // dropped whole.
        std::string longName(254, 'a');
        longName += "\xC3\xA9";
        kor::hal::SetThreadName(longName.c_str());
        EXPECT_EQ(std::string(kor::hal::GetThreadName()), std::string(254, 'a'));
        // The temporary string is gone after this statement, so the name read next has to be a
        // stored copy.
        kor::hal::SetThreadName(std::string(300, 'b').c_str());
        EXPECT_EQ(std::strlen(kor::hal::GetThreadName()), 255u);
    }).join();
}

TEST(ThreadTest, MainThreadIsTheOneThatRanStaticInitialisation)
{
    EXPECT_TRUE(kor::hal::IsMainThread());
    std::uint64_t mainId = kor::hal::GetCurrentThreadId();
    EXPECT_NE(mainId, 0u);
    std::thread([mainId] {
        EXPECT_FALSE(kor::hal::IsMainThread());
        EXPECT_NE(kor::hal::GetCurrentThreadId(), mainId);
    }).join();
}

TEST(ThreadTest, SleepLastsAtLeastTheRequestedTime)
{
    // Only a lower bound is checked, because the scheduler may wake a thread late; the calls with
    // 0 and 99 merely have to return.
    auto start = std::chrono::steady_clock::now();
    kor::hal::SleepNanoseconds(0);
    kor::hal::SleepNanoseconds(99);
    constexpr std::uint64_t kSleep = 300000;
    kor::hal::SleepNanoseconds(kSleep);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::nanoseconds(kSleep));
}

// Each thread gets its own log, so a call is seen here only if Set runs the destructor on the
// calling thread.
std::vector<std::pair<void*, int>>& DestroyLog()
{
    thread_local std::vector<std::pair<void*, int>> log;
    return log;
}

// Only the addresses matter; the integers are never read or written.
int g_values[8];
// The number tells the destructor stored with the old value (1) from the one passed to the later
// Set (2).
void RecordFirst(void* value) { DestroyLog().push_back({value, 1}); }
void RecordSecond(void* value) { DestroyLog().push_back({value, 2}); }

TEST(ThreadLocalSlotsTest, SetRules)
{
    struct Case {
        const char* name;
        void* initial;                         // stored first (with RecordFirst) unless null
        void* value;                           // then Set(key, value, destructor)
        ThreadLocalSlots::Destructor destructor;
        void* expectedValue;
        std::vector<std::pair<void*, int>> expectedCalls;
    };
    void* a = &g_values[0];
    void* b = &g_values[1];
    const Case cases[] = {
        {"null on a missing key changes nothing", nullptr, nullptr, &RecordSecond, nullptr, {}},
        {"value on a missing key is inserted", nullptr, a, &RecordSecond, a, {}},
        {"new value destroys the old one with the given destructor", a, b, &RecordSecond, b, {{a, 2}}},
        {"new value without destructor replaces silently", a, b, nullptr, b, {}},
        {"the stored value again is not destroyed", a, a, &RecordSecond, a, {}},
        {"null with destructor destroys and removes", a, nullptr, &RecordSecond, nullptr, {{a, 2}}},
        {"null without destructor removes only", a, nullptr, nullptr, nullptr, {}},
    };
    // The address of this variable is the key; its content plays no part.
    const char key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.initial)
            ThreadLocalSlots::Set(&key, c.initial, &RecordFirst);
        // Drops whatever the setup logged, so that only the Set under test is compared.
        DestroyLog().clear();
        ThreadLocalSlots::Set(&key, c.value, c.destructor);
        EXPECT_EQ(ThreadLocalSlots::Get(&key), c.expectedValue);
        EXPECT_EQ(DestroyLog(), c.expectedCalls);
        // Null without a destructor removes the entry silently, so the next row, which shares the
        // key, starts from a missing one.
        ThreadLocalSlots::Set(&key, nullptr, nullptr);
        EXPECT_EQ(ThreadLocalSlots::Get(&key), nullptr);
    }
}

TEST(ThreadLocalSlotsTest, ValuesArePerThread)
{
    const char key = 0;
    ThreadLocalSlots::Set(&key, &g_values[0], nullptr);
    std::thread([&key] {
        EXPECT_EQ(ThreadLocalSlots::Get(&key), nullptr);
        ThreadLocalSlots::Set(&key, &g_values[1], nullptr);
        EXPECT_EQ(ThreadLocalSlots::Get(&key), &g_values[1]);
    }).join();
    EXPECT_EQ(ThreadLocalSlots::Get(&key), &g_values[0]);
    // The key is a local whose address may be reused, so its entry must not outlive the test on
    // this thread.
    ThreadLocalSlots::Set(&key, nullptr, nullptr);
}

// At thread end the entries are destroyed in ascending key order; entries without a destructor
// get no call; a destructor may still read the later entries, and a value set while the map is
// torn down is destroyed at once instead of being kept.
TEST(ThreadLocalSlotsTest, ThreadEndDestroysInAscendingKeyOrder)
{
    // Keys are elements of one array, so their addresses ascend with the index although their
    // contents are equal. Keys and results are static so that the lambdas reach them without
    // captures.
    static const char keys[5] = {};
    // The thread-local log would not do here, as the calls happen on the ending thread and are
    // checked on another.
    static std::vector<std::pair<void*, int>> calls;
    static void* seenDuringTeardown = nullptr;
    calls.clear();
    std::thread([] {
        // Insertion order is 3, 0, 2, 1, so a teardown in insertion order would not pass.
        ThreadLocalSlots::Set(&keys[3], &g_values[3], [](void* v) { calls.push_back({v, 3}); });
        ThreadLocalSlots::Set(&keys[0], &g_values[0], [](void* v) {
            calls.push_back({v, 0});
            seenDuringTeardown = ThreadLocalSlots::Get(&keys[3]);
            ThreadLocalSlots::Set(&keys[4], &g_values[4], [](void* late) { calls.push_back({late, 4}); });
        });
        ThreadLocalSlots::Set(&keys[2], &g_values[2], nullptr);
        ThreadLocalSlots::Set(&keys[1], &g_values[1], [](void* v) { calls.push_back({v, 1}); });
    }).join();
    // The value for key 4 is set inside the destructor of key 0 and so comes right after it, ahead
    // of 1 and 3; key 2 has no destructor and leaves no trace.
    const std::vector<std::pair<void*, int>> expected = {
        {&g_values[0], 0}, {&g_values[4], 4}, {&g_values[1], 1}, {&g_values[3], 3}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(seenDuringTeardown, &g_values[3]);
}

TEST(SubscriberListTest, AddOnceAndRemoveKeepOrder)
{
    int s[4];
    kor::SubscriberList<int> list;
    list.AddOnce(&s[0]);
    list.AddOnce(&s[1]);
    // A repeated add neither duplicates the pointer nor moves it to the end.
    list.AddOnce(&s[0]);
    list.AddOnce(&s[2]);
    list.AddOnce(&s[3]);
    EXPECT_EQ(list.GetSubscribers(), (std::vector<int*>{&s[0], &s[1], &s[2], &s[3]}));
    list.Remove(&s[1]);
    // Only its address is used, to show that removing an unknown pointer changes nothing.
    int absent;
    list.Remove(&absent);
    EXPECT_EQ(list.GetSubscribers(), (std::vector<int*>{&s[0], &s[2], &s[3]}));
}

TEST(SubscriberListTest, ConcurrentAddAndRemove)
{
    kor::SubscriberList<int> list;
    int subscribers[8];
    std::vector<std::thread> threads;
    // Each thread works on two pointers of its own: t ends every round removed, while 4 + t stays
    // from the first round on and its later adds have no effect. Whatever the interleaving,
    // exactly the last four remain.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&list, &subscribers, t] {
            for (int round = 0; round < 200; ++round) {
                list.AddOnce(&subscribers[t]);
                list.AddOnce(&subscribers[4 + t]);
                list.Remove(&subscribers[t]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    auto result = list.GetSubscribers();
    // The order of the survivors depends on which thread added first, so it is removed from the
    // comparison.
    std::sort(result.begin(), result.end());
    EXPECT_EQ(result, (std::vector<int*>{&subscribers[4], &subscribers[5], &subscribers[6], &subscribers[7]}));
}

}  // namespace
