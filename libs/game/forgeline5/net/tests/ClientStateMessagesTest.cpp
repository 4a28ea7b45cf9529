// The client-state, game-flow and account-reply handlers against payloads written by the game
// peer's own field writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ClientStateMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include "core/hash/Crc32.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Runs the handlers by opcode on byte payloads built in the tests and compares what they did with
// expected values. The recording sink takes the client's place: session values go into an array,
// destinations are kept as structs, and other effects are appended to one list of strings, so
// their order is checked too. The fixture registers four handler groups with one server and one
// sink, and Run loads a payload into the shared buffer and dispatches it. The sink lives for a
// whole test, so tests with several cases clear its records between them.
class RecordingStateSink final : public ClientStateSink {
public:
    // The enumerator itself is the index into the eight slots. An empty optional tells the handler
    // that there is no account session.
    std::optional<std::int32_t> GetSessionValue(SessionValue which) override
    {
        if (!session)
            return std::nullopt;
        return (*session)[static_cast<std::size_t>(which)];
    }
    // Needs a session: the optional is dereferenced unchecked, so a handler has to learn from
    // GetSessionValue that one exists before it writes.
    void SetSessionValue(SessionValue which, std::int32_t value) override
    {
        (*session)[static_cast<std::size_t>(which)] = value;
    }
    std::int32_t Session(SessionValue which) const { return (*session)[static_cast<std::size_t>(which)]; }
    std::int32_t GetMainState() override { return mainState; }
    void MarkStatsChanged() override { calls.push_back("mark"); }
    void SetCountdown(std::int32_t ticks) override { calls.push_back("countdown " + std::to_string(ticks)); }
    void RunTrigger(std::int32_t trigger) override { calls.push_back("trigger " + std::to_string(trigger)); }
    // The opcode is part of the record because several messages share this call, and the quotes
    // make an empty text visible as ''.
    void SetAccountReply(std::int32_t opcode, std::int32_t status, std::string_view text) override
    {
        calls.push_back("reply " + std::to_string(opcode) + " " + std::to_string(status) + " '" + std::string(text) +
                        "'");
    }
    // Only the length and first byte are recorded; front() needs a span that is not empty.
    void SetUid(std::span<const std::uint8_t> uid) override
    {
        calls.push_back("uid " + std::to_string(uid.size()) + " " + std::to_string(uid.front()));
    }

    void SetPlayerOption(std::int32_t slot, std::string_view text, std::int32_t cursor, bool low) override
    {
        calls.push_back("option " + std::to_string(slot) + " '" + std::string(text) + "' " + std::to_string(cursor) +
                        (low ? " low" : ""));
    }
    // A missing text is recorded as default without quotes, so it can't be confused with a text
    // that reads 'default'.
    void SetWalkOption(std::optional<std::string_view> text, std::int32_t cursor) override
    {
        calls.push_back("walk " + (text ? "'" + std::string(*text) + "'" : std::string("default")) + " " +
                        std::to_string(cursor));
    }
    void SetMenuFlag(bool flag) override { calls.push_back(flag ? "flag on" : "flag off"); }
    void SetMiniMapState(std::int32_t state, bool enabled) override
    {
        calls.push_back("minimap " + std::to_string(state) + (enabled ? " on" : " off"));
    }
    void SetSceneOptionValue(std::int32_t value) override { calls.push_back("option value " + std::to_string(value)); }
    std::optional<std::array<std::int32_t, 2>> GetSceneBase() override { return base; }
    void QueueDestination(const DestinationUpdate& update) override { destinations.push_back(update); }
    void Acknowledge() override { calls.push_back("ack"); }

    // All slots start at zero, which the change test relies on: its first values differ from what
    // is stored.
    std::optional<std::array<std::int32_t, 8>> session = std::array<std::int32_t, 8>{};
    std::int32_t mainState = 30;
    // The base tile that message 63 adds its offsets to; an empty optional means no scene.
    std::optional<std::array<std::int32_t, 2>> base = std::array<std::int32_t, 2>{3136, 3200};
    std::vector<std::string> calls;
    std::vector<DestinationUpdate> destinations;
};

class ClientStateMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterPlayerStateHandlers(server, sink, values);
        RegisterGameFlowHandlers(server, sink);
        RegisterAccountHandlers(server, sink);
        RegisterClientControlHandlers(server, sink);
    }

    // The buffer is a member, so a test can also check afterwards how much of the payload the
    // handler left unread.
    HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    }

    // Builds the id bytes 0xA0, 0xA1 and so on, followed by their CRC-32.
    static Bytes UidPayload(bool matching)
    {
        Bytes id(kUidSize);
        for (std::size_t i = 0; i < id.size(); ++i)
            id[i] = static_cast<std::uint8_t>(0xA0 + i);
        // Flipping the lowest bit is enough to make the check value certainly wrong while the
        // length stays right.
        const std::uint32_t check = hash::Crc32(id) ^ (matching ? 0u : 1u);
        return PeerFields().Raw(id).Field(check, "q0 q1 q2 q3").Take();
    }

    // Members are constructed in declaration order, so the host must stand before the server that
    // is built from it.
    testing::FakeConnectionHost host;
    ServerConnection server{host};
    RecordingStateSink sink;
    ClientStateValues values;
    Buffer buffer{5000};
};

TEST_F(ClientStateMessagesTest, SetsTheValuesEachMessageNames)
{
    EXPECT_EQ(Run(146, PeerFields().Add128(2).Take()), HandlerResult::Done);
    // Pins the writer's own output, 2 + 128 = 0x82, so the case above can't pass through the same
    // mistake in writer and handler.
    EXPECT_EQ(PeerFields().Add128(2).Bytes(), Bytes{0x82});
    EXPECT_EQ(sink.Session(SessionValue::PlayerOptionMode), 2);

    // The first three bytes form one signed number, highest byte first: 0xFFFFFE is 16777214, less
    // 16777216 gives -2. The fourth byte is the flag.
    EXPECT_EQ(Run(199, {0xFF, 0xFF, 0xFE, 0x01}), HandlerResult::Done);
    EXPECT_EQ(sink.Session(SessionValue::AccountValue3), -2);
    EXPECT_EQ(sink.Session(SessionValue::AccountFlag1), 1);

    // The short is signed, 65520 - 65536 = -16, while the byte of message 69 below stays unsigned
    // at 200.
    EXPECT_EQ(Run(6, PeerFields().Field(0xFFF0, "q0 q1").Take()), HandlerResult::Done);
    EXPECT_EQ(values.statsShort, -16);
    EXPECT_EQ(Run(69, {200}), HandlerResult::Done);
    EXPECT_EQ(values.statsByte, 200);
    // One mark each from messages 6 and 69; the session messages before them left no call.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"mark", "mark"}));

    EXPECT_EQ(Run(97, PeerFields().Field(0x0100007F, "q0 q1 q2 q3").Take()), HandlerResult::Done);
    EXPECT_EQ(sink.Session(SessionValue::LobbyValue9), 0x0100007F);
    EXPECT_EQ(Run(141, {4}), HandlerResult::Done);
    EXPECT_EQ(sink.Session(SessionValue::NpcOptionMode), 4);
    EXPECT_EQ(Run(213, {0x01, 0x02, 0x03}), HandlerResult::Done);
    EXPECT_EQ(sink.Session(SessionValue::PackedLocation), 0x010203);

    // Without an account session nothing is written and no trigger runs.
    sink.session.reset();
    sink.calls.clear();
    for (const std::int32_t opcode : {146, 141, 97, 199, 213, 134, 208}) {
        // Each payload has its message's full length, one, three or four bytes, since a shorter
        // one would return Malformed before the session matters.
        const Bytes payload(opcode == 146 || opcode == 141 ? 1 : opcode == 213 ? 3 : 4, 0x05);
        EXPECT_EQ(Run(opcode, payload), HandlerResult::Done) << opcode;
    }
    EXPECT_TRUE(sink.calls.empty());
}

// The same 10 becomes 25 in the lobby state and 300 in the other, that is 10 * 2.5 and 10 * 30.
// The state is read for each message, and the countdown is set before the mark.
TEST_F(ClientStateMessagesTest, CountdownDependsOnTheMainState)
{
    sink.mainState = kLobbyMainState;
    Run(44, PeerFields().Field(10, "q0 q1").Take());
    sink.mainState = 30;
    Run(44, PeerFields().Field(10, "q0 q1").Take());
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"countdown 25", "mark", "countdown 300", "mark"}));
}

TEST_F(ClientStateMessagesTest, UidNeedsAMatchingCheckValue)
{
    // A wrong check value is not a malformed payload: the handler reports Done and drops the id.
    EXPECT_EQ(Run(90, UidPayload(false)), HandlerResult::Done);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(Run(90, UidPayload(true)), HandlerResult::Done);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"uid 24 160"}));
}

// The repeated message 134 equals the stored value and runs no second trigger, so the list holds
// one trigger for each opcode.
TEST_F(ClientStateMessagesTest, ComparedValuesTriggerOnlyOnChange)
{
    const Bytes value = PeerFields().Field(0x11223344, "q1 q0 q3 q2").Take();
    Run(134, value);
    Run(134, value);
    EXPECT_EQ(sink.Session(SessionValue::LobbyValue7), 0x11223344);
    Run(208, PeerFields().Field(0x55667788, "q2 q3 q0 q1").Take());
    EXPECT_EQ(sink.Session(SessionValue::LobbyValue6), 0x55667788);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"trigger 21", "trigger 19"}));
}

// Each opcode lets through its own status values and turns the others tried here into 3: message
// 184 keeps 20 but maps 4 to 3, while 205 keeps 4 and maps 5 to 3. Message 135 carries a text
// instead and is reported with status 2.
TEST_F(ClientStateMessagesTest, AccountRepliesAreFiltered)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        std::string call;
    };
    const Case cases[] = {
        {184, {20}, "reply 184 20 ''"}, {184, {4}, "reply 184 3 ''"},    {194, {8}, "reply 194 8 ''"},
        {194, {9}, "reply 194 3 ''"},   {200, {38}, "reply 200 38 ''"},  {200, {35}, "reply 200 3 ''"},
        {205, {4}, "reply 205 4 ''"},   {205, {5}, "reply 205 3 ''"},
        {135, PeerFields().String("taken").Take(), "reply 135 2 'taken'"},
    };
    for (const Case& c : cases) {
        sink.calls.clear();
        EXPECT_EQ(Run(c.opcode, c.payload), HandlerResult::Done) << c.opcode;
        EXPECT_EQ(sink.calls, std::vector<std::string>{c.call}) << c.opcode;
    }
}

TEST_F(ClientStateMessagesTest, MenuOptionsAreDecodedAndBounded)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        std::vector<std::string> calls;
    };
    // In message 17 a first byte of 0 gives low, the text "null" becomes empty, and the cursor is
    // signed, so 0xFFFF gives -1. Message 93 with only two bytes has a cursor and no text. In
    // message 55 the values 3 and 5 give states 0 and 2, three less, with the flag off, and 255
    // falls back to 0.
    const Case cases[] = {
        {17, PeerFields().Byte(0).String("Trade").Byte(2).Field(300, "q0 q1+").Take(), {"option 2 'Trade' 300 low"}},
        {17, PeerFields().Byte(1).String("null").Byte(8).Field(0xFFFF, "q0 q1+").Take(), {"option 8 '' -1"}},
        // Slots outside 1 to 8 change nothing.
        {17, PeerFields().Byte(1).String("Attack").Byte(9).Field(1, "q0 q1+").Take(), {}},
        {17, PeerFields().Byte(1).String("Attack").Byte(0).Field(1, "q0 q1+").Take(), {}},
        {93, PeerFields().String("Go").Field(5, "q0 q1").Take(), {"walk 'Go' 5"}},
        {93, PeerFields().Field(0xFFFF, "q0 q1").Take(), {"walk default -1"}},
        {93, {}, {"walk default -1"}},
        // One byte has no layout: nothing changes.
        {93, {7}, {}},
        {133, {1}, {"flag on", "ack"}},
        {133, {2}, {"flag off", "ack"}},
        {55, {1}, {"minimap 1 on"}},
        {55, {2}, {"minimap 2 on"}},
        {55, {3}, {"minimap 0 off"}},
        {55, {5}, {"minimap 2 off"}},
        {55, {255}, {"minimap 0 off"}},
        {176, {7}, {"option value 7", "ack"}},
        {176, {255}, {"option value 255", "ack"}},
    };
    for (const Case& c : cases) {
        sink.calls.clear();
        EXPECT_EQ(Run(c.opcode, c.payload), HandlerResult::Done) << c.opcode;
        // Comparing the whole list also proves that the ignored cases, which still return Done,
        // made no call at all.
        EXPECT_EQ(sink.calls, c.calls) << c.opcode;
    }
}

TEST_F(ClientStateMessagesTest, ShortPayloadsAreDroppedWithoutEffect)
{
    const auto before = *sink.session;
    // Some payloads end after a complete field: message 199 has its three-byte number but no flag,
    // 17 lacks the cursor, 93 has a text alone, and 63 has nine of its ten bytes. A handler that
    // stored values while reading would be caught by the comparisons after the loop.
    const std::pair<std::int32_t, Bytes> cases[] = {
        {6, {1}},  {69, {}},        {97, {1, 2, 3}}, {141, {}},     {146, {}},  {199, {1, 2, 3}}, {213, {1, 2}},
        {90, {}},  {44, {1}},       {134, {1, 2}},   {208, {1}},    {184, {}},  {194, {}},        {200, {}},
        {205, {}}, {135, {'a'}},        {17, {0, 'a', 0, 3}}, {93, {'a', 'b', 0}}, {133, {}}, {55, {}},
        {176, {}}, {63, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& [opcode, payload] : cases) {
        sink.calls.clear();
        EXPECT_EQ(Run(opcode, payload), HandlerResult::Malformed) << opcode;
        EXPECT_TRUE(sink.calls.empty()) << opcode;
    }
    EXPECT_EQ(*sink.session, before);
    EXPECT_TRUE(sink.destinations.empty());
    EXPECT_EQ(values.statsShort, 0);
    EXPECT_EQ(values.statsByte, 0);
}

// Message 63: offsets from the region's base tile in fine units; a first x offset of 1 leaves no
// first position, and the second pair's marker -1 passes its offsets as they came.
TEST_F(ClientStateMessagesTest, ServerDestinationsAreQueuedInFineUnits)
{
    // The parameters are in logical order, while the chain writes them in wire order, where the
    // second z comes first and the first z last. Several bytes have their own transform, so
    // neither the order nor the calls can be changed freely.
    const auto payload = [](std::int32_t firstX, std::int32_t firstZ, std::int32_t secondX, std::int32_t secondZ,
                            std::int32_t marker, std::uint32_t value, std::int32_t byteValue) {
        return PeerFields()
            .Add128(secondZ)
            .Field(value, "q0 q1 q2 q3")
            .Negated(firstX)
            .Negated(secondX)
            .Byte(byteValue)
            .Negated(marker)
            .Sub128(firstZ)
            .Take();
    };
    struct Case {
        Bytes payload;
        DestinationUpdate expected;
    };
    // In the first case x is (3136 + 10) * 512 = 1610752. The last case shows that offsets are
    // unsigned up to 255 and that a negative marker other than -1 still scales the second pair.
    const Case cases[] = {
        {payload(10, 20, 30, 40, 5, 0x01020304, 9),
         {(3136 + 10) * 512, (3200 + 20) * 512, 5, 0x01020304, (3136 + 30) * 512, (3200 + 40) * 512, 9}},
        // No first position.
        {payload(1, 20, 30, 40, 0, 7, 0), {-1, -1, 0, 7, (3136 + 30) * 512, (3200 + 40) * 512, 0}},
        // Marker -1: the second offsets unscaled; the value may be negative.
        {payload(0, 0, 30, 40, -1, 0xFFFFFFFEu, 255), {3136 * 512, 3200 * 512, -1, -2, 30, 40, 255}},
        {payload(255, 255, 0, 0, -128, 0, 1),
         {(3136 + 255) * 512, (3200 + 255) * 512, -128, 0, 3136 * 512, 3200 * 512, 1}},
    };
    for (const Case& c : cases) {
        sink.destinations.clear();
        EXPECT_EQ(Run(63, c.payload), HandlerResult::Done);
        EXPECT_EQ(buffer.Remaining(), 0u);
        ASSERT_EQ(sink.destinations.size(), 1u);
        EXPECT_EQ(sink.destinations[0], c.expected);
    }
    // Pins the ten wire bytes: 0 plus 128 is 0x80, 1 negated is 0xFF, and the marker -1 negated is
    // 0x01.
    EXPECT_EQ(payload(1, 0, 0, 0, -1, 0, 0), (Bytes{0x80, 0, 0, 0, 0, 0xFF, 0, 0, 0x01, 0x80}));
    // Without a scene there is no base: nothing is queued.
    sink.base.reset();
    // The last case left its entry in the list, which would make the check for an empty list fail.
    sink.destinations.clear();
    EXPECT_EQ(Run(63, cases[0].payload), HandlerResult::Done);
    EXPECT_TRUE(sink.destinations.empty());
}

}  // namespace
}  // namespace kor::net
