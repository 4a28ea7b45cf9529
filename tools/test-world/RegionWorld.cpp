#include "test-world/RegionWorld.h"

#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"
#include "game/forgeline5/world/testing/RegionRecords.h"
#include "test-world/AnimationWorld.h"
#include "test-world/LoginScripts.h"
#include "test-world/MaterialWorld.h"
#include "test-world/ModelWorld.h"
#include "test-world/ParticleWorld.h"
#include "test-world/RegionTerrain.h"
#include "test-world/SpriteWorld.h"

#include <map>
#include <string_view>
#include <utility>

namespace kor::testworld {
namespace {

constexpr std::int32_t kSquareUnits = 32768;
constexpr std::int32_t kTileUnits = 512;
constexpr std::uint32_t kZoneGroup = 3;
// The stored square the substituted one shows.
constexpr std::int32_t kSubstitute = kRegionMin;
constexpr std::int32_t kSubstituted = kRegionMax;
// Dwell per path point: 2 s at 50 ticks a second.
constexpr std::uint32_t kDwellTicks = 100;
// The volumetric haze density of the region's areas.
constexpr float kAreaHazeDensity = 20.0f;

bool IsSubstituted(std::int32_t x, std::int32_t z) { return x == kSubstituted && z == kSubstituted; }

}  // namespace

std::vector<RegionPathPoint> MakeRegionPath()
{
    return {
        {51 * kSquareUnits + kSquareUnits / 2, 51 * kSquareUnits + kSquareUnits / 2, kDwellTicks},
        {52 * kSquareUnits - 100, 52 * kSquareUnits - 100, kDwellTicks},
        {kRegionMin * kSquareUnits + kSquareUnits / 2, 51 * kSquareUnits + kSquareUnits / 2, kDwellTicks},
        {kBuildingSquare * kSquareUnits + 12 * kTileUnits + kTileUnits / 2,
         kBuildingSquare * kSquareUnits + 11 * kTileUnits + kTileUnits / 2, kDwellTicks},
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
    // Environment 0, the lake's: its water's three normal maps (the one ripple texture) and its foam,
    // by entry of the texture-definition table; environment 1 keeps every default.
    config::testing::RecordWriter lake;
    for (const std::uint8_t opcode : {29, 30, 31})
        lake.U8(opcode).U16(kWaterNormalEntry);
    lake.U8(9).U16(kWaterFoamEntry).U8(0);
    options.configFiles[76] = {lake.Take(), {0}};
    // Scenery kBrazierScenery: a one-tile object with the fire burning on it (0 to 3 keep theirs).
    config::testing::RecordWriter brazier;
    brazier.U8(14).U8(1).U8(15).U8(1);
    brazier.U8(204).U8(1).U16(kParticleFire).U8(0).I32(0).I32(0).I32(0).U32(0).U32(0).U32(0);
    brazier.U8(78).U16(kBrazierLoopSound).U8(kBrazierSoundTiles);
    brazier.U8(79).U16(200).U16(400).U8(kBrazierSoundTiles).U8(1).U16(kBrazierRandomSound);
    std::vector<std::vector<std::uint8_t>>& records = options.ownArchiveFiles[16];
    if (records.size() <= kBrazierScenery)
        records.resize(kBrazierScenery + 1);
    records[kBrazierScenery] = brazier.End().Take();
    // Scenery kHummingScenery: the boxes' record drawing the embers' box (every shape's one model,
    // the two-byte id after the shape byte and the list's count), with a loop sound and the
    // emitter flag (opcode 98) before its end.
    if (!records.empty() && !records[0].empty()) {
        if (records.size() <= kHummingScenery)
            records.resize(kHummingScenery + 1);
        std::vector<std::uint8_t> humming = records[0];
        humming.pop_back();
        for (std::size_t i = 0; i < std::size(kSceneryModelShapes); ++i)
            humming[2 + i * 4 + 3] = static_cast<std::uint8_t>(kSceneryEmberModel);
        config::testing::RecordWriter sound;
        sound.U8(78).U16(kHummingSound).U8(kBrazierSoundTiles).U8(98);
        const std::vector<std::uint8_t> bytes = sound.End().Take();
        humming.insert(humming.end(), bytes.begin(), bytes.end());
        records[kHummingScenery] = std::move(humming);
    }
    // Scenery kChimeScenery: a one-tile sound source without a model.
    if (records.size() <= kChimeScenery)
        records.resize(kChimeScenery + 1);
    config::testing::RecordWriter chime;
    chime.U8(14).U8(1).U8(15).U8(1);
    chime.U8(78).U16(kBrazierLoopSound).U8(kBrazierSoundTiles);
    chime.U8(79).U16(200).U16(400).U8(kBrazierSoundTiles).U8(1).U16(kChimeRandomSound);
    records[kChimeScenery] = chime.End().Take();
    // Scenery kAnimatedScenery: a one-tile object with one animation (opcode 24); its model comes
    // with the world's models (AddRegionSceneryModels).
    if (records.size() <= kAnimatedScenery)
        records.resize(kAnimatedScenery + 1);
    config::testing::RecordWriter animated;
    animated.U8(14).U8(1).U8(15).U8(1);
    animated.U8(24).U16(kSkeletalSequence);
    records[kAnimatedScenery] = animated.End().Take();
}

void AddRegionSceneryModels(config::testing::DefinitionWorldOptions& options)
{
    std::vector<std::vector<std::uint8_t>>& records = options.ownArchiveFiles[16];
    if (records.size() <= kAnimatedScenery || records[kAnimatedScenery].empty())
        return;
    // Opcode 1 first: one shape (10) with one model, the NPCs' jointed body.
    config::testing::RecordWriter model;
    model.U8(1).U8(1).U8(10).U8(1).U16(kNpcBodyModel);
    const std::vector<std::uint8_t> bytes = model.Take();
    std::vector<std::uint8_t>& record = records[kAnimatedScenery];
    record.insert(record.begin(), bytes.begin(), bytes.end());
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

    // The world map's one area: the region's squares, shown where they lie.
    constexpr std::uint16_t kFirstTile = kRegionMin * 64;
    constexpr std::uint16_t kLastTile = kRegionMax * 64 + 63;
    game::testing::AreaDetailsSpec area;
    area.internalName = kRegionAreaName;
    area.displayName = "Test Region";
    area.defaultPosition = (static_cast<std::uint32_t>(kFirstTile + 96) << 14) | (kFirstTile + 96u);
    area.background = 0x203040;
    // The map opens at the zoom the map script asks for.
    area.defaultZoom = kWorldMapZoom;
    area.rects = {game::testing::AreaRectSpec{0, kFirstTile, kFirstTile, kLastTile, kLastTile, kFirstTile, kFirstTile,
                                              kLastTile, kLastTile}};
    content::testing::GroupSpec details;
    details.id = 0;
    details.files = {game::testing::MakeAreaDetails(area)};
    archive.AddGroup(std::move(details));
    content::testing::GroupSpec layout;
    layout.id = 1;
    layout.files = {game::testing::MakeAreaLayout()};
    archive.AddGroup(std::move(layout));

    // The overview (a small picture of the whole region) and the base image: a pixel per tile of
    // the 192 x 192-tile view, grass shading towards a sandy east, with a few overlays.
    constexpr std::uint32_t kViewTiles = (kRegionMax - kRegionMin + 1) * 64;
    std::vector<std::uint8_t> pixels(kViewTiles * kViewTiles * 4);
    for (std::uint32_t y = 0; y < kViewTiles; ++y) {
        for (std::uint32_t x = 0; x < kViewTiles; ++x) {
            std::uint8_t* pixel = &pixels[(y * kViewTiles + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(60 + x / 2);
            pixel[1] = static_cast<std::uint8_t>(120 + (x + y) % 40);
            pixel[2] = 50;
            pixel[3] = 255;
        }
    }
    std::vector<game::testing::OverlaySpec> overlays;
    for (std::uint32_t i = 0; i < 8; ++i)
        overlays.push_back({(40 + i * 12) * kViewTiles + 30 + i * 15, 0xFF3060C0u, 0xFFD0D0D0u, 0,
                            static_cast<std::uint8_t>((1 + i) | (i % 4) << 6)});
    content::testing::GroupSpec overview;
    overview.id = 2;
    overview.files = {content::testing::EncodePng(48, 48, std::vector<std::uint8_t>(48 * 48 * 4, 0x70))};
    archive.AddGroup(std::move(overview));
    content::testing::GroupSpec base;
    base.id = 4;
    base.files = {game::testing::MakeBaseImageFile(content::testing::EncodePng(kViewTiles, kViewTiles, pixels), overlays)};
    archive.AddGroup(std::move(base));
    return archive.Build();
}

content::testing::SyntheticArchive MakeWorldMapDataArchive()
{
    // Squares 50..52 in both directions, open but for the north-east square's east half.
    game::testing::MapDataBytes data;
    for (std::int32_t y = kRegionMin; y <= kRegionMax; ++y) {
        for (std::int32_t x = kRegionMin; x <= kRegionMax; ++x) {
            std::uint8_t bits[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            if (x == kRegionMax && y == kRegionMax)
                bits[4] = bits[5] = bits[6] = bits[7] = 0;
            data.Square(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), bits);
        }
    }
    content::testing::ArchiveBuilder archive(41);
    archive.Revision(1).WithNames();
    content::testing::GroupSpec group;
    group.id = 0;
    group.name = kRegionAreaName;
    group.files = {data.Bytes()};
    archive.AddGroup(std::move(group));
    return archive.Build();
}

content::testing::SyntheticArchive MakeWorldMapElementArchive()
{
    content::testing::ArchiveBuilder archive(42);
    archive.Revision(1).WithNames();
    constexpr std::uint32_t kFirstTile = kRegionMin * 64;
    constexpr std::uint32_t kCentreTile = (kRegionMin + kRegionMax + 1) * 32;
    content::testing::GroupSpec group;
    group.id = 0;
    group.name = kRegionAreaName;
    group.files = {game::testing::MakeElementPositions(
        {{((kFirstTile + 40) << 14) | (kFirstTile + 40), 1, 0}, {((kFirstTile + 150) << 14) | (kFirstTile + 90), 2, 0},
         {((kCentreTile - kNearMapElementWest) << 14) | (kCentreTile - kNearMapElementSouth), kNearMapElement, 0}})};
    archive.AddGroup(std::move(group));
    return archive.Build();
}

std::vector<std::vector<std::uint8_t>> MakeMapElementDefinitions()
{
    // Opcode 1: the sprite (two bytes below 0x8000); 7: shown on the world map (bit 0) and the
    // minimap (bit 1); 3: the name and 10: the first option (strings ending in 0); then the end.
    std::vector<std::uint8_t> element{1, static_cast<std::uint8_t>(kMapElementSprite >> 8),
                                      static_cast<std::uint8_t>(kMapElementSprite), 7, 3};
    AppendTextFieldsAndEnd(element, {{3, kMapElementName}, {10, kMapElementOption}});
    return std::vector<std::vector<std::uint8_t>>(kNearMapElement + 1, element);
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
            // The placements (0, 1), the terrain (5), the area environment (6), the point lights (7)
            // and the environment zones (8).
            for (std::uint32_t file : {0u, 1u, 5u, 6u, 7u, 8u}) {
                square.files.push_back(file == 5   ? MakeSquareTerrain(x, z)
                                       : file == 6 ? game::testing::WriteAreaRecord(MakeAreaEnvironment(x, z))
                                       : file == 7 ? game::testing::WriteLightFile(MakeSquareLights(x, z))
                                       : file == 8 ? game::testing::WriteZoneFile(MakeSquareZones(x, z))
                                                   : game::testing::WritePlacementFile(MakeSquarePlacements(x, z, file)));
                square.fileIds.push_back(file);
            }
            archive.AddGroup(std::move(square));
        }
    }
    return archive.Build();
}

std::vector<game::testing::PlacementSpec> MakeSquarePlacements(std::int32_t x, std::int32_t z, std::uint32_t file)
{
    std::vector<game::testing::PlacementSpec> placements;
    if (file == 0) {
        for (std::int32_t i = 4; i < 60; i += 8)
            placements.push_back({(i / 8) & 3, 0, i, i, 10, static_cast<std::uint8_t>((i / 8) & 3), {}});
        game::testing::PlacementTransformSpec lifted;
        lifted.rotation = std::array<std::int16_t, 4>{0, 23170, 0, 23170};
        lifted.y = 256;
        lifted.uniformScale = 192;
        placements[1].transform = lifted;
        for (std::int32_t i = 0; i < 4; ++i)
            placements.push_back({1, 0, 40 + i, 10, 0, 1, {}});
        placements.push_back({2, 0, 41, 10, 5, 1, {}});
        placements.push_back({1, 0, 44, 10, 2, 1, {}});
        // The brazier between the building's rooms, in front of the last focus point.
        if (x == kBuildingSquare && z == kBuildingSquare)
            placements.push_back({kBrazierScenery, 0, kBrazierTileX, kBrazierTileZ, 10, 0, {}});
        if (x == kHummingSquare && z == kHummingSquare) {
            placements.push_back({kHummingScenery, 0, kHummingTileX, kHummingTileZ, 10, 0, {}});
            placements.push_back({kChimeScenery, 0, kChimeTileX, kChimeTileZ, 10, 0, {}});
            placements.push_back({kAnimatedScenery, 0, kAnimatedTileX, kAnimatedTileZ, 10, 0, {}});
        }
        return placements;
    }
    const std::int32_t count = 4 + (x + z) % 5;
    for (std::int32_t i = 0; i < count; ++i)
        placements.push_back({3, 0, 8 + i * 6, 50 - i * 3, 22, static_cast<std::uint8_t>(i & 3), {}});
    return placements;
}

std::vector<game::testing::LightSpec> MakeSquareLights(std::int32_t x, std::int32_t z)
{
    std::vector<game::testing::LightSpec> lights;
    // Lamps beside the diagonal row of objects, one more every other square: a steady coloured one,
    // one pulsing on a sine (one cycle a second) and a flickering one (noise).
    const std::int32_t count = 2 + (x + z) % 2;
    for (std::int32_t i = 0; i < count; ++i) {
        game::testing::LightSpec lamp;
        lamp.x = static_cast<std::uint16_t>((12 + i * 16) * 512 + 256);
        lamp.z = static_cast<std::uint16_t>((12 + i * 16) * 512 + 256);
        lamp.height = 400;
        lamp.r = 3;
        lamp.colour = static_cast<std::uint16_t>(0x0A50 + i * 0x400);
        lamp.animation = static_cast<std::uint8_t>(i == 0 ? 0 : (i == 1 ? 2 : 6));
        // The lobby's camera stands about 4,000 from the first square's steady lamp, well within the
        // shadow lights' reach at the default quality (the torches are 17,000 and more away): that
        // lamp casts shadows too.
        if (i == 0 && x == kBuildingSquare && z == kBuildingSquare)
            lamp.castsShadow = 1;
        lights.push_back(lamp);
    }
    // A flickering torch on the east edge lights the first tiles of the square beyond and casts
    // shadows.
    game::testing::LightSpec torch;
    torch.castsShadow = 1;
    torch.x = 63 * 512 + 256;
    torch.z = 32 * 512 + 256;
    torch.height = 300;
    torch.r = 2;
    torch.colour = 0x0C60;
    torch.animation = 8;
    lights.push_back(torch);
    return lights;
}

std::vector<game::testing::ZoneFields> MakeSquareZones(std::int32_t x, std::int32_t z)
{
    if (x != kLakeSquare || z != kLakeSquare)
        return {};
    // One zone over the lake, facing the reference direction, under environment 0: centred on the
    // lake and three tiles wider than it on each side, so that all of its water, shore triangles
    // included, lies inside.
    game::testing::ZoneFields lake;
    lake.tileX = kLakeZoneCentreTile;
    lake.tileZ = kLakeZoneCentreTile;
    lake.sizeX = kLakeZoneTiles;
    lake.sizeZ = kLakeZoneTiles;
    lake.height = kLakeSurfaceValue * 32;
    lake.directionX = 0;
    lake.directionZ = 50;
    lake.environmentId = 0;
    return {lake};
}

game::testing::AreaRecordFields MakeAreaEnvironment(std::int32_t x, std::int32_t z)
{
    game::testing::AreaRecordFields fields;
    const auto dx = static_cast<std::uint32_t>(x - kRegionMin);
    const auto dz = static_cast<std::uint32_t>(z - kRegionMin);
    fields.sunColour = 0xFF4020u + dx * 0x000030u + dz * 0x003000u;
    fields.fogColour = 0x8090A0u + dx * 0x100000u + dz * 0x001000u;
    fields.fogDensity = static_cast<std::uint16_t>(100 * (dx + 3 * dz));
    fields.fogFarCap = 16384.0f + 4096.0f * static_cast<float>(dx + dz);
    fields.postProcessFirst[0] = 1.0f;
    fields.postProcessFirst[1] = 0.75f;
    fields.postProcessFirst[2] = 0.5f;
    // Sunlit haze hangs over the region; the far corner's air is clear.
    fields.volumetric[0] = dx == 2 && dz == 2 ? 0.0f : kAreaHazeDensity;
    if (dx == 0 && dz == 0)
        fields.fogEnabled = 0;
    if (dx == 1 && dz == 0)
        fields.scatteringEnabled = 0;
    if (dx == 0 && dz == 1)
        fields.postProcessFirst[1] = 0.25f;
    // A day sky, and a dusk sky over the last column but its far corner: walking into that column
    // or along it cross-fades the sky.
    fields.skyBoxId = dx == 2 && dz != 2 ? kDuskSkyBox : kDaySkyBox;
    // The middle column grades its colours warm: the remap fades in and out as the view crosses it.
    if (dx == 1) {
        fields.remapIds[0] = static_cast<std::int16_t>(kColourRemapSet);
        fields.remapWeights[0] = kColourRemapWeight;
    }
    return fields;
}

std::vector<std::vector<std::uint8_t>> MakeEnvironmentOverrideBodies()
{
    using game::testing::BigEndian16;
    using game::testing::BigEndian32;
    using game::testing::BigEndianFloats;
    std::map<unsigned, std::vector<std::uint8_t>> fields;
    for (unsigned bit : game::testing::OverrideBitOrder())
        fields[bit] = BigEndianFloats({0.5f});
    fields[0] = BigEndian32(0x20C0FF);
    fields[4] = BigEndianFloats({10.0f, -60.0f, 30.0f});
    fields[6] = BigEndian32(0x403020);
    fields[7] = BigEndian16(2000);
    fields[15] = BigEndian16(3);
    fields[16] = BigEndian16(1);
    fields[16].resize(10, 0);
    for (unsigned bit : {17u, 18u, 19u}) {
        fields[bit] = BigEndian16(static_cast<std::uint16_t>(bit));
        const std::vector<std::uint8_t> weight = BigEndianFloats({0.25f});
        fields[bit].insert(fields[bit].end(), weight.begin(), weight.end());
    }
    fields[20] = BigEndian32(1);
    fields[21] = BigEndian32(2);
    fields[27] = BigEndian32(1);
    for (unsigned bit : {32u, 33u, 34u})
        fields[bit] = BigEndianFloats({0.4f, 0.4f, 0.4f});
    fields[43] = BigEndian32(0xFF8000);
    fields[44] = BigEndian32(0x102030);
    return {game::testing::WriteOverrideBody(fields, 1000), game::testing::WriteOverrideBody({}, 1000)};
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
