#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/testing/WorldMapAreaArchives.h"

#include <cstdint>
#include <vector>

namespace kor::testing {

inline constexpr std::int32_t kWorldMapTestAreaId = 3;

// One world-map area for the client's tests: id 3, "land", display 0..127 x 0..127 over source
// 1000.. x 2000..; one open chunk (1, 2) of square (0, 0); element 7 at (1010, 2020); a 4 x 2
// overview and a 128 x 128 base image of basePixels (RGBA).
inline void AddWorldMapTestArea(config::testing::FakeKx5Client& client, const std::vector<std::uint8_t>& basePixels)
{
    game::testing::WorldMapAreaFiles files;
    files.areaId = kWorldMapTestAreaId;
    files.details.internalName = "land";
    files.details.defaultPosition = (1064u << 14) | 2010u;
    files.details.defaultZoom = 100;
    files.details.rects = {game::testing::AreaRectSpec{0, 1000, 2000, 1127, 2127, 0, 0, 127, 127}};
    files.overview = content::testing::EncodePng(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 0x80));
    files.baseImage = game::testing::MakeBaseImageFile(content::testing::EncodePng(128, 128, basePixels), {});
    files.mapData = game::testing::MapDataBytes().Chunk(0, 0, 1, 2, true).Bytes();
    files.elements = {{(1010u << 14) | 2020u, 7, 0}};
    game::testing::AddWorldMapArea(client, files);
}

}  // namespace kor::testing
