/*
 * Runs the card classes and the account appeal request over real HTTP against a peer in the same
 * process, then compares their states with what the peer recorded. Transfers finish at times the
 * tests don't control, so each step is polled until a condition holds or a deadline passes. In the
 * card test a feed, a session and a request share one transport, and the order is fetch, open
 * session, send events, close. The appeal test puts two account names through one request object,
 * with a reset between them.
 */
#include "sk2client/login/LoginBlock.h"
#include "sk2client/web/AccountAppeal.h"
#include "sk2client/web/CardSession.h"

#include "core/http/HttpRequest.h"
#include "test-world/LoginServer.h"
#include "test-world/WebPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// The web services over HTTP to the test world's peer: a card view's fetch and its events, as the
// running client makes them in the lobby, and the account appeal exchange.
namespace kor::crm {
namespace {

struct PeerIdentity final : PlaceholderProvider {
    // The space is intentional: it shows up as %20 in the close path checked later.
    void GetDeviceId(std::string& out) override { out = "device 1"; }
    void GetUserHash(std::string& out) override { out = "1234"; }
};

// The peer of a test world's login server, on the HTTP transport of the program.
struct PeerWorld {
    net::HttpLibraryScope http;
    testworld::LoginServer login;
    testworld::WebPeer peer{login};
    const std::unique_ptr<auth::WebTransport> transport = auth::MakeHttpWebTransport();
};

// Polls with a short sleep between ticks until done, for at most ten seconds of transfers.
template <typename Done>
bool PollUntil(Session& session, CardRequest& request, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        session.Tick();
        request.Step();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Checks once more after the deadline, so a condition met during the last sleep still counts.
    return done();
}

TEST(WebPeerRunTest, TheLobbyViewShowsTheTopCardAndItsEventsReachThePeer)
{
    PeerWorld world;
    testworld::WebPeer& peer = world.peer;
    ASSERT_TRUE(peer.IsListening());
    auth::WebTransport* transport = world.transport.get();
    // The feed and the session read this clock, which stays at 0 for the whole test. Only the
    // polling deadline follows real time.
    std::int64_t now = 0;
    MessageFeed feed([&now] { return now; });
    Session session(*transport, [&now] { return now; }, nullptr);
    CardRequest request({&feed, &session, transport, nullptr});
    PeerIdentity identity;
    const std::string base = peer.GetBase("cards");
    ASSERT_TRUE(request.BuildPollQuery(base + "feed", base, "lobby", identity));
    // States 0 and 1 count as unfinished. The wait ends on any other state, so a failed fetch is
    // reported by the next assertion at once instead of after ten seconds.
    ASSERT_TRUE(PollUntil(session, request, [&] { return request.GetState() != 0 && request.GetState() != 1; }));
    ASSERT_EQ(request.GetState(), 2);
    ASSERT_TRUE(request.GetCurrentCard());
    EXPECT_EQ(request.GetCurrentCard()->id, "welcome");
    const auto images = request.TakeImageRequests();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->GetContentType(), "image/png");

    ASSERT_TRUE(PollUntil(session, request, [&] { return session.IsOpen(); }));
    // Events in flight together may arrive in any order: one at a time here.
    for (const std::int32_t kind : {0, 2}) {
        EXPECT_TRUE(request.QueueEvent(kind));
        ASSERT_TRUE(PollUntil(session, request, [&] { return session.GetQueuedEvents() == 0; }));
    }
    EXPECT_EQ(peer.GetCardEvents(), (std::vector<std::string>{"impression welcome", "dismissal welcome"}));
    ASSERT_TRUE(feed.TopCard("lobby"));
    // The dismissal also acts locally: "welcome" is gone from the top of the feed and the next
    // card takes its place.
    EXPECT_EQ(feed.TopCard("lobby")->id, "market");

    session.Close();
    // Closing sends a request of its own, so the session has to become idle before the peer's list
    // is read, or the close call might not be in it yet.
    ASSERT_TRUE(PollUntil(session, request, [&] { return session.IsIdle(); }));
    EXPECT_FALSE(session.IsOpen());
    const auto requests = peer.GetRequests();
    ASSERT_FALSE(requests.empty());
    // Searching backwards from position 0 makes this a prefix test. What follows "cs-" is left
    // unchecked.
    EXPECT_EQ(requests.back().path.rfind("/cards/session/close/device%201/cs-", 0), 0u);
    EXPECT_EQ(requests.back().status, 200);
}

TEST(WebPeerRunTest, TheAccountAppealPeerReadsTheBlocksAndAnswersThePage)
{
    PeerWorld world;
    testworld::WebPeer& peer = world.peer;
    ASSERT_TRUE(peer.IsListening());
    auth::WebTransport* transport = world.transport.get();
    std::vector<std::string> opened;
    std::uint32_t word = 7;
    game::AccountAppealRequest request({transport, [&peer] { return peer.GetBase("account"); },
                                        game::LoginKeyFromHex(testworld::LoginServer::GetModulusHex()),
                                        [&word]() -> std::optional<std::uint32_t> { return word += 0x9e3779b9u; },
                                        [] { return 0x12345u; }, [] { return std::array<std::uint8_t, 24>{}; },
                                        [&opened](const std::string& url) {
                                            opened.push_back(url);
                                            return true;
                                        }});
    // One deadline covers both accounts. If it passes, the state is still 1 and the expectation
    // below fails instead of the loop hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& [account, state] : {std::pair<const char*, std::int32_t>{"tester", 2}, {"stranger", 7}}) {
        ASSERT_EQ(request.Start(account), 1);
        while (request.GetState() == 1 && std::chrono::steady_clock::now() < deadline) {
            request.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(request.GetState(), state) << account;
        request.Reset();
    }
    EXPECT_EQ(peer.GetAppealNames(), (std::vector<std::string>{"tester", "stranger"}));
    // Only the first account leads to an opened page: a "WRONG" answer ends in state 7 without
    // calling the browser function.
    EXPECT_EQ(opened, std::vector<std::string>{peer.GetBase("account") + "passwordchoice.ws"});
}

}  // namespace
}  // namespace kor::crm
