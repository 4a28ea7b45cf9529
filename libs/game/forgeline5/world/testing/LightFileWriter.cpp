/*
 * Builds the bytes of a square's light file from LightSpec values, high byte first. WriteLightFile
 * puts down the count and calls AppendLightRecord for each light in the order given. A record's
 * length varies with its radius byte and its animation mode, so a reader has to decode one record
 * to find the next.
 */
#include "game/forgeline5/world/testing/LightFileWriter.h"

#include <bit>

namespace kor::game::testing {
namespace {

void AppendLightUInt16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void AppendLightFloat(std::vector<std::uint8_t>& out, float value)
{
    // The float's bit pattern is written unchanged, high half first: 1.0 becomes 3F 80 00 00.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    AppendLightUInt16(out, static_cast<std::uint16_t>(bits >> 16));
    AppendLightUInt16(out, static_cast<std::uint16_t>(bits));
}

}  // namespace

void AppendLightRecord(std::vector<std::uint8_t>& out, const LightSpec& light)
{
    out.push_back(light.flags);
    AppendLightUInt16(out, light.x);
    AppendLightUInt16(out, light.z);
    AppendLightUInt16(out, light.height);
    out.push_back(light.r);
    const std::size_t rows = 2u * light.r + 1u;
    // With r = 2 there are five rows, and a missing one is written as 5, the full row length.
    // Words beyond the fifth are ignored.
    for (std::size_t i = 0; i < rows; ++i)
        AppendLightUInt16(out, i < light.rows.size() ? light.rows[i] : static_cast<std::uint16_t>(rows));
    AppendLightUInt16(out, light.colour);
    out.push_back(light.animation);
    AppendLightUInt16(out, static_cast<std::uint16_t>(light.recordValue));
    // The mask drops the phase offset, so 0x3F also counts as mode 31. The extra word makes such a
    // record two bytes longer.
    if ((light.animation & 0x1F) == 31)
        AppendLightUInt16(out, light.animationDefinition);
    AppendLightFloat(out, light.intensity);
    AppendLightFloat(out, light.falloff);
    AppendLightFloat(out, light.wrap);
    out.push_back(light.castsShadow);
    AppendLightFloat(out, light.shadowStrength);
    out.push_back(light.lit);
    for (float value : light.volumetric)
        AppendLightFloat(out, value);
    for (std::int16_t value : light.volumetricOffset)
        AppendLightUInt16(out, static_cast<std::uint16_t>(value));
    out.push_back(light.volumetricFlags);
}

std::vector<std::uint8_t> WriteLightFile(const std::vector<LightSpec>& lights)
{
    std::vector<std::uint8_t> out;
    // The count is one byte, so a file can describe at most 255 lights.
    out.push_back(static_cast<std::uint8_t>(lights.size()));
    for (const LightSpec& light : lights)
        AppendLightRecord(out, light);
    return out;
}

}  // namespace kor::game::testing
