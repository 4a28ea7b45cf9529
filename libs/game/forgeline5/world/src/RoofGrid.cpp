/*
 * Finds the tiles above a roofed start tile that should be hidden, by flooding outward over
 * connected roofed tiles on the start's level. Update runs the search and must come before the
 * queries, which read the window of stamps it leaves around the focus square. A separate byte mask
 * around the start keeps one bit per level, so tiles are handled once per frame. Several searches
 * with the same frame id and the same flags add to one result; a change of either starts afresh.
 */
#include "game/forgeline5/world/RoofGrid.h"

#include <algorithm>
#include <memory>
#include <span>

namespace kor::game {
namespace {

constexpr std::size_t kWindowArea = static_cast<std::size_t>(RoofGrid::kWindowTiles) * RoofGrid::kWindowTiles;
constexpr std::int32_t kMaskArea = RoofGrid::kMaskSpan * RoofGrid::kMaskSpan;

// -1 means there are no flags for the tile. It has all bits set, so without this test it would
// pass for roofed and bridged.
bool Available(std::int32_t flags) { return flags != -1; }

}  // namespace

RoofGrid::RoofGrid() = default;

void RoofGrid::Update(const WorldTileFlags& flags, std::int32_t frameId, const RoofStart& start,
                      std::int32_t focusSquareX, std::int32_t focusSquareZ)
{
    if (!m_enabled)
        return;
    if (m_mask.empty()) {
        // Made on the first search, so worlds that never search carry none of it.
        m_mask.assign(static_cast<std::size_t>(kMaskArea), 0);
        m_stamps.assign(kWindowArea * kLevels, 0);
        // One slot more than the mask has tiles, because Flood's ring buffer takes head == tail as
        // empty and must never fill up.
        m_queue.resize(static_cast<std::size_t>(kMaskArea) + 1);
    }
    // The stamps are not cleared here: they hold frame ids, so older ones can be told from the
    // current one. The flags are kept by pointer and must outlive later queries.
    if (frameId != m_frameId || m_flags != &flags) {
        m_flags = &flags;
        m_windowX0 = (focusSquareX - 1) * 64;
        m_windowZ0 = (focusSquareZ - 1) * 64;
        m_frameId = frameId;
        m_markedCount = 0;
        m_rectangles.fill(TileRectangle{});
        m_x0 = start.tileX - 128;
        m_z0 = start.tileZ - 128;
        m_x1 = start.tileX + 127;
        m_z1 = start.tileZ + 127;
        std::fill(m_mask.begin(), m_mask.end(), std::uint8_t{0});
    }
    if (IsRoofed(start.level, start.tileX, start.tileZ))
        Flood(start);
}

// Where level 1 carries the bridge flag, the tile's flags are read one level lower: a start on
// level 1 then looks at level 0.
bool RoofGrid::IsRoofed(std::int32_t level, std::int32_t x, std::int32_t z) const
{
    std::int32_t effective = level;
    if (level > 0) {
        const std::int32_t bridge = m_flags->GetTileFlags(1, x, z);
        if (Available(bridge) && (bridge & WorldTileFlags::kBridge) != 0)
            effective = level - 1;
    }
    const std::int32_t flags = m_flags->GetTileFlags(effective, x, z);
    return Available(flags) && (flags & WorldTileFlags::kRoofed) != 0;
}

// Stamps the levels above a tile, except where a level has the upper-floor flag or is done
// already. Missing flags count as no upper floor. Unroofed edge tiles are stamped too, but do not
// widen the rectangle.
void RoofGrid::MarkAbove(std::int32_t level, std::int32_t x, std::int32_t z, bool roofed)
{
    if (level >= 3 || !InMask(x, z))
        return;
    for (std::int32_t j = level + 1; j <= 3; ++j) {
        std::uint8_t& bits = MaskAt(x, z);
        if ((bits & (1u << j)) != 0)
            continue;
        const std::int32_t above = m_flags->GetTileFlags(j, x, z);
        if (!Available(above) || (above & kUpperFloor) == 0) {
            const std::int32_t wx = x - m_windowX0;
            const std::int32_t wz = z - m_windowZ0;
            // Frame id 0 cannot be stamped, as untouched cells hold 0 as well.
            if (m_frameId != 0 && wx >= 0 && wz >= 0 && wx < kWindowTiles && wz < kWindowTiles) {
                m_stamps[static_cast<std::size_t>(j) * kWindowArea + static_cast<std::size_t>(wx) * kWindowTiles +
                         static_cast<std::size_t>(wz)] = m_frameId;
                ++m_markedCount;
                if (roofed) {
                    TileRectangle& r = m_rectangles[static_cast<std::size_t>(j)];
                    if (r.extentX == 0 && r.extentZ == 0) {
                        r = {x, z, 1, 1};
                    } else {
                        // The far edges must be taken before firstX and firstZ move. A 1x1
                        // rectangle at (10, 20) joined by tile (12, 19) becomes first (10, 19),
                        // extent 3 by 2.
                        const std::int32_t lastX = std::max(r.firstX + r.extentX - 1, x);
                        const std::int32_t lastZ = std::max(r.firstZ + r.extentZ - 1, z);
                        r.firstX = std::min(r.firstX, x);
                        r.firstZ = std::min(r.firstZ, z);
                        r.extentX = lastX - r.firstX + 1;
                        r.extentZ = lastZ - r.firstZ + 1;
                    }
                }
            }
        }
        bits = static_cast<std::uint8_t>(bits | (1u << j));
    }
}

void RoofGrid::Flood(const RoofStart& start)
{
    const std::int32_t level = start.level;
    const std::size_t capacity = m_queue.size();
    std::size_t head = 0;
    std::size_t tail = 0;
    auto push = [&](std::int32_t x, std::int32_t z) {
        m_queue[tail] = {x, z};
        tail = (tail + 1) % capacity;
    };
    auto visit = [&](std::int32_t x, std::int32_t z) {
        if (!InMask(x, z))
            return;
        std::uint8_t& bits = MaskAt(x, z);
        // MarkAbove sets the same bits, so a tile it has handled on this level is not entered
        // again in this frame.
        if ((bits & (1u << level)) != 0)
            return;
        bits = static_cast<std::uint8_t>(bits | (1u << level));
        push(x, z);
    };
    // The start is queued without its bit, so a neighbour may queue it once more; that second pass
    // marks nothing new.
    push(start.tileX, start.tileZ);
    while (head != tail) {
        const QueuedTile tile = m_queue[head];
        head = (head + 1) % capacity;
        const std::int32_t x = tile.x;
        const std::int32_t z = tile.z;
        const bool roofed = IsRoofed(level, x, z);
        MarkAbove(level, x, z, roofed);
        // An unroofed tile is marked but not expanded, which gives the flooded area a rim one tile
        // wide.
        if (!roofed)
            continue;
        // Diagonals only where neither side tile is roofed.
        const bool north = IsRoofed(level, x, z + 1);
        const bool south = IsRoofed(level, x, z - 1);
        const bool west = IsRoofed(level, x - 1, z);
        const bool east = IsRoofed(level, x + 1, z);
        visit(x - 1, z);
        // If either side tile were roofed, its own expansion would reach this corner. With both
        // unroofed, nothing else around here would.
        if (!north && !west)
            visit(x - 1, z + 1);
        visit(x, z + 1);
        if (!north && !east)
            visit(x + 1, z + 1);
        visit(x + 1, z);
        if (!south && !west)
            visit(x - 1, z - 1);
        visit(x, z - 1);
        if (!south && !east)
            visit(x + 1, z - 1);
    }
}

// Returns -1 outside the window or the levels, and 0 before any search has made the stamps.
std::int32_t RoofGrid::GetStamp(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    const std::int32_t wx = tileX - m_windowX0;
    const std::int32_t wz = tileZ - m_windowZ0;
    if (level < 0 || level >= kLevels || wx < 0 || wz < 0 || wx >= kWindowTiles || wz >= kWindowTiles)
        return -1;
    if (m_stamps.empty())
        return 0;
    return m_stamps[static_cast<std::size_t>(level) * kWindowArea + static_cast<std::size_t>(wx) * kWindowTiles +
                    static_cast<std::size_t>(wz)];
}

bool RoofGrid::IsTileHidden(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    if (level < 0 || level >= kLevels || !HasHiddenTiles() || tileX < m_windowX0 || tileZ < m_windowZ0 ||
        tileX >= m_windowX0 + kWindowTiles || tileZ >= m_windowZ0 + kWindowTiles)
        return false;
    const std::int32_t flags = m_flags->GetTileFlags(level, tileX, tileZ);
    // MarkAbove leaves upper-floor tiles unstamped, so such a tile follows the level below: on
    // level 2 it reads the stamp of level 1.
    if (level > 0 && Available(flags) && (flags & kUpperFloor) != 0)
        --level;
    return CellHoldsStamp(level, tileX, tileZ);
}

bool RoofGrid::IsAnyTileHidden(std::int32_t level, std::int32_t x0, std::int32_t x1, std::int32_t z0,
                               std::int32_t z1) const
{
    if (level < 0 || level >= kLevels || !HasHiddenTiles())
        return false;
    // The ranges exclude x1 and z1. Clipping to the window first keeps the cell reads in bounds
    // and limits the size of the flag buffer.
    x0 = std::max(x0, m_windowX0);
    z0 = std::max(z0, m_windowZ0);
    x1 = std::min(x1, m_windowX0 + kWindowTiles);
    z1 = std::min(z1, m_windowZ0 + kWindowTiles);
    if (x0 >= x1 || z0 >= z1)
        return false;
    if (level == 0) {
        for (std::int32_t x = x0; x < x1; ++x) {
            for (std::int32_t z = z0; z < z1; ++z) {
                if (CellHoldsStamp(0, x, z))
                    return true;
            }
        }
        return false;
    }
    // Above level 0 the flags are needed to pick the level to read, so they are fetched in one
    // call, into a stack buffer unless the area is too large for it.
    const auto area = static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(z1 - z0);
    std::array<std::int32_t, kRectangleStackTiles> local;
    std::unique_ptr<std::int32_t[]> large;
    std::span<std::int32_t> flags(local.data(), std::min(area, local.size()));
    if (area > local.size()) {
        large = std::make_unique<std::int32_t[]>(area);
        flags = std::span<std::int32_t>(large.get(), area);
    }
    m_flags->GetTileFlagsRect(flags, level, x0, x1, z0, z1);
    std::size_t at = 0;
    // x outside and z inside has to match the order in which GetTileFlagsRect fills the buffer.
    for (std::int32_t x = x0; x < x1; ++x) {
        for (std::int32_t z = z0; z < z1; ++z) {
            const std::int32_t read = (flags[at++] & kUpperFloor) != 0 ? level - 1 : level;
            if (CellHoldsStamp(read, x, z))
                return true;
        }
    }
    return false;
}

// Tells whether the search has touched the tile on this level, either by flooding it or by
// handling it from below; that includes upper-floor tiles that got no stamp.
bool RoofGrid::IsMasked(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    if (m_mask.empty() || !InMask(tileX, tileZ) || level < 0 || level >= kLevels)
        return false;
    return (m_mask[static_cast<std::size_t>(tileX - m_x0) * kMaskSpan + static_cast<std::size_t>(tileZ - m_z0)] &
            (1u << level)) != 0;
}

}  // namespace kor::game
