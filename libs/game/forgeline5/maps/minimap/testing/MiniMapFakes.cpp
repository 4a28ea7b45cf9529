/*
 * Stands in for the minimap's canvas and world in tests: the canvas logs its calls as short
 * strings, and the world answers from maps that a test fills in. Lookups are keyed by square,
 * tile, area or id, and a missing key yields a default or failure value instead of an error. The
 * render calls draw nothing and append their coordinates to lists that a test can check.
 */
#include "game/forgeline5/maps/minimap/testing/MiniMapFakes.h"

namespace kor::game::testing {

// Succeeds for any side; acquiring an image again overwrites its stored side and logs another
// line.
bool RecordingMiniMapCanvas::AcquireImage(MiniMapImage image, std::int32_t side)
{
    sides[image] = side;
    calls.push_back(std::string(image == MiniMapImage::Square ? "acquire mb " : "acquire mc ") + std::to_string(side));
    return true;
}

void RecordingMiniMapCanvas::ReleaseImage(MiniMapImage image)
{
    // Logged only when the image was held, so a repeated release adds no line.
    if (sides.erase(image) != 0)
        calls.push_back(image == MiniMapImage::Square ? "release mb" : "release mc");
}

void RecordingMiniMapCanvas::BeginImage(MiniMapImage image, std::int32_t side)
{
    // Clear takes the image name for its log line from this, so BeginImage has to come first.
    current = image;
    calls.push_back(std::string(image == MiniMapImage::Square ? "begin mb " : "begin mc ") + std::to_string(side));
}

void RecordingMiniMapCanvas::Clear(std::uint32_t colour)
{
    (void)colour;
    calls.push_back(current == MiniMapImage::Square ? "clear mb" : "clear mc");
}

MiniMapWorld::SquareState FakeMiniMapWorld::GetSquareState(std::int32_t x, std::int32_t z) const
{
    const auto found = squares.find({x, z});
    // The answer for squares a test did not list is itself adjustable, through unlisted.
    return found == squares.end() ? unlisted : found->second.state;
}

std::int32_t FakeMiniMapWorld::GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    const auto found = tileFlags.find({level, tileX, tileZ});
    return found == tileFlags.end() ? 0 : found->second;
}

MiniMapLoadState FakeMiniMapWorld::GetTerrain(std::uint32_t, std::int32_t, std::int32_t x, std::int32_t z)
{
    const auto found = squares.find({x, z});
    return found == squares.end() ? MiniMapLoadState{} : found->second.terrain;
}

void FakeMiniMapWorld::RenderTerrain(std::uint32_t, std::int32_t x, std::int32_t z, const graphics::RenderList&)
{
    // Recorded before the callback runs, so onTerrain already finds its own square at the end of
    // the list.
    terrainRenders.emplace_back(x, z);
    if (onTerrain)
        onTerrain(x, z);
}

// Appends to out without clearing it, and returns true even for an unlisted square. The counter
// rises on every call, found or not.
bool FakeMiniMapWorld::GetInstancedElements(std::int32_t x, std::int32_t z, std::vector<MiniMapElementPosition>& out)
{
    ++sceneryStages;
    const auto found = squares.find({x, z});
    if (found != squares.end())
        out.insert(out.end(), found->second.instanced.begin(), found->second.instanced.end());
    return true;
}

std::span<const MiniMapLocation> FakeMiniMapWorld::GetLocations(std::int32_t x, std::int32_t z)
{
    const auto found = squares.find({x, z});
    if (found == squares.end())
        return {};
    // The span views data held in squares, so that square's locations must not be resized while a
    // caller still uses it.
    return found->second.locations;
}

MiniMapLoadState FakeMiniMapWorld::GetSceneryCell(std::int32_t x, std::int32_t z, std::int32_t tileX,
                                                  std::int32_t tileZ, std::int32_t& blockTileX,
                                                  std::int32_t& blockTileZ)
{
    // Rounds down to the 8-tile block: 13 gives 8 and -3 gives -8. Both outputs are written even
    // when the square is not listed.
    blockTileX = tileX & ~7;
    blockTileZ = tileZ & ~7;
    const auto found = squares.find({x, z});
    return found == squares.end() ? MiniMapLoadState{} : found->second.cells;
}

std::int32_t FakeMiniMapWorld::RenderSceneryCell(std::uint32_t, std::int32_t x, std::int32_t z, std::int32_t tileX,
                                                 std::int32_t tileZ, const graphics::RenderList&)
{
    // Keeps the tile coordinates as passed, without rounding them to a block.
    cellRenders.push_back({x, z, tileX, tileZ});
    const auto found = squares.find({x, z});
    return found == squares.end() ? 0 : found->second.nodesPerCell;
}

MiniMapIcon FakeMiniMapWorld::GetMapIcon(std::int32_t id)
{
    const auto found = mapIcons.find(id);
    return found == mapIcons.end() ? MiniMapIcon{} : found->second;
}

bool FakeMiniMapWorld::GetLocationSize(std::int32_t id, std::int32_t& sizeX, std::int32_t& sizeZ)
{
    const auto found = locationSizes.find(id);
    // On an unknown id both sizes stay as the caller set them.
    if (found == locationSizes.end())
        return false;
    sizeX = found->second.first;
    sizeZ = found->second.second;
    return true;
}

std::span<const MiniMapChunk> FakeMiniMapWorld::GetChunkTable(std::int32_t x, std::int32_t z, std::int32_t)
{
    const auto found = squares.find({x, z});
    if (found == squares.end())
        return {};
    return found->second.chunks;
}

MiniMapWorld::AreaElements FakeMiniMapWorld::GetAreaElements(std::int32_t tileX, std::int32_t tileZ,
                                                             std::vector<MiniMapElementPosition>& out)
{
    // One area spans 64 tiles per axis: tile 130 falls in area 2 and tile -1 in area -1.
    const auto found = areas.find({tileX >> 6, tileZ >> 6});
    if (found == areas.end())
        return AreaElements::NoArea;
    // Tested after the lookup, so an unlisted area reports NoArea even while areasLoaded is false.
    // The one flag covers all areas.
    if (!areasLoaded)
        return AreaElements::NotLoaded;
    out.insert(out.end(), found->second.begin(), found->second.end());
    return AreaElements::Loaded;
}

bool FakeMiniMapWorld::GetElementType(std::int32_t id, const MiniMapElement::Polygon*& polygon)
{
    const auto found = elements.find(id);
    if (found == elements.end())
        return false;
    polygon = found->second.polygon;
    return true;
}

// The pointer leads into elements itself, so it holds only while that entry stays in the map.
const MiniMapElement* FakeMiniMapWorld::ResolveElement(std::int32_t id)
{
    const auto found = elements.find(id);
    return found == elements.end() ? nullptr : &found->second;
}

}  // namespace kor::game::testing
