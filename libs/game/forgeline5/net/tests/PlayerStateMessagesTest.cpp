// The extra-player and appearance handlers against payloads written by the game peer's own field
// writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/PlayerStateMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;
using peer::PeerFields;

// Every call, as text, with the appearance bytes the handler left to the decoder; the entities
// are there while the test says so.
class RecordingPlayerStateSink final : public PlayerStateMessageSink {
public:
    bool UpdatePlayers(Buffer& payload, std::int32_t size) override
    {
        // The position is logged before it is moved, so the "from 0" the tests expect proves that
        // the handler read nothing ahead of this call.
        calls.push_back("update " + std::to_string(size) + " from " + std::to_string(payload.Position()));
        payload.SetPosition(payload.Size());
        return updateReadable;
    }
    bool ApplyExtraPlayerAppearance(std::int32_t key, std::int32_t parameter, io::ByteReader& appearance) override
    {
        // Rest drains the reader before the answer is returned, so a Defer in these tests comes
        // after the appearance bytes have been consumed.
        calls.push_back("extra " + std::to_string(key) + " " + std::to_string(parameter) + Rest(appearance));
        return entities;
    }
    bool ApplyLocalPlayerAppearance(std::int32_t parameter, io::ByteReader& appearance) override
    {
        calls.push_back("local " + std::to_string(parameter) + Rest(appearance));
        return entities;
    }
    void RemoveExtraPlayer(std::int32_t key) override { calls.push_back("remove " + std::to_string(key)); }

    // Prints the unread bytes as decimal numbers and leaves the reader empty. The second Remaining
    // check runs after the read, so the last byte gets no trailing space: 7, 8, 9 gives " [7 8
    // 9]", and nothing left gives " []".
    static std::string Rest(io::ByteReader& reader)
    {
        std::string text = " [";
        while (reader.Remaining() > 0) {
            const std::uint8_t byte = reader.ReadUInt8();
            text += std::to_string(byte) + (reader.Remaining() > 0 ? " " : "");
        }
        return text + "]";
    }

    Calls calls;
    // The answer of both appearance calls; the handlers turn false into Defer.
    bool entities = true;
    // The answer of UpdatePlayers; false ends in Malformed, not in Defer.
    bool updateReadable = true;
};

class PlayerStateMessagesTest : public testing::HandlerFixture {
protected:
    // gtest builds a new fixture for each test, so the log and both flags start over, and the sink
    // already exists when the handlers are attached to it.
    void SetUp() override { AttachPlayerStateHandlers(server, sink); }

    std::shared_ptr<RecordingPlayerStateSink> sink = std::make_shared<RecordingPlayerStateSink>();
};

TEST_F(PlayerStateMessagesTest, KeysParametersAndTheAppearanceBytes)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        std::string call;
    };
    // A key is -2 minus the unsigned byte: 0 gives -2, 3 gives -5 and 255 gives -257. The
    // parameter is a signed byte, so -1 and -128 come back unchanged. Whatever follows belongs to
    // the appearance, which may be empty.
    const std::vector<Case> cases = {
        {189, {0}, "remove -2"},
        {189, {255}, "remove -257"},
        {160, PeerFields().Byte(3).Byte(-1).Raw({7, 8, 9}).Take(), "extra -5 -1 [7 8 9]"},
        {160, PeerFields().Byte(255).Byte(100).Take(), "extra -257 100 []"},
        {156, PeerFields().Byte(-128).Raw({1, 2}).Take(), "local -128 [1 2]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunRecorded(c.opcode, c.payload, sink->calls), std::make_pair(HandlerResult::Done, Calls{c.call}))
            << c.opcode;
}

// Without their entity the appearances wait (the message is offered again); a removal never does.
TEST_F(PlayerStateMessagesTest, AppearancesDeferWithoutTheirEntity)
{
    sink->entities = false;
    EXPECT_EQ(RunRecorded(160, {1, 0, 5}, sink->calls), std::make_pair(HandlerResult::Defer, Calls{"extra -3 0 [5]"}));
    EXPECT_EQ(RunRecorded(156, {0, 5}, sink->calls), std::make_pair(HandlerResult::Defer, Calls{"local 0 [5]"}));
    EXPECT_EQ(RunRecorded(189, {1}, sink->calls), std::make_pair(HandlerResult::Done, Calls{"remove -3"}));
}

// The player update goes whole to the player list's decoder; one it cannot read is given up, never
// held back.
TEST_F(PlayerStateMessagesTest, PlayerUpdatesGoWholeToTheDecoder)
{
    EXPECT_EQ(RunRecorded(30, {1, 2, 3}, sink->calls), std::make_pair(HandlerResult::Done, Calls{"update 3 from 0"}));
    sink->updateReadable = false;
    EXPECT_EQ(RunRecorded(30, {1}, sink->calls), std::make_pair(HandlerResult::Malformed, Calls{"update 1 from 0"}));
}

// Opcode 160 stops here after its key byte, with no parameter, and the other two have no bytes at
// all. A missing appearance alone is not short: key and parameter without more still reach the
// sink.
TEST_F(PlayerStateMessagesTest, ShortPayloadsAreDroppedWithoutACall)
{
    for (const auto& [opcode, payload] : std::vector<std::pair<std::int32_t, Bytes>>{{160, {1}}, {156, {}}, {189, {}}})
        EXPECT_EQ(RunRecorded(opcode, payload, sink->calls), std::make_pair(HandlerResult::Malformed, Calls{}))
            << opcode;
}

}  // namespace
}  // namespace kor::net
