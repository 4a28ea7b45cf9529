#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/WorldMapArea.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"

#include <cstdint>
#include <vector>

namespace kor::testing {

inline constexpr std::int32_t kWorldMapTestAreaId = 3;

// One world-map area for the client's tests: id 3, "land", display 0..127 x 0..127 over source
// 1000.. x 2000..; one open chunk (1, 2) of square (0, 0); element 7 at (1010, 2020); a 4 x 2
// overview and a 128 x 128 base image of basePixels (RGBA).
inline void AddWorldMapTestArea(config::testing::FakeKx5Client& client, const std::vector<std::uint8_t>& basePixels)
{
    game::testing::AreaDetailsSpec details;
    details.internalName = "land";
    details.defaultPosition = (1064u << 14) | 2010u;
    details.defaultZoom = 100;
    details.rects = {game::testing::AreaRectSpec{0, 1000, 2000, 1127, 2127, 0, 0, 127, 127}};
    content::testing::ArchiveBuilder areas(game::kWorldMapAreaArchive);
    const auto addGroup = [&areas](std::uint32_t group, std::vector<std::uint8_t> bytes) {
        content::testing::GroupSpec spec;
        spec.id = group;
        spec.files = {std::move(bytes)};
        spec.fileIds = {static_cast<std::uint32_t>(kWorldMapTestAreaId)};
        areas.AddGroup(std::move(spec));
    };
    addGroup(0, game::testing::MakeAreaDetails(details));
    addGroup(1, game::testing::MakeAreaLayout());
    addGroup(2, content::testing::EncodePng(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 0x80)));
    addGroup(4, game::testing::MakeBaseImageFile(content::testing::EncodePng(128, 128, basePixels), {}));
    client.AddArchive(areas.Build());
    const auto named = [](std::uint32_t archiveId, const std::vector<std::uint8_t>& bytes) {
        content::testing::ArchiveBuilder archive(static_cast<std::uint8_t>(archiveId));
        archive.WithNames();
        content::testing::GroupSpec spec;
        spec.id = 2;
        spec.name = "land";
        spec.files = {bytes};
        archive.AddGroup(std::move(spec));
        return archive.Build();
    };
    client.AddArchive(named(game::kWorldMapDataArchive, game::testing::MapDataBytes().Chunk(0, 0, 1, 2, true).Bytes()));
    client.AddArchive(
        named(game::kWorldMapElementArchive, game::testing::MakeElementPositions({{(1010u << 14) | 2020u, 7, 0}})));
}

}  // namespace kor::testing
