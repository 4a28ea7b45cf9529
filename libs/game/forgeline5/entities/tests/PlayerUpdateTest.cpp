/*
 * Follows the player update message from its bytes to the players on screen. A start message
 * places the local player and fills the list's records; after that PlayerUpdate::Decode reads the
 * bit part, which moves, adds and removes players, and DecodeBlocks reads the extra blocks of the
 * players it listed. The encoder writes against the list's present state, so the list must be in
 * step with each message. Records outlive the entities and hand their state to a player who comes
 * back. The last tests cover the list's passes for appearance budget, sorting and drawing.
 */
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/PlayerUpdate.h"
#include "game/forgeline5/entities/UpdateSchedule.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"
#include "game/forgeline5/net/Buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace kor::game {
namespace {

using testing::EncodePlayerUpdate;
using testing::Recorder;
using testing::RecordingPlayer;
using testing::RecordingPlayerHost;
using testing::UpdateEncoder;
using Encoder = UpdateEncoder;

constexpr std::int32_t kLocal = 1;
// The centre of tile 100: a tile is 512 units wide, so this is 51456. The z value is the centre of
// tile 200 in the same way, 102656.
constexpr float kLocalX = 100 * 512 + 256;
constexpr float kLocalZ = 200 * 512 + 256;

std::unique_ptr<net::Buffer> Message(const std::vector<std::uint8_t>& bytes)
{
    // The buffer is made at least one byte large, so an empty payload does not ask for a buffer of
    // size 0.
    auto buffer = std::make_unique<net::Buffer>(std::max<std::size_t>(bytes.size(), 1));
    buffer->Assign(bytes);
    return buffer;
}

// Holds one player list and the host that makes its players. A test calls Start first and mostly
// Enter next; the send helpers then encode against the list as it stands, so records meant for
// players in view need those players to be there already.
class PlayerUpdateTest : public ::testing::Test {
protected:
    PlayerUpdateTest()
    {
        // Must run before a variable block is read, as the decoder of a value is looked up by its
        // type.
        config::MakeValueTypeHandlers();
        host.localIndex = kLocal;
        // One entry for each index from 0 to 2047; those not set below stay at their defaults. The
        // four values are level, square x, square z and speed, and the record's speed type comes
        // out one lower: 1 gives 0, and 0 gives -1.
        others.resize(2048);
        others[2] = {1, 50, 60, 1};
        others[3] = {0, 10, 11, 1};
        others[9] = {2, 7, 8, 0};
    }

    // Puts the local player on level 0 at tile 100, 200. It may be called again in the same test
    // to bring the list back to its starting state.
    void Start()
    {
        UpdateEncoder encoder;
        encoder.LocalStart(0, 100, 200, kLocal, others);
        const auto message = Message(encoder.Take());
        ASSERT_TRUE(list.InitLocalPlayer(*message));
    }

    // Sends a message with a bit part only. The size passed is the true one; tests of a wrong size
    // call Decode themselves.
    PlayerUpdate::Result Send(const testing::PlayerRecords& records)
    {
        const auto bytes = EncodePlayerUpdate(list, records);
        const auto message = Message(bytes);
        const PlayerUpdate::Result result =
            PlayerUpdate::Decode(list, *message, static_cast<std::int32_t>(message->Size()));
        // An applied message must have been read to its last byte. A stopped one is left to the
        // caller, who knows what to expect of it.
        if (result == PlayerUpdate::Result::Applied) {
            EXPECT_EQ(message->Position(), bytes.size());
        }
        return result;
    }

    // A message whose bit part carries records and whose block part is written by blocks.
    PlayerUpdate::Result SendWithBlocks(const testing::PlayerRecords& records,
                                        const std::function<void(Encoder&)>& blocks, std::size_t cut = 0)
    {
        std::vector<std::uint8_t> bytes = EncodePlayerUpdate(list, records);
        Encoder tail;
        blocks(tail);
        const std::vector<std::uint8_t> more = tail.Take();
        bytes.insert(bytes.end(), more.begin(), more.end());
        // Drops the given number of bytes from the end. The cut is limited to the size, since a
        // larger one would wrap the unsigned subtraction.
        bytes.resize(bytes.size() - std::min(cut, bytes.size()));
        const auto message = Message(bytes);
        PlayerUpdate::Result result = PlayerUpdate::Decode(list, *message, static_cast<std::int32_t>(message->Size()));
        // The blocks are read from the same buffer, from where the bit part ended, and only if
        // that part was applied, because it decides which players have blocks.
        if (result == PlayerUpdate::Result::Applied)
            result = PlayerUpdate::DecodeBlocks(list, *message);
        // Holds for both outcomes: an applied message has been read completely, and a stopped one
        // has been moved to its end.
        EXPECT_EQ(message->Position(), bytes.size());
        return result;
    }

    // For players in view only: a missing one is reported, but the reference is formed all the
    // same. The reference goes stale when the player leaves view, even if the same index comes
    // back.
    RecordingPlayer& Player(std::int32_t index)
    {
        RecordingPlayer* player = Recorder(list.Find(index));
        EXPECT_NE(player, nullptr) << index;
        return *player;
    }

    // Players 2 and 3 enter view (2 with blocks).
    void Enter()
    {
        // The tile is given within the player's 64 by 64 square, so player 2 enters on tile 50 *
        // 64 + 10 = 3210. The last value of the tail says whether blocks follow; that flag alone
        // puts player 2 in the block list and leaves player 3 out.
        ASSERT_EQ(Send({{2,
                         [](Encoder& e) {
                             e.EnterHead(false);
                             e.EnterTail(10, 20, true);
                         }},
                        {3,
                         [](Encoder& e) {
                             e.EnterHead(false);
                             e.EnterTail(0, 63, false);
                         }}}),
                  PlayerUpdate::Result::Applied);
    }

    // An appearance block for the player (still, with blocks).
    PlayerUpdate::Result SendAppearance(std::int32_t index, const std::vector<std::uint8_t>& bytes)
    {
        // The mask bit 0x04 selects the appearance block, which carries its own length ahead of
        // the bytes. That length is what lets the decoder step over an appearance it cannot use.
        return SendWithBlocks({{index, [](Encoder& e) { e.LocalStill(true); }}}, [&](Encoder& e) {
            e.BeginPlayer(0x04);
            e.PlayerBlock(2);
            e.S8(static_cast<std::uint32_t>(bytes.size()));
            e.Bytes(bytes);
        });
    }

    // Clocks at rest, no world and a sequence-group registry of its own: the context of the players
    // the host makes once host.playerContext points at it. Outlives the list.
    struct GroupedPathingContext final : PathingContext {
        std::uint64_t GetMilliseconds() const override { return 0; }
        std::uint64_t GetNanoseconds() const override { return 0; }
        shared_ptr<WorldServices> GetCurrentWorld() const override { return {}; }
        SequenceGroupRegistry* GetSequenceGroups() const override { return &groups; }
        // Mutable because the const getter gives out a pointer for changing the registry.
        mutable SequenceGroupRegistry groups;
    };

    // Declared ahead of the host and the list so that it is destroyed after them; the list's
    // players may still have removals or appearances waiting in its registry.
    GroupedPathingContext groupedContext;
    RecordingPlayerHost host;
    PlayerList list{host};
    std::vector<UpdateEncoder::Square> others;
};

// Size 2, slot 0 kit 3, slot 1 item 40, no colours named beyond the counts; name "Ann", one ambient
// sound.
const std::vector<std::uint8_t> kAnnAppearanceBlock{0x08, 0, 0x01, 0x03, 0x08, 0x28, 0, 0, 0, 1, 2, 1, 0, 9,
                                                    'A',  'n', 'n', 0, 90, 95, 10, 2, 0, 5, 0xff, 0xff, 0xff, 0xff,
                                                    0xff, 0xff, 60};

TEST_F(PlayerUpdateTest, TheStartPlacesTheLocalPlayerAndListsTheOthers)
{
    UpdateEncoder encoder;
    encoder.LocalStart(2, 100, 200, kLocal, others);
    std::vector<std::uint8_t> bytes = encoder.Take();
    // The message has 40950 bits, rounded up to whole bytes: 40957 / 8 = 5119.
    EXPECT_EQ(bytes.size(), (40950u + 7) / 8);
    // A byte beyond the message, which must stay unread: the position below is still 5119.
    bytes.push_back(0xAB);
    const auto message = Message(bytes);
    ASSERT_TRUE(list.InitLocalPlayer(*message));
    EXPECT_EQ(message->Position(), (40950u + 7) / 8);

    RecordingPlayer& local = Player(kLocal);
    EXPECT_EQ(local.position.level, 2);
    EXPECT_EQ(local.position.x, kLocalX);
    EXPECT_EQ(local.position.z, kLocalZ);
    EXPECT_FALSE(local.teleport);
    EXPECT_EQ(local.placedCycle, 100);
    EXPECT_EQ(list.GetRecord(kLocal)->x, 100);
    EXPECT_EQ(std::vector<std::int32_t>(list.GetActive().begin(), list.GetActive().end()), std::vector<std::int32_t>{1});
    // Of the 2048 indexes, 0 is not used and 1 is the local player, which leaves 2046 out of view,
    // in rising order from 2.
    EXPECT_EQ(list.GetInactive().size(), 2046u);
    EXPECT_EQ(list.GetInactive().front(), 2);
    EXPECT_EQ(list.GetRecord(0), nullptr);

    const PlayerListRecord& nine = *list.GetRecord(9);
    EXPECT_EQ(nine.level, 2);
    EXPECT_EQ(nine.x, 7);
    EXPECT_EQ(nine.z, 8);
    // Player 9 was sent with speed 0, which becomes -1 and also marks it as skipped, so it is read
    // in a different pass from player 2 in the next message.
    EXPECT_EQ(nine.speedType, -1);
    EXPECT_TRUE(list.SkippedLastMessage(9));
    EXPECT_EQ(list.GetRecord(2)->speedType, 0);
    EXPECT_FALSE(list.SkippedLastMessage(2));
    // The camera is the last thing the host is told about, after the local player has been placed.
    EXPECT_EQ(host.log.back(), "camera");
}

TEST_F(PlayerUpdateTest, AShortStartOrNoLocalIndexChangesNothing)
{
    Start();
    UpdateEncoder encoder;
    encoder.LocalStart(0, 1, 1, kLocal, {});
    std::vector<std::uint8_t> bytes = encoder.Take();
    // One missing byte is enough to refuse the start. The old list then has to stand: player 2
    // keeps square 50 although the new message carried other squares.
    bytes.pop_back();
    auto message = Message(bytes);
    EXPECT_FALSE(list.InitLocalPlayer(*message));
    EXPECT_EQ(list.GetRecord(2)->x, 50);
    host.localIndex = 0;
    message = Message(encoder.Take());
    EXPECT_FALSE(list.InitLocalPlayer(*message));
    EXPECT_EQ(list.GetRecord(kLocal)->x, 100);
}

TEST_F(PlayerUpdateTest, PlayersEnterViewAtTheirSquareAndTile)
{
    Start();
    Enter();
    EXPECT_EQ(std::vector<std::int32_t>(list.GetActive().begin(), list.GetActive().end()),
              (std::vector<std::int32_t>{1, 2, 3}));
    // Only player 2 entered with the flag for blocks.
    EXPECT_EQ(std::vector<std::int32_t>(list.GetBlockList().begin(), list.GetBlockList().end()),
              std::vector<std::int32_t>{2});
    EXPECT_EQ(Player(2).position.x, (50 * 64 + 10) * 512 + 256);
    EXPECT_EQ(Player(2).position.z, (60 * 64 + 20) * 512 + 256);
    // The level is not part of the entering data here; it comes from the record the start message
    // filled.
    EXPECT_EQ(Player(2).position.level, 1);
    // Player 3 entered on tile 0 of square 10, so only the half tile is added: 640 * 512 + 256 =
    // 327936. Its z uses tile 63, the last of the square.
    EXPECT_EQ(Player(3).position.x, 10 * 64 * 512 + 256);
    EXPECT_EQ(Player(3).position.z, (11 * 64 + 63) * 512 + 256);
    // Entered and skipped players come in passes 2 and 3 next.
    EXPECT_TRUE(list.SkippedLastMessage(2));
    EXPECT_TRUE(list.SkippedLastMessage(4));
    // The local player had no record in the message that brought the others in, so it counts as
    // skipped. When a message is applied its marks become those of the last message, and the marks
    // of the current one start out clear.
    EXPECT_TRUE(list.SkippedLastMessage(kLocal));
    EXPECT_FALSE(list.SkippedThisMessage(kLocal));
    EXPECT_EQ(list.GetRecord(0), nullptr);
}

TEST_F(PlayerUpdateTest, LocalRecordsMoveThePlayers)
{
    Start();
    Enter();
    // The positions are copied first, since the expected steps are measured from where the players
    // stood before the message.
    const float x2 = Player(2).position.x, z2 = Player(2).position.z;
    const float x3 = Player(3).position.x, z3 = Player(3).position.z;
    // The first argument of each record says whether blocks follow, so player 2 is the one in the
    // block list at the end. Direction 4 is one tile along x, and two-tile direction 10 is two
    // along x and one along z.
    ASSERT_EQ(Send({{kLocal, [](Encoder& e) { e.LocalStep(false, 4, false); }},
                    {2, [](Encoder& e) { e.LocalStep(true, 0, true, 1); }},
                    {3, [](Encoder& e) { e.LocalTwoTile(false, 10); }}}),
              PlayerUpdate::Result::Applied);
    ASSERT_EQ(Player(kLocal).steps.size(), 1u);
    EXPECT_EQ(Player(kLocal).steps[0].at.x, kLocalX + 512);
    EXPECT_EQ(Player(kLocal).steps[0].at.z, kLocalZ);
    EXPECT_EQ(Player(kLocal).steps[0].speedType, -1);
    // A run: the first step, then the direction, both from the base.
    ASSERT_EQ(Player(2).steps.size(), 2u);
    EXPECT_EQ(Player(2).steps[0].at.x, x2 - 512);
    EXPECT_EQ(Player(2).steps[0].at.z, z2);
    // Still 512 from the base in x: the second step is not added to the first one. Adding it would
    // give 1024.
    EXPECT_EQ(Player(2).steps[1].at.x, x2 - 512);
    EXPECT_EQ(Player(2).steps[1].at.z, z2 - 512);
    EXPECT_EQ(Player(2).steps[1].speedType, 2);
    // The record takes the speed type too, so later messages that leave it out can use it.
    EXPECT_EQ(list.GetRecord(2)->speedType, 2);
    ASSERT_EQ(Player(3).steps.size(), 1u);
    EXPECT_EQ(Player(3).steps[0].at.x, x3 + 1024);
    EXPECT_EQ(Player(3).steps[0].at.z, z3 + 512);
    EXPECT_EQ(std::vector<std::int32_t>(list.GetBlockList().begin(), list.GetBlockList().end()),
              std::vector<std::int32_t>{2});

    // Long steps measure from the last queued step.
    const NpcPosition last2 = Player(2).steps.back().at;
    const NpcPosition last3 = Player(3).steps.back().at;
    // The arguments after the flag are speed index, level change and the two tile changes. For the
    // near form 15 and -16 are the ends of what five signed bits can hold, so player 3's record
    // tests both limits.
    ASSERT_EQ(Send({{kLocal, [](Encoder& e) { e.LocalLongNear(false, 4, 1, -3, 2); }},
                    {2, [](Encoder& e) { e.LocalLongFar(false, 4, 3, 1, 0); }},
                    {3, [](Encoder& e) { e.LocalLongNear(false, 0, 0, 15, -16); }}}),
              PlayerUpdate::Result::Applied);
    // Speed index 4, near: a teleport, speed type -1.
    EXPECT_TRUE(Player(kLocal).teleport);
    // Measured from the step queued by the first message: 51456 + 512 - 1536 = 50432.
    EXPECT_EQ(Player(kLocal).position.x, kLocalX + 512 - 3 * 512);
    EXPECT_EQ(Player(kLocal).position.z, kLocalZ + 2 * 512);
    EXPECT_EQ(Player(kLocal).position.level, 1);
    EXPECT_EQ(list.GetRecord(kLocal)->speedType, -1);
    // Far: a teleport that keeps the speed type.
    EXPECT_TRUE(Player(2).teleport);
    EXPECT_EQ(Player(2).position.x, last2.x + 512);
    // Levels wrap at four: player 2 was on level 1, and a change of 3 gives 4, which is level 0.
    EXPECT_EQ(Player(2).position.level, 0);
    EXPECT_EQ(list.GetRecord(2)->speedType, 2);
    // Speed index 0 queues a slow step.
    ASSERT_EQ(Player(3).steps.size(), 2u);
    EXPECT_EQ(Player(3).steps[1].at.x, last3.x + 15 * 512);
    EXPECT_EQ(Player(3).steps[1].at.z, last3.z - 16 * 512);
    EXPECT_EQ(Player(3).steps[1].speedType, -1);
    EXPECT_TRUE(Player(3).steps[1].flag);

    // A far x change of 16383 is one tile to -x.
    const NpcPosition before = Player(3).steps.back().at;
    // 16383 is the largest 14-bit value and is read as a signed -1. Speed index 2 queues the step
    // with speed type 1, where index 0 above gave -1 and set the flag.
    ASSERT_EQ(Send({{3, [](Encoder& e) { e.LocalLongFar(false, 2, 0, 16383, 1); }}}), PlayerUpdate::Result::Applied);
    EXPECT_EQ(Player(3).steps.back().at.x, before.x - 512);
    EXPECT_EQ(Player(3).steps.back().at.z, before.z + 512);
    EXPECT_EQ(Player(3).steps.back().speedType, 1);
    EXPECT_FALSE(Player(3).steps.back().flag);
}

TEST_F(PlayerUpdateTest, PlayersLeaveAndReEnterInOneMessage)
{
    Start();
    Enter();
    // Set on the entity only. The entity made on re-entry can get the 6 back only by way of the
    // list record that the leaving one was saved to.
    Player(3).team = 6;
    // Keeps the old entity alive, so the new one cannot be given the same address and the
    // comparison of pointers below is sound.
    const shared_ptr<game::Player> old = list.Find(3);
    host.log.clear();
    // Type 0 without blocks for the local player's own index reads no further bit (the next
    // player's record follows at once).
    ASSERT_EQ(Send({{kLocal, [](Encoder& e) { e.LocalStill(false); }},
                    {2, [](Encoder& e) { e.LocalLeave(false); }},
                    {3,
                     [](Encoder& e) {
                         e.LocalLeave(true);
                         e.EnterHead(false);
                         e.EnterTail(1, 2, false);
                     }}}),
              PlayerUpdate::Result::Applied);
    EXPECT_NE(list.Find(kLocal), nullptr);
    EXPECT_EQ(list.Find(2), nullptr);
    ASSERT_NE(list.Find(3), nullptr);
    EXPECT_NE(list.Find(3).Get(), old.Get());
    EXPECT_EQ(Player(3).team, 6);
    // The old entity is released before the new one is made for the same index, and the local
    // player is not touched.
    EXPECT_EQ(host.log, (std::vector<std::string>{"release 2", "release 3", "make 3 0"}));
    EXPECT_EQ(Player(3).position.x, (10 * 64 + 1) * 512 + 256);
    EXPECT_EQ(Player(3).position.z, (11 * 64 + 2) * 512 + 256);
    EXPECT_EQ(std::vector<std::int32_t>(list.GetActive().begin(), list.GetActive().end()),
              (std::vector<std::int32_t>{1, 3}));
}

TEST_F(PlayerUpdateTest, ExternalRecordsMoveTheCoarsePosition)
{
    Start();
    others.clear();
    // Players out of view have only a level and a square, and these records change them by
    // wrapping sums. Player 2 goes one level up and one square down in both directions. Player 3
    // gets 10 + 255 = 265, which is 9 modulo 256, and 11 + 250 = 261, which is 5. Player 9 goes
    // from level 2 to 5, which is 1 modulo 4.
    ASSERT_EQ(Send({{2, [](Encoder& e) { e.SquareStep(1, 0); }},
                    {3, [](Encoder& e) { e.SquareJump(3, 2, 255, 250); }},
                    {9, [](Encoder& e) { e.LevelChange(3); }}}),
              PlayerUpdate::Result::Applied);
    const PlayerListRecord& two = *list.GetRecord(2);
    EXPECT_EQ(two.level, 2);
    EXPECT_EQ(two.x, 49);
    EXPECT_EQ(two.z, 59);
    const PlayerListRecord& three = *list.GetRecord(3);
    EXPECT_EQ(three.level, 2);
    EXPECT_EQ(three.x, 9);
    EXPECT_EQ(three.z, 5);
    // The jump's speed value 3 is stored one lower, as in the start message.
    EXPECT_EQ(three.speedType, 2);
    EXPECT_EQ(list.GetRecord(9)->level, 1);

    // A square step off the edge wraps as a jump does.
    list.GetRecord(2)->x = 0;
    ASSERT_EQ(Send({{2, [](Encoder& e) { e.SquareStep(0, 3); }}}), PlayerUpdate::Result::Applied);
    EXPECT_EQ(list.GetRecord(2)->x, 255);
    // None of these records brings a player into view, so the count is unchanged.
    EXPECT_TRUE(list.GetInactive().size() == 2046u);
}

TEST_F(PlayerUpdateTest, SkipRunsCoverTheirCountAndStopAtThePassEnd)
{
    Start();
    // Pass 1 (the local player) and pass 3 (index 9) by hand, then pass 4 with code 0, 1 and 2 runs.
    UpdateEncoder e;
    // A run of 0 skips just the player it stands at. Each pass ends on a whole byte, so the empty
    // second pass still needs its own end.
    e.SkipRun(0);
    e.EndBits();
    e.EndBits();
    e.SkipRun(0);
    e.EndBits();
    // A run covers its own player plus the count: 32 here, which are 2 to 8 and 10 to 34 because 9
    // was read in the pass before.
    e.SkipRun(1, 31);   // 2 .. 34 (9 is in pass 3)
    // 255 more makes 256 players, from 35 to 290.
    e.SkipRun(2, 255);  // 35 .. 290
    e.Updated();
    e.LevelChange(1);   // 291
    // 1755 more makes 1756 players and ends exactly on 2047, so the pass has nothing left over.
    e.SkipRun(3, 1755); // 292 .. 2047
    e.EndBits();
    const std::vector<std::uint8_t> bytes = e.Take();
    auto message = Message(bytes);
    ASSERT_EQ(PlayerUpdate::Decode(list, *message, static_cast<std::int32_t>(bytes.size())),
              PlayerUpdate::Result::Applied);
    // The neighbours 290 and 292 keep level 0, which shows that the runs neither fall short nor
    // reach one player too far.
    EXPECT_EQ(list.GetRecord(291)->level, 1);
    EXPECT_EQ(list.GetRecord(290)->level, 0);
    EXPECT_EQ(list.GetRecord(292)->level, 0);
    EXPECT_TRUE(list.SkippedLastMessage(2047));
    EXPECT_TRUE(list.SkippedLastMessage(290));
    // The updated player has its mark cleared, while those covered by a run are marked as skipped.
    EXPECT_FALSE(list.SkippedLastMessage(291));

    // 2047 more in 11 bits with fewer players left in the pass: the message stops there.
    Start();
    e.SkipRun(0);
    e.EndBits();
    e.EndBits();
    e.SkipRun(0);
    e.EndBits();
    // This run wants 2048 players, but the pass has 2045: the 2046 out of view less player 9.
    e.SkipRun(3, 2047);
    e.EndBits();
    message = Message(e.Take());
    // Copied before decoding, to show that a stopped message leaves the list of players out of
    // view as it was.
    const auto inactive = std::vector<std::int32_t>(list.GetInactive().begin(), list.GetInactive().end());
    ASSERT_EQ(PlayerUpdate::Decode(list, *message, static_cast<std::int32_t>(message->Size())),
              PlayerUpdate::Result::Stopped);
    EXPECT_EQ(message->Position(), message->Size());
    EXPECT_EQ(std::vector<std::int32_t>(list.GetInactive().begin(), list.GetInactive().end()), inactive);
    // The marks of a stopped message are not turned into those of the last one; compare the local
    // player after a complete message, where this mark is clear.
    EXPECT_TRUE(list.SkippedThisMessage(2));
}

TEST_F(PlayerUpdateTest, MalformedMessagesStopCleanly)
{
    Start();
    Enter();
    struct Case {
        const char* what;
        testing::PlayerRecords records;
        std::size_t cut = 0;
        std::int32_t sizeDelta = 0;
    };
    // The cases cover a speed index out of range in both long forms, a payload one byte short, and
    // a stated size one larger than the buffer.
    const Case cases[] = {
        {"speed index 5", {{2, [](Encoder& e) { e.LocalLongNear(false, 5, 0, 1, 1); }}}},
        {"speed index 7, far", {{3, [](Encoder& e) { e.LocalLongFar(false, 7, 0, 1, 1); }}}},
        {"cut short", {{2, [](Encoder& e) { e.LocalStep(false, 1, false); }}}, 1},
        {"payload size differs", {}, 0, 1},
    };
    // The same list goes through all the cases, so each stop has to leave it in a state that the
    // next message can be encoded against.
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        std::vector<std::uint8_t> bytes = EncodePlayerUpdate(list, entry.records);
        bytes.resize(bytes.size() - entry.cut);
        const auto message = Message(bytes);
        const NpcPosition before = Player(2).position;
        EXPECT_EQ(PlayerUpdate::Decode(list, *message, static_cast<std::int32_t>(bytes.size()) + entry.sizeDelta),
                  PlayerUpdate::Result::Stopped);
        // Stopping moves the position to the end, so the rest of the broken message cannot be read
        // as something else.
        EXPECT_EQ(message->Position(), message->Size());
        EXPECT_EQ(Player(2).position.x, before.x);
        EXPECT_EQ(list.GetActive().size(), 3u);
    }

    // A player that left view before the stop leaves the active list, so that the next message
    // still decodes.
    auto bytes = EncodePlayerUpdate(list, {{2, [](Encoder& e) { e.LocalLeave(false); }},
                                           {3, [](Encoder& e) { e.LocalLongNear(false, 6, 0, 0, 0); }}});
    auto stopped = Message(bytes);
    ASSERT_EQ(PlayerUpdate::Decode(list, *stopped, static_cast<std::int32_t>(bytes.size())),
              PlayerUpdate::Result::Stopped);
    // Player 2 had left before the bad speed index stopped the message, and that is not undone.
    // The active list has to be brought up to date even on a stop, or the next message would
    // expect a record for a player with no entity.
    EXPECT_EQ(std::vector<std::int32_t>(list.GetActive().begin(), list.GetActive().end()),
              (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(Send({{3, [](Encoder& e) { e.LocalStep(false, 4, false); }}}), PlayerUpdate::Result::Applied);
    EXPECT_EQ(Player(3).steps.size(), 1u);

    // A long chain of entering records costs no stack.
    std::vector<std::uint8_t> chain = EncodePlayerUpdate(list, {{4, [](Encoder& e) {
                                                                     for (int i = 0; i < 200000; ++i)
                                                                         e.EnterHead(true);
                                                                 }}});
    const auto message = Message(chain);
    // The heads are never followed by a tail, so the payload runs out and the message stops. A
    // decoder calling itself for each of the 200000 heads could exhaust the stack, so this must
    // stay a loop.
    EXPECT_EQ(PlayerUpdate::Decode(list, *message, static_cast<std::int32_t>(chain.size())),
              PlayerUpdate::Result::Stopped);
    EXPECT_EQ(message->Position(), message->Size());
}

TEST(PlayerRecordTest, SaveAndRestoreHandTheStateOver)
{
    RecordingPlayer player(5, 0, nullptr);
    player.position = {1, 70000.0f, 0.0f, 40000.0f};
    // Makes the last queued step differ from the position in both level and square, so the test
    // can tell which of them is saved.
    player.AddRouteStep({2, 70000.0f, 0.0f, 65536.0f}, &MoveSpeed::Slow, false);
    player.mapMark = 2;
    player.groupMember = 1;
    player.friendMark = 1;
    player.team = 9;
    player.facingAngle = 1.5f;
    player.facing.Set(300, 1);
    PlayerListRecord record;
    player.SaveToListRecord(record);
    // Level 2 is the queued step's; the entity itself stands on level 1.
    EXPECT_EQ(record.level, 2);
    EXPECT_EQ(record.x, 2);
    // A square is 64 * 512 = 32768 units wide, so the step's z of 65536 is in square 2. The
    // entity's own z of 40000 would give 1.
    EXPECT_EQ(record.z, 2);
    EXPECT_EQ(record.mapMark, 2);
    EXPECT_EQ(record.groupMember, 1);
    EXPECT_EQ(record.friendMark, 1);
    EXPECT_EQ(record.team, 9);
    EXPECT_EQ(record.facing, 1.5f);
    // The kind stands above the low 16 bits: 1 << 16 | 300, and 300 is 0x12c.
    EXPECT_EQ(record.faceTarget, 0x01012c);

    // A size-2 player comes back on its tile's centre with what the record kept, its head icons
    // decoded from the saved block.
    record.savedHeadIcons = {0x01, 7, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 4};
    RecordingPlayer back(5, 0, nullptr);
    // The size must be set before restoring, since it decides where the centre lies.
    back.size = 2;
    back.RestoreFromListRecord(record, 10, 20, 77, 1000);
    // Tile 10 begins at 5120, and half of a two-tile width is another 512. A player of size 1
    // would stand at 5376.
    EXPECT_EQ(back.position.x, 5632.0f);
    EXPECT_EQ(back.position.z, 10752.0f);
    EXPECT_EQ(back.position.level, 2);
    EXPECT_EQ(back.placedCycle, 77);
    EXPECT_FALSE(back.teleport);
    EXPECT_EQ(back.facingAngle, 1.5f);
    EXPECT_EQ(back.team, 9);
    EXPECT_EQ(back.mapMark, 2);
    EXPECT_EQ(back.facing.GetTargetId(), 300);
    EXPECT_EQ(back.facing.GetTargetKind(), 1);
    EXPECT_EQ(back.headIcons[0].iconIndex, 7);
    EXPECT_EQ(back.headIcons[0].setId, 9);
    EXPECT_EQ(back.headIcons[0].value, 4);

    // Face target types 255 and 127 clear it; others leave it.
    for (const std::int32_t type : {255, 127}) {
        // Given a target again on each turn, so that the cleared state comes from this type and
        // not from the one before.
        back.facing.Set(12, 2);
        record.faceTarget = type << 16 | 40;
        back.RestoreFromListRecord(record, 0, 0, 0, 0);
        EXPECT_EQ(back.facing.GetTargetId(), -1) << type;
        EXPECT_EQ(back.facing.GetTargetKind(), EntityRef::kNone) << type;
    }
    back.facing.Set(12, 2);
    record.faceTarget = 3 << 16 | 40;
    back.RestoreFromListRecord(record, 0, 0, 0, 0);
    // Target 12 from the line above the restore survives; the 40 in the record is not taken.
    EXPECT_EQ(back.facing.GetTargetId(), 12);
}

// The ambient sound by the current sequence: none playing or a flagged layer 0, the run family 3,
// the slow family 1, anything else (the walk too) 2.
TEST(PlayerAmbientSoundTest, TheCurrentSequencePicksTheSound)
{
    // The movement set is filled through its own decoder, one opcode at a time, so the families
    // below rest on the same fields the client reads.
    config::MovementAnimType set(nullptr, 1);
    // Opcodes: 6 run, 49 the second run turn, 2 slow, 51 the second walk turn.
    for (const auto& [opcode, id] : {std::pair<std::uint8_t, std::uint8_t>{6, 30}, {49, 31}, {2, 40}, {51, 50}}) {
        // The id takes two bytes with the high one first, so {0, 30} is sequence 30.
        const std::uint8_t bytes[2] = {0, id};
        io::ByteReader reader(bytes, sizeof bytes);
        set.Decode(reader, opcode);
    }
    // Checks two of the decoded fields first, so that a wrong opcode shows up here and not as a
    // wrong sound.
    ASSERT_EQ(set.GetRunTurnB(), 31);
    ASSERT_EQ(set.GetSlowForward(), 40);
    struct Case {
        std::int32_t sequence;
        bool flag;
        std::int32_t sound;
    };
    // Sequence 30 appears with and without the flag: the flag wins and gives 0, otherwise it is a
    // run and gives 3. Sequence 99 is in no family and gets 2, just like the walk turn 50.
    for (const Case& c : {Case{-1, false, 0}, Case{30, true, 0}, Case{30, false, 3}, Case{31, false, 3},
                          Case{40, false, 1}, Case{50, false, 2}, Case{99, false, 2}})
        EXPECT_EQ(ChooseAmbientSound(set, c.sequence, c.flag), c.sound) << c.sequence << " " << c.flag;
}

TEST(PlayerDrawPriorityTest, WeighsThePlayerAndTheRequest)
{
    struct Case {
        const char* what;
        DrawPriorityInputs player;
        DrawPriorityRequest request;
        std::int32_t expected;
    };
    // The defaults are the reference case, and the variants below differ from it in the fields
    // they name.
    const DrawPriorityInputs plain;
    DrawPriorityInputs hidden;
    hidden.hidden = true;
    DrawPriorityInputs everything{false, true, false, true, 1, true, true};
    DrawPriorityInputs stackedLarge;
    stackedLarge.stackedHidden = true;
    stackedLarge.size = 5;
    DrawPriorityInputs huge;
    huge.size = -20000;
    // The expected values are written as sums to show the separate shares. A request value adds 32
    // for each unit to a base of 288: 0 gives 288, 3 gives 384 and 7 gives 512. The plain player
    // comes to 306, while a player that is stacked out of sight loses the 16.
    const Case cases[] = {
        {"hidden", hidden, {true, true, 5}, -1},
        {"second flag", everything, {false, true, 0}, 0x7fff},
        {"plain", plain, {}, 1 + 1 + 16 + 288},
        {"request value", plain, {false, false, 3}, 1 + 1 + 16 + 384},
        {"stacked, size 5", stackedLarge, {}, 1 + 0 + 288},
        {"everything", everything, {true, false, 7}, 1 + 2048 + 1 + 2 + 16 + 512 + 16 + 2047},
        {"clamped", huge, {}, 32767},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(PlayerDrawPriority(entry.player, entry.request), entry.expected) << entry.what;
    // As an unsigned 16-bit number the -1 of a hidden player becomes 65535, above the 32767 that a
    // visible one can reach.
    EXPECT_EQ(static_cast<std::uint16_t>(PlayerDrawPriority(hidden, {})), 65535);
}

TEST_F(PlayerUpdateTest, ExtraEntitiesKeepIndexOrder)
{
    // Without permission to create, an unknown index gives null and the host is not asked.
    EXPECT_EQ(list.GetOrCreate(7, false), nullptr);
    const auto seven = list.GetOrCreate(7, true);
    const auto three = list.GetOrCreate(3, true);
    list.GetOrCreate(5, true);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(list.GetOrCreate(7, false).Get(), seven.Get());
    EXPECT_EQ(list.GetOrCreate(3, true).Get(), three.Get());
    // Three makes in the order of the requests: the repeated calls for 7 and 3 returned the
    // players that were there.
    EXPECT_EQ(host.log, (std::vector<std::string>{"make 7 0", "make 3 0", "make 5 0"}));
    // 0 and 2048 lie just outside the valid indexes 1 to 2047, so they give null even when
    // creating is allowed.
    EXPECT_EQ(list.GetOrCreate(0, true), nullptr);
    EXPECT_EQ(list.GetOrCreate(2048, true), nullptr);
    // The appearance messages' extra players by key, -2 to -257, before the indexes.
    EXPECT_EQ(list.GetOrCreate(-1, true), nullptr);
    EXPECT_EQ(list.GetOrCreate(-258, true), nullptr);
    const auto keyed = list.GetOrCreate(-257, true);
    ASSERT_NE(keyed, nullptr);
    ASSERT_NE(list.GetOrCreate(-2, true), nullptr);
    EXPECT_EQ(list.GetOrCreate(-257, false).Get(), keyed.Get());
    list.RemoveExtra(-257);
    // There is no player under -3, and removing it changes nothing for the others.
    list.RemoveExtra(-3);
    EXPECT_EQ(list.GetOrCreate(-257, false), nullptr);
    EXPECT_NE(list.GetOrCreate(-2, false), nullptr);
    EXPECT_EQ(list.GetOrCreate(7, false).Get(), seven.Get());
    // The kind 2 stands above the 16 bits of the index.
    EXPECT_EQ(seven->GetEntityRef().ToNumber(), 0x020007u);
    EXPECT_EQ(list.GetOrCreate(5, false)->GetEntityRef().ToNumber(), 0x020005u);
    // Resetting drops the extra players too, so index 7 is unknown again.
    list.Reset();
    EXPECT_EQ(list.GetOrCreate(7, false), nullptr);
}

TEST_F(PlayerUpdateTest, ClearTakesEveryPlayerOutOfTheScene)
{
    Start();
    Enter();
    // Clears the lines written while entering, so the comparison sees just the releases.
    host.log.clear();
    list.Clear();
    EXPECT_EQ(host.log, (std::vector<std::string>{"release 1", "release 2", "release 3"}));
    EXPECT_TRUE(list.GetActive().empty());
    // The records go as well, so a new start message is needed before the list can be used again.
    EXPECT_TRUE(list.GetInactive().empty());
    EXPECT_EQ(list.GetRecord(2), nullptr);
}


// Records of players 1 (local, still) and 2 (in view, still), both with blocks.
testing::PlayerRecords BothWithBlocks()
{
    return {{kLocal, [](Encoder& e) { e.LocalStill(true); }}, {2, [](Encoder& e) { e.LocalStill(true); }}};
}

// The head-icon block of one slot 0 record (icon 4 of set 12, value 7).
const std::vector<std::uint8_t> kHeadIcons{0x01, 4, 0, 12, 0, 0, 0, 0, 0, 0, 0, 7};

TEST_F(PlayerUpdateTest, MasksAndChatReachTheirPlayers)
{
    // The blocks follow in the order of the block list: the local player's first, then player 2's.
    Start();
    Enter();
    // A mask of 0x40 then 0x00 selects no block; open chat from the local player also goes to the
    // chat history, from another player only over its head; flagged chat with flag 1 goes to the
    // history for anyone. The text is escaped either way.
    ASSERT_EQ(SendWithBlocks(BothWithBlocks(),
                             [](Encoder& e) {
                                 // Bit 0x40 says that the mask goes on in a second byte, without
                                 // which 0x100 could not be sent; 0x4000 does the same for the
                                 // third.
                                 e.BeginPlayer(0x40 | 0x100);
                                 e.String("a<b");
                                 e.BeginPlayer(0x40 | 0x100 | 0x4000 | 0x100000);
                                 e.String("hi");
                                 e.PlayerBlock(20);
                                 e.String("<col>x");
                                 e.S8(1);
                             }),
              PlayerUpdate::Result::Applied);
    EXPECT_EQ(Player(kLocal).overheadText, "a<lt>b");
    // Player 2 sent two texts, and the flagged one, read last, replaces "hi" over its head.
    EXPECT_EQ(Player(2).overheadText, "<lt>col<gt>x");
    // Two entries, the local player's and the flagged one; "hi" is open chat from another player
    // and stays out.
    ASSERT_EQ(host.chat.size(), 2u);
    EXPECT_EQ(host.chat[0].text, "a<lt>b");
    EXPECT_EQ(host.chat[0].flags, 0);
    EXPECT_EQ(host.chat[1].text, "<lt>col<gt>x");
    EXPECT_EQ(host.chat[1].flags, 1);

    host.chat.clear();
    ASSERT_EQ(SendWithBlocks({{2, [](Encoder& e) { e.LocalStill(true); }}},
                             [](Encoder& e) { e.BeginPlayer(0x40); }),
              PlayerUpdate::Result::Applied);
    EXPECT_TRUE(host.chat.empty());
}

TEST_F(PlayerUpdateTest, BlocksWriteThePlayer)
{
    Start();
    Enter();
    // Player 2 starts with variables 5 and 6 and the local player with 5, so the merging and the
    // replacing block leave different results.
    Player(2).variables.SetById(5, Variant(std::int32_t{1}));
    Player(2).variables.SetById(6, Variant(std::int32_t{2}));
    Player(kLocal).variables.SetById(5, Variant(std::int32_t{1}));
    ASSERT_EQ(SendWithBlocks(
                  BothWithBlocks(),
                  [](Encoder& e) {
                      // Local: variables replaced (21), group member, map mark.
                      e.BeginPlayer(0x40 | 0x4000 | 0x200000 | 0x80000 | 0x200);
                      e.PlayerBlock(21);
                      // Sets variable 9 to 3, the value being written in four bytes with the high
                      // one first.
                      e.U16(0), e.U8(1), e.S8(0), e.U16(9), e.U8(0), e.U8(0), e.U8(0), e.U8(3);
                      e.PlayerBlock(19);
                      e.S8(1);
                      e.PlayerBlock(9);
                      e.S8(2);
                      // Player 2: variables merged (18), sequences (4), spot animations (25)
                      // with a plain start count of 0x80, tint (16).
                      e.BeginPlayer(0x10 | 0x40 | 0x4000 | 0x800000 | 0x40000 | 0x2000000 | 0x10000);
                      e.PlayerBlock(18);
                      e.U16(0), e.U8(1), e.S8(0), e.U16(6), e.U8(0), e.U8(0), e.U8(0), e.U8(9);
                      e.PlayerBlock(16);
                      // The amount 64 is half of the full 128, hence the 0.5 below. The start of 2
                      // counts from the host's current cycle.
                      e.S8(0), e.S8(0), e.S8(0), e.S8(64), e.S16(2), e.S16(5);
                      e.PlayerBlock(4);
                      // Four sequence ids, of which only the first is used, then the delay of 3.
                      e.SmartId(11), e.SmartId(-1), e.SmartId(-1), e.SmartId(-1), e.S8(3);
                      e.PlayerBlock(25);
                      // 0x80 is the first count that would turn negative in a signed byte; read
                      // correctly it means 128 entries.
                      e.U8(0), e.U8(0x80);
                      const auto kinds = e.Kinds();
                      for (int i = 0; i < 0x80; ++i) {
                          // Every entry is written from the same state, the one that stood right
                          // after the count, so it is restored at the head of each turn.
                          e.SetKinds(kinds);
                          e.S8(i & 7), e.S16(40), e.S32(0), e.S8(0), e.S24(0);
                      }
                  }),
              PlayerUpdate::Result::Applied);
    // Replacing removes the old variable 5 and leaves only 9.
    EXPECT_EQ(Player(kLocal).variables.GetSize(), 1u);
    ASSERT_NE(Player(kLocal).variables.Find(9), nullptr);
    EXPECT_EQ(*Player(kLocal).variables.Find(9), Variant(std::int32_t{3}));
    EXPECT_EQ(Player(kLocal).groupMember, 1);
    EXPECT_EQ(Player(kLocal).mapMark, 2);
    // Merging writes 6 anew, from 2 to 9, and keeps 5, which the block did not mention.
    EXPECT_EQ(Player(2).variables.GetSize(), 2u);
    ASSERT_NE(Player(2).variables.Find(6), nullptr);
    ASSERT_NE(Player(2).variables.Find(5), nullptr);
    EXPECT_EQ(*Player(2).variables.Find(6), Variant(std::int32_t{9}));
    EXPECT_EQ(*Player(2).variables.Find(5), Variant(std::int32_t{1}));
    // Without an appearance object the sequence waits.
    EXPECT_EQ(Player(2).sequenceStarts, 0);
    // The request is stored whole, with its ids, delay and restart flag, so that it can be played
    // once an appearance has been applied.
    ASSERT_TRUE(Player(2).deferredSequence);
    EXPECT_EQ(Player(2).deferredSequence->ids, (std::array<std::int32_t, 4>{11, -1, -1, -1}));
    EXPECT_EQ(Player(2).deferredSequence->delay, 3);
    EXPECT_FALSE(Player(2).deferredSequence->restart);
    EXPECT_FLOAT_EQ(Player(2).tint.amount, 0.5f);
    EXPECT_EQ(Player(2).tint.startCycle, host.cycle + 2);
    ASSERT_EQ(host.spotAnims.size(), 128u);
    EXPECT_EQ(host.spotAnims[127].player, 2);
    EXPECT_EQ(host.spotAnims[127].request.id, 40);
    // The request notes that the player had no appearance when it was made.
    EXPECT_TRUE(host.spotAnims[127].request.noAppearance);
}

TEST_F(PlayerUpdateTest, SavedBlocksComeBackWithThePlayer)
{
    Start();
    Enter();
    ASSERT_EQ(SendWithBlocks({{2, [](Encoder& e) { e.LocalStill(true); }}},
                             [](Encoder& e) {
                                 // Head icons (11), attachments (24), appearance (2).
                                 e.BeginPlayer(0x04 | 0x40 | 0x800 | 0x4000 | 0x800000 | 0x1000000);
                                 e.PlayerBlock(11);
                                 e.S8(static_cast<std::uint32_t>(kHeadIcons.size()));
                                 e.Bytes(kHeadIcons);
                                 e.PlayerBlock(24);
                                 // One attachment in slot 3 with id 77; the 100 at the end is its
                                 // x offset and shows up in the transform below.
                                 e.S8(1), e.S16(0x400 | 0x01), e.S16(3), e.S32(77), e.S32(100);
                                 e.PlayerBlock(2);
                                 e.S8(3);
                                 e.Bytes({1, 2, 3});
                             }),
              PlayerUpdate::Result::Applied);
    EXPECT_EQ(Player(2).headIcons[0].iconIndex, 4);
    ASSERT_NE(Player(2).attachments, nullptr);
    EXPECT_EQ(Player(2).attachments->GetSlots().at(3).id, 77u);
    // No appearance definitions are set on the host in this test, and the three bytes are expected
    // back in the record just as they were sent.
    EXPECT_EQ(list.GetRecord(2)->savedAppearance, (std::vector<std::uint8_t>{1, 2, 3}));

    // A head-icon length of 0 reads nothing and keeps the saved block.
    ASSERT_EQ(SendWithBlocks({{2, [](Encoder& e) { e.LocalStill(true); }}},
                             [](Encoder& e) {
                                 e.BeginPlayer(0x40 | 0x800);
                                 e.PlayerBlock(11);
                                 e.S8(0);
                             }),
              PlayerUpdate::Result::Applied);
    EXPECT_EQ(list.GetRecord(2)->savedHeadIcons, kHeadIcons);

    // Out of view and back: the new entity gets the icons and attachments from the record.
    ASSERT_EQ(Send({{2, [](Encoder& e) { e.LocalLeave(false); }}}), PlayerUpdate::Result::Applied);
    ASSERT_EQ(list.Find(2), nullptr);
    // Player 2 comes back without blocks, so whatever it wears now can only have come from the
    // record.
    ASSERT_EQ(Send({{2,
                     [](Encoder& e) {
                         e.EnterHead(false);
                         e.EnterTail(5, 5, false);
                     }}}),
              PlayerUpdate::Result::Applied);
    EXPECT_EQ(Player(2).headIcons[0].iconIndex, 4);
    ASSERT_NE(Player(2).attachments, nullptr);
    EXPECT_EQ(Player(2).attachments->GetSlots().at(3).id, 77u);
    EXPECT_FLOAT_EQ(Player(2).attachments->GetSlots().at(3).transform[3][0], 100.0f);
}

TEST_F(PlayerUpdateTest, MalformedBlocksStopTheMessage)
{
    Start();
    Enter();
    // Cut inside player 2's chat string: the local player's blocks stand, the message ends at the
    // payload's end.
    auto blocks = [](Encoder& e) {
        e.BeginPlayer(0x40 | 0x100);
        e.String("one");
        e.BeginPlayer(0x40 | 0x100);
        e.String("two");
    };
    // The cut takes the end mark of "two", so that string never ends. Player 2 must not get a
    // partial text, while the local player's finished blocks are kept.
    EXPECT_EQ(SendWithBlocks(BothWithBlocks(), blocks, 1), PlayerUpdate::Result::Stopped);
    EXPECT_EQ(Player(kLocal).overheadText, "one");
    EXPECT_EQ(Player(2).overheadText, "");
    // A variable type without a value decoder stops it too.
    EXPECT_EQ(SendWithBlocks({{2, [](Encoder& e) { e.LocalStill(true); }}},
                             [](Encoder& e) {
                                 // The mask reaches into the third byte to select block 18, the
                                 // merging of variables.
                                 e.BeginPlayer(0x40 | 0x4000 | 0x40000);
                                 e.PlayerBlock(18);
                                 // Type 9 has no value decoder, so the length of the value is
                                 // unknown and nothing after it could be read at the right place.
                                 e.U16(0), e.U8(1), e.S8(9), e.U16(6), e.U8(0);
                             }),
              PlayerUpdate::Result::Stopped);
    // A listed player the client could make no entity for: its blocks and the rest are passed
    // over, the message stands.
    host.refuseIndex = 30;
    // Player 2 comes first in the block list, so its text is read before the decoder meets index
    // 30, for which the host makes no entity.
    EXPECT_EQ(SendWithBlocks({{2, [](Encoder& e) { e.LocalStill(true); }},
                              {30,
                               [](Encoder& e) {
                                   e.EnterHead(false);
                                   e.EnterTail(1, 1, true);
                               }}},
                             [](Encoder& e) {
                                 e.BeginPlayer(0x40 | 0x100);
                                 e.String("first");
                                 e.BeginPlayer(0x40 | 0x100);
                                 e.String("lost");
                             }),
              PlayerUpdate::Result::Applied);
    // The text written for index 30 must not end up with player 2.
    EXPECT_EQ(Player(2).overheadText, "first");
    EXPECT_EQ(list.Find(30), nullptr);
    // The next whole message reads as before.
    EXPECT_EQ(SendWithBlocks({{2, [](Encoder& e) { e.LocalStill(true); }}},
                             [](Encoder& e) {
                                 e.BeginPlayer(0x40 | 0x100);
                                 e.String("two");
                             }),
              PlayerUpdate::Result::Applied);
    EXPECT_EQ(Player(2).overheadText, "two");
}


TEST_F(PlayerUpdateTest, AppearanceBlocksDecodeOrKeepThePrevious)
{
    Start();
    Enter();
    testing::FakeAppearanceDefinitions definitions;
    // With definitions set, the host can have appearance blocks decoded in this test.
    host.definitions = &definitions;
    const std::vector<std::uint8_t>& block = kAnnAppearanceBlock;
    auto send = [&](std::int32_t index, const std::vector<std::uint8_t>& bytes) { return SendAppearance(index, bytes); };
    ASSERT_EQ(send(2, block), PlayerUpdate::Result::Applied);
    EXPECT_EQ(Player(2).name, "Ann");
    EXPECT_EQ(Player(2).size, 2);
    EXPECT_EQ(Player(2).combatLevel, 90);
    EXPECT_TRUE(Player(2).hasAmbientSounds);
    EXPECT_EQ(Player(2).soundIds[0], 5);
    // The name, size and level go to the player at once, but the body waits here until
    // ApplyPendingAppearance is called.
    ASSERT_NE(Player(2).pendingAppearance, nullptr);
    EXPECT_EQ(Player(2).pendingAppearance->body.baseAnimationSet, 9);
    EXPECT_EQ(list.GetRecord(2)->savedAppearance, block);
    // Player 2 is not the local player, so its name is not stored.
    EXPECT_TRUE(host.storedNames.empty());

    // A block whose fields run past its length is dropped: the player and the record keep the
    // previous one, and the message goes on.
    std::vector<std::uint8_t> cut(block.begin(), block.end() - 3);
    // Applied, although the block was unusable: its stated length says where the message goes on.
    ASSERT_EQ(send(2, cut), PlayerUpdate::Result::Applied);
    EXPECT_EQ(Player(2).name, "Ann");
    EXPECT_EQ(Player(2).pendingAppearance->body.baseAnimationSet, 9);
    EXPECT_EQ(list.GetRecord(2)->savedAppearance, block);

    // The local player's name is stored for the login screens.
    ASSERT_EQ(send(kLocal, block), PlayerUpdate::Result::Applied);
    EXPECT_EQ(host.storedNames, (std::vector<std::string>{"Ann"}));
}

TEST_F(PlayerUpdateTest, AnAppearanceWaitsForItsSequenceGroup)
{
    // Set before Start, because players get the context when the host makes them.
    host.playerContext = &groupedContext;
    SequenceGroupRegistry& groups = groupedContext.groups;
    Start();
    Enter();
    testing::FakeAppearanceDefinitions definitions;
    host.definitions = &definitions;
    RecordingPlayer& player = Player(2);

    // Sent in the group the server is still filling: body and deferred sequence wait for its step.
    groups.counter = 7;
    // The generation is the group that an arriving appearance is put in; equal to the counter, it
    // names the group still open.
    host.generation = 7;
    ASSERT_EQ(SendAppearance(2, kAnnAppearanceBlock), PlayerUpdate::Result::Applied);
    // Asked for in the same group 7 and before there is an appearance, so the sequence is kept for
    // later.
    player.PlaySequence({4, -1, -1, -1}, 0, false, host.cycle, 7);
    EXPECT_EQ(player.name, "Ann") << "the player's fields apply at once";
    EXPECT_EQ(player.GetAppearanceGroup(), 7u);
    // Applying is allowed by the second argument, but group 7 is not done, so the call changes
    // nothing and may be made again.
    list.ApplyPendingAppearance(player, true);
    EXPECT_NE(player.pendingAppearance, nullptr);
    EXPECT_FALSE(player.HasAppearance());
    EXPECT_EQ(player.sequenceStarts, 0);

    // The registry's step finishes group 7. The body still needs the next ApplyPendingAppearance
    // call to take effect, and that call also starts the waiting sequence.
    groups.OnSequenceGroupTick();
    host.log.clear();
    list.ApplyPendingAppearance(player, true);
    EXPECT_EQ(player.pendingAppearance, nullptr);
    EXPECT_TRUE(player.HasAppearance());
    EXPECT_EQ(player.sequenceStarts, 1);
    EXPECT_EQ(host.log, (std::vector<std::string>{"appearance group 7 done for 2"}));
    EXPECT_EQ(groups.GetGroupCount(), 0u) << "an applied appearance leaves its group";

    // A later block replaces the waiting one in its group; the player's end lets the group go.
    host.generation = 8;
    // Puts an appearance in group 8, which the one sent below for group 9 has to replace.
    ASSERT_EQ(SendAppearance(2, kAnnAppearanceBlock), PlayerUpdate::Result::Applied);
    host.generation = 9;
    groups.counter = 9;
    ASSERT_EQ(SendAppearance(2, kAnnAppearanceBlock), PlayerUpdate::Result::Applied);
    // One group is left, and it is 9: the replaced appearance took itself out of 8. Had it stayed,
    // it would hold the newer group back with nothing left to apply.
    ASSERT_EQ(groups.GetGroupCount(), 1u);
    EXPECT_EQ(groups.GetGroups().front().id, 9);
    // Clearing the list ends the player with its appearance still waiting, and its place in group
    // 9 has to go with it.
    list.Clear();
    EXPECT_EQ(groups.GetGroupCount(), 0u);
}

TEST_F(PlayerUpdateTest, AReturningPlayerTakesItsSavedLookWithoutWaiting)
{
    host.playerContext = &groupedContext;
    Start();
    Enter();
    testing::FakeAppearanceDefinitions definitions;
    host.definitions = &definitions;
    ASSERT_EQ(SendAppearance(2, kAnnAppearanceBlock), PlayerUpdate::Result::Applied);
    // From here on a newly sent appearance would join group 7, so the look restored below would
    // have to wait if it were treated as one.
    groupedContext.groups.counter = 7;
    host.generation = 7;
    ASSERT_EQ(Send({{2, [](Encoder& e) { e.LocalLeave(false); }}}), PlayerUpdate::Result::Applied);
    ASSERT_EQ(Send({{2,
                     [](Encoder& e) {
                         e.EnterHead(false);
                         e.EnterTail(5, 5, false);
                     }}}),
              PlayerUpdate::Result::Applied);
    RecordingPlayer& player = Player(2);
    EXPECT_EQ(player.name, "Ann");
    // Its saved size (2 tiles) places it: the centre of its 2 x 2 tiles.
    EXPECT_EQ(static_cast<std::int32_t>(player.position.x) % 512, 0);
    // Group 0 means no group: the look comes from the record and not from the server's current
    // step.
    EXPECT_EQ(player.GetAppearanceGroup(), 0u);
    // One call is enough, although the registry has made no step since the player came back.
    list.ApplyPendingAppearance(player, true);
    EXPECT_TRUE(player.HasAppearance());
    EXPECT_EQ(groupedContext.groups.GetGroupCount(), 0u);
}

TEST_F(PlayerUpdateTest, AppearancesOutsideAGroupApplyAtOnce)
{
    host.playerContext = &groupedContext;
    SequenceGroupRegistry& groups = groupedContext.groups;
    Start();
    Enter();
    testing::FakeAppearanceDefinitions definitions;
    host.definitions = &definitions;
    struct Case {
        std::int32_t cycle, generation;
        std::uint32_t counter;
        const char* why;
    };
    // In the last case generation 2 is 5 behind counter 7, which is more than the 4 allowed, so
    // the appearance is treated as one without a group.
    for (const Case& c : {Case{100, 0, 7, "generation 0: no group"}, Case{0, 7, 7, "cycle 0: no group"},
                          Case{100, 2, 7, "more than 4 behind the counter"}}) {
        groups.counter = c.counter;
        host.cycle = c.cycle;
        host.generation = c.generation;
        // A new appearance is sent on each turn, so there is a pending one to apply and no case
        // passes on the result of the one before.
        ASSERT_EQ(SendAppearance(2, kAnnAppearanceBlock), PlayerUpdate::Result::Applied) << c.why;
        list.ApplyPendingAppearance(Player(2), true);
        EXPECT_EQ(Player(2).pendingAppearance, nullptr) << c.why;
        EXPECT_EQ(groups.GetGroupCount(), 0u) << c.why;
    }
}


// Players 10 to 49 enter view on tiles 10 to 49 of row 0 and stand on screen.
class PlayerListPassTest : public PlayerUpdateTest {
protected:
    // The records of these indexes are at their defaults, square 0, so the tile in the square is
    // also the tile in the world: player 10 stands at x 5376 and player 49 at 25344.
    void EnterForty()
    {
        Start();
        testing::PlayerRecords records;
        for (std::int32_t index = 10; index <= 49; ++index) {
            // The index is captured by value, because the writer runs later, when Send encodes the
            // records.
            records[index] = [index](Encoder& e) {
                e.EnterHead(false);
                e.EnterTail(static_cast<std::uint32_t>(index), 0, false);
            };
        }
        ASSERT_EQ(Send(records), PlayerUpdate::Result::Applied);
        // The passes treat a player with priority 1 as shown; tests that need one off screen set
        // it to -1.
        Player(kLocal).stackPriority = 1;
        for (std::int32_t index = 10; index <= 49; ++index)
            Player(index).stackPriority = 1;
        // x and y to -1..1 over 60,000 fine units, z over 120,000.
        const float rows[4][4] = {{1 / 60000.0f, 0, 0, 0}, {0, 1 / 60000.0f, 0, 0}, {0, 0, 1 / 120000.0f, 0}, {0, 0, 0, 1}};
        // With this projection player 49 is at 25344 / 60000, about 0.42, to the right of the
        // centre, so the higher the index, the farther out the player.
        list.SetViewProjection(rows);
    }
};

TEST_F(PlayerListPassTest, TheBudgetHoldsOwnLooksForASecondThenShowsThePlaceholder)
{
    EnterForty();
    // Gives the forty players a look of their own together with the record it was made from; the
    // record is what a look is rebuilt from later.
    for (std::int32_t index = 10; index <= 49; ++index) {
        Player(index).appearance = host.MakeAppearance();
        Player(index).appliedAppearance = std::make_unique<AppearanceRecord>();
    }
    list.SetAppearanceBudget(40, true);
    // The tick does the sorting, and the budget call after it goes by that order, so this order of
    // calls has to be kept.
    list.Tick(1, true);
    ASSERT_EQ(list.GetSorted().size(), 41u);
    // Nearest the screen centre first: the tiles in order, the local player (no priority) last.
    EXPECT_EQ(list.GetSorted()[0], 10);
    EXPECT_EQ(list.GetSorted()[39], 49);
    // With room for all forty, this notes 10000 as the last time they were within the budget.
    list.UpdateAppearanceBudget(10000);

    // Ten players too many now: 40 to 49, the farthest from the centre.
    list.SetAppearanceBudget(30, true);
    list.Tick(2, true);
    // 500 after the last time within the budget, which is less than a second, so the own looks are
    // still held.
    list.UpdateAppearanceBudget(10500);
    // The placeholder is one shared object, so comparing addresses tells who wears it.
    auto placeholders = [&] {
        std::vector<std::int32_t> out;
        for (std::int32_t index = 10; index <= 49; ++index)
            if (Player(index).appearance.Get() == list.EnsurePlaceholderAppearance().Get())
                out.push_back(index);
        return out;
    };
    EXPECT_TRUE(placeholders().empty());
    // 1001 after the time noted above, so the ten players over the budget change to the
    // placeholder together.
    list.UpdateAppearanceBudget(11001);
    EXPECT_EQ(placeholders(), (std::vector<std::int32_t>{40, 41, 42, 43, 44, 45, 46, 47, 48, 49}));
    EXPECT_EQ(Player(49).movementSet, 2699);
    const std::vector<AppearanceSlot>& slots = list.EnsurePlaceholderAppearance()->GetSlots();
    ASSERT_EQ(slots.size(), 19u);
    EXPECT_EQ(slots[0].kit, 969);
    EXPECT_EQ(slots[4].kit, 968);
    EXPECT_EQ(slots[9].kit, 966);
    EXPECT_EQ(slots[7].kit, 967);
    EXPECT_EQ(slots[10].kit, 965);
    EXPECT_EQ(slots[1].kit, -1);

    // Back within the budget they rebuild their own look from their applied records.
    list.SetAppearanceBudget(40, true);
    list.Tick(3, true);
    const std::int32_t made = host.appearancesMade;
    list.UpdateAppearanceBudget(12000);
    EXPECT_TRUE(placeholders().empty());
    // Exactly ten new looks: the thirty players who kept their own are not rebuilt.
    EXPECT_EQ(host.appearancesMade, made + 10);
    EXPECT_TRUE(Player(49).HasAppearance());
}

// The per-tick pass runs only while both the budget option and the client-wide switch are on.
TEST_F(PlayerListPassTest, TheLimitSwitchAndTheBudgetOptionBothGateThePass)
{
    EnterForty();
    // The switch is static and shared by all lists, so the test first makes sure that it starts
    // out on.
    ASSERT_TRUE(PlayerList::IsLimitSwitchOn());
    struct Case {
        bool option;
        bool limitSwitch;
        std::size_t sorted;
    };
    // The case with both on comes last, which also leaves the static switch on for the tests that
    // follow.
    for (const Case& c : {Case{true, false, 0}, Case{false, true, 0}, Case{true, true, 41}}) {
        SCOPED_TRACE(::testing::Message() << c.option << c.limitSwitch);
        list.SetAppearanceBudget(40, c.option);
        PlayerList::SetLimitSwitch(c.limitSwitch);
        list.Tick(1, true);
        EXPECT_EQ(list.GetSorted().size(), c.sorted);
    }
}

// Without the budget's pass every player lets go of the placeholder; the local player and the
// players on screen apply their pending looks, the others keep them pending.
TEST_F(PlayerListPassTest, TheFrameStepWithoutTheBudgetAppliesTheLooksOfShownAndLocalPlayers)
{
    EnterForty();
    list.SetAppearanceBudget(40, false);
    // Puts the local player off screen, to show that its look is applied regardless.
    Player(kLocal).stackPriority = -1;
    Player(kLocal).pendingAppearance = std::make_unique<AppearanceRecord>();
    // Player 10 is shown and wears the placeholder, so it has to be given its own look again from
    // the applied record.
    list.UsePlaceholderAppearance(Player(10));
    Player(10).appliedAppearance = std::make_unique<AppearanceRecord>();
    // Player 11 is off screen: it must let go of the placeholder but not build its pending look,
    // which leaves it without an appearance.
    Player(11).stackPriority = -1;
    list.UsePlaceholderAppearance(Player(11));
    Player(11).pendingAppearance = std::make_unique<AppearanceRecord>();
    // Being hidden in a stack counts as not shown, even though the priority of player 12 is still
    // 1.
    Player(12).stackedHidden = true;
    Player(12).pendingAppearance = std::make_unique<AppearanceRecord>();
    Player(13).pendingAppearance = std::make_unique<AppearanceRecord>();
    const std::int32_t made = host.appearancesMade;
    list.UpdateFrame(5000);
    EXPECT_EQ(Player(kLocal).pendingAppearance, nullptr);
    EXPECT_TRUE(Player(10).HasAppearance());
    EXPECT_NE(Player(10).appearance.Get(), list.EnsurePlaceholderAppearance().Get());
    EXPECT_FALSE(Player(11).HasAppearance());
    EXPECT_NE(Player(11).pendingAppearance, nullptr);
    EXPECT_NE(Player(12).pendingAppearance, nullptr);
    EXPECT_EQ(Player(13).pendingAppearance, nullptr);
    EXPECT_NE(Player(13).appliedAppearance, nullptr);
    // Three looks are made: for the local player, for player 10 from its applied record and for
    // player 13 from its pending one.
    EXPECT_EQ(host.appearancesMade, made + 3);

    // With the pass on, the budget decides: an off-screen placeholder stays.
    list.UsePlaceholderAppearance(Player(11));
    // The tick is needed as well as the option, as it is the tick that sorts the players the
    // budget works on.
    list.SetAppearanceBudget(40, true);
    list.Tick(2, true);
    list.UpdateFrame(6000);
    EXPECT_EQ(Player(11).appearance.Get(), list.EnsurePlaceholderAppearance().Get());
}

TEST_F(PlayerListPassTest, ViewPriorityFromTheCentreWhileTheBoxIsOnScreen)
{
    EnterForty();
    // The local player's place is copied, since the calls below take it as an argument.
    const math::Vector3 local{Player(kLocal).position.x, 0, Player(kLocal).position.z};
    PlayerListRecord& record = *list.GetRecord(10);
    // The centre just beyond the right edge, the box's near side on screen.
    Player(10).position.x = 60060;
    Player(10).position.z = 0;
    list.ComputeViewPriority(record, local);
    // The centre is at 1.001, just past the edge at 1. The y of 100 is added by the calculation,
    // because the player itself stands at height 0.
    const float x = 60060 / 60000.0f, y = 100 / 60000.0f;
    // Half the squared distance from the screen centre, here about 0.501; a smaller value sorts
    // earlier.
    EXPECT_FLOAT_EQ(record.priority, (x * x + y * y) * 0.5f);
    // Wholly off screen: no priority.
    Player(10).position.x = 70000;
    list.ComputeViewPriority(record, local);
    // The largest float sorts behind every value that a visible player can get.
    EXPECT_EQ(record.priority, std::numeric_limits<float>::max());
    // An own appearance comes 0.05 earlier.
    Player(10).position.x = 6000;
    list.ComputeViewPriority(record, local);
    const float plain = record.priority;
    Player(10).appearance = host.MakeAppearance();
    list.ComputeViewPriority(record, local);
    // The advantage keeps players of nearly equal distance from trading places, and with them
    // their places in the budget.
    EXPECT_FLOAT_EQ(record.priority, plain - 0.05f);
}

// The sort starts from the last order; whatever the players did since, each order is the one a
// stable sort of the list by priority gives: small moves, ties, a reversed view, players leaving and
// coming back.
TEST_F(PlayerListPassTest, EveryOrderIsAStableSortOfThePriorities)
{
    EnterForty();
    // Builds the right order separately, with the standard library's stable sort over the active
    // list, so that ties keep the order of that list.
    const auto expected = [&] {
        std::vector<std::int32_t> order(list.GetActive().begin(), list.GetActive().end());
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            return list.GetRecord(a)->priority < list.GetRecord(b)->priority;
        });
        return order;
    };
    const auto check = [&](const char* what) {
        // The sort has to come first, because expected() reads the priorities that stand after it.
        list.SortByViewPriority();
        const std::vector<std::int32_t> sorted(list.GetSorted().begin(), list.GetSorted().end());
        EXPECT_EQ(sorted, expected()) << what;
    };
    // A fixed start value makes the moves look random yet come out the same on every run.
    std::uint32_t state = 7;
    const auto next = [&state](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        // Drops the low 16 bits, which repeat quickly in a generator of this kind, before taking
        // the remainder.
        return static_cast<float>((state >> 16) % n);
    };
    check("first");
    for (int round = 0; round < 4; ++round) {
        // Moves every third player, 14 of the forty, by -750 to 749 units. That is more than a
        // tile at most, so neighbours can change places.
        for (std::int32_t index = 10; index <= 49; index += 3)
            Player(index).position.x += next(1500) - 750.0f;
        check("small moves");
    }
    // Two players on one spot get equal priorities, and then the order of the active list decides:
    // 20 before 35 and 12 before 41.
    Player(20).position = Player(35).position;
    Player(41).position = Player(12).position;
    check("ties");
    // Player 10 goes to tile 50 and player 49 to tile 11, so the last order is as far from the new
    // one as it can be.
    for (std::int32_t index = 10; index <= 49; ++index)
        Player(index).position.x = static_cast<float>((60 - index) * 512 + 256);
    check("reversed");
    testing::PlayerRecords leaving;
    // These four are in the last order but no longer in the list, so a sort starting from that
    // order must drop them.
    for (const std::int32_t index : {11, 23, 24, 47})
        leaving[index] = [](Encoder& e) { e.LocalLeave(false); };
    ASSERT_EQ(Send(leaving), PlayerUpdate::Result::Applied);
    check("left");
    testing::PlayerRecords back;
    // Only two of the four come back, and they are missing from the last order, so the sort has to
    // add them.
    for (const std::int32_t index : {23, 47}) {
        back[index] = [index](Encoder& e) {
            e.EnterHead(false);
            e.EnterTail(static_cast<std::uint32_t>(index), 0, false);
        };
    }
    ASSERT_EQ(Send(back), PlayerUpdate::Result::Applied);
    // The returning player is put level with player 10, which adds a tie between a kept entry and
    // a new one.
    Player(23).position.x = Player(10).position.x;
    check("back");
}

TEST_F(PlayerListPassTest, TickAndDrawPassVisitThePlayersInView)
{
    EnterForty();
    // Names player 17 as the target; the 2 is the entity kind for players, as in their entity
    // refs.
    host.currentTarget = {17, 2};
    host.log.clear();
    list.Tick(5, false);
    // The last player in view gets exactly one tick, so none is left out or visited twice at the
    // end.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "tick 49"), 1);
    EXPECT_TRUE(Player(17).isTarget);
    EXPECT_FALSE(Player(18).isTarget);
    EXPECT_TRUE(Player(kLocal).isLocal);
    EXPECT_FALSE(Player(17).isLocal);
    // No budget: nothing sorted.
    EXPECT_TRUE(list.GetSorted().empty());
    // Priorities below zero (the depth moved back) keep their order; the local player, without
    // one, comes last.
    const float rows[4][4] = {{1 / 60000.0f, 0, 0, 0}, {0, 1 / 60000.0f, 0, 0}, {0, 0, 1 / 120000.0f, 0}, {0, 0, -0.5f, 1}};
    list.SetViewProjection(rows);
    // Sorted by a direct call, as the tick above ran without the budget's pass.
    list.SortByViewPriority();
    ASSERT_EQ(list.GetSorted().size(), 41u);
    // Makes sure that the case is real: with the depth moved back the values do fall below zero.
    EXPECT_LT(list.GetRecord(10)->priority, 0.0f);
    EXPECT_EQ(list.GetSorted()[0], 10);
    EXPECT_EQ(list.GetSorted()[39], 49);
    EXPECT_EQ(list.GetSorted()[40], kLocal);

    // The draw pass refreshes the groups nearest the local player first.
    Player(kLocal).position = {0, 20 * 512 + 256, 0, 256};
    host.log.clear();
    list.DrawPass(1);
    std::vector<std::string> groups;
    // Keeps only the lines that begin with "groups"; the draw pass may log other calls between
    // them.
    for (const std::string& line : host.log)
        if (line.rfind("groups", 0) == 0)
            groups.push_back(line);
    ASSERT_EQ(groups.size(), 41u);
    // The local player is at distance 0 and comes before player 20 on the same tile. Player 49 is
    // 29 tiles away, the farthest of all.
    EXPECT_EQ(groups[0], "groups 1");
    EXPECT_EQ(groups[1], "groups 20");
    EXPECT_EQ(groups[40], "groups 49");
}

TEST_F(PlayerUpdateTest, ASequenceWaitsForTheFirstAppearance)
{
    Start();
    Enter();
    RecordingPlayer& player = Player(2);
    // Two requests come in before there is an appearance. Only the later one is kept, so sequence
    // 2 starts in the end, with its delay of 4.
    player.PlaySequence({1, -1, -1, -1}, 0, false, 10, 0);
    player.PlaySequence({2, -1, -1, -1}, 4, false, 11, 0);
    EXPECT_EQ(player.sequenceStarts, 0);
    player.pendingAppearance = std::make_unique<AppearanceRecord>();
    // Apply false: the record waits, and so does the sequence.
    list.ApplyPendingAppearance(player, false);
    EXPECT_EQ(player.sequenceStarts, 0);
    ASSERT_NE(player.pendingAppearance, nullptr);
    // Now the record becomes the applied one, the appearance is made, and the waiting sequence
    // starts as part of the same call.
    list.ApplyPendingAppearance(player, true);
    EXPECT_EQ(player.pendingAppearance, nullptr);
    EXPECT_NE(player.appliedAppearance, nullptr);
    EXPECT_TRUE(player.HasAppearance());
    EXPECT_EQ(player.sequenceStarts, 1);
    EXPECT_EQ(player.sequences[0], 2);
    EXPECT_EQ(player.sequenceDelay, 4);
    // Marks the start as one that had waited; the request made further down, with an appearance in
    // place, leaves this false.
    EXPECT_TRUE(player.sequenceDeferred);
    // With nothing pending a second call does nothing; above all it does not start the sequence
    // again.
    list.ApplyPendingAppearance(player, true);
    EXPECT_EQ(player.sequenceStarts, 1);
    // With an appearance the request plays at once.
    player.PlaySequence({3, -1, -1, -1}, 0, true, 12, 0);
    EXPECT_EQ(player.sequenceStarts, 2);
    EXPECT_FALSE(player.sequenceDeferred);
}

TEST_F(PlayerUpdateTest, EntityRefAndAnimationWishes)
{
    Start();
    Enter();
    // Kind 2 above the low 16 bits, and index 2 in them.
    EXPECT_EQ(Player(2).GetEntityRef().ToNumber(), 0x020002u);
    RecordingPlayer& player = Player(2);
    // A movement sequence on a player whose movement is held: the only state here in which an
    // update can be turned down.
    player.movementSequence = true;
    player.movementHeld = true;
    // With the flag false the first argument decides: 50 still wants an update and 51 does not.
    // The flag being true overrides that.
    EXPECT_TRUE(player.WantsAnimationUpdate(50, false));
    EXPECT_FALSE(player.WantsAnimationUpdate(51, false));
    EXPECT_TRUE(player.WantsAnimationUpdate(51, true));
    // An action sequence asks for the update even at 51 and while movement is held.
    player.actionSequence = true;
    EXPECT_TRUE(player.WantsAnimationUpdate(51, false));
    player.actionSequence = false;
    // Once movement is no longer held, the movement sequence is reason enough on its own.
    player.movementHeld = false;
    EXPECT_TRUE(player.WantsAnimationUpdate(51, false));
}

}  // namespace
}  // namespace kor::game
