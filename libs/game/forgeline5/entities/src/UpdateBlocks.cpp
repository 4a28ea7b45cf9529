/*
 * Decodes the blocks of an entity update and applies them to the entity, or hands them to the
 * caller's map, store or callback. Values come either plainly from the ByteReader or through the
 * ScheduledReader, whose schedule is consumed as it reads; the two share one failure state, tested
 * with HasFailed. Loops over items save the schedule and put it back before each item, so every
 * item is read from the same place in it. The order of the reads is the message layout and must
 * not change.
 */
#include "game/forgeline5/entities/UpdateBlocks.h"

#include "core/math/Colour.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/entities/pools/WorldObjectPools.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::game::update_blocks {

// Only the low 14 bits count, with 16384 as a full turn. Values above half a turn wrap to
// negative, so the result lies above -pi and up to pi: 4096 gives pi/2 and 12288 becomes -4096,
// which is -pi/2.
float Angle14(std::int32_t v)
{
    std::int32_t c = v & 0x3fff;
    if (c > 8192)
        c -= 16384;
    return static_cast<float>(c * (std::numbers::pi / 8192.0));
}

std::int32_t SmallSmart(io::ByteReader& r) { return r.ReadSmart(); }

// A first byte below 128 is the whole value, otherwise two bytes are taken, and one is subtracted
// so that -1 can be sent. Byte 0 gives -1, byte 127 gives 126, and 0x80 0x80 gives 32896 - 32769 =
// 127.
std::int32_t SmartMinusOne(io::ByteReader& r)
{
    if (r.Remaining() >= 1 && r.Data()[r.Position()] < 128)
        return r.ReadUInt8() - 1;
    return static_cast<std::int32_t>(r.ReadUInt16()) - 32769;
}

namespace {

// The typed items into read; false when the message ends or names a type without a decoder.
bool ReadTypedItems(net::ScheduledReader& s, std::vector<std::pair<std::int32_t, Variant>>& read, Stop& stop)
{
    io::ByteReader& r = s.Reader();
    // Read only to move past it; the value is not used.
    r.ReadUInt16();
    const std::int32_t count = r.ReadUInt8();
    read.resize(static_cast<std::size_t>(std::max(count, 0)));
    const std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < count && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        const std::uint8_t type = s.ReadByte();
        const std::int32_t key = r.ReadUInt16();
        const config::ValueTypeHandler* handler = type <= 3 ? config::GetValueTypeHandler(type) : nullptr;
        if (!handler) {
            // The value cannot be skipped without its decoder.
            stop.Set("parameter type without a value decoder");
            // Failing the shared reader also stops any later loop that tests HasFailed.
            r.MarkFailed();
            return false;
        }
        read[static_cast<std::size_t>(i)].first = key;
        read[static_cast<std::size_t>(i)].second = handler->Read(r);
    }
    return !r.HasFailed();
}

}  // namespace

// The items are read in full into the scratch list first, so a failed read leaves the map
// untouched. With keys 1 and 2 held and 2 and 5 read, replace leaves 2 and 5, otherwise 1, 2 and 5
// remain. If a key comes twice the later value wins.
bool ReadTypedMap(net::ScheduledReader& s, std::unordered_map<std::int32_t, Variant>& map, bool replace,
                  std::vector<std::pair<std::int32_t, Variant>>& read, Stop& stop)
{
    if (!ReadTypedItems(s, read, stop))
        return false;
    // Replacing empties the map first; dropping only the keys not read again keeps their nodes.
    if (replace) {
        std::erase_if(map, [&](const auto& entry) {
            return std::none_of(read.begin(), read.end(), [&](const auto& item) { return item.first == entry.first; });
        });
    }
    for (auto& [key, value] : read)
        map[key] = std::move(value);
    return true;
}

// As with the map, the store is changed only after a complete read.
bool ReadTypedMap(net::ScheduledReader& s, PlainVarStore& store, bool replace,
                  std::vector<std::pair<std::int32_t, Variant>>& read, Stop& stop)
{
    if (!ReadTypedItems(s, read, stop))
        return false;
    store.Assign(read, replace);
    return true;
}

// The ids are written straight into the caller's array, so after a false return they may be partly
// read and should not be used.
bool ReadSequences(net::ScheduledReader& s, std::array<std::int32_t, 4>& ids, std::int32_t& delay)
{
    io::ByteReader& r = s.Reader();
    for (std::int32_t& id : ids)
        id = r.ReadBigSmartOrNone();
    delay = s.ReadByte();
    return !r.HasFailed();
}

// Reads the hits, then the health bars. Each entry is applied as soon as it is complete, so those
// before a failure stay applied.
void ReadHitsAndBars(net::ScheduledReader& s, UpdatedEntity& entity, std::int32_t cycle)
{
    io::ByteReader& r = s.Reader();
    const std::int32_t hits = s.ReadByte();
    std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < hits && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        const std::int32_t t = SmallSmart(r);
        std::int32_t type1 = t, amount1 = 0, type2 = -1, amount2 = -1;
        // The first number is either a marker or the type itself: 0x7fff brings two type and
        // amount pairs, 0x7ffe an amount in one byte with type -1, and anything else is the type
        // of a single hit.
        if (t == 0x7fff) {
            type1 = SmallSmart(r);
            amount1 = SmallSmart(r);
            type2 = SmallSmart(r);
            amount2 = SmallSmart(r);
        } else if (t == 0x7ffe) {
            type1 = -1;
            amount1 = s.ReadByte();
        } else {
            amount1 = SmallSmart(r);
        }
        const std::int32_t delay = SmallSmart(r);
        if (!r.HasFailed())
            entity.AddHitsplat(type1, amount1, type2, amount2, cycle, delay);
    }
    // Back to the place after the hit count, so the bars are read the same way however many hits
    // came before.
    s.SetSchedule(kinds);
    const std::int32_t bars = s.ReadByte();
    kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < bars && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        HealthBarUpdate bar;
        bar.type = SmallSmart(r);
        bar.duration = SmallSmart(r);
        // A duration of 0x7fff removes the bar, and nothing more follows for that entry.
        if (bar.duration == 0x7fff) {
            if (!r.HasFailed())
                entity.RemoveHealthBar(bar.type);
            continue;
        }
        bar.startCycle = cycle + SmallSmart(r);
        bar.start = s.ReadByte();
        // A bar without duration sends no end value, so it ends where it starts. The second pair
        // below follows the same rule.
        bar.end = bar.duration != 0 ? s.ReadByte() : bar.start;
        bar.s = SmartMinusOne(r);
        // SmartMinusOne gives -1 when there is no second pair, and then its bytes are not in the
        // message.
        if (bar.s >= 0) {
            bar.secondStart = s.ReadByte();
            bar.secondEnd = bar.duration != 0 ? s.ReadByte() : bar.secondStart;
        }
        if (!r.HasFailed())
            entity.SetHealthBar(bar);
    }
}

// Updates the attachment slots from a signed count. Zero drops them all; otherwise the listed
// slots are set and Retain is given the list of those seen.
void DecodeAttachments(net::ScheduledReader& s, UpdatedEntity& entity)
{
    io::ByteReader& r = s.Reader();
    const std::int32_t n = static_cast<std::int8_t>(s.ReadByte());
    if (r.HasFailed())
        return;
    if (n == 0) {
        entity.attachments.reset();
        return;
    }
    if (!entity.attachments)
        entity.attachments = MakeAttachmentSlots();
    if (!entity.attachments)
        return;
    // n is a signed byte: at most 127 slots.
    std::array<std::int32_t, 128> seen;
    std::size_t seenCount = 0;
    const std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < n && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        const std::int32_t g = s.ReadShort();
        const std::int32_t slot = s.ReadShort();
        // The bits of g tell which values follow: 0x400 a model id, else 0x800 an effect id, from
        // 0x01 three offsets, from 0x08 three angles, from 0x80 three scales. So 0x481 brings a
        // model id, the first offset and the first scale; the others keep 0, or 1 for scale.
        const bool model = g & 0x400, effect = !model && (g & 0x800);
        const std::uint32_t id = model || effect ? s.ReadInt() : 0;
        float t[3] = {0, 0, 0}, a[3] = {0, 0, 0}, sc[3] = {1, 1, 1};
        for (int k = 0; k < 3; ++k)
            if (g & (0x01 << k))
                t[k] = static_cast<float>(static_cast<std::int32_t>(s.ReadInt()));
        for (int k = 0; k < 3; ++k)
            if (g & (0x08 << k))
                a[k] = Angle14(static_cast<std::int32_t>(s.ReadInt()));
        // Scales are sent in ten-thousandths: 15000 gives 1.5.
        for (int k = 0; k < 3; ++k)
            if (g & (0x80 << k))
                sc[k] = static_cast<float>(static_cast<std::int32_t>(s.ReadInt())) * 9.999999747e-05f;
        // Stops before a half-read item is applied. Retain is then skipped too, since the list of
        // seen slots is incomplete.
        if (r.HasFailed())
            break;
        math::Matrix3 rotation;
        math::Matrix3::FromEuler(rotation, a[1], a[0], a[2]);
        float m[4][4] = {};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                m[row][col] = sc[row] * rotation.m[row][col];
        for (int col = 0; col < 3; ++col)
            m[3][col] = (g & 0x40) ? t[0] * rotation.m[0][col] + t[1] * rotation.m[1][col] + t[2] * rotation.m[2][col]
                                   : t[col];
        m[3][3] = 1.0f;
        if (model)
            entity.attachments->SetModelAttachment(slot, id, m);
        else if (effect)
            entity.attachments->SetEffectAttachment(slot, id, m);
        // The slot's anchor and point, by bisection on their sorted keys.
        const std::span<const AttachmentAnchor> anchors = entity.GetModelAnchors();
        const auto anchor = std::lower_bound(anchors.begin(), anchors.end(), slot,
                                             [](const AttachmentAnchor& a, std::int32_t key) { return a.id < key; });
        // The search returns the first id not below the slot, which may be a higher one, so
        // equality has to be tested.
        if (anchor != anchors.end() && anchor->id == slot)
            entity.attachments->BindModelAnchor(slot, *anchor, entity.HasModelInstance());
        const std::span<const AttachmentPointEntry> points = entity.GetAnimationPoints();
        const auto point = std::lower_bound(points.begin(), points.end(), slot,
                                            [](const AttachmentPointEntry& p, std::int32_t key) { return p.key < key; });
        if (point != points.end() && point->key == slot)
            entity.attachments->BindModelPoint(slot, *point);
        seen[seenCount++] = slot;
    }
    if (!r.HasFailed())
        entity.attachments->Retain(std::span<const std::int32_t>(seen.data(), seenCount));
}

// Reads the ids to stop, then the ones to start, so an animation can be stopped and started again
// in one block. Complete starts are passed to play one by one.
void ReadSpotAnims(net::ScheduledReader& s, UpdatedEntity& entity, std::int32_t level, SpotAnimForm form,
                   const std::function<void(std::int32_t, const SpotAnimPlacement&, const SpotAnimRequest&)>& play)
{
    io::ByteReader& r = s.Reader();
    const std::int32_t stops = r.ReadUInt8();
    for (std::int32_t i = 0; i < stops && !r.HasFailed(); ++i) {
        const std::int32_t id = r.ReadInt16();
        if (r.HasFailed())
            break;
        // This value clears the pending ones and ends the stop list at once, whatever the count
        // said.
        if (id == -1) {
            entity.ClearPendingSpotAnims();
            break;
        }
        entity.RemoveSpotAnimsById(id);
    }
    // The form decides whether this count is read plainly or through the schedule.
    const std::int32_t starts = form.plainStartCount ? r.ReadUInt8() : s.ReadByte();
    const std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < starts && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        const std::int32_t slot = s.ReadByte();
        const std::uint16_t id = s.ReadUShort();
        const std::uint32_t p = s.ReadInt();
        const std::uint8_t b = s.ReadByte();
        const std::uint32_t m = s.ReadMedium();
        if (r.HasFailed())
            break;
        SpotAnimPlacement placement;
        // p packs three values: a signed height in quarter units in the upper 16 bits, flagA in
        // bit 15 and the delay in the low 15. 0x00198005 gives height 25 * 4 = 100, flagA set and
        // delay 5.
        placement.height = (static_cast<std::int32_t>(p) >> 16) * 4;
        // m holds two 11-bit offsets stored with 1023 added, so 1023 means no offset and the range
        // is -1023 to 1024.
        placement.xOffset = static_cast<std::int32_t>(m & 0x7ff) - 1023;
        placement.zOffset = static_cast<std::int32_t>((m >> 11) & 0x7ff) - 1023;
        placement.flagC = ((m >> 22) & 3) == 1;
        // The low three bits count eighths of a turn: 2 gives pi/2.
        placement.rotation = static_cast<float>(b & 7) * std::numbers::pi_v<float> * 0.25f;
        placement.level = level;
        placement.flagA = (p >> 15) & 1;
        SpotAnimRequest request;
        request.id = id == 65535 ? -1 : id;
        request.delay = static_cast<std::int32_t>(p & 0x7fff);
        request.flagB = (b >> 7) & 1;
        request.noAppearance = form.noAppearance;
        play(slot, placement, request);
    }
}

void ReadTint(net::ScheduledReader& s, UpdatedEntity& entity, std::int32_t cycle)
{
    const std::uint32_t hue = s.ReadByte(), saturation = s.ReadByte(), lightness = s.ReadByte();
    const std::int32_t amount = s.ReadByte();
    const std::int32_t start = s.ReadUShort(), end = s.ReadUShort();
    if (s.Reader().HasFailed())
        return;
    // Six bits of hue, three of saturation and seven of lightness; the mask drops the upper two
    // hue bits. Hue 10, saturation 5 and lightness 64 give 10240 + 640 + 64 = 10944.
    const std::uint32_t index = ((hue << 10) | ((saturation & 7) << 7) | (lightness & 0x7f)) & 0xffff;
    const std::uint32_t* palette = math::BuildColourPaletteHsl();
    const std::uint32_t colour = palette ? palette[index] & 0xffffff : 0;
    // The amount is in 128ths, so 64 is a half. Start and end are sent relative to the current
    // cycle.
    entity.tint = {static_cast<float>(colour >> 16 & 0xff) / 255.0f, static_cast<float>(colour >> 8 & 0xff) / 255.0f,
                   static_cast<float>(colour & 0xff) / 255.0f, static_cast<float>(amount) * 0.0078125f,
                   cycle + start, cycle + end};
}

void ReadFaceTarget(net::ScheduledReader& s, UpdatedEntity& entity)
{
    const std::uint32_t v = s.ReadMedium();
    if (s.Reader().HasFailed())
        return;
    // The top byte is the type and the low 16 bits the index: 0x010005 is index 5 of type 1. Types
    // 0x7f and 0xff clear the target, and any other leaves it unchanged.
    const std::uint32_t type = v >> 16 & 0xff;
    if (type == 1 || type == 2)
        entity.facing.Set(static_cast<std::int32_t>(v & 0xffff), static_cast<std::uint8_t>(type));
    else if (type == 0x7f || type == 0xff)
        entity.facing.Set(-1, EntityRef::kNone);
}

void ReadForcedMovement(net::ScheduledReader& s, UpdatedEntity& entity, std::int32_t cycle)
{
    ForcedMovement move;
    // The order of these pointers is the byte order in the message.
    std::int8_t* bytes[6] = {&move.startX, &move.startZ, &move.endX, &move.endZ, &move.startLevel, &move.endLevel};
    for (std::int8_t* b : bytes)
        *b = static_cast<std::int8_t>(s.ReadByte());
    move.startDelay = s.ReadUShort();
    move.endDelay = s.ReadUShort();
    move.direction = Angle14(s.ReadUShort());
    if (!s.Reader().HasFailed())
        entity.SetForcedMovement(move, cycle);
}

// The values are dropped, but they must be consumed for the next block to start in the right
// place.
void SkipShortIntByte(net::ScheduledReader& s)
{
    s.ReadUShort();
    s.ReadInt();
    s.ReadByte();
}

}  // namespace kor::game::update_blocks
