/*
 * Checks the friend and ignore lists, their name matching, the delayed log-in and log-out notices,
 * and the chat channel, all by direct calls without a server connection. Records go in through the
 * list's apply calls, which find an entry by folded name and then update, rename or append it. A
 * friend whose world changes leaves a notice that a later tick turns into a chat line. The channel
 * hands its outgoing messages to a callback, which the test uses to record them.
 */
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/social/SocialList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::game {
namespace {

TEST(NamesEqualTest, Table)
{
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    };
    const Row rows[] = {
        {"Ada Lark", "ada_lark", true},
        {"Ada-Lark", "ADA LARK", true},
        {"  Ada Lark ", "ada_lark", true},
        {"Ada", "Adb", false},
        // Names with a number sign compare as they are.
        {"#Ada", "#ada", false},
        {"#Ada", "#Ada", true},
        {"#Ada", "Ada", false},
        // A name that folds to no key equals nothing, not even itself.
        {"", "", false},
        {"\xff", "\xff", false},
        {"averyveryverylongname", "averyveryverylongname", false},
    };
    // The names are streamed so that a failure tells which row broke.
    for (const Row& row : rows)
        EXPECT_EQ(NamesEqual(row.a, row.b), row.equal) << row.a << " / " << row.b;
}

// Rank is fixed at 3 and the flags keep their defaults. An empty previous name is the usual case,
// and world 0 means offline.
FriendRecord Friend(std::string name, std::int32_t world, std::string previous = {})
{
    FriendRecord record;
    record.name = std::move(name);
    record.previousName = std::move(previous);
    record.world = world;
    record.rank = 3;
    return record;
}

TEST(SocialListTest, FriendRecordsUpdateRenameAndCap)
{
    SocialList list;
    // The second argument marks a rename and the third is the time in seconds that a notice would
    // carry.
    list.ApplyFriend(Friend("Ada", 0), false, 100);
    list.ApplyFriend(Friend("Bren", 5), false, 100);
    ASSERT_EQ(list.friends.size(), 2u);
    // Rename only: the previous name finds the entry by key; world and rank stay.
    list.ApplyFriend(Friend("Ada Two", 9, "ada"), true, 100);
    ASSERT_EQ(list.friends.size(), 2u);
    EXPECT_EQ(list.friends[0].name, "Ada Two");
    EXPECT_EQ(list.friends[0].previousName, "ada");
    EXPECT_EQ(list.friends[0].world, 0);
    // An empty previous name is no name: it renames nobody, the record is a new friend.
    list.ApplyFriend(Friend("averyveryverylongname", 0), false, 100);  // a name without a key
    // Entry 2 has a name without a key and the previous name here has none either. Were two
    // missing keys taken as equal, Cole would overwrite entry 2 and the size would stay 3.
    list.ApplyFriend(Friend("Cole", 0, ""), true, 100);
    EXPECT_EQ(list.friends.size(), 4u);
    EXPECT_EQ(list.friends[2].name, "averyveryverylongname");
    // A friend who is new to the list gives no notice, even when already online as Bren is on
    // world 5; nor does a rename.
    EXPECT_TRUE(list.notices.empty());

    // The loop runs on the size of the list, not on i, because four entries are already there.
    for (int i = 0; list.friends.size() < SocialList::kMaxEntries; ++i)
        list.ApplyFriend(Friend("F" + std::to_string(i), 0), false, 100);
    // A full list turns the new record away; no older entry makes room for it.
    list.ApplyFriend(Friend("Extra", 0), false, 100);
    EXPECT_EQ(list.friends.size(), SocialList::kMaxEntries);
    EXPECT_FALSE(list.HasFriend("Extra"));
    EXPECT_TRUE(list.HasFriend("ada two"));
    EXPECT_TRUE(list.HasFriend("ADA"));  // the previous name
}

TEST(SocialListTest, LogInNoticeCancelledByLogOut)
{
    SocialList list;
    list.ApplyFriend(Friend("Ada", 0), false, 100);
    // World 0 to 4 on a known entry is a log-in, so a notice is queued with the new world and the
    // time of this call.
    list.ApplyFriend(Friend("Ada", 4), false, 101);
    ASSERT_EQ(list.notices.size(), 1u);
    EXPECT_EQ(list.notices[0].world, 4);
    EXPECT_EQ(list.notices[0].time, 101);
    // Offline again before the log-in was shown: the pending log-in goes, no log-out comes.
    list.ApplyFriend(Friend("Ada", 0), false, 102);
    EXPECT_TRUE(list.notices.empty());
    EXPECT_EQ(list.friends[0].world, 0);
}

TEST(SocialListTest, NoticesComeFiveSecondsLateInEachLanguage)
{
    // Indexed by language; 4 and 5 have no text, so their line is the name alone.
    const std::vector<std::string> loggedOut = {" has logged out.", " loggt sich aus.", " s'est d\u00e9connect\u00e9.",
                                                " saiu do jogo.", "", "", " se ha desconectado."};
    for (std::int32_t language = 0; language <= 6; ++language) {
        // A fresh history for each language, so the one line found below belongs to this round.
        ChatHistory history{{}, {}};
        SocialList list;
        list.notices.push_back({100, "<col=ff0000>Ada", 0});
        // World 0 reads as a log-out, but -1 yields no line: both notices leave the queue and only
        // Ada's reaches the history.
        list.notices.push_back({100, "Bren", -1});
        // The wait must be exceeded, not just reached: 105 - 100 is 5 and both stay, while 106 -
        // 100 is 6 and both go.
        list.TickNotices(105, language, &history);
        EXPECT_EQ(list.notices.size(), 2u);
        EXPECT_EQ(history.LatestId(), -1);
        list.TickNotices(106, language, &history);
        EXPECT_TRUE(list.notices.empty());
        ASSERT_EQ(history.CountOf(5), 1) << language;
        // The name is escaped: the server's text brings no tags into the line.
        EXPECT_EQ(history.At(5, 0)->text, "<lt>col=ff0000<gt>Ada" + loggedOut[static_cast<std::size_t>(language)]);
    }
    EXPECT_EQ(FriendNoticeText(0, true), " has logged in.");
    // A language past the table gives an empty text.
    EXPECT_EQ(FriendNoticeText(7, true), "");
}

TEST(SocialListTest, IgnoreListAndLeavingTheLoginScreen)
{
    SocialList list;
    list.ApplyIgnore({"Cole", "", "x", true}, false);
    // The previous name "cole" finds Cole by key. Name and third text are replaced, but the flag
    // stays true although this record carries false.
    list.ApplyIgnore({"Dana", "cole", "y", false}, true);
    ASSERT_EQ(list.ignores.size(), 1u);
    EXPECT_EQ(list.ignores[0].name, "Dana");
    EXPECT_EQ(list.ignores[0].thirdText, "y");
    EXPECT_TRUE(list.ignores[0].flag);
    EXPECT_TRUE(list.Contains("dana"));
    // Still found, through the previous name kept by the rename.
    EXPECT_TRUE(list.Contains("COLE"));
    EXPECT_FALSE(list.Contains(""));
    for (int i = 0; list.ignores.size() < SocialList::kMaxEntries; ++i)
        list.ApplyIgnore({"I" + std::to_string(i), "", "", false}, false);
    list.ApplyIgnore({"Extra", "", "", false}, false);
    EXPECT_FALSE(list.Contains("Extra"));
    // Back to Dana alone, so the counts below are easy to read.
    list.ignores.resize(1);

    list.ApplyFriend(Friend("Ada", 3), false, 1);
    list.notices.push_back({1, "Ada", 3});
    list.state = SocialList::kLoaded;
    list.secondChatMode = 2;
    // The order of the two states matters: (20, 10) keeps the lists, while (10, 20) empties
    // friends and ignores but leaves notices, load state and chat mode as they were.
    list.OnMainStateChanged(20, 10);
    EXPECT_EQ(list.ignores.size(), 1u);
    list.OnMainStateChanged(10, 20);
    EXPECT_TRUE(list.friends.empty());
    EXPECT_TRUE(list.ignores.empty());
    EXPECT_EQ(list.notices.size(), 1u);
    EXPECT_EQ(list.state, SocialList::kLoaded);
    EXPECT_EQ(list.secondChatMode, 2);
}

TEST(SocialListTest, NameMatchesFriendAndSort)
{
    SocialList list;
    list.ApplyFriend(Friend("Ada", 0), false, 1);
    // With the third argument false even a listed friend does not match; with true, a friend or
    // the local name does.
    EXPECT_FALSE(NameMatchesFriend(list, "Ada", false, "Me"));
    EXPECT_TRUE(NameMatchesFriend(list, "ada", true, "Me"));
    EXPECT_TRUE(NameMatchesFriend(list, "me", true, "Me"));
    EXPECT_FALSE(NameMatchesFriend(list, "Other", true, "Me"));

    // A friend on the current world with no flags sorts before one on another world with both.
    FriendRecord away = Friend("Away", 7);
    away.flagA = away.flagB = true;
    list.ApplyFriend(away, false, 1);
    list.ApplyFriend(Friend("Here", 5), false, 1);
    FriendRecord flagged = Friend("Flagged", 0);
    flagged.flagA = true;
    list.ApplyFriend(flagged, false, 1);
    // Here is on world 5 itself, Away is online elsewhere, and of the two offline friends the one
    // with a flag comes first.
    list.SortFriends(5);
    std::vector<std::string> order;
    for (const FriendRecord& entry : list.friends)
        order.push_back(entry.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Here", "Away", "Flagged", "Ada"}));
    // In the lobby (world 0) the offline friends stay behind the online ones.
    list.SortFriends(0);
    // An offline friend's world is also 0, so it equals the current world here; that must not
    // count as being on the same world.
    EXPECT_EQ(list.friends.back().name, "Ada");
    EXPECT_EQ(list.friends[2].name, "Flagged");
}

TEST(ChatChannelTest, MembersAndMessages)
{
    std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> sent;
    ChatChannel channel([&](std::int32_t opcode, std::span<const std::uint8_t> body) {
        // The span does not own its bytes, so the body is copied to be checked later.
        sent.emplace_back(opcode, std::vector<std::uint8_t>(body.begin(), body.end()));
        return true;
    });
    EXPECT_FALSE(channel.Join(""));
    EXPECT_FALSE(channel.Kick("Ada"));  // in no channel
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(channel.Join("Caf\u00e9"));
    EXPECT_TRUE(channel.Leave());
    // Join only sends a request and nothing answers it here, so the test names the channel itself
    // to let Kick through.
    channel.firstName = "Room";
    EXPECT_FALSE(channel.Kick(""));
    EXPECT_TRUE(channel.Kick("Ada"));
    // Join, Leave and one Kick; the refused calls sent nothing.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, 42);
    // The name goes out in Windows-1252 with a closing zero, so the accented letter is the single
    // byte 0xE9.
    EXPECT_EQ(sent[0].second, (std::vector<std::uint8_t>{'C', 'a', 'f', 0xE9, 0}));
    EXPECT_EQ(sent[1].first, 42);
    EXPECT_TRUE(sent[1].second.empty());
    EXPECT_EQ(sent[2].first, 77);

    int changes = 0;
    channel.onChange = [&] { ++changes; };
    // Sorted by name: a on world 2, a on world 3, ab, bb.
    channel.SetMembers({{"bb", "bb", 1, 0, {}}, {"a", "a", 2, 0, {}}, {"ab", "ab", 1, 0, {}}, {"a", "a", 3, 0, {}}});
    EXPECT_EQ(channel.members[0].world, 2);
    EXPECT_EQ(channel.members[2].name, "ab");
    // Name and world together pick the member, so the a on world 2 stays.
    channel.RemoveMember("a", 3);
    ASSERT_EQ(channel.members.size(), 3u);
    EXPECT_EQ(channel.members[0].world, 2);
    channel.RemoveMember("nobody", 1);
    // One for SetMembers and one for the removal that found its member; removing an unknown name
    // reports no change.
    EXPECT_EQ(changes, 2);
    channel.Clear();
    EXPECT_TRUE(channel.members.empty());
    EXPECT_EQ(channel.localRank, -1);
}

}  // namespace
}  // namespace kor::game
