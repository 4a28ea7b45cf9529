/*
 * Copies fields of a colour defaults record into the world map's own defaults structure by fixed
 * position.
 */
#include "game/forgeline5/maps/WorldMapDefaults.h"

#include "game/forgeline5/config/DefaultsFiles.h"

namespace kor::game {

WorldMapDefaults ToWorldMapDefaults(const config::ColourDefaults& record)
{
    WorldMapDefaults defaults;
    defaults.defaultAreaId = record.values[0];
    defaults.fogFillColour = static_cast<std::uint32_t>(record.values[1]);
    defaults.fogEdgeColour = static_cast<std::uint32_t>(record.values[2]);
    defaults.labelShadowColour = static_cast<std::uint32_t>(record.values[6]);
    // The second index is the zoom step from WorldMapState::LabelZoomIndex, whose results 0 to 4
    // fit these five columns.
    for (std::size_t size = 0; size < 3; ++size) {
        for (std::size_t zoomIndex = 0; zoomIndex < 5; ++zoomIndex)
            defaults.fontIds[size][zoomIndex] = record.table[size][zoomIndex];
    }
    return defaults;
}

}  // namespace kor::game
