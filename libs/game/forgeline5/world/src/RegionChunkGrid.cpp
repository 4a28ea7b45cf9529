/*
 * Works out, for an 8x8-chunk map square, which source chunk fills each position and which
 * distinct squares those sources lie in. A table is filled either from a region's grid of packed
 * references, loaded beforehand through SetLevel, or from a map that substitutes whole squares or
 * single chunks. Both ways empty the table first, write entries in place and number their source
 * squares through an index that lasts for one build. EqualEntry then tells whether two tables
 * agree at a position.
 */
#include "game/forgeline5/world/RegionChunkGrid.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/SquareZoneList.h"

#include <atomic>
#include <string>
#include <unordered_map>

namespace kor::game {
namespace {

using SourceIndex = std::unordered_map<std::uint32_t, std::int32_t>;

// Whether an index lies inside a vector of that size.
bool Inside(std::int32_t index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

}  // namespace

// Bits 24-25 hold the level, 14-23 chunk X, 3-13 chunk Z and 1-2 the rotation; bit 0 is ignored.
// For example, 23334036 gives level 1, chunk (400, 402), rotation 2.
ChunkSource ChunkReference::Decode(std::uint32_t reference)
{
    ChunkSource entry;
    if (reference == kNone)
        return entry;
    entry.level = static_cast<std::int32_t>((reference >> 24) & 3);
    entry.chunkX = static_cast<std::int32_t>((reference >> 14) & 0x3FF);
    entry.chunkZ = static_cast<std::int32_t>((reference >> 3) & 0x7FF);
    entry.rotation = static_cast<std::uint8_t>((reference >> 1) & 3);
    return entry;
}

shared_ptr<SquareChunkTable> SquareChunkTable::Create() { return ObjectPool<SquareChunkTable>::MakeShared(); }

void SquareChunkTable::FillEmpty()
{
    m_levels.assign(kLevels, Level(kSpan, Column(kSpan)));
    m_sources.clear();
}

const ChunkSource* SquareChunkTable::Find(std::int32_t level, std::int32_t i, std::int32_t j) const
{
    if (!Inside(level, m_levels.size()) || !Inside(i, m_levels[level].size()) || !Inside(j, m_levels[level][i].size()))
        return nullptr;
    return &m_levels[level][i][j];
}

// Stores the position of the entry's source square in m_sources, adding the square when it is
// first met. The index must start empty together with m_sources, since its values are positions in
// that list.
void SquareChunkTable::AssignSource(ChunkSource& entry, SourceIndex& index)
{
    const std::int32_t squareX = entry.chunkX >> 3;
    const std::int32_t squareZ = entry.chunkZ >> 3;
    // squareX has to fit the low 16 bits, or it would run into squareZ. Chunk (400, 402) lies in
    // square (50, 50), which gives key 3276850.
    const std::uint32_t key = static_cast<std::uint32_t>(squareZ) << 16 | static_cast<std::uint32_t>(squareX);
    auto [it, added] = index.try_emplace(key, static_cast<std::int32_t>(m_sources.size()));
    if (added)
        m_sources.push_back({squareX, squareZ});
    entry.sourceIndex = it->second;
}

RegionChunkGrid::RegionChunkGrid(std::int32_t originChunkX, std::int32_t originChunkZ)
    : m_originX(originChunkX), m_originZ(originChunkZ)
{
}

// Columns are indexed by x, then z, relative to the grid's origin. Levels can arrive in any order:
// skipped ones stay empty and read as kNone. A level out of range is dropped silently.
void RegionChunkGrid::SetLevel(std::int32_t level, std::vector<std::vector<std::uint32_t>> columns)
{
    if (level < 0 || level >= kLevels)
        return;
    if (m_levels.size() <= static_cast<std::size_t>(level))
        m_levels.resize(static_cast<std::size_t>(level) + 1);
    m_levels[level] = std::move(columns);
}

// Takes world chunk coordinates: with origin (400, 400), chunk (403, 401) reads column 3, row 1.
// Columns may differ in length, so each index is checked against the vector it goes into.
std::uint32_t RegionChunkGrid::GetReference(std::int32_t level, std::int32_t chunkX, std::int32_t chunkZ) const
{
    const std::int32_t c = chunkX - m_originX;
    const std::int32_t r = chunkZ - m_originZ;
    if (!Inside(level, m_levels.size()) || !Inside(c, m_levels[level].size()) || !Inside(r, m_levels[level][c].size()))
        return ChunkReference::kNone;
    return m_levels[level][c][r];
}

void RegionChunkGrid::BuildSquare(SquareChunkTable& table, const RegionChunkGrid& grid, std::int32_t originX,
                                  std::int32_t originZ, std::int32_t squareX, std::int32_t squareZ)
{
    if (originX != grid.m_originX || originZ != grid.m_originZ) {
        // A region whose origin is not a whole square would shift every chunk if indexed from the
        // square-aligned origin; the grid's own origin is the one its references were laid out on.
        static std::atomic<bool> logged{false};
        // The exchange lets a single caller see false, so the warning appears once per process
        // even if several threads build squares.
        if (!logged.exchange(true))
            core::Logger::Get().Write("region chunk map: origin chunk (" + std::to_string(grid.m_originX) + ", " +
                                          std::to_string(grid.m_originZ) + ") is not the world's (" +
                                          std::to_string(originX) + ", " + std::to_string(originZ) +
                                          "); chunks are placed from the map's own origin",
                                      kLogWarning);
    }
    table.FillEmpty();
    SourceIndex index;
    index.reserve(401);
    for (std::int32_t level = 0; level < kLevels; ++level) {
        for (std::int32_t i = 0; i < SquareChunkTable::kSpan; ++i) {
            for (std::int32_t j = 0; j < SquareChunkTable::kSpan; ++j) {
                // Index 0 is the chunk just before the square, so the table also carries a border
                // from its neighbours: for square 50, i = 0 reads chunk 399 and i = 1 reads chunk
                // 400.
                const std::uint32_t reference = grid.GetReference(level, squareX * 8 + i - 1, squareZ * 8 + j - 1);
                if (reference == ChunkReference::kNone)
                    continue;
                ChunkSource& entry = table.At(level, i, j);
                entry = ChunkReference::Decode(reference);
                table.AssignSource(entry, index);
            }
        }
    }
    table.SetFromRegionMap(true);
}

// Fills the square's own chunks, indices 1 to 8, and leaves the border empty. Returns false if no
// position was resolved.
bool RegionChunkGrid::BuildSquareFromSubstitute(SquareChunkTable& table, const RegionChunkMap& substitutions,
                                                const config::SquareZoneRecord* zone, std::int32_t squareX,
                                                std::int32_t squareZ)
{
    table.FillEmpty();
    SourceIndex index;
    index.reserve(257);
    bool found = false;
    const auto zoneId = static_cast<std::int32_t>(substitutions.GetKey());
    for (std::int32_t level = 0; level < SquareChunkTable::kLevels; ++level) {
        for (std::int32_t i = 1; i <= 8; ++i) {
            for (std::int32_t j = 1; j <= 8; ++j) {
                const std::int32_t chunkX = squareX * 8 + i - 1;
                const std::int32_t chunkZ = squareZ * 8 + j - 1;
                ChunkSource& entry = table.At(level, i, j);
                // The zone's entries run by x, then z, and serve all levels alike: i = 3, j = 5
                // reads entry 2 * 8 + 4 = 20. A match makes the chunk its own source, ahead of any
                // substitute.
                if (zone && zone->entries[static_cast<std::size_t>((i - 1) * 8 + (j - 1))] == zoneId) {
                    entry.level = level;
                    entry.chunkX = chunkX;
                    entry.chunkZ = chunkZ;
                    entry.rotation = 0;
                } else if (!FindSubstitute(substitutions, entry, level, chunkX, chunkZ)) {
                    continue;
                }
                table.AssignSource(entry, index);
                found = true;
            }
        }
    }
    table.SetFromRegionMap(false);
    return found;
}

// A whole-square substitute wins over a single-chunk one, and out is left untouched when neither
// exists.
bool RegionChunkGrid::FindSubstitute(const RegionChunkMap& substitutions, ChunkSource& out, std::int32_t level,
                                     std::int32_t chunkX, std::int32_t chunkZ)
{
    const std::int32_t originX = (chunkX / 8) << 6;
    const std::int32_t originZ = (chunkZ / 8) << 6;
    const auto& squares = substitutions.GetSubstitutions();
    if (auto it = squares.find(TilePosition{0, originX, originZ}); it != squares.end()) {
        out = ChunkSource{};
        out.level = level;
        // Keeps the chunk's place within its square: for chunk 403, a substitute square at tile
        // 1920 gives 1920 / 64 * 8 + 3 = 243.
        out.chunkX = it->second.x / 64 * 8 + chunkX % 8;
        out.chunkZ = it->second.z / 64 * 8 + chunkZ % 8;
        return true;
    }
    const auto& overrides = substitutions.GetChunkRefs();
    if (auto it = overrides.find(TilePosition{level, chunkX * 8, chunkZ * 8}); it != overrides.end()) {
        out = ChunkReference::Decode(it->second);
        return true;
    }
    return false;
}

// A position missing from both tables counts as equal, from just one as different. The source
// index is not compared, because it depends on the order in which each table met its squares.
bool RegionChunkGrid::EqualEntry(const SquareChunkTable& a, const SquareChunkTable& b, std::int32_t level,
                                 std::int32_t i, std::int32_t j)
{
    const auto& levelsA = a.GetLevels();
    const auto& levelsB = b.GetLevels();
    if (!Inside(level, levelsA.size()))
        return !Inside(level, levelsB.size());
    if (!Inside(level, levelsB.size()))
        return false;
    if (!Inside(i, levelsA[level].size()))
        return !Inside(i, levelsB[level].size());
    if (!Inside(i, levelsB[level].size()))
        return false;
    if (!Inside(j, levelsA[level][i].size()))
        return !Inside(j, levelsB[level][i].size());
    if (!Inside(j, levelsB[level][i].size()))
        return false;
    const ChunkSource& x = levelsA[level][i][j];
    const ChunkSource& y = levelsB[level][i][j];
    // Level -1 marks an empty entry, whose other fields are not looked at.
    if (x.level == -1)
        return y.level == -1;
    if (y.level == -1)
        return false;
    return x.level == y.level && x.chunkX == y.chunkX && x.chunkZ == y.chunkZ && x.rotation == y.rotation &&
           x.reserved[0] == y.reserved[0] && x.reserved[1] == y.reserved[1] && x.reserved[2] == y.reserved[2];
}

}  // namespace kor::game
