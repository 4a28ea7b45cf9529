// The camera handlers against payloads written by the game peer's own field writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/CameraMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Every call of the handlers, as text, in one ordered log; the answers of the camera are set by
// the test. The camera state here is one byte, 1 when it is whole.
class RecordingCameraSink final : public CameraMessageSink {
public:
    // Logs before it judges, so a broken state still leaves "decode" in the log. An empty body
    // fails through the reader, a byte other than 1 through the comparison.
    bool DecodeCameraState(io::ByteReader& body) override
    {
        const std::uint8_t whole = body.ReadUInt8();
        calls.push_back("decode");
        return !body.HasFailed() && whole == 1;
    }
    void ResetGameCameraUnlessScripted() override { calls.push_back("reset unless scripted"); }
    void MarkCameraStateChanged() override { calls.push_back("marker 9"); }
    // In tiles. The handlers scale by 512 and add 256 for the tile's centre, so offset 0 gives x =
    // 3200 * 512 + 256 = 1638656 and z = 3136 * 512 + 256 = 1605888.
    std::pair<std::int32_t, std::int32_t> GetRegionBase() override { return {3200, 3136}; }
    bool MoveCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                      std::int32_t acceleration) override
    {
        calls.push_back("move " + Aim(x, z, height, speed, acceleration));
        // The attempt is logged even when it is refused, which is how the deferral test sees that
        // the camera was asked.
        return takesAim;
    }
    bool TurnCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                      std::int32_t acceleration) override
    {
        calls.push_back("turn " + Aim(x, z, height, speed, acceleration));
        return takesAim;
    }
    void SetCameraAngle(std::int32_t pitch, std::int32_t yaw) override
    {
        calls.push_back("angle " + std::to_string(pitch) + "," + std::to_string(yaw));
    }
    void FocusOnLocalPlayer(bool cinematic) override { calls.push_back(cinematic ? "focus cinematic" : "focus"); }
    // Not logged, since it is a question and not an action; its effect shows in whether the focus
    // is cinematic.
    bool IsCameraSettingOn() override { return setting; }
    bool ResetCamera() override
    {
        calls.push_back("reset");
        return takesAim;
    }
    void AddCameraShake(std::int32_t effect, std::int32_t amplitude, std::int32_t speed, std::int32_t phase,
                        std::int32_t jitter) override
    {
        calls.push_back("shake " + std::to_string(effect) + " amplitude " + std::to_string(amplitude) + " speed " +
                        std::to_string(speed) + " phase " + std::to_string(phase) + " jitter " + std::to_string(jitter));
    }
    void SetViewTile(const game::TilePosition& t) override
    {
        calls.push_back("view tile " + std::to_string(t.level) + "," + std::to_string(t.x) + "," + std::to_string(t.z));
    }
    // Logged like an action, so the cases can check both that an update is counted and that this
    // comes last.
    void CountUpdate() override { calls.push_back("counted"); }

    // Shared by move and turn, so their texts differ only in the first word and the same numbers
    // can be compared.
    static std::string Aim(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed, std::int32_t a)
    {
        return std::to_string(x) + "," + std::to_string(z) + " height " + std::to_string(height) + " speed " +
               std::to_string(speed) + " acceleration " + std::to_string(a);
    }

    std::vector<std::string> calls;
    // False makes move, turn and reset all refuse, like a camera that is not ready.
    bool takesAim = true;
    bool setting = false;
};

class CameraMessagesTest : public testing::HandlerFixture {
protected:
    void SetUp() override { AttachCameraHandlers(server, sink); }

    std::shared_ptr<RecordingCameraSink> sink = std::make_shared<RecordingCameraSink>();
};

using Calls = std::vector<std::string>;

// Checks the calls in order as well as their values, with a camera that accepts everything.
TEST_F(CameraMessagesTest, DecodesEachMessageIntoItsCalls)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        Calls calls;
    };
    // In the second move, the 2 sent plus 128 is the z offset and the 5 sent as 128 minus 5 is x:
    // 3205 * 512 + 256 = 1641216 and 3138 * 512 + 256 = 1606912. The turn sends x first, then
    // acceleration, speed and z. Heights travel in units of four, so 10 becomes 40. The yaw 2050
    // (0x0802) travels as 08 82, with 128 added to its low byte. Opcodes 0 and 59 are expected
    // without "counted", and 192 is accepted without a call.
    const std::vector<Case> cases = {
        {0, {1}, {"decode", "reset unless scripted", "marker 9"}},
        // Offsets 80 80 (0 + 128 and 128 - 0): the centre of the region's base tile.
        {33, PeerFields().Field(10, "q0 q1").Raw({0x80}).Byte(3).Add128(4).Raw({0x80}).Take(),
         {"move 1638656,1605888 height 40 speed 3 acceleration 4", "counted"}},
        {33, PeerFields().Field(0, "q0 q1").Add128(2).Byte(1).Add128(1).Sub128(5).Take(),
         {"move 1641216,1606912 height 0 speed 1 acceleration 1", "counted"}},
        // Height bytes 80 01 (q1 q0+): 0x0100, times 4.
        {26, PeerFields().Add128(1).Byte(6).Sub128(7).Negated(2).Raw({0x80, 0x01}).Take(),
         {"turn 1639168,1606912 height 1024 speed 7 acceleration 6", "counted"}},
        {72, PeerFields().Field(500, "q1 q0").Field(2050, "q0 q1+").Take(), {"angle 500,2050", "counted"}},
        {59, {1}, {"focus cinematic"}},
        {59, {2}, {"focus"}},
        {118, {}, {"focus", "counted"}},
        {109, {}, {"reset", "counted"}},
        {94, PeerFields().Add128(30).Field(700, "q1 q0").Negated(4).Negated(9).Add128(2).Take(),
         {"shake 2 amplitude 30 speed 9 phase 700 jitter 4", "counted"}},
        {61, {0xFF, 0xFF, 0xFF, 0xFF}, {"view tile -1,0,0", "counted"}},
        // 00 10 00 00 (q1 q0 q3 q2): only bit 28, level 1.
        {61, {0x00, 0x10, 0x00, 0x00}, {"view tile 1,0,0", "counted"}},
        {192, {1, 2, 3}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunRecorded(c.opcode, c.payload, sink->calls), std::make_pair(HandlerResult::Done, c.calls))
            << c.opcode;
    // Opcode 118 has no payload to choose the focus with, so the setting alone turns the plain
    // focus of the table into a cinematic one.
    sink->setting = true;
    EXPECT_EQ(RunRecorded(118, {}, sink->calls), std::make_pair(HandlerResult::Done, Calls{"focus cinematic", "counted"}));
}

// A camera that cannot take an aim or a reset yet defers the message, uncounted, until it can.
TEST_F(CameraMessagesTest, AimsAndResetDeferUncountedUntilTheCameraTakesThem)
{
    const Bytes move = PeerFields().Field(10, "q0 q1").Raw({0x80}).Byte(3).Add128(4).Raw({0x80}).Take();
    const Bytes turn = PeerFields().Add128(1).Byte(6).Sub128(7).Negated(2).Raw({0x80, 0x01}).Take();
    sink->takesAim = false;
    // The same payloads are accepted in the table test, so the refusal alone causes the deferral.
    for (const auto& [opcode, payload] : std::vector<std::pair<std::int32_t, Bytes>>{{33, move}, {26, turn}, {109, {}}}) {
        const auto [result, calls] = RunRecorded(opcode, payload, sink->calls);
        EXPECT_EQ(result, HandlerResult::Defer) << opcode;
        // The single entry is the refused attempt. A second one would be "counted", and a message
        // tried again several times would then be counted several times.
        EXPECT_EQ(calls.size(), 1u) << opcode;
    }
    // The same empty reset now goes through and is counted once.
    sink->takesAim = true;
    EXPECT_EQ(RunRecorded(109, {}, sink->calls), std::make_pair(HandlerResult::Done, Calls{"reset", "counted"}));
}

TEST_F(CameraMessagesTest, ShortPayloadsAndBrokenStatesAreDroppedWithoutACall)
{
    // The byte is present but its value is wrong, so the state is refused without a read past the
    // end. The camera reset and the marker must not follow the decode.
    EXPECT_EQ(RunRecorded(0, {2}, sink->calls), std::make_pair(HandlerResult::Malformed, Calls{"decode"}));
    // Full sizes, each cut by one byte below. 118 and 109 are empty and can't be cut, and opcode 0
    // is tested above because it logs "decode" even when it fails.
    const std::vector<std::pair<std::int32_t, std::size_t>> cases = {{33, 6}, {26, 6}, {72, 4}, {59, 1}, {94, 6}, {61, 4}};
    // No call may appear, not even "counted", so a handler has to notice the missing byte before
    // it moves the camera.
    for (const auto& [opcode, size] : cases)
        EXPECT_EQ(RunRecorded(opcode, Bytes(size - 1, 0), sink->calls), std::make_pair(HandlerResult::Malformed, Calls{}))
            << opcode;
}

}  // namespace
}  // namespace kor::net
