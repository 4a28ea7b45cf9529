/*
 * Serialises a square's zones into bytes: a count, then the fields of each zone in a fixed order
 * with no padding. Wider fields go through PutZoneWord, which writes the high byte first.
 */
#include "game/forgeline5/world/testing/ZoneFileWriter.h"

#include <bit>

namespace kor::game::testing {
namespace {

void PutZoneWord(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    // For two bytes the shifts are 8 and 0, so 0x1234 gives 12 34.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> WriteZoneFile(const std::vector<ZoneFields>& zones)
{
    std::vector<std::uint8_t> out;
    // One byte holds the count, so it can state at most 255 zones.
    out.push_back(static_cast<std::uint8_t>(zones.size()));
    for (const ZoneFields& zone : zones) {
        out.push_back(static_cast<std::uint8_t>(zone.tileX));
        out.push_back(static_cast<std::uint8_t>(zone.tileZ));
        out.push_back(static_cast<std::uint8_t>(zone.sizeX));
        out.push_back(static_cast<std::uint8_t>(zone.sizeZ));
        // The cast keeps the bit pattern of a negative height: -2 is written as FF FE.
        PutZoneWord(out, static_cast<std::uint16_t>(zone.height), 2);
        for (float f : zone.axis)
            PutZoneWord(out, std::bit_cast<std::uint32_t>(f), 4);
        PutZoneWord(out, std::bit_cast<std::uint32_t>(zone.angle), 4);
        PutZoneWord(out, zone.value, 2);
        out.push_back(static_cast<std::uint8_t>(zone.directionX));
        out.push_back(static_cast<std::uint8_t>(zone.directionZ));
        PutZoneWord(out, zone.environmentId, 2);
    }
    return out;
}

}  // namespace kor::game::testing
