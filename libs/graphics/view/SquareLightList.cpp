/*
 * Sorts the lights of one square by the tiles their footprints touch, dropping those that miss the
 * square and sharing those that spill over its border. The neighbour lists are emptied first and
 * refilled from this list, so of their earlier contents just the flag in out survives. A light
 * passes a cheap test of its tile box before its footprint is walked cell by cell.
 */
#include "graphics/view/SquareLightList.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {

namespace {

constexpr std::int32_t kSquareLightTiles = 64;

// The neighbour a tile outside the square lies in (-1: inside).
int SquareLightNeighbourOf(std::int32_t tileX, std::int32_t tileZ)
{
    const bool west = tileX < 0;
    const bool east = tileX >= kSquareLightTiles;
    const bool south = tileZ < 0;
    const bool north = tileZ >= kSquareLightTiles;
    if (north)
        return east ? 1 : (west ? 7 : 0);
    if (south)
        return east ? 3 : (west ? 5 : 4);
    if (east)
        return 2;
    if (west)
        return 6;
    return -1;
}

// The tile of a fine coordinate's edge of a light's box: trunc(value) >> 9, shifted arithmetically.
std::int32_t SquareLightTileOf(float value)
{
    // The shift rounds towards minus infinity, so -100 gives tile -1; dividing by 512 would give 0
    // and put the edge inside the square.
    return static_cast<std::int32_t>(std::trunc(value)) >> 9;
}

}  // namespace

void SquareLightList::Distribute(const std::array<SquareLightList*, kNeighbours>& neighbours,
                                 std::array<bool, kNeighbours>& out)
{
    for (int i = 0; i < kNeighbours; ++i) {
        SquareLightList* neighbour = neighbours[static_cast<std::size_t>(i)];
        out[static_cast<std::size_t>(i)] = neighbour != nullptr && !neighbour->m_lights.empty();
        if (neighbour != nullptr)
            neighbour->m_lights.clear();
    }
    m_changed = false;

    std::vector<shared_ptr<PointLight>> kept;
    for (const shared_ptr<PointLight>& light : m_lights) {
        if (!light || std::any_of(kept.begin(), kept.end(),
                                  [&light](const shared_ptr<PointLight>& k) { return k.Get() == light.Get(); }))
            continue;
        const PointLight& record = *light;
        const auto r = static_cast<float>(record.radius);
        // The box is pulled in by half a tile per side: x = 1000 with radius 600 gives tiles 656
        // >> 9 = 1 to 1344 >> 9 = 2.
        const std::int32_t x0 = SquareLightTileOf(record.x - r + 256.0f);
        const std::int32_t x1 = SquareLightTileOf(record.x + r - 256.0f);
        const std::int32_t z0 = SquareLightTileOf(record.z - r + 256.0f);
        const std::int32_t z1 = SquareLightTileOf(record.z + r - 256.0f);
        if (x1 < 0 || x0 >= kSquareLightTiles || z1 < 0 || z0 >= kSquareLightTiles)
            continue;
        // The smaller of the two counts keeps the row index within the footprint array.
        const auto rows = static_cast<std::int32_t>(std::min<std::size_t>(record.footprintRows, record.footprint.size()));
        std::array<bool, kNeighbours> reaches{};
        bool inside = false;
        for (std::int32_t j = 0; j < rows; ++j) {
            // The low byte is the run's length, the rest its first column: 0x0203 covers columns
            // 2, 3 and 4. Length 0 covers none, and the row count also bounds the columns.
            const std::uint32_t span = record.footprint[static_cast<std::size_t>(j)];
            const auto length = static_cast<std::int32_t>(span & 0xFFu);
            const auto start = static_cast<std::int32_t>(span >> 8);
            for (std::int32_t k = start; k < start + length && k < rows; ++k) {
                const int neighbour = SquareLightNeighbourOf(x0 + k, z0 + j);
                if (neighbour < 0)
                    inside = true;
                else
                    reaches[static_cast<std::size_t>(neighbour)] = true;
            }
        }
        if (!inside)
            continue;
        kept.push_back(light);
        // A light whose tile box stays within the square is shared with no neighbour, whatever
        // reaches holds.
        if (x0 >= 0 && x1 < kSquareLightTiles && z0 >= 0 && z1 < kSquareLightTiles)
            continue;
        for (int i = 0; i < kNeighbours; ++i) {
            SquareLightList* neighbour = neighbours[static_cast<std::size_t>(i)];
            if (!reaches[static_cast<std::size_t>(i)] || neighbour == nullptr)
                continue;
            neighbour->m_lights.push_back(light);
            neighbour->m_changed = true;
            out[static_cast<std::size_t>(i)] = true;
        }
    }
    m_lights = std::move(kept);
}

}  // namespace kor::graphics
