// Threads that libraries start with small stacks: the audio output's runs on 64 KiB, and the
// thread-local storage of everything linked into the client sits on that stack too. A thread
// with such a stack must start and use the pools.
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>

namespace kor::apptest {
namespace {

struct SmallStackRecord {
    std::int32_t value = 0;
};

}  // namespace
}  // namespace kor::apptest

KOR_OBJECT_POOL_TRAITS(kor::apptest::SmallStackRecord, 16, true);

namespace kor::apptest {
namespace {

void* MakeAndReleasePooled(void* made)
{
    shared_ptr<SmallStackRecord> record = ObjectPool<SmallStackRecord>::MakeShared();
    *static_cast<bool*>(made) = static_cast<bool>(record);
    return nullptr;
}

TEST(SmallStackThreadTest, AThreadOnTheAudioOutputsStackStartsAndUsesThePools)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    bool made = false;
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, &MakeAndReleasePooled, &made);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0) << "a 64 KiB stack cannot hold the program's thread-local storage";
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_TRUE(made);
}

}  // namespace
}  // namespace kor::apptest
