#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/world/testing/PlacementFileWriter.h"
#include "game/forgeline5/world/testing/EnvironmentRecords.h"
#include "game/forgeline5/world/testing/LightFileWriter.h"
#include "game/forgeline5/world/testing/ZoneFileWriter.h"
#include "test-world/RegionTerrain.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::config::testing {
struct DefinitionWorldOptions;
}

// The test world's region: map squares 50..52 x 50..52 of one map set, the focus path a client
// walks through them, and the content behind it: the map set's region chunk map (config type 83,
// id 0: its zone key, square (52, 52) shown from (50, 50)), the squares' zone files (archive 23,
// group 3, file z << 7 | x; the substituted square's file without the key), archive 5's groups
// of the eight stored squares with their terrain files (RegionTerrain.h) and the floor definitions.
namespace kor::testworld {

inline constexpr std::int32_t kRegionMapSetId = 0;
inline constexpr std::uint32_t kRegionZoneKey = 0x5A17C3;
inline constexpr std::int32_t kRegionMin = 50;
inline constexpr std::int32_t kRegionMax = 52;

// A focus point in fine units (512 a tile) and how many client ticks the focus stays there.
struct RegionPathPoint {
    std::int32_t x;
    std::int32_t z;
    std::uint32_t dwellTicks;
};
// A square's centre, a point 100 units from a corner shared by four squares, the world's minimum-x
// edge, and a tile inside the building's first room (under its roof).
std::vector<RegionPathPoint> MakeRegionPath();

// "<map set>:<min x>,<min z>,<max x>,<max z>:<x>,<z>,<ticks>;..." as the ports line's "region="
// word carries it (and scripts/run exports it as SK2_TEST_REGION).
std::string DescribeRegion();

// Puts the map set's definition into the definition world.
void AddRegionDefinitions(config::testing::DefinitionWorldOptions& options);
// Gives the jointed figure (kAnimatedScenery) its model, the NPCs' body (ModelWorld.h), once the
// region's definitions are in; without it the figure has no model and never animates.
void AddRegionSceneryModels(config::testing::DefinitionWorldOptions& options);
// The world map's area for the region (its internal name finds its groups by name key).
inline constexpr const char* kRegionAreaName = "testregion";
// Archive 23: the zone files (group 3) and the world map's one area over the region (details in
// group 0, layout in group 1, overview image in group 2, base image in group 4); archive 5 (square
// groups).
content::testing::SyntheticArchive MakeZoneArchive();
// Archive 42: the area's element positions (elements 1 and 2 inside the region, element
// kNearMapElement kNearMapElementWest tiles west and kNearMapElementSouth tiles south of the
// region's centre tile).
inline constexpr std::int32_t kNearMapElement = 3;
inline constexpr std::int32_t kNearMapElementWest = 6;
inline constexpr std::int32_t kNearMapElementSouth = 2;
content::testing::SyntheticArchive MakeWorldMapElementArchive();
// The map elements 0 to 3 (config type 36): the sprite kMapElementSprite, shown on the world map and
// the minimap, named kMapElementName with the world map's option kMapElementOption.
inline constexpr const char* kMapElementName = "Beacon";
inline constexpr const char* kMapElementOption = "Visit";
std::vector<std::vector<std::uint8_t>> MakeMapElementDefinitions();
// Archive 41: the area's map data (every chunk open but the north-east square's east half).
content::testing::SyntheticArchive MakeWorldMapDataArchive();
content::testing::SyntheticArchive MakeSquareArchive();
// The environment zones of a square's file 8: one over the lake of the lake square (its water
// volume: centred on tile kLakeZoneCentreTile, kLakeZoneTiles wide), none elsewhere.
inline constexpr std::int32_t kLakeZoneCentreTile = (kLakeFirstTile + kLakeLastTile + 1) / 2;
inline constexpr std::int32_t kLakeZoneTiles = kLakeLastTile - kLakeFirstTile + 7;
std::vector<game::testing::ZoneFields> MakeSquareZones(std::int32_t x, std::int32_t z);

// The scenery placements of a stored square's file 0 (primary) or 1, over the definition world's
// scenery ids 0..3: file 0 a row of objects (shape 10) along the square's diagonal with one turned
// and lifted by a transform, a wall run (shape 0) with a decoration (shape 5) on its second tile
// and a corner (shape 2); file 1 ground decorations (shape 22), their count growing with x + z.
// The building's square also has a brazier (scenery kBrazierScenery, the fire on it) at tile
// (kBrazierTileX, kBrazierTileZ), before the camera at the path's last point, beside the box of the
// diagonal row that stands in front of that camera.
std::vector<game::testing::PlacementSpec> MakeSquarePlacements(std::int32_t x, std::int32_t z, std::uint32_t file);
inline constexpr std::int32_t kBrazierScenery = 4;
inline constexpr std::int32_t kBrazierTileX = 10;
inline constexpr std::int32_t kBrazierTileZ = 13;
// The brazier's fire crackles: a loop (sound kBrazierLoopSound of archive 14) and now and then
// sound kBrazierRandomSound, heard kBrazierSoundTiles around (the whole region, so that the local
// player hears it where it stands).
inline constexpr std::int32_t kBrazierLoopSound = 1;
inline constexpr std::int32_t kBrazierRandomSound = 2;
inline constexpr std::uint8_t kBrazierSoundTiles = 192;
// Square (kHummingSquare, kHummingSquare), where the local player stands, also has a humming box
// (scenery kHummingScenery: the boxes of ids 0 to 3 with a looping sound, kHummingSound, drawn as
// kSceneryEmberModel with the emitter flag) at tile (kHummingTileX, kHummingTileZ): batched with the
// first box of the diagonal row, its sound (heard kBrazierSoundTiles around) plays from their
// scenery group, and the embers over it rise from their merged model.
inline constexpr std::int32_t kHummingScenery = 5;
inline constexpr std::int32_t kHummingSound = 2;
inline constexpr std::int32_t kHummingSquare = 51;
inline constexpr std::int32_t kHummingTileX = 0;
inline constexpr std::int32_t kHummingTileZ = 8;
// Beside it stands a chime (scenery kChimeScenery: no model, so never batched), a scenery entity
// of its own that loops sound kBrazierLoopSound and now and then plays sound kChimeRandomSound.
inline constexpr std::int32_t kChimeScenery = 6;
inline constexpr std::int32_t kChimeRandomSound = 0;
inline constexpr std::int32_t kChimeTileX = 1;
inline constexpr std::int32_t kChimeTileZ = 12;
// Near it stands a jointed figure (scenery kAnimatedScenery: the NPCs' body model playing
// kSkeletalSequence of AnimationWorld.h by itself), a scenery entity of its own (animated objects are
// never batched) whose animator poses its model.
inline constexpr std::int32_t kAnimatedScenery = 7;
inline constexpr std::int32_t kAnimatedTileX = 3;
inline constexpr std::int32_t kAnimatedTileZ = 14;

// The point lights of a stored square's file 7: two or three lamps along the diagonal (the second
// flickering) and a shadow-casting torch on the east edge whose footprint reaches into the next square.
std::vector<game::testing::LightSpec> MakeSquareLights(std::int32_t x, std::int32_t z);

// The area environment (file 6) of a stored square: distinct sun and fog colours; square (50, 50)
// with fog off, (51, 50) with scattering off, (50, 51) with a post-process vector y below 0.5; the
// squares of x 51 with colour remap kColourRemapSet at weight kColourRemapWeight; sky box kDuskSkyBox
// on the squares of x 52 but (52, 52), kDaySkyBox everywhere else; the default
// environment map everywhere.
inline constexpr float kColourRemapWeight = 0.6f;
game::testing::AreaRecordFields MakeAreaEnvironment(std::int32_t x, std::int32_t z);
// Environment-override message bodies for a game peer: every field present over 1,000 ms, then
// mask 0 (the areas' own settings back) over 1,000 ms.
std::vector<std::vector<std::uint8_t>> MakeEnvironmentOverrideBodies();

// The region's chunk map in the form of a region message: per level, columns of packed chunk
// references from the square-aligned origin chunk (kRegionMin x 8), each chunk shown from the same
// chunk of its square turned by (x + z) mod 4 quarter turns; level 3 empty.
std::vector<std::vector<std::vector<std::uint32_t>>> MakeRegionChunkLevels();

}  // namespace kor::testworld
