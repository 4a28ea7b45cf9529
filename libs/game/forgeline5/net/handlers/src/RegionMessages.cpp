#include "game/forgeline5/net/handlers/RegionMessages.h"

#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/src/NetLog.h"

namespace kor::net {
namespace {

constexpr std::int32_t kMapSetRegionKind = 3;
constexpr std::uint8_t kMapSetMarker = 251;
constexpr std::uint8_t kBuiltMarker = 5;
constexpr std::int32_t kChunkLevels = 4;

// A packed tile position's square: tile x in bits 14-27, z in bits 0-13 (all ones: tile 0, 0),
// divided by 64.
void SquaresOf(std::uint32_t packed, std::int32_t& squareX, std::int32_t& squareZ)
{
    if (packed == 0xFFFFFFFF)
        packed = 0;
    squareX = static_cast<std::int32_t>((packed >> 14) & 0x3FFF) >> 6;
    squareZ = static_cast<std::int32_t>(packed & 0x3FFF) >> 6;
}

// The base tile of a region centre given in 8-tile chunks: half a region before it.
std::int32_t RegionBaseTile(RegionMessageSink& sink, std::int32_t centre)
{
    return (centre - sink.GetRegionSize() / 16) * 8;
}

HandlerResult DropRegion(std::int32_t opcode, const char* why)
{
    NetLogLine(kLogWarning, "server message %d: %s, dropped", opcode, why);
    return HandlerResult::Malformed;
}

// The world-entered flag asks for the player list's block in front of the region's fields.
void ReadInitBlock(ServerConnection& server, RegionMessageSink& sink, Buffer& b, std::int32_t size)
{
    if (server.HasEnteredWorld())
        sink.InitLocalPlayer(b, size);
}

void FinishRegion(ServerConnection& server, RegionMessageSink& sink, std::int32_t kind, std::int32_t baseX,
                  std::int32_t baseZ)
{
    sink.SetSceneBase(kind, baseX, baseZ);
    server.SetWorldEntered(false);
    sink.FocusCamera();
}

// 45: centre z (q1 q0+), centre x (q0 q1+), NPC coordinate bits, an unused byte, marker 251, an
// unused byte, map set, two packed corner tiles.
HandlerResult HandleMapSetRegion(ServerConnection& server, RegionMessageSink& sink, Buffer& b, std::int32_t size)
{
    ReadInitBlock(server, sink, b, size);
    const auto centreZ = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
    const auto centreX = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
    const std::int32_t npcBits = b.ReadUInt8();
    b.Skip(1);
    const std::uint8_t marker = b.ReadUInt8();
    b.Skip(1);
    MapSetRegion region;
    region.mapSet = b.ReadUInt16();
    const std::uint32_t first = b.ReadUInt32();
    const std::uint32_t second = b.ReadUInt32();
    if (b.HasFailed())
        return DropRegion(45, "payload too short for its fields");
    if (marker != kMapSetMarker)
        return DropRegion(45, "marker is not 251");

    sink.SetNpcCoordinateBits(npcBits);
    region.baseX = RegionBaseTile(sink, centreX);
    region.baseZ = RegionBaseTile(sink, centreZ);
    SquaresOf(first, region.firstSquareX, region.firstSquareZ);
    SquaresOf(second, region.secondSquareX, region.secondSquareZ);
    const bool hasWorld = sink.HasWorld();
    if (!hasWorld || !sink.IsWorldOfMapSet(region.mapSet)) {
        if (hasWorld)
            sink.DropWorldEntities(true);
        sink.CreateWorld(region);
        sink.RenewImageExpiry();
        sink.ResetMiniMap();
    }
    FinishRegion(server, sink, kMapSetRegionKind, region.baseX, region.baseZ);
    return HandlerResult::Done;
}

// The chunk map: per level, column and row a presence bit and, when set, a 26-bit chunk reference.
bool ReadChunkMap(Buffer& b, BuiltRegion& region)
{
    const std::size_t entries = static_cast<std::size_t>(kChunkLevels * region.width * region.height);
    // Every entry takes at least its presence bit: a map longer than the payload fails before
    // anything is kept.
    if (b.Remaining() * 8 < entries) {
        b.MarkFailed();
        return false;
    }
    region.chunks.assign(entries, -1);
    BitReader bits(b);
    for (std::int32_t& chunk : region.chunks)
        if (bits.ReadBits(1) != 0)
            chunk = static_cast<std::int32_t>(bits.ReadBits(26));
    bits.FinishBits();
    return !b.HasFailed();
}

// 15: NPC coordinate bits (128-), centre z, an unused byte, kind byte (255 to 252: kinds 4 to 7),
// marker 5, centre x (q0 q1+), origin x and z in chunks, width, height, the chunk map.
HandlerResult HandleBuiltRegion(ServerConnection& server, RegionMessageSink& sink, Buffer& b, std::int32_t size)
{
    ReadInitBlock(server, sink, b, size);
    const std::int32_t npcBits = ReadByteAs(b, ByteForm::Sub128);
    const std::int32_t centreZ = b.ReadUInt16();
    b.Skip(1);
    const std::uint8_t kindByte = b.ReadUInt8();
    const std::uint8_t marker = b.ReadUInt8();
    const auto centreX = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
    BuiltRegion region;
    region.originX = b.ReadUInt16() * 8;
    region.originZ = b.ReadUInt16() * 8;
    region.width = b.ReadUInt8();
    region.height = b.ReadUInt8();
    if (b.HasFailed())
        return DropRegion(15, "payload too short for its fields");
    if (kindByte < 252 || marker != kBuiltMarker)
        return DropRegion(15, "kind byte or marker out of range");
    if (!ReadChunkMap(b, region))
        return DropRegion(15, "chunk map runs past the payload");

    region.kind = 4 + (255 - kindByte);
    sink.SetNpcCoordinateBits(npcBits);
    region.baseX = RegionBaseTile(sink, centreX);
    region.baseZ = RegionBaseTile(sink, centreZ);
    if ((region.kind == 5 || region.kind == 7) && sink.HasWorld()) {
        if (sink.SetMapData(region))
            sink.ResetMiniMap();
    } else {
        sink.DropWorldEntities(false);
        if (!sink.CreateWorldFromPacket(region))
            return HandlerResult::Defer;
        sink.ResetMiniMap();
    }
    sink.RenewImageExpiry();
    FinishRegion(server, sink, region.kind, region.baseX, region.baseZ);
    return HandlerResult::Done;
}

}  // namespace

void AttachRegionHandlers(ServerConnection& server, std::shared_ptr<RegionMessageSink> sink)
{
    server.AttachHandler(45, [&server, sink](Buffer& b, std::int32_t& size, crypto::Isaac*) {
        return HandleMapSetRegion(server, *sink, b, size);
    });
    server.AttachHandler(15, [&server, sink](Buffer& b, std::int32_t& size, crypto::Isaac*) {
        return HandleBuiltRegion(server, *sink, b, size);
    });
}

}  // namespace kor::net
