/*
 * Builds a per-square index of the point lights in the loaded map squares and answers lookups from
 * it. Refresh walks the loaded squares, records their extent and collects the ready light sets,
 * then fills one shared light list that the squares point into. GetSquareBounds and GetSquare
 * answer from that snapshot, so Refresh has to run again before they reflect a change in the
 * world.
 */
#include "game/forgeline5/world/WorldLightGather.h"

#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/World.h"

#include <algorithm>
#include <limits>

namespace kor::game {

math::AABB WorldLightGatherSource::Light::GetWorldBounds()
{
    const math::Vector3 p = GetPosition();
    const float r = GetRadius();
    return {{p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r}};
}

void WorldLightGatherSource::Refresh()
{
    // Clearing the squares ends the life of the pointers GetSquare handed out, so callers must
    // fetch them again after a refresh.
    m_squares.clear();
    m_lights.clear();
    // The limits start inverted. If no square is loaded, the maximum stays below the minimum and
    // GetSquareBounds returns false.
    m_minX = m_minZ = std::numeric_limits<std::int32_t>::max();
    m_maxX = m_maxZ = std::numeric_limits<std::int32_t>::min();
    std::size_t lightCount = 0;
    std::vector<SquareLightSet*> sets;
    m_world.ForEachLoadedSquare([&](SquareSlot& slot) {
        const auto x = static_cast<std::int32_t>(slot.square->GetSquareX());
        const auto z = static_cast<std::int32_t>(slot.square->GetSquareZ());
        m_minX = std::min(m_minX, x);
        m_minZ = std::min(m_minZ, z);
        m_maxX = std::max(m_maxX, x);
        m_maxZ = std::max(m_maxZ, z);
        SquareLightSet* lights = slot.square->GetLightSet().get();
        // A square without a loaded light set still widened the extent above, so GetSquare can
        // return null inside the bounds.
        if (lights != nullptr && lights->IsLoaded()) {
            sets.push_back(lights);
            lightCount += lights->GetOwnLights().size() + lights->GetNeighbourLights().size() +
                          lights->GetWorldLights().size();
        }
    });
    // The squares point into the light list: it is sized once.
    m_lights.reserve(lightCount);
    for (SquareLightSet* lights : sets) {
        const std::uint32_t key = lights->GetSquareKey();
        // The key holds x in its upper 16 bits and z in its lower 16: 0x00320033 gives x 50 and z
        // 51.
        const auto x = static_cast<std::int32_t>(key >> 16);
        const auto z = static_cast<std::int32_t>(key & 0xFFFFu);
        GatherSquare& square = m_squares[{x, z}];
        square.lightSet = true;
        const float size = WorldView::kSquareSize;
        // A quarter of the float maximum covers the whole height, while the box's extent, max
        // minus min, remains finite.
        const float reach = std::numeric_limits<float>::max() / 4.0f;
        square.bounds = {{static_cast<float>(x) * size, -reach, static_cast<float>(z) * size},
                         {static_cast<float>(x + 1) * size, reach, static_cast<float>(z + 1) * size}};
        const SquareLightSet::LightList* lists[3] = {&lights->GetOwnLights(), &lights->GetNeighbourLights(),
                                                     &lights->GetWorldLights()};
        for (std::size_t i = 0; i < 3; ++i) {
            for (const shared_ptr<SquarePointLight>& light : *lists[i]) {
                // Null entries were counted in the reserve too, so the reserved size is an upper
                // bound.
                if (!light)
                    continue;
                m_lights.emplace_back(light);
                square.lists[i].push_back(&m_lights.back());
            }
        }
    }
}

bool WorldLightGatherSource::GetSquareBounds(std::int32_t& minX, std::int32_t& minZ, std::int32_t& maxX,
                                             std::int32_t& maxZ) const
{
    if (m_maxX < m_minX || m_maxZ < m_minZ)
        return false;
    minX = m_minX;
    minZ = m_minZ;
    maxX = m_maxX;
    maxZ = m_maxZ;
    return true;
}

GatherSquare* WorldLightGatherSource::GetSquare(std::int32_t x, std::int32_t z)
{
    // Coordinates are relative to the minimum corner: with m_minX at 48, an x of 2 finds square
    // 50.
    const auto found = m_squares.find({m_minX + x, m_minZ + z});
    return found == m_squares.end() ? nullptr : &found->second;
}

std::vector<math::Vector4>* WorldLightGatherSource::FindSquareLightList(std::uint32_t id)
{
    // Refresh does not touch these lists, so their contents stay until a caller clears them.
    return &m_lightLists[id];
}

}  // namespace kor::game
