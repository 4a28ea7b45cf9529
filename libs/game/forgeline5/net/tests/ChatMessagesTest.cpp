// The chat message handlers against payloads written by the game peer's own field writer, the coded
// texts by the same codec the client decodes with.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ChatMessages.h"
#include "game/forgeline5/net/social/ChatCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game/forgeline5/config/QuickChat.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Answers the handlers from plain members that a test sets beforehand, and records what they show,
// print or put into the console input. The history is a real one, so filed lines pass through the
// same numbering and per-type lists as in ChatHistory itself.
class FakeChatSink final : public ChatMessageSink {
public:
    // A null codec is what makes the coded messages wait with Defer.
    HuffmanCodec* GetCodec() override { return withCodec ? &codec : nullptr; }
    game::ChatHistory* GetHistory() override { return &history; }
    bool IsIgnored(std::string_view name) override { return ignored.count(std::string(name)) != 0; }
    // Needs an account session first. Then the world flag restricts on its own, and flag1 does so
    // unless flag3 lifts it.
    bool IsChatRestricted() override { return session && ((flag1 && !flag3) || worldFlag); }
    bool HasAccountSession() override { return session; }
    std::optional<std::string> GetClanChannelName(std::int32_t slot) override
    {
        const auto it = channels.find(slot);
        return it == channels.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::string> GetPlayerGroupName() override { return group; }
    // Two answers in one: whether the store is ready, and the phrase or null. The handlers wait on
    // a store that is not ready but reject an id that a ready store lacks.
    ChatPhraseAnswer FindPhrase(std::int32_t id) override
    {
        const auto it = phrases.find(id);
        return {phrasesReady, it == phrases.end() ? nullptr : it->second};
    }
    std::optional<ChatSpeaker> FindSpeaker(std::int32_t index) override
    {
        const auto it = speakers.find(index);
        return it == speakers.end() ? std::nullopt : std::optional<ChatSpeaker>(it->second);
    }
    void ShowOverheadText(std::int32_t index, const std::string& text, std::int32_t colour,
                          std::int32_t movement) override
    {
        overhead.push_back(std::to_string(index) + ":" + text + ":" + std::to_string(colour) + ":" +
                           std::to_string(movement));
    }
    void PrintToConsole(std::int32_t level, std::string_view text) override
    {
        console.push_back(std::to_string(level) + ":" + std::string(text));
    }
    bool IsLiveEnvironment() override { return live; }
    void SetConsoleInput(std::string_view text) override { input = text; }

    bool withCodec = true;
    // Eight bits for each of the 256 symbols: a coded text is its count followed by one byte per
    // character, which lets tests write such bytes by hand.
    HuffmanCodec codec{[](Bytes& table) {
        table.assign(256, 8);
        return true;
    }};
    game::ChatHistory history{{}, {}};
    std::set<std::string> ignored;
    bool session = true;
    bool flag1 = false;
    bool flag3 = false;
    bool worldFlag = false;
    bool live = false;
    std::vector<std::string> console;
    std::string input;
    std::map<std::int32_t, std::string> channels{{0, "Clan"}, {1, "Guests"}, {-1, "Apart"}};
    std::optional<std::string> group = std::string("Party");
    bool phrasesReady = true;
    std::map<std::int32_t, shared_ptr<config::QuickChatPhraseType>> phrases;
    std::map<std::int32_t, ChatSpeaker> speakers;
    std::vector<std::string> overhead;
};

// Phrase 7: "I have <n> coins", n four bytes.
shared_ptr<config::QuickChatPhraseType> CoinsPhrase()
{
    auto phrase = MakeShared<config::QuickChatPhraseType>(7, nullptr);
    phrase->pieces = {"I have ", " coins"};
    phrase->commands = {2};
    phrase->parameters = {{}};
    return phrase;
}

// Attaches the handlers to a server connection with the fake sink, and builds the payloads. A test
// writes a payload, often with one of the helpers, passes it to Run under its opcode, then looks
// at the result and at what the sink holds.
class ChatMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sink.phrases[7] = CoinsPhrase();
        // The recent ids live in one object shared by the whole process. Ids such as 1 come back
        // in several tests and would be dropped as repeats without this.
        RecentChatIds::Get().Reset();
        // The deleter does nothing because the sink is a member of the fixture; deleting it
        // through the pointer would free memory that was not allocated on its own.
        AttachChatHandlers(server, std::shared_ptr<ChatMessageSink>(&sink, [](ChatMessageSink*) {}));
    }
    void TearDown() override { RecentChatIds::Get().Reset(); }

    HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
        // Replaces the earlier payload. The buffer is a member, so a test can still ask afterwards
        // how much was left unread.
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    }
    Bytes Coded(const std::string& text)
    {
        Bytes out;
        CompressChatText(sink.codec, text, out);
        return out;
    }
    // Message 35: name pair, 5-byte id, rank, coded text.
    Bytes Named(const std::string& name, std::uint32_t high, std::uint32_t low, std::int32_t rank,
                const std::string& text, const std::string* second = nullptr)
    {
        // The flag byte says whether a second name follows. The low part of the id is 24 bits,
        // sent as its top byte and then 16 bits: 0x345678 goes out as 0x34 and 0x5678.
        PeerFields fields;
        fields.Byte(second ? 1 : 0).String(name);
        if (second)
            fields.String(*second);
        fields.Field(high, "q0 q1").Byte(static_cast<std::int32_t>(low >> 16)).Field(low & 0xFFFF, "q0 q1").Byte(rank);
        fields.Raw(Coded(text));
        return fields.Bytes();
    }
    std::int32_t Filed(std::int32_t type) const { return sink.history.CountOf(type); }
    // A 5-byte id with high part 0.
    static PeerFields& Id(PeerFields& fields, std::uint32_t low)
    {
        return fields.Field(0, "q0 q1").Byte(static_cast<std::int32_t>(low >> 16)).Field(low & 0xFFFF, "q0 q1");
    }
    // Phrase 7 with its value.
    static PeerFields& Coins(PeerFields& fields, std::uint32_t coins)
    {
        return fields.Field(7, "q0 q1").Field(coins, "q0 q1 q2 q3");
    }
    // Message 68 (slot, name, id, rank, coded text) or 101 (slot, name, id, rank, phrase 7 of 300).
    Bytes Clan(std::int32_t opcode, std::int32_t slot, std::uint32_t low)
    {
        PeerFields fields;
        Id(fields.Byte(slot).String("Ann"), low).Byte(0);
        if (opcode == 101)
            return Coins(fields, 300).Bytes();
        return fields.Raw(Coded("hi")).Bytes();
    }
    // Message 79 of the player at index 5: effects, rank, then a coded text, or phrase 7 of 300 when
    // the effects carry the phrase bit.
    Bytes Speech(std::int32_t effects, std::int32_t rank, const std::string& text)
    {
        PeerFields fields;
        fields.Field(5, "q0 q1").Field(static_cast<std::uint32_t>(effects), "q0 q1").Byte(rank);
        if (effects & 0x8000)
            return Coins(fields, 300).Bytes();
        return fields.Raw(Coded(text)).Bytes();
    }
    // Several tests dereference this without a check, so a line has to be filed before.
    const game::ChatMessage* Latest() const { return sink.history.ById(sink.history.LatestId()); }

    testing::FakeConnectionHost host;
    ServerConnection server{host};
    FakeChatSink sink;
    Buffer buffer{5000};
};

TEST_F(ChatMessagesTest, NamedSenderLinesCarryRankMarkupAndEscapedText)
{
    const std::string second = "Bob2";
    struct Case {
        std::int32_t rank;
        std::int32_t type;
        std::string shown;
        std::string shownSecond;
        std::int32_t image;
    };
    // The rank picks the image and sometimes the type: 0 has no image, 2 gives image 1 and type 7,
    // 4 gives image 9 and stays at type 3.
    const Case cases[] = {
        {0, 3, "Bob", "Bob2", -1},
        {2, 7, "<img=1>Bob", "<img=1>Bob2", 1},
        {4, 3, "<img=9>Bob", "<img=9>Bob2", 9},
    };
    // Each case needs a fresh id, or the second would be dropped as a repeat of the first.
    std::uint32_t low = 1;
    for (const Case& c : cases) {
        ASSERT_EQ(Run(35, Named("Bob", 0, low++, c.rank, "a <b> c", &second)), HandlerResult::Done);
        const game::ChatMessage* line = sink.history.ById(sink.history.LatestId());
        ASSERT_NE(line, nullptr) << c.rank;
        EXPECT_EQ(line->type, c.type);
        EXPECT_EQ(line->shownName, c.shown);
        EXPECT_EQ(line->shownSecondName, c.shownSecond);
        EXPECT_EQ(line->plainName, "Bob");
        EXPECT_EQ(line->rankImage, c.image);
        // The brackets typed by the sender are stored escaped; the image tag in the shown names is
        // not.
        EXPECT_EQ(line->text, "a <lt>b<gt> c");
    }
    // Message 124 keeps the channel name; 65 has one name and no rank.
    PeerFields channel;
    channel.Byte(0).String("Ann").String("Chan").Field(0, "q0 q1").Byte(0).Field(99, "q0 q1").Byte(0).Raw(Coded("hi"));
    ASSERT_EQ(Run(124, channel.Bytes()), HandlerResult::Done);
    EXPECT_EQ(sink.history.At(9, 0)->channelName, "Chan");
    ASSERT_EQ(Run(65, PeerFields().String("Cy").Raw(Coded("yo")).Bytes()), HandlerResult::Done);
    // With one name in the message, the second shown name repeats it.
    EXPECT_EQ(sink.history.At(6, 0)->shownSecondName, "Cy");
    EXPECT_EQ(sink.history.At(6, 0)->text, "yo");
}

TEST_F(ChatMessagesTest, RepeatedIdsAreFiledOnceUntilAHundredOthersPassed)
{
    ASSERT_EQ(Run(35, Named("Ann", 0x0012, 0x345678, 0, "one")), HandlerResult::Done);
    // Only the top byte of the high part differs: the same message.
    ASSERT_EQ(Run(35, Named("Ann", 0xFF12, 0x345678, 0, "one")), HandlerResult::Done);
    EXPECT_EQ(Filed(3), 1);
    // Ids with high part 1, all different, so each is filed; 99 of them leave the first id still
    // remembered.
    for (std::uint32_t i = 0; i < 99; ++i)
        Run(35, Named("Ann", 1, i, 0, "other"));
    Run(35, Named("Ann", 0x0012, 0x345678, 0, "one"));
    EXPECT_EQ(Filed(3), 100);
    Run(35, Named("Ann", 2, 0, 0, "the hundredth other"));
    Run(35, Named("Ann", 0x0012, 0x345678, 0, "one"));
    // The hundredth other pushed the id out, so it is filed again. The repeat before it had not
    // renewed the id's place, or it would still be remembered here.
    EXPECT_EQ(Filed(3), 102);
}

TEST_F(ChatMessagesTest, RestrictionMatrix)
{
    struct Case {
        bool session, flag1, flag3, worldFlag, ignored;
        std::int32_t rank;
        bool filed;
    };
    // Within a session flag1 or the world flag blocks rank 0, and flag3 lifts flag1. Without a
    // session neither counts, as the sixth row shows, but the ignore list still does. The last row
    // has rank 2 passing with both restrictions and the ignore list against it.
    const Case cases[] = {
        {true, false, false, false, false, 0, true},  {true, true, false, false, false, 0, false},
        {true, true, true, false, false, 0, true},    {true, false, false, true, false, 0, false},
        {true, false, false, false, true, 0, false},  {false, true, false, true, false, 0, true},
        {false, false, false, false, true, 0, false}, {true, true, false, true, true, 2, true},
    };
    std::uint32_t low = 1;
    for (const Case& c : cases) {
        sink.session = c.session;
        sink.flag1 = c.flag1;
        sink.flag3 = c.flag3;
        sink.worldFlag = c.worldFlag;
        sink.ignored.clear();
        if (c.ignored)
            sink.ignored.insert("Dan");  // the second name when the flag byte is 0
        // Both types are summed because rank 2 files under 7 and rank 0 under 3.
        const std::int32_t before = Filed(3) + Filed(7);
        ASSERT_EQ(Run(35, Named("Dan", 0, low++, c.rank, "x")), HandlerResult::Done);
        EXPECT_EQ(Filed(3) + Filed(7) - before, c.filed ? 1 : 0) << (&c - cases);
    }
}

TEST_F(ChatMessagesTest, BadRanksCountsAndMissingCodec)
{
    // A rank above 12: consumed, nothing filed.
    EXPECT_EQ(Run(35, Named("Eve", 0, 1, 13, "x")), HandlerResult::Done);
    EXPECT_EQ(sink.history.LatestId(), -1);
    // A count beyond the payload: malformed, nothing filed.
    PeerFields cut;
    // The count byte 0x20 promises 32 characters and one follows.
    cut.Byte(0).String("Eve").Field(0, "q0 q1").Byte(0).Field(2, "q0 q1").Byte(0).Raw({0x20, 'a'});
    EXPECT_EQ(Run(35, cut.Bytes()), HandlerResult::Malformed);
    EXPECT_EQ(Run(65, PeerFields().String("Eve").Bytes()), HandlerResult::Malformed);
    EXPECT_EQ(Run(14, Bytes{0x03}), HandlerResult::Malformed);
    EXPECT_EQ(sink.history.LatestId(), -1);
    // No codec: the coded messages wait, nothing read.
    sink.withCodec = false;
    // The payload is laid out for message 35 and serves for all three, since Defer comes before
    // any field matters.
    for (const std::int32_t opcode : {35, 65, 124})
        EXPECT_EQ(Run(opcode, Named("Eve", 0, 3, 0, "x")), HandlerResult::Defer) << opcode;
}

TEST_F(ChatMessagesTest, GameMessagesAndChatModes)
{
    // Type, a four-byte value, flags, a name when bit 0 of the flags is set, then plain text with
    // no coding.
    auto game = [](std::int32_t type, std::int32_t flags, const std::string& name, const std::string& text) {
        PeerFields fields;
        fields.Byte(type).Field(77, "q0 q1 q2 q3").Byte(flags);
        if (flags & 1)
            fields.String(name);
        return fields.String(text).Bytes();
    };
    // Types 99 and 96 go to the console, at levels 1 and 5, and not to the history; LatestId is
    // still -1 further down.
    EXPECT_EQ(Run(14, game(99, 0, "", "line")), HandlerResult::Done);
    EXPECT_EQ(Run(14, game(96, 0, "", "debug")), HandlerResult::Done);
    EXPECT_EQ(sink.console, (std::vector<std::string>{"1:line", "5:debug"}));
    EXPECT_EQ(Run(14, game(98, 0, "", "::typed")), HandlerResult::Done);
    EXPECT_EQ(sink.input, "::typed");
    // In a live environment type 98 is consumed without touching the console input; clearing it
    // first makes that visible.
    sink.live = true;
    sink.input.clear();
    EXPECT_EQ(Run(14, game(98, 0, "", "::typed")), HandlerResult::Done);
    EXPECT_EQ(sink.input, "");
    EXPECT_EQ(sink.history.LatestId(), -1);
    // Type 0 with a name is filed, its 77 kept as the value; once that name is ignored the same
    // kind of message is dropped.
    EXPECT_EQ(Run(14, game(0, 1, "Fay", "welcome")), HandlerResult::Done);
    ASSERT_EQ(Filed(0), 1);
    EXPECT_EQ(sink.history.At(0, 0)->value, 77);
    EXPECT_EQ(sink.history.At(0, 0)->shownSecondName, "Fay");
    sink.ignored.insert("Fay");
    EXPECT_EQ(Run(14, game(0, 1, "Fay", "again")), HandlerResult::Done);
    EXPECT_EQ(Filed(0), 1);

    // The first byte 0x80 is read as mode 0, the last byte 0x05 as it stands.
    EXPECT_EQ(Run(80, Bytes{0x80, 0x05}), HandlerResult::Done);
    EXPECT_EQ(sink.history.firstChatMode, 0);
    EXPECT_EQ(sink.history.thirdChatMode, 5);
}

TEST_F(ChatMessagesTest, EveryChatMessageFilesItsTypeChannelNamesAndPhrase)
{
    // A badge is shown when bit 33 is set, with its low 32 bits as a signed number: the first
    // gives sprite 4, the last, all ones, gives -1. The middle one, a bare 2, lacks the bit and is
    // left out.
    sink.speakers[5] = {"Fy", "Fy", "Sir Fy", {(1ull << 33) | 4, 2, (1ull << 33) | 0xFFFFFFFFull}};
    struct Case {
        std::int32_t opcode;
        // Takes the low part of the id so that the loop can give each row its own.
        std::function<Bytes(std::uint32_t)> payload;
        std::int32_t type;
        std::int32_t channelByte;
        std::string shown;
        std::string shownSecond;
        std::string plain;
        std::string channel;
        std::int32_t phraseId;
        std::string text;
    };
    // No sender name in this message, so the three name columns are empty in its rows.
    auto notice = [this](std::int32_t slot) {
        return [this, slot](std::uint32_t low) {
            PeerFields fields;
            return Id(fields.Byte(slot), low).Raw(Coded("notice")).Bytes();
        };
    };
    auto clan = [this](std::int32_t opcode, std::int32_t slot) {
        return [this, opcode, slot](std::uint32_t low) { return Clan(opcode, slot, low); };
    };
    // Rank byte 4 gives image 9. Kind 1 files under 22 or 23, the kinds 0 and 2 tried here under
    // 24 or 25; the lower of each pair is the coded text.
    auto group = [this](std::int32_t opcode, std::int32_t kind) {
        return [this, opcode, kind](std::uint32_t low) {
            PeerFields fields;
            Id(fields.String("Ed"), low).Byte(4).Byte(kind);
            return opcode == 174 ? Coins(fields, 300).Bytes() : fields.Raw(Coded("go")).Bytes();
        };
    };
    const std::string coins = "I have 300 coins";
    // Clan rows with slot -1 get a type three above that of the same message with slot 0 or 1: 43
    // and 46, 41 and 44, 42 and 45.
    const Case cases[] = {
        {27, notice(0), 43, 0, "", "", "", "Clan", -1, "notice"},
        {27, notice(-1), 46, -1, "", "", "", "Apart", -1, "notice"},
        {68, clan(68, 1), 41, 1, "Ann", "Ann", "Ann", "Guests", -1, "hi"},
        {68, clan(68, -1), 44, -1, "Ann", "Ann", "Ann", "Apart", -1, "hi"},
        {101, clan(101, 0), 42, 0, "Ann", "Ann", "Ann", "Clan", 7, coins},
        {101, clan(101, -1), 45, -1, "Ann", "Ann", "Ann", "Apart", 7, coins},
        {78,
         [this](std::uint32_t low) {
             // Flag 1 brings a second name, which gets the rank image too; rank 1 gives image 0.
             PeerFields fields;
             return Coins(Id(fields.Byte(1).String("Bo").String("Bo2").String("Chan"), low).Byte(1), 300).Bytes();
         },
         20, 0, "<img=0>Bo", "<img=0>Bo2", "Bo", "Chan", 7, coins},
        {99,
         [this](std::uint32_t low) {
             PeerFields fields;
             return Coins(Id(fields.Byte(0).String("Bo"), low).Byte(0), 300).Bytes();
         },
         18, 0, "Bo", "Bo", "Bo", "", 7, coins},
        {108, [](std::uint32_t) {
             PeerFields fields;
             return Coins(fields.String("Di"), 300).Bytes();
         },
         19, 0, "Di", "Di", "Di", "", 7, coins},
        {174, group(174, 1), 23, 0, "<img=9>Ed", "<img=9>Ed", "Ed", "Party", 7, coins},
        {174, group(174, 0), 25, 0, "<img=9>Ed", "<img=9>Ed", "Ed", "Party", 7, coins},
        {175, group(175, 1), 22, 0, "<img=9>Ed", "<img=9>Ed", "Ed", "Party", -1, "go"},
        {175, group(175, 2), 24, 0, "<img=9>Ed", "<img=9>Ed", "Ed", "Party", -1, "go"},
        // Speech: badges with bit 33 before the shown name, the rank image with a space there only.
        {79, [this](std::uint32_t) { return Speech(0x0203, 4, " \t hey  "); }, 2, 0,
         "<img=9> <sprite=4> <sprite=-1> Sir Fy", "<img=9>Fy", "Fy", "", -1, "hey"},
        {79, [this](std::uint32_t) { return Speech(0x0203, 3, "<b>"); }, 1, 0,
         "<img=8> <sprite=4> <sprite=-1> Sir Fy", "<img=8>Fy", "Fy", "", -1, "<lt>b<gt>"},
        {79, [this](std::uint32_t) { return Speech(0x8100, 0, ""); }, 17, 0, "<sprite=4> <sprite=-1> Sir Fy", "Fy",
         "Fy", "", 7, coins},
    };
    std::uint32_t low = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.opcode << " row " << (&c - cases));
        const std::int32_t before = sink.history.LatestId();
        ASSERT_EQ(Run(c.opcode, c.payload(low++)), HandlerResult::Done);
        // Bytes left over would mean that the handler skipped a field or read one at the wrong
        // width.
        EXPECT_EQ(buffer.Remaining(), 0u);
        ASSERT_EQ(sink.history.LatestId(), before + 1);
        const game::ChatMessage& line = *Latest();
        EXPECT_EQ(line.type, c.type);
        EXPECT_EQ(line.channelByte, c.channelByte);
        EXPECT_EQ(line.shownName, c.shown);
        EXPECT_EQ(line.shownSecondName, c.shownSecond);
        EXPECT_EQ(line.plainName, c.plain);
        EXPECT_EQ(line.channelName, c.channel);
        EXPECT_EQ(line.phraseId, c.phraseId);
        EXPECT_EQ(line.text, c.text);
    }
    // Speech is shown above the player, trimmed, with its colour and movement effects.
    EXPECT_EQ(sink.overhead, (std::vector<std::string>{"5:hey:2:3", "5:<lt>b<gt>:2:3", "5:" + coins + ":1:0"}));
}

TEST_F(ChatMessagesTest, ShownNamesAreEscapedBeforeTheClientsOwnTags)
{
    const std::string second = "<col=ff0000>B";
    // The names are escaped first and the image for rank 4 is put in front afterwards; the other
    // way round would escape the client's own tag too. The plain name keeps the sender's
    // characters.
    ASSERT_EQ(Run(35, Named("<img=3>A", 0, 1, 4, "x", &second)), HandlerResult::Done);
    EXPECT_EQ(Latest()->shownName, "<img=9><lt>img=3<gt>A");
    EXPECT_EQ(Latest()->shownSecondName, "<img=9><lt>col=ff0000<gt>B");
    EXPECT_EQ(Latest()->plainName, "<img=3>A");
    sink.speakers[5] = {"<b>", "<b>", "<b>", {}};
    ASSERT_EQ(Run(79, Speech(0, 0, "y")), HandlerResult::Done);
    EXPECT_EQ(Latest()->shownName, "<lt>b<gt>");
    EXPECT_EQ(Latest()->plainName, "<b>");
}

TEST_F(ChatMessagesTest, ClanSlotsAndThePlayerGroupDecideWhatIsFiled)
{
    for (const std::int32_t opcode : {68, 101}) {
        SCOPED_TRACE(opcode);
        // The second pass uses the ids 10 to 12 again, and they would count as repeats of the
        // first.
        RecentChatIds::Get().Reset();
        const std::int32_t before = sink.history.LatestId();
        // Slot -2 passes the checks and remembers its id, but is not filed.
        EXPECT_EQ(Run(opcode, Clan(opcode, -2, 10)), HandlerResult::Done);
        // Slot 0 would be filed if id 10 were new; that nothing is added shows that the id was
        // remembered.
        EXPECT_EQ(Run(opcode, Clan(opcode, 0, 10)), HandlerResult::Done);
        EXPECT_EQ(sink.history.LatestId(), before);
        // Slot 2 is dropped at once: its id is not remembered.
        EXPECT_EQ(Run(opcode, Clan(opcode, 2, 11)), HandlerResult::Done);
        EXPECT_EQ(sink.history.LatestId(), before);
        // Id 11 again, now filed: the drop for slot 2 came before the id was noted.
        EXPECT_EQ(Run(opcode, Clan(opcode, 0, 11)), HandlerResult::Done);
        EXPECT_EQ(sink.history.LatestId(), before + 1);
        // An empty slot: dropped.
        sink.channels.erase(1);
        EXPECT_EQ(Run(opcode, Clan(opcode, 1, 12)), HandlerResult::Done);
        EXPECT_EQ(sink.history.LatestId(), before + 1);
        sink.channels[1] = "Guests";
    }
    // Without a player group the group messages are dropped.
    sink.group.reset();
    PeerFields text;
    Id(text.String("Ed"), 20).Byte(0).Byte(1).Raw(Coded("go"));
    PeerFields phrase;
    Coins(Id(phrase.String("Ed"), 21).Byte(0).Byte(1), 1);
    EXPECT_EQ(Run(175, text.Bytes()), HandlerResult::Done);
    EXPECT_EQ(Run(174, phrase.Bytes()), HandlerResult::Done);
    EXPECT_EQ(Filed(22) + Filed(23), 0);
}

TEST_F(ChatMessagesTest, SpeechRestrictionsAndPhrasesIgnoreOnly)
{
    // The ignore entry used below matches the second string and not the first, so the speaker's
    // other name is checked as well.
    sink.speakers[5] = {"Gil", "Old Gil", "Gil", {}};
    struct Case {
        bool session, flag1, worldFlag, ignored;
        std::int32_t rank;
        bool codedFiled, phraseFiled;
    };
    // Coded speech needs a session, unlike message 35, and no restriction; phrase speech is
    // stopped by the ignore list alone. Rank 2 passes both, as the last row shows.
    const Case cases[] = {
        {true, false, false, false, 0, true, true},    {false, false, false, false, 0, false, true},
        {true, true, false, false, 0, false, true},    {true, false, true, false, 0, false, true},
        {true, false, false, true, 0, false, false},   {false, true, true, true, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        sink.session = c.session;
        sink.flag1 = c.flag1;
        sink.worldFlag = c.worldFlag;
        sink.ignored.clear();
        if (c.ignored)
            sink.ignored.insert("Old Gil");
        const std::int32_t before = Filed(2) + Filed(7) + Filed(17) + Filed(1);
        ASSERT_EQ(Run(79, Speech(0, c.rank, "x")), HandlerResult::Done);
        EXPECT_EQ(Filed(2) + Filed(1) + Filed(17) - before, c.codedFiled ? 1 : 0);
        ASSERT_EQ(Run(79, Speech(0x8000, c.rank, "")), HandlerResult::Done);
        // The starting count was taken ahead of both runs, so this adds up the coded line and the
        // phrase.
        EXPECT_EQ(Filed(2) + Filed(1) + Filed(17) - before, (c.codedFiled ? 1 : 0) + (c.phraseFiled ? 1 : 0));
    }
    // Phrase messages from named senders pass the ignore list only, not the restriction.
    sink.session = true;
    // This restricts chat, which would stop a coded line of rank 0.
    sink.flag1 = true;
    sink.worldFlag = false;
    sink.ignored.clear();
    PeerFields named;
    Coins(Id(named.Byte(0).String("Hal"), 40).Byte(0), 1);
    ASSERT_EQ(Run(99, named.Bytes()), HandlerResult::Done);
    EXPECT_EQ(Filed(18), 1);
    // Speech of blanks is filed empty; a player without a name yet is not filed.
    sink.flag1 = false;
    ASSERT_EQ(Run(79, Speech(0, 0, " \t ")), HandlerResult::Done);
    EXPECT_EQ(Latest()->text, "");
    const std::int32_t latest = sink.history.LatestId();
    sink.speakers[5].name.clear();
    ASSERT_EQ(Run(79, Speech(0, 0, "x")), HandlerResult::Done);
    EXPECT_EQ(sink.history.LatestId(), latest);
}

TEST_F(ChatMessagesTest, MessagesWaitForCodecPlayerAndPhraseStore)
{
    sink.speakers[5] = {"Ivy", "Ivy", "Ivy", {}};
    // No player in view yet.
    sink.speakers.clear();
    EXPECT_EQ(Run(79, Speech(0, 0, "x")), HandlerResult::Defer);
    sink.speakers[5] = {"Ivy", "Ivy", "Ivy", {}};
    // The phrase store is not ready: every phrase message waits, its id not remembered.
    sink.phrasesReady = false;
    PeerFields named;
    Coins(Id(named.Byte(0).String("Ivy"), 50).Byte(0), 1);
    // Kept to be sent twice: filing it on the second try shows that the deferred run left its id
    // unremembered.
    const Bytes phraseMessage = named.Bytes();
    EXPECT_EQ(Run(99, phraseMessage), HandlerResult::Defer);
    EXPECT_EQ(Run(101, Clan(101, 0, 51)), HandlerResult::Defer);
    EXPECT_EQ(Run(108, Coins(PeerFields().String("Ivy"), 1).Bytes()), HandlerResult::Defer);
    EXPECT_EQ(Run(79, Speech(0x8000, 0, "")), HandlerResult::Defer);
    EXPECT_EQ(sink.history.LatestId(), -1);
    sink.phrasesReady = true;
    EXPECT_EQ(Run(99, phraseMessage), HandlerResult::Done);
    EXPECT_EQ(Filed(18), 1);
    // A phrase the loaded store does not have is dropped, not waited for; values cut short likewise.
    sink.phrases.clear();
    EXPECT_EQ(Run(108, Coins(PeerFields().String("Ivy"), 1).Bytes()), HandlerResult::Malformed);
    sink.phrases[7] = CoinsPhrase();
    // One byte where the phrase's value takes four.
    EXPECT_EQ(Run(108, PeerFields().String("Ivy").Field(7, "q0 q1").Byte(1).Bytes()), HandlerResult::Malformed);
    EXPECT_EQ(Filed(19), 0);
    // Without a codec table every coded message waits, speech too.
    sink.withCodec = false;
    // One clan payload serves all four opcodes; with no codec the result does not depend on their
    // own layouts.
    for (const std::int32_t opcode : {27, 68, 79, 175})
        EXPECT_EQ(Run(opcode, Clan(68, 0, 52)), HandlerResult::Defer) << opcode;
}

}  // namespace
}  // namespace kor::net
