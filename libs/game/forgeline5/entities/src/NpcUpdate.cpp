/*
 * Applies one NPC update message to the list. A bit-packed part comes first, with the movement of
 * known NPCs and then the new ones, and it queues the indexes that have update blocks. The blocks
 * follow as bytes in the order of that queue, and NPCs that have dropped out are removed last.
 * Nothing in the movement part names an NPC, so the local list must be in the same order as the
 * sender's. A stop or failed read ends decoding, but changes made up to then remain.
 */
#include "game/forgeline5/entities/NpcUpdate.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/UpdateBlocks.h"
#include "game/forgeline5/entities/UpdateMask.h"

#include "core/log/Logger.h"
#include "core/math/Colour.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::game {
namespace {

using namespace update_blocks;

// Tile steps as x and z, going round from +z by way of +x. The index is read from three bits, so
// it stays within the eight rows.
constexpr std::int32_t kDirections[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
constexpr std::int32_t kSoundChannelDefinition = 11;
constexpr float kSoundFadeSeconds = 0.15f;
// Reads the low bits as a signed number of the given width, which must be 1 to 32. With width 5,
// 15 stays 15, 16 becomes -16 and 31 becomes -1. The 64-bit arithmetic is there for width 32,
// where twice the half does not fit 32 bits.
std::int32_t FromWidth(std::uint32_t value, std::uint32_t width)
{
    const std::int64_t half = std::int64_t{1} << (width - 1);
    return static_cast<std::int32_t>(value >= half ? static_cast<std::int64_t>(value) - (half << 1) : value);
}

class Decoder {
public:
    // References to buffers kept by the list, so that their memory is used again from one message
    // to the next.
    struct Scratch {
        std::unique_ptr<NpcModelOverride>& model;
        std::unique_ptr<NpcHeadModelOverride>& head;
        std::vector<std::pair<std::int32_t, Variant>>& values;
    };
    Decoder(NpcList& list, Scratch scratch) : m_list(list), m_host(list.Host()), m_scratch(scratch) {}

    // Reads one NPC's mask and blocks at the reader's position.
    bool DecodeBlocks(Npc& npc, net::ScheduledReader& s, Stop& stop);

private:
    // Recolour or retexture values by the definition's count and index list.
    bool ReadColours(net::ScheduledReader& s, std::int32_t count, const std::vector<std::uint8_t>& indexes,
                     std::vector<std::uint16_t>& out);
    // Flags 0x04 and 0x08 of the override blocks: by the resolved definition's colour sources.
    void ReadColourOverrides(net::ScheduledReader& s, const Npc& npc, std::uint8_t f, std::vector<std::uint16_t>& recolours,
                             std::vector<std::uint16_t>& retextures);
    void ModelOverride(net::ScheduledReader& s, Npc& npc);
    void HeadModelOverride(net::ScheduledReader& s, Npc& npc);

    NpcList& m_list;
    NpcListHost& m_host;
    Scratch m_scratch;
};

bool Decoder::ReadColours(net::ScheduledReader& s, std::int32_t count, const std::vector<std::uint8_t>& indexes,
                          std::vector<std::uint16_t>& out)
{
    // With an index list, places it does not name keep 0xffff. A count of 4, indexes 2, 0 and
    // values 100, 200 give 200, 0xffff, 100, 0xffff.
    out.assign(static_cast<std::size_t>(std::max(count, 0)), indexes.empty() ? 0 : 0xffff);
    // The message carries no count for these values; it follows from the definition. A definition
    // that differs from the sender's would shift everything read after it.
    const std::int32_t n = indexes.empty() ? count : static_cast<std::int32_t>(indexes.size());
    ReadRun(s, n, [&](std::int32_t i) {
        const std::uint16_t value = s.ReadUShort();
        const std::size_t at = indexes.empty() ? static_cast<std::size_t>(i) : indexes[static_cast<std::size_t>(i)];
        // An index beyond the definition's sources drops its value.
        if (at < out.size())
            out[at] = value;
    });
    return true;
}

// Starts an override block: flag 0x01 drops the NPC's override (and the model is refreshed);
// otherwise the scratch override, emptied, to build into.
template <class Override> Override* BeginOverride(std::uint8_t f, std::unique_ptr<Override>& current,
                                                  std::unique_ptr<Override>& scratch, Npc& npc)
{
    if (f & 0x01) {
        current.reset();
        npc.InvalidateModel();
        return nullptr;
    }
    if (!scratch)
        scratch = std::make_unique<Override>();
    scratch->Reset();
    return scratch.get();
}

// Ends it: a complete override replaces the NPC's (the old one becomes the scratch); the model is
// refreshed either way.
template <class Override> void EndOverride(const io::ByteReader& r, std::unique_ptr<Override>& current,
                                           std::unique_ptr<Override>& scratch, Npc& npc)
{
    // After a failed read the NPC keeps the override it had, and the half-built one is emptied
    // before its next use.
    if (!r.HasFailed())
        std::swap(current, scratch);
    npc.InvalidateModel();
}

void Decoder::ReadColourOverrides(net::ScheduledReader& s, const Npc& npc, std::uint8_t f,
                                  std::vector<std::uint16_t>& recolours, std::vector<std::uint16_t>& retextures)
{
    if (!(f & 0x0c))
        return;
    // Without a definition both counts are zero or whatever the default holds, and the values read
    // follow from that.
    const NpcDefinitionInfo definition = npc.GetDefinition(false).value_or(NpcDefinitionInfo{});
    if (f & 0x04)
        ReadColours(s, definition.recolourCount, definition.recolourIndexes, recolours);
    if (f & 0x08)
        ReadColours(s, definition.retextureCount, definition.retextureIndexes, retextures);
}

void Decoder::ModelOverride(net::ScheduledReader& s, Npc& npc)
{
    io::ByteReader& r = s.Reader();
    const std::uint8_t f = s.ReadByte();
    NpcModelOverride* made = BeginOverride(f, npc.modelOverride, m_scratch.model, npc);
    if (!made)
        return;
    if (f & 0x02) {
        const std::int32_t n = s.ReadByte();
        made->models.resize(static_cast<std::size_t>(n));
        // Saved after the flags and the count have been read, so that each model starts from the
        // same place in the schedule.
        const std::span<const std::uint8_t> kinds = s.GetSchedule();
        for (std::int32_t i = 0; i < n && !r.HasFailed(); ++i) {
            s.SetSchedule(kinds);
            NpcModelOverride::Model& model = made->models[static_cast<std::size_t>(i)];
            model.id = r.ReadBigSmartOrNone();
            // An entry without a model has no further data in the message, so reading on here
            // would take the next model's bytes.
            if (model.id == -1)
                continue;
            if (f & 0x10) {
                model.value = r.ReadFloat();
                float a[3], b[3];
                ReadRun(s, 3, [&](std::int32_t k) { a[k] = s.ReadShort(); });
                ReadRun(s, 3, [&](std::int32_t k) { b[k] = s.ReadShort(); });
                model.vectorA = {a[0], a[1], a[2]};
                model.vectorB = {b[0], -b[1], b[2]};
            }
            // Both lists have the same form, a byte count and then that many shorts; the one for
            // 0x20 comes first.
            for (auto [flag, list] : {std::pair{0x20, &model.shortsA}, std::pair{0x40, &model.shortsB}}) {
                if (!(f & flag))
                    continue;
                const std::int32_t m = s.ReadByte();
                list->resize(static_cast<std::size_t>(m));
                ReadRun(s, m, [&, list = list](std::int32_t k) { (*list)[static_cast<std::size_t>(k)] = s.ReadShort(); });
            }
        }
    }
    ReadColourOverrides(s, npc, f, made->recolours, made->retextures);
    if (f & 0x80) {
        made->hasTenBytes = true;
        ReadRun(s, 10, [&](std::int32_t k) { made->tenBytes[static_cast<std::size_t>(k)] = s.ReadByte(); });
    }
    EndOverride(r, npc.modelOverride, m_scratch.model, npc);
}

void Decoder::HeadModelOverride(net::ScheduledReader& s, Npc& npc)
{
    io::ByteReader& r = s.Reader();
    const std::uint8_t f = s.ReadByte();
    NpcHeadModelOverride* made = BeginOverride(f, npc.headModelOverride, m_scratch.head, npc);
    if (!made)
        return;
    if (f & 0x02) {
        const std::int32_t n = s.ReadByte();
        for (std::int32_t i = 0; i < n && !r.HasFailed(); ++i)
            made->models.push_back(r.ReadBigSmartOrNone());
    }
    ReadColourOverrides(s, npc, f, made->recolours, made->retextures);
    EndOverride(r, npc.headModelOverride, m_scratch.head, npc);
}

// Reads the mask and then the blocks it announces. The order of the blocks below is that of the
// message and not of the bit numbers, so moving one would misread those after it. Returns false if
// a read failed.
bool Decoder::DecodeBlocks(Npc& npc, net::ScheduledReader& s, Stop& stop)
{
    io::ByteReader& r = s.Reader();
    const UpdateMask mask = UpdateMaskReader::Read(r);
    if (r.HasFailed())
        return false;
    const UpdateSchedule& schedule = m_list.Schedule();
    const std::int32_t cycle = m_host.GetCycle();
    auto has = [&](std::uint32_t bit) {
        // A failed read makes this false for the remaining bits too, so later blocks are not
        // applied from bad data.
        if (!(mask >> bit & 1) || r.HasFailed())
            return false;
        s.SetSchedule(schedule.NpcRun(bit));
        return true;
    };
    // These blocks have no effect on the NPC, but their bytes must be consumed to reach the next
    // block.
    auto skip = [&](std::uint32_t bit) {
        if (has(bit))
            SkipShortIntByte(s);
    };

    skip(30);
    if (has(0)) {
        std::array<std::int32_t, 4> ids{};
        std::int32_t delay = 0;
        if (ReadSequences(s, ids, delay))
            npc.PlaySequence(ids, delay, cycle, m_host.GetSequenceGeneration());
    }
    if (has(12)) {
        // Read and dropped to keep the position right for the blocks that follow.
        s.ReadByte();
        s.ReadUShort();
        s.ReadUShort();
        s.ReadUShort();
    }
    if (has(17))
        ReadTypedMap(s, npc.parameters, false, m_scratch.values, stop);
    if (has(3)) {
        const std::int32_t x = s.ReadUShort();
        const std::int32_t z = s.ReadUShort();
        // The values are doubled tile coordinates plus one: 201 becomes tile 100, and 0 becomes
        // -1.
        if (!r.HasFailed())
            npc.facing.SetCoordinate((x - 1) >> 1, (z - 1) >> 1);
    }
    if (has(21)) {
        const std::int32_t count = r.ReadUInt8();
        // As with the override models, each entry begins again at the same place in the schedule.
        const std::span<const std::uint8_t> kinds = s.GetSchedule();
        for (std::int32_t i = 0; i < count && !r.HasFailed(); ++i) {
            s.SetSchedule(kinds);
            const std::uint8_t stat = s.ReadByte();
            const std::int32_t first = static_cast<std::int32_t>(s.ReadInt());
            const std::int32_t second = static_cast<std::int32_t>(s.ReadMedium());
            // A stat the tables do not hold drops its values.
            if (stat < 7 && !r.HasFailed()) {
                npc.statFirst[stat] = first;
                npc.statSecond[stat] = second;
            }
        }
    }
    if (has(31))
        npc.stackingExempt = s.ReadByte() == 1;
    if (has(16)) {
        const std::int32_t v = s.ReadUShort();
        // 65535 asks for the definition's own level, or -1 if there is no definition.
        if (v == 65535) {
            const std::optional<NpcDefinitionInfo> definition = npc.GetDefinition(true);
            npc.combatLevel = definition ? definition->combatLevel : -1;
        } else {
            npc.combatLevel = v;
        }
    }
    skip(9);
    if (has(29)) {
        ReadSpotAnims(s, npc, npc.GetLevel(), {},
                      [&](std::int32_t slot, const SpotAnimPlacement& placement, const SpotAnimRequest& request) {
                          m_host.PlaySpotAnim(slot, npc, placement, request);
                      });
    }
    if (has(25))
        ReadTint(s, npc, cycle);
    if (has(1))
        ReadFaceTarget(s, npc);
    if (has(18))
        ReadTypedMap(s, npc.variables, true, m_scratch.values, stop);
    skip(27);
    if (has(11))
        ModelOverride(s, npc);
    if (has(33)) {
        const std::uint8_t v = s.ReadByte();
        // 128 clears the priority. Other bytes are taken as signed, so 127 stays 127 and 200
        // becomes -56.
        if (v == 128)
            npc.stackPriority.reset();
        else
            npc.stackPriority = static_cast<std::int8_t>(v);
    }
    if (has(23))
        HeadModelOverride(s, npc);
    if (has(10))
        ReadForcedMovement(s, npc, cycle);
    if (has(15))
        s.ReadUShort();
    if (has(19)) {
        std::string name;
        r.ReadString(name);
        // An empty name goes back to the definition's name, or stays empty without a definition.
        if (name.empty()) {
            const std::optional<NpcDefinitionInfo> definition = npc.GetDefinition(false);
            name = definition ? definition->name : std::string();
        }
        if (!r.HasFailed())
            npc.displayName = std::move(name);
    }
    if (has(4)) {
        std::string text;
        r.ReadString(text);
        if (!r.HasFailed())
            npc.SetOverheadText(text);
    }
    if (has(7)) {
        // The old definition's channel is faded before the id changes. The colour overrides above
        // were therefore sized by the definition in force before this block.
        npc.StopSoundChannel(kSoundChannelDefinition, kSoundFadeSeconds);
        const std::int32_t id = r.ReadBigSmartOrNone();
        if (!r.HasFailed())
            npc.SetDefinitionId(id);
    }
    if (has(6))
        ReadHitsAndBars(s, npc, cycle);
    if (has(8)) {
        // 65535 takes the override away.
        const std::int32_t v = s.ReadUShort();
        if (!r.HasFailed())
            npc.SetAnimSetOverride(v == 65535 ? -1 : v);
    }
    skip(5);
    if (has(20)) {
        const std::uint8_t f = s.ReadByte();
        std::array<std::int32_t, 8> ids, values;
        ids.fill(-1);
        values.fill(-1);
        for (std::size_t k = 0; k < 8; ++k) {
            // Each set bit brings one pair: with 0x05, pairs 0 and 2 are read and the other six
            // stay at -1. The pairs are handed over together, and only if the reads succeeded.
            if (f >> k & 1) {
                ids[k] = r.ReadBigSmartOrNone();
                values[k] = SmartMinusOne(r);
            }
        }
        if (!r.HasFailed())
            npc.OverrideDefinitionPairs(ids, values);
    }
    if (has(32))
        DecodeAttachments(s, npc);
    skip(28);
    if (has(26))
        npc.statusBits = s.ReadByte();

    return !r.HasFailed();
}

void QueueStep(Npc& npc, std::uint32_t direction, std::int32_t speedType)
{
    // Continues from the last queued step, so that two steps in one message chain. From x 1024,
    // direction 2 twice queues 1536 and then 2048, at 512 units a tile.
    NpcPosition at = npc.GetLastQueuedStep().value_or(npc.GetCurrentPosition());
    at.x += static_cast<float>(kDirections[direction][0]) * 512.0f;
    at.z += static_cast<float>(kDirections[direction][1]) * 512.0f;
    npc.AddRouteStep(at, MoveSpeed::FromValue(speedType), false);
}

}  // namespace

NpcUpdate::Result NpcUpdate::Decode(NpcList& list, net::Buffer& message, std::int32_t payloadSize)
{
    Stop stop;
    NpcListHost& host = list.Host();
    // Raised before anything is stamped. An NPC whose lastUpdate equals this number was seen in
    // this message, which the removal at the end relies on.
    ++list.m_updateCounter;
    list.m_removals.clear();
    list.m_blocks.clear();
    if (payloadSize < 0 || static_cast<std::size_t>(payloadSize) != message.Size())
        stop.Set("payload size differs from the message");
    // The shifts in FromWidth are only defined for these widths.
    if (list.m_deltaWidth < 1 || list.m_deltaWidth > 32)
        stop.Set("coordinate delta width outside 1 to 32");

    net::BitReader bits(message);
    auto stamp = [&](Npc& npc) { npc.lastUpdate = list.m_updateCounter; };

    // Movement of the local list.
    if (!stop.reason) {
        // The number of local NPCs that have a movement record. Those beyond it in the list are
        // marked for removal.
        const std::size_t n = bits.ReadBits(8);
        for (std::size_t i = n; i < list.m_localCount; ++i)
            list.m_removals.push_back(list.m_local[i]);
        if (n <= list.m_localCount && !message.HasFailed()) {
            // The list is packed in place. The write position never passes the read position, so
            // no unread entry is lost: if 8 leaves 5, 8, 9, the result is 5, 9.
            list.m_localCount = 0;
            std::size_t i = 0;
            for (; i < n && !message.HasFailed(); ++i) {
                const std::int32_t index = list.m_local[i];
                const shared_ptr<Npc> npc = list.Find(index);
                if (!npc) {
                    stop.Set("local index without an NPC");
                    break;
                }
                const std::uint32_t changed = bits.ReadBits(1);
                const std::uint32_t type = changed ? bits.ReadBits(2) : 0;
                if (message.HasFailed())
                    break;
                // Neither kept nor stamped. If the same message adds this index again below, the
                // new stamp saves it from the final removal, unless a reset has already removed
                // it.
                if (changed && type == 3) {
                    list.m_removals.push_back(index);
                    continue;
                }
                list.m_local[list.m_localCount++] = index;
                stamp(*npc);
                if (!changed)
                    continue;
                // Type 0 means update blocks without movement, so no step and no further bit
                // follow.
                if (type == 0) {
                    list.m_blocks.push_back(index);
                    continue;
                }
                // Type 1 is one step at speed value 1. Type 2 has another bit first: set means two
                // steps at speed value 2, clear means one step at speed value 0.
                if (type == 1) {
                    QueueStep(*npc, bits.ReadBits(3), 1);
                } else if (bits.ReadBits(1)) {
                    QueueStep(*npc, bits.ReadBits(3), 2);
                    QueueStep(*npc, bits.ReadBits(3), 2);
                } else {
                    QueueStep(*npc, bits.ReadBits(3), 0);
                }
                if (bits.ReadBits(1))
                    list.m_blocks.push_back(index);
            }
            // A record cut short keeps the entries from it on as they were (nothing else holds
            // their NPCs).
            for (; i < n; ++i)
                list.m_local[list.m_localCount++] = list.m_local[i];
        }
    }

    // On a reset the removals happen before new NPCs are read, so an index that returns in this
    // message gets a newly made NPC and not the old one.
    if (list.m_reset) {
        for (std::int32_t index : list.m_removals)
            list.Remove(index);
        list.m_removals.clear();
        list.m_reset = false;
    }

    // New NPCs.
    const std::uint64_t endBit = 8 * static_cast<std::uint64_t>(message.Size());
    // The list of new NPCs ends at index 65535 or when fewer than 16 bits remain for another
    // index.
    while (!stop.reason && !message.HasFailed() && bits.GetBitPosition() + 16 <= endBit) {
        const std::int32_t index = static_cast<std::int32_t>(bits.ReadBits(16));
        if (index == 65535)
            break;
        if (list.m_localCount >= NpcList::kMaxLocal) {
            stop.Set("more than 1024 local NPCs");
            break;
        }
        // New positions are sent relative to the local player, so they cannot be placed without
        // one.
        const std::optional<std::pair<NpcPosition, std::int32_t>> local = host.GetLocalPlayer();
        if (!local) {
            stop.Set("new NPCs without a local player");
            break;
        }
        const std::uint32_t facing = bits.ReadBits(3);
        const std::int32_t level = static_cast<std::int32_t>(bits.ReadBits(2));
        const bool teleport = bits.ReadBits(1) != 0;
        const std::int32_t definition = static_cast<std::int32_t>(bits.ReadBits(16));
        // The block flag sits between the two deltas in the message, so these reads must keep
        // their order.
        const std::int32_t dx = FromWidth(bits.ReadBits(list.m_deltaWidth), list.m_deltaWidth);
        const bool hasBlocks = bits.ReadBits(1) != 0;
        const std::int32_t dz = FromWidth(bits.ReadBits(list.m_deltaWidth), list.m_deltaWidth);
        // Checked before the NPC is looked up or made, so a record cut short leaves no trace in
        // the list.
        if (message.HasFailed())
            break;

        shared_ptr<Npc> npc = list.Find(index);
        const bool fresh = !npc;
        if (fresh) {
            npc = host.MakeNpc(index);
            if (!npc) {
                stop.Set("an NPC could not be made");
                break;
            }
            list.m_npcs[index] = npc;
        }
        list.m_local[list.m_localCount++] = index;
        stamp(*npc);
        npc->StopSoundChannel(kSoundChannelDefinition, kSoundFadeSeconds);

        // Facing counts eighths of a turn. The angle is brought into the range around zero and
        // then turned by half a turn: 0 gives pi, 2 gives -pi/2, 4 gives 0 and 6 gives about pi/2.
        double a = facing * std::numbers::pi * 0.25;
        while (a > std::numbers::pi)
            a -= 6.283185307;
        while (a <= -std::numbers::pi)
            a += 6.283185307;
        a = a > 0 ? a - std::numbers::pi : a + std::numbers::pi;

        npc->SetDefinitionId(definition);
        if (hasBlocks)
            list.m_blocks.push_back(index);
        // An NPC already known keeps the way it is facing; only a new one is turned at once.
        if (fresh)
            npc->SetFacingImmediate(static_cast<float>(a));

        // Tiles and deltas added in double precision: a 32-bit delta next to the corner tile does
        // not fit an int.
        const float h = static_cast<float>(local->second / 2);
        // The corner tile that the deltas count from. For a player at x 51456 (tile 100.5) and a
        // second value of 104, 100.5 - 52 is cut to 48; a delta of 5 then gives tile 53, and a new
        // NPC stands at 27392.
        const double tx = std::trunc(local->first.x / 512.0f - h);
        const double tz = std::trunc(local->first.z / 512.0f - h);
        // Moves the position from the tile's corner to the middle of the NPC: half a tile for a
        // new one, otherwise half its current size.
        const double centre = fresh ? 256.0 : npc->GetSize() * 256.0;
        NpcPosition position;
        position.level = level;
        position.x = static_cast<float>((tx + dx) * 512.0 + centre);
        position.z = static_cast<float>((tz + dz) * 512.0 + centre);
        npc->Teleport(host.GetCycle(), position, teleport);
    }

    // Has to come before the scheduled reader is made, since the blocks start where the bit part
    // ends.
    if (!message.HasFailed())
        bits.FinishBits();

    // One scheduled reader (one copy of the payload) for every NPC's blocks.
    if (!list.m_blocks.empty() && !stop.reason && !message.HasFailed()) {
        Decoder decoder(list, {list.m_scratch.model, list.m_scratch.head, list.m_scratch.values});
        net::ScheduledReader blocks(message);
        for (std::size_t i = 0; i < list.m_blocks.size() && !stop.reason && !blocks.Reader().HasFailed(); ++i) {
            const shared_ptr<Npc> npc = list.Find(list.m_blocks[i]);
            if (!npc) {
                stop.Set("update blocks for an index without an NPC");
                break;
            }
            // Two bytes stand before each NPC's blocks. They are read past, because the queue
            // already says which NPC comes next.
            blocks.Reader().ReadUInt16();
            // The result is not needed here: the loop condition checks both the reader's failure
            // and the stop reason.
            decoder.DecodeBlocks(*npc, blocks, stop);
        }
        blocks.Finish();
    }

    bool removed = false;
    for (std::int32_t index : list.m_removals) {
        const shared_ptr<Npc> npc = list.Find(index);
        // Spares an index that was marked for removal and then added again in this message.
        if (!npc || npc->lastUpdate == list.m_updateCounter)
            continue;
        list.Remove(index);
        removed = true;
    }

    if (message.HasFailed())
        stop.Set("read past the end of the payload");
    if (stop.reason) {
        core::Logger::Get().Write(std::string("npc update: message dropped: ") + stop.reason, kLogWarning);
        // The rest of a dropped message is skipped, so that the caller does not go on reading in
        // the middle of it.
        message.SetPosition(message.Size());
        return Result::Stopped;
    }
    // The camera targets are refreshed only after a message read to its exact end, with an NPC
    // behind each local index and at least one removed by the loop above.
    if (message.Position() != static_cast<std::size_t>(payloadSize))
        return Result::Applied;
    for (std::int32_t index : list.GetLocalIndexes()) {
        if (!list.Find(index))
            return Result::Applied;
    }
    if (removed)
        host.RefreshCameraTargets();
    return Result::Applied;
}

}  // namespace kor::game
