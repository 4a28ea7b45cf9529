/*
 * Runs the card view's script commands by number against one installed view and compares the
 * status, the outputs and what reached the view and its fakes. Each row gives the inputs, the
 * expected status, the expected outputs or error format and, where needed, a step before and a
 * check after the run. The rows of a test share the view, so a change made by one row stays for
 * the next unless the step before puts the values back. The fakes supply the card, its state and
 * the player's id and hash, and they record the polled address and the events sent.
 */
#include "core/testing/CapturedLog.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/testing/WidgetWorld.h"
#include "ui/components/testing/MessageCardFakes.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

// The text and the int getter share this format. A text read while no card is shown gives it too.
constexpr const char* kMissingCardMeta = "%s: attempting to access a missing metadata entry '%s'. Use crmview_contains to "
                                     "check if an entry exists before trying to use it.";

// The view is built with the address of m_side, so m_side must stay declared before m_view:
// members are built in declaration order. The constructor body runs after all of them, which is
// why it can already reach the feed through Feed().
class CardViewCommandsTest : public CommandFixture {
protected:
    CardViewCommandsTest()
    {
        m_view->m_feedAddress = "https://cards.example/feed";
        m_view->m_serviceAddress = "https://cards.example/events";
        m_view->m_serviceText = "lobby";
        crm::Card& card = Feed().card;
        // The count does not fit 32 bits: 0x100000007 is read back by the int getter as 7, its low
        // 32 bits.
        card.action.meta = {{"title", crm::CardMeta::Kind::Text, 0, "Hello"},
                            {"count", crm::CardMeta::Kind::Integer, 0x100000007, ""},
                            {"blob", crm::CardMeta::Kind::Other, 0, ""}};
        // Enum 40 has fonts as outputs and enum 41 has texts, so each one suits one of the two
        // list commands and has the wrong type for the other.
        m_enums.Add(40, 'i', 'f', {{0, "", 495}, {1, "", 496}}, true);
        m_enums.Add(41, 'i', 's', {{3, "lobby"}, {8, "world"}}, false);
    }
    ui::testing::ScriptedCardView& Feed() { return *m_side.lastView; }
    // The feed in state (2 and 4 show a card) with its events cleared.
    std::function<void(ui::Component&)> InState(std::uint8_t state)
    {
        // The state is captured by value because the returned function runs after this call has
        // ended. Without the clearing, the event sent in one state would still be in the list when
        // the next state is checked.
        return [this, state](ui::Component&) {
            Feed().state = state;
            Feed().events.clear();
        };
    }

    ui::testing::FakeMessageCardSide m_side;
    FixtureEnumerations m_enums{*this};
    shared_ptr<ui::CRMView> m_view = Install(MakeShared<ui::CRMView>(&m_side), 18);
};

// Init: empty texts take the view's own; the addresses content gives must be ones the player's
// identity may go to; a refused address or feed answers 0 and keeps the stored texts.
TEST_F(CardViewCommandsTest, InitOpensTheFeed)
{
    // The inner function copies the four expected values, since it is called when the parameters
    // of the outer one are gone.
    const auto stored = [this](std::string feed, std::string address, std::string text, std::uint8_t hide) {
        return [=, this](ui::Component&) {
            EXPECT_EQ(m_view->m_feedAddress, feed);
            EXPECT_EQ(m_view->m_serviceAddress, address);
            EXPECT_EQ(m_view->m_serviceText, text);
            EXPECT_EQ(m_view->m_hideMode, hide);
        };
    };
    // Rows that succeed overwrite the stored texts, so each row starts from these values again.
    // Clearing the polled address makes sure a later match comes from the row being run.
    const auto reset = [this](ui::Component&) {
        m_view->m_feedAddress = "https://cards.example/feed";
        m_view->m_serviceAddress = "https://cards.example/events";
        m_view->m_serviceText = "lobby";
        m_view->m_hideMode = 0;
        Feed().polled.clear();
    };
    // With -1 the hide mode is 0 afterwards, and the empty address leads to a poll of the view's
    // own feed.
    RunComponentRow({149, 320, {{-1}, {""}}, 0, {{1}}, nullptr, reset,
                     [&](ui::Component& c) {
                         stored("https://cards.example/feed", "https://cards.example/events", "lobby", 0)(c);
                         EXPECT_EQ(Feed().polled, "https://cards.example/feed");
                     }},
                    m_view);
    // The stored address keeps the placeholder, while the polled one has it filled: %userid%
    // becomes 41.
    RunComponentRow({149, 320, {{2}, {"https://cards.example/other?u=%userid%"}}, 0, {{1}}, nullptr, reset,
                     [&](ui::Component& c) {
                         stored("https://cards.example/other?u=%userid%", "https://cards.example/events", "lobby",
                                2)(c);
                         EXPECT_EQ(Feed().polled, "https://cards.example/other?u=41");
                     }},
                    m_view);
    // An address of another host, with or without a placeholder to fill: 0, nothing stored.
    RunComponentRow({149, 320, {{2}, {"https://elsewhere.example/feed"}}, 0, {{0}}, nullptr, reset,
                     stored("https://cards.example/feed", "https://cards.example/events", "lobby", 0)},
                    m_view);
    RunComponentRow({149, 320, {{2}, {"https://elsewhere.example/?u=%userid%"}}, 0, {{0}}, nullptr, reset,
                     stored("https://cards.example/feed", "https://cards.example/events", "lobby", 0)},
                    m_view);
    // An allowed address whose placeholder has no value (no player id yet): the feed does not open.
    m_side.userId = -1;
    // The host is allowed here, so the 0 comes from the missing id alone, and the new address must
    // not be stored either.
    RunComponentRow({149, 320, {{2}, {"https://cards.example/other?u=%userid%"}}, 0, {{0}}, nullptr, reset,
                     stored("https://cards.example/feed", "https://cards.example/events", "lobby", 0)},
                    m_view);
    m_side.userId = 41;
    // The second form's feed and events addresses: each one given must pass; the location, no
    // address, is passed on as it is.
    const std::vector<std::string> outside = {"https://elsewhere.example/feed", "http://cards.example/feed",
                                              "file:///etc/passwd", "not an address"};
    // The list covers another host, the allowed host over plain http, a file address and a text
    // that is no address. Each is tried first as the feed and then as the events address with the
    // other left empty, so only the tested one can cause the refusal.
    for (const std::string& address : outside) {
        SCOPED_TRACE(address);
        RunComponentRow({2058, 1434, {{1}, {address, "", "world"}}, 0, {{0}}, nullptr, reset,
                         stored("https://cards.example/feed", "https://cards.example/events", "lobby", 0)},
                        m_view);
        RunComponentRow({2058, 1434, {{1}, {"", address, "world"}}, 0, {{0}}, nullptr, reset,
                         stored("https://cards.example/feed", "https://cards.example/events", "lobby", 0)},
                        m_view);
    }
    RunComponentRow({2058, 1434, {{1}, {"http://127.0.0.1:8080/feed", "http://127.0.0.1:8080/", "world"}}, 0, {{1}},
                     nullptr, reset,
                     [&](ui::Component& c) {
                         stored("http://127.0.0.1:8080/feed", "http://127.0.0.1:8080/", "world", 1)(c);
                         EXPECT_EQ(Feed().polledService, "http://127.0.0.1:8080/");
                         EXPECT_EQ(Feed().polledText, "world");
                     }},
                    m_view);
    RunComponentRow({2058, 1434, {{-1}, {"", "", ""}}, 0, {{1}}, nullptr, reset,
                     stored("https://cards.example/feed", "https://cards.example/events", "lobby", 0)},
                    m_view);
}

// Neither a text a script gives nor the player's hash, filled into an address, reaches the log,
// whether the feed opens or is refused.
TEST_F(CardViewCommandsTest, UserHashesStayOutOfTheLog)
{
    // The hash is a number unlikely to turn up in the log for another reason, so a match means it
    // was written there.
    m_side.userHash = 777123456;
    auto& log = core::testing::CapturedLog::Start();
    RunComponentRow({2058, 1434, {{1}, {"https://cards.example/f?h=%userhash%", "", "hash-4411"}}, 0, {{1}}}, m_view);
    // This proves the hash really was filled in. Without it, the search of the log below could
    // pass because the hash was never used.
    EXPECT_EQ(Feed().polled, "https://cards.example/f?h=777123456");
    RunComponentRow({2058, 1434, {{1}, {"https://elsewhere.example/f?h=%userhash%", "", "hash-4411"}}, 0, {{0}}},
                    m_view);
    RunComponentRow({149, 320, {{1}, {"https://elsewhere.example/f?h=%userhash%"}}, 0, {{0}}}, m_view);
    // The lines are taken once, after the accepted and the refused runs, and both searches use
    // this same copy.
    const std::vector<std::string> lines = log.Take();
    EXPECT_FALSE(core::testing::Mentions(lines, "hash-4411"));
    EXPECT_FALSE(core::testing::Mentions(lines, "777123456"));
}

// The shown card's metadata: texts and ints by key, each of its own kind; contains tells either.
TEST_F(CardViewCommandsTest, CardMetadata)
{
    // Asking for the wrong kind fails with status 5 and a message of its own, apart from that of a
    // missing key. The contains command (1338) never fails here: it answers 1 or 0.
    const ComponentRow rows[] = {
        {439, 2216, {{}, {"title"}}, 0, {{}, {"Hello"}}},
        {1444, 2132, {{}, {"count"}}, 0, {{7}}},
        {1444, 2132, {{}, {"title"}}, 5, {}, "%s: attempting to get int value for non-int metadata entry '%s'"},
        {439, 2216, {{}, {"count"}}, 5, {}, "%s: attempting to get string value for non-string metadata entry '%s'"},
        {439, 2216, {{}, {"blob"}}, 5, {}, "%s: attempting to get string value for non-string metadata entry '%s'"},
        {439, 2216, {{}, {"nothing"}}, 5, {}, kMissingCardMeta},
        {1444, 2132, {{}, {"nothing"}}, 5, {}, kMissingCardMeta},
        {1338, 389, {{}, {"title"}}, 0, {{1}}},
        {1338, 389, {{}, {"count"}}, 0, {{1}}},
        {1338, 389, {{}, {"nothing"}}, 0, {{0}}},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_view);
    // The metadata set in the constructor is not removed, yet without a card "title" counts as
    // missing.
    Feed().hasCard = false;
    RunComponentRow({1338, 389, {{}, {"title"}}, 0, {{0}}}, m_view);
    RunComponentRow({439, 2216, {{}, {"title"}}, 5, {}, kMissingCardMeta}, m_view);
}

// Dismissal only of a shown card (states 2 and 4), handed to the service as its dismiss event.
TEST_F(CardViewCommandsTest, DismissShownCardOnly)
{
    // The list must hold the dismiss event 2 exactly once.
    for (std::uint8_t state : {2, 4})
        RunComponentRow({1854, 1896, {}, 0, {{1}}, nullptr, InState(state),
                         [this](ui::Component&) { EXPECT_EQ(Feed().events, std::vector<std::int32_t>{2}); }},
                        m_view);
    for (std::uint8_t state : {255, 0, 3, 5})
        RunComponentRow({1854, 1896, {}, 0, {{0}}, nullptr, InState(state),
                         [this](ui::Component&) { EXPECT_TRUE(Feed().events.empty()); }},
                        m_view);
}

// Fonts (INT to FONTMETRICS) and server targets (INT to STRING) from enumerations, replacing the old.
TEST_F(CardViewCommandsTest, FontsAndServerTargets)
{
    // Old entries are put in first, so that a command which added to the lists instead of
    // replacing them would be noticed.
    m_view->m_availableFonts = {1};
    m_view->m_serverTargets = {{"old", 1}};
    RunComponentRow({1319, 917, {{40}}, 0, {}, nullptr, nullptr,
                     [this](ui::Component&) { EXPECT_EQ(m_view->m_availableFonts, (std::vector<std::int32_t>{495, 496})); }},
                    m_view);
    RunComponentRow({1044, 902, {{41}}, 0, {}, nullptr, nullptr,
                     [this](ui::Component&) {
                         // The map is the enum turned round: 3 to "lobby" is stored as "lobby" to
                         // 3.
                         EXPECT_EQ(m_view->m_serverTargets,
                                   (std::unordered_map<std::string, std::int32_t>{{"lobby", 3}, {"world", 8}}));
                     }},
                    m_view);
    // The enums are swapped between the two commands here, so each one meets an output type it
    // cannot use.
    RunComponentRow(
        {1319, 917, {{41}}, 5, {},
         "%s: enum %d cannot be used as a list datasource (input must be INT and output must be FONTMETRICS)"},
        m_view);
    RunComponentRow(
        {1044, 902, {{40}}, 5, {},
         "%s: enum %d cannot be used as a list datasource (input must be INT and output must be STRING)"},
        m_view);
    // Enum 99 was not added by the fixture, which gives a different error from a wrong type.
    RunComponentRow({1044, 902, {{99}}, 5, {}, "%s: attempting to call function with an invalid enum %d"}, m_view);
    RunComponentRow({1854, 1896, {}, 5, {}, "%s: attempting to call function on a non-CRMView object"},
                    ToyOfType(10));
}

}  // namespace
}  // namespace kor::opcode::testing
