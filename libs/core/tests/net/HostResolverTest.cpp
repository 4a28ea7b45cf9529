/*
 * Tests the host lookup cache with a fake resolve function, and the real resolve function with
 * numeric or malformed text, so no name server is needed. In the cache tests Resolve asks for a
 * lookup, a resolver thread runs the fake, and the test polls Find until the state changes. The
 * fake's counters show how often and how widely in parallel it was called, and its gate can hold
 * threads inside a lookup. Expiry is driven by a manual clock instead of real waiting.
 */
#include "core/net/HostResolver.h"

#include "Loopback.h"
#include "core/testing/ManualWorkerClock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using kor::core::testing::ManualWorkerClock;
using kor::hal::HostResolver;
using kor::hal::ResolvedAddress;
using kor::hal::SocketAddress;
using kor::test::WaitUntil;
using State = HostResolver::LookupState;

// A resolve function that counts its calls and answers 10.0.0.<n> for "host<n>:..." (no network).
struct FakeLookups {
    // Counts lookups when they start, so a lookup held at the gate is already included.
    std::atomic<int> calls{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    // Guards gateOpen only; the counters are atomic and are read without it.
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool gateOpen = true;

    void Close()
    {
        std::lock_guard lock(gateLock);
        gateOpen = false;
    }
    void Open()
    {
        std::lock_guard lock(gateLock);
        gateOpen = true;
        // Every held lookup has to go on, so one notification would not be enough.
        gateOpened.notify_all();
    }

    // The resolver's threads live for the rest of the process and keep this alive with them.
    static HostResolver::ResolveFunction Function(std::shared_ptr<FakeLookups> self)
    {
        // The lambda holds its own shared_ptr, so a thread still inside a lookup after the test
        // has returned finds the counters and the gate alive.
        return [self](const std::string& hostPort, std::vector<ResolvedAddress>& list, int32_t*) {
            FakeLookups* fake = self.get();
            fake->calls.fetch_add(1);
            int now = fake->inFlight.fetch_add(1) + 1;
            int seen = fake->maxInFlight.load();
            // Raises the maximum without a lock. A failed exchange reloads seen: with now = 5 and
            // seen = 3, if another thread stores 6 first, seen becomes 6 and the loop ends without
            // lowering it.
            while (now > seen && !fake->maxInFlight.compare_exchange_weak(seen, now)) {
            }
            {
                std::unique_lock lock(fake->gateLock);
                // The predicate lets a thread pass at once when the gate is open, and sends it
                // back to waiting after a spurious wakeup.
                fake->gateOpened.wait(lock, [fake] { return fake->gateOpen; });
            }
            fake->inFlight.fetch_sub(1);
            // Any name without the prefix, such as "nowhere:80", fails and leaves the list empty.
            if (hostPort.rfind("host", 0) != 0)
                return false;
            ResolvedAddress a;
            a.address.bytes[0] = 10;
            // atoi stops at the colon, so "host7:443" yields 7 and the address 10.0.0.7.
            a.address.bytes[3] = static_cast<uint8_t>(std::atoi(hostPort.c_str() + 4));
            list.push_back(a);
            list.push_back(a);  // duplicates are kept
            return true;
        };
    }
};

TEST(HostResolverTest, SameHostTwiceIsLookedUpOnce)
{
    auto fake = std::make_shared<FakeLookups>();
    FakeLookups& lookups = *fake;
    auto resolver = HostResolver::Create(FakeLookups::Function(fake));
    EXPECT_EQ(resolver->Find("host7:443").state, State::Missing);
    resolver->Resolve("host7:443");
    // This may meet the first request still queued, running or finished; in each case it must not
    // cause a second call. The Resolve after the wait covers the finished case for certain.
    resolver->Resolve("host7:443");
    ASSERT_TRUE(WaitUntil([&] { return resolver->Find("host7:443").state == State::Resolved; }));
    resolver->Resolve("host7:443");
    HostResolver::Answer answer = resolver->Find("host7:443");
    ASSERT_EQ(answer.addresses.size(), 2u);
    EXPECT_EQ(answer.addresses[0].ToString(), "10.0.0.7");
    EXPECT_EQ(answer.addresses[1].ToString(), "10.0.0.7");
    EXPECT_EQ(lookups.calls.load(), 1);
    EXPECT_EQ(resolver->GetRunningThreads(), 1);
}

// A failure is remembered for a fixed time and then forgotten. The clock stands still unless
// advanced, so the failure's age is known exactly.
TEST(HostResolverTest, FailedLookupExpires)
{
    auto fake = std::make_shared<FakeLookups>();
    FakeLookups& lookups = *fake;
    auto clock = std::make_shared<ManualWorkerClock>();
    auto resolver = HostResolver::Create(FakeLookups::Function(fake), clock);
    resolver->Resolve("nowhere:80");
    ASSERT_TRUE(WaitUntil([&] { return resolver->Find("nowhere:80").state == State::Failed; }));
    resolver->Resolve("nowhere:80");
    // One millisecond short of the lifetime the failure still stands, and the Resolve just before
    // it has not repeated the lookup.
    clock->AdvanceMs(HostResolver::kFailedLifetimeMs - 1);
    EXPECT_EQ(resolver->Find("nowhere:80").state, State::Failed);
    EXPECT_EQ(lookups.calls.load(), 1);

    // The age now equals the lifetime, which already counts as expired.
    clock->AdvanceMs(1);
    EXPECT_EQ(resolver->Find("nowhere:80").state, State::Missing);
    resolver->Resolve("nowhere:80");
    ASSERT_TRUE(WaitUntil([&] { return resolver->Find("nowhere:80").state == State::Failed; }));
    EXPECT_EQ(lookups.calls.load(), 2);

    // Resolve alone also redoes an expired failure.
    clock->AdvanceMs(HostResolver::kFailedLifetimeMs);
    resolver->Resolve("nowhere:80");
    ASSERT_TRUE(WaitUntil([&] { return lookups.calls.load() == 3; }));
}

TEST(HostResolverTest, NeverMoreThreadsThanTheCap)
{
    auto fake = std::make_shared<FakeLookups>();
    FakeLookups& lookups = *fake;
    // The gate closes before the first request, so each thread stays in its lookup and the threads
    // add up to the cap.
    lookups.Close();
    auto resolver = HostResolver::Create(FakeLookups::Function(fake));
    constexpr int kHosts = 20;
    for (int i = 0; i < kHosts; ++i)
        resolver->Resolve("host" + std::to_string(i) + ":1");
    // The outcome is kept and asserted only after the gate opens; an assertion here would leave
    // the test with threads still blocked in the fake.
    bool allBusy = WaitUntil([&] { return lookups.inFlight.load() == HostResolver::kMaxThreads; });
    EXPECT_EQ(resolver->GetRunningThreads(), HostResolver::kMaxThreads);
    lookups.Open();
    ASSERT_TRUE(allBusy);

    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < kHosts; ++i) {
            if (resolver->Find("host" + std::to_string(i) + ":1").state != State::Resolved)
                return false;
        }
        return true;
    }));
    // One call for each host: those that waited for a free thread were neither dropped nor looked
    // up twice.
    EXPECT_EQ(lookups.calls.load(), kHosts);
    EXPECT_EQ(lookups.maxInFlight.load(), HostResolver::kMaxThreads);
    EXPECT_EQ(resolver->GetRunningThreads(), HostResolver::kMaxThreads);
    EXPECT_EQ(resolver->Find("host3:1").addresses[0].ToString(), "10.0.0.3");
}

TEST(ResolveHostTest, PortsOutsideTheRangeAreRefused)
{
    // The host is valid in every row, so only the port can cause the refusal. The rows cover zero,
    // above 65535, letters, nothing and a sign.
    for (const char* text : {"127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:x", "127.0.0.1:", "127.0.0.1:-5"}) {
        SCOPED_TRACE(text);
        std::vector<ResolvedAddress> list;
        int32_t error = 0;
        EXPECT_FALSE(kor::hal::ResolveHost(text, list, &error));
        EXPECT_EQ(error, kor::hal::kErrorInvalidPort);
        EXPECT_TRUE(list.empty());
    }
    std::vector<ResolvedAddress> list;
    int32_t error = 0;
    // An overlong text without a port must fail too; the error code is left open here.
    EXPECT_FALSE(kor::hal::ResolveHost(std::string(600, 'a'), list, &error));
    EXPECT_TRUE(list.empty());
}

TEST(ResolveHostTest, NumericHostsGiveEverySocketType)
{
    std::vector<ResolvedAddress> list;
    int32_t error = 0;
    // 65535 is the highest port accepted. The numeric host is also handed back as the host text.
    ASSERT_TRUE(kor::hal::ResolveHost("127.0.0.1:65535", list, &error));
    EXPECT_EQ(error, 0);
    EXPECT_GE(list.size(), 2u);  // stream and datagram at least
    for (const ResolvedAddress& a : list) {
        EXPECT_EQ(a.address.kind, SocketAddress::kIPv4);
        EXPECT_EQ(a.address.ToString(), "127.0.0.1");
        EXPECT_EQ(a.port, 65535);
        EXPECT_EQ(a.host, "127.0.0.1");
    }
}

}  // namespace
