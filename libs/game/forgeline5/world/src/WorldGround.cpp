/*
 * Answers ground queries for a world: heights, water, tile flags, roofs and occupancy. A position
 * is split into a map square and an offset inside it, checked against the world's bounds and
 * wanted list, and then passed to that square or its terrain. Fine positions use 0x8000 units per
 * square and 512 per tile, so a square is 64 tiles wide. Height queries tell pending from failed,
 * so callers can retry while a square is still loading, and the last wanted square is remembered
 * between them.
 */
#include "game/forgeline5/world/WorldGround.h"

#include "game/forgeline5/world/World.h"

#include <typeinfo>

namespace kor::game {
namespace {

constexpr std::int32_t kFinePerSquare = 0x8000;
constexpr std::uint32_t kNotWantedPriority = 0x7FFFFFFF;

// Gives the grid getters something to refer to when no terrain is ready, since they return by
// reference and a local empty pointer would dangle.
const shared_ptr<TerrainHeightGrid>& NoGrid()
{
    static const shared_ptr<TerrainHeightGrid> none;
    return none;
}

// The product is widened to 64 bits so that a large tile number cannot overflow before the
// division. Tile 3200 becomes 1638400 / 32768 = square 50.
std::int32_t SquareOfTile(std::int32_t tile) { return static_cast<std::int32_t>(static_cast<std::int64_t>(tile) * 512 / kFinePerSquare); }

}  // namespace

// Both maximums are inclusive: a square at GetMaxX or GetMaxZ still belongs to the world.
bool WorldGround::InBounds(std::int32_t x, std::int32_t z) const
{
    return x >= m_world.GetMinX() && x <= m_world.GetMaxX() && z >= m_world.GetMinZ() && z <= m_world.GetMaxZ();
}

// Scans the wanted list and lets the first entry for the square decide. A square that is not
// listed counts as unwanted, just like one listed with the sentinel priority.
bool WorldGround::IsWanted(std::int32_t x, std::int32_t z) const
{
    for (const WantedSquare& entry : m_world.GetWantedList())
        if (entry.x == x && entry.z == z)
            return entry.priority != kNotWantedPriority;
    return false;
}

// Returns terrain that can be read now, or null when the square is out of bounds, absent or has
// nothing loaded. The result is a bare pointer owned by the square, so use it at once and do not
// store it.
const MapSquareTerrain* WorldGround::ReadyTerrain(std::int32_t x, std::int32_t z) const
{
    if (!InBounds(x, z))
        return nullptr;
    const SquareSlot& slot = m_world.GetSquareSlot(x, z);
    if (!slot.square)
        return nullptr;
    if (const MapSquareTerrain* terrain = slot.square->GetTerrain(); terrain && terrain->IsLoadReady())
        return terrain;
    // While the current terrain is not ready, the previous one keeps answering, so queries do not
    // drop out during a reload.
    if (const MapSquareTerrain* previous = slot.square->GetPreviousTerrain(); previous && previous->IsLoadReady())
        return previous;
    return nullptr;
}

bool WorldGround::FindSquareForPoint(SquarePoint& out, const SquarePoint& point) const
{
    const SquareSlot* slot = nullptr;
    return FindSquare(out, point, slot);
}

// Chooses the square that should answer for a point. False means the chosen square is wanted but
// not there yet. True with a null wantedSlot means the point came back unchanged because it is out
// of bounds or the chosen square is failed or unwanted; the caller must then check the point's own
// square itself.
bool WorldGround::FindSquare(SquarePoint& out, const SquarePoint& point, const SquareSlot*& wantedSlot) const
{
    wantedSlot = nullptr;
    if (!InBounds(point.squareX, point.squareZ)) {
        out = point;
        return true;
    }
    const SquareSlot& own = m_world.GetSquareSlot(point.squareX, point.squareZ);
    SquarePoint candidate = point;
    const SquareSlot* candidateSlot = &own;
    const MapSquareTerrain* terrain = own.square ? own.square->GetTerrain() : nullptr;
    // A missing or flat terrain has no useful height at its border, so a point on the outermost
    // unit is handed to the neighbour there. The position stays the same and only its expression
    // changes: square 50 offset 0 becomes square 49 offset 32768, and square 50 offset 32767
    // becomes square 51 offset -1. At a corner both axes move, which selects the diagonal square.
    if (!terrain || terrain->IsFlat()) {
        if (point.offsetX == 0) {
            candidate.squareX -= 1;
            candidate.offsetX = kFinePerSquare;
        } else if (point.offsetX == kFinePerSquare - 1) {
            candidate.squareX += 1;
            candidate.offsetX = -1;
        }
        if (point.offsetZ == 0) {
            candidate.squareZ -= 1;
            candidate.offsetZ = kFinePerSquare;
        } else if (point.offsetZ == kFinePerSquare - 1) {
            candidate.squareZ += 1;
            candidate.offsetZ = -1;
        }
        // The bounds test must come first, because the slot lookup is made with the moved
        // coordinates. If the neighbour is outside or failed, the point's own square is used
        // again.
        if (!InBounds(candidate.squareX, candidate.squareZ) ||
            m_world.GetSquareSlot(candidate.squareX, candidate.squareZ).GetState().IsFailed())
            candidate = point;
        candidateSlot = &m_world.GetSquareSlot(candidate.squareX, candidate.squareZ);
    }
    const SquareSlot& slot = *candidateSlot;
    if (slot.GetState().IsFailed() || !IsWanted(candidate.squareX, candidate.squareZ)) {
        out = point;
        return true;
    }
    if (!slot.square)
        return false;
    out = candidate;
    // The answering square is known to be wanted and not failed.
    wantedSlot = &slot;
    return true;
}

// Writes the height and returns how the lookup went. Outside the world the height is 0 with a
// failed result; a failed or unwanted square gives -1 with a failed result; a wanted square that
// is still absent gives -1 with a pending result. Otherwise the square or its terrain supplies
// both.
const LoadResult& WorldGround::GetGroundHeight(std::int32_t& height, std::int32_t level, std::int32_t fineX,
                                               std::int32_t fineZ, std::uint8_t useWaterSurface,
                                               std::int32_t occupancyType) const
{
    const std::int32_t squareX = fineX / kFinePerSquare, squareZ = fineZ / kFinePerSquare;
    const std::int32_t offsetX = fineX % kFinePerSquare, offsetZ = fineZ % kFinePerSquare;
    // The common case first: the point's own square answers (wanted, not failed, its terrain
    // present and not flat), as FindSquare would decide, without the copies and calls.
    const SquareSlot* own = nullptr;
    // Neighbouring queries tend to hit the same square, so the last wanted slot is reused while
    // the slot generation is unchanged. A differing generation forces a new lookup, because the
    // stored slot pointer belongs to the old one.
    if (m_lastWanted.generation == m_world.GetSlotGeneration() && m_lastWanted.squareX == squareX &&
        m_lastWanted.squareZ == squareZ) {
        own = m_lastWanted.slot;
    } else if (InBounds(squareX, squareZ)) {
        own = m_world.PeekSquareSlot(squareX, squareZ);
        if (own && IsWanted(squareX, squareZ))
            m_lastWanted = {m_world.GetSlotGeneration(), squareX, squareZ, own};
        else
            own = nullptr;
    }
    if (own) {
        const MapSquare* square = own->square.Get();
        MapSquareTerrain* terrain = square ? square->GetTerrain() : nullptr;
        if (terrain && !terrain->IsFlat() && own->state != m_failed) {
            if (terrain->IsLoadReady()) {
                // The built terrain's own answer without the virtual call; subclasses go through it.
                if (typeid(*terrain) == typeid(MapSquareTerrain))
                    return terrain->ReadGroundHeight(height, level, offsetX, offsetZ, useWaterSurface != 0,
                                                     occupancyType);
                return terrain->GetGroundHeight(height, level, offsetX, offsetZ, useWaterSurface != 0,
                                                occupancyType);
            }
            return square->GetGroundHeight(height, level, offsetX, offsetZ, useWaterSurface != 0, occupancyType);
        }
    }
    SquarePoint found;
    const SquareSlot* wanted = nullptr;
    if (!FindSquare(found, {squareX, squareZ, offsetX, offsetZ}, wanted)) {
        height = -1;
        return LoadResult::Pending();
    }
    if (wanted && wanted->square)
        return wanted->square->GetGroundHeight(height, level, found.offsetX, found.offsetZ, useWaterSurface != 0,
                                               occupancyType);
    if (!InBounds(found.squareX, found.squareZ)) {
        height = 0;
        return LoadResult::Failed();
    }
    // Reached when FindSquare handed the point back without a slot. The neighbour it tried may
    // have been unwanted while the point's own square is wanted, so that square gets its own check
    // here and can still answer.
    const SquareSlot& slot = m_world.GetSquareSlot(found.squareX, found.squareZ);
    if (slot.GetState().IsFailed() || !IsWanted(found.squareX, found.squareZ)) {
        height = -1;
        return LoadResult::Failed();
    }
    if (slot.square)
        return slot.square->GetGroundHeight(height, level, found.offsetX, found.offsetZ, useWaterSurface != 0,
                                            occupancyType);
    height = -1;
    return LoadResult::Pending();
}

const LoadResult& WorldGround::GetGroundHeightAtTile(std::int32_t& height, std::int32_t level, std::int32_t tileX,
                                                     std::int32_t tileZ, bool useWaterSurface,
                                                     std::int32_t occupancyType) const
{
    // Shifting by 9 multiplies by 512 and yields the tile's low corner, not its centre. Tile 3200
    // gives 1638400, which is offset 0 of square 50 and so falls under the border rule in
    // FindSquare.
    return GetGroundHeight(height, level, tileX << 9, tileZ << 9, useWaterSurface ? 1 : 0, occupancyType);
}

// Reads the water depth at a fine position. Outside the world the result is 0, whereas -1 stands
// for a square that is pending, failed, absent or without ready terrain.
std::int32_t WorldGround::GetTileSetting(std::int32_t level, std::int32_t fineX, std::int32_t fineZ) const
{
    SquarePoint found;
    if (!FindSquareForPoint(found, {fineX / kFinePerSquare, fineZ / kFinePerSquare, fineX % kFinePerSquare,
                                    fineZ % kFinePerSquare}))
        return -1;
    if (!InBounds(found.squareX, found.squareZ))
        return 0;
    const SquareSlot& slot = m_world.GetSquareSlot(found.squareX, found.squareZ);
    if (slot.GetState().IsFailed() || !slot.square)
        return -1;
    const MapSquareTerrain* terrain = ReadyTerrain(found.squareX, found.squareZ);
    return terrain ? terrain->GetWaterDepth(level, found.offsetX, found.offsetZ) : -1;
}

const shared_ptr<TerrainHeightGrid>& WorldGround::GetTileRecord(std::int32_t level, std::int32_t tileX,
                                                                std::int32_t tileZ) const
{
    const MapSquareTerrain* terrain = ReadyTerrain(SquareOfTile(tileX), SquareOfTile(tileZ));
    return terrain ? terrain->GetHeightGrid(level) : NoGrid();
}

const shared_ptr<TerrainHeightGrid>& WorldGround::GetSquareInfo(std::int32_t tileX, std::int32_t tileZ) const
{
    const MapSquareTerrain* terrain = ReadyTerrain(SquareOfTile(tileX), SquareOfTile(tileZ));
    return terrain ? terrain->GetWaterSurface() : NoGrid();
}

// Moves the point through the transform and then puts it on the ground. Only a pending height
// makes it return false, and by then the point has already been transformed, so a retry must start
// from the original point.
bool WorldGround::SnapToGround(math::Vector3& point, const math::Matrix4& transform, std::int32_t level,
                               std::int32_t occupancyType) const
{
    point.Transform(transform);
    std::int32_t h = 0;
    // The casts drop the fraction, so the height is taken at a whole fine unit. A point outside
    // the world does not stop the call and ends with y = 0.
    if (GetGroundHeight(h, level, static_cast<std::int32_t>(point.x), static_cast<std::int32_t>(point.z), 0,
                        occupancyType)
            .IsPending())
        return false;
    point.y = static_cast<float>(h);
    return true;
}

// Tilts the transform to match the ground under three corners of a rectangle. The corners are
// transformed and dropped to ground height, and the edges between them give the new axes. If any
// height is pending it returns false before writing to the transform, so the caller can simply try
// again.
bool WorldGround::GetGroundOrientation(std::int32_t level, float x0, float y, float z0, float x1, float z1,
                                       math::Matrix4& transform, std::int32_t occupancyType) const
{
    math::Vector3 points[3] = {{x0, y, z0}, {x0, y, z1}, {x1, y, z0}};
    for (math::Vector3& p : points) {
        p.Transform(transform);
        std::int32_t h = 0;
        if (GetGroundHeight(h, level, static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.z), 0, occupancyType)
                .IsPending())
            return false;
        p.y = static_cast<float>(h);
    }
    math::Vector3 a = points[1] - points[0];
    math::Vector3 b = points[2] - points[0];
    // The edge along z crossed with the edge along x points up: on flat ground (0,0,1) x (1,0,0) =
    // (0,1,0). Swapping the operands would turn the normal downwards.
    math::Vector3 n = math::Cross(a, b);
    b.Normalise();
    n.Normalise();
    a.Normalise();
    // Groups 0, 1 and 2 receive the x edge, the normal and the z edge. Group 3 is left as it was.
    transform.SetGroup(0, {b.x, b.y, b.z, 0.0f});
    transform.SetGroup(1, {n.x, n.y, n.z, 0.0f});
    transform.SetGroup(2, {a.x, a.y, a.z, 0.0f});
    return true;
}

void WorldGround::AddTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                                   std::int32_t depth, std::int16_t first, std::int16_t second)
{
    ChangeOccupancy(level, tileX, tileZ, width, depth, first, second, true);
}

void WorldGround::RemoveTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                                      std::int32_t depth, std::int16_t first, std::int16_t second)
{
    ChangeOccupancy(level, tileX, tileZ, width, depth, first, second, false);
}

// Applies one footprint to the square holding its first tile and to the neighbours it reaches in
// +x and +z. Adding and removing share this path, so a removal with the same arguments visits the
// same squares as long as the same squares are present.
void WorldGround::ChangeOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                                  std::int32_t depth, std::int16_t first, std::int16_t second, bool add)
{
    const std::int32_t sx = SquareOfTile(tileX), sz = SquareOfTile(tileZ);
    if (!InBounds(sx, sz))
        return;
    auto apply = [&](std::int32_t x, std::int32_t z, std::int32_t tx, std::int32_t tz, std::int32_t w,
                     std::int32_t d) {
        const shared_ptr<MapSquare>& square = m_world.GetSquareSlot(x, z).square;
        if (!square)
            return false;
        if (add)
            square->AddOccupancy(level, tx, tz, w, d, first, second);
        else
            square->RemoveOccupancy(level, tx, tz, w, d, first, second);
        return true;
    };
    // Each square takes tile coordinates relative to itself. For tileX 3260 and width 6 the square
    // is 50 and the local tile 60; ex is then 66, so square 51 receives a part starting at tile 0
    // with width 2.
    apply(sx, sz, tileX - sx * 64, tileZ - sz * 64, width, depth);
    const std::int32_t ex = tileX + width - sx * 64;
    const std::int32_t ez = tileZ + depth - sz * 64;
    bool xDone = false, zDone = false;
    if (ex >= 64 && sx < m_world.GetMaxX())
        xDone = apply(sx + 1, sz, 0, tileZ % 64, ex - 64, depth);
    if (ez >= 64 && sz < m_world.GetMaxZ())
        zDone = apply(sx, sz + 1, tileX % 64, 0, width, ez - 64);
    // The diagonal square is touched only when both side squares took their part. That also
    // guarantees that sx + 1 and sz + 1 are within bounds.
    if (xDone && zDone)
        apply(sx + 1, sz + 1, 0, 0, ex - 64, ez - 64);
}

// Returns -1 outside the world and 0 where the square or its ready terrain is missing. As -1 has
// all bits set, callers must rule it out before testing a flag. The shift and the mask split a
// tile into square and local tile: 3205 gives square 50, tile 5.
std::int32_t WorldGround::GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    const std::int32_t sx = tileX >> 6, sz = tileZ >> 6;
    if (m_world.GetColumnCount() == 0 || !InBounds(sx, sz))
        return -1;
    if (!m_world.GetSquareSlot(sx, sz).square)
        return 0;
    const MapSquareTerrain* terrain = ReadyTerrain(sx, sz);
    return terrain ? terrain->GetTileFlags(level, tileX & 63, tileZ & 63) : 0;
}

// Fills the output column by column, with z running fastest, over half-open ranges x0..x1 and
// z0..z1. If the rectangle is empty or reaches outside the world, the whole output becomes zero.
void WorldGround::GetTileFlagsRect(std::span<std::int32_t> out, std::int32_t level, std::int32_t x0, std::int32_t x1,
                                   std::int32_t z0, std::int32_t z1) const
{
    // Checking two opposite corners is enough, since the bounds are a rectangle too. The upper
    // ends are exclusive, hence the - 1 before the shift.
    const bool inside = m_world.GetColumnCount() != 0 && x1 > x0 && z1 > z0 && InBounds(x0 >> 6, z0 >> 6) &&
                        InBounds((x1 - 1) >> 6, (z1 - 1) >> 6);
    if (!inside) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    std::size_t at = 0;
    for (std::int32_t x = x0; x < x1; ++x) {
        for (std::int32_t z = z0; z < z1;) {
            // A run stops at the square's edge, so each copy reads from one terrain. With z0 = 60
            // and z1 = 70 the runs are 4 and 6 tiles long.
            const std::int32_t run = std::min(64 - (z & 63), z1 - z);
            if (at >= out.size())
                return;
            // The copy is cut to the space left in the output, while z still advances by the full
            // run; a short output ends the loop at the next size check.
            const std::int32_t room = static_cast<std::int32_t>(std::min<std::size_t>(run, out.size() - at));
            const MapSquareTerrain* terrain = ReadyTerrain(x >> 6, z >> 6);
            if (!terrain || !terrain->CopyTileFlags(out.data() + at, level, x & 63, z & 63, room))
                std::fill(out.begin() + static_cast<std::ptrdiff_t>(at),
                          out.begin() + static_cast<std::ptrdiff_t>(at) + room, 0);
            at += static_cast<std::size_t>(room);
            z += run;
        }
    }
}

std::int32_t WorldGround::GetRoofRegion(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    const std::int32_t sx = tileX >> 6, sz = tileZ >> 6;
    if (m_world.GetColumnCount() == 0 || !InBounds(sx, sz))
        return 0;
    const shared_ptr<MapSquare>& square = m_world.GetSquareSlot(sx, sz).square;
    const MapSquareTerrain* terrain = square ? square->GetTerrain() : nullptr;
    return terrain ? terrain->GetRoofRegion(level, tileX & 63, tileZ & 63) : 0;
}

bool WorldGround::IsBridgeTile(std::int32_t tileX, std::int32_t tileZ) const
{
    const std::int32_t flags = GetTileFlags(1, tileX, tileZ);
    return flags != -1 && (flags & kBridge);
}

// On a bridge tile the flags are read one level lower, so a query for level 1 looks at level 0.
// Level 0 has nothing beneath it and is left alone.
bool WorldGround::IsRoofed(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    if (level > 0 && IsBridgeTile(tileX, tileZ))
        --level;
    const std::int32_t flags = GetTileFlags(level, tileX, tileZ);
    return flags != -1 && (flags & kRoofed);
}

// Searches downwards from the level just below the given one. Level 2 tests 1 and then 0, and
// levels above 4 begin at 3. The value 4 means no roof was found, which is also the answer for
// level 0.
std::int32_t WorldGround::GetRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    for (std::int32_t below = std::min(level, 4) - 1; below >= 0; --below) {
        if (IsRoofed(below, tileX, tileZ))
            return below;
    }
    return 4;
}

// Decides whether a tile stored at one level shows on the given plane. An unknown tile outside the
// world counts as visible.
bool WorldGround::IsVisibleOnLevel(std::int32_t plane, std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    const std::int32_t flags = GetTileFlags(level, tileX, tileZ);
    if (flags == -1)
        return true;
    // This bit is tested before the bridge flag and wins when both are set: the tile then shows on
    // plane 0 alone, whatever its level.
    if (flags & 8)
        return plane == 0;
    // Bridge tiles appear one plane below their stored level, so a level 1 bridge tile shows on
    // plane 0.
    if (level > 0 && (flags & kBridge))
        return level == plane + 1;
    return plane == level;
}

}  // namespace kor::game
