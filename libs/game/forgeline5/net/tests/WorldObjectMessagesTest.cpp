// The world object and environment handlers against payloads written by the game peer's own field
// writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/WorldObjectMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Every call of the handlers, as text. The environment record here is four bytes.
class RecordingWorldObjectSink final : public WorldObjectMessageSink {
public:
    // An absent value is logged as "clear", so a removed override cannot be mistaken for an
    // override of 0. The recompute word appears only when the flag is set, which lets the expected
    // text check both states.
    void SetObjectOverride(std::int32_t tag, ObjectOverride which, std::optional<std::uint8_t> value,
                           bool recompute) override
    {
        calls.push_back("override " + std::to_string(static_cast<int>(which)) + " #" + std::to_string(tag) + " " +
                        (value ? std::to_string(*value) : std::string("clear")) + (recompute ? " recompute" : ""));
    }
    void SetObjectScale(std::int32_t tag, std::optional<float> scale) override
    {
        calls.push_back("scale #" + std::to_string(tag) + " " + (scale ? std::to_string(*scale) : std::string("clear")));
    }
    void FadeObjectValue(std::int32_t tag, std::int32_t target, std::int32_t ticks) override
    {
        calls.push_back("fade #" + std::to_string(tag) + " " + std::to_string(target) + " in " + std::to_string(ticks));
    }
    void FadeObjectFloat(std::int32_t tag, float target, std::int32_t ticks) override
    {
        calls.push_back("fadef #" + std::to_string(tag) + " " + std::to_string(target) + " in " + std::to_string(ticks));
    }
    // Reads its four bytes from the handler's own reader. Returning false on a failed read is what
    // the 171 case with three bytes relies on to end as Malformed.
    bool SetEnvironmentOverride(io::ByteReader& body) override
    {
        const std::uint32_t value = body.ReadUInt32();
        // Tested before logging, so a short record leaves no call behind.
        if (body.HasFailed())
            return false;
        calls.push_back("environment " + std::to_string(value));
        return true;
    }

    std::vector<std::string> calls;
};

class WorldObjectMessagesTest : public testing::HandlerFixture {
protected:
    // The sink already exists here because its member initializer runs when the fixture is
    // constructed, before SetUp.
    void SetUp() override { AttachWorldObjectHandlers(server, sink); }

    std::shared_ptr<RecordingWorldObjectSink> sink = std::make_shared<RecordingWorldObjectSink>();
};

TEST_F(WorldObjectMessagesTest, DecodesEachMessageIntoItsCall)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        std::string call;
    };
    // In the 203 and 129 rows the low four bits pick the value and bit 16 suppresses the
    // recompute: 31 is 16 + 15, a clear without it. Field patterns name the big-endian bytes, q0
    // highest, and a plus adds 128 to the low byte. So 7F FF read as "q1 q0+" is 0xFFFF, which
    // clears the scale, while 150 is 1.5. Fade times are divided by 20 and rounded up: 40 gives 2,
    // 41 gives 3. In 185 byte 50 is 0.5, but 255 gives 1.0, not 2.55.
    const std::vector<Case> cases = {
        // The state byte travels negated: 0xF1 is 15 (clear), 0xFF is 1, 0xFE is 2, 0xEF is 17.
        {203, PeerFields().Raw({0xF1}).Field(700, "q0 q1+").Take(), "override 0 #700 clear recompute"},
        {203, PeerFields().Raw({0xFF}).Field(700, "q0 q1+").Take(), "override 0 #700 1 recompute"},
        {203, PeerFields().Raw({0xFE}).Field(700, "q0 q1+").Take(), "override 0 #700 0 recompute"},
        {203, PeerFields().Raw({0xEF}).Field(700, "q0 q1+").Take(), "override 0 #700 1"},
        {129, PeerFields().Field(701, "q0 q1+").Negated(1).Take(), "override 1 #701 1 recompute"},
        {129, PeerFields().Field(701, "q0 q1+").Negated(16 + 15).Take(), "override 1 #701 clear"},
        {132, PeerFields().Byte(241).Field(702, "q0 q1").Take(), "override 2 #702 clear"},
        {132, PeerFields().Byte(255).Field(702, "q0 q1").Take(), "override 2 #702 1"},
        {132, PeerFields().Byte(0).Field(702, "q0 q1").Take(), "override 2 #702 0"},
        {136, PeerFields().Byte(255).Field(0xFFFE, "q0 q1").Take(), "override 3 #-2 1"},
        {165, PeerFields().Field(703, "q0 q1+").Raw({0x7F, 0xFF}).Take(), "scale #703 clear"},
        {165, PeerFields().Field(703, "q0 q1+").Field(150, "q1 q0+").Take(), "scale #703 1.500000"},
        {148, PeerFields().Field(704, "q1 q0+").Field(99, "q1 q0 q3 q2").Field(1, "q0 q1").Take(), "fade #704 99 in 1"},
        {148, PeerFields().Field(704, "q1 q0+").Field(0xFFFFFFFF, "q1 q0 q3 q2").Field(0, "q0 q1").Take(),
         "fade #704 -1 in 0"},
        {148, PeerFields().Field(704, "q1 q0+").Field(5, "q1 q0 q3 q2").Field(41, "q0 q1").Take(), "fade #704 5 in 3"},
        {185, PeerFields().Field(40, "q1 q0+").Byte(255).Field(705, "q1 q0+").Take(), "fadef #705 1.000000 in 2"},
        {185, PeerFields().Field(21, "q1 q0+").Byte(50).Field(705, "q1 q0+").Take(), "fadef #705 0.500000 in 2"},
        {171, PeerFields().Field(123456, "q0 q1 q2 q3").Take(), "environment 123456"},
    };
    // The whole call list is compared, so an extra call fails a case just as a wrong one does.
    for (const Case& c : cases)
        EXPECT_EQ(RunRecorded(c.opcode, c.payload, sink->calls),
                  std::make_pair(HandlerResult::Done, std::vector<std::string>{c.call}));
}

TEST_F(WorldObjectMessagesTest, ShortPayloadsAreDroppedWithoutACall)
{
    // Most payloads stop one byte early: 148 needs 2 + 4 + 2 = 8 bytes and gets 7, 185 needs 5 and
    // gets 4. A handler that called the sink before its last read would show up here.
    const std::vector<std::pair<std::int32_t, Bytes>> cases = {
        {203, {0xFF, 0x01}}, {129, {0x01}}, {132, {0xFF, 0x00}}, {136, {}}, {165, {0, 1, 2}},
        {148, {0, 0, 0, 0, 0, 0, 0}}, {185, {0, 0, 0, 0}}, {171, {1, 2, 3}},
    };
    for (const auto& [opcode, payload] : cases)
        EXPECT_EQ(RunRecorded(opcode, payload, sink->calls), std::make_pair(HandlerResult::Malformed, std::vector<std::string>{}))
            << opcode;
}

}  // namespace
}  // namespace kor::net
