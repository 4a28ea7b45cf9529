#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/handlers/src/ZoneReads.h"

#include <numbers>

namespace kor::net::zone {
namespace {

constexpr std::uint32_t kZoneNoEntity = 0x7F0000;
constexpr std::int32_t kZoneNoGraphic = 0xFFFF;
constexpr std::int32_t kZoneFinePerTile = 512;

std::int32_t ZoneSignedByte(Buffer& b) { return b.ReadInt8(); }
std::int32_t ZoneAngle(std::uint8_t value) { return value == 255 ? -1 : value; }

// Projectile tile byte: z offset in bits 0-2, x offset in bits 3-5, bit 7 follows the ground. The
// path runs between tile centres.
void SetTilePath(const ZoneContext& context, ProjectileFields& f, std::uint8_t p, std::int32_t dx, std::int32_t dz)
{
    const ZoneBase& zone = context.Zone();
    const std::int32_t x = zone.x + ((p >> 3) & 7);
    const std::int32_t z = zone.z + (p & 7);
    f.followsGround = (p & 0x80) != 0;
    f.startX = x * kZoneFinePerTile + kZoneFinePerTile / 2;
    f.startZ = z * kZoneFinePerTile + kZoneFinePerTile / 2;
    f.endX = (x + dx) * kZoneFinePerTile + kZoneFinePerTile / 2;
    f.endZ = (z + dz) * kZoneFinePerTile + kZoneFinePerTile / 2;
    f.level = zone.level;
}

// Projectile half-tile byte: x in bits 4-7 and z in bits 0-3, in half-tiles from the zone's first.
void SetHalfTilePath(const ZoneContext& context, ProjectileFields& f, std::uint8_t p, std::int32_t dx, std::int32_t dz)
{
    const ZoneBase& zone = context.Zone();
    const std::int32_t x = (p >> 4) + 2 * zone.x;
    const std::int32_t z = (p & 15) + 2 * zone.z;
    f.startX = x * 256;
    f.startZ = z * 256;
    f.endX = (x + dx) * 256;
    f.endZ = (z + dz) * 256;
    f.level = zone.level;
}

bool SpawnUnlessNoGraphic(const ZoneContext& context, Buffer& b, const ProjectileFields& f)
{
    if (b.HasFailed())
        return false;
    if (f.graphic != kZoneNoGraphic)
        context.sink->SpawnProjectile(f);
    return true;
}

// 66 and 190: position, graphic (0xFFFF removes), height, timing word (delay in bits 0-14, a flag in
// bit 15), rotation in eighths of a turn, three unread bytes, then 190's packed offset.
bool ReadZoneSpotAnim(const ZoneContext& context, Buffer& b, bool withOffset)
{
    const game::TilePosition tile = context.TileOf(b.ReadUInt8());
    SpotAnimFields f;
    const std::uint32_t graphic = b.ReadUInt16();
    f.height = b.ReadInt16();
    const std::uint32_t timing = b.ReadUInt16();
    f.angle = static_cast<float>(b.ReadUInt8()) * std::numbers::pi_v<float> / 4.0f;
    b.Skip(3);
    if (withOffset)
        f.offset = PackedOffset::Unpack(b.ReadUInt24());
    if (b.HasFailed())
        return false;
    if (!context.sink->HasWorld())
        return true;
    f.id = graphic == kZoneNoGraphic ? -1 : static_cast<std::int32_t>(graphic);
    f.delay = static_cast<std::int32_t>(timing & 0x7FFF);
    f.timingFlag = (timing & 0x8000) != 0;
    context.sink->PlaySpotAnimAtTile(tile, tile.x * kZoneFinePerTile + kZoneFinePerTile / 2,
                                     tile.z * kZoneFinePerTile + kZoneFinePerTile / 2, f);
    return true;
}

// 13 and zone 11: position, sound id, packed byte (repeat in bits 0-2, audible tiles in bits 4-7),
// priority, volume, rate in 256ths, then zone 11's kind byte (1: mixer group 8).
bool ReadZoneSound(const ZoneContext& context, Buffer& b, bool withKind)
{
    TileSoundFields s;
    s.tile = context.TileOf(b.ReadUInt8());
    s.soundId = b.ReadInt32();
    const std::uint8_t packed = b.ReadUInt8();
    s.priority = b.ReadUInt8();
    s.volume = b.ReadUInt8();
    s.rate = b.ReadUInt16();
    if (withKind && b.ReadUInt8() == 1)
        s.group = 8;
    if (b.HasFailed())
        return false;
    if (!context.sink->IsInsideRegionBounds(s.tile) || !context.sink->HasWorld())
        return true;
    s.repeat = packed & 7;
    s.distance = (packed >> 4) * kZoneFinePerTile;
    s.fineX = s.tile.x * kZoneFinePerTile;
    s.fineZ = s.tile.z * kZoneFinePerTile;
    context.sink->PlayTileSound(s);
    return true;
}

}  // namespace

// 106: tile byte, dx, dz, target, graphic, heights (signed bytes x 16), delays, angle, distance (x 4),
// three unread bytes.
bool ReadTileProjectile(const ZoneContext& context, Buffer& b)
{
    ProjectileFields f;
    const std::uint8_t p = b.ReadUInt8();
    const std::int32_t dx = ZoneSignedByte(b);
    const std::int32_t dz = ZoneSignedByte(b);
    f.target = b.ReadUInt24();
    f.source = kZoneNoEntity;
    f.graphic = b.ReadUInt16();
    f.startHeight = ZoneSignedByte(b) * 16;
    f.endHeight = ZoneSignedByte(b) * 16;
    f.startDelay = b.ReadUInt16();
    f.endDelay = b.ReadUInt16();
    f.angle = ZoneAngle(b.ReadUInt8());
    f.startDistance = b.ReadUInt16() * 4;
    b.Skip(3);
    SetTilePath(context, f, p, dx, dz);
    return SpawnUnlessNoGraphic(context, b, f);
}

// 179: half-tile byte, flags (bit 0 follows the ground, bit 1 a fine start height), dx, dz, source,
// target, graphic, heights (unsigned bytes), delays, angle, distance.
bool ReadEntityProjectile(const ZoneContext& context, Buffer& b)
{
    ProjectileFields f;
    const std::uint8_t p = b.ReadUInt8();
    const std::uint8_t flags = b.ReadUInt8();
    const std::int32_t dx = ZoneSignedByte(b);
    const std::int32_t dz = ZoneSignedByte(b);
    f.source = b.ReadUInt24();
    f.target = b.ReadUInt24();
    f.graphic = b.ReadUInt16();
    const std::int32_t height = b.ReadUInt8();
    f.startHeight = (flags & 2) != 0 ? height * 4 : height * 16;
    f.endHeight = b.ReadUInt8() * 16;
    f.startDelay = b.ReadUInt16();
    f.endDelay = b.ReadUInt16();
    f.angle = ZoneAngle(b.ReadUInt8());
    f.startDistance = b.ReadUInt16() * 4;
    f.followsGround = (flags & 1) != 0;
    SetHalfTilePath(context, f, p, dx, dz);
    return SpawnUnlessNoGraphic(context, b, f);
}

// 207: as 106 with 16-bit heights (x 4) and, after the unread bytes, the start and end offsets.
bool ReadTileProjectileOffset(const ZoneContext& context, Buffer& b)
{
    ProjectileFields f;
    const std::uint8_t p = b.ReadUInt8();
    const std::int32_t dx = ZoneSignedByte(b);
    const std::int32_t dz = ZoneSignedByte(b);
    f.target = b.ReadUInt24();
    f.source = kZoneNoEntity;
    f.graphic = b.ReadUInt16();
    f.startHeight = b.ReadInt16() * 4;
    f.endHeight = b.ReadInt16() * 4;
    f.startDelay = b.ReadUInt16();
    f.endDelay = b.ReadUInt16();
    f.angle = ZoneAngle(b.ReadUInt8());
    f.startDistance = b.ReadUInt16() * 4;
    b.Skip(3);
    f.startOffset = PackedOffset::Unpack(b.ReadUInt24());
    f.endOffset = PackedOffset::Unpack(b.ReadUInt24());
    SetTilePath(context, f, p, dx, dz);
    return SpawnUnlessNoGraphic(context, b, f);
}

// 209: as 179 with 16-bit heights and the two offsets at the end.
bool ReadEntityProjectileOffset(const ZoneContext& context, Buffer& b)
{
    ProjectileFields f;
    const std::uint8_t p = b.ReadUInt8();
    const std::uint8_t flags = b.ReadUInt8();
    const std::int32_t dx = ZoneSignedByte(b);
    const std::int32_t dz = ZoneSignedByte(b);
    f.source = b.ReadUInt24();
    f.target = b.ReadUInt24();
    f.graphic = b.ReadUInt16();
    const std::int32_t height = b.ReadInt16();
    // The fine start height keeps whole quarters (rounding toward zero).
    f.startHeight = (flags & 2) != 0 ? height / 4 * 4 : height * 4;
    f.endHeight = b.ReadInt16() * 4;
    f.startDelay = b.ReadUInt16();
    f.endDelay = b.ReadUInt16();
    f.angle = ZoneAngle(b.ReadUInt8());
    f.startDistance = b.ReadUInt16() * 4;
    f.startOffset = PackedOffset::Unpack(b.ReadUInt24());
    f.endOffset = PackedOffset::Unpack(b.ReadUInt24());
    f.followsGround = (flags & 1) != 0;
    SetHalfTilePath(context, f, p, dx, dz);
    return SpawnUnlessNoGraphic(context, b, f);
}

bool ReadTileSpotAnim(const ZoneContext& context, Buffer& b) { return ReadZoneSpotAnim(context, b, false); }
bool ReadTileSpotAnimOffset(const ZoneContext& context, Buffer& b) { return ReadZoneSpotAnim(context, b, true); }
bool ReadTileSound(const ZoneContext& context, Buffer& b) { return ReadZoneSound(context, b, false); }
bool ReadTileSoundEx(const ZoneContext& context, Buffer& b) { return ReadZoneSound(context, b, true); }

// 130: an unread byte, position, end tick, height, red, green, blue, a zero-terminated
// Windows-1252 text. The text stands at the tile's corner.
bool ReadTileText(const ZoneContext& context, Buffer& b)
{
    b.Skip(1);
    const game::TilePosition tile = context.TileOf(b.ReadUInt8());
    TileTextFields t;
    t.endTick = b.ReadUInt16();
    t.height = static_cast<float>(b.ReadUInt8());
    const std::uint32_t rgb = b.ReadUInt24();
    b.ReadStringInto(t.text);
    if (b.HasFailed())
        return false;
    t.level = tile.level;
    t.fineX = static_cast<float>(tile.x * kZoneFinePerTile);
    t.fineZ = static_cast<float>(tile.z * kZoneFinePerTile);
    t.colour = rgb << 8 | 0xFF;
    context.sink->AddTileText(t);
    return true;
}

template MessageHandler MakeZoneHandler<ReadTileProjectile>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadEntityProjectile>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadTileProjectileOffset>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadEntityProjectileOffset>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadTileSpotAnim>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadTileSpotAnimOffset>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadTileSound>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadTileSoundEx>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadTileText>(const ZoneContext&, std::int32_t, std::int32_t);

}  // namespace kor::net::zone
