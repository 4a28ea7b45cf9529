// The NPC and tile-path handlers against payloads written by the game peer's own field writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/EntityMarkerMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Every call of the handlers, as text; a tile path answers what the test sets.
class RecordingEntityMarkerSink final : public EntityMarkerMessageSink {
public:
    void SetNpcOverrideEntry(std::int32_t npc, std::int32_t entry, std::int32_t first, std::int32_t second) override
    {
        calls.push_back("override #" + std::to_string(npc) + " [" + std::to_string(entry) + "] " +
                        std::to_string(first) + " " + std::to_string(second));
    }
    void SetNpcOverheadText(std::int32_t npc, std::string_view text, std::int32_t colour, std::int32_t movement) override
    {
        calls.push_back("text #" + std::to_string(npc) + " '" + std::string(text) + "' " + std::to_string(colour) + " " +
                        std::to_string(movement));
    }
    void RemoveTilePath(std::int32_t slot) override { calls.push_back("remove path " + std::to_string(slot)); }
    TilePathAnswer SetTilePath(std::int32_t slot, std::int32_t id, io::ByteReader& body) override
    {
        calls.push_back("path " + std::to_string(slot) + " id " + std::to_string(id) + " body " +
                        std::to_string(body.Remaining()));
        return answer;
    }

    std::vector<std::string> calls;
    TilePathAnswer answer = TilePathAnswer::Done;
};

class EntityMarkerMessagesTest : public testing::HandlerFixture {
protected:
    void SetUp() override { AttachEntityMarkerHandlers(server, sink); }

    std::shared_ptr<RecordingEntityMarkerSink> sink = std::make_shared<RecordingEntityMarkerSink>();
};

TEST_F(EntityMarkerMessagesTest, DecodesEachMessageIntoItsCall)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        std::vector<std::string> calls;
    };
    const auto override159 = [](std::int32_t entry) {
        return PeerFields().Field(5, "q0 q1+").Field(0xFFF9, "q1 q0").Field(static_cast<std::uint32_t>(-100), "q3 q2 q1 q0")
            .Sub128(entry).Take();
    };
    const std::vector<Case> cases = {
        // Entry byte 128 is entry 0, 121 entry 7; entry 8 is read and ignored.
        {159, override159(0), {"override #5 [0] -100 -7"}},
        {159, override159(7), {"override #5 [7] -100 -7"}},
        {159, override159(8), {}},
        // Colour byte 0xFF is effect 1.
        {210, PeerFields().Raw({0xFF}).Field(9, "q1 q0").String("Hi").Sub128(2).Take(), {"text #9 'Hi' 1 2"}},
        {49, PeerFields().Byte(3).Raw({0x7F, 0xFF}).Take(), {"remove path 3"}},
        {49, PeerFields().Byte(3).Field(1234, "q0 q1").Raw({0x41, 0, 10, 0, 20, 1, 2}).Take(), {"path 3 id 1234 body 7"}},
        {49, PeerFields().Byte(3).Field(0x80012345, "q0 q1 q2 q3").Raw({0x40, 0, 1, 0, 2}).Take(),
         {"path 3 id 74565 body 5"}},
        // Slot 8 is read and ignored.
        {49, PeerFields().Byte(8).Field(1234, "q0 q1").Raw({0x40, 0, 1, 0, 2}).Take(), {}},
        {49, PeerFields().Byte(8).Raw({0x7F, 0xFF}).Take(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunRecorded(c.opcode, c.payload, sink->calls), std::make_pair(HandlerResult::Done, c.calls)) << c.opcode;
}

// A path that must wait is offered again; its removal never waits. A path whose points do not fit
// is dropped.
TEST_F(EntityMarkerMessagesTest, TilePathWaitsOrIsDroppedAsItsOwnerAnswers)
{
    const Bytes set = PeerFields().Byte(1).Field(7, "q0 q1").Raw({0x40, 0, 1, 0, 2}).Take();
    sink->answer = TilePathAnswer::Wait;
    EXPECT_EQ(Run(49, set), HandlerResult::Defer);
    EXPECT_EQ(Run(49, PeerFields().Byte(1).Raw({0x7F, 0xFF}).Take()), HandlerResult::Done);
    sink->answer = TilePathAnswer::Malformed;
    EXPECT_EQ(Run(49, set), HandlerResult::Malformed);
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"path 1 id 7 body 5", "remove path 1", "path 1 id 7 body 5"}));
}

TEST_F(EntityMarkerMessagesTest, ShortPayloadsAreDroppedWithoutACall)
{
    const std::vector<std::pair<std::int32_t, Bytes>> cases = {
        {159, {0, 5, 0, 0, 0, 0, 0, 0}}, {210, {0xFF, 9, 0, 'H', 'i'}}, {210, {0xFF, 9, 0, 0}}, {49, {3}}, {49, {3, 0x80, 1}},
    };
    for (const auto& [opcode, payload] : cases)
        EXPECT_EQ(RunRecorded(opcode, payload, sink->calls), std::make_pair(HandlerResult::Malformed, std::vector<std::string>{}))
            << opcode;
}

}  // namespace
}  // namespace kor::net
