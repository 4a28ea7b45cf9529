/*
 * Checks how chat lines are filed: each gets the next id, is linked to its neighbours in arrival
 * order and is also found by type, newest first, with 200 kept per type. The fixture feeds the
 * history its clocks and tracker through callables, and the tests follow the ids and links after
 * drops, clearing and main state changes.
 */
#include "game/forgeline5/net/social/ChatHistory.h"

#include "game/forgeline5/net/ChangeTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::game {
namespace {

struct HistoryFixture : ::testing::Test {
    std::int32_t tick = 7;
    std::int64_t seconds = 1'700'000'000;
    ChangeTracker tracker;
    // The callables read the members at each call, so a test can change tick or seconds between
    // lines; the tracker is declared first and outlives the history.
    ChatHistory history{[this] { return tick; }, [this] { return seconds; }, [this] { return &tracker; }};

    const ChatMessage& Add(std::int32_t type, std::string text = {})
    {
        ChatLine line;
        line.type = type;
        line.text = std::move(text);
        return history.Add(std::move(line));
    }
    // Ids reached walking previous links from the latest.
    std::vector<std::int32_t> WalkBack() const
    {
        std::vector<std::int32_t> ids;
        // Stops at -1, or at an id that no longer resolves, so a broken link ends the walk early
        // and shows in the size.
        for (std::int32_t id = history.LatestId(); id != -1 && history.ById(id); id = history.PreviousIdOf(id))
            ids.push_back(id);
        return ids;
    }
};

TEST_F(HistoryFixture, FilesStampsAndLinksInArrivalOrder)
{
    ChatLine line;
    line.type = 3;
    line.channelByte = -2;
    line.shownName = "<img=1>Ann";
    line.plainName = "Ann";
    line.text = "hello";
    line.phraseId = 12;
    line.rankImage = 1;
    tracker.SetGeneration(40);
    const ChatMessage& first = history.Add(line);
    EXPECT_EQ(first.id, 0);
    EXPECT_EQ(first.previousId, -1);
    EXPECT_EQ(first.tick, 7);
    EXPECT_EQ(first.time, 1'700'000'000);
    EXPECT_EQ(first.channelByte, -2);
    EXPECT_EQ(first.plainName, "Ann");
    EXPECT_EQ(tracker.GetMarker(ChatHistory::kChatMarker), 40u);
    Add(5);
    Add(3, "newest");
    EXPECT_EQ(history.LatestId(), 2);
    EXPECT_EQ(history.CountOf(3), 2);
    EXPECT_EQ(history.CountOf(99), 0);
    EXPECT_EQ(history.At(3, 0)->text, "newest");
    EXPECT_EQ(history.At(3, 1)->text, "hello");
    EXPECT_EQ(history.At(3, 2), nullptr);
    EXPECT_EQ(history.At(99, 0), nullptr);
    EXPECT_EQ(history.NextIdOf(0), 1);
    EXPECT_EQ(history.PreviousIdOf(2), 1);
    EXPECT_EQ(history.NextIdOf(2), -1);
    EXPECT_EQ(history.NextIdOf(50), -1);
}

TEST_F(HistoryFixture, TheTwoHundredFirstOfATypeDropsOnlyItsOldest)
{
    Add(1, "first");  // id 0
    Add(2, "other");  // id 1
    // Ids 2 to 200; with id 0 this fills type 1 to its limit of 200.
    for (int i = 0; i < 199; ++i)
        Add(1);
    EXPECT_EQ(history.CountOf(1), 200);
    ASSERT_NE(history.ById(0), nullptr);
    Add(1, "201st");
    EXPECT_EQ(history.CountOf(1), 200);
    EXPECT_EQ(history.CountOf(2), 1);
    EXPECT_EQ(history.ById(0), nullptr);
    EXPECT_EQ(history.PreviousIdOf(1), -1);  // past the dropped one, to none
    // Index 199 is the oldest left of type 1: id 0 is gone and id 1 is of type 2.
    EXPECT_EQ(history.At(1, 199)->id, 2);
    // The chain visits every stored message and nothing else.
    EXPECT_EQ(WalkBack().size(), 201u);
    EXPECT_EQ(WalkBack().back(), 1);

    // A dropped message in the middle of the chain: its neighbours are linked to each other.
    history.Clear();
    Add(7);  // id 0
    Add(8);  // id 1
    // Ids 2 to 201, the last of them the 201st of type 7, which drops id 0.
    for (int i = 0; i < 200; ++i)
        Add(7);
    EXPECT_EQ(history.ById(0), nullptr);
    EXPECT_EQ(history.PreviousIdOf(1), -1);
    EXPECT_EQ(history.NextIdOf(1), 2);
    EXPECT_EQ(history.PreviousIdOf(2), 1);
}

TEST_F(HistoryFixture, ClearingRestartsIdsAndKeepsChatModes)
{
    history.firstChatMode = 2;
    Add(1);
    Add(1);
    history.Clear();
    EXPECT_EQ(history.LatestId(), -1);
    EXPECT_EQ(history.CountOf(1), 0);
    const ChatMessage& again = Add(1);
    EXPECT_EQ(again.id, 0);
    EXPECT_EQ(again.previousId, -1);
    EXPECT_EQ(history.firstChatMode, 2);
}

TEST_F(HistoryFixture, OnlyTheLoginScreenStateClears)
{
    Add(1);
    // The new state counts: entering 10 clears, while leaving 10 for one of these does not.
    for (const std::int32_t state : {20, 23, 30, 40}) {
        history.OnMainStateChanged(10, state);
        EXPECT_EQ(history.CountOf(1), 1) << state;
    }
    history.OnMainStateChanged(20, 10);
    EXPECT_EQ(history.CountOf(1), 0);
    EXPECT_EQ(history.LatestId(), -1);
}

TEST_F(HistoryFixture, ManyTypesAndMessagesBeyondTheInlineRoom)
{
    // Each of the 40 types gets 250 lines and keeps 200, hence 8000 in the chain. The last line of
    // type 0 is 249 * 40 = 9960.
    for (int i = 0; i < 10'000; ++i)
        Add(i % 40, std::to_string(i));
    for (int type = 0; type < 40; ++type)
        EXPECT_EQ(history.CountOf(type), 200);
    EXPECT_EQ(history.At(0, 0)->text, "9960");
    EXPECT_EQ(WalkBack().size(), 8000u);
}

}  // namespace
}  // namespace kor::game
