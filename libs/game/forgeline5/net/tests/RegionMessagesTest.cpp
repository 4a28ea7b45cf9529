// The region messages (by map set and built) against payloads written by the game peer's own field
// writer, with a recording sink.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/RegionMessages.h"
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

// The calls in one ordered log; the world's answers are set by the test. The player list's block
// is taken as four bytes.
class RecordingRegionSink final : public RegionMessageSink {
public:
    void InitLocalPlayer(Buffer& payload, std::int32_t size) override
    {
        payload.Skip(4);
        calls.push_back("init players " + std::to_string(size));
    }
    std::int32_t GetRegionSize() override { return 256; }
    void SetNpcCoordinateBits(std::int32_t bits) override { calls.push_back("npc bits " + std::to_string(bits)); }
    bool HasWorld() override { return hasWorld; }
    bool IsWorldOfMapSet(std::int32_t mapSet) override { return mapSet == worldMapSet; }
    void DropWorldEntities(bool alsoMarkedAndPending) override
    {
        calls.push_back(alsoMarkedAndPending ? "drop entities, markers, pending" : "drop entities");
    }
    void CreateWorld(const MapSetRegion& r) override
    {
        calls.push_back("create world " + std::to_string(r.mapSet) + " squares " + std::to_string(r.firstSquareX) +
                        "," + std::to_string(r.firstSquareZ) + " to " + std::to_string(r.secondSquareX) + "," +
                        std::to_string(r.secondSquareZ));
        hasWorld = true;
        worldMapSet = r.mapSet;
    }
    bool SetMapData(const BuiltRegion& r) override
    {
        calls.push_back("map data kind " + std::to_string(r.kind) + Describe(r));
        return setMapDataAnswer;
    }
    bool CreateWorldFromPacket(const BuiltRegion& r) override
    {
        calls.push_back("create built world kind " + std::to_string(r.kind) + Describe(r));
        hasWorld = hasWorld || createAnswer;
        return createAnswer;
    }
    void RenewImageExpiry() override { calls.push_back("image expiry"); }
    void ResetMiniMap() override { calls.push_back("minimap reset"); }
    void SetSceneBase(std::int32_t kind, std::int32_t x, std::int32_t z) override
    {
        calls.push_back("scene base " + std::to_string(kind) + " " + std::to_string(x) + "," + std::to_string(z));
    }
    void FocusCamera() override { calls.push_back("focus camera"); }

    static std::string Describe(const BuiltRegion& r)
    {
        std::string text = " origin " + std::to_string(r.originX) + "," + std::to_string(r.originZ) + " size " +
                           std::to_string(r.width) + "x" + std::to_string(r.height) + " chunks";
        for (std::int32_t chunk : r.chunks)
            text += " " + std::to_string(chunk);
        return text;
    }

    bool hasWorld = false;
    std::int32_t worldMapSet = -1;
    bool setMapDataAnswer = true;
    bool createAnswer = true;
    Calls calls;
};

class RegionMessagesTest : public testing::HandlerFixture {
protected:
    void SetUp() override { AttachRegionHandlers(server, sink); }

    Calls Run(std::int32_t opcode, const Bytes& payload, HandlerResult expected = HandlerResult::Done)
    {
        const auto [result, calls] = RunRecorded(opcode, payload, sink->calls);
        EXPECT_EQ(result, expected) << opcode;
        return calls;
    }

    std::shared_ptr<RecordingRegionSink> sink = std::make_shared<RecordingRegionSink>();
};

constexpr std::uint32_t PackedTile(std::uint32_t x, std::uint32_t z) { return x << 14 | z; }

// 45: centre z (q1 q0+), centre x (q0 q1+), NPC bits, unused, marker, unused, map set, corners.
Bytes MapSetRegionPayload(std::int32_t mapSet, std::uint32_t first, std::uint32_t second, std::int32_t marker = 251)
{
    return PeerFields()
        .Field(400, "q1 q0+")
        .Field(416, "q0 q1+")
        .Byte(7)
        .Byte(0)
        .Byte(marker)
        .Byte(0)
        .Field(static_cast<std::uint32_t>(mapSet), "q0 q1")
        .Field(first, "q0 q1 q2 q3")
        .Field(second, "q0 q1 q2 q3")
        .Take();
}

TEST_F(RegionMessagesTest, MapSetRegionCreatesOrKeepsTheWorld)
{
    const Bytes region = MapSetRegionPayload(12, PackedTile(3200, 3136), PackedTile(3327, 3263));
    // Centre (416, 400) in chunks: base (416 - 16) x 8, (400 - 16) x 8.
    EXPECT_EQ(Run(45, region), (Calls{"npc bits 7", "create world 12 squares 50,49 to 51,50", "image expiry",
                                      "minimap reset", "scene base 3 3200,3072", "focus camera"}));
    // The same map set keeps the world and its entities: only the base moves.
    EXPECT_EQ(Run(45, region), (Calls{"npc bits 7", "scene base 3 3200,3072", "focus camera"}));
    // Another map set replaces it.
    EXPECT_EQ(Run(45, MapSetRegionPayload(13, 0xFFFFFFFF, 0xFFFFFFFF)),
              (Calls{"npc bits 7", "drop entities, markers, pending", "create world 13 squares 0,0 to 0,0",
                     "image expiry", "minimap reset", "scene base 3 3200,3072", "focus camera"}));
    // A wrong marker or a short payload: nothing changed.
    EXPECT_EQ(Run(45, MapSetRegionPayload(14, 0, 0, 250), HandlerResult::Malformed), Calls{});
    Bytes cut = region;
    cut.pop_back();
    EXPECT_EQ(Run(45, cut, HandlerResult::Malformed), Calls{});
}

TEST_F(RegionMessagesTest, TheFirstRegionAfterEnteringReadsThePlayerBlock)
{
    const Bytes region = MapSetRegionPayload(12, 0, 0);
    Bytes withBlock = {1, 2, 3, 4};
    withBlock.insert(withBlock.end(), region.begin(), region.end());
    server.SetWorldEntered(true);
    const Calls first = Run(45, withBlock);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "init players 22");
    EXPECT_FALSE(server.HasEnteredWorld());
    // A later region carries no block.
    EXPECT_EQ(Run(45, region).front(), "npc bits 7");
    // A rejected region keeps the flag for the next one.
    server.SetWorldEntered(true);
    Bytes rejected = withBlock;
    rejected[4 + 6] = 0;
    Run(45, rejected, HandlerResult::Malformed);
    EXPECT_TRUE(server.HasEnteredWorld());
}

// 15: NPC bits (128-), centre z, unused, kind byte, marker, centre x (q0 q1+), origin, size, chunks.
Bytes BuiltRegionPayload(std::int32_t kindByte, std::int32_t npcByte, const Bytes& chunkBits, std::int32_t marker = 5)
{
    Bytes out = PeerFields()
                    .Byte(npcByte)
                    .Field(400, "q0 q1")
                    .Byte(0)
                    .Byte(kindByte)
                    .Byte(marker)
                    .Field(416, "q0 q1+")
                    .Field(10, "q0 q1")
                    .Field(20, "q0 q1")
                    .Byte(1)
                    .Byte(1)
                    .Take();
    out.insert(out.end(), chunkBits.begin(), chunkBits.end());
    return out;
}

// Four levels of one entry: level 0 present with reference 0x2000001, the others absent: bits
// 1, 26 bits of the reference, then 0, 0, 0.
const Bytes kOneChunk = {0xC0, 0x00, 0x00, 0x20, 0x00};

TEST_F(RegionMessagesTest, BuiltRegionReplacesOrUpdatesTheWorld)
{
    const std::string chunks = " origin 80,160 size 1x1 chunks 33554433 -1 -1 -1";
    // Kind byte 253 (kind 6) always replaces; 0x80 is 0 coordinate bits.
    EXPECT_EQ(Run(15, BuiltRegionPayload(253, 0x80, kOneChunk)),
              (Calls{"npc bits 0", "drop entities", "create built world kind 6" + chunks, "minimap reset", "image expiry",
                     "scene base 6 3200,3072", "focus camera"}));
    // 254 (kind 5) updates the map data of the world there; 0x7B is 5 bits.
    EXPECT_EQ(Run(15, BuiltRegionPayload(254, 0x7B, kOneChunk)),
              (Calls{"npc bits 5", "map data kind 5" + chunks, "minimap reset", "image expiry", "scene base 5 3200,3072",
                     "focus camera"}));
    sink->setMapDataAnswer = false;
    EXPECT_EQ(Run(15, BuiltRegionPayload(252, 0x7B, kOneChunk)),
              (Calls{"npc bits 5", "map data kind 7" + chunks, "image expiry", "scene base 7 3200,3072", "focus camera"}));
}

TEST_F(RegionMessagesTest, BuiltRegionFailuresChangeNothingOrDefer)
{
    // Kind byte, marker, chunk map past the payload: malformed, nothing called.
    EXPECT_EQ(Run(15, BuiltRegionPayload(251, 0x80, kOneChunk), HandlerResult::Malformed), Calls{});
    EXPECT_EQ(Run(15, BuiltRegionPayload(255, 0x80, kOneChunk, 6), HandlerResult::Malformed), Calls{});
    EXPECT_EQ(Run(15, BuiltRegionPayload(255, 0x80, {0xC0, 0x00}), HandlerResult::Malformed), Calls{});
    // A width and height the payload cannot hold is refused before anything is allocated.
    Bytes huge = BuiltRegionPayload(255, 0x80, {});
    huge[12] = huge[13] = 255;
    EXPECT_EQ(Run(15, huge, HandlerResult::Malformed), Calls{});
    // The world cannot be made: offered again, the scene base and the flag untouched.
    server.SetWorldEntered(false);
    sink->createAnswer = false;
    EXPECT_EQ(Run(15, BuiltRegionPayload(255, 0x80, kOneChunk), HandlerResult::Defer),
              (Calls{"npc bits 0", "drop entities",
                     "create built world kind 4 origin 80,160 size 1x1 chunks 33554433 -1 -1 -1"}));
}

}  // namespace
}  // namespace kor::net
