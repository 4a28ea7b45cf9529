/*
 * Decodes a terrain file held in memory, either into per-level tile grids or into sorted sets of
 * the floor ids each level uses. Both entry points drive WalkBlocks, which skips the header and
 * calls back at the start of each level block and for each record in it, row by row. Records have
 * no length field, so both share ReadRecord: one misread field would shift everything after it. A
 * failed read or bad level byte ends the walk with an error text.
 */
#include "game/forgeline5/world/TerrainFile.h"

#include "core/io/ByteReader.h"
#include "graphics/forgeline7/terrain/TerrainTileShape.h"

#include <algorithm>

namespace kor::game {
namespace {

constexpr std::size_t kHeaderSize = 5;
constexpr std::uint8_t kWaterBit = 0x10;

// Packs bits 1-3 of f into bits 0-2 and bits 5-6 into bits 3-4, dropping the water bit between
// them; 0x32 gives 0x09.
std::uint8_t TileFlagsOf(std::uint8_t f) { return static_cast<std::uint8_t>((((f >> 1) & 0x30) | (f & 0x0E)) >> 1); }

// One record into tile (f = 0 keeps the ids, shape and colour the tile had). False when the data
// ran out.
bool ReadRecord(io::ByteReader& reader, std::int32_t level, TerrainTile& tile)
{
    const std::uint8_t f = reader.ReadUInt8();
    if (f == 0) {
        tile.height = reader.ReadInt16();
        tile.water = 0;
        tile.waterHeight = 0;
        return !reader.HasFailed();
    }
    tile.water = (f & kWaterBit) ? 1 : 0;
    tile.flags = TileFlagsOf(f);
    tile.height = reader.ReadInt16();
    // Without water, levels above 0 keep the waterHeight the tile already had.
    if (tile.water)
        tile.waterHeight = reader.ReadInt16();
    else if (level == 0)
        tile.waterHeight = 0;
    // Ids are stored plus one, so a stored 0 becomes -1, meaning none, and the colour is then
    // absent from the data.
    tile.underlay = reader.ReadSmart() - 1;
    if (tile.underlay != -1)
        tile.colour = reader.ReadUInt16();
    tile.overlay = reader.ReadSmart() - 1;
    if (tile.water)
        tile.waterOverlay = reader.ReadSmart() - 1;
    if (tile.overlay != -1) {
        const std::uint8_t shape = reader.ReadUInt8();
        // The upper six bits select the shape and the low two the rotation: 0x0B is shape 2,
        // rotation 3.
        tile.shape = graphics::GetTileShape(shape >> 2);
        tile.rotation = shape & 3;
        if (tile.water)
            tile.waterUnderlay = reader.ReadSmart() - 1;
    }
    return !reader.HasFailed();
}

bool Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// Walks the level blocks: level(L) before each block, record(L, row, column) for each record.
template <class LevelFn, class RecordFn>
bool WalkBlocks(std::span<const std::uint8_t> bytes, std::string* error, LevelFn&& level, RecordFn&& record)
{
    // Data with no bytes past the header counts as success with no blocks.
    if (bytes.size() <= kHeaderSize)
        return true;
    io::ByteReader reader(bytes.data(), bytes.size());
    reader.SetPosition(kHeaderSize);
    while (reader.Remaining() > 0) {
        const std::size_t at = reader.Position();
        const std::uint8_t l = reader.ReadUInt8();
        if (l > 3)
            return Fail(error, "terrain file: level byte " + std::to_string(l) + " at offset " + std::to_string(at));
        level(l);
        for (std::int32_t r = 0; r < kTerrainGridSize; ++r)
            for (std::int32_t c = 0; c < kTerrainGridSize; ++c)
                if (!record(reader, l, r, c))
                    return Fail(error, "terrain file: level " + std::to_string(l) + " block from offset " +
                                           std::to_string(at) + " ends at record (" + std::to_string(r) + ", " +
                                           std::to_string(c) + ")");
    }
    return true;
}

// Keeps the set sorted and free of duplicates, which the binary search relies on.
void Insert(std::vector<std::int32_t>& set, std::int32_t id)
{
    if (id == -1)
        return;
    const auto at = std::lower_bound(set.begin(), set.end(), id);
    if (at == set.end() || *at != id)
        set.insert(at, id);
}

}  // namespace

bool DecodeTerrainFile(std::span<const std::uint8_t> bytes, DecodedTerrainFile& out, std::string* error)
{
    out = {};
    // Decoding into a local means a failure part way leaves out empty, not half filled.
    DecodedTerrainFile decoded;
    TerrainTileGrid* grid = nullptr;
    const bool ok = WalkBlocks(
        bytes, error,
        [&](std::uint8_t l) {
            auto& level = decoded.levels[l];
            // A level may occur in several blocks; reusing its grid lets a later record with f = 0
            // keep the earlier ids.
            if (!level)
                level = std::make_unique<TerrainTileGrid>();
            grid = level.get();
        },
        [&](io::ByteReader& reader, std::int32_t l, std::int32_t r, std::int32_t c) {
            return ReadRecord(reader, l, (*grid)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
        });
    if (ok)
        out = std::move(decoded);
    return ok;
}

// Adds to whatever ids already holds, so several files can be gathered into one; after a failure,
// ids found before it remain.
bool ScanTerrainFloorIds(std::span<const std::uint8_t> bytes, TerrainFloorIds& ids, std::string* error)
{
    return WalkBlocks(
        bytes, error, [](std::uint8_t) {},
        [&](io::ByteReader& reader, std::int32_t l, std::int32_t, std::int32_t) {
            // A fresh tile per record stops ids carrying over from the previous one.
            TerrainTile tile;
            if (!ReadRecord(reader, l, tile))
                return false;
            const auto level = static_cast<std::size_t>(l);
            Insert(ids.underlays[level], tile.underlay);
            Insert(ids.overlays[level], tile.overlay);
            if (tile.water) {
                Insert(ids.overlays[level], tile.waterOverlay);
                Insert(ids.underlays[level], tile.waterUnderlay);
            }
            return true;
        });
}

}  // namespace kor::game
