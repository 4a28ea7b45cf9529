#include "game/forgeline5/maps/WorldMapState.h"

#include "game/forgeline5/config/MapTypes.h"

namespace kor::game {
namespace {

constexpr std::uint32_t kRedWallColour = 0xCC0000FFu;
constexpr std::uint32_t kGreyWallColour = 0xCCCCCCFFu;

// The wall lines of a shape type and rotation on tile (tx, ty) of a chunk, in chunk units.
void AddMapWallLines(std::vector<WorldMapWallLine>& out, std::int32_t shapeType, std::int32_t rotation,
                     std::int32_t tx, std::int32_t ty, std::uint32_t colour)
{
    const float x0 = static_cast<float>(tx) / 8.0f;
    const float x1 = static_cast<float>(tx + 1) / 8.0f;
    const float y0 = static_cast<float>(ty) / 8.0f;
    const float y1 = static_cast<float>(ty + 1) / 8.0f;
    const WorldMapWallLine left{x0, y0, x0, y1, colour};
    const WorldMapWallLine top{x0, y1, x1, y1, colour};
    const WorldMapWallLine right{x1, y0, x1, y1, colour};
    const WorldMapWallLine bottom{x0, y0, x1, y0, colour};
    switch (shapeType) {
    case 0: {
        const WorldMapWallLine straight[4] = {left, top, right, bottom};
        out.push_back(straight[rotation]);
        break;
    }
    case 2: {
        // Rotation 1 draws its right edge from the top down.
        const WorldMapWallLine corners[4][2] = {
            {left, top}, {top, {x1, y1, x1, y0, colour}}, {right, bottom}, {bottom, left}};
        out.push_back(corners[rotation][0]);
        out.push_back(corners[rotation][1]);
        break;
    }
    case 9:
        if (rotation % 2 == 0)
            out.push_back({x0, y0, x1, y1, colour});
        else
            out.push_back({x1, y0, x0, y1, colour});
        break;
    default: break;
    }
}

}  // namespace

// World-map data file, big-endian:
//   two lists: u8 count, then count smart values (skipped)
//   blocks to the end of the file:
//     u8 kind (0 a whole map square, else one chunk); u8 square x; u8 square y (display squares)
//     kind 0: 8 bytes of open bits (byte i: chunk column i, bit j: chunk row j), 64 x 64 tiles
//     else:   u8 chunk x; u8 chunk y; u8 open (non-zero: open); 8 x 8 tiles
//     tiles: x outer, y inner, each a tile record (below)
//   tile record: u8 flags f.
//     f bit 0 clear: f / 4 == 62 nothing more; f / 4 == 63 a smart; then, unless f / 4 == 62, a
//       smart when f bit 1 is set. All skipped.
//     f bit 0 set: ((f / 2) & 3) + 1 levels, each: a smart (skipped); with f & 8 a smart and a byte
//       (skipped); with f & 0x10 u8 n and n scenery entries {id: u16, or u32 & 0x7FFFFFFF when
//       the first byte's top bit is set, 0x7FFF = -1; u8 shape}.
// Blocks of squares outside the view are read past without being written.
bool WorldMapState::DecodeMapData(io::ByteReader& reader)
{
    for (int list = 0; list < 2; ++list) {
        const std::uint32_t count = reader.ReadUInt8();
        for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
            reader.ReadSmart();
    }
    const std::int32_t originChunkX = originX / 8;
    const std::int32_t originChunkY = originY / 8;
    const auto setOpen = [&](std::int32_t chunkX, std::int32_t chunkY, bool open) {
        const std::int32_t cx = chunkX - originChunkX;
        const std::int32_t cy = chunkY - originChunkY;
        if (cx < 0 || cy < 0 || cx >= viewWidthChunks || cy >= viewHeightChunks)
            return;
        const std::size_t index = static_cast<std::size_t>(cy * viewWidthChunks + cx);
        if (index < chunkOpen.size())
            chunkOpen[index] = open ? 1 : 0;
    };
    // One tile record; tileX, tileY in display tiles.
    const auto readTile = [&](std::int32_t tileX, std::int32_t tileY) {
        const std::uint8_t f = reader.ReadUInt8();
        if (!(f & 1)) {
            const std::int32_t quarter = f / 4;
            if (quarter == 62)
                return;
            if (quarter == 63)
                reader.ReadSmart();
            if (f & 2)
                reader.ReadSmart();
            return;
        }
        const std::int32_t x = tileX - originX;
        const std::int32_t y = tileY - originY;
        const bool inView = x >= 0 && y >= 0 && x < viewWidth && y < viewHeight;
        const std::int32_t levels = ((f / 2) & 3) + 1;
        for (std::int32_t level = 0; level < levels && !reader.HasFailed(); ++level) {
            reader.ReadSmart();
            if (f & 8) {
                reader.ReadSmart();
                reader.ReadUInt8();
            }
            if (!(f & 0x10))
                continue;
            const std::uint32_t n = reader.ReadUInt8();
            for (std::uint32_t i = 0; i < n && !reader.HasFailed(); ++i) {
                std::int32_t id = 0;
                if (reader.Remaining() > 0 && (reader.Data()[reader.Position()] & 0x80) != 0) {
                    id = static_cast<std::int32_t>(reader.ReadUInt32() & 0x7FFFFFFFu);
                } else {
                    id = reader.ReadUInt16();
                    if (id == 0x7FFF)
                        id = -1;
                }
                const std::uint8_t shape = reader.ReadUInt8();
                if (inView && !reader.HasFailed())
                    pendingScenery.push_back({level, x, y, id, shape});
            }
        }
    };
    while (reader.Remaining() > 0 && !reader.HasFailed()) {
        const std::uint8_t kind = reader.ReadUInt8();
        const std::int32_t squareX = reader.ReadUInt8();
        const std::int32_t squareY = reader.ReadUInt8();
        if (kind == 0) {
            std::uint8_t bits[8];
            reader.ReadBytes(bits, sizeof bits);
            if (reader.HasFailed())
                break;
            for (std::int32_t column = 0; column < 8; ++column) {
                for (std::int32_t row = 0; row < 8; ++row)
                    setOpen(squareX * 8 + column, squareY * 8 + row, (bits[column] >> row) & 1);
            }
            for (std::int32_t tx = 0; tx < 64 && !reader.HasFailed(); ++tx) {
                for (std::int32_t ty = 0; ty < 64 && !reader.HasFailed(); ++ty)
                    readTile(squareX * 64 + tx, squareY * 64 + ty);
            }
        } else {
            const std::int32_t chunkX = squareX * 8 + reader.ReadUInt8();
            const std::int32_t chunkY = squareY * 8 + reader.ReadUInt8();
            const bool open = reader.ReadUInt8() != 0;
            if (reader.HasFailed())
                break;
            setOpen(chunkX, chunkY, open);
            for (std::int32_t tx = 0; tx < 8 && !reader.HasFailed(); ++tx) {
                for (std::int32_t ty = 0; ty < 8 && !reader.HasFailed(); ++ty)
                    readTile(chunkX * 8 + tx, chunkY * 8 + ty);
            }
        }
    }
    return !reader.HasFailed();
}

void WorldMapState::ProcessScenery()
{
    if (!m_resources || !m_resources->GetMapElementCount())
        return;
    for (; processedScenery < pendingScenery.size(); ++processedScenery) {
        const WorldMapSceneryEntry& entry = pendingScenery[processedScenery];
        // A definition still loading stops here until a later call; one that does not exist
        // (Failed) never arrives, so its entry is passed over instead of holding loading for ever.
        WorldMapSceneryInfo info;
        const LoadResult& scenery = m_resources->GetSceneryInfo(entry.sceneryId, info);
        if (scenery.IsPending())
            return;
        if (scenery.IsFailed())
            continue;
        kor::shared_ptr<config::MapElementType> element;
        if (info.mapElementId != -1 && m_resources->GetMapElement(info.mapElementId, element).IsPending())
            return;
        const std::int32_t cx = entry.x / 8;
        const std::int32_t cy = entry.y / 8;
        const std::int32_t tx = entry.x % 8;
        const std::int32_t ty = entry.y % 8;
        const std::int32_t shapeType = entry.shape & 0x3F;
        const std::int32_t rotation = entry.shape >> 6;
        const std::size_t chunk = static_cast<std::size_t>(cy * viewWidthChunks + cx);
        if (chunk < chunkWallLines.size()) {
            if (info.mapIconId == -1) {
                AddMapWallLines(chunkWallLines[chunk], shapeType, rotation, tx, ty,
                                info.wallColour == 1 ? kRedWallColour : kGreyWallColour);
            } else {
                chunkSceneryIcons[chunk].push_back(WorldMapSceneryIcon{
                    tx, ty, entry.level, entry.x, entry.y, info.mapIconId, entry.sceneryId,
                    info.rotateMapIcon ? (rotation + info.mapIconRotationOffset) & 3 : 0, info.mapIconFlag});
                // Asking starts the icon definition's load, so it is there when the chunk is drawn.
                std::int32_t spriteId = -1;
                bool scaleToScenery = false;
                m_resources->GetMapIcon(info.mapIconId, spriteId, scaleToScenery);
            }
        }
        if (element && element->flagA)
            AddIcon(info.mapElementId, WorldMapCoord{entry.level, entry.x, entry.y}, false);
    }
    pendingScenery.clear();
    processedScenery = 0;
}

}  // namespace kor::game
