/*
 * Tests fetching groups over HTTP at two levels. HttpFetcherTest drives the fetcher alone:
 * AddRequest queues, a Poll starts what is queued, the test finishes a transfer by hand, and the
 * next Poll passes the result to the handlers, which append to outcomes. Finishing a scripted
 * transfer notifies nobody, so its result shows only after another Poll. HttpWorkerTest sends
 * encoded messages to a worker connected to a fake server on the loopback, and reads the replies
 * the harness gathers.
 */
#include "WorkerHarness.h"

#include "content/kx5/Kx5HttpFetcher.h"
#include "core/testing/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using kor::Kx5BufferRef;
using kor::Kx5Expectation;
using kor::Kx5Failure;
using kor::Kx5HttpClient;
using kor::Kx5HttpFetcher;
using kor::Kx5HttpTransfer;
using kor::Kx5WorkerMessage;
using kor::content::testing::BuiltGroup;
using kor::content::testing::Bytes;
using kor::content::testing::GroupMessage;
using kor::content::testing::WithReserved;
using kor::content::testing::WorkerHarness;
using kor::content::testing::World;
namespace Kx5 = kor::Kx5;

// Transfers the test finishes by hand.
class ScriptedTransfer final : public Kx5HttpTransfer {
public:
    State GetState() const override { return state.load(); }
    std::int32_t GetStatusCode() const override { return status; }
    const std::string& GetContentType() const override { return contentType; }
    std::span<const std::uint8_t> GetBody() const override { return body; }
    std::uint64_t GetReceivedCount() const override { return received.load(); }

    // The state guards the plain fields below: they are written before it leaves Running and are
    // meant to be read after that.
    std::atomic<State> state{State::Running};
    std::atomic<std::uint64_t> received{0};
    std::int32_t status = 0;
    std::string contentType;
    Bytes body;
};

class ScriptedClient final : public Kx5HttpClient {
public:
    // Ownership goes to the caller while transfers keeps a bare pointer, valid only as long as the
    // caller keeps the transfer. The zeros are recorded but not appended, so the bodies given to
    // Finish carry their two trailing zero bytes themselves.
    std::unique_ptr<Kx5HttpTransfer> StartGet(const std::string& url, std::uint32_t zeros) override
    {
        urls.push_back(url);
        appended.push_back(zeros);
        auto transfer = std::make_unique<ScriptedTransfer>();
        transfers.push_back(transfer.get());
        return transfer;
    }
    void Finish(std::size_t i, std::int32_t status, std::string type, Bytes body)
    {
        transfers[i]->status = status;
        transfers[i]->contentType = std::move(type);
        transfers[i]->body = std::move(body);
        // Stored last, so that whoever sees the final state also sees the status, type and body
        // set above. A status of 400 or more ends as Failed, a lower one as Done.
        transfers[i]->state.store(status < 400 ? Kx5HttpTransfer::State::Done : Kx5HttpTransfer::State::Failed);
    }

    std::vector<std::string> urls;
    std::vector<std::uint32_t> appended;
    std::vector<ScriptedTransfer*> transfers;
};

struct Outcome {
    std::int32_t group;
    bool ok;
    Bytes data;
};

class HttpFetcherTest : public ::testing::Test {
protected:
    // Queues a request in archive 4 and returns whether the fetcher took it. Both handlers write
    // to outcomes, in the order in which the fetcher calls them.
    bool Add(std::int32_t group, std::int32_t crc = 0, std::int32_t version = 0)
    {
        auto onSuccess = [this](std::int32_t, std::int32_t g, Kx5BufferRef data, Kx5Expectation&, std::uint8_t) {
            outcomes.push_back({g, true, Bytes(data->Span().begin(), data->Span().end())});
        };
        auto onFailure = [this](std::int32_t, std::int32_t g, std::uint8_t, Kx5Failure) {
            outcomes.push_back({g, false, {}});
        };
        return fetcher.AddRequest(4, group, crc, version, 2, 1, onSuccess, onFailure, {}, 945, 1);
    }

    // Has to stay above fetcher: members are initialised in the order of declaration, and the
    // fetcher's initialiser reads client.
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    Kx5HttpFetcher fetcher{"http://content.test:8080", client};
    std::vector<Outcome> outcomes;
};

TEST_F(HttpFetcherTest, UrlCarriesSignedCrcAndVersion)
{
    EXPECT_EQ(Kx5HttpFetcher::FormatUrl("http://h:1", 255, 945, 255, 0, 0), "http://h:1/ms?m=0&a=255&k=945&g=255&c=0&v=0");
    // The checksum is printed as a signed number, so 0xFFFFFFFF appears as c=-1.
    ASSERT_TRUE(Add(70000, static_cast<std::int32_t>(0xFFFFFFFFu), 12));
    fetcher.Poll();
    ASSERT_EQ(client->urls.size(), 1u);
    EXPECT_EQ(client->urls[0], "http://content.test:8080/ms?m=0&a=4&k=945&g=70000&c=-1&v=12");
    EXPECT_EQ(client->appended[0], 2u);
}

TEST_F(HttpFetcherTest, TwentyRequestsAtMost)
{
    for (std::int32_t g = 0; g < 20; ++g)
        ASSERT_TRUE(Add(g));
    EXPECT_FALSE(Add(20));
    fetcher.Poll();
    EXPECT_EQ(client->urls.size(), 20u);
    EXPECT_FALSE(Add(20));  // running ones count as well
    // Finishing alone does not free the place; the Poll below collects the transfer, and then 19
    // are left and one more fits.
    client->Finish(0, 200, Kx5HttpFetcher::kContentType, {1, 2, 3, 0, 0});
    fetcher.Poll();
    EXPECT_TRUE(Add(20));
}

// Both requests are added before the first Poll, so the earlier one is still queued. It is dropped
// without a call to its handlers: one URL with c=2 and one outcome are left.
TEST_F(HttpFetcherTest, QueuedDuplicateReplacesTheEarlierRequest)
{
    ASSERT_TRUE(Add(7, 1));
    ASSERT_TRUE(Add(7, 2));
    fetcher.Poll();
    ASSERT_EQ(client->urls.size(), 1u);
    EXPECT_NE(client->urls[0].find("&c=2&"), std::string::npos);
    client->Finish(0, 200, Kx5HttpFetcher::kContentType, {9, 0, 0});
    fetcher.Poll();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].ok);
}

TEST_F(HttpFetcherTest, FinishedTransfersReachTheirHandlers)
{
    for (std::int32_t g = 0; g < 4; ++g)
        ASSERT_TRUE(Add(g));
    fetcher.Poll();
    client->Finish(0, 200, "application/octet-stream", {5, 6, 7, 0, 0});
    // A good status is not enough, the content type has to match too.
    client->Finish(1, 200, "text/html", {1, 0, 0});
    client->Finish(2, 500, "", {});
    // The type is compared as a whole: the right type followed by a parameter fails as well.
    client->Finish(3, 200, "application/octet-stream; charset=x", {1, 0, 0});
    fetcher.Poll();
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_EQ(outcomes[0].data, (Bytes{5, 6, 7, 0, 0}));
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_FALSE(outcomes[i].ok) << i;
    EXPECT_EQ(fetcher.GetCount(), 0u);
}

// A transfer that receives nothing for the idle bound (worker clock) is abandoned and fails, so that
// the client asks again; one that keeps receiving runs on. Every failure writes its line.
TEST_F(HttpFetcherTest, SilentTransfersAreAbandonedAfterTheIdleBound)
{
    ASSERT_TRUE(Add(1));
    ASSERT_TRUE(Add(2));
    // Capturing starts before the first Poll, so that the lines of both failures are caught.
    auto& log = kor::core::testing::CapturedLog::Start();
    const std::uint64_t start = 5000;
    fetcher.Poll(start);
    ASSERT_EQ(client->transfers.size(), 2u);
    // Runs from 6000 to 34000 in steps of 1000. Transfer 1 gains bytes before each Poll, which
    // restarts its idle time, while transfer 0 stays at zero.
    for (std::uint64_t now = start + 1000; now < start + Kx5HttpFetcher::kIdleLimitMs; now += 1000) {
        client->transfers[1]->received += 100;
        fetcher.Poll(now);
    }
    EXPECT_TRUE(outcomes.empty());
    // At 35000 transfer 0 has been silent for exactly 30000 ms, which already counts as too long;
    // transfer 1 was last seen growing at 34000. From here on transfers[0] may no longer be used,
    // since the fetcher has given it up.
    fetcher.Poll(start + Kx5HttpFetcher::kIdleLimitMs);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].group, 1);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_EQ(fetcher.GetCount(), 1u);
    client->Finish(1, 503, "", {});
    fetcher.Poll(start + Kx5HttpFetcher::kIdleLimitMs + 5);
    ASSERT_EQ(outcomes.size(), 2u);
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("content server http://content.test:8080: HTTP request for archive 4 group 1: no data for "
                            "30000 ms"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("archive 4 group 2: HTTP status 503, expected 200"), std::string::npos) << lines[1];
}

// The Poll between the two calls to Add leaves group 1 running and group 2 queued. FailAll reports
// both itself, with no further Poll.
TEST_F(HttpFetcherTest, FailAllReportsQueuedAndRunningRequests)
{
    ASSERT_TRUE(Add(1));
    fetcher.Poll();
    ASSERT_TRUE(Add(2));
    fetcher.FailAll();
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(fetcher.GetCount(), 0u);
    Kx5HttpFetcher withoutClient("http://x", nullptr);
    // Without a client the request is refused through the return value; the handlers are empty, so
    // there is nothing to call.
    EXPECT_FALSE(withoutClient.AddRequest(0, 0, 0, 0, 2, 1, {}, {}, {}, 945, 0));
}

// ---- Through the worker, over the loopback HTTP face -------------------------------------------

class HttpWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The content is in place before the worker connects, so the server can answer from the
        // first request on.
        h.server.Serve(World());
        ASSERT_TRUE(h.ConnectAndWait());
    }
    WorkerHarness h{true};
};

TEST_F(HttpWorkerTest, GroupsArriveWithTheirReservedBytes)
{
    const BuiltGroup& group = World().archives.at(0).groups.at(11);
    // Group 11 is sent first, yet group 3 is expected to start first, which shows that the order
    // comes from the key and not from the arrival of the messages.
    h.Send(GroupMessage(0, group, 0, true, true));
    h.Send(GroupMessage(0, World().archives.at(0).groups.at(3), 1, false, true));
    ASSERT_TRUE(h.StepUntil([&] { return h.Count(Kx5WorkerMessage::GroupData) == 2; }));
    // An n-byte body reaches the verification as n + 2 bytes: here it is stored as fetched.
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 11)->payload, WithReserved(group.container));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 3)->usePayload, World().archives.at(0).groups.at(3).forUse);
    const auto& three = World().archives.at(0).groups.at(3);
    const std::string first = "/ms?m=0&a=0&k=945&g=3&c=" + std::to_string(static_cast<std::int32_t>(three.crc)) + "&v=103";
    const std::string second = "/ms?m=0&a=0&k=945&g=11&c=" + std::to_string(static_cast<std::int32_t>(group.crc)) + "&v=201";
    // Started in key order; they may reach the server in any order.
    EXPECT_EQ(h.http->GetUrls(), (std::vector<std::string>{h.server.GetHttpBase() + first, h.server.GetHttpBase() + second}));
    auto targets = h.server.GetHttpTargets();
    // Sorting removes the arrival order. As text "g=11" comes before "g=3", so second stands ahead
    // of first.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{second, first}));
    // Nothing was asked for over the stream connection; both groups came by HTTP alone.
    EXPECT_EQ(h.server.GetRequestFrameCount(), 0u);
}

TEST_F(HttpWorkerTest, FailuresAreReported)
{
    // Group 99 exists on the server with an empty body, unlike group 98 further down, for which no
    // answer is set. The two must end in different statuses.
    h.server.SetResponse(0, 99, Bytes{});
    h.server.SetHttpContentType("text/html");
    h.Send(GroupMessage(0, World().archives.at(0).groups.at(1), 1, false, true));
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 1));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 1)->status, Kx5::kGroupNotSent);

    h.server.SetHttpContentType("application/octet-stream");
    // Fails a single request, so the one for group 99 below gets a normal answer again.
    h.server.FailHttp(500, 1);
    h.Send(GroupMessage(0, World().archives.at(0).groups.at(2), 1, false, true));
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 2));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 2)->status, Kx5::kGroupNotSent);

    // An empty body arrives as its two reserved bytes and fails as unusable.
    BuiltGroup empty;
    empty.id = 99;
    empty.fileCount = 1;
    h.Send(GroupMessage(0, empty, 1, false, true, 0, false));
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 99));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 99)->status, Kx5::kGroupCorrupt);

    BuiltGroup missing = empty;
    missing.id = 98;
    h.Send(GroupMessage(0, missing, 0, false, true, 0, false));
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 98));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 98)->status, Kx5::kGroupNotSent);
}

TEST_F(HttpWorkerTest, TwentyFirstRequestIsRefusedAtOnce)
{
    // Withheld answers keep the transfers running, so no place becomes free while the 21 requests
    // go out.
    h.server.WithholdAll(true);
    const BuiltGroup& group = World().archives.at(0).groups.at(0);
    for (std::uint32_t g = 0; g < 21; ++g) {
        BuiltGroup copy = group;
        copy.id = 1000 + g;
        h.Send(GroupMessage(0, copy, 1, false, true));
    }
    // The refusal is there without any further step of the worker, as it is made while the message
    // is handled. Ids run from 1000 to 1020, and the last one finds all 20 places taken.
    ASSERT_EQ(h.replies.size(), 2u);  // the handshake's ConnectionState, then the refusal
    EXPECT_EQ(h.replies[1].group, 1020u);
    EXPECT_EQ(h.replies[1].status, Kx5::kGroupNotSent);
    ASSERT_TRUE(h.StepUntil([&] { return h.server.GetHttpTargets().size() == 20; }));
    // A reset answers every transfer still running.
    kor::Kx5::ConnectMessage addresses;
    addresses.primaryAddress = h.server.GetStreamAddress();
    addresses.httpBase = h.server.GetHttpBase();
    h.Send(addresses.Encode(true));
    // The 20 running transfers are answered during the Send, which with the earlier refusal makes
    // 21.
    EXPECT_EQ(h.Count(Kx5WorkerMessage::GroupData), 21u);
}

// The client reset releases the fetcher: its transfers are answered as not sent, the stream
// connection stays, and the fresh fetcher takes the next request.
TEST_F(HttpWorkerTest, ReleasedFetcherAnswersItsTransfersAndAFreshOneServes)
{
    h.server.WithholdAll(true);
    h.Send(GroupMessage(0, World().archives.at(0).groups.at(1), 1, false, true));
    ASSERT_TRUE(h.StepUntil([&] { return h.server.GetHttpTargets().size() == 1; }));
    h.Send(kor::Kx5::EncodeReleaseHttpFetcher());
    // Looked up without waiting: the answer has to be given while the release message is handled.
    ASSERT_NE(h.Find(Kx5WorkerMessage::GroupData, 0, 1), nullptr);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 1)->status, Kx5::kGroupNotSent);
    EXPECT_EQ(h.worker->GetState(), 3);
    h.server.WithholdAll(false);
    h.Send(GroupMessage(0, World().archives.at(0).groups.at(3), 1, false, true));
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 3));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 3)->usePayload, World().archives.at(0).groups.at(3).forUse);
}

TEST_F(HttpWorkerTest, HttpMasterIndex)
{
    Bytes other = World().masterIndex;
    // Flipping one bit makes this index differ from the one in World, so a reply that carried the
    // usual index would be noticed.
    other.back() ^= 1;
    h.server.SetHttpMasterIndex(other);
    h.Send(Kx5::EncodeGetHttpMasterIndex());
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::HttpMasterIndex));
    // The payload equals the body exactly, without the two reserved bytes that a group's payload
    // keeps.
    EXPECT_EQ(h.Find(Kx5WorkerMessage::HttpMasterIndex)->payload, other);
    EXPECT_EQ(h.server.GetHttpTargets().back(), "/ms?m=0&a=255&k=945&g=255&c=0&v=0");

    // The old reply has to go first, or the wait below would be met by it at once.
    h.replies.clear();
    h.server.FailHttp(404, 1);
    h.Send(Kx5::EncodeGetHttpMasterIndex());
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::HttpMasterIndex));
    // A failed fetch is still answered, with an empty payload, so whoever asked is not left
    // waiting.
    EXPECT_TRUE(h.Find(Kx5WorkerMessage::HttpMasterIndex)->payload.empty());
}

}  // namespace
