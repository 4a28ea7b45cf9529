/*
 * Decodes the messages that start spot animations, projectiles, NPC sequences and location
 * changes, and passes each as a filled record to a shared sink. Two messages feed the spot
 * animation path, where PlaceEffect chooses player, NPC or tile from the target reference, and two
 * feed the projectile path, where SetProjectilePath turns half-tiles into fine units. The paired
 * messages carry similar fields in different orders, widths and scales, so their reads are written
 * out separately. The sink is called after the whole payload has been read without failure.
 */
#include "game/forgeline5/net/handlers/EntityEffectMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"

#include <numbers>

namespace kor::net {
namespace {

constexpr std::uint32_t kEffectFirstNpcReference = 1u << 29;
constexpr std::uint32_t kEffectFirstTileReference = 1u << 30;
constexpr std::int32_t kEffectFinePerTile = 512;
constexpr std::int32_t kEffectNoGraphic = 0xFFFF;

// The angle byte: bits 0-2 in eighths of a turn, bit 7 a flag.
void SetEffectAngle(SpotAnimFields& fields, std::uint8_t angle)
{
    // The value 3 gives three quarters of pi. Bits 3 to 6 are ignored, so 0x83 gives the same
    // angle with the flag set.
    fields.angle = static_cast<float>(angle & 7) * std::numbers::pi_v<float> / 4.0f;
    fields.angleFlag = (angle & 0x80) != 0;
}

void SetEffectTiming(SpotAnimFields& fields, std::uint32_t timing)
{
    // The low 15 bits are the delay and the top bit is separate: 0x8064 gives a delay of 100 with
    // the flag set.
    fields.delay = static_cast<std::int32_t>(timing & 0x7FFF);
    fields.timingFlag = (timing & 0x8000) != 0;
}

// A 32-bit entity reference: a player below 2^29, an NPC below 2^30 (the low 16 bits each), else a
// packed tile; all ones names no tile and places nothing.
void PlaceEffect(EntityEffectMessageSink& sink, std::uint32_t target, const SpotAnimFields& fields)
{
    // The order of the tests matters: a player reference is also below 2^30, so testing for NPCs
    // first would catch players too.
    if (target < kEffectFirstNpcReference) {
        sink.PlaySpotAnimOnPlayer(static_cast<std::int32_t>(target & 0xFFFF), fields);
        return;
    }
    if (target < kEffectFirstTileReference) {
        sink.PlaySpotAnimOnNpc(static_cast<std::int32_t>(target & 0xFFFF), fields);
        return;
    }
    const game::TilePosition tile = game::TilePosition::Unpack(target);
    if (tile.level < 0)
        return;
    // The half tile moves the effect from the corner to the centre: tile 10 lands at 10 * 512 +
    // 256 = 5376.
    sink.PlaySpotAnimAtTile(tile, tile.x * kEffectFinePerTile + kEffectFinePerTile / 2, tile.z * kEffectFinePerTile + kEffectFinePerTile / 2,
                            fields);
}

std::int32_t EffectSignedByte(std::uint8_t value) { return static_cast<std::int8_t>(value); }

// The angle of a projectile: a byte, 255 none.
std::int32_t ProjectileAngle(std::uint8_t value) { return value == 255 ? -1 : value; }

// End points from the start and the two deltas, all in half-tiles, as fine units.
void SetProjectilePath(ProjectileFields& f, std::int32_t startX, std::int32_t startZ, std::int32_t dx, std::int32_t dz)
{
    // Half a tile is 256 fine units. A start of 21 with a delta of -4 runs from 5376 to 17 * 256 =
    // 4352.
    f.startX = startX * 256;
    f.startZ = startZ * 256;
    f.endX = (startX + dx) * 256;
    f.endZ = (startZ + dz) * 256;
}

}  // namespace

PackedOffset PackedOffset::Unpack(std::uint32_t value)
{
    PackedOffset offset;
    // Each axis is 11 bits with a bias of 1023, giving -1023 to 1024. A raw 1025 means 2, and no
    // offset is the raw value 1023, not 0.
    offset.x = static_cast<std::int32_t>(value & 0x7FF) - 1023;
    offset.y = static_cast<std::int32_t>((value >> 11) & 0x7FF) - 1023;
    // Bit 23 overrides bit 22: the flag holds when bit 22 is set and bit 23 is clear.
    offset.flag = (value & (1u << 22)) != 0 && (value & (1u << 23)) == 0;
    return offset;
}

// Each handler captures the shared pointer by value, so the sink stays alive as long as any of
// them does.
void AttachEntityEffectHandlers(ServerConnection& server, std::shared_ptr<EntityEffectMessageSink> sink)
{
    using handlers::Attach;

    Attach(server, 52, [sink](Buffer& b) {
        SpotAnimFields f;
        const std::uint32_t target = ReadOrdered(b, kBigEndian32);
        f.height = ReadSignedOrdered(b, kBigEndian16);
        SetEffectAngle(f, ReadByteAs(b, ByteForm::Sub128));
        const std::uint32_t id = ReadOrdered(b, kBigEndian16Add);
        // The missing id is turned into -1 and still sent to the sink, unlike a projectile without
        // a graphic, which is dropped in its handler.
        f.id = id == 0xFFFF ? -1 : static_cast<std::int32_t>(id);
        f.slot = b.ReadUInt8();
        SetEffectTiming(f, ReadOrdered(b, kBigEndian16Add));
        // The short circuit keeps PlaceEffect from running on a failed read, and the comma makes
        // the result true once it has run.
        return !b.HasFailed() && (PlaceEffect(*sink, target, f), true);
    });
    Attach(server, 151, [sink](Buffer& b) {
        SpotAnimFields f;
        // This message adds a packed offset to the fields of message 52, which leaves the offset
        // at its default.
        f.offset = PackedOffset::Unpack(ReadOrdered(b, kMiddleEndian24));
        SetEffectAngle(f, ReadByteAs(b, ByteForm::Sub128));
        SetEffectTiming(f, ReadOrdered(b, kBigEndian16Add));
        const std::uint32_t target = ReadOrdered(b, kOrderA);
        const std::uint32_t id = ReadOrdered(b, kLittleEndian16);
        f.id = id == 0xFFFF ? -1 : static_cast<std::int32_t>(id);
        f.height = ReadSignedOrdered(b, kBigEndian16Add);
        f.slot = b.ReadUInt8();
        return !b.HasFailed() && (PlaceEffect(*sink, target, f), true);
    });
    Attach(server, 100, [sink](Buffer& b) {
        ProjectileFields f;
        f.startDelay = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        f.level = b.ReadUInt8();
        f.endDelay = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        const std::int32_t dz = EffectSignedByte(ReadByteAs(b, ByteForm::Sub128));
        const std::int32_t dx = ReadMinus128(b);
        const auto startZ = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        f.source = ReadOrdered(b, kBigEndian24);
        f.target = ReadOrdered(b, kLittleEndian24);
        // The raw height waits in a local because its scale depends on the flags byte, which comes
        // later on the wire.
        const std::int32_t height = EffectSignedByte(ReadByteAs(b, ByteForm::Negated));
        f.endHeight = EffectSignedByte(b.ReadUInt8()) * 16;
        f.angle = ProjectileAngle(ReadByteAs(b, ByteForm::Negated));
        const std::uint8_t flags = ReadByteAs(b, ByteForm::Sub128);
        f.startDistance = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add)) * 4;
        const auto startX = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        f.graphic = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16));
        if (b.HasFailed())
            return false;
        // No graphic means no projectile, but the message was complete, so it still counts as
        // handled.
        if (f.graphic == kEffectNoGraphic)
            return true;
        f.followsGround = (flags & 1) != 0;
        // Bit 1 of the flags selects the finer scale: a height byte of 5 becomes 20 with the bit
        // set and 80 without.
        f.startHeight = (flags & 2) != 0 ? height * 4 : height * 16;
        SetProjectilePath(f, startX, startZ, dx, dz);
        sink->SpawnProjectile(f);
        return true;
    });
    Attach(server, 178, [sink](Buffer& b) {
        ProjectileFields f;
        f.endOffset = PackedOffset::Unpack(ReadOrdered(b, kMiddleEndian24));
        f.angle = ProjectileAngle(ReadByteAs(b, ByteForm::Add128));
        f.startOffset = PackedOffset::Unpack(ReadOrdered(b, kMiddleEndian24));
        f.graphic = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        const auto startZ = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        const auto startX = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16));
        f.target = ReadOrdered(b, kLittleEndian24);
        f.startDelay = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        f.startDistance = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add)) * 4;
        const std::int32_t dx = ReadMinus128(b);
        f.source = ReadOrdered(b, kBigEndian24);
        const std::int32_t dz = EffectSignedByte(ReadByteAs(b, ByteForm::Sub128));
        f.endDelay = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        const std::uint8_t flags = ReadByteAs(b, ByteForm::Negated);
        // Heights are 16-bit here and scale by 4, where message 100 sends a byte scaled by 16.
        f.endHeight = ReadSignedOrdered(b, kBigEndian16Add) * 4;
        f.level = b.ReadUInt8();
        const std::int32_t height = ReadSignedOrdered(b, kLittleEndian16Add);
        if (b.HasFailed())
            return false;
        if (f.graphic == kEffectNoGraphic)
            return true;
        f.followsGround = (flags & 1) != 0;
        // The fine start height keeps whole quarters (rounding toward zero).
        f.startHeight = (flags & 2) != 0 ? height / 4 * 4 : height * 4;
        SetProjectilePath(f, startX, startZ, dx, dz);
        sink->SpawnProjectile(f);
        return true;
    });
    Attach(server, 89, [sink](Buffer& b) {
        const std::int32_t delay = ReadByteAs(b, ByteForm::Add128);
        const auto npc = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        std::array<std::int32_t, 4> sequences{};
        for (std::int32_t& id : sequences)
            id = ReadSignedOrdered(b, kOrderB);
        return !b.HasFailed() && (sink->PlayNpcSequences(npc, sequences, delay), true);
    });
    Attach(server, 95, [sink](Buffer& b) {
        LocationChangeFields change;
        change.animationParameter = ReadByteAs(b, ByteForm::Add128);
        const std::uint8_t shape = ReadByteAs(b, ByteForm::Negated);
        change.tile = game::TilePosition::Unpack(ReadOrdered(b, kBigEndian32));
        change.animationId = ReadSignedOrdered(b, kOrderA);
        // The shape byte holds the rotation in bits 0-1, the shape in bits 2-6 and the transform
        // mark in bit 7. So 0xA9 gives shape 10 and rotation 1 with the mark set, and the mask
        // keeps that mark out of the shape.
        change.shape = (shape >> 2) & 31;
        change.rotation = shape & 3;
        change.layer = LocationChangeFields::LayerOf(change.shape);
        // The message's fixed size leaves no room for the transform its shape byte announces: it
        // is read only when bytes remain, else the change keeps the identity.
        if ((shape & 0x80) != 0 && b.Remaining() > 0)
            ReadLocationTransform(change, b);
        return !b.HasFailed() && (sink->AddLocationChange(change), true);
    });
    server.AttachHandler(36, [sink](Buffer&, std::int32_t&, crypto::Isaac*) {
        sink->ResetEntityEffects();
        return HandlerResult::Done;
    });
    server.AttachHandler(195, [sink](Buffer&, std::int32_t&, crypto::Isaac*) {
        sink->StepSequenceGroups();
        return HandlerResult::Done;
    });
}

// Fills the change's transform from the reader without checking for failure; the caller has to
// test its buffer afterwards, as message 95 does.
void ReadLocationTransform(LocationChangeFields& change, io::ByteReader& reader)
{
    Transform read;
    ReadTransform(read, reader);
    change.transform = read;
    // The signs of these two rotation components and of translation component 1 are reversed
    // against the wire; the rest of the transform is copied as read.
    change.transform.rotation[0] = -read.rotation[0];
    change.transform.rotation[2] = -read.rotation[2];
    change.transform.translation[1] = -read.translation[1];
    change.hasTransform = true;
}

}  // namespace kor::net
