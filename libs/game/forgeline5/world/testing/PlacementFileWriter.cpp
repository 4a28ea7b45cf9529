/*
 * Encodes scenery placements as a delta-compressed file. WritePlacementFile sorts its own copy of
 * the list, then writes one block per id with the positions inside it, each followed by an
 * attribute byte and an optional transform. Deltas rely on that sorting, because a short smart
 * cannot hold a negative number.
 */
#include "game/forgeline5/world/testing/PlacementFileWriter.h"

#include <algorithm>

namespace kor::game::testing {
namespace {

void AppendPlacementInt16(std::vector<std::uint8_t>& out, std::int16_t value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits));
}

// x and z must be 0 to 63 so that they stay within their six bits.
std::int32_t PackedPosition(const PlacementSpec& spec) { return spec.level << 12 | spec.x << 6 | spec.z; }

void AppendPlacementTransform(std::vector<std::uint8_t>& out, const PlacementTransformSpec& spec)
{
    std::uint8_t flags = 0;
    flags |= spec.rotation ? 0x01 : 0;
    flags |= spec.x ? 0x02 : 0;
    flags |= spec.z ? 0x04 : 0;
    flags |= spec.y ? 0x08 : 0;
    // A uniform scale wins when both kinds are set. Per-axis scale sets all three axis bits
    // together, because its three values are always written as a group.
    if (spec.uniformScale)
        flags |= 0x10;
    else if (spec.scale)
        flags |= 0xE0;
    out.push_back(flags);
    if (spec.rotation)
        for (std::int16_t value : *spec.rotation)
            AppendPlacementInt16(out, value);
    // The order x, z, y follows the flag bits 0x02, 0x04, 0x08.
    for (const auto& value : {spec.x, spec.z, spec.y})
        if (value)
            AppendPlacementInt16(out, *value);
    if (spec.uniformScale)
        AppendPlacementInt16(out, *spec.uniformScale);
    else if (spec.scale)
        for (std::int16_t value : *spec.scale)
            AppendPlacementInt16(out, value);
}

}  // namespace

// Takes 0 to 0x7FFF. For example 300 (0x12C) becomes 0x812C, whose set top bit marks the two-byte
// form.
void AppendPlacementSmart(std::vector<std::uint8_t>& out, std::int32_t value)
{
    if (value < 0x80) {
        out.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    const auto bits = static_cast<std::uint16_t>(value + 0x8000);
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits));
}

std::vector<std::uint8_t> WritePlacementFile(std::vector<PlacementSpec> placements)
{
    std::stable_sort(placements.begin(), placements.end(), [](const PlacementSpec& a, const PlacementSpec& b) {
        return a.id != b.id ? a.id < b.id : PackedPosition(a) < PackedPosition(b);
    });
    std::vector<std::uint8_t> out;
    // Starting at -1 gives id 0 a delta of 1, as a delta of 0 ends the file.
    std::int32_t id = -1;
    std::size_t i = 0;
    while (i < placements.size()) {
        std::int32_t delta = placements[i].id - id;
        // A full 0x7FFF tells the reader to keep adding, so even an exact 0x7FFF is followed by a
        // 0. A first id of 40000 has delta 40001, written as 32767 and 7234.
        while (delta >= 0x7FFF) {
            AppendPlacementSmart(out, 0x7FFF);
            delta -= 0x7FFF;
        }
        AppendPlacementSmart(out, delta);
        id = placements[i].id;
        std::int32_t position = 0;
        for (; i < placements.size() && placements[i].id == id; ++i) {
            const PlacementSpec& spec = placements[i];
            // The added 1 keeps 0 free as the block's end: a second placement on the same tile
            // writes 1.
            AppendPlacementSmart(out, PackedPosition(spec) - position + 1);
            position = PackedPosition(spec);
            // Shape 10 with rotation 1 gives 0x29, or 0xA9 when a transform follows.
            out.push_back(static_cast<std::uint8_t>((spec.rotation & 3) | (spec.shape & 0x1F) << 2 |
                                                    (spec.transform ? 0x80 : 0)));
            if (spec.transform)
                AppendPlacementTransform(out, *spec.transform);
        }
        AppendPlacementSmart(out, 0);
    }
    AppendPlacementSmart(out, 0);
    return out;
}

}  // namespace kor::game::testing
