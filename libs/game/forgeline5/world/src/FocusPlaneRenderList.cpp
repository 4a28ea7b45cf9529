/*
 * Finds the terrain piece nearest the focus point and derives the height of a focus plane from it.
 * FocusPlaneRenderList::SetUp runs first and lets FindFocusPiece search the map squares under the
 * view frustum, which also gathers the screen area the pieces cover. The base SetUp then turns the
 * result, kept in m_found, into the mirrored state.
 */
#include "game/forgeline5/world/FocusPlaneRenderList.h"

#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::graphics {
namespace {

// Whether the box lies wholly behind one of the six planes.
bool FocusBoxOutside(const math::Frustum& frustum, const math::AABB& box)
{
    for (const math::Plane& plane : frustum.planes) {
        // The corner furthest along the plane's normal. If even that one is behind the plane, the
        // whole box is; a box that merely crosses a plane is kept.
        const math::Vector3 far{plane.a >= 0.0f ? box.max.x : box.min.x, plane.b >= 0.0f ? box.max.y : box.min.y,
                                plane.c >= 0.0f ? box.max.z : box.min.z};
        if (plane.Distance(far) < 0.0f)
            return true;
    }
    return false;
}

float FocusDistanceSquared(const math::Vector3& p, const math::AABB& box)
{
    // Distance per axis, 0 between the two sides: for a box from 0 to 10 and a point at 13 it is
    // 3. A point inside the box gets 0 in total.
    const float dx = std::max({box.min.x - p.x, 0.0f, p.x - box.max.x});
    const float dy = std::max({box.min.y - p.y, 0.0f, p.y - box.max.y});
    const float dz = std::max({box.min.z - p.z, 0.0f, p.z - box.max.z});
    return dx * dx + dy * dy + dz * dz;
}

// The box's corners through the view-projection into 0..1 screen coordinates; false when a
// corner lies behind the eye (w not positive) or the projection is empty.
bool ProjectFocusBox(math::AABB& out, const math::Matrix4& m, const math::AABB& box)
{
    out = math::AABB::Empty();
    for (int corner = 0; corner < 8; ++corner) {
        const math::Vector3 p{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                              (corner & 4) ? box.max.z : box.min.z};
        float clip[4];
        // Row-vector convention, with the translation in the matrix's fourth row.
        for (int j = 0; j < 4; ++j)
            clip[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
        // Written as a negation so that a NaN is rejected along with zero and negative w.
        if (!(clip[3] > 0.0f))
            return false;
        // Maps -w..w to 0..1 on each axis; points off screen fall outside that range and are not
        // clamped.
        out.ExtendPoint({clip[0] * 0.5f / clip[3] + 0.5f, clip[1] * 0.5f / clip[3] + 0.5f,
                         clip[2] * 0.5f / clip[3] + 0.5f});
    }
    return !out.IsEmpty();
}

}  // namespace

void ViewRenderList::SetUp(ViewListFrame& frame, const ViewListCamera& view)
{
    m_viewProjection = view.viewProjection;
    m_mirrored = m_found != 0 && (frame.flags & ViewListFrame::kFocusPlane) != 0;
}

void FocusPlaneRenderList::SetUp(ViewListFrame& frame, const ViewListCamera& view)
{
    // Cleared for each frame, because FindFocusPiece only ever sets it. Without this a piece found
    // earlier would keep the list mirrored.
    m_found = 0;
    if ((frame.flags & ViewListFrame::kFocusPlane) != 0 && m_world) {
        FocusPiece piece;
        if (FindFocusPiece(piece, *m_world, view, frame.screenBox) && piece.terrain) {
            std::int32_t value = TileValueAtFocus(piece, m_focus);
            // Without a value for the tile, the bottom of the piece serves as the height. If no
            // piece is found, m_planeHeight keeps its previous value.
            if (value == game::MapSquareTerrain::kNoTileValue)
                value = static_cast<std::int32_t>(piece.pieceBox.min.y);
            m_planeHeight = value;
        }
    }
    // Must come last, since it reads the m_found set by the search above.
    ViewRenderList::SetUp(frame, view);
}

std::int32_t FocusPlaneRenderList::TileValueAtFocus(const FocusPiece& piece, const math::Vector3& focus)
{
    if (piece.terrain == nullptr)
        return game::MapSquareTerrain::kNoTileValue;
    const float x = std::clamp(focus.x, piece.terrainBox.min.x, piece.terrainBox.max.x);
    const float z = std::clamp(focus.z, piece.terrainBox.min.z, piece.terrainBox.max.z);
    // A tile is 512 units wide and a square has 64 of them, so the mask gives the tile within its
    // square: 40000 >> 9 is 78, and 78 & 63 is 14.
    const std::int32_t tileX = (static_cast<std::int32_t>(x) >> 9) & 63;
    const std::int32_t tileZ = (static_cast<std::int32_t>(z) >> 9) & 63;
    return piece.terrain->GetTileValue(tileX, tileZ);
}

bool FocusPlaneRenderList::FindFocusPiece(FocusPiece& out, game::World& world, const ViewListCamera& view,
                                          math::AABB& screenBox)
{
    out = {};
    screenBox = math::AABB::Empty();
    math::Vector3 corners[8];
    view.frustum.GetCorners(corners);
    float minX = corners[0].x, maxX = corners[0].x, minZ = corners[0].z, maxZ = corners[0].z;
    for (const math::Vector3& corner : corners) {
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minZ = std::min(minZ, corner.z);
        maxZ = std::max(maxZ, corner.z);
    }
    // A square is 32768 units wide. Rounding down first matters for negative positions: -0.5
    // belongs to square -1, but a plain cast would put it in square 0.
    const auto square = [](float fine) { return static_cast<std::int32_t>(std::floor(fine)) >> 15; };
    // Limited to the world's own range; where the view lies outside it, the loops do not run.
    const std::int32_t firstX = std::max(square(minX), world.GetMinX());
    const std::int32_t lastX = std::min(square(maxX), world.GetMaxX());
    const std::int32_t firstZ = std::max(square(minZ), world.GetMinZ());
    const std::int32_t lastZ = std::min(square(maxZ), world.GetMaxZ());
    float best = std::numeric_limits<float>::max();
    bool found = false;
    for (std::int32_t x = firstX; x <= lastX; ++x) {
        for (std::int32_t z = firstZ; z <= lastZ; ++z) {
            const shared_ptr<game::MapSquare>& record = world.GetSquareSlot(x, z).square;
            game::MapSquareTerrain* terrain = record ? record->GetTerrain() : nullptr;
            if (!terrain)
                continue;
            SceneNode* node = terrain->GetNode();
            const math::Vector3 origin = node ? node->GetWorldPosition() : math::Vector3{};
            for (std::int32_t level = 0; level < 4; ++level) {
                const shared_ptr<game::TerrainLevelResult>& geometry = terrain->GetLevelGeometry(level);
                if (!geometry)
                    continue;
                math::AABB box = geometry->bounds;
                if (box.IsEmpty())
                    box = math::AABB{};
                // The bounds are relative to the terrain's node, while the frustum and the focus
                // are in world space.
                box.min = box.min + origin;
                box.max = box.max + origin;
                box.radiusCache = -1.0f;
                if (!view.testsOff && FocusBoxOutside(view.frustum, box))
                    continue;
                const float distance = FocusDistanceSquared(m_focus, box);
                const bool point = box.min.x == box.max.x && box.min.y == box.max.y && box.min.z == box.max.z;
                // The strict comparison keeps the first of several equally near pieces, in order
                // of x, z and level. Boxes shrunk to a point are passed over.
                if (distance < best && !point) {
                    best = distance;
                    out.terrain = terrain;
                    out.pieceBox = box;
                    out.terrainBox = terrain->GetBounds();
                    out.terrainBox.min = out.terrainBox.min + origin;
                    out.terrainBox.max = out.terrainBox.max + origin;
                    out.terrainBox.radiusCache = -1.0f;
                    found = true;
                    m_found = 1;
                }
                math::AABB projected;
                // Extends the area by each piece that passed the frustum test, not just the
                // nearest. A box with a corner behind the eye cannot be projected and adds
                // nothing.
                if (ProjectFocusBox(projected, view.viewProjection, box))
                    screenBox.Extend(projected);
            }
        }
    }
    return found;
}

}  // namespace kor::graphics
