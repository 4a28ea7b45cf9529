#pragma once

#include "core/ObjectPool.h"
#include "game/forgeline5/config/Definition.h"

#include <compare>
#include <cstdint>
#include <map>
#include <set>

namespace kor::game {

// A tile: level (0-3, -1 for none), x and z in tiles (0-16383); ordered by level, x, z.
struct TilePosition {
    std::int32_t level = -1;
    std::int32_t x = 0;
    std::int32_t z = 0;
    auto operator<=>(const TilePosition&) const = default;

    // A packed word: 0xffffffff none (level -1, 0, 0); else level bits 28-29, x bits 14-27, z bits 0-13.
    static TilePosition Unpack(std::uint32_t word);
};

// A map square (tile coordinates divided by 64); ordered by x, z.
struct SquarePosition {
    std::int32_t x = 0;
    std::int32_t z = 0;
    auto operator<=>(const SquarePosition&) const = default;
};

// A region chunk map (config type 83): how the world assembles squares that are substituted by
// other squares or built from chunks of other places. Zone files name it by its 24-bit key.
// Decoded once, then read only.
class RegionChunkMap final : public config::Definition {
public:
    RegionChunkMap(config::DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}

    // Opcode 2 the key (3 bytes), 3 a substitution (two packed tiles), 4 a chunk reference (packed
    // tile, word); others read nothing. Every opcode answers Ready.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;

    std::uint32_t GetKey() const { return m_key; }
    const std::map<TilePosition, std::uint32_t>& GetChunkRefs() const { return m_chunkRefs; }
    const std::map<TilePosition, TilePosition>& GetSubstitutions() const { return m_substitutions; }
    // Every square an opcode 3 or 4 entry lies in.
    const std::set<SquarePosition>& GetSquares() const { return m_squares; }

private:
    std::uint32_t m_key = 0;
    std::map<TilePosition, std::uint32_t> m_chunkRefs;
    std::map<TilePosition, TilePosition> m_substitutions;
    std::set<SquarePosition> m_squares;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::RegionChunkMap, 1024, true);
