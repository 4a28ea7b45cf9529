// The field reader and the variable and player-stat handlers against payloads written by the game
// peer's own field writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/VariableMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Checks field orders and byte forms on the reader itself, then runs variable and stat messages
// through a server connection and compares the log of a recording sink. Typed variables and the
// server value list live in a state object shared with the handlers, which the tests set and
// inspect directly. That state carries over between the runs of one test, and the map lifetime
// test depends on it. The value type handlers must exist before a typed variable is decoded, so
// the fixture makes them in SetUp and frees them in TearDown.
TEST(FieldReaderTest, ReadsWhatThePeerWrites)
{
    struct OrderCase {
        const char* layout;
        FieldOrder order;
        std::uint32_t value;
    };
    // A layout names the wire bytes from the most significant part of the value down, so "q1 q0"
    // puts the low byte first on the wire. A + means that the byte travels with 128 added,
    // wrapping within the byte: 0x12F4 as "q0 q1+" goes out as 12 74, and 0x8001 as "q1+ q0" as 01
    // 00.
    const OrderCase cases[] = {
        {"q0 q1", kBigEndian16, 0x1234},        {"q1 q0", kLittleEndian16, 0x1234},
        {"q0 q1+", Order("q0 q1+"), 0x12F4},    {"q1 q0+", Order("q1 q0+"), 0x0100},
        {"q1+ q0", Order("q1+ q0"), 0x8001},    {"q0 q1 q2 q3", kBigEndian32, 0x01020304},
        {"q1 q0 q3 q2", kOrderA, 0x89ABCDEF},   {"q2 q3 q0 q1", kOrderB, 0xFEDCBA98},
        {"q3 q2 q1 q0", Order("q3 q2 q1 q0"), 0x7F008001},
    };
    for (const OrderCase& c : cases) {
        PeerFields fields;
        // The marker byte behind the field shows that the reader took exactly the field's length;
        // one byte more or less and the 0x5A check fails.
        fields.Field(c.value, c.layout).Byte(0x5A);
        ASSERT_FALSE(fields.IsBad()) << c.layout;
        io::ByteReader reader(fields.Bytes());
        EXPECT_EQ(ReadOrdered(reader, c.order), c.value) << c.layout;
        EXPECT_EQ(reader.ReadUInt8(), 0x5A) << c.layout;
        EXPECT_FALSE(reader.HasFailed());
    }
    // The wire bytes of the mixed orders themselves, so that writer and reader cannot agree on a
    // wrong reading.
    EXPECT_EQ(PeerFields().Field(0x11223344, "q1 q0 q3 q2").Bytes(), (Bytes{0x22, 0x11, 0x44, 0x33}));
    // 0x11 is wire byte 2, 0x22 byte 3, 0x33 byte 0 and 0x44 byte 1: the halves change places and
    // the bytes inside a half keep their order.
    EXPECT_EQ(PeerFields().Field(0x11223344, "q2 q3 q0 q1").Bytes(), (Bytes{0x33, 0x44, 0x11, 0x22}));
    // Wire byte 0 is the low byte, 0x02 + 0x80 = 0x82; the high byte follows unchanged.
    EXPECT_EQ(PeerFields().Field(0x0102, "q1 q0+").Bytes(), (Bytes{0x82, 0x01}));

    struct ByteCase {
        ByteForm form;
        std::uint8_t wire;
        std::uint8_t value;
    };
    // The forms work modulo 256. Add128 turns 0x10 into 0x90, Negated takes 0x01 from zero and
    // gives 0xFF, and Sub128 takes the wire byte from 128: 0x80 - 0x7E = 0x02.
    const ByteCase bytes[] = {{ByteForm::Plain, 0x10, 0x10},
                              {ByteForm::Add128, 0x10, 0x90},
                              {ByteForm::Negated, 0x01, 0xFF},
                              {ByteForm::Negated, 0x00, 0x00},
                              {ByteForm::Sub128, 0x7E, 0x02}};
    for (const ByteCase& c : bytes) {
        const Bytes wire{c.wire};
        io::ByteReader reader(wire);
        EXPECT_EQ(ReadByteAs(reader, c.form), c.value);
    }
    const Bytes minus{0x10, 0xFF, 0x80};
    io::ByteReader signedReader(minus);
    // The result is signed: 0x10 is 16 - 128 = -112, 0xFF is 255 - 128 = 127 and 0x80 is 0.
    EXPECT_EQ(ReadMinus128(signedReader), -112);
    EXPECT_EQ(ReadMinus128(signedReader), 127);
    EXPECT_EQ(ReadMinus128(signedReader), 0);

    // Short input: the reader fails and gives 0, whole groups or nothing.
    const Bytes three{1, 2, 3};
    io::ByteReader shortReader(three);
    EXPECT_EQ(ReadOrdered(shortReader, kOrderB), 0u);
    EXPECT_TRUE(shortReader.HasFailed());
    const Bytes six{1, 2, 3, 4, 5, 6};
    // Six bytes hold one group of four and half of the next. The result must be 0 and not a value
    // made from the first group.
    io::ByteReader shortLong(six);
    EXPECT_EQ(ReadOrdered64(shortLong, kOrderB), 0u);
    EXPECT_TRUE(shortLong.HasFailed());
}

// Every call of the handlers, as text.
class RecordingSink final : public VariableMessageSink {
public:
    void CountUpdate() override { calls.push_back("count"); }
    void SetServerVar(std::int32_t id, const Variant& value) override
    {
        calls.push_back("server " + std::to_string(id) + " = " + Text(value));
    }
    void SetServerVarbit(std::int32_t id, std::int32_t value) override
    {
        calls.push_back("server bit " + std::to_string(id) + " = " + std::to_string(value));
    }
    void SetServerVarString(std::int32_t id, std::string_view text) override
    {
        calls.push_back("server " + std::to_string(id) + " = '" + std::string(text) + "'");
    }
    void SetPlayerVar(std::int32_t id, const Variant& value) override
    {
        calls.push_back("player " + std::to_string(id) + " = " + Text(value));
    }
    void SetPlayerVarbit(std::int32_t id, std::int32_t value) override
    {
        calls.push_back("player bit " + std::to_string(id) + " = " + std::to_string(value));
    }
    void ClearPlayerVars() override { calls.push_back("clear"); }
    // The type returned here decides how the handler reads the value of message 22: a 32-bit
    // integer for 7, a string for 8. Null makes the message malformed.
    const config::ValueTypeHandler* GetTypedVarType(std::int32_t id) override
    {
        // 7: integer, 8: string; others have no definition.
        return id == 7 ? config::GetValueTypeHandler(0) : id == 8 ? config::GetValueTypeHandler(2) : nullptr;
    }
    void OnTypedVarChanged(std::int32_t id) override { calls.push_back("typed " + std::to_string(id)); }
    void SetPlayerStat(std::int32_t index, std::uint32_t experience, std::int32_t level) override
    {
        calls.push_back("stat " + std::to_string(index) + " xp " + std::to_string(experience) + " level " +
                        std::to_string(level));
    }

    // The L keeps a 64-bit value apart from a 32-bit one with the same digits. Anything else is
    // read as Int32, which fits because server strings arrive through a call of their own.
    static std::string Text(const Variant& value)
    {
        if (value.GetType() == Variant::Type::Int64)
            return "L" + std::to_string(value.GetInt64());
        return std::to_string(value.GetInt32());
    }

    std::vector<std::string> calls;
};

class VariableMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made first, because the sink hands these out by pointer as soon as a typed variable
        // arrives.
        config::MakeValueTypeHandlers();
        AttachVariableHandlers(server, sink, state);
    }
    // Pointers from GetTypedVarType end here; the next test's SetUp makes a new set.
    void TearDown() override { config::FreeValueTypeHandlers(); }

    // The log is not cleared here, so a test that runs several messages must clear it or expect
    // the entries to add up.
    HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    }

    testing::FakeConnectionHost host;
    ServerConnection server{host};
    RecordingSink sink;
    VariableMessageState state;
    Buffer buffer{5000};
};

TEST_F(VariableMessagesTest, DecodesEachMessage)
{
    // The expected lists also fix which messages count as an update: the server variable ones log
    // "count" before the value, while the player variable, clear and stat ones do not.
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        std::vector<std::string> calls;
    };
    // Signedness differs by message: the wire byte 0x10 gives -112 in 88 but 144 in 50, and 0xA0
    // in 96 gives -96. In 193 the id bytes 0, 1 are low byte first, so 256, and the eight bytes
    // after them form two groups with swapped halves: 2 3 4 5 becomes 04050203 and 6 7 8 9 becomes
    // 08090607.
    const Case cases[] = {
        {24, PeerFields().Minus128(-112).Field(300, "q0 q1+").Take(), {"count", "server 300 = -112"}},
        {71, PeerFields().Field(513, "q1 q0+").Field(0xFFFFFFFE, "q2 q3 q0 q1").Take(), {"count", "server 513 = -2"}},
        {193, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {"count", "server 256 = L" + std::to_string(0x0405020308090607LL)}},
        {96, PeerFields().Byte(0xA0).Field(12, "q0 q1+").Take(), {"count", "server bit 12 = -96"}},
        {96, PeerFields().Byte(0x05).Field(12, "q0 q1+").Take(), {"count", "server bit 12 = 5"}},
        {23, PeerFields().Field(40000, "q0 q1").Field(0xFFFFFFFF, "q0 q1 q2 q3").Take(), {"count", "server bit 40000 = -1"}},
        {39, PeerFields().Field(77, "q0 q1+").String("tester").Take(), {"count", "server 77 = 'tester'"}},
        {57, PeerFields().String("").Field(78, "q0 q1").Take(), {"count", "server 78 = ''"}},
        {88, PeerFields().Field(5, "q1 q0+").Byte(0x10).Take(), {"player 5 = -112"}},
        {98, PeerFields().Field(123456789, "q2 q3 q0 q1").Field(6, "q1 q0+").Take(), {"player 6 = 123456789"}},
        {198, PeerFields().Field(7, "q1 q0+").Field64(0x0000000100000002ULL, "q2 q3 q0 q1").Take(), {"player 7 = L4294967298"}},
        {50, PeerFields().Byte(0x10).Field(9, "q1 q0+").Take(), {"player bit 9 = 144"}},
        {18, PeerFields().Field(10, "q0 q1").Field(0x01020304, "q1 q0 q3 q2").Take(), {"player bit 10 = 16909060"}},
        {9, {}, {"clear"}},
        {51, PeerFields().Negated(3).Sub128(42).Field(250000000, "q2 q3 q0 q1").Take(), {"stat 3 xp 250000000 level 42"}},
    };
    for (const Case& c : cases) {
        sink.calls.clear();
        EXPECT_EQ(Run(c.opcode, c.payload), HandlerResult::Done) << c.opcode;
        EXPECT_EQ(sink.calls, c.calls) << c.opcode;
    }
}

// The cuts fall in different places: 193 has nine of its ten bytes, 39 has an id and a text
// without its closing zero, and 22 has the id 7 but two of the four value bytes.
TEST_F(VariableMessagesTest, ShortPayloadsAreDroppedWithoutEffect)
{
    // Framing guarantees the fixed sizes; a handler run on less (or a string without its end) must
    // still stop at the payload's end and change nothing.
    const std::pair<std::int32_t, Bytes> cases[] = {
        {24, {0x10, 0x01}}, {71, {1, 2, 3, 4, 5}}, {193, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, {96, {1}},
        {23, {0, 1, 2}},    {39, {0, 0x81, 'a'}},  {57, {'a', 'b'}},                   {88, {}},
        {98, {1, 2, 3, 4}}, {198, {0, 0, 1}},      {50, {1, 2}},                       {18, {0, 1, 2, 3, 4}},
        {51, {1, 2, 3}},    {22, {0, 7, 0, 0}},
    };
    for (const auto& [opcode, payload] : cases) {
        sink.calls.clear();
        EXPECT_EQ(Run(opcode, payload), HandlerResult::Malformed) << opcode;
        // Not even "count" may appear, so an update is counted after its fields have been read.
        EXPECT_TRUE(sink.calls.empty()) << opcode;
    }
    // No map and an empty map both pass, since 22 may make the map before it finds the value
    // short. A stored entry is what must not happen.
    EXPECT_FALSE(state.typedVars && !state.typedVars->empty());
}

TEST_F(VariableMessagesTest, TypedVariableMapLifetime)
{
    // 22 before any 85 makes the map.
    EXPECT_EQ(Run(22, PeerFields().Field(7, "q0 q1").Field(41, "q0 q1 q2 q3").Take()), HandlerResult::Done);
    // An assert and not an expect, because the next line goes through the pointer.
    ASSERT_TRUE(state.typedVars);
    EXPECT_EQ(state.typedVars->at(7), Variant(std::int32_t{41}));
    // The sink learns just the id; the value has to be looked up in the map.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"typed 7"}));
    // A later value of another type replaces the earlier one; an id without a definition is dropped.
    EXPECT_EQ(Run(22, PeerFields().Field(8, "q0 q1").String("x").Take()), HandlerResult::Done);
    EXPECT_EQ(Run(22, PeerFields().Field(9, "q0 q1").Field(1, "q0 q1 q2 q3").Take()), HandlerResult::Malformed);
    // The entries are 7 and 8: the failed message for 9 neither added one nor cost the map what it
    // held.
    EXPECT_EQ(state.typedVars->size(), 2u);
    // 85 starts an empty map; 105 drops it; 22 then makes a new one.
    EXPECT_EQ(Run(85, {}), HandlerResult::Done);
    // After 85 there is a map with nothing in it, after 105 there is no map at all, and the state
    // keeps the two apart.
    EXPECT_TRUE(state.typedVars && state.typedVars->empty());
    EXPECT_EQ(Run(105, {}), HandlerResult::Done);
    EXPECT_FALSE(state.typedVars);
    EXPECT_EQ(Run(22, PeerFields().Field(7, "q0 q1").Field(3, "q0 q1 q2 q3").Take()), HandlerResult::Done);
    ASSERT_TRUE(state.typedVars);
    // One entry means that the earlier values of 7 and 8 did not come back with the new map.
    EXPECT_EQ(state.typedVars->size(), 1u);
}

TEST_F(VariableMessagesTest, ServerValuesGoOnlyOnceAllWereRead)
{
    // The state is filled by hand, as if a list of three values were still being read.
    state.serverValues = {Variant(std::int32_t{1}), Variant(std::int32_t{2}), Variant(std::int32_t{3})};
    state.serverValuesRead = 2;
    // The result is Done whether or not the list goes, so the state is what tells the two outcomes
    // apart. With two of three read, list and count both stay.
    EXPECT_EQ(Run(131, {}), HandlerResult::Done);
    EXPECT_EQ(state.serverValues.size(), 3u);
    EXPECT_EQ(state.serverValuesRead, 2u);
    // Now the count equals the list's size, and the same message empties the list and sets the
    // count back to 0. A count left at 3 would not fit an empty list.
    state.serverValuesRead = 3;
    EXPECT_EQ(Run(131, {}), HandlerResult::Done);
    EXPECT_TRUE(state.serverValues.empty());
    EXPECT_EQ(state.serverValuesRead, 0u);
}

}  // namespace
}  // namespace kor::net
