#include "ClientHarness.h"

#include "content/testing/FaultProxy.h"
#include "core/testing/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kor::Kx5ContentClient;
using kor::content::testing::ContentWorld;
using kor::content::testing::FakeContentServer;
using kor::content::testing::FaultProxy;
using kor::content::testing::HandClockedClient;
using kor::content::testing::MakeDefaultWorld;
using Fault = FaultProxy::Fault;

constexpr std::uint64_t kNsPerMs = kor::core::testing::ManualWorkerClock::kNsPerMs;

const ContentWorld& FaultWorld()
{
    static const ContentWorld world = MakeDefaultWorld();
    return world;
}

// Bytes from the server: the handshake reply (1), the master index's block header (5), its
// container header (5); a little into the container's data is the signed part.
constexpr std::uint64_t kIntoMasterIndex = 1 + 5 + 5 + 12;

struct FaultCase {
    const char* name;
    Fault fault;
    std::uint64_t count;
    // What the give-up reason says of the last failure, and what the log lines say was expected.
    const char* last;
    const char* logged;
    // The longest a start may take against this fault before it ends with its reason (hand time).
    std::uint64_t boundMs;
};

// Attempts (and asks for a refused master index) back off 1, 2 and 4 s; a silent server has 10 s
// to answer the handshake; an accepted connection is given up after 30 s without data. The bounds
// leave up to 3 s for the answers that do come.
const FaultCase kCases[] = {
    {"refused", Fault::Refuse, 0, "(last: no connection could be made)", "no connection could be made", 8'000},
    {"accepted and silent", Fault::Silence, 0, "(last: the server did not answer the handshake)",
     "no handshake reply within 10000 ms", 4 * 10'000 + 8'000},
    {"stalled mid-answer", Fault::Stall, kIntoMasterIndex,
     "(last: the connection was lost before any answer was whole)",
     "no data for 30000 ms while waiting for the master index", 4 * 30'000 + 8'000},
    {"random bytes", Fault::RandomBytes, 1, "(last: the connection was lost before any answer was whole)",
     "that no request waits for, while waiting for the master index", 10'000},
    {"a flipped bit", Fault::FlipBit, kIntoMasterIndex, "the master index was refused 4 times in a row",
     "master index of", 10'000},
};

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& a, const std::string& b)
{
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        // The client's give-up line repeats the last failure; only the failures' own lines count.
        return line.find(a) != std::string::npos && line.find(b) != std::string::npos &&
               line.find("gives up") == std::string::npos;
    }));
}

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectionFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    // Bounds of minutes in ticks of 50 ms. After each tick the clock stands still while bytes move
    // through the proxy (a millisecond at least, and for as long as the count changes), so that
    // an answer on its way is not taken for silence.
    void Pace(HandClockedClient& h)
    {
        h.stepMs = 50;
        h.settle = [this] {
            for (int slice = 0; slice < kSettleSlices; ++slice) {
                const std::uint64_t moved = proxy.GetMovedBytes();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (proxy.GetMovedBytes() == moved)
                    break;
            }
        };
    }
    static constexpr int kSettleSlices = 100;

    void SetUp() override
    {
        server.Serve(FaultWorld());
        ASSERT_TRUE(proxy.IsListening());
    }

    // Every answer for the master index, its block header included: a flipped bit recurs in each.
    const std::uint64_t kMasterAnswerBytes = 5 + FaultWorld().masterIndex.size();
    FakeContentServer server;
    FaultProxy proxy{server.GetStreamAddress()};
};

// A fault that stays: the start ends with its reason within the fault's bound, every failed
// connection or refused answer has its log line naming the server and what was expected, and the
// transport stops trying.
TEST_P(ConnectionFaultTest, AFaultThatStaysEndsTheStartWithinItsBound)
{
    const FaultCase& c = GetParam();
    proxy.SetFault(c.fault, c.count, 3, kMasterAnswerBytes);
    HandClockedClient h(proxy.GetAddress(), proxy.GetAddress());
    Pace(h);
    auto& log = kor::core::testing::CapturedLog::Start();
    const std::uint64_t startNs = h.clock.GetNow();
    ASSERT_TRUE(h.TickFor(c.boundMs, [&] { return !h.client->GetGiveUpReason().empty(); }))
        << "no end within " << c.boundMs << " ms";
    const std::vector<std::string> lines = log.Take();
    EXPECT_LE(h.clock.GetNow() - startNs, c.boundMs * kNsPerMs);
    const std::string& reason = h.client->GetGiveUpReason();
    EXPECT_EQ(reason.rfind("content server " + proxy.GetAddress() + ": ", 0), 0u) << reason;
    EXPECT_NE(reason.find(c.last), std::string::npos) << reason;
    EXPECT_EQ(CountLines(lines, proxy.GetAddress(), c.logged), Kx5ContentClient::kStartAttempts)
        << "one line per failure";
    // The shell shows the connection error for what ended the start.
    EXPECT_GE(h.client->GetConnectionAttempts(), Kx5ContentClient::kStartAttempts);
    // An attempt the worker began before the client's end reached it may still be accepted; a
    // transport that kept trying would make at least two more in 20 s (its back-off is at most 8 s).
    const std::int32_t accepted = proxy.GetAcceptedCount();
    h.TickFor(20'000);
    EXPECT_LE(proxy.GetAcceptedCount(), accepted + 1) << "no attempt after giving up";
}

// A fault that clears after the first failure: the client tries again and the content loads.
TEST_P(ConnectionFaultTest, AFaultThatClearsLoadsOnTheNextAttempt)
{
    const FaultCase& c = GetParam();
    proxy.SetFault(c.fault, c.count, 3, kMasterAnswerBytes);
    HandClockedClient h(proxy.GetAddress(), proxy.GetAddress());
    Pace(h);
    ASSERT_TRUE(h.TickFor(c.boundMs, [&] {
        return h.client->GetConnectionAttempts() > 0 || h.client->GetMasterRefusals() > 0;
    }));
    proxy.SetFault(Fault::None);
    const kor::Kx5MasterIndex* master = nullptr;
    // A connection opened before the fault cleared may still carry it: it ends as the fault does.
    ASSERT_TRUE(h.TickFor(c.boundMs, [&] { return h.client->GetMasterIndex(master).IsReady(); }));
    EXPECT_EQ(h.client->GetGiveUpReason(), "");
    EXPECT_EQ(h.client->GetMasterRefusals(), 0u);
    EXPECT_EQ(master->GetHighestArchiveId(), static_cast<std::int32_t>(FaultWorld().archives.rbegin()->first));
}

INSTANTIATE_TEST_SUITE_P(Faults, ConnectionFaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             std::string name = info.param.name;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

}  // namespace
