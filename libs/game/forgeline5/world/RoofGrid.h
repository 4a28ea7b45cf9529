#pragma once

#include "game/forgeline5/config/WorldQueries.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::game {

// A tile on a level.
struct RoofStart {
    std::int32_t level = 0;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
};

// A rectangle of tiles: first corner and extents (zero extents: empty).
struct TileRectangle {
    std::int32_t firstX = 0;
    std::int32_t firstZ = 0;
    std::int32_t extentX = 0;
    std::int32_t extentZ = 0;
};

// The connected roofed area around a tile, searched once per frame id so that the renderer can hide
// the roofs and upper floors over it: a visited mask of 256 x 256 tiles around the first start of
// the frame (a bit per level), frame stamps of the levels above over the 3 x 3 squares around the
// focus square, and per level the rectangle of roofed tiles with levels marked above. Main thread.
class RoofGrid {
public:
    static constexpr std::int32_t kMaskSpan = 256;
    static constexpr std::int32_t kWindowTiles = 192;
    static constexpr std::int32_t kLevels = 4;
    static constexpr std::int32_t kUpperFloor = 8;

    RoofGrid();

    // A new frame id clears the mask around start and the window around the focus square; then
    // the area is flooded when start is roofed. Several starts of one frame share the mask.
    void Update(const WorldTileFlags& flags, std::int32_t frameId, const RoofStart& start, std::int32_t focusSquareX,
                std::int32_t focusSquareZ);
    // The breadth-first fill from start with the frame's mask (Update calls it; the grid must have
    // been updated once).
    void Flood(const RoofStart& start);

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // The frame id stamped on a window tile of a level (0 when never, -1 outside the window).
    std::int32_t GetStamp(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const;
    const TileRectangle& GetRectangle(std::int32_t level) const { return m_rectangles[static_cast<std::size_t>(level)]; }
    std::int32_t GetMarkedCount() const { return m_markedCount; }
    // Whether the last search hid a tile: its window cell holds the current frame id, read one level
    // down for an upper-floor tile above level 0. False for levels outside 0..3, outside the window
    // and while nothing is marked.
    bool IsTileHidden(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const;
    // Whether any tile of [x0, x1) x [z0, z1) is hidden; the rectangle is clipped to the window.
    // Levels above 0 read the rectangle's flags in one query, into a stack buffer up to
    // kRectangleStackTiles tiles.
    bool IsAnyTileHidden(std::int32_t level, std::int32_t x0, std::int32_t x1, std::int32_t z0, std::int32_t z1) const;
    static constexpr std::int32_t kRectangleStackTiles = 1024;
    // Whether the mask has a level's bit set at a tile (false outside the mask).
    bool IsMasked(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const;
    // Whether the last search marked anything this frame.
    bool HasHiddenTiles() const { return m_frameId != 0 && m_markedCount > 0 && !m_stamps.empty(); }

private:
    struct QueuedTile {
        std::int32_t x;
        std::int32_t z;
    };
    bool InMask(std::int32_t x, std::int32_t z) const { return x >= m_x0 && x < m_x1 && z >= m_z0 && z < m_z1; }
    std::uint8_t& MaskAt(std::int32_t x, std::int32_t z)
    {
        return m_mask[static_cast<std::size_t>(x - m_x0) * kMaskSpan + static_cast<std::size_t>(z - m_z0)];
    }
    bool IsRoofed(std::int32_t level, std::int32_t x, std::int32_t z) const;
    bool CellHoldsStamp(std::int32_t level, std::int32_t x, std::int32_t z) const
    {
        return m_stamps[static_cast<std::size_t>(level) * kWindowTiles * kWindowTiles +
                        static_cast<std::size_t>(x - m_windowX0) * kWindowTiles + static_cast<std::size_t>(z - m_windowZ0)] ==
               m_frameId;
    }
    void MarkAbove(std::int32_t level, std::int32_t x, std::int32_t z, bool roofed);
    void Visit(std::int32_t level, std::int32_t x, std::int32_t z);

    const WorldTileFlags* m_flags = nullptr;
    bool m_enabled = true;
    std::int32_t m_frameId = 0;
    std::int32_t m_x0 = 0;
    std::int32_t m_z0 = 0;
    std::int32_t m_x1 = 0;
    std::int32_t m_z1 = 0;
    std::vector<std::uint8_t> m_mask;
    std::int32_t m_windowX0 = 0;
    std::int32_t m_windowZ0 = 0;
    std::vector<std::int32_t> m_stamps;  // [level][x][z] over the window
    std::array<TileRectangle, kLevels> m_rectangles{};
    std::int32_t m_markedCount = 0;
    // Ring storage for the fill; each tile is queued at most once per level, so it never overflows.
    std::vector<QueuedTile> m_queue;
};

}  // namespace kor::game
