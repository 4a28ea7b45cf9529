/*
 * Packs the files of one test area into archives and hands these to the fake client, so that
 * loading code can run against them. Files in the area archive are told apart by group number,
 * while those in the other two archives carry the area's internal name on their group.
 */
#include "game/forgeline5/maps/testing/WorldMapAreaArchives.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/maps/WorldMapArea.h"

#include <string>
#include <utility>

namespace kor::game::testing {

void AddWorldMapArea(config::testing::FakeKx5Client& client, const WorldMapAreaFiles& files)
{
    content::testing::ArchiveBuilder areas(kWorldMapAreaArchive);
    const auto addGroup = [&areas, &files](std::uint32_t group, AreaBytes bytes) {
        // An empty file adds no group at all, so a reader finds it absent and not zero bytes long.
        if (bytes.empty())
            return;
        content::testing::GroupSpec spec;
        spec.id = group;
        spec.files = {std::move(bytes)};
        spec.fileIds = {static_cast<std::uint32_t>(files.areaId)};
        areas.AddGroup(std::move(spec));
    };
    addGroup(0, MakeAreaDetails(files.details));
    addGroup(1, MakeAreaLayout());
    addGroup(2, files.overview);
    addGroup(4, files.baseImage);
    client.AddArchive(areas.Build());
    const auto named = [&files](std::uint32_t archiveId, const AreaBytes& bytes) {
        content::testing::ArchiveBuilder archive(static_cast<std::uint8_t>(archiveId));
        archive.WithNames();
        content::testing::GroupSpec spec;
        spec.id = 2;
        spec.name = files.details.internalName;
        spec.files = {bytes};
        archive.AddGroup(std::move(spec));
        return archive.Build();
    };
    // Map data may be missing, but the element archive is added even without elements, as its file
    // then still holds a two-byte count of zero.
    if (!files.mapData.empty())
        client.AddArchive(named(kWorldMapDataArchive, files.mapData));
    client.AddArchive(named(kWorldMapElementArchive, MakeElementPositions(files.elements)));
}

}  // namespace kor::game::testing
