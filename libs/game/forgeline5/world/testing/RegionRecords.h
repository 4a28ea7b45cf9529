#pragma once

#include <cstdint>
#include <vector>

// The bytes of a map set's substitution table (a config type-83 definition), shared by the world's
// tests and the local test world. No dependency beyond the standard library.
namespace kor::game::testing {

// A whole square shown from another (first tiles of both), and a single chunk override (level, the
// chunk's first tile, packed chunk reference).
struct SubstituteSquare {
    std::int32_t tileX, tileZ, sourceTileX, sourceTileZ;
};
struct ChunkOverride {
    std::int32_t level, tileX, tileZ;
    std::uint32_t reference;
};

// Opcode 2 the zone key, 3 per square, 4 per chunk, then 0.
std::vector<std::uint8_t> EncodeSubstitutionTable(std::uint32_t key, const std::vector<SubstituteSquare>& squares,
                                                  const std::vector<ChunkOverride>& chunks = {});

}  // namespace kor::game::testing
