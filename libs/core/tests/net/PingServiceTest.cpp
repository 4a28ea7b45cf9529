/*
 * Tests the ping service, which answers from a table and lets worker threads fill it, mostly with
 * a fake echo and a manual clock. The first GetResult for an address returns false and queues it;
 * a worker echoes it, and a later call returns the result. The fake's gate holds workers inside an
 * echo so that states in between can be observed, and its records show the order and the
 * parallelism. Make must come before any use of the service. The last test sends real echoes to
 * the loopback addresses.
 */
#include "core/net/PingService.h"

#include "Loopback.h"
#include "core/testing/ManualWorkerClock.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kor::core::testing::ManualWorkerClock;
using kor::hal::PingResult;
using kor::hal::PingService;
using kor::hal::SocketAddress;
using kor::test::WaitUntil;

// The text must parse: the optional is dereferenced without a check.
SocketAddress Address(const char* text)
{
    return *SocketAddress::FromText(text);
}

// An echo that answers with `rtt`, holding each echo while the gate is closed; it records the
// order of the addresses and how many echoes run at once. Shared so that it outlives workers.
struct FakeEcho {
    // Guards every field below, including rtt once workers may be running.
    std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    int32_t rtt = 12;
    std::vector<SocketAddress> order;
    int inFlight = 0;
    int maxInFlight = 0;

    void SetOpen(bool value)
    {
        std::lock_guard guard(lock);
        open = value;
        opened.notify_all();
    }
    int InFlight()
    {
        std::lock_guard guard(lock);
        return inFlight;
    }
    // Counts echoes begun, not finished, so tests that need the results also wait for AllDone or
    // GetResult.
    size_t Count()
    {
        std::lock_guard guard(lock);
        return order.size();
    }

    static kor::hal::EchoFunction Function(const std::shared_ptr<FakeEcho>& echo)
    {
        return [echo](const SocketAddress& address, int32_t timeoutMs) {
            // The value Make passes in has to reach the echo function unchanged.
            EXPECT_EQ(timeoutMs, 1000);
            std::unique_lock guard(echo->lock);
            echo->order.push_back(address);
            echo->maxInFlight = std::max(echo->maxInFlight, ++echo->inFlight);
            // Waiting releases the lock, so other workers can enter and raise inFlight while this
            // one is held.
            echo->opened.wait(guard, [&] { return echo->open; });
            --echo->inFlight;
            return echo->rtt;
        };
    }
};

class PingServiceTest : public testing::Test {
protected:
    // The gate opens before Shutdown because a worker held in the fake echo could not end
    // otherwise. Waiting for zero threads keeps workers from running on into the next test.
    void TearDown() override
    {
        if (!service)
            return;
        echo->SetOpen(true);
        service->Shutdown();
        EXPECT_TRUE(WaitUntil([&] { return service->GetRunningThreads() == 0; }));
    }

    // Separate from construction, so a test can first set up the fake, for example its rtt, before
    // any worker exists.
    void Make()
    {
        service = kor::net::MakePinger(1000, FakeEcho::Function(echo), clock);
    }

    bool Result(const char* text, PingResult& out) { return service->GetResult(Address(text), out); }

    std::shared_ptr<FakeEcho> echo = std::make_shared<FakeEcho>();
    std::shared_ptr<ManualWorkerClock> clock = std::make_shared<ManualWorkerClock>();
    std::shared_ptr<PingService> service;
};

TEST(SocketAddressTest, PingTableOrder)
{
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Rows are tested in both directions where the order is strict, and an address against itself
    // must not be less, as sorting requires.
    const Case cases[] = {
        {"255.255.255.255", "::", true},      // every IPv4 before any IPv6
        {"::", "255.255.255.255", false},
        {"2.0.0.1", "1.0.0.2", true},         // the last byte weighs most
        {"1.0.0.2", "2.0.0.1", false},
        {"10.0.0.1", "10.0.0.1", false},
        {"::1", "::2", true},
        {"100::", "1::", true},               // words read little-endian: 0x0001 < 0x0100
        {"1::", "100::", false},
        {"0:1::", "1::", true},               // the first word decides first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(kor::hal::AddressLess(Address(c.a), Address(c.b)), c.less);
    }
    // A mapped address keeps its IPv6 form instead of collapsing to plain IPv4, and three parts
    // are not accepted as an IPv4 address.
    EXPECT_EQ(Address("::ffff:1.2.3.4").ToString(), "::ffff:1.2.3.4");
    EXPECT_FALSE(SocketAddress::FromText("1.2.3").has_value());
}

TEST_F(PingServiceTest, ResultsArriveAndAreNotQueuedTwice)
{
    Make();
    echo->SetOpen(false);
    PingResult result;
    EXPECT_FALSE(Result("127.0.0.1", result));
    // Waits until the worker is inside the echo, so the next GetResult meets an address that is
    // neither queued nor answered.
    ASSERT_TRUE(WaitUntil([&] { return echo->InFlight() == 1; }));
    EXPECT_FALSE(Result("127.0.0.1", result));  // under echo
    EXPECT_FALSE(service->AllDone());
    echo->SetOpen(true);
    ASSERT_TRUE(WaitUntil([&] { return Result("127.0.0.1", result); }));
    EXPECT_EQ(result.rttMs, 12);
    EXPECT_EQ(result.echoFailed, 0);
    EXPECT_EQ(result.address.ToString(), "127.0.0.1");
    EXPECT_TRUE(service->AllDone());
    // Polling GetResult many times still led to a single echo.
    EXPECT_EQ(echo->Count(), 1u);
}

TEST_F(PingServiceTest, FailedEchoAnswersMinusOne)
{
    echo->rtt = -1;
    Make();
    PingResult result;
    // The first call only queues the address, so its return value is ignored.
    Result("::1", result);
    ASSERT_TRUE(WaitUntil([&] { return Result("::1", result); }));
    EXPECT_EQ(result.rttMs, -1);
    EXPECT_EQ(result.echoFailed, 1);
}

TEST_F(PingServiceTest, ResetAllKeepsOldResultsUntilNewOnesArrive)
{
    Make();
    PingResult result;
    Result("127.0.0.1", result);
    ASSERT_TRUE(WaitUntil([&] { return Result("127.0.0.1", result); }));
    EXPECT_TRUE(service->AllDone());

    // With the gate shut the new round cannot finish, which leaves time to look at the table
    // halfway through.
    echo->SetOpen(false);
    {
        // The worker from the first round may still be alive, so rtt is changed under the lock.
        std::lock_guard guard(echo->lock);
        echo->rtt = 30;
    }
    service->ResetAll();
    EXPECT_FALSE(service->AllDone());
    ASSERT_TRUE(WaitUntil([&] { return echo->InFlight() == 1; }));
    EXPECT_FALSE(service->AllDone());
    // The new echo is running, yet the old 12 ms is still handed out; 30 replaces it only when the
    // echo returns.
    ASSERT_TRUE(Result("127.0.0.1", result));
    EXPECT_EQ(result.rttMs, 12);

    echo->SetOpen(true);
    ASSERT_TRUE(WaitUntil([&] { return service->AllDone(); }));
    ASSERT_TRUE(Result("127.0.0.1", result));
    EXPECT_EQ(result.rttMs, 30);
}

TEST_F(PingServiceTest, ANewRoundEchoesIPv4BeforeIPv6)
{
    Make();
    PingResult result;
    for (const char* text : {"::1", "2.0.0.1", "fe80::1", "1.0.0.2", "1.0.0.1"})
        Result(text, result);
    // Both conditions are needed: the count rises when an echo starts, and AllDone covers the
    // results still to come. The order of this round is not checked, since several workers may
    // share it.
    ASSERT_TRUE(WaitUntil([&] { return echo->Count() == 5 && service->AllDone(); }));
    // A worker notes when it fell idle just after its last result: time moves on until every
    // worker has seen itself idle for long enough.
    ASSERT_TRUE(WaitUntil([&] {
        // One large step could come before a worker has noted its idle time, and that worker would
        // then stay. Repeating the step in the loop catches it on a later pass.
        clock->AdvanceMs(PingService::kIdleExitMs + 1);
        return service->GetRunningThreads() == 0;
    }));

    // A new round starts one worker (no second one while it has not begun), which goes through
    // the table in its order.
    service->ResetAll();
    // Ten echoes are the five of the first round plus five new ones; a single worker makes their
    // order predictable.
    ASSERT_TRUE(WaitUntil([&] { return echo->Count() == 10 && service->AllDone(); }));
    EXPECT_EQ(service->GetRunningThreads(), 1);
    std::vector<std::string> round;
    for (size_t i = 5; i < 10; ++i)
        round.push_back(echo->order[i].ToString());
    EXPECT_EQ(round, (std::vector<std::string>{"1.0.0.1", "2.0.0.1", "1.0.0.2", "::1", "fe80::1"}));
}

TEST_F(PingServiceTest, WorkerEndsAfterFiveIdleSeconds)
{
    Make();
    PingResult result;
    Result("127.0.0.1", result);
    ASSERT_TRUE(WaitUntil([&] { return Result("127.0.0.1", result); }));
    ASSERT_EQ(service->GetRunningThreads(), 1);

    // The worker idles in a wait; after exactly 5000 ms it has looked at the time and waits again.
    ASSERT_TRUE(clock->WaitForBlocked(1));
    // Read before the clock moves, so that the worker's next wait can be told from the one it is
    // in now.
    const uint64_t entries = clock->GetWaitEntries();
    clock->AdvanceMs(PingService::kIdleExitMs);
    ASSERT_TRUE(clock->WaitForBlocked(entries + 1));
    EXPECT_EQ(service->GetRunningThreads(), 1);  // exactly 5000 ms is not yet more than 5000

    // The idle time is now 5001 ms, the first value past the limit, and the worker ends.
    clock->AdvanceMs(1);
    EXPECT_TRUE(WaitUntil([&] { return service->GetRunningThreads() == 0; }));

    // Asking again starts a new worker.
    EXPECT_FALSE(Result("127.0.0.2", result));
    EXPECT_TRUE(WaitUntil([&] { return Result("127.0.0.2", result); }));
}

TEST_F(PingServiceTest, ManyAddressesUseAtMostSixteenWorkers)
{
    Make();
    echo->SetOpen(false);
    PingResult result;
    constexpr int kAddresses = 300;  // more than the pending pool holds
    // Spreads the index over two bytes to keep all addresses distinct: 299 becomes 10.0.1.43.
    auto text = [](int i) { return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    // While the workers are all busy, each new address asks for one more, up to the cap.
    for (int i = 0; i < kAddresses; ++i) {
        EXPECT_FALSE(service->GetResult(Address(text(i).c_str()), result));
        // Waiting after each request makes sure the new worker has begun before the next address
        // is asked for; a worker not yet begun would keep another from starting. With a cap of 16,
        // i = 4 expects 5 echoes and i = 20 expects 16.
        if (i < 2 * PingService::kMaxThreads) {
            ASSERT_TRUE(WaitUntil([&] { return echo->InFlight() == std::min(i + 1, PingService::kMaxThreads); }));
        }
    }
    EXPECT_EQ(service->GetRunningThreads(), PingService::kMaxThreads);
    echo->SetOpen(true);
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < kAddresses; ++i) {
            if (!service->GetResult(Address(text(i).c_str()), result))
                return false;
        }
        return true;
    }));
    // Exactly one echo for each address, although the loop above may have asked for each many
    // times.
    EXPECT_EQ(echo->Count(), size_t(kAddresses));
    std::lock_guard guard(echo->lock);
    EXPECT_EQ(echo->maxInFlight, PingService::kMaxThreads);
}

TEST_F(PingServiceTest, ShutdownRefusesAndStopsWorkers)
{
    Make();
    PingResult result;
    Result("127.0.0.1", result);
    ASSERT_TRUE(WaitUntil([&] { return Result("127.0.0.1", result); }));
    service->Shutdown();
    // After Shutdown even a result already in the table is refused, and a new address is not
    // queued: the echo count stays at 1.
    EXPECT_FALSE(Result("127.0.0.1", result));
    EXPECT_FALSE(Result("127.0.0.3", result));
    EXPECT_TRUE(WaitUntil([&] { return service->GetRunningThreads() == 0; }));
    EXPECT_EQ(echo->Count(), 1u);
}

// Finds out whether this process may open an echo socket at all. Raw sockets usually need a
// privilege and datagram ones depend on system settings, so either one is enough.
bool CanOpenEchoSocket(int family, int protocol)
{
    for (int type : {SOCK_RAW, SOCK_DGRAM}) {
        int fd = ::socket(family, type, protocol);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

TEST(IcmpEchoTest, LoopbackAnswersWhenEchoSocketsArePermitted)
{
    struct Case {
        const char* address;
        int family;
        int protocol;
    };
    const Case cases[] = {{"127.0.0.1", AF_INET, IPPROTO_ICMP}, {"::1", AF_INET6, IPPROTO_ICMPV6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The echo is sent whether or not sockets are permitted: without permission it must answer
        // -1 rather than a time.
        int32_t rtt = kor::hal::SendIcmpEcho(Address(c.address), 2000);
        if (CanOpenEchoSocket(c.family, c.protocol)) {
            EXPECT_GE(rtt, 0);
            EXPECT_LT(rtt, 2000);
        } else {
            EXPECT_EQ(rtt, -1);
        }
    }
}

}  // namespace
