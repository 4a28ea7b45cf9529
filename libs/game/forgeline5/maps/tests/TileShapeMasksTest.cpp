/*
 * Checks the table of tile shape masks against a second, separately written set of rules and
 * against a few counts worked out by hand. Each test builds its own table. An entry is found at
 * mask x 4 + size index, where the sizes run 8, 4, 2, 1, and holds n x n bytes of 0 or 1, row by
 * row.
 */
#include "game/forgeline5/maps/TileShapeMasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace kor::game {
namespace {

// The 32 inequalities written out once more, apart from the builder: (r, c, r', c', h) -> covered.
using ShapeRule = std::function<bool(int, int, int, int, int)>;
// The position in this array is the mask number, so the order must not change. The arguments r'
// and c' are the row and column counted from the opposite edge, and h is half the size.
const ShapeRule kShapeRules[32] = {
    [](int r, int c, int, int, int) { return c <= r; },
    [](int, int c, int rr, int, int) { return c <= rr; },
    [](int r, int c, int, int, int) { return c >= r; },
    [](int, int c, int rr, int, int) { return c >= rr; },
    [](int, int c, int rr, int, int) { return c <= rr / 2; },
    [](int r, int c, int, int, int) { return c >= 2 * r; },
    [](int r, int, int, int cc, int) { return cc <= r / 2; },
    [](int, int, int rr, int cc, int) { return cc >= 2 * rr; },
    [](int, int, int rr, int cc, int) { return cc <= rr / 2; },
    [](int, int c, int rr, int, int) { return c >= 2 * rr; },
    [](int r, int c, int, int, int) { return c <= r / 2; },
    [](int r, int, int, int cc, int) { return cc >= 2 * r; },
    [](int, int c, int rr, int, int) { return c >= rr / 2; },
    [](int r, int c, int, int, int) { return c <= 2 * r; },
    [](int r, int, int, int cc, int) { return cc >= r / 2; },
    [](int, int, int rr, int cc, int) { return cc <= 2 * rr; },
    [](int, int, int rr, int cc, int) { return cc >= rr / 2; },
    [](int, int c, int rr, int, int) { return c <= 2 * rr; },
    [](int r, int c, int, int, int) { return c >= r / 2; },
    [](int r, int, int, int cc, int) { return cc <= 2 * r; },
    [](int, int c, int, int, int h) { return c <= h; },
    [](int r, int, int, int, int h) { return r <= h; },
    [](int, int c, int, int, int h) { return c >= h; },
    [](int r, int, int, int, int h) { return r >= h; },
    [](int r, int c, int, int, int h) { return c <= r - h; },
    [](int, int c, int rr, int, int h) { return c <= rr - h; },
    [](int, int, int rr, int cc, int h) { return cc <= rr - h; },
    [](int r, int, int, int cc, int h) { return cc <= r - h; },
    [](int r, int c, int, int, int h) { return c >= r - h; },
    [](int, int c, int rr, int, int h) { return c >= rr - h; },
    [](int, int, int rr, int cc, int h) { return cc >= rr - h; },
    [](int r, int, int, int cc, int h) { return cc >= r - h; },
};

// The sum equals the number of covered cells only because every byte is 0 or 1.
std::size_t CountSet(const std::vector<std::uint8_t>& bytes)
{
    return static_cast<std::size_t>(std::accumulate(bytes.begin(), bytes.end(), 0));
}

TEST(TileShapeMasksTest, MatchesTheInequalitiesAtEverySize)
{
    TileShapeMaskTable table;
    BuildTileShapeMasks(table);
    // Fatal on failure, because the loops below index all 32 x 4 entries.
    ASSERT_EQ(table.size(), 128u);
    const int sizes[4] = {8, 4, 2, 1};
    for (int m = 0; m < 32; ++m) {
        for (int i = 0; i < 4; ++i) {
            const int n = sizes[i];
            const std::vector<std::uint8_t>& mask = table[static_cast<std::size_t>(m * 4 + i)];
            ASSERT_EQ(mask.size(), static_cast<std::size_t>(n * n)) << m << "/" << n;
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c) {
                    // At n = 8, row 2, column 5 gives r' = 5, c' = 2 and h = 4, so mask 1 (c <=
                    // r') just covers the cell.
                    const bool want = kShapeRules[m](r, c, n - 1 - r, n - 1 - c, n / 2);
                    EXPECT_EQ(mask[static_cast<std::size_t>(r * n + c)], want ? 1 : 0)
                        << "mask " << m << " n " << n << " at " << r << "," << c;
                }
            }
        }
    }
}

TEST(TileShapeMasksTest, KnownCounts)
{
    TileShapeMaskTable table;
    BuildTileShapeMasks(table);
    // At n = 1 every argument is 0, and so is h (1 / 2 rounds down), which makes all 32
    // inequalities true.
    for (int m = 0; m < 32; ++m)
        EXPECT_EQ(table[static_cast<std::size_t>(m * 4 + 3)], std::vector<std::uint8_t>{1}) << m;
    // Row r covers r + 1 cells: 1 + 2 + ... + 8 = 36.
    EXPECT_EQ(CountSet(table[0 * 4]), 36u);
    // The halving rounds down, so the rows cover 4, 4, 3, 3, 2, 2, 1 and 1 cells, 20 in all.
    EXPECT_EQ(CountSet(table[4 * 4]), 20u);
    EXPECT_EQ(CountSet(table[20 * 4]), 40u);
    // Rows 0 to 3 have a negative limit and cover nothing; rows 4 to 7 cover 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(CountSet(table[24 * 4]), 10u);
    // Mask 20 at n = 8 is columns 0 to 4.
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(std::vector<std::uint8_t>(table[80].begin() + r * 8, table[80].begin() + r * 8 + 8),
                  (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace kor::game
