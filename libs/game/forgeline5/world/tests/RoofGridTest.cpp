#include "game/forgeline5/world/RoofGrid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>

namespace kor::game {
namespace {

// Flags by (level, tile): 0 where not set inside 0..399, -1 (no flags) beyond.
class FlagGrid final : public WorldTileFlags {
public:
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t x, std::int32_t z) const override
    {
        if (x < 0 || z < 0 || x >= 400 || z >= 400)
            return -1;
        auto found = flags.find({level, x, z});
        return found == flags.end() ? 0 : found->second;
    }
    void GetTileFlagsRect(std::span<std::int32_t> out, std::int32_t level, std::int32_t x0, std::int32_t x1,
                          std::int32_t z0, std::int32_t z1) const override
    {
        rectBuffer = out.data();
        rectSize = out.size();
        WorldTileFlags::GetTileFlagsRect(out, level, x0, x1, z0, z1);
    }
    void Roof(std::int32_t level, std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1)
    {
        for (std::int32_t x = x0; x <= x1; ++x)
            for (std::int32_t z = z0; z <= z1; ++z)
                flags[{level, x, z}] |= kRoofed;
    }
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> flags;
    mutable const std::int32_t* rectBuffer = nullptr;
    mutable std::size_t rectSize = 0;
};

// The focus square (1, 1): the stamp window covers tiles 0..191.
constexpr std::int32_t kFocus = 1;

TEST(RoofGridTest, TheFillStaysInsideTheRoofedAreaAndVisitsItsBorder)
{
    FlagGrid flags;
    flags.Roof(0, 20, 20, 22, 22);
    flags.Roof(0, 24, 21, 24, 21);  // roofed, but beyond an unroofed tile
    RoofGrid grid;
    grid.Update(flags, 5, {0, 21, 21}, kFocus, kFocus);
    for (std::int32_t level = 1; level <= 3; ++level) {
        EXPECT_EQ(grid.GetStamp(level, 21, 21), 5);
        EXPECT_EQ(grid.GetStamp(level, 23, 21), 5) << "the unroofed border is visited";
        EXPECT_EQ(grid.GetStamp(level, 24, 21), 0) << "but not expanded";
        const TileRectangle& r = grid.GetRectangle(level);
        EXPECT_EQ(r.firstX, 20);
        EXPECT_EQ(r.firstZ, 20);
        EXPECT_EQ(r.extentX, 3);
        EXPECT_EQ(r.extentZ, 3);
    }
    EXPECT_TRUE(grid.IsMasked(0, 23, 21));
    EXPECT_FALSE(grid.IsMasked(0, 24, 21));
    // 3 x 3 roofed and the 16 border tiles, on three levels.
    EXPECT_EQ(grid.GetMarkedCount(), 25 * 3);
}

TEST(RoofGridTest, DiagonalsJoinOnlyAcrossUnroofedSides)
{
    FlagGrid flags;
    flags.Roof(0, 10, 10, 10, 10);
    flags.Roof(0, 11, 11, 11, 11);
    RoofGrid grid;
    grid.Update(flags, 1, {0, 10, 10}, kFocus, kFocus);
    EXPECT_EQ(grid.GetStamp(1, 12, 12), 1) << "reached through the diagonal";
    EXPECT_EQ(grid.GetRectangle(1).extentX, 2);

    // A roofed side closes the diagonal: the far tile is then only reached through that side.
    FlagGrid walled;
    walled.Roof(0, 10, 10, 10, 10);
    walled.Roof(0, 11, 11, 11, 11);
    walled.flags[{0, 10, 11}] = WorldTileFlags::kRoofed;
    RoofGrid other;
    other.Update(walled, 1, {0, 10, 10}, kFocus, kFocus);
    EXPECT_EQ(other.GetStamp(1, 12, 12), 1);
    EXPECT_EQ(other.GetRectangle(1).extentZ, 2);
}

TEST(RoofGridTest, UpperFloorsStartsAndWindowsLimitWhatIsMarked)
{
    FlagGrid flags;
    flags.Roof(0, 190, 50, 193, 50);  // crosses the window's edge at 192
    flags.flags[{1, 191, 50}] = 8;     // an upper floor on level 1 only
    RoofGrid grid;
    grid.Update(flags, 3, {0, 191, 50}, kFocus, kFocus);
    EXPECT_EQ(grid.GetStamp(1, 191, 50), 0);
    EXPECT_EQ(grid.GetStamp(2, 191, 50), 3);
    EXPECT_EQ(grid.GetStamp(1, 192, 50), -1);  // outside the window: never stamped
    EXPECT_EQ(grid.GetRectangle(1).firstX + grid.GetRectangle(1).extentX, 191);  // 191 has a floor above
    EXPECT_EQ(grid.GetRectangle(2).firstX + grid.GetRectangle(2).extentX, 192);
    EXPECT_TRUE(grid.IsMasked(1, 191, 50));  // examined all the same

    // An unroofed start searches nothing; a level-3 start marks nothing above.
    RoofGrid unroofed;
    unroofed.Update(flags, 4, {0, 100, 100}, kFocus, kFocus);
    EXPECT_EQ(unroofed.GetMarkedCount(), 0);
    EXPECT_FALSE(unroofed.IsMasked(0, 100, 100));
    flags.Roof(3, 60, 60, 62, 62);
    RoofGrid top;
    top.Update(flags, 4, {3, 61, 61}, kFocus, kFocus);
    EXPECT_EQ(top.GetMarkedCount(), 0);
    EXPECT_TRUE(top.IsMasked(3, 62, 62));

    // Frame id 0 stamps nothing.
    RoofGrid unstamped;
    unstamped.Update(flags, 0, {0, 191, 50}, kFocus, kFocus);
    EXPECT_EQ(unstamped.GetMarkedCount(), 0);
    EXPECT_EQ(unstamped.GetRectangle(2).extentX, 0);
}

TEST(RoofGridTest, StartsOfOneFrameShareTheMaskAndBridgesLookOneLevelDown)
{
    FlagGrid flags;
    flags.Roof(0, 30, 30, 31, 31);
    flags.Roof(1, 80, 80, 80, 80);
    RoofGrid grid;
    grid.Update(flags, 7, {0, 30, 30}, kFocus, kFocus);
    const std::int32_t marked = grid.GetMarkedCount();
    grid.Update(flags, 7, {0, 31, 31}, kFocus, kFocus);
    EXPECT_EQ(grid.GetMarkedCount(), marked) << "searched once per frame";
    grid.Update(flags, 7, {1, 80, 80}, kFocus, kFocus);
    EXPECT_EQ(grid.GetRectangle(2).firstX, 30);
    EXPECT_EQ(grid.GetRectangle(2).extentX, 51);  // grown to take the level-1 start's tile
    EXPECT_EQ(grid.GetStamp(2, 80, 80), 7);
    // The next frame starts afresh.
    grid.Update(flags, 8, {0, 30, 30}, kFocus, kFocus);
    EXPECT_EQ(grid.GetMarkedCount(), marked);
    EXPECT_EQ(grid.GetRectangle(2).extentX, 2);

    // A bridge tile on level 1 reads the roof of level 0.
    FlagGrid bridge;
    bridge.Roof(0, 40, 40, 40, 40);
    bridge.flags[{1, 40, 40}] = WorldTileFlags::kBridge;
    RoofGrid bridged;
    bridged.Update(bridge, 2, {1, 40, 40}, kFocus, kFocus);
    EXPECT_EQ(bridged.GetStamp(2, 40, 40), 2);
    EXPECT_EQ(bridged.GetStamp(1, 40, 40), 0);
}

// Whether p lies in this thread's stack near the caller's frame (heap blocks are far from it).
bool NearStack(const void* p)
{
    const int marker = 0;
    const auto distance = reinterpret_cast<std::intptr_t>(p) - reinterpret_cast<std::intptr_t>(&marker);
    return distance > -(1 << 20) && distance < (1 << 20);
}

TEST(RoofGridTest, HiddenTilesHoldTheFrameStampInsideTheWindow)
{
    FlagGrid flags;
    flags.Roof(0, 20, 20, 22, 22);
    flags.flags[{2, 21, 21}] = 8;  // an upper floor: level 2 unstamped there, level 1 stamped
    RoofGrid grid;
    EXPECT_FALSE(grid.IsTileHidden(1, 21, 21)) << "never searched";
    EXPECT_FALSE(grid.IsAnyTileHidden(1, 0, 192, 0, 192));
    grid.Update(flags, 5, {0, 21, 21}, kFocus, kFocus);
    EXPECT_TRUE(grid.IsTileHidden(1, 20, 20));
    EXPECT_TRUE(grid.IsTileHidden(3, 23, 23));
    EXPECT_FALSE(grid.IsTileHidden(0, 21, 21));
    EXPECT_FALSE(grid.IsTileHidden(1, 30, 30));
    EXPECT_EQ(grid.GetStamp(2, 21, 21), 0);
    EXPECT_TRUE(grid.IsTileHidden(2, 21, 21)) << "an upper-floor tile reads the level below";
    // Reads stay inside the 4 levels and the 192-tile window, whatever is asked.
    for (const auto& [level, x, z] : {std::tuple{-1, 21, 21}, {4, 21, 21}, {1, -1, 21}, {1, 21, -1}, {1, 192, 21},
                                      {1, 21, 192}, {1, 100000, 21}})
        EXPECT_FALSE(grid.IsTileHidden(level, x, z)) << level << " " << x << " " << z;

    // Rectangles are half-open and clipped to the window.
    EXPECT_TRUE(grid.IsAnyTileHidden(1, 23, 24, 23, 24));
    EXPECT_FALSE(grid.IsAnyTileHidden(1, 24, 30, 19, 24));
    EXPECT_FALSE(grid.IsAnyTileHidden(1, 19, 24, 24, 24)) << "empty";
    EXPECT_TRUE(grid.IsAnyTileHidden(2, 21, 22, 21, 22)) << "the upper floor again";
    EXPECT_FALSE(grid.IsAnyTileHidden(0, 0, 192, 0, 192));
    EXPECT_FALSE(grid.IsAnyTileHidden(4, 0, 192, 0, 192));
    EXPECT_FALSE(grid.IsAnyTileHidden(-1, 0, 192, 0, 192));
    EXPECT_TRUE(grid.IsAnyTileHidden(3, -100000, 100000, -100000, 100000));
    EXPECT_EQ(flags.rectSize, 192u * 192u) << "the window at most";

    // Up to 1024 tiles the flags go to the stack, beyond to the heap.
    EXPECT_TRUE(grid.IsAnyTileHidden(1, 0, 32, 0, 32));
    EXPECT_EQ(flags.rectSize, 1024u);
    EXPECT_TRUE(NearStack(flags.rectBuffer));
    EXPECT_TRUE(grid.IsAnyTileHidden(1, 0, 40, 0, 40));
    EXPECT_EQ(flags.rectSize, 1600u);
    EXPECT_FALSE(NearStack(flags.rectBuffer));

    // A new frame id that marks nothing hides nothing, whatever the cells still hold.
    grid.Update(flags, 6, {0, 100, 100}, kFocus, kFocus);
    EXPECT_FALSE(grid.IsTileHidden(1, 21, 21));
    EXPECT_FALSE(grid.IsAnyTileHidden(1, 0, 192, 0, 192));
}

}  // namespace
}  // namespace kor::game
