#pragma once

#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"

#include <cstdint>
#include <vector>

namespace kor::game::testing {

// The files of one world-map area as a content server holds them.
struct WorldMapAreaFiles {
    std::int32_t areaId = 3;
    AreaDetailsSpec details;  // its internal name also names the map data and element groups
    AreaBytes overview;       // an empty file is left out of its archive
    AreaBytes baseImage;
    AreaBytes mapData;
    std::vector<ElementPositionSpec> elements;
};

// Adds the area's archives to the client: details, layout, overview and base image under the area's
// file id in the area archive; map data and element positions as group 2 of the named archives.
void AddWorldMapArea(config::testing::FakeKx5Client& client, const WorldMapAreaFiles& files);

}  // namespace kor::game::testing
