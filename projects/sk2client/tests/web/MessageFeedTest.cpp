/*
 * Checks how JSON from the card service becomes cards, and how a feed filters, orders and ages
 * them. Text goes through ParseJson and then either into ParseCard, which reads one card as it
 * stands, or into MessageFeed::Parse, which first refuses entries not meant for this program. The
 * feed tests read the result back by taking the top card of a location and removing it until none
 * is left. Time comes from a Clock that the test moves by hand.
 */
#include "sk2client/web/MessageFeed.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

// Reading cards and feeds from the service's JSON: which feed entries are taken, their order and
// every member kind a card carries.
namespace kor::crm {
namespace {

// Uses EXPECT because a fatal ASSERT needs a function that returns void. After a parse error the
// caller still gets a value, and the failure shows the parser's message.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// An entry of the feed: the given extra members after the ones every taken entry needs.
std::string Entry(const std::string& id, const std::string& extra, const std::string& location = "lobby")
{
    return R"({"id":")" + id + R"(","location":")" + location + R"(","behaviour":{"endpoint":"https://e.test/)" + id +
           R"("})" + extra + "}";
}

// Starts with a comma because Entry places it directly after the behaviour member. Entries with
// other values spell the members out themselves.
const std::string kTaken = R"(,"game":"skarnveil","platform":"all","removed":false)";

std::string Feed(const std::string& entries)
{
    // The sync stamp is the largest unsigned 64-bit number, which a signed integer or a double
    // could not hold exactly. The trailing 5 and "x" are entries that are not objects and must be
    // skipped; they also mean that the entries passed in cannot be empty, or the list would start
    // with a comma.
    return R"({"version":2,"lastfullsyncat":18446744073709551615,"lastcardupdatedat":7,"crmcomponents":[)" +
           entries + R"(,5,"x"]})";
}

struct Clock {
    std::int64_t now = 1'000'000;
    std::function<std::int64_t()> Fn()
    {
        // The function holds a pointer to this Clock, so the Clock has to be declared before the
        // feed that uses it.
        return [this] { return now; };
    }
};

TEST(MessageFeedTest, TakesOnlyEntriesOfThisGameOnTheDesktopThatAreNotRemoved)
{
    Clock clock;
    MessageFeed feed(clock.Fn());
    // Each refused entry breaks one condition. The removed flag must be a real boolean false:
    // leaving it out or sending the text "false" refuses the entry as well.
    const std::string feedText = Feed(
        Entry("a", kTaken) + "," +
        Entry("desktop", R"(,"game":"skarnveil","platform":"desktop","removed":false)") + "," +
        Entry("mobile", R"(,"game":"skarnveil","platform":"mobile","removed":false)") + "," +
        Entry("other", R"(,"game":"another","platform":"all","removed":false)") + "," +
        Entry("noremoved", R"(,"game":"skarnveil","platform":"all")") + "," +
        Entry("removed", R"(,"game":"skarnveil","platform":"all","removed":true)") + "," +
        Entry("removedtext", R"(,"game":"skarnveil","platform":"all","removed":"false")") + "," +
        R"({"id":"noendpoint","location":"lobby","behaviour":{"x":1})" + kTaken + "}," +
        Entry("elsewhere", kTaken, "shop"));
    feed.Parse(ParseJson(feedText), 2);

    std::vector<std::string> lobby;
    // Ends only if RemoveCard really takes the card just read, since TopCard would otherwise
    // return the same one forever.
    while (CardHandle card = feed.TopCard("lobby")) {
        lobby.push_back(card->id);
        feed.RemoveCard("lobby", card->id);
    }
    EXPECT_EQ(lobby, (std::vector<std::string>{"a", "desktop"}));
    ASSERT_TRUE(feed.TopCard("shop"));
    EXPECT_EQ(feed.TopCard("shop")->id, "elsewhere");
    EXPECT_FALSE(feed.TopCard("nowhere"));
    EXPECT_EQ(feed.GetLastFullSync(), 18446744073709551615ull);
    EXPECT_EQ(feed.GetLastCardUpdate(), 7u);
    EXPECT_EQ(feed.GetVersion(), 2u);
}

TEST(MessageFeedTest, OrdersByPriorityKeepingFeedOrderForEqualOnes)
{
    Clock clock;
    MessageFeed feed(clock.Fn());
    // Priorities arrive as text but compare as numbers: as text "10" would sort before "5" and
    // come out below it. An entry without a priority goes last.
    feed.Parse(ParseJson(Feed(Entry("five", kTaken + R"(,"priority":"5")") + "," +
                              Entry("ten", kTaken + R"(,"priority":"10")") + "," +
                              Entry("fiveagain", kTaken + R"(,"priority":"5")") + "," + Entry("none", kTaken))),
               2);
    std::vector<std::string> order;
    while (CardHandle card = feed.TopCard("lobby")) {
        order.push_back(card->id);
        feed.RemoveCard("lobby", card->id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ten", "five", "fiveagain", "none"}));
}

TEST(MessageFeedTest, RemoveCardTakesOnlyAnExactIdAndResetForgetsTheFeed)
{
    Clock clock;
    MessageFeed feed(clock.Fn());
    EXPECT_FALSE(feed.IsFresh());
    feed.Parse(ParseJson(Feed(Entry("a", kTaken) + "," + Entry("b", kTaken))), 2);
    // Neither call may remove anything: the first differs in letter case, the second names another
    // location.
    feed.RemoveCard("lobby", "A");
    feed.RemoveCard("shop", "a");
    ASSERT_TRUE(feed.TopCard("lobby"));
    EXPECT_EQ(feed.TopCard("lobby")->id, "a");
    EXPECT_TRUE(feed.IsFresh());
    // Freshness lasts ten minutes from the parse, with the end excluded: at 599,999 ms the feed is
    // fresh, at 600,000 ms it is not.
    clock.now += 10 * 60 * 1000 - 1;
    EXPECT_TRUE(feed.IsFresh());
    clock.now += 1;
    EXPECT_FALSE(feed.IsFresh());

    feed.Reset();
    EXPECT_FALSE(feed.TopCard("lobby"));
    EXPECT_EQ(feed.GetLastFullSync(), 0u);
    EXPECT_FALSE(feed.IsFresh());
}

TEST(MessageFeedTest, ReadsEveryMemberKindOfACurrentCard)
{
    // The removed flag is true here and the card is still read: refusing such entries is the
    // feed's work, not ParseCard's.
    const CardHandle card = ParseCard(ParseJson(R"({
        "id": "card-1", "priority": "3", "removed": true,
        "number": "12", "mixed": "12a", "empty": "", "flag": true, "int": -4, "real": 1.5, "big": 4294967296,
        "list": [1], "object": {},
        "image": {"src": "https://img.test/a.png", "placement": [0.25, 0.5, 0.5, 0.5]},
        "label": {"text": "Hello", "font": 2, "align_x": "right", "align_y": "bottom", "placement": [0, 0, 1]},
        "behaviour": {"endpoint": "https://e.test/%target%", "clickbounds": [0.1, 0.2, 0.3, 0.4], "target": "x y",
                      "count": 7, "on": true, "skip": [1]},
        "meta": {"on": true, "n": 5, "t": "text", "skip": 1.5}
    })"), 2);
    EXPECT_EQ(card->id, "card-1");
    EXPECT_EQ(card->priority, 3);
    auto value = [&card](const char* name) { return card->FindValue(name); };
    ASSERT_TRUE(value("id"));
    EXPECT_EQ(std::get<std::string>(*value("id")), "card-1");
    // The document has no idhash member; ParseCard adds it from the id.
    ASSERT_TRUE(value("idhash"));
    EXPECT_EQ(std::get<std::int32_t>(*value("idhash")), CardIdHash("card-1"));
    // Text that is a whole number becomes an integer, while "12a" stays text.
    EXPECT_EQ(std::get<std::int32_t>(*value("number")), 12);
    EXPECT_EQ(std::get<std::string>(*value("mixed")), "12a");
    EXPECT_EQ(std::get<std::int32_t>(*value("int")), -4);
    // Values of these kinds are left out, and so is an integer beyond 32 bits: big is 2 to the
    // power 32. A boolean is dropped at the top level but becomes 1 inside meta, as the next check
    // shows.
    for (const char* absent : {"empty", "flag", "real", "big", "list", "object", "removed", "skip", "image"})
        EXPECT_FALSE(value(absent)) << absent;
    EXPECT_EQ(std::get<std::int32_t>(*value("on")), 1);
    EXPECT_EQ(std::get<std::int32_t>(*value("n")), 5);
    EXPECT_EQ(std::get<std::string>(*value("t")), "text");

    ASSERT_EQ(card->imageSources, std::vector<std::string>{"https://img.test/a.png"});
    ASSERT_EQ(card->card.imageRects.size(), 1u);
    EXPECT_EQ(card->card.imageRects[0].x, 0.25f);
    EXPECT_EQ(card->card.imageRects[0].h, 0.5f);
    ASSERT_EQ(card->card.labels.size(), 1u);
    const CardLabel& label = card->card.labels[0];
    EXPECT_EQ(label.text, "Hello");
    EXPECT_EQ(label.fontIndex, 2);
    EXPECT_EQ(label.alignHorizontal, 2);
    EXPECT_EQ(label.alignVertical, 2);
    EXPECT_EQ(label.rect.w, 1.0f);  // three numbers keep the default
    const CardAction& action = card->card.action;
    EXPECT_EQ(action.endpoint, "https://e.test/%target%");
    EXPECT_EQ(action.clickBounds.y, 0.2f);
    ASSERT_EQ(action.meta.size(), 3u);  // in member-name order: count, on, target
    EXPECT_EQ(action.meta[0].name, "count");
    EXPECT_EQ(action.meta[0].integer, 7);
    EXPECT_EQ(action.meta[1].integer, 1);
    EXPECT_EQ(action.meta[2].kind, CardMeta::Kind::Text);
    // The placeholder takes the text of the member with the same name, percent-encoded, so "x y"
    // becomes x%20y.
    EXPECT_EQ(ui::BuildCardLink(action), "https://e.test/x%20y");
}

TEST(MessageFeedTest, AlignmentPlacementAndMissingTextCases)
{
    struct Case {
        const char* label;
        std::uint8_t alignX;
        std::uint8_t alignY;
        float x;
        bool added;
    };
    // An alignment word of the wrong axis, or a number, falls back to 0. One wrong element spoils
    // a whole placement, so x stays 0 and not 0.5, while a fifth number is ignored. Empty text
    // still makes a label; missing or non-text text makes none.
    const Case cases[] = {
        {R"({"text":"a","align_x":"centre","align_y":"left"})", 1, 0, 0.0f, true},
        {R"({"text":"","align_x":"left","align_y":"centre","placement":[0.5,0,1,1]})", 0, 1, 0.5f, true},
        {R"({"text":"a","align_x":2,"placement":[0.5,"0",1,1]})", 0, 0, 0.0f, true},
        {R"({"text":"a","placement":[0.5,0,1,1,9]})", 0, 0, 0.5f, true},
        {R"({"text":7})", 0, 0, 0.0f, false},
        {R"({"font":1})", 0, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        const CardHandle card = ParseCard(ParseJson(std::string(R"({"label":)") + c.label + "}"), 2);
        ASSERT_EQ(card->card.labels.size(), c.added ? 1u : 0u) << c.label;
        if (!c.added)
            continue;
        EXPECT_EQ(card->card.labels[0].alignHorizontal, c.alignX) << c.label;
        EXPECT_EQ(card->card.labels[0].alignVertical, c.alignY) << c.label;
        EXPECT_EQ(card->card.labels[0].rect.x, c.x) << c.label;
    }
}

TEST(MessageFeedTest, OlderVersionsReadOnlyTheirFourMembers)
{
    const Json::Value object = ParseJson(R"({
        "id": "x", "priority": "9", "name": "kept only in version 2",
        "images": {"a": {"src": "https://img.test/1.png"}, "b": {"nosrc": 1}, "c": {"src": "https://img.test/2.png"}},
        "labels": {"a": {"text": "one"}},
        "image": {"src": "https://img.test/ignored.png"},
        "behaviour": {"endpoint": "https://e.test/"},
        "meta": {"k": "v"}
    })");
    const CardHandle old = ParseCard(object, 1);
    EXPECT_TRUE(old->id.empty());
    EXPECT_EQ(old->priority, 0);
    // The images come in member-name order, and "b" is skipped because it has no src. The single
    // image member counts only from version 2 on, where the images member is ignored in turn.
    EXPECT_EQ(old->imageSources, (std::vector<std::string>{"https://img.test/1.png", "https://img.test/2.png"}));
    EXPECT_EQ(old->card.labels.size(), 1u);
    EXPECT_EQ(old->card.action.endpoint, "https://e.test/");
    EXPECT_FALSE(old->FindValue("name"));
    EXPECT_TRUE(old->FindValue("k"));

    const CardHandle current = ParseCard(object, 2);
    EXPECT_EQ(current->imageSources, std::vector<std::string>{"https://img.test/ignored.png"});
    EXPECT_TRUE(current->FindValue("name"));
}

TEST(MessageFeedTest, BadDocumentsLeaveAnEmptyFeed)
{
    Clock clock;
    MessageFeed feed(clock.Fn());
    for (const char* text : {R"([1,2])", R"({"crmcomponents":{"a":1},"lastfullsyncat":-5})",
                             R"({"crmcomponents":[{"game":1,"platform":[],"removed":false,"location":3}]})"}) {
        // The same feed is parsed again each time, so every document has to replace what the one
        // before left. The negative stamp reads as 0.
        feed.Parse(ParseJson(text), 2);
        EXPECT_FALSE(feed.TopCard("lobby")) << text;
        EXPECT_EQ(feed.GetLastFullSync(), 0u) << text;
    }
    // A numeric id is not turned into the text "5", and a list as priority must not throw.
    EXPECT_TRUE(ParseCard(ParseJson(R"({"id":5,"priority":[1]})"), 2)->id.empty());
}

TEST(MessageFeedTest, IdHashIsFnv1aReadAsSigned)
{
    // The cast keeps the bits and changes the sign: 2166136261 reads as -2128831035.
    EXPECT_EQ(CardIdHash(""), static_cast<std::int32_t>(2166136261u));
    EXPECT_EQ(CardIdHash("a"), static_cast<std::int32_t>(0xe40c292cu));
    EXPECT_EQ(CardIdHash("foobar"), static_cast<std::int32_t>(0xbf9cf968u));
}

}  // namespace
}  // namespace kor::crm
