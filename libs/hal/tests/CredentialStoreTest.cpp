/*
 * Checks that the session and fake credential stores behave alike, then what is particular to
 * each, and tests the helpers that wipe text and produce random bytes. ExerciseStore holds the
 * shared expectations and leaves "bob" and "carol" stored, which the fake's test builds on.
 */
#include "hal/platform/CredentialStore.h"
#include "hal/platform/RandomBytes.h"
#include "hal/testing/FakeCredentialStore.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace kor::hal {
namespace {

// The behaviour every store shares, run on the session store and the fake.
void ExerciseStore(CredentialStore& store)
{
    EXPECT_EQ(store.Load("alice"), std::nullopt);
    EXPECT_TRUE(store.Save("alice", "first"));
    EXPECT_TRUE(store.Save("bob", "other"));
    EXPECT_TRUE(store.Save("alice", "second"));
    EXPECT_EQ(store.Load("alice"), "second");
    // Account names are case-sensitive.
    EXPECT_EQ(store.Load("Alice"), std::nullopt);
    EXPECT_TRUE(store.Erase("alice"));
    // Erasing an account that is no longer there still counts as success.
    EXPECT_TRUE(store.Erase("alice"));
    EXPECT_EQ(store.Load("alice"), std::nullopt);
    EXPECT_EQ(store.Load("bob"), "other");
    // An empty password is a password.
    EXPECT_TRUE(store.Save("carol", ""));
    // An empty password loads as an empty string, distinct from the nullopt of an unknown account.
    EXPECT_EQ(store.Load("carol"), "");
}

TEST(CredentialStoreTest, SessionStoreKeepsPasswordsPerAccountForTheProcess)
{
    SessionCredentialStore store;
    ExerciseStore(store);
    EXPECT_FALSE(store.IsPersistent());
}

TEST(CredentialStoreTest, FakeRecordsCallsAndFailsOnRequest)
{
    FakeCredentialStore store;
    ExerciseStore(store);
    store.FailSaves(true);
    EXPECT_FALSE(store.Save("dave", "pw"));
    EXPECT_EQ(store.Peek("dave"), std::nullopt);
    // "bob" is still stored from ExerciseStore, so the nullopt below comes from the requested
    // failure and not from a missing entry.
    store.FailLoads(true);
    EXPECT_EQ(store.Load("bob"), std::nullopt);
    const auto calls = store.GetCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), (FakeCredentialStore::Call{FakeCredentialStore::Op::Load, "alice"}));
    // A load that was made to fail is recorded like any other.
    EXPECT_EQ(calls.back(), (FakeCredentialStore::Call{FakeCredentialStore::Op::Load, "bob"}));
}

// Each thread keeps to its own account, so the final values are predictable although the store is
// shared. The last erase falls at i = 196 (7 * 28), and the saves of 197 to 199 follow it, leaving
// "199".
TEST(CredentialStoreTest, SessionStoreIsSafeAcrossThreads)
{
    SessionCredentialStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            const std::string account = "user" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                store.Save(account, std::to_string(i));
                store.Load(account);
                if (i % 7 == 0)
                    store.Erase(account);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(store.Load("user" + std::to_string(t)), "199");
}

TEST(CredentialStoreTest, WipeTextZeroesAndEmpties)
{
    std::string text(64, 'x');
    // Taken before the wipe, because afterwards the string is empty and its size no longer covers
    // the old characters.
    const char* bytes = text.data();
    WipeText(text);
    EXPECT_TRUE(text.empty());
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(RandomBytesTest, FillsLargeAndEmptyRequests)
{
    // A null pointer is accepted when no bytes are asked for.
    EXPECT_TRUE(GetRandomBytes(nullptr, 0));
    // Two 4 KiB draws: the chance that either is all zeros or that they match is nil, so a source
    // that never wrote or always writes the same bytes fails here.
    std::vector<std::uint8_t> first(4096, 0);
    std::vector<std::uint8_t> second(4096, 0);
    ASSERT_TRUE(GetRandomBytes(first.data(), first.size()));
    ASSERT_TRUE(GetRandomBytes(second.data(), second.size()));
    EXPECT_NE(first, second);
    EXPECT_NE(first, std::vector<std::uint8_t>(4096, 0));
    // The tail of an odd-sized request is written too.
    std::array<std::uint8_t, 37> odd{};
    int nonZeroTail = 0;
    // A random last byte is zero once in 256 draws, so one round could fail by chance; eight zeros
    // in a row have odds of 1 in 2^64.
    for (int round = 0; round < 8; ++round) {
        odd.fill(0);
        ASSERT_TRUE(GetRandomBytes(odd.data(), odd.size()));
        nonZeroTail += odd[36] != 0;
    }
    EXPECT_GT(nonZeroTail, 0);
}

}  // namespace
}  // namespace kor::hal
