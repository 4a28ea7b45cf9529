#include "test-world/RegionWorld.h"

#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/world/testing/RegionRecords.h"
#include "test-world/RegionTerrain.h"

namespace kor::testworld {
namespace {

constexpr std::int32_t kSquareUnits = 32768;
constexpr std::uint32_t kZoneGroup = 3;
// The stored square the substituted one shows.
constexpr std::int32_t kSubstitute = kRegionMin;
constexpr std::int32_t kSubstituted = kRegionMax;
// Dwell per path point: 2 s at 50 ticks a second.
constexpr std::uint32_t kDwellTicks = 100;

bool IsSubstituted(std::int32_t x, std::int32_t z) { return x == kSubstituted && z == kSubstituted; }

}  // namespace

std::vector<RegionPathPoint> MakeRegionPath()
{
    return {
        {51 * kSquareUnits + kSquareUnits / 2, 51 * kSquareUnits + kSquareUnits / 2, kDwellTicks},
        {52 * kSquareUnits - 100, 52 * kSquareUnits - 100, kDwellTicks},
        {kRegionMin * kSquareUnits + kSquareUnits / 2, 51 * kSquareUnits + kSquareUnits / 2, kDwellTicks},
    };
}

std::string DescribeRegion()
{
    std::string text = std::to_string(kRegionMapSetId) + ":" + std::to_string(kRegionMin) + "," +
                       std::to_string(kRegionMin) + "," + std::to_string(kRegionMax) + "," +
                       std::to_string(kRegionMax) + ":";
    bool first = true;
    for (const RegionPathPoint& point : MakeRegionPath()) {
        text += (first ? "" : ";") + std::to_string(point.x) + "," + std::to_string(point.z) + "," +
                std::to_string(point.dwellTicks);
        first = false;
    }
    return text;
}

void AddRegionDefinitions(config::testing::DefinitionWorldOptions& options)
{
    options.configFiles[83] = {game::testing::EncodeSubstitutionTable(
        kRegionZoneKey, {{kSubstituted * 64, kSubstituted * 64, kSubstitute * 64, kSubstitute * 64}})};
    options.configFiles[1] = MakeFloorUnderlays();
    options.configFiles[4] = MakeFloorOverlays();
}

content::testing::SyntheticArchive MakeZoneArchive()
{
    content::testing::ArchiveBuilder archive(23);
    archive.Revision(1);
    content::testing::GroupSpec zones;
    zones.id = kZoneGroup;
    for (std::int32_t z = kRegionMin; z <= kRegionMax; ++z) {
        for (std::int32_t x = kRegionMin; x <= kRegionMax; ++x) {
            // One run of the map set's key over all 64 zones; the substituted square has another key.
            const std::uint32_t key = IsSubstituted(x, z) ? 0x000001 : kRegionZoneKey;
            zones.files.push_back({static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                                   static_cast<std::uint8_t>(key), 64});
            zones.fileIds.push_back(static_cast<std::uint32_t>(z << 7 | x));
        }
    }
    archive.AddGroup(std::move(zones));
    return archive.Build();
}

content::testing::SyntheticArchive MakeSquareArchive()
{
    content::testing::ArchiveBuilder archive(5);
    archive.Revision(1);
    for (std::int32_t z = kRegionMin; z <= kRegionMax; ++z) {
        for (std::int32_t x = kRegionMin; x <= kRegionMax; ++x) {
            if (IsSubstituted(x, z))
                continue;
            content::testing::GroupSpec square;
            square.id = static_cast<std::uint32_t>(z * 128 + x);
            // Placements (0, 1), area environment (6) and water (8) as placeholders until their
            // formats are written here; the terrain (5).
            for (std::uint32_t file : {0u, 1u, 5u, 6u, 8u}) {
                square.files.push_back(file == 5 ? MakeSquareTerrain(x, z)
                                                 : content::testing::PatternBytes(32, square.id * 16 + file));
                square.fileIds.push_back(file);
            }
            archive.AddGroup(std::move(square));
        }
    }
    return archive.Build();
}

std::vector<std::vector<std::vector<std::uint32_t>>> MakeRegionChunkLevels()
{
    constexpr std::int32_t kChunks = (kRegionMax - kRegionMin + 1) * 8;
    std::vector<std::vector<std::vector<std::uint32_t>>> levels(4);
    for (std::int32_t level = 0; level < 3; ++level) {
        levels[level].assign(kChunks, std::vector<std::uint32_t>(kChunks, 0xFFFFFFFFu));
        for (std::int32_t c = 0; c < kChunks; ++c) {
            for (std::int32_t r = 0; r < kChunks; ++r) {
                const auto chunkX = static_cast<std::uint32_t>(kRegionMin * 8 + c);
                const auto chunkZ = static_cast<std::uint32_t>(kRegionMin * 8 + r);
                const std::uint32_t rotation = static_cast<std::uint32_t>(c + r) & 3;
                levels[level][c][r] =
                    static_cast<std::uint32_t>(level) << 24 | chunkX << 14 | chunkZ << 3 | rotation << 1;
            }
        }
    }
    levels[3].assign(kChunks, std::vector<std::uint32_t>(kChunks, 0xFFFFFFFFu));
    return levels;
}

}  // namespace kor::testworld
