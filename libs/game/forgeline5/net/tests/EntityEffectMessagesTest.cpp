// The entity effect handlers against payloads written by the game peer's own field writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/EntityEffectMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// The offset becomes "(x,y,flag)", with the flag as a number, so the expected strings can tell
// (0,-1023,1) from (0,-1023,0).
std::string Describe(const PackedOffset& o)
{
    return "(" + std::to_string(o.x) + "," + std::to_string(o.y) + "," + std::to_string(o.flag) + ")";
}

// One line of text for the fields that the player, NPC and tile calls share. A "!" after the angle
// stands for angleFlag and a "!" after the delay for timingFlag; a clear flag adds nothing. The
// expected strings in the tests spell this format out, so changing a word here means changing them
// too.
std::string Describe(const SpotAnimFields& f)
{
    char angle[16];
    // Four decimals make the float comparable as text: a quarter turn, 1.5707963, prints as 1.5708
    // whatever the last bits of the float are. std::to_string would print six.
    std::snprintf(angle, sizeof angle, "%.4f", static_cast<double>(f.angle));
    return "slot " + std::to_string(f.slot) + " id " + std::to_string(f.id) + " height " + std::to_string(f.height) +
           " angle " + angle + (f.angleFlag ? "!" : "") + " offset " + Describe(f.offset) + " delay " +
           std::to_string(f.delay) + (f.timingFlag ? "!" : "");
}

// Every call of the handlers, as text, in one ordered log.
class RecordingEffectSink final : public EntityEffectMessageSink {
public:
    void PlaySpotAnimOnPlayer(std::int32_t player, const SpotAnimFields& f) override
    {
        calls.push_back("player " + std::to_string(player) + " " + Describe(f));
    }
    void PlaySpotAnimOnNpc(std::int32_t npc, const SpotAnimFields& f) override
    {
        calls.push_back("npc " + std::to_string(npc) + " " + Describe(f));
    }
    // Both the tile and the fine position are logged, because the handler works out the second
    // from the first and the text has to show that step as well.
    void PlaySpotAnimAtTile(const game::TilePosition& t, std::int32_t fineX, std::int32_t fineZ,
                            const SpotAnimFields& f) override
    {
        calls.push_back("tile " + std::to_string(t.level) + "," + std::to_string(t.x) + "," + std::to_string(t.z) +
                        " at " + std::to_string(fineX) + "," + std::to_string(fineZ) + " " + Describe(f));
    }
    // Delays, references, heights and positions are logged as the handler passes them on, after
    // its scaling. The numbers in the expected text are therefore larger than the ones the payload
    // builders write.
    void SpawnProjectile(const ProjectileFields& f) override
    {
        calls.push_back("projectile " + std::to_string(f.graphic) + " delays " + std::to_string(f.startDelay) + "," +
                        std::to_string(f.endDelay) + " refs " + std::to_string(f.source) + "," +
                        std::to_string(f.target) + " ground " + std::to_string(f.followsGround) + " heights " +
                        std::to_string(f.startHeight) + "," + std::to_string(f.endHeight) + " from " +
                        std::to_string(f.startX) + "," + std::to_string(f.startZ) + " to " + std::to_string(f.endX) +
                        "," + std::to_string(f.endZ) + " offsets " + Describe(f.startOffset) + Describe(f.endOffset) +
                        " distance " + std::to_string(f.startDistance) + " angle " + std::to_string(f.angle) +
                        " level " + std::to_string(f.level));
    }
    void PlayNpcSequences(std::int32_t npc, const std::array<std::int32_t, 4>& s, std::int32_t delay) override
    {
        calls.push_back("sequences npc " + std::to_string(npc) + " " + std::to_string(s[0]) + "," +
                        std::to_string(s[1]) + "," + std::to_string(s[2]) + "," + std::to_string(s[3]) + " delay " +
                        std::to_string(delay));
    }
    // Location id and animation id are both printed, so a message that fills one shows -1 for the
    // other. The " transformed" suffix appears just when hasTransform is set, which lets a test
    // prove its absence by an exact match.
    void AddLocationChange(const LocationChangeFields& c) override
    {
        calls.push_back("location kind " + std::to_string(c.kind) + " " + std::to_string(c.tile.level) + "," +
                        std::to_string(c.tile.x) + "," + std::to_string(c.tile.z) + " shape " +
                        std::to_string(c.shape) + " rotation " + std::to_string(c.rotation) + " layer " +
                        std::to_string(c.layer) + " id " + std::to_string(c.locationId) + " animation " +
                        std::to_string(c.animationId) + " parameter " + std::to_string(c.animationParameter) +
                        (c.hasTransform ? " transformed" : ""));
    }
    // These two calls carry no values, so a fixed text is enough to tell them apart in the log.
    void ResetEntityEffects() override { calls.push_back("reset effects"); }
    void StepSequenceGroups() override { calls.push_back("sequence groups"); }

    std::vector<std::string> calls;
};

// The tests run a handler directly on a payload and compare the text left in the sink. GoogleTest
// builds a new fixture for each test, so the log starts empty every time.
class EntityEffectMessagesTest : public testing::HandlerFixture {
protected:
    // The member initializer of sink has run by now, so the handlers get a live object. The
    // fixture keeps its own pointer to the same sink in order to read the log.
    void SetUp() override { AttachEntityEffectHandlers(server, sink); }

    // Runs one message and returns the calls it caused, expecting the result Done even when the
    // list is empty: a message with nothing to show is still handled. Tests call this several
    // times on one sink and compare whole lists, so they depend on RunRecorded returning the calls
    // of that run alone. A message that should fail has to use RunRecorded itself.
    std::vector<std::string> Calls(std::int32_t opcode, const Bytes& payload)
    {
        const auto [result, calls] = RunRecorded(opcode, payload, sink->calls);
        EXPECT_EQ(result, HandlerResult::Done) << opcode;
        return calls;
    }

    std::shared_ptr<RecordingEffectSink> sink = std::make_shared<RecordingEffectSink>();
};

// The level sits from bit 28 up, x from bit 14 and z in the low bits. Message 95 sends this value
// as it is; as an entity reference it would still lie below 2^30, which is why kTileTarget adds
// bit 31.
constexpr std::uint32_t kTileFive = (1u << 28) | (40u << 14) | 41u;  // level 1, tile (40, 41)
// As an entity reference a tile lies at 2^30 and above.
constexpr std::uint32_t kTileTarget = (1u << 31) | kTileFive;

// Message 52: target, height, angle byte (128-), id (q0 q1+), slot, timing word (q0 q1+).
Bytes SpotAnim(std::uint32_t target, std::int32_t angleByte, std::uint32_t id = 300)
{
    // The height goes out as the 16-bit pattern of -20 and must come back sign-extended. In the
    // timing word bit 15 is the flag and the rest is the delay, so 0x8000 | 25 reads as "delay
    // 25!".
    return PeerFields()
        .Field(target, "q0 q1 q2 q3")
        .Field(static_cast<std::uint16_t>(-20), "q0 q1")
        .Byte(angleByte)
        .Field(id, "q0 q1+")
        .Byte(3)
        .Field(0x8000 | 25, "q0 q1+")
        .Take();
}

// The top bits of the target choose the call: 5 is a player, bit 29 marks an NPC, and a value from
// 2^30 up is a tile. The NPC case also sets bit 16, which must not reach the index: 0x10005 gives
// NPC 5. All ones means no target, so nothing is called. A tile's fine position is its centre at
// 512 units per tile: 40 * 512 + 256 = 20736 and 41 * 512 + 256 = 21248.
TEST_F(EntityEffectMessagesTest, SpotAnimationTargetsPlayersNpcsAndTiles)
{
    struct Case {
        std::uint32_t target;
        std::int32_t angleByte;
        std::vector<std::string> calls;
    };
    const std::string timing = " delay 25!";
    const std::vector<Case> cases = {
        // The angle byte travels 128-: 0x7E is 2 (a quarter turn, no flag); 0x00 is 0x80 (flag).
        {5, 0x7E, {"player 5 slot 3 id 300 height -20 angle 1.5708 offset (0,0,0)" + timing}},
        {(1u << 29) | 0x10005, 0x00, {"npc 5 slot 3 id 300 height -20 angle 0.0000! offset (0,0,0)" + timing}},
        {kTileTarget, 0x7F, {"tile 1,40,41 at 20736,21248 slot 3 id 300 height -20 angle 0.7854 offset (0,0,0)" + timing}},
        {0xFFFFFFFF, 0x7E, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Calls(52, SpotAnim(c.target, c.angleByte)), c.calls) << c.target;
    // Angle byte 0x80 decodes to 128 - 128 = 0, with no flag. The id 0xFFFF becomes -1 and is
    // still passed on, unlike the graphic 0xFFFF of a projectile, which suppresses the call.
    EXPECT_EQ(Calls(52, SpotAnim(kTileTarget, 0x80, 0xFFFF)),
              std::vector<std::string>{"tile 1,40,41 at 20736,21248 slot 3 id -1 height -20 angle 0.0000 offset (0,0,0)" + timing});
}

// Message 151: the offset (q1 q0 q2), angle, timing, target (q1 q0 q3 q2), id (q1 q0), height (q0 q1+), slot.
TEST_F(EntityEffectMessagesTest, SpotAnimationWithPackedOffset)
{
    // Each axis takes 11 bits and is stored with 1023 added: x in bits 0-10, y in bits 11-21.
    // 0x3FF is thus x = 0, and the empty y bits read as 0 - 1023 = -1023. Bit 22 alone gives flag
    // 1, but together with bit 23 it gives flag 0. In the last case 1030 and 1014 come back as 7
    // and -9.
    const std::uint32_t bits0to9 = 0x3FF;
    const std::vector<std::pair<std::uint32_t, std::string>> offsets = {
        {bits0to9 | (1u << 22), "(0,-1023,1)"},
        {bits0to9 | (1u << 22) | (1u << 23), "(0,-1023,0)"},
        {(1023u + 7) | ((1023u - 9) << 11), "(7,-9,0)"},
    };
    for (const auto& [offset, text] : offsets) {
        const Bytes payload = PeerFields()
                                  .Field(offset, "q1 q0 q2")
                                  .Sub128(1)
                                  .Field(10, "q0 q1+")
                                  .Field((1u << 29) | 9, "q1 q0 q3 q2")
                                  .Field(0xFFFF, "q1 q0")
                                  .Field(64, "q0 q1+")
                                  .Byte(127)
                                  .Take();
        // The timing word is 10 without bit 15, so no "!" follows the delay. Angle step 1 is an
        // eighth of a turn, 0.7854.
        EXPECT_EQ(Calls(151, payload),
                  std::vector<std::string>{"npc 9 slot 127 id -1 height 64 angle 0.7854 offset " + text + " delay 10"});
    }
}

// Builds message 100 in its wire order. The flags and heightByte arguments are the raw bytes as
// they travel, so the caller has to encode them: 0x7E for flags 2, 0xFB for height 5.
// OffsetProjectile takes plain values instead.
Bytes Projectile(std::int32_t graphic, std::int32_t flags, std::int32_t heightByte)
{
    return PeerFields()
        .Field(5, "q0 q1+")             // start delay
        .Byte(2)                        // level
        .Field(40, "q1 q0+")            // end delay
        .Sub128(-3)                     // end z delta
        .Minus128(4)                    // end x delta
        .Field(6400, "q0 q1+")          // start z (half-tiles)
        .Field(0x010007, "q0 q1 q2")    // source: NPC 7
        .Field(0x020009, "q2 q1 q0")    // target: player 9
        .Byte(heightByte)               // start height, negated
        .Byte(static_cast<std::uint8_t>(-2))  // end height
        .Negated(255)                   // angle: none
        .Byte(flags)                    // flags, 128-
        .Field(16, "q1 q0+")            // start distance
        .Field(6600, "q1 q0+")          // start x
        .Field(static_cast<std::uint32_t>(graphic), "q1 q0")
        .Take();
}

TEST_F(EntityEffectMessagesTest, ProjectileHeightsDeltasAndNoGraphic)
{
    // Positions and deltas are scaled by 256: x 6600 * 256 = 1689600, and the end adds 4 * 256 to
    // reach 1690624; z 6400 * 256 = 1638400, and the end adds -3 * 256 to reach 1637632. The
    // distance is 16 * 4 = 64, and an angle of 255 is reported as -1.
    const std::string rest = " from 1689600,1638400 to 1690624,1637632 offsets (0,0,0)(0,0,0) distance 64 angle -1 level 2";
    // flags 0x7E: 2 (fine height); start height 0xFB: 5.
    EXPECT_EQ(Calls(100, Projectile(88, 0x7E, 0xFB)),
              std::vector<std::string>{"projectile 88 delays 5,40 refs 65543,131081 ground 0 heights 20,-32" + rest});
    // flags 0x80: 0; 0x7F: 1 (follows the ground).
    EXPECT_EQ(Calls(100, Projectile(88, 0x80, 0xFB)),
              std::vector<std::string>{"projectile 88 delays 5,40 refs 65543,131081 ground 0 heights 80,-32" + rest});
    // Flag bit 1 changes just the ground value. Without bit 2 the start height is 5 * 16 = 80,
    // with it 5 * 4 = 20; the end height is -2 * 16 = -32 in both cases.
    EXPECT_EQ(Calls(100, Projectile(88, 0x7F, 0xFB)),
              std::vector<std::string>{"projectile 88 delays 5,40 refs 65543,131081 ground 1 heights 80,-32" + rest});
    // Graphic 0xFFFF means there is no projectile: the handler returns Done and calls nothing.
    EXPECT_EQ(Calls(100, Projectile(0xFFFF, 0x7E, 0xFB)), std::vector<std::string>{});
}

// Builds message 178 in its wire order. Here flags and height are plain values and the writer
// encodes them. Heights are 16 bits wide, so the casts keep the bit pattern of negative ones.
Bytes OffsetProjectile(std::int32_t graphic, std::int32_t flags, std::int32_t height)
{
    return PeerFields()
        .Field((1023u + 2) | ((1023u + 3) << 11), "q1 q0 q2")  // end offset
        .Add128(17)                                           // angle
        .Field((1023u - 4) | (1u << 22), "q1 q0 q2")          // start offset
        .Field(static_cast<std::uint32_t>(graphic), "q0 q1+")
        .Field(100, "q1 q0+")                                 // start z
        .Field(200, "q1 q0")                                  // start x
        .Field(0x7F0000, "q2 q1 q0")                          // target: none
        .Field(1, "q0 q1+")                                   // start delay
        .Field(3, "q0 q1+")                                   // start distance
        .Minus128(-1)                                         // end x delta
        .Field(0x020001, "q0 q1 q2")                          // source
        .Sub128(2)                                            // end z delta
        .Field(9, "q0 q1+")                                   // end delay
        .Negated(flags)
        .Field(static_cast<std::uint16_t>(-10), "q0 q1+")     // end height
        .Byte(0)                                              // level
        .Field(static_cast<std::uint16_t>(height), "q1 q0+")
        .Take();
}

TEST_F(EntityEffectMessagesTest, ProjectileWithOffsetsRoundsTheFineHeightTowardZero)
{
    // Scaled as in message 100: x 200 * 256 = 51200 and one step back is 50944; z 100 * 256 =
    // 25600 and two steps on is 26112. The distance is 3 * 4 = 12, and the end height -10 * 4 =
    // -40 whatever the flags are.
    const std::string rest = ",-40 from 51200,25600 to 50944,26112 offsets (-4,-1023,1)(2,3,0) distance 12 angle 17 level 0";
    // With flag 2 the height is divided by 4 as an integer before it is multiplied by 4: -7 / 4 =
    // -1, giving -4. An arithmetic shift would round down to -2 and give -8, so the negative
    // height is what tells the two apart.
    EXPECT_EQ(Calls(178, OffsetProjectile(77, 2, -7)),
              std::vector<std::string>{"projectile 77 delays 1,9 refs 131073,8323072 ground 0 heights -4" + rest});
    // Without flag 2 there is no division: -7 * 4 = -28.
    EXPECT_EQ(Calls(178, OffsetProjectile(77, 0, -7)),
              std::vector<std::string>{"projectile 77 delays 1,9 refs 131073,8323072 ground 0 heights -28" + rest});
    // Flags 3 set both bits: the ground is followed, and 9 / 4 = 2 gives 8.
    EXPECT_EQ(Calls(178, OffsetProjectile(77, 3, 9)),
              std::vector<std::string>{"projectile 77 delays 1,9 refs 131073,8323072 ground 1 heights 8" + rest});
    EXPECT_EQ(Calls(178, OffsetProjectile(0xFFFF, 0, -7)), std::vector<std::string>{});
}

TEST_F(EntityEffectMessagesTest, NpcSequencesLocationAnimationResetAndGroupStep)
{
    // The delay comes first on the wire but last in the call. The four ids are full 32-bit values:
    // 70000 would not survive a 16-bit read, and all ones must arrive as -1.
    const Bytes sequences = PeerFields()
                                .Add128(6)
                                .Field(300, "q0 q1+")
                                .Field(1000, "q2 q3 q0 q1")
                                .Field(0xFFFFFFFF, "q2 q3 q0 q1")
                                .Field(70000, "q2 q3 q0 q1")
                                .Field(0, "q2 q3 q0 q1")
                                .Take();
    EXPECT_EQ(Calls(89, sequences), std::vector<std::string>{"sequences npc 300 1000,-1,70000,0 delay 6"});

    // Shape byte (negated): shape in bits 2-6, rotation in bits 0-1, bit 7 a transform that the
    // fixed size leaves no room for.
    struct Case {
        std::int32_t shapeByte;
        std::string call;
    };
    // The layer is derived from the shape and does not rise with it: shapes 3 and 23 give layer 0,
    // 4 and 10 give layer 1. For the first case the byte is 13, so 13 >> 2 = 3 is the shape and 13
    // & 3 = 1 the rotation. The last case sets bit 7, and the bit must not leak into the shape.
    const std::vector<Case> cases = {
        {(3 << 2) | 1, "shape 3 rotation 1 layer 0"},
        {(23 << 2) | 2, "shape 23 rotation 2 layer 0"},
        {(10 << 2) | 3, "shape 10 rotation 3 layer 1"},
        {0x80 | (4 << 2), "shape 4 rotation 0 layer 1"},
    };
    for (const Case& c : cases) {
        const Bytes payload =
            PeerFields().Add128(9).Negated(c.shapeByte).Field(kTileFive, "q0 q1 q2 q3").Field(4242, "q1 q0 q3 q2").Take();
        // Message 95 changes the animation of a location without naming one, hence id -1. The
        // exact match also proves that no " transformed" follows when bit 7 was set.
        EXPECT_EQ(Calls(95, payload),
                  std::vector<std::string>{"location kind 1 1,40,41 " + c.call + " id -1 animation 4242 parameter 9"});
    }

    // Messages 36 and 195 have no payload, so the call itself is all there is to check.
    EXPECT_EQ(Calls(36, {}), std::vector<std::string>{"reset effects"});
    EXPECT_EQ(Calls(195, {}), std::vector<std::string>{"sequence groups"});
}

// The transform block is stored as the scenery takes it: x and z of the orientation and y of the
// translation change sign.
TEST_F(EntityEffectMessagesTest, LocationTransformIsStoredWithTheScenerysSigns)
{
    // A flag byte, then seven 16-bit values: four for the rotation and three for the translation.
    // The rotation values are fractions of 32768, so 16384 is 0.5.
    const Bytes block = PeerFields()
                            .Byte(0x01 | 0x02 | 0x04 | 0x08)
                            .Field(16384, "q0 q1")
                            .Field(16384, "q0 q1")
                            .Field(16384, "q0 q1")
                            .Field(16384, "q0 q1")
                            .Field(10, "q0 q1")
                            .Field(20, "q0 q1")
                            .Field(30, "q0 q1")
                            .Take();
    io::ByteReader reader(block.data(), block.size());
    LocationChangeFields change;
    // Called directly, since message 95 is too short to carry this block through its handler.
    ReadLocationTransform(change, reader);
    ASSERT_FALSE(reader.HasFailed());
    EXPECT_TRUE(change.hasTransform);
    // Both arrays are copied into vectors because EXPECT_EQ on plain arrays would compare their
    // addresses. Exact float equality holds here: 0.5 and the small whole numbers have exact
    // binary forms.
    EXPECT_EQ(std::vector<float>(change.transform.rotation, change.transform.rotation + 4),
              (std::vector<float>{-0.5f, 0.5f, -0.5f, 0.5f}));
    EXPECT_EQ(std::vector<float>(change.transform.translation, change.transform.translation + 3),
              (std::vector<float>{10.0f, -20.0f, 30.0f}));
}

// The sizes are the full payload lengths, such as 4 + 2 + 1 + 2 + 1 + 2 = 12 for message 52, and
// each payload is cut by one byte. The handler must then report Malformed before it touches the
// sink, so a partly read message has no effect. Messages 36 and 195 cannot be listed: at size 0,
// size - 1 would wrap around.
TEST_F(EntityEffectMessagesTest, ShortPayloadsAreDroppedWithoutACall)
{
    const std::vector<std::pair<std::int32_t, std::size_t>> cases = {
        {52, 12}, {151, 15}, {100, 25}, {178, 33}, {89, 19}, {95, 10},
    };
    for (const auto& [opcode, size] : cases) {
        // Zeros are neither the "no target" nor the "no graphic" value, so an empty log cannot be
        // put down to those skips.
        const Bytes cut(size - 1, 0);
        EXPECT_EQ(RunRecorded(opcode, cut, sink->calls), std::make_pair(HandlerResult::Malformed, std::vector<std::string>{}))
            << opcode;
    }
}

}  // namespace
}  // namespace kor::net
