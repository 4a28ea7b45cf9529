/*
 * Applies one player message to a PlayerList in two parts that must run in order.
 * PlayerUpdate::Decode reads the bit part: four passes over the active and inactive lists move
 * players, let them enter or leave, and note in the list's m_blocks who has update blocks.
 * PlayerUpdate::DecodeBlocks then reads those blocks from the same message, in the order the
 * indexes were noted. Nothing marks where a record or block begins, so every value has to be read
 * even when it is not used. The first failure stops the rest of the message.
 */
#include "game/forgeline5/entities/PlayerUpdate.h"

#include "core/log/Logger.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/UpdateBlocks.h"
#include "game/forgeline5/entities/UpdateMask.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/Readers.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include <cmath>
#include <memory>
#include <string>

namespace kor::game {
namespace {
// Named apart from the NPC message's helpers, which share their build unit.
namespace player_bits {

// Positions are in fine units, 512 to a tile; the direction tables below count in tiles.
constexpr std::int32_t kTile = 512;
// 16384 tiles of 512 units, the span that the 14-bit tile offsets of a far jump can cover.
constexpr std::int32_t kFineWrap = 0x800000;

constexpr std::int32_t kDirections[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
// Indexed by four bits: the 16 tiles on the rim of a 5 by 5 square around the player.
constexpr std::int32_t kTwoTileDirections[16][2] = {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1},
                                                     {2, -1},  {-2, 0},  {2, 0},  {-2, 1}, {2, 1},  {-2, 2},
                                                     {-1, 2},  {0, 2},   {1, 2},  {2, 2}};
// The tile a runner crosses first; the one it ends on comes from kDirections.
constexpr std::int32_t kFirstSteps[4][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
// Indexed by a two-bit code. Code 0 has no count to read, code 1 a count up to 31, code 3 one up
// to 2047.
constexpr std::uint32_t kSkipWidths[4] = {0, 5, 8, 11};

// Reads the low bits as two's complement: with width 5, 15 stays 15, 16 becomes -16 and 31 becomes
// -1.
std::int32_t Signed(std::uint32_t value, std::uint32_t width)
{
    const std::int32_t half = 1 << (width - 1);
    const auto v = static_cast<std::int32_t>(value);
    return v >= half ? v - (half << 1) : v;
}

std::int32_t WrapFine(std::int64_t value)
{
    // The remainder keeps the sign of the value, so a negative one is lifted by a full span: -512
    // becomes 8388096.
    const std::int64_t wrapped = value % kFineWrap;
    return static_cast<std::int32_t>(wrapped < 0 ? wrapped + kFineWrap : wrapped);
}

class Decoder {
public:
    Decoder(PlayerList& list, std::vector<std::int32_t>& blocks, net::Buffer& message, net::BitReader& bits)
        : m_host(list.Host()), m_blocks(blocks), m_message(message), m_bits(bits)
    {
    }

    const char* reason = nullptr;
    // A player entered or left view: the lists change at the end.
    bool viewChanged = false;

    // Covers both a broken rule, which sets a reason, and a read past the end, which only the
    // message knows of. Values just read mean nothing until this has been checked.
    bool Failed() const { return reason || m_message.HasFailed(); }
    void Stop(const char* why)
    {
        // The first reason is kept, since later ones may only follow from it.
        if (!reason)
            reason = why;
    }
    std::uint32_t Bits(std::uint32_t n) { return m_bits.ReadBits(n); }

    void Local(std::int32_t index, PlayerListRecord& record);
    // True when the outermost record made the player's entity.
    bool External(std::int32_t index, PlayerListRecord& record);

private:
    bool Enter(std::int32_t index, PlayerListRecord& record);
    void AddBlocks(std::int32_t index) { m_blocks.push_back(index); }

    PlayerListHost& m_host;
    std::vector<std::int32_t>& m_blocks;
    net::Buffer& m_message;
    net::BitReader& m_bits;
};

// Applies the record of a player in view: a block flag, then a two-bit type. Type 0 is leaving or
// standing still, 1 a step to a neighbouring tile, 2 a step of two tiles and 3 a jump with its own
// speed and level.
void Decoder::Local(std::int32_t index, PlayerListRecord& record)
{
    // Not held: only the leaving branch drops the record's reference, and it holds one first.
    Player* player = record.entity.Get();
    if (!player) {
        Stop("active index without a player");
        return;
    }
    const bool blocks = Bits(1) != 0;
    const std::uint32_t type = Bits(2);
    if (Failed())
        return;
    // Noted in reading order, which is the order DecodeBlocks expects the blocks in.
    if (blocks)
        AddBlocks(index);

    if (type == 0) {
        // Type 0 with blocks is a player who stays where it is. The local player never leaves view
        // this way, so for it the record ends here as well.
        if (blocks || index == m_host.GetLocalPlayerIndex())
            return;
        // Keeps the player alive until this branch returns, past the point where the record lets
        // go of it.
        const shared_ptr<Player> leaving = record.entity;
        // Must come before the entity is dropped: Enter restores a returning player from this same
        // record.
        player->SaveToListRecord(record);
        player->LeaveScene();
        record.entity = shared_ptr<Player>();
        viewChanged = true;
        // A leaving player may carry an outside record at once. The entity is already cleared, so
        // an entering record there makes a new one.
        if (Bits(1) && !Failed())
            External(index, record);
        return;
    }

    // Offsets count from the end of the queued route, not from where the player stands now;
    // otherwise a step that arrives while older ones are being walked would land on the wrong
    // tile.
    const std::optional<NpcPosition> queued = player->GetLastQueuedStep();
    const NpcPosition base = queued ? *queued : player->GetCurrentPosition();
    const auto baseX = static_cast<std::int32_t>(base.x);
    const auto baseZ = static_cast<std::int32_t>(base.z);
    auto at = [&](std::int32_t level, std::int64_t x, std::int64_t z) {
        return NpcPosition{level, static_cast<float>(x), 0.0f, static_cast<float>(z)};
    };
    if (type == 1) {
        const std::uint32_t direction = Bits(3);
        const bool run = Bits(1) != 0;
        const std::uint32_t first = run ? Bits(2) : 0;
        if (Failed())
            return;
        // A run queues two steps, both counted from the base. From (5120, 5120), first 0 and
        // direction 7 give (5120, 5632) and then (5632, 5632).
        if (run) {
            record.speedType = 2;
            player->AddRouteStep(at(base.level, baseX + kFirstSteps[first][0] * kTile,
                                    baseZ + kFirstSteps[first][1] * kTile),
                                 MoveSpeed::FromValue(record.speedType), false);
        }
        // A step without the run flag moves at the speed type the record already holds.
        player->AddRouteStep(at(base.level, baseX + kDirections[direction][0] * kTile,
                                baseZ + kDirections[direction][1] * kTile),
                             MoveSpeed::FromValue(record.speedType), false);
        return;
    }
    // Both tiles are covered by one queued step, with no tile in between.
    if (type == 2) {
        const std::uint32_t direction = Bits(4);
        if (Failed())
            return;
        player->AddRouteStep(at(base.level, baseX + kTwoTileDirections[direction][0] * kTile,
                                baseZ + kTwoTileDirections[direction][1] * kTile),
                             MoveSpeed::FromValue(record.speedType), false);
        return;
    }

    const bool far = Bits(1) != 0;
    std::uint32_t speed = 0;
    std::int32_t level = 0;
    std::int64_t x = 0, z = 0;
    if (!far) {
        // From the top: three bits of speed, two of level, five of x and five of z.
        const std::uint32_t v = Bits(15);
        speed = v >> 12 & 7;
        // The speed bits are still in the shifted value, but they are multiples of 4 and the mask
        // drops them. Level 3 plus 1 wraps to 0.
        level = (base.level + static_cast<std::int32_t>(v >> 10)) & 3;
        // The offset runs from -16 to 15 tiles: the bits 31 mean -1, which is 512 units back.
        x = baseX + std::int64_t{Signed(v >> 5 & 0x1f, 5)} * kTile;
        z = baseZ + std::int64_t{Signed(v & 0x1f, 5)} * kTile;
    } else {
        speed = Bits(3);
        const std::uint32_t v = Bits(30);
        level = (base.level + static_cast<std::int32_t>(v >> 28)) & 3;
        // Far offsets are unsigned and move back by wrapping: from 5120, 16383 tiles give 8393216,
        // which wraps to 4608, one tile less.
        x = WrapFine(baseX + std::int64_t{v >> 14 & 0x3fff} * kTile);
        z = WrapFine(baseZ + std::int64_t{v & 0x3fff} * kTile);
    }
    if (Failed())
        return;
    // Three bits can name an index up to 7, so it is checked before the table is read.
    if (speed >= PlayerList::kSpeedTypes.size()) {
        Stop("long step with a speed index beyond the table");
        return;
    }
    // Speed 4 places the player directly instead of adding a route step. A near one also resets
    // the record's speed type to -1; a far one leaves it.
    if (speed == 4) {
        if (!far)
            record.speedType = -1;
        player->Teleport(m_host.GetCycle(), at(level, x, z), true);
    } else {
        record.speedType = PlayerList::kSpeedTypes[speed];
        player->AddRouteStep(at(level, x, z), MoveSpeed::FromValue(record.speedType), !far && speed == 0);
    }
    // Takes effect at once, also when the position was only added to the route.
    player->SetLevel(level);
}

// Reads an entering record and makes the player's entity if it has none. True only when this call
// made it; a read failure, an entity already there or a host that makes none all give false.
bool Decoder::Enter(std::int32_t index, PlayerListRecord& record)
{
    const std::uint32_t localX = Bits(6);
    const std::uint32_t localZ = Bits(6);
    const bool blocks = Bits(1) != 0;
    if (Failed())
        return false;
    // Noted before the entity exists. If none can be made, DecodeBlocks finds no player at this
    // index and passes over the rest.
    if (blocks)
        AddBlocks(index);
    if (record.entity)
        return false;
    record.entity = m_host.MakePlayer(index, record.level);
    if (!record.entity)
        return false;
    viewChanged = true;
    // The look it left with comes back at once: it waits for no sequence group.
    if (AppearanceDefinitions* definitions = m_host.GetAppearanceDefinitions();
        definitions && !record.savedAppearance.empty()) {
        auto saved = std::make_unique<AppearanceRecord>();
        // A saved look that no longer decodes is left out, and the player still enters.
        if (saved->Decode(record.savedAppearance, *definitions))
            record.entity->TakeAppearance(std::move(saved), 0, 0);
    }
    // The record counts in squares of 64 tiles: x 50 with localX 22 is tile 3222.
    record.entity->RestoreFromListRecord(record, record.x * 64 + static_cast<std::int32_t>(localX),
                                         record.z * 64 + static_cast<std::int32_t>(localZ), m_host.GetCycle(),
                                         m_host.GetMilliseconds());
    return true;
}

// Reads one record of a player out of view. Type 0 enters view, 1 changes the level, 2 moves to a
// neighbouring square and 3 jumps; the last three change only the record and make no entity.
bool Decoder::External(std::int32_t index, PlayerListRecord& record)
{
    // An entering record may put another record for the same index first (its more flag); the
    // entering records waiting for their position are counted instead of nested, so that a long
    // chain costs no stack.
    std::uint32_t waiting = 0;
    bool made = false;
    for (;;) {
        const std::uint32_t type = Bits(2);
        if (Failed())
            return false;
        if (type == 0) {
            const bool more = Bits(1) != 0;
            if (Failed())
                return false;
            if (more) {
                ++waiting;
                continue;
            }
            made = Enter(index, record);
        } else if (type == 1) {
            // Levels are sent as a difference modulo 4, so going down one is sent as 3.
            record.level = (record.level + static_cast<std::int32_t>(Bits(2))) & 3;
            made = false;
        } else if (type == 2) {
            const std::uint32_t d = Bits(5);
            if (Failed())
                return false;
            // The low three bits are the direction, the two above them the level change: 13 is
            // direction 5, which is (-1, 1), and one level up.
            const auto direction = d & 7;
            record.level = (record.level + static_cast<std::int32_t>(d >> 3)) & 3;
            // A step off either edge wraps as a jump does.
            record.x = ((record.x & 0xff) + kDirections[direction][0]) & 0xff;
            record.z = ((record.z & 0xff) + kDirections[direction][1]) & 0xff;
            made = false;
        } else {
            const std::uint32_t d = Bits(20);
            if (Failed())
                return false;
            // From the top: two bits of speed, two of level, eight of x and eight of z.
            record.speedType = PlayerList::kSpeedTypes[d >> 18 & 3];
            record.level = (record.level + static_cast<std::int32_t>(d >> 16)) & 3;
            // The higher fields are still in the sum and fall away with the mask: x 250 plus 10
            // gives 4.
            record.x = (record.x + static_cast<std::int32_t>(d >> 8)) & 0xff;
            record.z = (record.z + static_cast<std::int32_t>(d)) & 0xff;
            made = false;
        }
        // The waiting records are read innermost first, each with its own position bits. With two
        // waiting, the first makes the entity and the second finds it there, so the result is
        // false.
        for (; waiting > 0 && !Failed(); --waiting)
            made = Enter(index, record);
        return Failed() ? false : made;
    }
}


// The blocks of one player, in their fixed order.
class BlockDecoder {
public:
    // What is logged once per list.
    struct Logged {
        // References to the list's own flags, so the limit holds from one message to the next.
        bool& appearance;
        bool& title;
    };
    // Cycle, generation and time are taken once, so that all players of a message get the same
    // ones.
    BlockDecoder(PlayerList& list, std::vector<std::pair<std::int32_t, Variant>>& values, update_blocks::Stop& stop,
                 Logged logged)
        : m_list(list), m_host(list.Host()), m_values(values), m_stop(stop), m_logged(logged), m_cycle(m_host.GetCycle()),
          m_generation(m_host.GetSequenceGeneration()), m_now(m_host.GetMilliseconds())
    {
        // Blocks never add or remove players: the local player's entity stays for the whole part.
        const PlayerListRecord* local = list.GetRecord(m_host.GetLocalPlayerIndex());
        // Null when the local player has no record or entity; then no player is treated as local.
        m_local = local ? local->entity.Get() : nullptr;
    }

    void Decode(Player& player, net::ScheduledReader& s);

private:
    // A chat string, escaped so that the markup renderer shows it as it was typed.
    std::string ReadChat(io::ByteReader& r)
    {
        std::string text, escaped;
        r.ReadString(text);
        text::EscapeMarkup(escaped, text);
        return escaped;
    }
    // n bytes through the schedule; empty when the reader failed.
    std::vector<std::uint8_t> ReadBlockBytes(net::ScheduledReader& s, std::size_t n)
    {
        std::vector<std::uint8_t> bytes(n);
        s.ReadBytes(bytes.data(), n);
        // Half-read bytes must not be kept. An empty result can also mean n was 0, so callers look
        // at the reader to tell the two apart.
        if (s.Reader().HasFailed())
            bytes.clear();
        return bytes;
    }

    void TakeAppearance(Player& player, PlayerListRecord* record, std::vector<std::uint8_t> bytes, bool isLocal);

    PlayerList& m_list;
    PlayerListHost& m_host;
    std::vector<std::pair<std::int32_t, Variant>>& m_values;
    update_blocks::Stop& m_stop;
    Logged m_logged;
    std::int32_t m_cycle;
    std::int32_t m_generation;
    std::uint64_t m_now;
    const Player* m_local = nullptr;
};

// A block that does not decode is dropped whole: the player keeps its previous appearance and the
// record its previous block.
void BlockDecoder::TakeAppearance(Player& player, PlayerListRecord* record, std::vector<std::uint8_t> bytes,
                                  bool isLocal)
{
    AppearanceDefinitions* definitions = m_host.GetAppearanceDefinitions();
    if (!definitions) {
        // Without definitions the bytes are saved undecoded, and Enter can decode them when the
        // player next comes into view.
        if (record)
            record->savedAppearance = std::move(bytes);
        return;
    }
    auto decoded = std::make_unique<AppearanceRecord>();
    // Checked before anything is stored, so that a bad block cannot replace a saved one that
    // decodes.
    if (!decoded->Decode(bytes, *definitions)) {
        if (!m_logged.appearance) {
            m_logged.appearance = true;
            core::Logger::Get().Write("player update: appearance block dropped: it runs past its length", kLogWarning);
        }
        return;
    }
    if (decoded->titleNotText && !m_logged.title) {
        m_logged.title = true;
        core::Logger::Get().Write("player update: a title is not text; shown without it", kLogWarning);
    }
    if (isLocal)
        m_host.StoreLocalPlayerName(decoded->name);
    if (record)
        record->savedAppearance = std::move(bytes);
    // Comes last because it gives the decoded record away; the name and title flag are read
    // before.
    player.TakeAppearance(std::move(decoded), m_cycle, m_generation);
}

// Reads one player's mask and then each block whose bit is set. The sequence below is the order in
// the message, not the order of the bits, so moving a block misreads those after it.
void BlockDecoder::Decode(Player& player, net::ScheduledReader& s)
{
    using namespace update_blocks;
    io::ByteReader& r = s.Reader();
    const UpdateMask mask = UpdateMaskReader::Read(r, UpdateMaskReader::kPlayer);
    if (r.HasFailed())
        return;
    const UpdateSchedule& schedule = m_list.Schedule();
    auto has = [&](std::uint32_t bit) {
        // After a failure or stop every later test is false, which ends the player without a
        // return at each block.
        if (!(mask >> bit & 1) || r.HasFailed() || m_stop.reason)
            return false;
        // Each block has its own run in the schedule, so it must be set before the block's first
        // scheduled read.
        s.SetSchedule(schedule.PlayerRun(bit));
        return true;
    };
    auto skip = [&](std::uint32_t bit) {
        // These values are not used, but they have to be read for the next block to start at the
        // right byte.
        if (has(bit))
            SkipShortIntByte(s);
    };
    // Saved blocks go to the record of the player's index; a player without one (index -1)
    // still gets them applied.
    PlayerListRecord* record = m_list.GetRecord(player.GetIndex());
    const bool isLocal = m_local == &player;

    if (has(18))
        ReadTypedMap(s, player.variables, false, m_values, m_stop);
    if (has(8)) {
        const std::string text = ReadChat(r);
        if (!r.HasFailed()) {
            // Here only the local player's line goes to the chat; the overhead text is set for
            // anyone.
            if (isLocal)
                m_host.AddChatMessage(player, text, 0);
            player.SetOverheadText(text);
        }
    }
    skip(26);
    if (has(20)) {
        const std::string text = ReadChat(r);
        const std::uint8_t flags = s.ReadByte();
        if (!r.HasFailed()) {
            // In this block bit 0 of the flags, not the identity of the player, decides whether
            // the line goes to the chat.
            if (flags & 1)
                m_host.AddChatMessage(player, text, flags);
            player.SetOverheadText(text);
        }
    }
    skip(10);
    if (has(21))
        ReadTypedMap(s, player.variables, true, m_values, m_stop);
    if (has(7)) {
        const std::int32_t d = s.ReadUShort();
        if (!r.HasFailed())
            player.facing.SetAngle(Angle14(d));
    }
    if (has(12)) {
        // Read only to get past the block.
        r.ReadUInt16();
        s.ReadUShort();
    }
    skip(15);
    if (has(1))
        ReadHitsAndBars(s, player, m_cycle);
    if (has(11)) {
        const std::size_t n = s.ReadByte();
        // A length of 0 leaves both the icons and their saved copy as they were.
        if (n != 0 && !r.HasFailed()) {
            std::vector<std::uint8_t> bytes = ReadBlockBytes(s, n);
            if (!bytes.empty()) {
                // A reader over the copied bytes alone, so that icon data which is too short for
                // its content cannot run on into the next block.
                io::ByteReader icons(bytes.data(), bytes.size());
                player.headIcons.Decode(icons, m_now);
                // Moved only after decoding, since the icon reader points into this vector.
                if (record)
                    record->savedHeadIcons = std::move(bytes);
            }
        }
    }
    skip(22);
    if (has(24)) {
        // The block has no length of its own, so its extent is known only after decoding: a start
        // of 40 and an end of 52 save 12 bytes.
        const std::size_t start = r.Position();
        DecodeAttachments(s, player);
        if (record && !r.HasFailed()) {
            record->savedAttachments.assign(r.Data() + start, r.Data() + r.Position());
            // The saved bytes are as they came in the message, so the schedule start is kept with
            // them for reading them again.
            record->savedAttachmentSchedule = schedule.playerStart[24];
        }
    }
    if (has(16))
        ReadTint(s, player, m_cycle);
    // Any value other than 1 clears the mark.
    if (has(19))
        player.groupMember = s.ReadByte() == 1 ? 1 : 0;
    if (has(9))
        player.mapMark = s.ReadByte();
    if (has(4)) {
        std::array<std::int32_t, 4> ids{};
        std::int32_t delay = 0;
        if (ReadSequences(s, ids, delay))
            player.PlaySequence(ids, delay, false, m_cycle, m_generation);
    }
    if (has(3))
        ReadFaceTarget(s, player);
    // The appearance block is read further down, so a player whose first look comes in this same
    // message still counts as having none here.
    if (has(25)) {
        ReadSpotAnims(s, player, player.GetLevel(), {true, !player.HasAppearance()},
                      [&](std::int32_t slot, const SpotAnimPlacement& placement, const SpotAnimRequest& request) {
                          m_host.PlaySpotAnim(slot, player, placement, request);
                      });
    }
    if (has(0))
        ReadForcedMovement(s, player, m_cycle);
    if (has(17)) {
        // Read only to get past the block.
        r.ReadUInt8();
        s.ReadUShort();
        s.ReadUShort();
        s.ReadUShort();
    }
    if (has(2)) {
        const std::size_t n = s.ReadByte();
        std::vector<std::uint8_t> bytes = ReadBlockBytes(s, n);
        // Tests the reader, not the bytes: a block of length 0 is passed on too and is left to the
        // appearance decoder.
        if (!r.HasFailed())
            TakeAppearance(player, record, std::move(bytes), isLocal);
    }
    skip(5);
}

}  // namespace player_bits
}  // namespace

// Reads the bit part and leaves the message at the first byte after it. Players are changed as
// their records are read, so a stop does not undo the ones before it.
PlayerUpdate::Result PlayerUpdate::Decode(PlayerList& list, net::Buffer& message, std::int32_t payloadSize)
{
    list.m_blocks.clear();
    net::BitReader bits(message);
    player_bits::Decoder decoder(list, list.m_blocks, message, bits);
    // Stops before the first bit: each pass returns at once on a failed decoder.
    if (payloadSize < 0 || static_cast<std::size_t>(payloadSize) != message.Size())
        decoder.Stop("payload size differs from the message");

    // Skipped players are passed over by their flags alone: their records are not read.
    std::uint32_t skip = 0;
    std::uint8_t* const flags = list.m_skipFlags.data();
    // One pass over a list, taking only players whose skipped-last flag matches. Each has one bit:
    // 1 is followed by a record, 0 by a count of further players to skip. The run must end within
    // the pass.
    auto pass = [&](const std::vector<std::int32_t>& indexes, bool skippedLast, bool local) {
        const std::uint8_t wanted = skippedLast ? PlayerList::kSkippedLast : 0;
        if (decoder.Failed())
            return;
        // Only reads can fail: the check follows each player read rather than every index.
        for (const std::int32_t index : indexes) {
            if (!PlayerList::IsIndex(index) || !list.m_records[static_cast<std::size_t>(index)]) {
                decoder.Stop("listed index without a record");
                return;
            }
            std::uint8_t& flag = flags[index];
            // Tested before the skip count, so players who belong to the other pass do not use it
            // up. Marks made now go into a different flag and do not affect this test.
            if ((flag & PlayerList::kSkippedLast) != wanted)
                continue;
            if (skip > 0) {
                flag |= PlayerList::kSkippedThis;
                --skip;
                continue;
            }
            if (bits.ReadBits(1)) {
                PlayerListRecord& record = *list.m_records[static_cast<std::size_t>(index)];
                // A player just made is marked as skipped, so the next message reads it in the
                // second active pass.
                if (local)
                    decoder.Local(index, record);
                else if (decoder.External(index, record))
                    flag |= PlayerList::kSkippedThis;
            } else {
                const std::uint32_t code = bits.ReadBits(2);
                // The count excludes the current player: code 2 with a count of 20 passes over 21
                // players in all.
                skip = code == 0 ? 0 : bits.ReadBits(player_bits::kSkipWidths[code]);
                flag |= PlayerList::kSkippedThis;
            }
            if (decoder.Failed())
                return;
        }
        if (decoder.Failed())
            return;
        // Each pass ends on a whole byte, and the next one starts reading there.
        bits.FinishBits();
        bits.SetBitPosition(8 * static_cast<std::uint64_t>(message.Position()));
        if (skip != 0)
            decoder.Stop("skip run past the end of its pass");
    };
    // The passes run over the lists as the last message left them; the lists change only at the end.
    pass(list.m_active, false, true);
    pass(list.m_active, true, true);
    // The inactive list goes the other way round: players skipped last time come first.
    pass(list.m_inactive, true, false);
    pass(list.m_inactive, false, false);

    const bool stopped = decoder.Failed();
    if (stopped) {
        if (!decoder.reason)
            decoder.Stop("read past the end of the payload");
        // Logged once per list, since a message like this may come every tick.
        if (!list.m_stopLogged) {
            list.m_stopLogged = true;
            core::Logger::Get().Write(std::string("player update: message dropped: ") + decoder.reason, kLogWarning);
        }
        // Nothing of a dropped message may be read as something else, so it counts as used up.
        message.SetPosition(message.Size());
    }

    // A stopped message keeps the skip flags as they are, but players that left or entered view
    // before the stop still change lists: an active index without a player would stop every
    // message after it.
    if (!stopped) {
        // Moves this message's skip mark into the place of the last one and clears all other bits.
        for (std::uint8_t& flag : list.m_skipFlags)
            flag = static_cast<std::uint8_t>(flag >> 1 & PlayerList::kSkippedLast);
    }
    if (decoder.viewChanged || list.m_listsStale) {
        list.m_active.clear();
        list.m_inactive.clear();
        // Index 0 is never listed. Rebuilding from the records keeps both lists in rising order,
        // and the skip runs count along that order.
        for (std::int32_t index = 1; index < PlayerList::kMaxPlayers; ++index) {
            if (const PlayerListRecord* record = list.GetRecord(index))
                (record->entity ? list.m_active : list.m_inactive).push_back(index);
        }
        list.m_listsStale = false;
    }
    return stopped ? Result::Stopped : Result::Applied;
}

}  // namespace kor::game

namespace kor::game {

// Needs the indexes and the message position that Decode left. Blocks read before a stop stay
// applied.
PlayerUpdate::Result PlayerUpdate::DecodeBlocks(PlayerList& list, net::Buffer& message)
{
    update_blocks::Stop stop;
    // A listed player whose entity could not be made (the client's side made none) leaves the
    // rest of the block part unreadable but the message sound: it is passed over.
    bool passedOver = false;
    if (!list.m_blocks.empty() && !message.HasFailed()) {
        player_bits::BlockDecoder decoder(list, list.m_values, stop, {list.m_appearanceLogged, list.m_titleLogged});
        // One scheduled reader (one copy of the payload) for every player's blocks.
        net::ScheduledReader blocks(message);
        io::ByteReader& r = blocks.Reader();
        // An index can stand here twice, when a chain of entering records flagged blocks more than
        // once; each entry then has blocks of its own.
        for (std::size_t i = 0; i < list.m_blocks.size() && !stop.reason && !r.HasFailed(); ++i) {
            // Holds a reference while the blocks are applied.
            const shared_ptr<Player> player = list.Find(list.m_blocks[i]);
            if (!player) {
                passedOver = true;
                break;
            }
            // Stands before each player's mask; the value is not used, but the mask starts after
            // it.
            r.ReadUInt16();
            decoder.Decode(*player, blocks);
        }
        blocks.Finish();
    }
    if (message.HasFailed())
        stop.Set("read past the end of the payload");
    // Passing over is not a stop: the rest is dropped and the result is still Applied.
    if (!stop.reason && passedOver) {
        if (!list.m_passedOverLogged) {
            list.m_passedOverLogged = true;
            core::Logger::Get().Write("player update: blocks passed over: a listed player has no entity", kLogWarning);
        }
        message.SetPosition(message.Size());
    }
    if (!stop.reason)
        return Result::Applied;
    // Has its own flag, so a stop in the bit part does not silence this warning.
    if (!list.m_blockStopLogged) {
        list.m_blockStopLogged = true;
        core::Logger::Get().Write(std::string("player update: blocks dropped: ") + stop.reason, kLogWarning);
    }
    message.SetPosition(message.Size());
    return Result::Stopped;
}

}  // namespace kor::game
