/*
 * Tests the decoding of NPC update messages into an NpcList, and what the list then does each
 * tick. An UpdateEncoder writes a message in the order the decoder reads it: a bit part with the
 * local count, a movement record per kept NPC and the new NPCs, then a byte part with a mask and
 * blocks for each flagged NPC. NpcUpdate::Decode applies it to RecordingNpc objects held by the
 * list, whose fields the tests read back along with the FakeNpcHost's log. Encoder and list must
 * use the same UpdateSchedule, or the blocks cannot be read. The later tests cover ticking, facing
 * targets, clearing and small helpers.
 */
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/NpcUpdate.h"
#include "game/forgeline5/entities/UpdateMask.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"

#include "core/io/ByteReader.h"
#include "core/math/Colour.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/net/Buffer.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kor::game {
namespace {

using testing::FakeNpcHost;
using testing::RecordingNpc;
using testing::UpdateEncoder;
using Result = NpcUpdate::Result;

constexpr float kPi = std::numbers::pi_v<float>;

// Bits 2, 13, 22 and 24 each announce one more mask byte, placed above the ones before. For 04 20
// 01, bit 2 brings in 0x20 as 0x2000, whose bit 13 brings in 0x01 as 0x10000. Bit 22 is clear, so
// reading stops after three bytes with 0x012004, and the ff stays unread.
TEST(UpdateMaskTest, ContinuationBitsAddBytes)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        UpdateMask mask;
        std::size_t consumed;
    };
    const Case cases[] = {
        {{0x01, 0xff}, 0x01, 1},
        {{0x04, 0x00}, 0x04, 2},
        {{0x04, 0x20, 0x01, 0xff}, 0x012004, 3},
        {{0x04, 0x20, 0x40, 0x01, 0x80, 0x77}, 0x8001402004ull, 5},
        // Bit 22 set without bit 13: byte 3 is not part of the mask.
        {{0x04, 0x00, 0x40}, 0x04, 2},
    };
    for (const Case& c : cases) {
        io::ByteReader reader(c.bytes);
        EXPECT_EQ(UpdateMaskReader::Read(reader), c.mask);
        EXPECT_EQ(reader.Position(), c.consumed);
    }
    // Bit 2 promises a second byte that is not there, so the reader must report a failure.
    const std::uint8_t cut[] = {0x04};
    io::ByteReader shortReader(cut, 1);
    UpdateMaskReader::Read(shortReader);
    EXPECT_TRUE(shortReader.HasFailed());
}

TEST(UpdateScheduleTest, SharedTableIsValidAndChecked)
{
    EXPECT_TRUE(UpdateSchedule::Shared().IsValid());
    // The damage is done to a copy, as the shared table serves the other tests too.
    UpdateSchedule bad = UpdateSchedule::Shared();
    bad.kinds[5] = 4;
    EXPECT_FALSE(bad.IsValid());
    bad = UpdateSchedule::Shared();
    // kSize is one past the last valid position, the smallest start that must be refused.
    bad.npcStart[3] = UpdateSchedule::kSize;
    EXPECT_FALSE(bad.IsValid());
}

// The table is static because the fixture and its list go on using it after this call returns.
const UpdateSchedule& ZeroSchedule()
{
    static const UpdateSchedule zero{};
    return zero;
}

// Every scenario runs under the shared (mixed) table and an all-zero one.
class NpcUpdateTest : public ::testing::TestWithParam<bool> {
protected:
    // The list decodes and the encoder writes with the same schedule. With two different ones the
    // blocks would be read in a form they were not written in.
    NpcUpdateTest() : schedule(GetParam() ? UpdateSchedule::Shared() : ZeroSchedule()), list(host, schedule), encoder(schedule)
    {
        config::MakeValueTypeHandlers();
    }

    Result Send(std::vector<std::uint8_t> bytes)
    {
        // The buffer is one byte larger than the message, so the length passed to Decode, not the
        // buffer's size, has to mark the end. The position is kept for tests that check where
        // decoding stopped.
        net::Buffer buffer(bytes.size() + 1);
        buffer.Assign(bytes);
        const Result result = NpcUpdate::Decode(list, buffer, static_cast<std::int32_t>(bytes.size()));
        endPosition = buffer.Position();
        return result;
    }
    // The local handle ends with the call, so the reference is good only while the list keeps the
    // NPC. The cast relies on the list holding RecordingNpc objects. A missing NPC is reported but
    // not stopped here, so ask only for indexes that are in the list.
    RecordingNpc& Npc(std::int32_t index)
    {
        shared_ptr<game::Npc> npc = list.Find(index);
        EXPECT_TRUE(npc);
        return static_cast<RecordingNpc&>(*npc);
    }
    // One message adding NPCs at the given indexes (deltas 0, facing 0), no blocks.
    void AddNpcs(std::initializer_list<std::uint32_t> indexes)
    {
        // The count must cover the NPCs already local, each with its own record, because a smaller
        // count would remove those at the end of the list.
        encoder.Bits(8, static_cast<std::uint32_t>(list.GetLocalIndexes().size()));
        for (std::size_t i = 0; i < list.GetLocalIndexes().size(); ++i)
            encoder.Unchanged();
        for (std::uint32_t index : indexes)
            encoder.NewNpc(index, 0, 0, false, 100, 0, 0, false);
        // An index of 65535, all 16 bits set, ends the new-NPC part.
        encoder.Bits(16, 65535);
        encoder.EndBits();
        ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    }
    // One NPC (index 7) with blocks: write the blocks after this.
    void BeginBlocks(std::uint64_t mask)
    {
        if (!list.Find(7))
            AddNpcs({7});
        // A count of 1 keeps only the first local entry, so this works when NPC 7 is first, and it
        // drops any others.
        encoder.Bits(8, 1);
        encoder.Blocks();
        encoder.Bits(16, 65535);
        encoder.EndBits();
        // The mask opens the byte part. The caller then has to write a block for each selecting
        // bit, in the decoder's reading order, which is not the order of the bit numbers.
        encoder.BeginNpc(mask);
    }

    // Members are built in the order declared here, so the schedule and host must stay above the
    // list and encoder that are made from them.
    const UpdateSchedule& schedule;
    FakeNpcHost host;
    NpcList list;
    UpdateEncoder encoder;
    std::size_t endPosition = 0;
};

TEST_P(NpcUpdateTest, NewNpcsKeepWireOrderAndArePlacedFromTheLocalPlayer)
{
    encoder.Bits(8, 0);
    encoder.NewNpc(9, 0, 1, true, 300, 3, -2, false);
    encoder.NewNpc(4, 1, 0, false, 301, 16, 0, false);  // 16 at width 5 reads -16
    encoder.NewNpc(12, 4, 0, false, 302, 0, 0, false);
    encoder.NewNpc(13, 5, 0, false, 303, 0, 0, false);
    // No terminator: fewer than 16 bits remain.
    encoder.EndBits();
    const std::vector<std::uint8_t> bytes = encoder.Take();
    ASSERT_EQ(Send(bytes), Result::Applied);
    EXPECT_EQ(endPosition, bytes.size());
    EXPECT_EQ(std::vector<std::int32_t>(list.GetLocalIndexes().begin(), list.GetLocalIndexes().end()),
              (std::vector<std::int32_t>{9, 4, 12, 13}));
    RecordingNpc& a = Npc(9);
    EXPECT_EQ(a.lastUpdate, 1);
    EXPECT_EQ(a.definitionId, 300);
    EXPECT_TRUE(a.teleport);
    EXPECT_EQ(a.position.level, 1);
    // The local player stands on tile (50, 60) and a tile is 512 wide. A delta of 3 gives tile 53,
    // and 256 moves to the centre of an NPC of size 1: 53 * 512 + 256 = 27392.
    EXPECT_FLOAT_EQ(a.position.x, (50 + 3) * 512 + 256);
    EXPECT_FLOAT_EQ(a.position.z, (60 - 2) * 512 + 256);
    EXPECT_FLOAT_EQ(Npc(4).position.x, (50 - 16) * 512 + 256);
    // Facing codes count steps of pi/4 from pi and wrap: 0 is pi, 1 is 5 pi/4 or -3 pi/4, 4 is a
    // full turn or 0, and 5 is pi/4.
    EXPECT_NEAR(a.facingAngle, kPi, 1e-6);
    EXPECT_NEAR(Npc(4).facingAngle, -0.75f * kPi, 1e-6);
    EXPECT_NEAR(Npc(12).facingAngle, 0.0f, 1e-6);
    EXPECT_NEAR(Npc(13).facingAngle, 0.25f * kPi, 1e-6);
    EXPECT_EQ(host.cameraRefreshes, 0);

    // Known NPCs: the centre offset is size x 256 and the facing is not set again.
    Npc(9).size = 2;
    // The 5 is an angle that no facing code gives, so it shows whether the record touched the
    // facing.
    Npc(9).facingAngle = 5.0f;
    encoder.Bits(8, 4);
    for (int i = 0; i < 4; ++i)
        encoder.Unchanged();
    encoder.NewNpc(9, 4, 0, false, 300, 0, 0, false);
    encoder.Bits(16, 65535);
    encoder.EndBits();
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    EXPECT_FLOAT_EQ(Npc(9).position.x, 50 * 512 + 512);
    EXPECT_FLOAT_EQ(Npc(9).facingAngle, 5.0f);
    // The record for the known index 9 reuses its object, so the count of made NPCs stays at the
    // first four.
    EXPECT_EQ(host.made, 4);
}

TEST_P(NpcUpdateTest, WideDeltasDoNotOverflowThePlacement)
{
    list.SetDeltaWidth(32);
    encoder.Bits(8, 0);
    // The deltas are the largest and smallest 32-bit values. The smallest is written as a
    // subtraction because 0x80000000 as a literal would be unsigned.
    encoder.NewNpc(3, 0, 0, false, 1, 0x7fffffff, -0x7fffffff - 1, false, 32);
    encoder.Bits(16, 65535);
    encoder.EndBits();
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    // The expected value is worked out in double, as (50 + 0x7fffffff) * 512 does not fit a 32-bit
    // integer.
    EXPECT_FLOAT_EQ(Npc(3).position.x, static_cast<float>((50.0 + 0x7fffffff) * 512 + 256));
    EXPECT_FLOAT_EQ(Npc(3).position.z, static_cast<float>((60.0 - 0x80000000) * 512 + 256));
}

TEST_P(NpcUpdateTest, StepsFollowTheDirectionTable)
{
    AddNpcs({1, 2, 3});
    encoder.Bits(8, 3);
    encoder.Step(1, false);
    // Two directions go out for one NPC. Direction 2 and then direction 0 together come to one
    // tile in x and one in z.
    encoder.DoubleStep(2, 0, false);
    encoder.SlowStep(4, false);
    encoder.EndBits();
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    // Decoding hands over the steps but leaves the position alone, so the start can still be read
    // after the message.
    const NpcPosition start = Npc(1).position;
    ASSERT_EQ(Npc(1).steps.size(), 1u);
    EXPECT_FLOAT_EQ(Npc(1).steps[0].first.x, start.x + 512);
    EXPECT_FLOAT_EQ(Npc(1).steps[0].first.z, start.z + 512);
    // The second value tells the kind of step: 0 for a slow one, 1 for a single one and 2 for both
    // halves of a double one.
    EXPECT_EQ(Npc(1).steps[0].second, 1);
    ASSERT_EQ(Npc(2).steps.size(), 2u);
    EXPECT_EQ(Npc(2).steps[0].second, 2);
    EXPECT_EQ(Npc(2).steps[1].second, 2);
    EXPECT_FLOAT_EQ(Npc(2).steps[1].first.x, Npc(2).position.x + 512);  // from the first step's end
    EXPECT_FLOAT_EQ(Npc(2).steps[1].first.z, Npc(2).position.z + 512);
    ASSERT_EQ(Npc(3).steps.size(), 1u);
    EXPECT_EQ(Npc(3).steps[0].second, 0);
    EXPECT_FLOAT_EQ(Npc(3).steps[0].first.z, Npc(3).position.z - 512);
}

TEST_P(NpcUpdateTest, RemovalsAndTheCameraRefresh)
{
    AddNpcs({1, 2, 3});
    // A count above the old one reads no movement; the new-NPC part starts right after it.
    encoder.Bits(8, 9);
    encoder.Bits(16, 65535);
    encoder.EndBits();
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    // All three stay, although no record was read for them.
    EXPECT_EQ(list.GetLocalIndexes().size(), 3u);

    // Type 3 on NPC 2 and a new record for it in the same message keeps the entity.
    game::Npc* before = list.Find(2).Get();
    encoder.Bits(8, 3);
    encoder.Unchanged();
    encoder.Leave();
    encoder.Unchanged();
    encoder.NewNpc(2, 0, 0, false, 100, 0, 0, false);
    encoder.Bits(16, 65535);
    encoder.EndBits();
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    // A removed NPC must stay reachable until the new-NPC part has been read, or the record for
    // index 2 could not take up the old object again.
    EXPECT_EQ(list.Find(2).Get(), before);
    EXPECT_EQ(host.cameraRefreshes, 0);

    // With the reset flag the same message makes a fresh one.
    list.SetResetFlag();
    // The re-added NPC 2 went to the end of the local order, now 1, 3, 2, so it is the third
    // record that makes it leave.
    encoder.Bits(8, 3);
    encoder.Unchanged();
    encoder.Unchanged();
    encoder.Leave();
    encoder.NewNpc(2, 0, 0, false, 100, 0, 0, false);
    encoder.Bits(16, 65535);
    encoder.EndBits();
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    EXPECT_NE(list.Find(2).Get(), before);

    // Count 0 removes every NPC; the camera re-resolves once.
    encoder.Bits(8, 0);
    encoder.Bits(16, 65535);
    encoder.EndBits();
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    EXPECT_EQ(list.GetLocalIndexes().size(), 0u);
    EXPECT_EQ(list.GetNpcCount(), 0u);
    EXPECT_EQ(host.cameraRefreshes, 1);
}

TEST_P(NpcUpdateTest, MalformedMessagesStopAndKeepWhatWasApplied)
{
    AddNpcs({1, 2});
    // Cut inside the blocks: the step stays, the message ends at the payload, no refresh.
    encoder.Bits(8, 1);
    encoder.Step(2, true);
    encoder.Bits(16, 65535);
    encoder.EndBits();
    // Mask bit 0 promises four sequence ids and a delay, but only one byte follows.
    encoder.BeginNpc(0x01);
    encoder.U8(0x00);
    std::vector<std::uint8_t> bytes = encoder.Take();
    ASSERT_EQ(Send(bytes), Result::Stopped);
    EXPECT_EQ(endPosition, bytes.size());
    EXPECT_EQ(Npc(1).steps.size(), 1u);
    EXPECT_EQ(list.GetNpcCount(), 1u);  // NPC 2 left by the shorter local count
    EXPECT_EQ(host.cameraRefreshes, 0);

    // Cut inside the movement part: the entries from the cut record on stay local.
    AddNpcs({3, 4, 5});
    encoder.Bits(8, 4);
    encoder.Unchanged();
    encoder.Step(1, false);
    bytes = encoder.Take();
    // One byte leaves just the count of 4. Even the first movement record is cut off, so all four
    // entries stay local in their old order.
    bytes.resize(1);
    ASSERT_EQ(Send(bytes), Result::Stopped);
    EXPECT_EQ(std::vector<std::int32_t>(list.GetLocalIndexes().begin(), list.GetLocalIndexes().end()),
              (std::vector<std::int32_t>{1, 3, 4, 5}));

    // New NPCs without a local player.
    host.localPlayer.reset();
    // The count of 1 lets 3, 4 and 5 go. Without a player to measure from, the record for 5 cannot
    // be placed, so it does not bring that NPC back as it did in the removal test.
    encoder.Bits(8, 1);
    encoder.Unchanged();
    encoder.NewNpc(5, 0, 0, false, 100, 0, 0, false);
    encoder.EndBits();
    EXPECT_EQ(Send(encoder.Take()), Result::Stopped);
    EXPECT_FALSE(list.Find(5));
}

TEST_P(NpcUpdateTest, NoMoreThan1024LocalNpcs)
{
    encoder.Bits(8, 0);
    // These are more records than the list can hold. The NPCs up to the limit are kept, and the
    // first one beyond it stops the message.
    for (std::uint32_t i = 0; i < 1030; ++i)
        encoder.NewNpc(i, 0, 0, false, 1, 0, 0, false);
    encoder.EndBits();
    EXPECT_EQ(Send(encoder.Take()), Result::Stopped);
    EXPECT_EQ(list.GetLocalIndexes().size(), NpcList::kMaxLocal);
}

// Continuation bits select no block; neither does bit 14, nor bits 34 to 39: such masks read
// nothing past themselves, and the message ends at the payload's end.
TEST_P(NpcUpdateTest, ContinuationAndUnusedMaskBitsReadNothing)
{
    // All four continuation bits are needed to reach the fifth mask byte, which holds bits 32 to
    // 39.
    constexpr std::uint64_t kContinuations = 1ull << 2 | 1ull << 13 | 1ull << 22 | 1ull << 24;
    for (const std::uint64_t mask : {std::uint64_t{1} << 2, kContinuations | std::uint64_t{1} << 14, kContinuations | std::uint64_t{0x3f} << 34}) {
        BeginBlocks(mask);
        const std::vector<std::uint8_t> bytes = encoder.Take();
        EXPECT_EQ(Send(bytes), Result::Applied) << mask;
        EXPECT_EQ(endPosition, bytes.size()) << mask;
    }
    // No step and no text has come from any of the masks.
    EXPECT_TRUE(Npc(7).steps.empty());
    EXPECT_EQ(Npc(7).overheadText, "");
}

TEST_P(NpcUpdateTest, SequencesParametersAndVariables)
{
    // Bits 2, 13 and 22 only carry the mask on to further bytes. Bits 0, 4, 17 and 18 select the
    // blocks, which are written below as 0, 17, 18, 4.
    BeginBlocks(1ull << 0 | 1ull << 4 | 1ull << 2 | 1ull << 13 | 1ull << 17 | 1ull << 22 | 1ull << 18);
    encoder.Block(0);
    // The ids cover a small one, the -1 for none and one too large for 16 bits, so different
    // lengths of the id encoding follow each other.
    for (std::int32_t id : {10, -1, 70000, 3})
        encoder.SmartId(id);
    encoder.S8(4);
    encoder.Block(17);
    encoder.U16(0);
    encoder.U8(2);
    // The items of a list are all read with the same kinds. The encoder's state is therefore saved
    // before the first item and put back before each later one; without that, the second item
    // would be written in a form the decoder does not expect.
    auto item = encoder.Kinds();
    // An item is a type, an id and a value. Type 0 is an integer sent as two 16-bit halves, high
    // half first, so 0 and 42 make 42. Type 2, used next, is a string.
    encoder.S8(0), encoder.U16(5), encoder.U16(0), encoder.U16(42);
    encoder.SetKinds(item);
    encoder.S8(2), encoder.U16(6), encoder.String("ab");
    encoder.Block(18);
    encoder.U16(0);
    encoder.U8(1);
    encoder.S8(0), encoder.U16(9), encoder.U16(0), encoder.U16(1);
    encoder.Block(4);
    encoder.String("hello");
    // These old values are set before the message is sent, so the test can tell a change from a
    // new entry.
    Npc(7).parameters[5] = Variant(std::string_view("old"));
    Npc(7).parameters[6] = Variant(std::int32_t{3});  // becomes a string
    Npc(7).parameters[8] = Variant(std::int32_t{1});
    Npc(7).variables.SetById(3, Variant(std::int32_t{1}));
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    RecordingNpc& npc = Npc(7);
    EXPECT_EQ(npc.sequences, (std::array<std::int32_t, 4>{10, -1, 70000, 3}));
    EXPECT_EQ(npc.sequenceDelay, 4);
    // The parameter block changes 5 and 6 and leaves 8, which it does not name, in place.
    EXPECT_EQ(npc.parameters.size(), 3u);
    EXPECT_EQ(npc.parameters[5].GetInt32(), 42);
    EXPECT_EQ(npc.parameters[6].GetString(), "ab");
    // The variable block does not merge: the old variable 3 is gone and only the 9 that was sent
    // remains.
    EXPECT_EQ(npc.variables.GetSize(), 1u);
    ASSERT_TRUE(npc.variables.Find(9));
    EXPECT_EQ(npc.variables.Find(9)->GetInt32(), 1);
    EXPECT_EQ(npc.overheadText, "hello");
}

TEST_P(NpcUpdateTest, ParameterTypeOutsideTheBaseTypesStops)
{
    BeginBlocks(1ull << 2 | 1ull << 13 | 1ull << 17);
    encoder.Block(17);
    encoder.U16(0);
    encoder.U8(1);
    // The same item with type 0 is accepted in the test above, so it is type 4 that stops the
    // message.
    encoder.S8(4), encoder.U16(5), encoder.U16(0), encoder.U16(42);
    EXPECT_EQ(Send(encoder.Take()), Result::Stopped);
    EXPECT_TRUE(Npc(7).parameters.empty());
}

TEST_P(NpcUpdateTest, SingleValueBlocks)
{
    // Bits 2, 13, 22 and 24 are there for the mask's length, and the others select the blocks. The
    // lines below follow the decoder's reading order, so moving one of them breaks the message.
    BeginBlocks(1ull << 3 | 1ull << 2 | 1ull << 13 | 1ull << 21 | 1ull << 22 | 1ull << 31 | 1ull << 16 | 1ull << 25 |
                1ull << 24 | 1ull << 33 | 1ull << 10 | 1ull << 15 | 1ull << 19 | 1ull << 8 | 1ull << 26 | 1ull << 30 |
                1ull << 12 | 1ull << 9 | 1ull << 27 | 1ull << 5 | 1ull << 28);
    // Blocks 30, 12, 9, 27, 5 and 28 have no values checked below. They prove that the right
    // number of bytes is skipped, since a wrong length would shift the blocks after them.
    encoder.Block(30), encoder.S16(1), encoder.S32(2), encoder.S8(3);
    encoder.Block(12), encoder.S8(1), encoder.S16(2), encoder.S16(3), encoder.S16(4);
    encoder.Block(3), encoder.S16(21), encoder.S16(0);
    encoder.Block(21);
    encoder.U8(3);
    auto item = encoder.Kinds();
    encoder.S8(2), encoder.S32(static_cast<std::uint32_t>(-5)), encoder.S24(77);
    encoder.SetKinds(item);
    // The dropped item still has to be read in full, or the item for stat 6 would start at the
    // wrong byte.
    encoder.S8(7), encoder.S32(1), encoder.S24(1);  // beyond the tables: dropped
    encoder.SetKinds(item);
    encoder.S8(6), encoder.S32(60), encoder.S24(61);
    encoder.Block(31), encoder.S8(1);
    encoder.Block(16), encoder.S16(65535);
    encoder.Block(9), encoder.S16(1), encoder.S32(2), encoder.S8(3);
    // The fields are three colour parts, an amount, and a start and end counted from the current
    // cycle. An amount of 64 means 0.5, and with the fake host at cycle 1000 the times 5 and 9
    // become 1005 and 1009.
    encoder.Block(25), encoder.S8(63), encoder.S8(7), encoder.S8(127), encoder.S8(64), encoder.S16(5), encoder.S16(9);
    encoder.Block(27), encoder.S16(1), encoder.S32(2), encoder.S8(3);
    // The byte is signed, so 129 reads as 129 - 256 = -127.
    encoder.Block(33), encoder.S8(129);
    encoder.Block(10);
    for (std::uint32_t v : {1u, 2u, 0xfdu, 4u, 0u, 1u})
        encoder.S8(v);
    // The last value is an angle with 16384 units to the circle. 8193 is one unit past pi and
    // wraps to -pi + pi/8192.
    encoder.S16(10), encoder.S16(20), encoder.S16(8193);
    encoder.Block(15), encoder.S16(1);
    encoder.Block(19), encoder.String("");
    encoder.Block(8), encoder.S16(65535);
    encoder.Block(5), encoder.S16(1), encoder.S32(2), encoder.S8(3);
    encoder.Block(28), encoder.S16(1), encoder.S32(2), encoder.S8(3);
    encoder.Block(26), encoder.S8(0x85);
    RecordingNpc& npc = Npc(7);
    npc.definition = NpcDefinitionInfo{1, 88, "Guard", 0, {}, 0, {}, {}, {}, -1};
    // The level starts at 3 so that the 88 expected later can only have come from the definition.
    npc.combatLevel = 3;
    const std::vector<std::uint8_t> bytes = encoder.Take();
    ASSERT_EQ(Send(bytes), Result::Applied);
    // Ending exactly at the payload's end shows that each block read its own length.
    EXPECT_EQ(endPosition, bytes.size());
    // A coordinate is sent as twice its value plus one: 21 gives (21 - 1) >> 1 = 10.
    EXPECT_FLOAT_EQ(npc.facing.GetCoordinate().x, 10.0f);
    EXPECT_FLOAT_EQ(npc.facing.GetCoordinate().z, -1.0f);  // (0 - 1) >> 1, an arithmetic shift
    // Stat 7 is beyond the tables: neither table changes for it.
    EXPECT_EQ(npc.statFirst, (std::array<std::int32_t, 7>{0, 0, -5, 0, 0, 0, 60}));
    EXPECT_EQ(npc.statSecond, (std::array<std::int32_t, 7>{0, 0, 77, 0, 0, 0, 61}));
    EXPECT_TRUE(npc.stackingExempt);
    EXPECT_EQ(npc.combatLevel, 88);
    // The first colour part went out as 63 and counts as 64. 64 << 10 is 65536, which the mask
    // cuts to 0, so the palette index is 7 * 128 + 127 = 1023.
    const std::uint32_t colour = math::BuildColourPaletteHsl()[(64 << 10 | 7 << 7 | 127) & 0xffff];
    EXPECT_FLOAT_EQ(npc.tint.red, static_cast<float>(colour >> 16 & 0xff) / 255.0f);
    EXPECT_FLOAT_EQ(npc.tint.amount, 0.5f);
    EXPECT_EQ(npc.tint.startCycle, 1005);
    EXPECT_EQ(npc.tint.endCycle, 1009);
    ASSERT_TRUE(npc.stackPriority);
    EXPECT_EQ(*npc.stackPriority, -127);
    EXPECT_EQ(npc.forced.startX, 1);
    EXPECT_EQ(npc.forced.endX, -3);
    EXPECT_EQ(npc.forced.endDelay, 20);
    EXPECT_NEAR(npc.forced.direction, -kPi + kPi / 8192, 1e-6);
    EXPECT_EQ(npc.displayName, "Guard");
    EXPECT_EQ(npc.animSet, -1);
    EXPECT_EQ(npc.statusBits, 0x85);
}

TEST_P(NpcUpdateTest, FaceTargetAndStackPriority)
{
    struct Case {
        std::uint32_t value;
        std::int32_t id;
        std::uint8_t kind;
    };
    // The top byte is the type and the low 16 bits are the id: 0x020011 is type 2, id 17. Types
    // 0x7f and 0xff both clear the target to -1 and 127. The rows run in order on one NPC, so the
    // type 3 row depends on the one before it, and 0x020011 comes back so that the last row has a
    // target to clear.
    const Case cases[] = {
        {0x010005, 5, 1}, {0x030009, 5, 1},  // type 3 keeps
        {0x020011, 17, 2}, {0x7f0000, -1, 127}, {0x020011, 17, 2}, {0xff1234, -1, 127},
    };
    for (const Case& c : cases) {
        BeginBlocks(1ull << 1 | 1ull << 2 | 1ull << 13 | 1ull << 22 | 1ull << 24 | 1ull << 33);
        encoder.Block(1), encoder.S24(c.value);
        // 128 reads as -128 and takes the priority away, while 127 is an ordinary priority.
        // Switching between them shows both setting and clearing.
        encoder.Block(33), encoder.S8(c.kind == 1 ? 128 : 127);
        ASSERT_EQ(Send(encoder.Take()), Result::Applied) << c.value;
        EXPECT_EQ(Npc(7).facing.GetTargetId(), c.id) << c.value;
        EXPECT_EQ(Npc(7).facing.GetTargetKind(), c.kind) << c.value;
        EXPECT_EQ(Npc(7).stackPriority.has_value(), c.kind != 1);
    }
}

TEST_P(NpcUpdateTest, SpotAnimationsStopListAndStarts)
{
    BeginBlocks(1ull << 2 | 1ull << 13 | 1ull << 22 | 1ull << 29);
    encoder.Block(29);
    encoder.U8(3);
    // A count of 3, but -1 ends the list: the start count follows it at once.
    encoder.U16(5), encoder.U16(0xffff);
    encoder.S8(0);
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    // The listed id 5 is stopped first, and the -1 that ends the list then stops all.
    EXPECT_EQ(host.log[host.log.size() - 2], "spot stop 5");
    EXPECT_EQ(host.log.back(), "spot stop all");

    BeginBlocks(1ull << 2 | 1ull << 13 | 1ull << 22 | 1ull << 29);
    encoder.Block(29);
    encoder.U8(0);
    encoder.S8(1);
    // 65535 is id -1. The 32-bit value holds the delay, 17, in its low 15 bits and a quarter of
    // the height, 3, in its upper half. The low three bits of 0x83 give three steps of pi/4. The
    // 24-bit value holds two 11-bit offsets, each raised by 1023: 0 is -1023 and 1028 is 5. The
    // three bits left over, 0x8000, 0x80 and 1 << 22, set the three flags.
    encoder.S8(2), encoder.S16(65535), encoder.S32(0x00038000u | 17), encoder.S8(0x83),
        encoder.S24((1u << 22) | (1023u + 5) << 11 | 0);
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    ASSERT_EQ(host.spotAnims.size(), 1u);
    const FakeNpcHost::Spot& spot = host.spotAnims[0];
    EXPECT_EQ(spot.slot, 2);
    EXPECT_EQ(spot.request.id, -1);
    EXPECT_EQ(spot.request.delay, 17);
    EXPECT_TRUE(spot.placement.flagA);
    EXPECT_EQ(spot.placement.height, 12);
    EXPECT_TRUE(spot.request.flagB);
    EXPECT_FLOAT_EQ(spot.placement.rotation, 3 * kPi * 0.25f);
    EXPECT_EQ(spot.placement.xOffset, -1023);
    EXPECT_EQ(spot.placement.zOffset, 5);
    EXPECT_TRUE(spot.placement.flagC);
}

TEST_P(NpcUpdateTest, ModelOverrides)
{
    AddNpcs({7});
    // The definition gives tables of 8 recolours and 2 retextures, and the indexes {3, 5} and {1,
    // 9} say which entries a message can replace.
    Npc(7).definition = NpcDefinitionInfo{1, 1, "", 8, {3, 5}, 2, {1, 9}, {}, {}, -1};  // retexture index 9 >= 2: dropped
    BeginBlocks(1ull << 2 | 1ull << 11);
    encoder.Block(11);
    encoder.S8(0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80);
    encoder.S8(2);
    auto item = encoder.Kinds();
    encoder.SmartId(-1);  // reads nothing more
    encoder.SetKinds(item);
    encoder.SmartId(40);
    encoder.F32(1.5f);
    encoder.Run({1, 2, 3}, &UpdateEncoder::S16);
    encoder.Run({4, 5, 6}, &UpdateEncoder::S16);
    encoder.S8(2);
    encoder.Run({7, 8}, &UpdateEncoder::S16);
    // No count is sent for recolours or retextures. The definition's index lists, two entries
    // each, tell the decoder how many to read, so the definition has to be in place first. The 44
    // meant for index 9 is read and then dropped.
    encoder.Run({11, 22}, &UpdateEncoder::S16);
    encoder.Run({33, 44}, &UpdateEncoder::S16);
    encoder.Run({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, &UpdateEncoder::S8);
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    const NpcModelOverride* made = Npc(7).modelOverride.get();
    ASSERT_TRUE(made);
    ASSERT_EQ(made->models.size(), 2u);
    EXPECT_EQ(made->models[0].id, -1);
    // The second vector went out as 4, 5, 6, and its y is stored with the sign turned.
    EXPECT_EQ(made->models[1].vectorB.y, -5.0f);
    EXPECT_EQ(made->models[1].shortsA, (std::vector<std::int16_t>{7, 8}));
    // 65535 marks an entry that is not replaced. The sent 11 and 22 land at the definition's
    // indexes 3 and 5.
    EXPECT_EQ(made->recolours, (std::vector<std::uint16_t>{65535, 65535, 65535, 11, 65535, 22, 65535, 65535}));
    EXPECT_EQ(made->retextures, (std::vector<std::uint16_t>{65535, 33}));
    EXPECT_TRUE(made->hasTenBytes);
    EXPECT_EQ(made->tenBytes[9], 10);

    BeginBlocks(1ull << 2 | 1ull << 11);
    encoder.Block(11);
    // Bit 0x01 removes the override and wins over the 0x02 beside it: no model data follows, and
    // none is missed.
    encoder.S8(0x01 | 0x02);
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    EXPECT_FALSE(Npc(7).modelOverride);
    EXPECT_EQ(host.log.back(), "refresh");
}

TEST_P(NpcUpdateTest, HitsplatsAndHealthBars)
{
    BeginBlocks(1ull << 6);
    encoder.Block(6);
    encoder.S8(3);
    auto item = encoder.Kinds();
    // The first value chooses the form. 0x7fff is followed by five values, which fill all five
    // fields.
    encoder.SmallSmart(0x7fff), encoder.SmallSmart(1), encoder.SmallSmart(300), encoder.SmallSmart(2),
        encoder.SmallSmart(4), encoder.SmallSmart(9);
    encoder.SetKinds(item);
    // 0x7ffe has no type of its own, so -1 is stored, followed by one amount and a delay. Any
    // lower value, such as the 6 below, is itself the type, and the second pair of fields stays -1
    // in both forms.
    encoder.SmallSmart(0x7ffe), encoder.S8(50), encoder.SmallSmart(0);
    encoder.SetKinds(item);
    encoder.SmallSmart(6), encoder.SmallSmart(200), encoder.SmallSmart(1);
    // The state is put back after the last hitsplat too, because the bar count is read with the
    // kinds that begin an item.
    encoder.SetKinds(item);
    encoder.S8(2);
    item = encoder.Kinds();
    // 0x7fff in place of the bar's timing removes bar 3, and nothing more is read for it.
    encoder.SmallSmart(3), encoder.SmallSmart(0x7fff);
    encoder.SetKinds(item);
    // With a 0 in the second field no end value is sent, and the end takes over the start of 30.
    // The 2 is a delay, so the bar starts at cycle 1002.
    encoder.SmallSmart(4), encoder.SmallSmart(0), encoder.SmallSmart(2), encoder.S8(30), encoder.U8(0);  // s = -1
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    const RecordingNpc& npc = Npc(7);
    ASSERT_EQ(npc.hitsplats.size(), 3u);
    EXPECT_EQ(npc.hitsplats[0], (std::array<std::int32_t, 5>{1, 300, 2, 4, 9}));
    EXPECT_EQ(npc.hitsplats[1], (std::array<std::int32_t, 5>{-1, 50, -1, -1, 0}));
    EXPECT_EQ(npc.hitsplats[2], (std::array<std::int32_t, 5>{6, 200, -1, -1, 1}));
    EXPECT_EQ(host.log.back(), "bar remove 3");
    ASSERT_EQ(npc.bars.size(), 1u);
    EXPECT_EQ(npc.bars[0].start, 30);
    EXPECT_EQ(npc.bars[0].end, 30);
    EXPECT_EQ(npc.bars[0].s, -1);
    EXPECT_EQ(npc.bars[0].secondStart, 0);
    EXPECT_EQ(npc.bars[0].startCycle, 1002);
}

TEST_P(NpcUpdateTest, DefinitionChangePairsAndAttachments)
{
    BeginBlocks(1ull << 7 | 1ull << 2 | 1ull << 13 | 1ull << 20 | 1ull << 22 | 1ull << 24 | 1ull << 32);
    encoder.Block(7), encoder.SmartId(321);
    // Bits 0 and 2 of 0x05 choose slots 0 and 2, and the other slots become -1. The value after
    // each id is one byte or two: 0 stands for -1, and 40000 stands for 40000 - 32769 = 7231.
    encoder.Block(20), encoder.S8(0x05), encoder.SmartId(11), encoder.U8(0), encoder.SmartId(12), encoder.U16(40000);
    encoder.Block(32);
    encoder.S8(3);
    auto item = encoder.Kinds();
    // Every field: ids, translation, angles (-1 is -pi/8192), scales, translation rotated (0x40).
    encoder.S16(0x400 | 0x3ff), encoder.S16(4), encoder.S32(99);
    // 0xffffff38 is -200. The angles are pitch, yaw and roll in that order, and a scale of 10000
    // stands for 1, so these three are 1, 2 and 0.5.
    for (std::uint32_t v : {100u, 0xffffff38u, 7u, 0xffffffffu, 4096u, 0x12345u, 10000u, 20000u, 5000u})
        encoder.S32(v);
    encoder.SetKinds(item);
    // 0x800 marks an effect, where the 0x400 of the other two items marks a model. Neither this
    // item nor the next sends a transform.
    encoder.S16(0x800), encoder.S16(9), encoder.S32(5);
    encoder.SetKinds(item);
    encoder.S16(0x400), encoder.S16(2), encoder.S32(6);
    RecordingNpc& npc = Npc(7);
    // Number 2 is both an anchor and a point with different translations, so the result shows
    // which of them is used. Number 9 is only a point.
    npc.anchors = {{-5, {}, {}}, {2, {1, 2, 3}, {}}, {8, {}, {}}};
    npc.points = {{2, {5, 5, 5}, {}}, {9, {7, 8, 9}, {}}};
    // Sending NPC 7 has already written to the log, and the front entry checked below must come
    // from this message.
    host.log.clear();
    ASSERT_EQ(Send(encoder.Take()), Result::Applied);
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.front(), "sound stop 11");
    EXPECT_EQ(npc.definitionId, 321);
    EXPECT_EQ(npc.pairIds, (std::array<std::int32_t, 8>{11, -1, 12, -1, -1, -1, -1, -1}));
    EXPECT_EQ(npc.pairValues, (std::array<std::int32_t, 8>{-1, -1, 40000 - 32769, -1, -1, -1, -1, -1}));
    ASSERT_TRUE(npc.attachments);
    const auto& slots = npc.attachments->GetSlots();
    ASSERT_EQ(slots.size(), 3u);

    // Slot 4: the scale times the rotation, the translation rotated, against GLM (whose columns
    // are our rows).
    const AttachmentPoint& a = slots.at(4);
    EXPECT_EQ(a.kind, AttachmentPoint::Kind::Model);
    EXPECT_EQ(a.id, 99u);
    // Angles use 14 bits, and the upper half counts as negative: 0x12345 & 0x3fff is 9029, and
    // 9029 - 16384 = -7355 units of pi/8192.
    const float yaw = 4096 * kPi / 8192, pitch = -kPi / 8192, roll = static_cast<float>((0x12345 & 0x3fff) - 16384) * kPi / 8192;
    const glm::mat4 rotation = glm::eulerAngleYXZ(yaw, pitch, roll);
    glm::mat4 reference = rotation * glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 0.5f));
    // The w of 0 turns the translation without moving it, and the corner is set back to 1
    // afterwards.
    reference[3] = rotation * glm::vec4(100.0f, -200.0f, 7.0f, 0.0f);
    reference[3][3] = 1.0f;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(a.transform[row][col], reference[row][col], 2e-3f) << row << " " << col;
    EXPECT_FALSE(a.anchored);
    // Slot 2 binds its anchor without a model instance (noted missing) and then ignores its
    // point; slot 9 takes its point's transform.
    EXPECT_TRUE(slots.at(2).anchored);
    EXPECT_TRUE(slots.at(2).anchorMissing);
    EXPECT_EQ(slots.at(2).anchorId, 2);
    // The 1 is the anchor's x; the point with the same number would have given 5.
    EXPECT_EQ(slots.at(2).transform[3][0], 1.0f);
    EXPECT_EQ(slots.at(9).kind, AttachmentPoint::Kind::Effect);
    EXPECT_FALSE(slots.at(9).anchored);
    EXPECT_EQ(slots.at(9).transform[3][2], 9.0f);

    // -3 keeps the holder and removes every attachment; 0 destroys it.
    for (std::uint32_t count : {0xfdu, 0u}) {
        BeginBlocks(1ull << 2 | 1ull << 13 | 1ull << 22 | 1ull << 24 | 1ull << 32);
        encoder.Block(32), encoder.S8(count);
        ASSERT_EQ(Send(encoder.Take()), Result::Applied);
        // The two counts run in this order because the holder must still exist to show that -3,
        // sent as 0xfd, only empties it.
        if (count)
            EXPECT_TRUE(npc.attachments && npc.attachments->GetSlots().empty());
        else
            EXPECT_FALSE(npc.attachments);
    }
}

// True selects the shared table and false the all-zero one, so each fixture test runs twice.
INSTANTIATE_TEST_SUITE_P(Schedules, NpcUpdateTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Mixed" : "Zero"; });

TEST(NpcListTest, TickFlagsAndResolvesFacing)
{
    FakeNpcHost host;
    NpcList list(host);
    // Neither the list nor the encoder is given a schedule, so the two depend on having the same
    // default.
    UpdateEncoder encoder;
    encoder.Bits(8, 0);
    for (std::uint32_t index : {3u, 7u})
        encoder.NewNpc(index, 0, 0, false, 1, 0, 0, false);
    encoder.EndBits();
    std::vector<std::uint8_t> bytes = encoder.Take();
    net::Buffer buffer(bytes.size());
    buffer.Assign(bytes);
    ASSERT_EQ(NpcUpdate::Decode(list, buffer, static_cast<std::int32_t>(bytes.size())), NpcUpdate::Result::Applied);
    auto& npc3 = static_cast<RecordingNpc&>(*list.Find(3));
    auto& npc7 = static_cast<RecordingNpc&>(*list.Find(7));

    host.hinted = 7;
    host.quickStart = true;
    // The definition's size of 2 reaches the NPC itself during the tick.
    npc7.definition = NpcDefinitionInfo{2, 1, "", 0, {}, 0, {}, {}, {}, -1};
    // Kind 1 is an NPC target. Set only notes the id here, and the tick looks up the object.
    npc3.facing.Set(7, 1);
    list.Tick(1);
    EXPECT_FALSE(npc3.hintMarked);
    EXPECT_TRUE(npc7.hintMarked);
    EXPECT_FALSE(npc3.isTarget);  // no local player record: type 127
    EXPECT_TRUE(npc3.quickStart);
    EXPECT_EQ(npc7.size, 2);
    EXPECT_EQ(npc3.facing.GetTarget().Get(), &npc7);

    // The current target is an id and a kind, here NPC 3.
    host.currentTarget = {3, 1};
    list.Tick(2);
    EXPECT_TRUE(npc3.isTarget);
    EXPECT_FALSE(npc7.isTarget);
    // The same target twice keeps the handle.
    npc3.facing.Set(7, 1);
    // No tick lies between, so the handle can only be the one that was found earlier.
    EXPECT_EQ(npc3.facing.GetTarget().Get(), &npc7);

    list.UpdateFrame(5);
    EXPECT_EQ(host.log.back(), "frame 7");
}

TEST(NpcListTest, MovementRunsInIndexOrderAndAnimationNearestTheLocalPlayerFirst)
{
    FakeNpcHost host;
    NpcList list(host);
    UpdateEncoder encoder;
    encoder.Bits(8, 0);
    for (std::uint32_t index : {3u, 7u, 9u})
        encoder.NewNpc(index, 0, 0, false, 1, 0, 0, false);
    encoder.EndBits();
    std::vector<std::uint8_t> bytes = encoder.Take();
    net::Buffer buffer(bytes.size());
    buffer.Assign(bytes);
    ASSERT_EQ(NpcUpdate::Decode(list, buffer, static_cast<std::int32_t>(bytes.size())), NpcUpdate::Result::Applied);
    std::vector<std::int32_t> order;
    const float px = host.localPlayer->first.x, pz = host.localPlayer->first.z;
    // The distances from the player are 3000, 200 and 1024. The lowest index is the farthest, so
    // sorting by distance gives 7, 9, 3 and cannot be mistaken for index order.
    const std::pair<std::int32_t, float> offsets[] = {{3, 3000.0f}, {7, -200.0f}, {9, 1024.0f}};
    for (const auto& [index, dx] : offsets) {
        auto& npc = static_cast<RecordingNpc&>(*list.Find(index));
        npc.position = {0, px + dx, 0.0f, pz};
        npc.animationOrder = &order;
    }
    host.log.clear();
    list.Tick(1);
    // The ticks are logged in index order, whatever the distances are.
    EXPECT_EQ(host.log, (std::vector<std::string>{"tick 3", "tick 7", "tick 9"}));
    EXPECT_EQ(order, (std::vector<std::int32_t>{7, 9, 3}));

    // Without a local player the animation keeps the index order.
    host.localPlayer.reset();
    order.clear();
    list.Tick(2);
    EXPECT_EQ(order, (std::vector<std::int32_t>{3, 7, 9}));
}

TEST(NpcListTest, FacingTargetLookupsAreBoundedAndRetried)
{
    FakeNpcHost host;
    NpcList list(host);
    // The host has a player to offer, so a null target below comes from the id check and not from
    // a missing player.
    host.player = shared_ptr<SceneObject>(new RecordingNpc(1, nullptr));
    FacingTarget facing;
    // Kind 2 is a player, with valid ids from 1 to 2047. The list tries the values on both sides
    // of that range and the largest 16-bit one.
    for (std::int32_t id : {0, 2048, 65535}) {
        facing.Set(id, 2);
        facing.Resolve(list);
        EXPECT_FALSE(facing.GetTarget()) << id;
    }
    facing.Set(2047, 2);
    facing.Resolve(list);
    EXPECT_TRUE(facing.GetTarget());
    // A dead target is looked up again.
    host.player = shared_ptr<SceneObject>(new RecordingNpc(2, nullptr));
    // The host has let go of the old player and Set is not called again, so Resolve itself has to
    // notice that its target is gone.
    facing.Resolve(list);
    EXPECT_EQ(facing.GetTarget().Get(), host.player.Get());
}

// Clearing unloads every NPC and empties the lists: the next message's first new NPC is the only
// local one.
TEST(NpcListTest, ClearUnloadsEveryNpcAndEmptiesTheLists)
{
    FakeNpcHost host;
    NpcList list(host);
    // Builds and decodes one message. The NPCs already local each get a single 0 bit, which means
    // unchanged, so only the given indexes are new.
    const auto decodeNew = [&list](std::initializer_list<std::uint32_t> indexes) {
        UpdateEncoder encoder;
        encoder.Bits(8, static_cast<std::uint32_t>(list.GetLocalIndexes().size()));
        for (std::size_t i = 0; i < list.GetLocalIndexes().size(); ++i)
            encoder.Bits(1, 0);
        for (std::uint32_t index : indexes)
            encoder.NewNpc(index, 0, 0, false, 1, 0, 0, false);
        encoder.EndBits();
        std::vector<std::uint8_t> bytes = encoder.Take();
        net::Buffer buffer(bytes.size());
        buffer.Assign(bytes);
        return NpcUpdate::Decode(list, buffer, static_cast<std::int32_t>(bytes.size()));
    };
    ASSERT_EQ(decodeNew({3, 7, 9}), NpcUpdate::Result::Applied);
    ASSERT_EQ(list.GetLocalIndexes().size(), 3u);
    host.log.clear();

    list.Clear();
    // Only the unload lines count, and they are sorted because the order of unloading is not part
    // of what is tested.
    std::vector<std::string> unloads;
    std::copy_if(host.log.begin(), host.log.end(), std::back_inserter(unloads),
                 [](const std::string& line) { return line.starts_with("unload"); });
    std::sort(unloads.begin(), unloads.end());
    EXPECT_EQ(unloads, (std::vector<std::string>{"unload 3", "unload 7", "unload 9"}));
    EXPECT_EQ(list.GetNpcCount(), 0u);
    EXPECT_TRUE(list.GetLocalIndexes().empty());
    EXPECT_FALSE(list.Find(7));

    // The count written here is 0, as the list is empty. A leftover entry would show up beside the
    // 5.
    ASSERT_EQ(decodeNew({5}), NpcUpdate::Result::Applied);
    EXPECT_EQ(std::vector<std::int32_t>(list.GetLocalIndexes().begin(), list.GetLocalIndexes().end()),
              (std::vector<std::int32_t>{5}));
}

// A definition's turn rate reads as an update block's angle: 32 is pi/32, 0 snaps, 2000 wraps to
// a negative rate.
TEST(NpcListTest, TurnRatesBecomeRadiansLikeBlockAngles)
{
    constexpr float pi = std::numbers::pi_v<float>;
    EXPECT_FLOAT_EQ(NpcTurnRadians(32), pi / 32.0f);
    EXPECT_FLOAT_EQ(NpcTurnRadians(0), 0.0f);
    // 2048 units make a circle, so 2000 is 48 units short of one: -48 * pi / 1024 is -3 pi / 64.
    // Exactly half a circle, 1024, stays at +pi.
    EXPECT_FLOAT_EQ(NpcTurnRadians(2000), -3.0f * pi / 64.0f);
    EXPECT_FLOAT_EQ(NpcTurnRadians(1024), pi);
    EXPECT_FLOAT_EQ(NpcTurnRadians(2048 + 32), pi / 32.0f);
}

TEST(NpcListTest, QuickStartBelow95PercentOfAReportedLoad)
{
    // 95 itself is no longer below the limit, and a load that was not reported never counts,
    // however low it is.
    EXPECT_TRUE(IsQuickStartLoad(94, true));
    EXPECT_FALSE(IsQuickStartLoad(95, true));
    EXPECT_FALSE(IsQuickStartLoad(10, false));
}

TEST(MovingEntityTest, ModelHeightFallsBackToTheModelThen200)
{
    EXPECT_EQ(MovingEntityModelHeight(std::nullopt, std::nullopt), 200);
    // A height of -1 counts as none, so the model's height is used, cut to a whole number. A
    // height of 80, in the next check, wins over the model.
    EXPECT_EQ(MovingEntityModelHeight(-1, 123.9f), 123);
    EXPECT_EQ(MovingEntityModelHeight(80, 123.9f), 80);
    // The fraction is cut towards zero; rounding down would give -1.
    EXPECT_EQ(MovingEntityModelHeight(std::nullopt, -0.5f), 0);
}

TEST(AttachmentSlotsTest, RetainKeepsOnlyListedSlots)
{
    AttachmentSlots slots;
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (std::int32_t slot : {1, 3, 7})
        slots.SetModelAttachment(slot, 5, identity);
    // Retain names the slots to keep, so 1 and 7 go. An empty list, as used below, keeps nothing.
    const std::int32_t keep[] = {3};
    slots.Retain(keep);
    ASSERT_EQ(slots.GetSlots().size(), 1u);
    EXPECT_EQ(slots.GetSlots().begin()->first, 3);
    slots.Retain({});
    EXPECT_TRUE(slots.GetSlots().empty());

    float m[4][4];
    // The rotation has its w last, so {0, 0, 0, 1} turns nothing. The translation belongs in the
    // last row, not the last column, as in the attachment transforms above.
    MatrixFromRotationTranslation(m, {0, 0, 0, 1}, {1, 2, 3});
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(m[row][col], expected[row][col]);
}

}  // namespace
}  // namespace kor::game
