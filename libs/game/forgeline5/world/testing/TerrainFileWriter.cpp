/*
 * Encodes tile specs into the bytes of a terrain file, kept in one buffer that starts with five
 * zero header bytes. AddLevel appends a level number, then asks its callback for 66 rows of 66
 * tiles, each encoded by Record. Records differ in length, because the flag byte and the smart
 * values decide which later fields are written.
 */
#include "game/forgeline5/world/testing/TerrainFileWriter.h"

namespace kor::game::testing {

TerrainFileWriter::TerrainFileWriter() : bytes(5, 0) {}

void TerrainFileWriter::WriteSmart(std::vector<std::uint8_t>& out, std::int32_t value)
{
    // One byte holds 0 to 127; larger values take two with the top bit set, up to 0x7FFF: 300
    // becomes 0x812C, bytes 81 2C.
    if (value < 0x80) {
        out.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    const auto wide = static_cast<std::uint16_t>(value + 0x8000);
    out.push_back(static_cast<std::uint8_t>(wide >> 8));
    out.push_back(static_cast<std::uint8_t>(wide));
}

std::uint8_t TerrainFileWriter::FlagByte(const TerrainRecordSpec& spec)
{
    // Bits 0 to 2 move to 1 to 3, and bits 3 and 4 to 5 and 6, leaving 0x10 for water: flags 9
    // give 0x22.
    std::uint8_t f = static_cast<std::uint8_t>(((spec.flags & 0x07) << 1) | ((spec.flags & 0x18) << 2));
    if (spec.water)
        f |= 0x10;
    // Bit 0 carries no flag: it marks a full record that has none.
    return f ? f : 0x01;
}

std::vector<std::uint8_t> TerrainFileWriter::Record(const TerrainRecordSpec& spec)
{
    std::vector<std::uint8_t> out;
    auto put16 = [&out](std::int32_t v) {
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    };
    if (!spec.full) {
        // A zero first byte marks the short form, which is why FlagByte never returns 0.
        out.push_back(0);
        put16(spec.height);
        return out;
    }
    out.push_back(FlagByte(spec));
    put16(spec.height);
    if (spec.water)
        put16(spec.waterHeight);
    // Ids are stored plus one, so -1 writes 0 and the colour is left out.
    WriteSmart(out, spec.underlay + 1);
    if (spec.underlay != -1)
        put16(spec.colour);
    WriteSmart(out, spec.overlay + 1);
    if (spec.water)
        WriteSmart(out, spec.waterOverlay + 1);
    if (spec.overlay != -1) {
        out.push_back(static_cast<std::uint8_t>(spec.shape << 2 | (spec.rotation & 3)));
        if (spec.water)
            WriteSmart(out, spec.waterUnderlay + 1);
    }
    return out;
}

TerrainFileWriter& TerrainFileWriter::AddLevel(std::uint8_t level, const std::function<TerrainRecordSpec(int, int)>& spec)
{
    bytes.push_back(level);
    for (int r = 0; r < 66; ++r)
        for (int c = 0; c < 66; ++c) {
            const std::vector<std::uint8_t> record = Record(spec(r, c));
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
    return *this;
}

}  // namespace kor::game::testing
