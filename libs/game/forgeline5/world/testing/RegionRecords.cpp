/*
 * Encodes a substitution table as a run of opcodes: the key, the squares, the chunks and a closing
 * 0. Both kinds of entry pack their tiles through the same helper, with squares fixed at level 0.
 */
#include "game/forgeline5/world/testing/RegionRecords.h"

namespace kor::game::testing {

std::vector<std::uint8_t> EncodeSubstitutionTable(std::uint32_t key, const std::vector<SubstituteSquare>& squares,
                                                  const std::vector<ChunkOverride>& chunks)
{
    std::vector<std::uint8_t> bytes;
    // Writes the lowest size bytes of the value, high byte first, so the three-byte key loses
    // anything above 24 bits.
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    // x and z have 14 bits each: level 1, tile 3200, 3200 packs to 0x13200C80.
    auto tile = [](std::int32_t level, std::int32_t x, std::int32_t z) {
        return static_cast<std::uint32_t>(level) << 28 | static_cast<std::uint32_t>(x) << 14 | static_cast<std::uint32_t>(z);
    };
    put(2, 1);
    put(key, 3);
    for (const SubstituteSquare& square : squares) {
        put(3, 1);
        put(tile(0, square.tileX, square.tileZ), 4);
        put(tile(0, square.sourceTileX, square.sourceTileZ), 4);
    }
    for (const ChunkOverride& chunk : chunks) {
        put(4, 1);
        put(tile(chunk.level, chunk.tileX, chunk.tileZ), 4);
        put(chunk.reference, 4);
    }
    put(0, 1);
    return bytes;
}

}  // namespace kor::game::testing
