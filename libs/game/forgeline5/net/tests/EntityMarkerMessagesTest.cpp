// The NPC, world marker and tile-path handlers against payloads written by the game peer's own field writer.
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
        // The wire carries the second value ahead of the first, so this fixed order of first then
        // second is what shows a swap in the handler.
        calls.push_back("override #" + std::to_string(npc) + " [" + std::to_string(entry) + "] " +
                        std::to_string(first) + " " + std::to_string(second));
    }
    void SetNpcOverheadText(std::int32_t npc, std::string_view text, std::int32_t colour, std::int32_t movement) override
    {
        // The text is copied out of the view here, so the recorded call stays valid when the
        // payload buffer is filled again.
        calls.push_back("text #" + std::to_string(npc) + " '" + std::string(text) + "' " + std::to_string(colour) + " " +
                        std::to_string(movement));
    }
    void ClearWorldMarker(std::int32_t slot) override { calls.push_back("clear marker " + std::to_string(slot)); }
    std::int32_t GetMarkerModelCount() override { return markerModels; }
    void SetWorldMarkerRequest(const WorldMarkerRequest& r) override
    {
        calls.push_back("marker " + std::to_string(r.slot) + " kind " + std::to_string(r.kind) + " model " +
                        std::to_string(r.modelIndex) + " value " + std::to_string(r.value) + " target " +
                        std::to_string(r.targetIndex) + "/" + std::to_string(r.secondValue) + " at " +
                        std::to_string(r.level) + "," + std::to_string(static_cast<std::int32_t>(r.x)) + "," +
                        std::to_string(static_cast<std::int32_t>(r.height)) + "," +
                        std::to_string(static_cast<std::int32_t>(r.z)) + " extra " + std::to_string(r.extraValue));
    }
    void RemoveTilePath(std::int32_t slot) override { calls.push_back("remove path " + std::to_string(slot)); }
    TilePathAnswer SetTilePath(std::int32_t slot, std::int32_t id, io::ByteReader& body) override
    {
        // Only the count of unread bytes is recorded and the reader is not advanced. That count
        // shows where the handler stopped reading, which must be right after the id.
        calls.push_back("path " + std::to_string(slot) + " id " + std::to_string(id) + " body " +
                        std::to_string(body.Remaining()));
        return answer;
    }

    std::vector<std::string> calls;
    TilePathAnswer answer = TilePathAnswer::Done;
    // With five models, indices 0 to 4 are valid and 5 is the first one out of range. Zero stands
    // for a list that has not loaded yet.
    std::int32_t markerModels = 5;
};

class EntityMarkerMessagesTest : public testing::HandlerFixture {
protected:
    // The sink already exists at this point, because member initialisers run when the fixture is
    // constructed, before SetUp.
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
    // Builds message 159 in wire order: npc, second value, first value, entry. 0xFFF9 read as a
    // signed 16-bit number is -7, and the last byte is 128 minus the entry, so entry 8 travels as
    // 120. The value -100 takes four bytes, which makes the payload nine bytes long.
    const auto override159 = [](std::int32_t entry) {
        return PeerFields().Field(5, "q0 q1+").Field(0xFFF9, "q1 q0").Field(static_cast<std::uint32_t>(-100), "q3 q2 q1 q0")
            .Sub128(entry).Take();
    };
    // For message 49 the byte after the slot decides how the rest is read. 0x7F 0xFF in place of
    // an id means removal. An id with its top bit set is four bytes long and loses that bit, so
    // 0x80012345 becomes 0x12345, which is 74565. Otherwise the id is two bytes. Whatever follows
    // the id goes to the sink unread: seven bytes in the first path row, five in the next. Ignored
    // slots and entries still answer Done, so an empty call list is not a failure.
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
    // RunRecorded empties the sink's list before each payload, so a row sees only its own calls
    // and the rows do not depend on their order.
    for (const Case& c : cases)
        EXPECT_EQ(RunRecorded(c.opcode, c.payload, sink->calls), std::make_pair(HandlerResult::Done, c.calls)) << c.opcode;
}

// 11: slot and kind, model index, the kind's eight bytes, the value.
TEST_F(EntityMarkerMessagesTest, WorldMarkersByKind)
{
    using Calls = std::vector<std::string>;
    // Bytes that no expected value contains, so a handler that took a field from an unused part
    // would show it in the recorded call.
    const Bytes filler(8, 0xEE);
    // Kind 0 empties the slot and reads nothing more.
    EXPECT_EQ(RunRecorded(11, PeerFields().Byte(0x60).Raw(filler).Raw({1, 2, 3, 4, 5}).Take(), sink->calls),
              std::make_pair(HandlerResult::Done, Calls{"clear marker 3"}));
    // The payload has the full fourteen bytes, yet only the first one is consumed. 0x60 holds slot
    // 3 in its top three bits and kind 0 in its low five.
    EXPECT_EQ(buffer.Position(), 1u);
    // The first byte splits the same way in each row: 0x24 is slot 1 kind 4, 0x4A is slot 2 kind
    // 10, 0xE7 is slot 7 kind 7. Kind 4 reaches the sink as kind 2 with its position worked out at
    // 512 units a tile: x is 10 * 512 + 512 = 5632, z is 20 * 512 + 256 = 10496, and the height is
    // 3 * 8 = 24. Fields that a kind does not use stay at -1, or at 0 for the coordinates. The
    // slot is cleared before the model index is checked, so a refused index leaves it empty.
    const std::vector<std::pair<Bytes, Calls>> cases = {
        // Kind 4 at tile (10, 20), height byte 3: the middle of the tile's east edge, 24 up.
        {PeerFields().Byte(0x24).Byte(2).Byte(1).Field(10, "q0 q1").Field(20, "q0 q1").Byte(3).Field(9, "q0 q1")
             .Field(static_cast<std::uint32_t>(-5), "q0 q1 q2 q3").Take(),
         {"clear marker 1", "marker 1 kind 2 model 2 value -5 target -1/-1 at 1,5632,24,10496 extra 9"}},
        {PeerFields().Byte(0x41).Byte(0).Field(300, "q0 q1").Field(7, "q0 q1").Raw({9, 9, 9, 9}).Field(42, "q0 q1 q2 q3").Take(),
         {"clear marker 2", "marker 2 kind 1 model 0 value 42 target 300/7 at -1,0,0,0 extra -1"}},
        {PeerFields().Byte(0x4A).Byte(4).Field(1, "q0 q1").Field(2, "q0 q1").Raw({9, 9, 9, 9}).Field(3, "q0 q1 q2 q3").Take(),
         {"clear marker 2", "marker 2 kind 10 model 4 value 3 target 1/2 at -1,0,0,0 extra -1"}},
        // Kind 7 takes its value from bytes 2-5.
        {PeerFields().Byte(0xE7).Byte(1).Field(0x01020304, "q0 q1 q2 q3").Raw(filler).Take(),
         {"clear marker 7", "marker 7 kind 7 model 1 value 16909060 target -1/-1 at -1,0,0,0 extra -1"}},
        // A model index at the list's count stores nothing.
        {PeerFields().Byte(0x22).Byte(5).Raw(filler).Raw({0, 0, 0, 0}).Take(), {"clear marker 1"}},
    };
    // The failure text uses the first expected call, so a row added here needs at least one call
    // in its list.
    for (const auto& [payload, calls] : cases)
        EXPECT_EQ(RunRecorded(11, payload, sink->calls), std::make_pair(HandlerResult::Done, calls)) << calls.front();
    // Until the model list has loaded the message waits, its slot emptied each time it comes.
    sink->markerModels = 0;
    // Model index 2 is also beyond a count of zero, but the answer is Defer and not Done: an empty
    // list has to be told apart from a bad index, or markers that arrive early would be lost.
    EXPECT_EQ(RunRecorded(11, cases[0].first, sink->calls), std::make_pair(HandlerResult::Defer, Calls{"clear marker 1"}));
    sink->markerModels = 5;
    // The same payload now goes through whole. The clear is repeated on this offer, so clearing a
    // slot that is already empty must be harmless.
    EXPECT_EQ(RunRecorded(11, cases[0].first, sink->calls), std::make_pair(HandlerResult::Done, cases[0].second));
}

// A path that must wait is offered again; its removal never waits. A path whose points do not fit
// is dropped.
TEST_F(EntityMarkerMessagesTest, TilePathWaitsOrIsDroppedAsItsOwnerAnswers)
{
    // Slot 1, the two-byte id 7 and five bytes of body.
    const Bytes set = PeerFields().Byte(1).Field(7, "q0 q1").Raw({0x40, 0, 1, 0, 2}).Take();
    sink->answer = TilePathAnswer::Wait;
    // Run, unlike RunRecorded, leaves the list alone, so the calls of all three runs add up for
    // the check at the end.
    EXPECT_EQ(Run(49, set), HandlerResult::Defer);
    // The sink is still set to Wait, but a removal returns nothing and so has no way to ask for a
    // delay.
    EXPECT_EQ(Run(49, PeerFields().Byte(1).Raw({0x7F, 0xFF}).Take()), HandlerResult::Done);
    sink->answer = TilePathAnswer::Malformed;
    // The sink's verdict on the body becomes the handler's result. The call is still recorded,
    // since only the sink looks at the points.
    EXPECT_EQ(Run(49, set), HandlerResult::Malformed);
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"path 1 id 7 body 5", "remove path 1", "path 1 id 7 body 5"}));
}

TEST_F(EntityMarkerMessagesTest, ShortPayloadsAreDroppedWithoutACall)
{
    // Each payload ends inside a field. Message 159 is one byte short of its nine; the first 210
    // has text with no closing zero, and the second has an empty text but no movement byte. {3,
    // 0x80, 1} announces a four-byte id and brings two of its bytes. The second marker payload
    // stops after five of fourteen bytes.
    const std::vector<std::pair<std::int32_t, Bytes>> cases = {
        {159, {0, 5, 0, 0, 0, 0, 0, 0}}, {210, {0xFF, 9, 0, 'H', 'i'}}, {210, {0xFF, 9, 0, 0}}, {49, {3}}, {49, {3, 0x80, 1}},
        {11, {}}, {11, {0x24, 2, 1, 0, 10}},
    };
    // The list must stay empty even for marker byte 0x24, whose slot can be read: a cut marker
    // message must not clear its slot, although a complete one clears it first.
    for (const auto& [opcode, payload] : cases)
        EXPECT_EQ(RunRecorded(opcode, payload, sink->calls), std::make_pair(HandlerResult::Malformed, std::vector<std::string>{}))
            << opcode;
}

}  // namespace
}  // namespace kor::net
