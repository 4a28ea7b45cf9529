#pragma once

#include "core/math/AABB.h"
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

#include <cstdint>

namespace kor::game {
class MapSquareTerrain;
class World;
}

namespace kor::graphics {

// What a view list's set-up reads of the frame: its flag word and the screen box of the frame's
// draw data (normalised 0..1 coordinates), which the focus search grows.
struct ViewListFrame {
    static constexpr std::uint32_t kFocusPlane = 0x200000;
    std::uint32_t flags = 0;
    math::AABB screenBox = math::AABB::Empty();
};

// The camera view a list is set up for: its frustum and view-projection (row vectors); with
// tests off every piece counts as visible.
struct ViewListCamera {
    math::Frustum frustum;
    math::Matrix4 viewProjection;
    bool testsOff = false;
};

// The third list of a scene view. Its set-up copies the view-projection for the renderer and, when
// the list found a plane and the frame asks for it (bit 21), mirrors the view about the plane at
// m_planeHeight.
class ViewRenderList {
public:
    virtual ~ViewRenderList() = default;
    virtual void SetUp(ViewListFrame& frame, const ViewListCamera& view);
    virtual void Render() {}

    bool IsFound() const { return m_found != 0; }
    std::int32_t GetPlaneHeight() const { return m_planeHeight; }
    bool IsMirrored() const { return m_mirrored; }
    const math::Matrix4& GetViewProjection() const { return m_viewProjection; }

protected:
    std::uint8_t m_found = 0;
    std::int32_t m_planeHeight = 0;

private:
    bool m_mirrored = false;
    math::Matrix4 m_viewProjection;
};

// The answer of the focus search: the chosen square terrain, its piece's world box and the
// terrain's own box.
struct FocusPiece {
    game::MapSquareTerrain* terrain = nullptr;
    math::AABB pieceBox = math::AABB::Empty();
    math::AABB terrainBox = math::AABB::Empty();
};

// The world view's third list: finds the terrain piece nearest to the world's focus among those the
// camera sees and sets the mirror plane to the terrain's tile value under the (clamped) focus,
// or to the piece's lowest point where the tile has none. Main thread.
class FocusPlaneRenderList final : public ViewRenderList {
public:
    // The world and its focus point for the next frames (none: nothing is found).
    void SetWorld(game::World* world, const math::Vector3& focus)
    {
        m_world = world;
        m_focus = focus;
    }
    void SetUp(ViewListFrame& frame, const ViewListCamera& view) override;
    // Visits the loaded squares under the view's frustum; grows screenBox by every visible piece.
    bool FindFocusPiece(FocusPiece& out, game::World& world, const ViewListCamera& view, math::AABB& screenBox);
    // The piece's terrain's tile value (its nearest flat water tile's surface) under the focus
    // clamped to the terrain's box (MapSquareTerrain::kNoTileValue when it has none).
    static std::int32_t TileValueAtFocus(const FocusPiece& piece, const math::Vector3& focus);

private:
    game::World* m_world = nullptr;
    math::Vector3 m_focus;
};

}  // namespace kor::graphics
