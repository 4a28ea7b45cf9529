// The chat message handlers against payloads written by the game peer's own field writer, the coded
// texts by the same codec the client decodes with.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ChatMessages.h"
#include "game/forgeline5/net/social/ChatCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

class FakeChatSink final : public ChatMessageSink {
public:
    HuffmanCodec* GetCodec() override { return withCodec ? &codec : nullptr; }
    game::ChatHistory* GetHistory() override { return &history; }
    bool IsIgnored(std::string_view name) override { return ignored.count(std::string(name)) != 0; }
    bool IsChatRestricted() override { return session && ((flag1 && !flag3) || worldFlag); }
    void PrintToConsole(std::int32_t level, std::string_view text) override
    {
        console.push_back(std::to_string(level) + ":" + std::string(text));
    }
    bool IsLiveEnvironment() override { return live; }
    void SetConsoleInput(std::string_view text) override { input = text; }

    bool withCodec = true;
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
};

class ChatMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentChatIds::Get().Reset();
        AttachChatHandlers(server, std::shared_ptr<ChatMessageSink>(&sink, [](ChatMessageSink*) {}));
    }
    void TearDown() override { RecentChatIds::Get().Reset(); }

    HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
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
        PeerFields fields;
        fields.Byte(second ? 1 : 0).String(name);
        if (second)
            fields.String(*second);
        fields.Field(high, "q0 q1").Byte(static_cast<std::int32_t>(low >> 16)).Field(low & 0xFFFF, "q0 q1").Byte(rank);
        fields.Raw(Coded(text));
        return fields.Bytes();
    }
    std::int32_t Filed(std::int32_t type) const { return sink.history.CountOf(type); }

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
    const Case cases[] = {
        {0, 3, "Bob", "Bob2", -1},
        {2, 7, "<img=1>Bob", "<img=1>Bob2", 1},
        {4, 3, "<img=9>Bob", "<img=9>Bob2", 9},
    };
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
        EXPECT_EQ(line->text, "a <lt>b<gt> c");
    }
    // Message 124 keeps the channel name; 65 has one name and no rank.
    PeerFields channel;
    channel.Byte(0).String("Ann").String("Chan").Field(0, "q0 q1").Byte(0).Field(99, "q0 q1").Byte(0).Raw(Coded("hi"));
    ASSERT_EQ(Run(124, channel.Bytes()), HandlerResult::Done);
    EXPECT_EQ(sink.history.At(9, 0)->channelName, "Chan");
    ASSERT_EQ(Run(65, PeerFields().String("Cy").Raw(Coded("yo")).Bytes()), HandlerResult::Done);
    EXPECT_EQ(sink.history.At(6, 0)->shownSecondName, "Cy");
    EXPECT_EQ(sink.history.At(6, 0)->text, "yo");
}

TEST_F(ChatMessagesTest, RepeatedIdsAreFiledOnceUntilAHundredOthersPassed)
{
    ASSERT_EQ(Run(35, Named("Ann", 0x0012, 0x345678, 0, "one")), HandlerResult::Done);
    // Only the top byte of the high part differs: the same message.
    ASSERT_EQ(Run(35, Named("Ann", 0xFF12, 0x345678, 0, "one")), HandlerResult::Done);
    EXPECT_EQ(Filed(3), 1);
    for (std::uint32_t i = 0; i < 99; ++i)
        Run(35, Named("Ann", 1, i, 0, "other"));
    Run(35, Named("Ann", 0x0012, 0x345678, 0, "one"));
    EXPECT_EQ(Filed(3), 100);
    Run(35, Named("Ann", 2, 0, 0, "the hundredth other"));
    Run(35, Named("Ann", 0x0012, 0x345678, 0, "one"));
    EXPECT_EQ(Filed(3), 102);
}

TEST_F(ChatMessagesTest, RestrictionMatrix)
{
    struct Case {
        bool session, flag1, flag3, worldFlag, ignored;
        std::int32_t rank;
        bool filed;
    };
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
    cut.Byte(0).String("Eve").Field(0, "q0 q1").Byte(0).Field(2, "q0 q1").Byte(0).Raw({0x20, 'a'});
    EXPECT_EQ(Run(35, cut.Bytes()), HandlerResult::Malformed);
    EXPECT_EQ(Run(65, PeerFields().String("Eve").Bytes()), HandlerResult::Malformed);
    EXPECT_EQ(Run(14, Bytes{0x03}), HandlerResult::Malformed);
    EXPECT_EQ(sink.history.LatestId(), -1);
    // No codec: the coded messages wait, nothing read.
    sink.withCodec = false;
    for (const std::int32_t opcode : {35, 65, 124})
        EXPECT_EQ(Run(opcode, Named("Eve", 0, 3, 0, "x")), HandlerResult::Defer) << opcode;
}

TEST_F(ChatMessagesTest, GameMessagesAndChatModes)
{
    auto game = [](std::int32_t type, std::int32_t flags, const std::string& name, const std::string& text) {
        PeerFields fields;
        fields.Byte(type).Field(77, "q0 q1 q2 q3").Byte(flags);
        if (flags & 1)
            fields.String(name);
        return fields.String(text).Bytes();
    };
    EXPECT_EQ(Run(14, game(99, 0, "", "line")), HandlerResult::Done);
    EXPECT_EQ(Run(14, game(96, 0, "", "debug")), HandlerResult::Done);
    EXPECT_EQ(sink.console, (std::vector<std::string>{"1:line", "5:debug"}));
    EXPECT_EQ(Run(14, game(98, 0, "", "::typed")), HandlerResult::Done);
    EXPECT_EQ(sink.input, "::typed");
    sink.live = true;
    sink.input.clear();
    EXPECT_EQ(Run(14, game(98, 0, "", "::typed")), HandlerResult::Done);
    EXPECT_EQ(sink.input, "");
    EXPECT_EQ(sink.history.LatestId(), -1);
    EXPECT_EQ(Run(14, game(0, 1, "Fay", "welcome")), HandlerResult::Done);
    ASSERT_EQ(Filed(0), 1);
    EXPECT_EQ(sink.history.At(0, 0)->value, 77);
    EXPECT_EQ(sink.history.At(0, 0)->shownSecondName, "Fay");
    sink.ignored.insert("Fay");
    EXPECT_EQ(Run(14, game(0, 1, "Fay", "again")), HandlerResult::Done);
    EXPECT_EQ(Filed(0), 1);

    EXPECT_EQ(Run(80, Bytes{0x80, 0x05}), HandlerResult::Done);
    EXPECT_EQ(sink.history.firstChatMode, 0);
    EXPECT_EQ(sink.history.thirdChatMode, 5);
}

}  // namespace
}  // namespace kor::net
