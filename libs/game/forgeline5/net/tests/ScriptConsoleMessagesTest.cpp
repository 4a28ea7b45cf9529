// The script, console, echo and web-link handlers against payloads written by the game peer's own
// field writer, with a recording sink.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ScriptConsoleMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/GamePeer.h"
#include "game-peer/PeerFields.h"

#include "core/crypto/Isaac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;
using peer::PeerFields;

// Runs script, console, match-list and web-link messages through a server connection and compares
// the text log of a fake sink with the calls expected. SetUp registers both handler groups on the
// one sink, so plain and keyed messages write to the same log. Link texts must be masked from the
// seed that RunKeyed uses and in the order the handler reads them, or they unmask to other
// characters. Arguments are logged with a mark for their type, so the same digits as a 32-bit
// value, a 64-bit value and a string stay distinct.
std::string DescribeArgument(const Variant& value)
{
    switch (value.GetType()) {
    case Variant::Type::Int32: return std::to_string(value.GetInt32());
    case Variant::Type::Int64: return std::to_string(value.GetInt64()) + "L";
    case Variant::Type::String: return "'" + std::string(value.GetString()) + "'";
    default: return "?";
    }
}

// Turns the acting calls into one line of text each, in order of arrival, so a single vector
// comparison checks which calls came, with what values and in what sequence. The frame rate and
// flagged-name queries answer without logging, so asking them does not disturb an expected list.
class RecordingConsoleSink final : public ScriptConsoleSink {
public:
    void Acknowledge() override { calls.push_back("ack"); }
    void RunScript(std::int32_t scriptId, std::vector<Variant> arguments) override
    {
        std::string call = "script " + std::to_string(scriptId);
        for (const Variant& a : arguments)
            call += " " + DescribeArgument(a);
        calls.push_back(call);
    }
    void RunServerLine(std::string_view line) override { calls.push_back("line '" + std::string(line) + "'"); }
    void RunConsoleAction(std::int32_t action) override { calls.push_back("action " + std::to_string(action)); }
    void OpenFilterWindow(std::string_view title, std::span<const std::uint8_t> filter) override
    {
        // The log keeps the filter's length and not its content, so a case proves how many bytes
        // were left after the title.
        calls.push_back("window '" + std::string(title) + "' " + std::to_string(filter.size()));
    }
    std::int32_t GetFrameRate() override { return frameRate; }
    void OpenUrl(std::string_view url) override { calls.push_back("open " + std::string(url)); }
    // An exact compare: the name must arrive without the space that the printed prefix ends in.
    bool IsFlaggedCommand(std::string_view name) override { return name == "teleport"; }
    void PrintMatches(std::string_view prefix, bool flag, std::int32_t total, const std::vector<std::string>& entries) override
    {
        std::string call = "matches '" + std::string(prefix) + "' " + (flag ? "flagged " : "") + std::to_string(total);
        for (const std::string& e : entries)
            call += " [" + e + "]";
        calls.push_back(call);
    }

    std::int32_t frameRate = 50;
    Calls calls;
};

class ScriptConsoleMessagesTest : public testing::HandlerFixture {
protected:
    void SetUp() override
    {
        RegisterScriptConsoleHandlers(server, sink);
        RegisterWebLinkHandlers(server, sink);
    }

    // Runs a keyed message with the incoming key stream of a fixed seed; counts the key values used.
    HandlerResult RunKeyed(std::int32_t opcode, const Bytes& payload, std::uint32_t* used = nullptr)
    {
        // A fresh generator for each call puts the handler at the first key value, so a masked
        // payload must start its own stream at kSeed too.
        crypto::Isaac keys;
        keys.Seed(kSeed);
        buffer.Assign(payload);
        const HandlerResult result = server.RunHandler(opcode, buffer, &keys);
        if (used) {
            // The number of key values used is found by replay. One more value is drawn from the
            // handler's stream, then a second generator with the same seed runs until it gives
            // that value. After thirteen used values, next is the fourteenth, so the loop counts
            // thirteen misses before it matches.
            crypto::Isaac count;
            count.Seed(kSeed);
            *used = 0;
            const std::uint32_t next = keys.Next();
            while (count.Next() != next)
                ++*used;
        }
        return result;
    }

    // A text as the server masks it: each character raised by the next key byte, then the key byte
    // alone as the terminator. keys continues the stream across texts.
    static Bytes Masked(std::string_view text, peer::PeerKeyStream& keys)
    {
        Bytes out;
        // The sum is cut to eight bits: 'h' is 0x68, and with a key byte of 0xF0 it goes out as
        // 0x58.
        for (const char c : text)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) + (keys.Take() & 0xFF)));
        // The terminator is a zero character under the same masking, so an empty text still takes
        // one key value.
        out.push_back(static_cast<std::uint8_t>(keys.Take() & 0xFF));
        return out;
    }

    static constexpr std::array<std::uint32_t, 4> kSeed = {7, 8, 9, 10};
    RecordingConsoleSink sink;
};

TEST_F(ScriptConsoleMessagesTest, RunScriptReadsArgumentsLastLetterFirst)
{
    // "ls": the string comes first on the wire, then the 64-bit value, then the script id.
    const Bytes ls = PeerFields()
                         .String("ls")
                         .String("hello")
                         .Field64(0x0000000100000002ull, "q0 q1 q2 q3")
                         .Field(4321, "q0 q1 q2 q3")
                         .Take();
    // The log has the arguments back in letter order: 0x0000000100000002 is 4294967298 and stands
    // before the string that came first on the wire. The acknowledgement precedes the script, and
    // the short message below shows that it too waits until the arguments have been read.
    EXPECT_EQ(RunRecorded(7, ls, sink.calls),
              std::make_pair(HandlerResult::Done, Calls{"ack", "script 4321 4294967298L 'hello'"}));
    // With no letters there are no values to read, and the script id follows the empty string
    // directly.
    EXPECT_EQ(RunRecorded(7, PeerFields().String("").Field(12, "q0 q1 q2 q3").Take(), sink.calls),
              std::make_pair(HandlerResult::Done, Calls{"ack", "script 12"}));
    // An argument that is not there drops the message without running anything.
    EXPECT_EQ(RunRecorded(7, PeerFields().String("ii").Field(1, "q0 q1 q2 q3").Take(), sink.calls),
              std::make_pair(HandlerResult::Malformed, Calls{}));
}

TEST_F(ScriptConsoleMessagesTest, ConsoleAndSkippedMessages)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        Calls calls;
    };
    // The second byte of 191 tells whether a title follows: 0 reads one, 1 leaves just the fixed
    // part of the window title. The bytes after that are the filter. The two payloads for 163 fit
    // a count, that many four-byte entries and one more four-byte value: a count of 0 leaves 4
    // bytes, a count of 2 leaves 8 + 4 = 12.
    const Case cases[] = {
        {140, PeerFields().String("fps 1").Take(), {"line 'fps 1'"}},
        {166, PeerFields().Field(24, "q0 q1").Take(), {"action 24"}},
        {191, PeerFields().Byte(0).Byte(0).String("quests").Raw({1, 2, 3}).Take(), {"window 'DBFilter Debug: quests' 3"}},
        {191, PeerFields().Byte(0).Byte(1).Raw({1}).Take(), {"window 'DBFilter Debug: ' 1"}},
        {163, PeerFields().Field(0, "q0 q1 q2 q3").Field(5, "q0 q1 q2 q3").Take(), {}},
        {163, PeerFields().Field(2, "q0 q1 q2 q3").Raw(Bytes(12, 1)).Take(), {}},
        {177, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunRecorded(c.opcode, c.payload, sink.calls), std::make_pair(HandlerResult::Done, c.calls))
            << c.opcode;
        // An empty call list alone could not tell a message read to its end from one left in the
        // buffer.
        EXPECT_EQ(buffer.Remaining(), 0u) << c.opcode;
    }
    // A count that runs past the payload is not read beyond it.
    EXPECT_EQ(Run(163, PeerFields().Field(0x7FFFFFFF, "q0 q1 q2 q3").Raw(Bytes(8, 0)).Take()), HandlerResult::Malformed);
}

TEST_F(ScriptConsoleMessagesTest, LinksNeedTheKeyStreamAndAWebAddress)
{
    // This stream is used again for the last check; its position no longer matters there, because
    // that handler gets no keys.
    peer::PeerKeyStream keys(kSeed);
    std::uint32_t used = 0;
    // Twelve characters and the key byte alone: thirteen key values.
    EXPECT_EQ(RunKeyed(149, Masked("http://a.bc/", keys), &used), HandlerResult::Done);
    EXPECT_EQ(used, 13u);
    EXPECT_EQ(sink.calls, Calls{"open http://a.bc/"});

    struct Case {
        std::int32_t opcode;
        std::uint8_t mode;
        std::vector<std::string> texts;
        Calls calls;
    };
    // 127 begins with a mode byte. Mode 0 carries one address; mode 1 carries two and opens the
    // second, or the first when the second is empty. 149 has no mode byte. Addresses that start
    // with neither http nor https are not opened, yet the message still ends as Done.
    const Case cases[] = {
        {127, 0, {"https://one.example"}, {"open https://one.example"}},
        {127, 1, {"https://one.example", "https://two.example"}, {"open https://two.example"}},
        {127, 1, {"https://one.example", ""}, {"open https://one.example"}},
        {149, 0, {"file:///etc/passwd"}, {}},
        {149, 0, {"javascript:x"}, {}},
    };
    for (const Case& c : cases) {
        // One stream covers both texts of a case, since the second is masked with the key values
        // that follow the first one's terminator. Restarting it per text would garble the second
        // address.
        peer::PeerKeyStream stream(kSeed);
        Bytes payload = c.opcode == 127 ? Bytes{c.mode} : Bytes{};
        for (const std::string& text : c.texts) {
            const Bytes part = Masked(text, stream);
            payload.insert(payload.end(), part.begin(), part.end());
        }
        // RunKeyed does not empty the log, so without this the calls of the previous case would be
        // compared again.
        sink.calls.clear();
        EXPECT_EQ(RunKeyed(c.opcode, payload), HandlerResult::Done) << c.texts.front();
        EXPECT_EQ(sink.calls, c.calls) << c.texts.front();
    }
    // Without an incoming key stream the link is dropped unread.
    EXPECT_EQ(RunRecorded(149, Masked("http://a.bc/", keys), sink.calls), std::make_pair(HandlerResult::Done, Calls{}));
}

TEST_F(ScriptConsoleMessagesTest, ConsoleMatchesFollowThePrefix)
{
    auto matches = [](std::string_view prefix, std::vector<std::string> listed) {
        PeerFields fields;
        // The first string appears in none of the expected lines. The 9 is a total of its own,
        // separate from the number of entries listed after it.
        fields.String("ignored").String(prefix).Field(9, "q0 q1 q2 q3").Field(static_cast<std::uint32_t>(listed.size()), "q0 q1");
        for (const std::string& m : listed)
            fields.String(m);
        return fields.Take();
    };
    // The prefix arrives without a trailing space and gets one before it is joined to the entries,
    // while "go " below already ends in a space and gets no second.
    EXPECT_EQ(RunRecorded(168, matches("teleport", {"north", "south"}), sink.calls).second,
              Calls{"matches 'teleport ' flagged 9 [teleport north] [teleport south]"});
    EXPECT_EQ(RunRecorded(168, matches("go ", {"a"}), sink.calls).second, Calls{"matches 'go ' 9 [go a]"});
    // An empty prefix gets no space added. An empty entry ends the list, so "c" is not printed
    // although the message announces three entries.
    EXPECT_EQ(RunRecorded(168, matches("", {"a", "", "c"}), sink.calls).second, Calls{"matches '' 9 [a]"});
    // The two accepted messages read nothing.
    EXPECT_EQ(RunRecorded(91, {1, 2}, sink.calls), std::make_pair(HandlerResult::Done, Calls{}));
    EXPECT_EQ(RunRecorded(182, {}, sink.calls), std::make_pair(HandlerResult::Done, Calls{}));
}

}  // namespace
}  // namespace kor::net
