// The component property handlers against payloads written by the game peer's own field writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ComponentMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Feeds each component message to its handler and compares the resulting sink calls, written as
// text, with the expected list. The payloads are written field by field in each message's own byte
// order, and the component id goes into nearly all of them, so a handler reading the wrong order
// reports another id than 1179700. The recording sink also answers the handlers' questions about
// the local player and item views with fixed values that reappear in the expected text. Since the
// update count is recorded in the same list, the tests also fix when a handler counts.
constexpr std::uint32_t kComponent = 0x00120034;

// Every call of the handlers, as text; item 5 has its own view, others the defaults.
class RecordingComponentSink final : public ComponentMessageSink {
public:
    void CountUpdate() override { calls.push_back("count"); }
    // The text keeps the type of each value: strings are quoted and 64-bit numbers get an L, so a
    // number sent with the wrong width fails the comparison. Whatever is neither of these is read
    // as a 32-bit integer.
    void SetProperty(std::int32_t kind, std::int32_t component, std::span<const Variant> values) override
    {
        std::string call = std::to_string(kind) + " @" + std::to_string(component) + ":";
        for (const Variant& value : values) {
            if (value.GetType() == Variant::Type::String)
                call += " '" + value.GetString() + "'";
            else if (value.GetType() == Variant::Type::Int64)
                call += " L" + std::to_string(value.GetInt64());
            else
                call += " " + std::to_string(value.GetInt32());
        }
        calls.push_back(call);
    }
    void SetRecolour(std::int32_t component, std::int32_t slot, std::int32_t first, std::int32_t second) override
    {
        calls.push_back("recolour @" + std::to_string(component) + " " + std::to_string(slot) + " " +
                        std::to_string(first) + " " + std::to_string(second));
    }
    void SetRetexture(std::int32_t component, std::int32_t slot, std::int32_t first, std::int32_t second) override
    {
        calls.push_back("retexture @" + std::to_string(component) + " " + std::to_string(slot) + " " +
                        std::to_string(first) + " " + std::to_string(second));
    }
    // The 42 comes back as the first value in the records of messages 76 and 112, which carry only
    // a component id.
    std::int32_t GetLocalPlayerIndex() override { return 42; }
    ItemViewValues GetItemView(std::int32_t item) override
    {
        // The six different numbers show which view value ends up in which place: item 5 yields 1
        // 2 3 in the record of kind 8 and 4 5 6 in that of kind 10.
        return item == 5 ? ItemViewValues{1, 2, 3, 4, 5, 6} : ItemViewValues{};
    }
    void SetGraphicValue(std::int32_t component, std::int32_t value) override
    {
        calls.push_back("graphic value @" + std::to_string(component) + " " + std::to_string(value));
    }

    std::vector<std::string> calls;
};

class ComponentMessagesTest : public testing::HandlerFixture {
protected:
    // The base fixture supplies the server and Run; only this group of handlers is attached, with
    // the sink below as its target.
    void SetUp() override { AttachComponentHandlers(server, sink); }

    RecordingComponentSink sink;
};

TEST_F(ComponentMessagesTest, DecodesEachMessageIntoItsRecords)
{
    // The colon belongs to the SetProperty records alone; the recolour, retexture and graphic
    // records use the bare id that follows.
    const std::string at = " @" + std::to_string(kComponent) + ":";
    const std::string c = std::to_string(kComponent);
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        std::vector<std::string> calls;
    };
    // Message 5 widens five-bit colour parts: 0x7C00 has 31 in the top part, 31 << 19 = 16252928,
    // and 0x001F gives 31 << 3 = 248. Flags are shifted differently by message: 1 arrives as 127
    // in messages 1 and 155 but as 129 in 67. Message 212 turns a byte n into -n - 2, so 5 gives
    // -7. The 64-bit value of 173 is 5 * 4294967296 + 1 = 21474836481. Messages 20 and 173 count
    // after their three records, the others before, and 40 with component -1 is only counted.
    const Case cases[] = {
        {122, PeerFields().Field(kComponent, "q1 q0 q3 q2").String("Signed in as tester").Take(),
         {"count", "3" + at + " 'Signed in as tester'"}},
        // The text "null" is a text like any other.
        {122, PeerFields().Field(kComponent, "q1 q0 q3 q2").String("null").Take(), {"count", "3" + at + " 'null'"}},
        {5, PeerFields().Field(kComponent, "q0 q1 q2 q3").Raw({0x7C, 0x00}).Take(), {"count", "6" + at + " 16252928"}},
        {5, PeerFields().Field(kComponent, "q0 q1 q2 q3").Raw({0x00, 0x1F}).Take(), {"count", "6" + at + " 248"}},
        {1, PeerFields().Field(kComponent, "q1 q0 q3 q2").Byte(127).Take(), {"count", "7" + at + " 1"}},
        {1, PeerFields().Field(kComponent, "q1 q0 q3 q2").Byte(1).Take(), {"count", "7" + at + " 0"}},
        {1, PeerFields().Field(kComponent, "q1 q0 q3 q2").Byte(128).Take(), {"count", "7" + at + " 0"}},
        {111, PeerFields().Field(900, "q3 q2 q1 q0").Field(kComponent, "q2 q3 q0 q1").Take(), {"count", "4" + at + " 900 2 -1"}},
        {113, PeerFields().Field(70000, "q2 q3 q0 q1").Field(kComponent, "q2 q3 q0 q1").Take(), {"count", "4" + at + " 70000 1 -1"}},
        {4, PeerFields().Field(kComponent, "q1 q0 q3 q2").Field(9, "q2 q3 q0 q1").Field(300, "q0 q1+").Take(),
         {"count", "4" + at + " 300 5 9"}},
        {75, PeerFields().Field(kComponent, "q1 q0 q3 q2").Field(8, "q1 q0 q3 q2").Field(301, "q1 q0").Take(),
         {"count", "4" + at + " 301 3 8"}},
        {16, PeerFields().Field(0x01020304, "q1 q0 q3 q2+").Field(7, "q1 q0").Field(kComponent, "q3 q2 q1 q0").Take(),
         {"count", "4" + at + " 16909060 7 7"}},
        {76, PeerFields().Field(kComponent, "q0 q1 q2 q3").Take(), {"count", "4" + at + " 42 3 0"}},
        {112, PeerFields().Field(kComponent, "q1 q0 q3 q2").Take(), {"count", "4" + at + " 42 5 0"}},
        {172, PeerFields().Field(kComponent, "q1 q0 q3 q2").Byte(0x80).Take(), {"count", "4" + at + " -2 5 0"}},
        {212, PeerFields().Byte(0x00).Field(kComponent, "q1 q0 q3 q2").Take(), {"count", "4" + at + " -2 3 0"}},
        {212, PeerFields().Byte(0x05).Field(kComponent, "q1 q0 q3 q2").Take(), {"count", "4" + at + " -7 3 0"}},
        {103, PeerFields().Field(kComponent, "q0 q1 q2 q3").Field(0xFFFFFFFF, "q0 q1 q2 q3").Take(), {"count", "5" + at + " -1"}},
        {82, PeerFields().Field(20, "q1 q0").Field(10, "q0 q1+").Field(kComponent, "q0 q1 q2 q3").Field(600, "q1 q0").Take(),
         {"count", "8" + at + " 10 20 600"}},
        {110, PeerFields().Raw({0xFF, 0xFE}).Field(0xFFFD, "q1 q0+").Field(kComponent, "q3 q2 q1 q0").Take(),
         {"count", "11" + at + " -2 -3"}},
        {54, PeerFields().Field(350, "q1 q0+").Field(kComponent, "q2 q3 q0 q1").Take(), {"count", "12" + at + " 350"}},
        {38, PeerFields().Field(kComponent, "q3 q2 q1 q0").Field(0xFFFFFFFF, "q3 q2 q1 q0").Take(), {"count", "13" + at + " -1"}},
        {125, PeerFields().Field(0x15, "q3 q2 q1 q0").Field(kComponent, "q2 q3 q0 q1").Take(), {"count", "15" + at + " 21"}},
        {155, PeerFields().Byte(127).Field(kComponent, "q1 q0 q3 q2").Take(), {"count", "20" + at + " 1"}},
        {67, PeerFields().Byte(129).Field(kComponent, "q2 q3 q0 q1").Take(), {"count", "21" + at + " 1"}},
        {67, PeerFields().Byte(127).Field(kComponent, "q2 q3 q0 q1").Take(), {"count", "21" + at + " 0"}},
        {164, PeerFields().Field(1000, "q1 q0").Add128(2).Field(2000, "q0 q1").Field(kComponent, "q3 q2 q1 q0").Take(),
         {"count", "recolour @" + c + " 2 1000 2000"}},
        {162, PeerFields().Field(2001, "q0 q1+").Negated(3).Field(1001, "q1 q0+").Field(kComponent, "q2 q3 q0 q1").Take(),
         {"count", "retexture @" + c + " 3 1001 2001"}},
        {20, PeerFields().Field(kComponent, "q2 q3 q0 q1").Raw({0x7F, 0xFF}).Field(9, "q0 q1 q2 q3").Take(),
         {"9" + at + " -1 9", "8" + at + " 0 0 2000", "10" + at + " 0 0 0", "count"}},
        {173, PeerFields().Field64(0x0000000500000001ULL, "q1 q0 q3 q2").Field(5, "q1 q0+").Field(kComponent, "q3 q2 q1 q0").Take(),
         {"22" + at + " 5 L21474836481", "8" + at + " 1 2 3", "10" + at + " 4 5 6", "count"}},
        {40, PeerFields().Field(kComponent, "q2 q3 q0 q1").Field(77, "q1 q0 q3 q2").Take(),
         {"count", "graphic value @" + c + " 77"}},
        {40, PeerFields().Field(0xFFFFFFFF, "q2 q3 q0 q1").Field(77, "q1 q0 q3 q2").Take(), {"count"}},
    };
    for (const Case& each : cases) {
        // The sink is shared by all cases, so the calls of the previous one have to go first.
        sink.calls.clear();
        EXPECT_EQ(Run(each.opcode, each.payload), HandlerResult::Done) << each.opcode;
        // The comparison covers order as well as content, so moving the count to the other side of
        // a record breaks a case.
        EXPECT_EQ(sink.calls, each.calls) << each.opcode;
    }
}

// Three bytes can't hold even the four-byte component id, so one payload is too short for every
// opcode listed, which are the same ones as in the table above. The empty call list means that the
// length is checked before the count, also in handlers that count first.
TEST_F(ComponentMessagesTest, ShortPayloadsAreDroppedUncounted)
{
    for (const std::int32_t opcode : {122, 5, 1, 111, 113, 4, 75, 16, 76, 112, 172, 212, 103, 82, 110, 54, 38, 125, 164,
                                      162, 155, 67, 20, 173, 40}) {
        sink.calls.clear();
        EXPECT_EQ(Run(opcode, {1, 2, 3}), HandlerResult::Malformed) << opcode;
        EXPECT_TRUE(sink.calls.empty()) << opcode;
    }
    // A text without its end.
    EXPECT_EQ(Run(122, {0, 0, 0, 0, 'a'}), HandlerResult::Malformed);
    // The list was last cleared in the final pass of the loop and stayed empty, so a call found
    // here could only come from the unterminated text.
    EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
}  // namespace kor::net
