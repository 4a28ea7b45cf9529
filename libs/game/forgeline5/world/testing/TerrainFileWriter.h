#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kor::game {
class TerrainBuildResult;
}

namespace kor::game::testing {

// One tile record as a terrain file stores it. full = false writes the 3-byte height-only form.
struct TerrainRecordSpec {
    bool full = false;
    std::uint8_t flags = 0;  // tile flag bits 1, 2, 4, 8, 16
    bool water = false;
    std::int16_t height = 0;
    std::int16_t waterHeight = 0;
    std::int32_t underlay = -1;
    std::uint16_t colour = 0;
    std::int32_t overlay = -1;
    std::int32_t waterOverlay = -1;
    std::uint8_t shape = 0;  // shape number
    std::uint8_t rotation = 0;
    std::int32_t waterUnderlay = -1;
};

// The 3-byte height-only record.
inline TerrainRecordSpec Height(std::int16_t value)
{
    TerrainRecordSpec spec;
    spec.height = value;
    return spec;
}

// Writes terrain files: the 5-byte header, then level blocks of 66 x 66 records with the
// narrowest smart widths.
class TerrainFileWriter {
public:
    TerrainFileWriter();
    // A block for level (any byte, so that bad files can be made) with records from spec(row, column).
    TerrainFileWriter& AddLevel(std::uint8_t level, const std::function<TerrainRecordSpec(int, int)>& spec);
    // One record's bytes.
    static std::vector<std::uint8_t> Record(const TerrainRecordSpec& spec);
    // The flag byte of a full record.
    static std::uint8_t FlagByte(const TerrainRecordSpec& spec);
    static void WriteSmart(std::vector<std::uint8_t>& out, std::int32_t value);

    std::vector<std::uint8_t> bytes;
};

// The result of building one terrain file on the calling thread, with colour-only floors: underlay
// 0 and overlay 0 (grey, opaque). Null when the file fails.
shared_ptr<TerrainBuildResult> BuildTerrainResult(const std::vector<std::uint8_t>& file);

}  // namespace kor::game::testing
