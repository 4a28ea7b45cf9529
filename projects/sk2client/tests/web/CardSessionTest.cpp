/*
 * Runs card views and the events session they share against a transport that only records calls,
 * so a test decides when an answer exists. On a new fixture BuildPollQuery opens the session as
 * call 0 and fetches the feed as call 1. AnswerCall stores an answer, and nothing reacts to it
 * until the view's Step or the session's Tick picks it up. Views meet through the feed and session
 * in their Context: one may wait for another's fetch, or need none while the feed is fresh. Call
 * indices follow from what was sent before, so an extra request in a test shifts the later ones.
 */
#include "sk2client/testing/FakeWebTransport.h"
#include "sk2client/web/CardSession.h"

#include "core/testing/CapturedLog.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

// Card views' fetches and the events session against a recording transport: the addresses they
// build, how answers move them, and that nothing blocks the tick. The clock is handed in.
namespace kor::crm {
namespace {

using auth::FakeWebTransport;

// Both values are plain members so that a test can change them between two opens and see which
// ones a running session uses.
struct Identity final : PlaceholderProvider {
    std::string device = "dev-1";
    std::string hash = "77";
    void GetDeviceId(std::string& out) override { out = device; }
    void GetUserHash(std::string& out) override { out = hash; }
};

std::string Body(const std::string& cards)
{
    // The cards are spliced in as ready JSON text, joined by the caller with commas; an empty
    // string gives a valid feed with no cards.
    return R"({"version":2,"lastfullsyncat":11,"lastcardupdatedat":22,"crmcomponents":[)" + cards + "]}";
}

std::string CardJson(const std::string& id, const std::string& priority, int images = 1)
{
    // Carries what the feed demands of an entry (game, platform, a false removed flag and an
    // endpoint), so a card made here is not filtered out. Passing 0 for images leaves the image
    // out, and the view then makes no image call.
    std::string text = R"({"game":"skarnveil","platform":"all","removed":false,"location":"lobby","id":")" + id +
                       R"(","priority":")" + priority + R"(","behaviour":{"endpoint":"https://e.test/"})";
    if (images)
        text += R"(,"image":{"src":"https://img.test/)" + id + R"(.png"})";
    return text + "}";
}

// Members are destroyed in reverse order, so the session and feed go before the transport and the
// clock value they refer to. A request must be declared after this fixture for the same reason.
struct Cards {
    std::int64_t now = 5'000'000;
    FakeWebTransport transport;
    MessageFeed feed{[this] { return now; }};
    Session session{transport, [this] { return now; }, nullptr};
    Identity identity;

    CardRequest::Context Context() { return {&feed, &session, &transport, nullptr}; }
    // The checked at() throws when a call was not made, so a wrong index fails the test instead of
    // reading past the end.
    std::string Url(std::size_t i) { return transport.calls.at(i)->spec.url; }
    void AnswerCall(std::size_t i, std::int32_t status, std::string body = {})
    {
        FakeWebTransport::Record& record = *transport.calls.at(i);
        record.answer.status = status;
        record.answer.body = std::move(body);
        record.finished = true;
    }
};

TEST(CardSessionTest, AViewOpensTheSessionFetchesTheFeedAndShowsTheTopCard)
{
    Cards cards;
    CardRequest request(cards.Context());
    ASSERT_TRUE(request.BuildPollQuery("https://feed.test/cards", "https://events.test/v1", "lobby", cards.identity));
    ASSERT_EQ(cards.transport.calls.size(), 2u);
    EXPECT_EQ(cards.Url(0), "https://events.test/v1/session/open/dev-1?userHash=77");
    EXPECT_TRUE(cards.transport.calls[0]->spec.isPost);
    EXPECT_EQ(cards.transport.calls[0]->spec.body, "{}");
    EXPECT_EQ(cards.transport.calls[0]->spec.totalTimeoutSeconds, 5);
    EXPECT_EQ(cards.Url(1), "https://feed.test/cards?lastFullSync=0&lastCardUpdate0");
    EXPECT_FALSE(cards.transport.calls[1]->spec.isPost);
    EXPECT_EQ(request.GetState(), 0);

    // Call 0 is still unanswered here: the feed is read and the card shown without waiting for the
    // session to open. The card with priority 9 wins although it comes second in the feed.
    cards.AnswerCall(1, 200, Body(CardJson("low", "1") + "," + CardJson("top", "9")));
    // One Step does two things: it takes the feed answer and starts the image call, which is why a
    // third call exists right after it.
    request.Step();
    EXPECT_EQ(request.GetState(), 1);
    ASSERT_TRUE(request.GetCurrentCard());
    EXPECT_EQ(request.GetCurrentCard()->id, "top");
    ASSERT_EQ(cards.transport.calls.size(), 3u);
    EXPECT_EQ(cards.Url(2), "https://img.test/top.png");
    // With the image still unanswered, a further Step returns at once and leaves the state at 1.
    request.Step();
    EXPECT_EQ(request.GetState(), 1);
    cards.AnswerCall(2, 200, "png");
    request.Step();
    EXPECT_EQ(request.GetState(), 2);
    auto images = request.TakeImageRequests();
    ASSERT_EQ(images.size(), 1u);
    // An image request numbers its states separately from the view: 1 here means loaded, while the
    // view itself has reached 2.
    EXPECT_EQ(images[0]->GetState(), 1);
    EXPECT_EQ(images[0]->GetBody().size(), 3u);
    EXPECT_EQ(cards.feed.GetLastCardUpdate(), 22u);
}

TEST(CardSessionTest, FeedQueryJoinsWithAnAmpersandWhenTheAddressHasAQuery)
{
    Cards cards;
    cards.feed.Parse(Json::Value(), 2);  // stamps 0, parsed
    // Eleven minutes take the parsed feed past its ten-minute freshness, so the view has to build
    // a feed address instead of using the feed it has.
    cards.now += 11 * 60 * 1000;
    CardRequest request(cards.Context());
    ASSERT_TRUE(request.BuildPollQuery("https://feed.test/cards?lang=en", "https://events.test/", "lobby",
                                       cards.identity));
    EXPECT_EQ(request.GetFeedAddress(), "https://feed.test/cards?lang=en&lastFullSync=0&lastCardUpdate0");
    // The same query starts with a question mark here, because this address has none yet.
    EXPECT_EQ(BuildFeedQuery("https://feed.test/", cards.feed), "?lastFullSync=0&lastCardUpdate0");
}

TEST(CardSessionTest, TwoViewsShareOneFeedRequestAndAFreshFeedNeedsNone)
{
    Cards cards;
    CardRequest first(cards.Context());
    CardRequest second(cards.Context());
    ASSERT_TRUE(first.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    ASSERT_TRUE(second.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    // State 100 is a view waiting for another view's fetch. It sends nothing itself, so the count
    // stays at two calls for both views together.
    EXPECT_EQ(second.GetState(), 100);
    ASSERT_EQ(cards.transport.calls.size(), 2u);  // the open and one feed request
    second.Step();
    EXPECT_EQ(second.GetState(), 100);

    cards.AnswerCall(1, 200, Body(CardJson("a", "1", 0)));
    // The first view has to step before the second: its Step puts the answer into the shared feed,
    // and only then does the second view find a card there.
    first.Step();
    EXPECT_EQ(first.GetState(), 1);
    first.Step();
    EXPECT_EQ(first.GetState(), 4);  // a card without images
    second.Step();
    EXPECT_EQ(second.GetState(), 1);
    ASSERT_TRUE(second.GetCurrentCard());
    EXPECT_EQ(second.GetCurrentCard()->id, "a");
    EXPECT_EQ(cards.transport.calls.size(), 2u);

    // One millisecond short of ten minutes the feed still counts as fresh, so the third view shows
    // its card inside BuildPollQuery. At exactly ten minutes, below, the fourth view fetches
    // again, and that single new call shows that the session is not opened a second time.
    cards.now += 10 * 60 * 1000 - 1;
    CardRequest third(cards.Context());
    ASSERT_TRUE(third.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    EXPECT_EQ(third.GetState(), 1);
    EXPECT_EQ(cards.transport.calls.size(), 2u);

    cards.now += 1;
    CardRequest fourth(cards.Context());
    ASSERT_TRUE(fourth.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    EXPECT_EQ(fourth.GetState(), 0);
    EXPECT_EQ(cards.transport.calls.size(), 3u);
}

// Destroying the fetching view must also drop its call and free the feed's fetcher place, or the
// second view would stay in state 100 for good. The second view takes over in its own Step, going
// from 100 to 0 with a new feed call.
TEST(CardSessionTest, ADestroyedFetcherLetsAWaitingViewFetchItself)
{
    Cards cards;
    auto first = std::make_unique<CardRequest>(cards.Context());
    CardRequest second(cards.Context());
    ASSERT_TRUE(first->BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    ASSERT_TRUE(second.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    first.reset();
    EXPECT_TRUE(cards.transport.calls[1]->dropped);
    second.Step();
    EXPECT_EQ(second.GetState(), 0);
    EXPECT_EQ(cards.transport.calls.size(), 3u);
}

// The status is judged before the body: a 500 with a perfectly readable feed still ends in state
// 3. State 5 is a 2xx answer whose document cannot be used, and 6 a good document without a card
// to show. The last case shows a version 3 document, whose single message takes the place of the
// card list.
TEST(CardSessionTest, AnswersThatCannotBeUsedEndTheFetch)
{
    struct Case {
        std::int32_t status;
        std::string body;
        std::uint8_t state;
    };
    const Case cases[] = {
        {500, Body(CardJson("a", "1")), 3},
        {404, "", 3},
        {0, "", 3},
        {200, "{not json", 5},
        {200, "[1]", 5},
        {200, R"({"version":1,"crmcomponents":[]})", 5},
        {200, R"({"version":2,"message":{"id":"m"}})", 5},
        {200, Body(""), 6},
        {200, R"({"version":3,"message":{"id":"m","behaviour":{"endpoint":"https://e.test/"}}})", 1},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since a feed parsed by one case would be fresh for the next
        // and no fetch would be made.
        Cards cards;
        CardRequest request(cards.Context());
        ASSERT_TRUE(request.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
        cards.AnswerCall(1, c.status, c.body);
        request.Step();
        EXPECT_EQ(request.GetState(), c.state) << c.status << " " << c.body;
        // However the fetch ended, the feed must be free again so that another view can fetch.
        EXPECT_EQ(cards.feed.GetActiveFetcher(), nullptr);
    }
}

TEST(CardSessionTest, ImagesCountOnlyWith2xxAnswers)
{
    Cards cards;
    CardRequest request(cards.Context());
    ASSERT_TRUE(request.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    cards.AnswerCall(1, 200, Body(CardJson("a", "1")));
    request.Step();
    // The page sent with the 404 must not be taken for image data: the image ends in its own state
    // 2 with an empty body, and the view in 4, the same state as for a card without images.
    cards.AnswerCall(2, 404, "not found page");
    request.Step();
    EXPECT_EQ(request.GetState(), 4);
    auto images = request.TakeImageRequests();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->GetState(), 2);
    EXPECT_TRUE(images[0]->GetBody().empty());
}

TEST(CardSessionTest, AddressesOutsideTheAllowedHostsAreNeverCalled)
{
    Cards cards;
    // The fixture's session has a null address check, which lets any address through, so this test
    // builds its own. The session and the view each hold a check, as they call different
    // addresses. The rfind from position 0 is a prefix test.
    Session session{cards.transport, [&cards] { return cards.now; },
                    [](const std::string& url) { return url.rfind("https://ok.test/", 0) == 0; }};
    CardRequest request({&cards.feed, &session, &cards.transport,
                         [](const std::string& url) { return url.rfind("https://ok.test/", 0) == 0; }});
    // A refused address does not make BuildPollQuery return false; the view reports it as state 3
    // on its next Step.
    ASSERT_TRUE(request.BuildPollQuery("https://evil.test/feed", "https://evil.test/", "lobby", cards.identity));
    EXPECT_TRUE(cards.transport.calls.empty());
    request.Step();
    EXPECT_EQ(request.GetState(), 3);
    session.Tick();
    EXPECT_FALSE(session.IsOpen());
    EXPECT_FALSE(session.IsBusy());
}

// A session opened and a card shown; the open is answered with the session id.
struct OpenSession : Cards {
    CardRequest request{Context()};
    // Leaves call 0 unanswered, so a test can choose how and when the open ends. The first Step
    // shows the card and the second settles it in state 4. The events address has no trailing
    // slash here, yet the expected addresses match those of tests that pass one.
    OpenSession()
    {
        EXPECT_TRUE(request.BuildPollQuery("https://feed.test/", "https://events.test", "lobby", identity));
        AnswerCall(1, 200, Body(CardJson("first", "5", 0) + "," + CardJson("second", "1", 0)));
        request.Step();
        request.Step();
        EXPECT_EQ(request.GetState(), 4);
    }
    void AnswerOpen()
    {
        // The whole body of the open's answer becomes the session id in later event and close
        // addresses.
        AnswerCall(0, 200, "sid-9");
        session.Tick();
    }
    // Opens the session, closes it and answers the close (the third call) with status.
    void OpenThenClose(std::int32_t status)
    {
        // Works only while no event has been queued, since the close must be call 2. The first
        // Tick after Close sends it and the second reads its answer.
        AnswerOpen();
        session.Close();
        session.Tick();
        AnswerCall(2, status);
        session.Tick();
    }
};

TEST(CardSessionTest, EventsQueuedWhileOpeningGoOutInOrderOnceTheSessionIdArrives)
{
    OpenSession cards;
    EXPECT_TRUE(cards.request.QueueEvent(0));
    EXPECT_TRUE(cards.request.QueueEvent(1));
    // Without a session id no event address can be built, so this Tick sends nothing and the
    // events stay queued.
    cards.session.Tick();
    EXPECT_EQ(cards.transport.calls.size(), 2u);
    cards.AnswerOpen();
    ASSERT_EQ(cards.transport.calls.size(), 4u);
    EXPECT_EQ(cards.Url(2), "https://events.test/events/impression/dev-1/sid-9/first?userHash=77");
    EXPECT_EQ(cards.Url(3), "https://events.test/events/click/dev-1/sid-9/first?userHash=77");
    EXPECT_TRUE(cards.transport.calls[3]->spec.isPost);
    // Events already sent count as queued until their answers are read. The 500 below removes its
    // event just as the 200 does, so a failed event does not hold up the queue.
    EXPECT_EQ(cards.session.GetQueuedEvents(), 2u);
    cards.AnswerCall(2, 200);
    cards.AnswerCall(3, 500);
    cards.session.Tick();
    EXPECT_EQ(cards.session.GetQueuedEvents(), 0u);
}

TEST(CardSessionTest, ADismissalRemovesTheCardSoTheNextViewShowsTheNextOne)
{
    OpenSession cards;
    cards.AnswerOpen();
    EXPECT_TRUE(cards.request.QueueEvent(2));
    cards.session.Tick();
    EXPECT_EQ(cards.Url(2), "https://events.test/events/dismissal/dev-1/sid-9/first?userHash=77");
    // The feed is still fresh, so this view takes its card straight from the shared feed, where
    // the dismissed one is gone.
    CardRequest next(cards.Context());
    ASSERT_TRUE(next.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    ASSERT_TRUE(next.GetCurrentCard());
    EXPECT_EQ(next.GetCurrentCard()->id, "second");
}

TEST(CardSessionTest, EventsNeedACardWithAnIdAndASessionThatIsOpenOrOpening)
{
    Cards cards;
    CardRequest request(cards.Context());
    EXPECT_FALSE(request.QueueEvent(0));  // no card
    ASSERT_TRUE(request.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    // The view does get a card in this test, so the refusal further down comes from the failed
    // session alone.
    cards.AnswerCall(0, 503);  // the open fails
    cards.AnswerCall(1, 200, Body(CardJson("a", "1", 0)));
    request.Step();
    cards.session.Tick();
    EXPECT_FALSE(cards.session.IsOpen());
    EXPECT_FALSE(request.QueueEvent(0));
    EXPECT_EQ(cards.transport.calls.size(), 2u);
}

TEST(CardSessionTest, CloseWaitsForEventsWithoutBlockingAndSendsTheDuration)
{
    OpenSession cards;
    cards.AnswerOpen();
    ASSERT_TRUE(cards.request.QueueEvent(0));
    cards.session.Tick();
    // The close reports whole seconds: 42,500 ms becomes a sessionDuration of 42, with the half
    // second cut off.
    cards.now += 42'500;
    cards.session.Close();
    EXPECT_FALSE(cards.request.QueueEvent(1));  // closing: no new events
    cards.session.Tick();
    EXPECT_EQ(cards.transport.calls.size(), 3u);  // the event still runs: no close yet
    cards.AnswerCall(2, 200);
    cards.session.Tick();
    ASSERT_EQ(cards.transport.calls.size(), 4u);
    EXPECT_EQ(cards.Url(3), "https://events.test/session/close/dev-1/sid-9?userHash=77&sessionDuration=42");
    // Sending the close is not enough; the session counts as open until a good answer to it has
    // been read.
    EXPECT_TRUE(cards.session.IsOpen());
    cards.AnswerCall(3, 200);
    cards.session.Tick();
    EXPECT_FALSE(cards.session.IsOpen());
    EXPECT_TRUE(cards.session.IsIdle());
}

TEST(CardSessionTest, AFailedCloseKeepsTheSessionAndCloseCanBeMadeAgain)
{
    OpenSession cards;
    cards.OpenThenClose(500);
    EXPECT_TRUE(cards.session.IsOpen());
    // After the 500 the session keeps its id, so this second Close sends a new call, the fourth
    // after open, feed and first close.
    cards.session.Close();
    cards.session.Tick();
    EXPECT_EQ(cards.transport.calls.size(), 4u);
}

TEST(CardSessionTest, ClosingWhileOpeningClosesTheSessionOnceItIsOpen)
{
    OpenSession cards;
    // The wish to close is remembered, as there is no id to close yet. The Tick in AnswerOpen then
    // reads the id and sends the close in one go.
    cards.session.Close();
    cards.session.Tick();
    EXPECT_EQ(cards.transport.calls.size(), 2u);
    cards.AnswerOpen();
    ASSERT_EQ(cards.transport.calls.size(), 3u);
    EXPECT_NE(cards.Url(2).find("/session/close/dev-1/sid-9?"), std::string::npos);
}

TEST(CardSessionTest, OpeningWhileClosingOpensAgainAfterTheClose)
{
    OpenSession cards;
    cards.AnswerOpen();
    cards.session.Close();
    // The hash is cleared before the close goes out, yet the close still carries 77: a session
    // keeps the identity it was opened with. The new one takes the empty hash, so its open has no
    // query and its close starts directly with sessionDuration.
    cards.identity.hash.clear();
    cards.session.Open("https://events.test/", cards.identity);
    cards.session.Tick();
    EXPECT_EQ(cards.Url(2), "https://events.test/session/close/dev-1/sid-9?userHash=77&sessionDuration=0");
    cards.AnswerCall(2, 200);
    cards.session.Tick();
    ASSERT_EQ(cards.transport.calls.size(), 4u);
    EXPECT_EQ(cards.Url(3), "https://events.test/session/open/dev-1");
    cards.AnswerCall(3, 200, "sid-10");
    cards.session.Tick();
    cards.session.Close();
    cards.session.Tick();
    EXPECT_EQ(cards.Url(4), "https://events.test/session/close/dev-1/sid-10?sessionDuration=0");
}

TEST(CardSessionTest, EmptyUserHashStillEndsEventAddressesWithTheParameter)
{
    OpenSession cards;
    cards.OpenThenClose(200);
    cards.identity.hash.clear();
    CardRequest request(cards.Context());
    ASSERT_TRUE(request.BuildPollQuery("https://feed.test/", "https://events.test/", "lobby", cards.identity));
    // The feed is still fresh, so call 3 is the new open and not a feed fetch.
    EXPECT_EQ(cards.Url(3), "https://events.test/session/open/dev-1");
    cards.AnswerCall(3, 200, "sid-2");
    cards.session.Tick();
    ASSERT_TRUE(request.QueueEvent(0));
    cards.session.Tick();
    EXPECT_EQ(cards.Url(4), "https://events.test/events/impression/dev-1/sid-2/first?userHash=");
}

TEST(CardSessionTest, IdsFromTheServiceCannotReshapeTheAddress)
{
    OpenSession cards;
    // Slashes, the question mark and the equals sign are percent-encoded, so the id stays one path
    // segment, while dots pass unchanged.
    cards.AnswerCall(0, 200, "../../admin?x=1");
    cards.session.Tick();
    ASSERT_TRUE(cards.request.QueueEvent(0));
    cards.session.Tick();
    EXPECT_EQ(cards.Url(2), "https://events.test/events/impression/dev-1/..%2F..%2Fadmin%3Fx%3D1/first?userHash=77");
}

TEST(CardSessionTest, FailuresAreLoggedWithoutIdsOrAddresses)
{
    auto& log = core::testing::CapturedLog::Start();
    OpenSession cards;
    cards.OpenThenClose(500);
    // Without the reset the feed would be fresh and no fetch could fail. The failed close left the
    // session open, so call 3 is this fetch and not another open.
    cards.feed.Reset();
    CardRequest request(cards.Context());
    ASSERT_TRUE(request.BuildPollQuery("https://feed.test/u/77", "https://events.test/", "shop", cards.identity));
    cards.AnswerCall(3, 503);
    request.Step();
    // The wait function moves the test clock; otherwise Shutdown would not see its time run out on
    // the unanswered close.
    cards.session.Shutdown([&cards](std::int32_t ms) { cards.now += ms; });
    const std::vector<std::string> lines = log.Take();
    EXPECT_GE(lines.size(), 3u);
    for (const std::string& line : lines) {
        // The prefix holds the writing thread's number, which may contain any digits.
        const std::string text = line.substr(line.find("] ") + 2);
        for (const char* secret : {"dev-1", "sid-9", "77", "feed.test", "events.test"})
            EXPECT_EQ(text.find(secret), std::string::npos) << line;
    }
}

TEST(CardSessionTest, ShutdownWaitsAtMostItsBudgetForTheClose)
{
    OpenSession cards;
    cards.AnswerOpen();
    std::int32_t slept = 0;
    cards.session.Shutdown([&](std::int32_t ms) {
        slept += ms;
        cards.now += ms;
    });
    EXPECT_EQ(slept, 5000);
    ASSERT_EQ(cards.transport.calls.size(), 3u);
    EXPECT_NE(cards.Url(2).find("/session/close/"), std::string::npos);

    OpenSession answered;
    answered.AnswerOpen();
    slept = 0;
    // This answers call 2 during the first pause, so Shutdown must have sent the close before it
    // starts waiting. It then ends after a single pause of 100 ms instead of using the full 5000.
    answered.session.Shutdown([&](std::int32_t ms) {
        slept += ms;
        answered.AnswerCall(2, 200);
    });
    EXPECT_EQ(slept, 100);
    EXPECT_FALSE(answered.session.IsOpen());
}

}  // namespace
}  // namespace kor::crm
