// Applies arbitrary input as a square's terrain file, as the build task's id scan and the terrain
// builder's decoder read it, and checks what must hold for any input: nothing is read past the end,
// the scan and the decoder accept and refuse the same files, a refused file leaves no levels, every
// decoded tile keeps its ids and shape in range, and an accepted file cut short by one byte inside
// its last block is refused.
#include "FuzzCheck.h"
#include "game/forgeline5/world/TerrainFile.h"
#include "graphics/forgeline7/terrain/TerrainTileShape.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using kor::fuzz::Check;

void CheckTiles(const kor::game::DecodedTerrainFile& decoded)
{
    for (const auto& level : decoded.levels) {
        if (!level)
            continue;
        for (const auto& row : *level)
            for (const kor::game::TerrainTile& tile : row) {
                Check(tile.underlay >= -1 && tile.underlay <= 32766);
                Check(tile.overlay >= -1 && tile.overlay <= 32766);
                Check(tile.waterUnderlay >= -1 && tile.waterUnderlay <= 32766);
                Check(tile.waterOverlay >= -1 && tile.waterOverlay <= 32766);
                Check(tile.rotation < 4);
                Check(tile.flags < 32);
                Check(tile.water <= 1);
                Check(tile.waterHeight == 0 || tile.water || &level != &decoded.levels[0]);
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    kor::game::DecodedTerrainFile decoded;
    std::string error;
    const bool decodedOk = kor::game::DecodeTerrainFile(bytes, decoded, &error);
    kor::game::TerrainFloorIds ids;
    const bool scannedOk = kor::game::ScanTerrainFloorIds(bytes, ids);
    Check(decodedOk == scannedOk);
    if (!decodedOk) {
        Check(!error.empty());
        for (const auto& level : decoded.levels)
            Check(!level);
        return 0;
    }
    CheckTiles(decoded);
    const bool anyLevel = decoded.levels[0] || decoded.levels[1] || decoded.levels[2] || decoded.levels[3];
    if (anyLevel) {
        kor::game::DecodedTerrainFile shorter;
        Check(!kor::game::DecodeTerrainFile(bytes.first(size - 1), shorter));
    }
    return 0;
}
