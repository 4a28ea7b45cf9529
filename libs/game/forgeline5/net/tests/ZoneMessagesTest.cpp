// The zone base, clear zone and zone update messages and the zone-addressed handlers (locations,
// ground items, projectiles, spot animations, sounds, texts, preloads) against payloads written by
// the game peer's own field writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ZoneMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;
using peer::PeerFields;

// Order is level, x, z, the same as in the TilePosition initializers.
std::string TileText(const game::TilePosition& t)
{
    return std::to_string(t.level) + "," + std::to_string(t.x) + "," + std::to_string(t.z);
}

// %g keeps six significant digits, so 1641984 prints as 1.64198e+06. Expected texts with large
// fine coordinates therefore check them only to about ten units.
std::string FloatText(float value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Prints x, y, flag. An offset that was not sent shows as (0,0,0), which differs from a sent zero
// field, whose x and y come out as -1023.
std::string OffsetText(const PackedOffset& o)
{
    return "(" + std::to_string(o.x) + "," + std::to_string(o.y) + "," + std::to_string(o.flag) + ")";
}

// Every call of the handlers, as text, in one ordered log; the scene, world and ground item answers
// are set by the test.
class RecordingZoneSink final : public ZoneMessageSink {
public:
    // The answers come from plain members, so a test can change the region or the world between
    // two messages without attaching the handlers again.
    game::TilePosition GetRegionBase() override { return regionBase; }
    std::int32_t GetRegionKind() override { return regionKind; }
    bool HasWorld() override { return hasWorld; }
    void ClearZone(const ZoneBase& zone) override
    {
        calls.push_back("clear zone " + std::to_string(zone.level) + "," + std::to_string(zone.x) + "," +
                        std::to_string(zone.z));
    }
    void InvalidateMiniMapSquare(const LocationChangeFields& c) override { calls.push_back("minimap " + TileText(c.tile)); }
    // Logged apart from the change itself, so the tests can check that the cancel comes before the
    // removal it belongs to.
    void CancelLocationSlot(const LocationChangeFields& c) override
    {
        calls.push_back("cancel " + TileText(c.tile) + " layer " + std::to_string(c.layer));
    }
    // Builds one line per change. The optional parts are added only when present, so an expected
    // text without them also proves that they were absent.
    void AddLocationChange(const LocationChangeFields& c, const std::shared_ptr<const LocationCustomData>& custom) override
    {
        std::string text = "location kind " + std::to_string(c.kind) + " " + TileText(c.tile) + " shape " +
                           std::to_string(c.shape) + " rotation " + std::to_string(c.rotation) + " id " +
                           std::to_string(c.locationId);
        // The animation fields are printed for this kind only; the other kinds say nothing about
        // them in the log.
        if (c.kind == LocationChangeFields::kAnimate)
            text += " animation " + std::to_string(c.animationId) + " parameter " + std::to_string(c.animationParameter);
        if (c.hasTransform)
            text += " transformed";
        // Tests the pointer, not the lists. An empty custom data object would still print "custom
        // [] [] []", so the case with three empty lists passes only if the handler hands over
        // null.
        if (custom) {
            text += " custom";
            // The print order is also the wire order of the lists: the four-byte values first,
            // then the two lists of shorts.
            for (const auto* list : {&custom->values, &custom->shortsA, &custom->shortsB}) {
                text += " [";
                for (std::int32_t v : *list)
                    text += std::to_string(v) + ";";
                text += "]";
            }
        }
        calls.push_back(text);
        // Holds only the latest change. When a location is paired this is the second of the two,
        // which the transform test depends on.
        lastChange = c;
    }
    void PreloadLocation(std::int32_t id, std::int32_t shape) override
    {
        calls.push_back("preload " + std::to_string(id) + " shape " + std::to_string(shape));
    }
    // Both edges count as inside: with the default base, x runs from 3200 to 3304 and z from 3136
    // to 3240. The tests use 3400 and 3000 as x values clearly outside.
    bool IsInsideRegionBounds(const game::TilePosition& t) override
    {
        return t.x >= regionBase.x && t.x <= regionBase.x + 104 && t.z >= regionBase.z && t.z <= regionBase.z + 104;
    }
    // Message 102 names a player by index; an item whose player equals this value is not added.
    std::int32_t GetLocalPlayerIndex() override { return localPlayer; }
    void AddGroundItem(const game::TilePosition& t, std::int32_t item, std::int32_t amount) override
    {
        calls.push_back("item add " + TileText(t) + " " + std::to_string(item) + " x" + std::to_string(amount));
    }
    void RemoveGroundItem(const game::TilePosition& t, std::int32_t item) override
    {
        calls.push_back("item remove " + TileText(t) + " " + std::to_string(item));
    }
    void ChangeGroundItemAmount(const game::TilePosition& t, std::int32_t item, std::int32_t from, std::int32_t to) override
    {
        calls.push_back("item amount " + TileText(t) + " " + std::to_string(item) + " " + std::to_string(from) + "->" +
                        std::to_string(to));
    }
    // Puts every field in one line, so a swapped pair of delays, heights or references changes the
    // text. References are printed as decimal numbers: 0x7F0000 appears as 8323072.
    void SpawnProjectile(const ProjectileFields& f) override
    {
        calls.push_back("projectile " + std::to_string(f.graphic) + " delays " + std::to_string(f.startDelay) + "," +
                        std::to_string(f.endDelay) + " refs " + std::to_string(f.source) + "," +
                        std::to_string(f.target) + " ground " + std::to_string(f.followsGround) + " heights " +
                        std::to_string(f.startHeight) + "," + std::to_string(f.endHeight) + " from " +
                        std::to_string(f.startX) + "," + std::to_string(f.startZ) + " to " + std::to_string(f.endX) +
                        "," + std::to_string(f.endZ) + " offsets " + OffsetText(f.startOffset) +
                        OffsetText(f.endOffset) + " distance " + std::to_string(f.startDistance) + " angle " +
                        std::to_string(f.angle) + " level " + std::to_string(f.level));
    }
    // The trailing exclamation mark stands for the timing flag, which shares a 16-bit word with
    // the delay: 0x8000 | 30 is logged as "delay 30!".
    void PlaySpotAnimAtTile(const game::TilePosition& t, std::int32_t fineX, std::int32_t fineZ,
                            const SpotAnimFields& f) override
    {
        calls.push_back("spot " + TileText(t) + " at " + std::to_string(fineX) + "," + std::to_string(fineZ) + " id " +
                        std::to_string(f.id) + " height " + std::to_string(f.height) + " angle " +
                        FloatText(f.angle) + " offset " + OffsetText(f.offset) + " delay " + std::to_string(f.delay) +
                        (f.timingFlag ? "!" : ""));
    }
    void PlayTileSound(const TileSoundFields& s) override
    {
        calls.push_back("sound " + std::to_string(s.soundId) + " " + TileText(s.tile) + " at " +
                        std::to_string(s.fineX) + "," + std::to_string(s.fineZ) + " repeat " + std::to_string(s.repeat) +
                        " distance " + std::to_string(s.distance) + " priority " + std::to_string(s.priority) +
                        " volume " + std::to_string(s.volume) + " rate " + std::to_string(s.rate) + " group " +
                        std::to_string(s.group));
    }
    // The colour is printed as eight hex digits, so the low byte added to the three sent ones is
    // visible: FF8000 becomes FF8000FF.
    void AddTileText(const TileTextFields& t) override
    {
        char colour[16];
        std::snprintf(colour, sizeof colour, "%08X", t.colour);
        calls.push_back("text \"" + t.text + "\" " + std::to_string(t.level) + " at " + FloatText(t.fineX) + "," +
                        FloatText(t.fineZ) + " height " + FloatText(t.height) + " until " +
                        std::to_string(t.endTick) + " colour " + colour);
    }

    // Zone base messages count from this tile in steps of eight tiles, so the expected coordinates
    // in the tests follow from these numbers.
    game::TilePosition regionBase{0, 3200, 3136};
    // Neither 6 nor 7, so ground item adds are held to the region's bounds unless a test changes
    // it.
    std::int32_t regionKind = 3;
    bool hasWorld = true;
    // Tests that want an item to be shown must send another index, such as 8 or 3.
    std::int32_t localPlayer = 7;
    // Kept as a structure because the log only says that a change is transformed, not with which
    // numbers.
    LocationChangeFields lastChange;
    Calls calls;
};

class ZoneMessagesTest : public testing::HandlerFixture {
protected:
    // Runs before each test on a new fixture, so the zone base, the log and the sink's answers do
    // not carry over from one test to the next.
    void SetUp() override { RegisterZoneHandlers(server, sink); }

    // The calls of a message run with the given zone base.
    Calls Run(std::int32_t opcode, const Bytes& payload, HandlerResult expected = HandlerResult::Done)
    {
        // The result is checked here and the calls are returned, so a test line states both. A
        // wrong result is reported with its opcode and the test goes on.
        const auto [result, calls] = RunRecorded(opcode, payload, sink->calls);
        EXPECT_EQ(result, expected) << opcode;
        return calls;
    }
    // Sets the base directly, so a test of a single message need not send a base message first.
    // The coordinates are absolute tiles, not zone counts from the region base.
    void SetZone(std::int32_t level, std::int32_t x, std::int32_t z) { server.SetZoneBase({level, x, z}); }

    std::shared_ptr<RecordingZoneSink> sink = std::make_shared<RecordingZoneSink>();
};

TEST_F(ZoneMessagesTest, ZoneBaseMessagesCountFromTheRegionBase)
{
    // Before the first base message the level is -1, which tells an unset base from zone 0,0 on
    // level 0.
    EXPECT_EQ(server.GetZoneBase(), (ZoneBase{-1, 0, 0}));
    // 77: level, dx and dz negated: FE is 2, 03 is -3.
    EXPECT_EQ(Run(77, {2, 0xFE, 0x03}), Calls{});
    // The offsets are in zones of eight tiles: 3200 + 2 * 8 = 3216 and 3136 - 3 * 8 = 3112. The
    // region's level plays no part; the message brings its own.
    EXPECT_EQ(server.GetZoneBase(), (ZoneBase{2, 3216, 3112}));
    // 123: dz + 128, dx negated, level; three bytes only set the base.
    EXPECT_EQ(Run(123, {0x82, 0x00, 0x01}), Calls{});
    // 0x82 less 128 is 2, so z is 3136 + 16 = 3152. The z of 3112 left by the previous message is
    // not the starting point.
    EXPECT_EQ(server.GetZoneBase(), (ZoneBase{1, 3200, 3152}));
    // 43: dx + 128, level + 128, dz 128-; the zone's contents go.
    EXPECT_EQ(Run(43, {0x80, 0x81, 0x80}), Calls{"clear zone 1,3200,3136"});
    // All three bytes decode differently but give small numbers: dx 0, level 1 and dz 0. The clear
    // call must already carry this new base.
    EXPECT_EQ(server.GetZoneBase(), (ZoneBase{1, 3200, 3136}));
    // A single message later uses the base the last one left.
    EXPECT_EQ(Run(117, PeerFields().Sub128(0x21).Field(5, "q0 q1").Field(995, "q0 q1").Take()),
              Calls{"item add 1,3202,3137 995 x5"});
    // Cut short: dropped, the base stays.
    EXPECT_EQ(Run(77, {3, 0}, HandlerResult::Malformed), Calls{});
    // The two bytes that did arrive are not applied in part: level 3 never reaches the base.
    EXPECT_EQ(server.GetZoneBase(), (ZoneBase{1, 3200, 3136}));
}

// A ground item sub-message 3 (position 128-, amount, item).
Bytes ZoneItem(std::int32_t position, std::int32_t item)
{
    // The leading 3 is the sub-message id, and what follows has the layout of message 117. The
    // position is written as 128 minus its value, with x in the high and z in the low four bits:
    // 0x77 is written as 0x09 and means x 7, z 7.
    return PeerFields().Byte(3).Sub128(position).Field(1, "q0 q1").Field(static_cast<std::uint32_t>(item), "q0 q1").Take();
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    // Concatenates without any separators or lengths. A sub-message is found only because the one
    // before it was read to its exact end.
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST_F(ZoneMessagesTest, ZoneUpdateRunsSubMessagesAndStopsAtUnknownOrCutOnes)
{
    // dz + 128, dx negated, level, all zero once decoded.
    const Bytes base = {0x80, 0x00, 0x00};  // the region's first zone on level 0
    // Positions 0x00 and 0x77 are the opposite corners of the zone, so the second item lands seven
    // tiles on in both directions.
    EXPECT_EQ(Run(123, Join({base, ZoneItem(0x00, 10), ZoneItem(0x77, 11)})),
              (Calls{"item add 0,3200,3136 10 x1", "item add 0,3207,3143 11 x1"}));
    // Id 18 has no definition: the rest is unread, the earlier sub-message stays applied.
    EXPECT_EQ(Run(123, Join({{0x81, 0x00, 0x02}, ZoneItem(0x11, 10), {18}, ZoneItem(0x22, 11)}),
                  HandlerResult::Malformed),
              Calls{"item add 2,3201,3145 10 x1"});
    // Unlike a cut base message, an update that fails in a sub-message keeps the base it set: dz 1
    // gives z 3144.
    EXPECT_EQ(server.GetZoneBase(), (ZoneBase{2, 3200, 3144}));
    EXPECT_EQ(Run(123, Join({base, {18}}), HandlerResult::Malformed), Calls{});
    // A sub-message cut by the update's end stops it.
    Bytes cut = Join({base, ZoneItem(0x00, 10), ZoneItem(0x01, 11)});
    // Removes the low byte of the second item's id. The fields before it are complete, yet no call
    // may be made for that item.
    cut.pop_back();
    EXPECT_EQ(Run(123, cut, HandlerResult::Malformed), Calls{"item add 0,3200,3136 10 x1"});
}

// 70: shape, position, id (q1 q0 q3 q2), transform.
Bytes LocationAdd(std::int32_t shape, std::int32_t position, std::uint32_t id)
{
    // The shape byte holds the rotation in its low two bits, the shape above them and the
    // transform flag in bit 7. So 0x0A is shape 2 with rotation 2, and 0x84 is shape 1 with a
    // transform to follow.
    return PeerFields().Byte(shape).Byte(position).Field(id, "q1 q0 q3 q2").Take();
}

// Shapes 2 and 8 yield a second change with the same tile and id, while the minimap is invalidated
// once. Other shapes, such as 1, give a single change.
TEST_F(ZoneMessagesTest, LocationAddPairsShapesAndReadsItsIdOrder)
{
    SetZone(1, 3200, 3136);
    // Shape 2 pairs with shape 23 turned by one: rotation 2 becomes 3. Position 0x12 is one tile
    // along x and two along z.
    EXPECT_EQ(Run(70, LocationAdd(0x0A, 0x12, 500)),
              (Calls{"minimap 1,3201,3138", "location kind 2 1,3201,3138 shape 2 rotation 2 id 500",
                     "location kind 2 1,3201,3138 shape 23 rotation 3 id 500"}));
    // Shape 8 pairs with shape 24 turned by two, wrapping at four: rotation 3 becomes 5, which is
    // 1.
    EXPECT_EQ(Run(70, LocationAdd(0x23, 0x00, 501)),
              (Calls{"minimap 1,3200,3136", "location kind 2 1,3200,3136 shape 8 rotation 3 id 501",
                     "location kind 2 1,3200,3136 shape 24 rotation 1 id 501"}));
    // The id bytes 34 12 78 56 are 0x12345678.
    EXPECT_EQ(Run(70, {0x04, 0x00, 0x34, 0x12, 0x78, 0x56}),
              (Calls{"minimap 1,3200,3136", "location kind 2 1,3200,3136 shape 1 rotation 0 id 305419896"}));
    // A transform announced and missing: the variable-size message is cut short.
    EXPECT_EQ(Run(70, LocationAdd(0x84, 0x00, 1), HandlerResult::Malformed), Calls{});
}

TEST_F(ZoneMessagesTest, LocationTransformIsStoredAsTheSceneryTakesIt)
{
    // With the base at 0,0,0 the tile text stays trivial and only the shape and transform matter.
    SetZone(0, 0, 0);
    // Rotation (0.5, 0.5, 0.5, 0.5), translation (10, 20, 30), scale 2 on every axis.
    const Bytes transform = PeerFields()
                                .Byte(0x01 | 0x02 | 0x04 | 0x08 | 0x10)
                                .Field(16384, "q0 q1").Field(16384, "q0 q1").Field(16384, "q0 q1").Field(16384, "q0 q1")
                                .Field(10, "q0 q1").Field(20, "q0 q1").Field(30, "q0 q1")
                                .Field(256, "q0 q1")
                                .Take();
    // Shape 2 with a transform: the pair carries the values, not the flag.
    EXPECT_EQ(Run(70, Join({LocationAdd(0x88, 0x00, 9), transform})),
              (Calls{"minimap 0,0,0", "location kind 2 0,0,0 shape 2 rotation 0 id 9 transformed",
                     "location kind 2 0,0,0 shape 23 rotation 1 id 9"}));
    // This is the shape 23 change, since it is logged after shape 2. The test thus reads the
    // values from the very change that does not have its flag set.
    const Transform& t = sink->lastChange.transform;
    // Each component is sent as 16384 and 32768 counts as one, hence 0.5. The first and third
    // components change sign on the way in.
    EXPECT_EQ(std::vector<float>(t.rotation, t.rotation + 4), (std::vector<float>{-0.5f, 0.5f, -0.5f, 0.5f}));
    // Translations are taken unscaled, with only the second component negated: 20 is stored as
    // -20.
    EXPECT_EQ(std::vector<float>(t.translation, t.translation + 3), (std::vector<float>{10.0f, -20.0f, 30.0f}));
    // One number is sent for all three axes, with 128 counting as one: 256 is 2.0.
    EXPECT_EQ(std::vector<float>(t.scale, t.scale + 3), (std::vector<float>{2.0f, 2.0f, 2.0f}));
}

// 46: position, id (q2 q3 q0 q1), shape + 128, list flags negated, then transform and lists.
Bytes LocationAddCustom(std::int32_t shape, std::int32_t flags, std::initializer_list<Bytes> lists = {})
{
    // Each list is a count byte and its elements. Flag 0x02 announces the four-byte values, and
    // 0x04 and 0x08 the two lists of shorts, so 0x0E asks for all three. The caller must pass the
    // lists in that order and in agreement with the flags, because nothing here checks it.
    return Join({PeerFields().Byte(0x00).Field(0x12345678, "q2 q3 q0 q1").Add128(shape).Negated(flags).Take(), Join(lists)});
}

TEST_F(ZoneMessagesTest, LocationAddWithCustomDataLists)
{
    // Position 0x00 is the zone's first tile, so the tile in the expected text is the base itself.
    SetZone(0, 64, 64);
    // The shared start of the expected texts: 305419896 is 0x12345678, and shape byte 0x04 is
    // shape 1 with rotation 0.
    const std::string head = "location kind 4 0,64,64 shape 1 rotation 0 id 305419896";
    // 70000 does not fit in 16 bits, so the first list is proved to be read as four-byte numbers.
    // The last list is announced with count 0 and stays empty beside the two filled ones.
    EXPECT_EQ(Run(46, LocationAddCustom(0x04, 0x0E,
                                        {PeerFields().Byte(1).Field(70000, "q0 q1 q2 q3").Take(),
                                         PeerFields().Byte(2).Field(5, "q0 q1").Field(6, "q0 q1").Take(),
                                         PeerFields().Byte(0).Take()})),
              Calls{head + " custom [70000;] [5;6;] []"});
    // Flags 0xFF arrive negated as 0x01: no lists, whatever else is set.
    EXPECT_EQ(Run(46, {0x00, 0x56, 0x78, 0x12, 0x34, 0x84, 0xFF}), Calls{head});
    // Three empty lists: a kind-4 change without custom data.
    EXPECT_EQ(Run(46, LocationAddCustom(0x04, 0x0E, {{0}, {0}, {0}})), Calls{head});
    // Shape 8 pairs, the custom data shared.
    EXPECT_EQ(Run(46, LocationAddCustom(0x20, 0x08, {PeerFields().Byte(1).Field(3, "q0 q1").Take()})),
              (Calls{"location kind 4 0,64,64 shape 8 rotation 0 id 305419896 custom [] [] [3;]",
                     "location kind 4 0,64,64 shape 24 rotation 2 id 305419896 custom [] [] [3;]"}));
    // A list longer than the payload: dropped.
    EXPECT_EQ(Run(46, LocationAddCustom(0x04, 0x02, {{3, 0, 0}}), HandlerResult::Malformed), Calls{});
}

// The id of a removal or an animation is not sent and appears as -1. Both messages put the shape
// byte through the same split into shape and rotation as the adds.
TEST_F(ZoneMessagesTest, LocationRemoveAndAnimate)
{
    // Far from the region base on purpose or not, these messages show no bounds test: tile
    // 2,803,805 is outside the region and still produces its calls.
    SetZone(2, 800, 800);
    // 48: shape negated, position 128-; the minimap, the slot's cancel, then the change.
    EXPECT_EQ(Run(48, PeerFields().Negated(0x0B).Sub128(0x35).Take()),
              (Calls{"minimap 2,803,805", "cancel 2,803,805 layer 0", "location kind 3 2,803,805 shape 2 rotation 3 id -1",
                     "location kind 3 2,803,805 shape 23 rotation 0 id -1"}));
    // Its two bytes leave no room for a transform: the change keeps the identity.
    EXPECT_EQ(Run(48, PeerFields().Negated(0x94).Sub128(0).Take()),
              (Calls{"minimap 2,800,800", "cancel 2,800,800 layer 1", "location kind 3 2,800,800 shape 5 rotation 0 id -1"}));
    // 34: animation id, position negated, shape, parameter negated; no pair, no minimap.
    EXPECT_EQ(Run(34, PeerFields().Field(77, "q0 q1 q2 q3").Negated(0x70).Byte(0x08).Negated(9).Take()),
              Calls{"location kind 1 2,807,800 shape 2 rotation 0 id -1 animation 77 parameter 9"});
    // The same message with bit 7 set in the shape byte must give the same text: the animation
    // neither reads a transform nor reports one.
    EXPECT_EQ(Run(34, PeerFields().Field(77, "q0 q1 q2 q3").Negated(0x70).Byte(0x88).Negated(9).Take()),
              Calls{"location kind 1 2,807,800 shape 2 rotation 0 id -1 animation 77 parameter 9"});
}

TEST_F(ZoneMessagesTest, GroundItemsAddRemoveAndAmounts)
{
    // The base equals the region base, so these tiles pass the bounds test until the base is moved
    // below.
    SetZone(0, 3200, 3136);
    // 117 position 0x80 (128-) is the zone's first tile.
    EXPECT_EQ(Run(117, {0x80, 0x00, 0x02, 0x03, 0xE3}), Calls{"item add 0,3200,3136 995 x2"});
    // 102: player (q1 q0+), position, amount (q1 q0+), item; the local player's is consumed unseen.
    const auto forOthers = [](std::int32_t player) {
        // The index is the only part that varies. Position 0x11 is one tile along each axis, and
        // the amount of 300 needs both of its bytes, so a wrong byte order would show.
        return PeerFields().Field(static_cast<std::uint32_t>(player), "q1 q0+").Byte(0x11).Field(300, "q1 q0+").Field(4151, "q0 q1").Take();
    };
    // The local player is 7, so an item of player 8 is added like an ordinary one.
    EXPECT_EQ(Run(102, forOthers(8)), Calls{"item add 0,3201,3137 4151 x300"});
    // Equal index: the result is still Done, only without a call.
    EXPECT_EQ(Run(102, forOthers(7)), Calls{});
    // Sub-message 13 has the layout of message 102. Its fields must be read to the end even though
    // the item is skipped, or the 3 that starts the next sub-message would be looked for in the
    // wrong place.
    EXPECT_EQ(Run(123, Join({{0x80, 0x00, 0x00}, {13}, forOthers(7), ZoneItem(0x01, 12)})),
              Calls{"item add 0,3200,3137 12 x1"});
    // 81: item (q1 q0+), position negated: 85 01 is 0x0105; no bounds test.
    EXPECT_EQ(Run(81, {0x85, 0x01, 0x00}), Calls{"item remove 0,3200,3136 261"});
    // 126: position, item, old and new amount.
    EXPECT_EQ(Run(126, PeerFields().Byte(0x12).Field(995, "q0 q1").Field(1, "q0 q1").Field(9, "q0 q1").Take()),
              Calls{"item amount 0,3201,3138 995 1->9"});
    // Outside the region's bounds: ignored, unless the region kind is 6 or 7.
    SetZone(0, 3400, 3136);
    // x 3400 lies beyond 3200 + 104, so the add does nothing, yet the message counts as handled.
    EXPECT_EQ(Run(117, {0x80, 0x00, 0x02, 0x03, 0xE3}), Calls{});
    // Taking an item away works at the same tile where the add was ignored.
    EXPECT_EQ(Run(81, {0x85, 0x01, 0x00}), Calls{"item remove 0,3400,3136 261"});
    // These kinds skip the bounds test, so the bytes ignored a moment ago now produce an item at
    // the same tile.
    for (std::int32_t kind : {6, 7}) {
        sink->regionKind = kind;
        EXPECT_EQ(Run(117, {0x80, 0x00, 0x02, 0x03, 0xE3}), Calls{"item add 0,3400,3136 995 x2"}) << kind;
    }
}

TEST_F(ZoneMessagesTest, ProjectilesFromTilesAndHalfTiles)
{
    // z 3104 is below the region base's 3136, so projectiles are expected even from tiles outside
    // the region's bounds.
    SetZone(1, 3200, 3104);
    // 106: tile byte 0x2B (x 5, z 3), dx -2, dz 1, target, graphic, heights x 16, delays, angle,
    // distance x 4, three unread bytes.
    const Bytes tile = PeerFields()
                           .Byte(0x2B).Byte(-2).Byte(1).Field(0x7F0000, "q0 q1 q2").Field(88, "q0 q1")
                           .Byte(-3).Byte(4).Field(10, "q0 q1").Field(50, "q0 q1").Byte(255).Field(16, "q0 q1")
                           .Raw({9, 9, 9})
                           .Take();
    // The ends are tile centres at 512 units to a tile: (3200 + 5) * 512 + 256 = 1641216, and two
    // tiles less is 1640192. Heights are -3 * 16 and 4 * 16, the distance is 16 * 4, and angle
    // byte 255 is read as -1. No source is sent, so it appears as 0x7F0000.
    const std::string tileCall = "projectile 88 delays 10,50 refs 8323072,8323072 ground 0 heights -48,64 from "
                                 "1641216,1591040 to 1640192,1591552 offsets (0,0,0)(0,0,0) distance 64 angle -1 level 1";
    EXPECT_EQ(Run(106, tile), Calls{tileCall});
    // Inside a zone update the trailing bytes are consumed: the next sub-message follows.
    EXPECT_EQ(Run(123, Join({{0x80 + 0, 0x00, 0x01}, {12}, tile, ZoneItem(0, 5)})),
              (Calls{"projectile 88 delays 10,50 refs 8323072,8323072 ground 0 heights -48,64 from 1641216,1607424 to "
                     "1640192,1607936 offsets (0,0,0)(0,0,0) distance 64 angle -1 level 1",
                     "item add 1,3200,3136 5 x1"}));
    // Needed because the update above moved the base to z 3136.
    SetZone(1, 3200, 3104);
    // 179: half-tile byte 0x31 starts at (6403, 6209) half-tiles; flags bit 1: start height x 4.
    const Bytes entity = PeerFields()
                             .Byte(0x31).Byte(0x03).Byte(2).Byte(-1).Field(0x010007, "q0 q1 q2").Field(0x020009, "q0 q1 q2")
                             .Field(99, "q0 q1").Byte(200).Byte(3).Field(1, "q0 q1").Field(2, "q0 q1").Byte(64).Field(3, "q0 q1")
                             .Take();
    // A half tile is 256 units, and no centre is added: 6403 * 256 = 1639168, and two half tiles
    // more is 1639680. With the flag the start height is 200 * 4 = 800, while the end height stays
    // at 3 * 16 = 48. Flag bit 0 gives ground 1.
    EXPECT_EQ(Run(179, entity),
              Calls{"projectile 99 delays 1,2 refs 65543,131081 ground 1 heights 800,48 from 1639168,1589504 to "
                    "1639680,1589248 offsets (0,0,0)(0,0,0) distance 12 angle 64 level 1"});
    // 207 and 209 add the packed offsets; 209's fine start height keeps whole quarters: -7 is -4.
    const Bytes offsets = PeerFields().Field(0x400000, "q0 q1 q2").Field(0xC00000 | 1030, "q0 q1 q2").Take();
    // Byte 0x80 is the zone's first tile with the ground flag in bit 7. The sent heights are
    // signed 16-bit numbers times 4: -5 gives -20 and 6 gives 24. In an offset the low bits are x
    // plus 1023, so 1030 is 7 and 0 is -1023. The top two bits give flag 1 for 0x400000 and 0 for
    // 0xC00000.
    EXPECT_EQ(Run(207, Join({PeerFields()
                                 .Byte(0x80).Byte(0).Byte(0).Field(0x020001, "q0 q1 q2").Field(7, "q0 q1")
                                 .Field(static_cast<std::uint16_t>(-5), "q0 q1").Field(6, "q0 q1").Field(0, "q0 q1")
                                 .Field(0, "q0 q1").Byte(1).Field(0, "q0 q1").Raw({0, 0, 0})
                                 .Take(),
                             offsets})),
              Calls{"projectile 7 delays 0,0 refs 8323072,131073 ground 1 heights -20,24 from 1638656,1589504 to "
                    "1638656,1589504 offsets (-1023,-1023,1)(7,-1023,0) distance 0 angle 1 level 1"});
    // Varies only the flags, start height and graphic. Everything else is fixed, so the remaining
    // text can be shared.
    const auto offsetProjectile = [&](std::int32_t flags, std::int32_t height, std::uint32_t graphic) {
        return Join({PeerFields()
                         .Byte(0x00).Byte(flags).Byte(0).Byte(0).Field(0x7F0000, "q0 q1 q2").Field(0x7F0000, "q0 q1 q2")
                         .Field(graphic, "q0 q1").Field(static_cast<std::uint16_t>(height), "q0 q1").Field(1, "q0 q1")
                         .Field(0, "q0 q1").Field(0, "q0 q1").Byte(255).Field(0, "q0 q1")
                         .Take(),
                     offsets});
    };
    // Position byte 0 starts at the zone's corner: 3200 * 512 = 1638400. The leading 4 is the end
    // height, sent as 1.
    const std::string rest = ",4 from 1638400,1589248 to 1638400,1589248 offsets (-1023,-1023,1)(7,-1023,0) distance 0 angle -1 level 1";
    // Flag 2 takes the height in single units, and the rounding is towards zero: -7 / 4 is -1,
    // times 4 is -4.
    EXPECT_EQ(Run(209, offsetProjectile(2, -7, 5)), Calls{"projectile 5 delays 0,0 refs 8323072,8323072 ground 0 heights -4" + rest});
    // Without the flag the same number is multiplied: -7 * 4 = -28.
    EXPECT_EQ(Run(209, offsetProjectile(0, -7, 5)), Calls{"projectile 5 delays 0,0 refs 8323072,8323072 ground 0 heights -28" + rest});
    // Graphic 0xFFFF: read, nothing spawned.
    EXPECT_EQ(Run(209, offsetProjectile(2, -7, 0xFFFF)), Calls{});
}

// 66 and 190: position, graphic, height, timing word, rotation, three unread bytes, 190's offset.
Bytes TileSpot(std::uint32_t graphic, bool offset = false)
{
    PeerFields f;
    // Height -12 goes through a 16-bit cast to be written and must come back signed. The delay
    // word carries the timing flag in its top bit.
    f.Byte(0x21).Field(graphic, "q0 q1").Field(static_cast<std::uint16_t>(-12), "q0 q1").Field(0x8000 | 30, "q0 q1").Byte(2).Raw({1, 2, 3});
    // The three unread bytes come before the offset, so a handler that did not skip them would
    // decode the offset from the wrong place.
    if (offset)
        f.Field(0x400000, "q0 q1 q2");
    return f.Take();
}

TEST_F(ZoneMessagesTest, TileSpotAnimationsSoundsTextsAndPreloads)
{
    SetZone(0, 3200, 3136);
    // Position 0x21 is x 2, z 1, and the animation stands at the tile's centre: 3202 * 512 + 256 =
    // 1639680. Rotation 2 is a quarter turn, 1.5708 radians, so one step is an eighth of a turn.
    EXPECT_EQ(Run(66, TileSpot(120)),
              Calls{"spot 0,3202,3137 at 1639680,1606400 id 120 height -12 angle 1.5708 offset (0,0,0) delay 30!"});
    EXPECT_EQ(Run(190, TileSpot(121, true)),
              Calls{"spot 0,3202,3137 at 1639680,1606400 id 121 height -12 angle 1.5708 offset (-1023,-1023,1) delay 30!"});
    // 0xFFFF removes what stands at the tile centre.
    EXPECT_EQ(Run(66, TileSpot(0xFFFF)),
              Calls{"spot 0,3202,3137 at 1639680,1606400 id -1 height -12 angle 1.5708 offset (0,0,0) delay 30!"});

    // 13: position, sound id, packed byte (repeat 3, 5 tiles), priority, volume, rate; zone 11 adds
    // the kind byte (1: group 8).
    const Bytes sound = PeerFields().Byte(0x10).Field(2000, "q0 q1 q2 q3").Byte(0x53).Byte(2).Byte(255).Field(300, "q0 q1").Take();
    // Sounds are placed at the tile's corner, without the half tile: 3201 * 512 = 1638912. The
    // high half of 0x53 is the range, 5 * 512 = 2560, and the low half is the repeat count 3.
    const std::string heard = "sound 2000 0,3201,3136 at 1638912,1605632 repeat 3 distance 2560 priority 2 volume 255 rate 300 group ";
    EXPECT_EQ(Run(13, sound), Calls{heard + "6"});
    // The second sound, with kind 0, falls back to group 6 like the single message. It also proves
    // that the kind byte of the first was consumed.
    EXPECT_EQ(Run(123, Join({{0x80, 0x00, 0x00}, {11}, sound, {1}, {11}, sound, {0}})), (Calls{heard + "8", heard + "6"}));

    // 130: an unread byte, position, end tick, height, colour, text.
    EXPECT_EQ(Run(130, PeerFields().Byte(0).Byte(0x77).Field(900, "q0 q1").Byte(40).Field(0xFF8000, "q0 q1 q2").String("caf\xE9").Take()),
              Calls{"text \"caf\xC3\xA9\" 0 at 1.64198e+06,1.60922e+06 height 40 until 900 colour FF8000FF"});
    // The text has no terminator, so the message is rejected instead of showing the letter that
    // arrived.
    EXPECT_EQ(Run(130, {0, 0x77, 0, 1, 2, 3, 4, 5, 'a'}, HandlerResult::Malformed), Calls{});

    // 180: id and shape; 23 loads as 2, 24 as 8.
    EXPECT_EQ(Run(180, {0, 0, 1, 0, 23}), Calls{"preload 256 shape 2"});
    EXPECT_EQ(Run(180, {0, 0, 1, 0, 24}), Calls{"preload 256 shape 8"});
    // A shape outside the pairs is passed on unchanged.
    EXPECT_EQ(Run(180, {0, 0, 1, 0, 10}), Calls{"preload 256 shape 10"});

    // A sound outside the region's bounds, and spot animations and sounds without a world: nothing.
    SetZone(0, 3000, 3136);
    // x 3001 is below the region's 3200. The message is still read and ends as Done.
    EXPECT_EQ(Run(13, sound), Calls{});
    // Back inside the bounds, so the missing world is the only reason left for the silence that
    // follows.
    SetZone(0, 3200, 3136);
    sink->hasWorld = false;
    EXPECT_EQ(Run(13, sound), Calls{});
    EXPECT_EQ(Run(66, TileSpot(120)), Calls{});
}

// Every zone sub-message once, each with its server message twin (zone 11 has none): the zone
// update gives the same calls as the single messages.
struct ZoneScenarioEntry {
    // The byte that introduces the sub-message inside an update.
    std::int32_t zoneId;
    // The server message with the same fields, or -1 where there is none.
    std::int32_t opcode;
    // The fields without the leading id, so the same bytes serve for both ways of sending.
    Bytes fields;
};

// Entries stand in zone id order, 0 to 17. The data is chosen so that each makes at least one
// call: player 3 is not the local player, the graphics are not 0xFFFF, and the tiles lie within
// the region's bounds.
std::vector<ZoneScenarioEntry> ZoneScenario()
{
    // Two equal offsets, used by the two projectile messages that carry them.
    const Bytes offsets = PeerFields().Field(0x400000, "q0 q1 q2").Field(0x400000, "q0 q1 q2").Take();
    return {
        {0, 179, PeerFields().Byte(0x31).Byte(1).Byte(2).Byte(3).Field(0x10001, "q0 q1 q2").Field(0x20002, "q0 q1 q2")
                     .Field(7, "q0 q1").Byte(5).Byte(6).Field(1, "q0 q1").Field(2, "q0 q1").Byte(3).Field(4, "q0 q1").Take()},
        {1, 126, PeerFields().Byte(0x12).Field(995, "q0 q1").Field(1, "q0 q1").Field(2, "q0 q1").Take()},
        {2, 81, PeerFields().Field(995, "q1 q0+").Negated(0x12).Take()},
        {3, 117, PeerFields().Sub128(0x13).Field(3, "q0 q1").Field(995, "q0 q1").Take()},
        {4, 13, PeerFields().Byte(0x14).Field(2000, "q0 q1 q2 q3").Byte(0x31).Byte(1).Byte(2).Field(256, "q0 q1").Take()},
        {5, 48, PeerFields().Negated(0x04).Sub128(0x15).Take()},
        {6, 190, Join({PeerFields().Byte(0x16).Field(33, "q0 q1").Field(4, "q0 q1").Field(5, "q0 q1").Byte(1).Raw({0, 0, 0}).Take(),
                       PeerFields().Field(0x400000, "q0 q1 q2").Take()})},
        {7, 180, PeerFields().Field(1234, "q0 q1 q2 q3").Byte(23).Take()},
        {8, 34, PeerFields().Field(55, "q0 q1 q2 q3").Negated(0x17).Byte(0x0C).Negated(4).Take()},
        {9, 46, PeerFields().Byte(0x20).Field(600, "q2 q3 q0 q1").Add128(0x04).Negated(0x02).Byte(1).Field(9, "q0 q1 q2 q3").Take()},
        {10, 66, PeerFields().Byte(0x21).Field(34, "q0 q1").Field(4, "q0 q1").Field(5, "q0 q1").Byte(1).Raw({0, 0, 0}).Take()},
        {11, -1, PeerFields().Byte(0x22).Field(2001, "q0 q1 q2 q3").Byte(0x31).Byte(1).Byte(2).Field(256, "q0 q1").Byte(1).Take()},
        {12, 106, PeerFields().Byte(0x23).Byte(1).Byte(1).Field(0x7F0000, "q0 q1 q2").Field(8, "q0 q1").Byte(1).Byte(2)
                      .Field(3, "q0 q1").Field(4, "q0 q1").Byte(5).Field(6, "q0 q1").Raw({0, 0, 0}).Take()},
        {13, 102, PeerFields().Field(3, "q1 q0+").Byte(0x24).Field(4, "q1 q0+").Field(996, "q0 q1").Take()},
        {14, 130, PeerFields().Byte(0).Byte(0x25).Field(60, "q0 q1").Byte(10).Field(0xFFFFFF, "q0 q1 q2").String("hi").Take()},
        {15, 209, Join({PeerFields().Byte(0x26).Byte(2).Byte(1).Byte(1).Field(0x10001, "q0 q1 q2").Field(0x10002, "q0 q1 q2")
                            .Field(9, "q0 q1").Field(9, "q0 q1").Field(10, "q0 q1").Field(1, "q0 q1").Field(2, "q0 q1").Byte(3)
                            .Field(4, "q0 q1").Take(),
                        offsets})},
        {16, 70, PeerFields().Byte(0x08).Byte(0x27).Field(601, "q1 q0 q3 q2").Take()},
        {17, 207, Join({PeerFields().Byte(0x30).Byte(1).Byte(1).Field(0x20003, "q0 q1 q2").Field(10, "q0 q1").Field(1, "q0 q1")
                            .Field(2, "q0 q1").Field(3, "q0 q1").Field(4, "q0 q1").Byte(5).Field(6, "q0 q1").Raw({0, 0, 0}).Take(),
                        offsets})},
    };
}

TEST_F(ZoneMessagesTest, ZoneUpdateWithEverySubMessageMatchesTheSingleMessages)
{
    // The zone: level 1, four zones east and two north of the region base.
    const Bytes base = PeerFields().Add128(2).Negated(4).Byte(1).Take();
    Bytes update = base;
    // Each sub-message is its id followed directly by its fields. One that read a byte too many or
    // too few would upset all that come after it.
    for (const ZoneScenarioEntry& entry : ZoneScenario()) {
        update.push_back(static_cast<std::uint8_t>(entry.zoneId));
        update.insert(update.end(), entry.fields.begin(), entry.fields.end());
    }
    const Calls all = Run(123, update);
    // Shows that the trailing unread bytes were consumed as well, not only that the calls came out
    // right.
    EXPECT_EQ(buffer.Remaining(), 0u);
    // 3200 + 4 * 8 and 3136 + 2 * 8. The single messages below rely on this base remaining set.
    EXPECT_EQ(server.GetZoneBase(), (ZoneBase{1, 3232, 3152}));
    // At least one call for each of the 18 sub-messages. The location add and the removal give
    // three each, so the full log has 22. The test stops here if calls are missing, before the
    // comparison.
    ASSERT_GE(all.size(), 18u);

    Calls single;
    for (const ZoneScenarioEntry& entry : ZoneScenario()) {
        if (entry.opcode < 0) {
            // Zone 11 exists only inside an update.
            const Calls sub = Run(123, Join({base, {11}, entry.fields}));
            // Sent with the same base bytes, so the zone base is unchanged for the entries that
            // follow.
            single.insert(single.end(), sub.begin(), sub.end());
            continue;
        }
        const Calls calls = Run(entry.opcode, entry.fields);
        EXPECT_EQ(buffer.Remaining(), 0u) << entry.opcode;
        // Guards the comparison: an entry that did nothing in either form would otherwise match
        // without testing anything.
        EXPECT_FALSE(calls.empty()) << entry.opcode;
        single.insert(single.end(), calls.begin(), calls.end());
    }
    // The order counts too, since both lists are built in the order of the scenario.
    EXPECT_EQ(all, single);
}

TEST_F(ZoneMessagesTest, EveryZoneServerMessageHasItsHandler)
{
    // The three messages that set a base and the 17 single twins of the sub-messages. An opcode
    // added to the handlers has to be added here by hand to be covered.
    for (std::int32_t opcode : {77, 43, 123, 70, 46, 48, 34, 106, 179, 66, 117, 81, 102, 126, 13, 180, 130, 207, 209, 190})
        EXPECT_TRUE(server.HasHandler(opcode)) << opcode;
}

}  // namespace
}  // namespace kor::net
