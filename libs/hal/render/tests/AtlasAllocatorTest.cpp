/*
 * Checks how an allocator places squares on a grid of cells: the order in which free space is
 * found, the borders around a square, the records kept, and the cache from which the next search
 * resumes. Most tests chain FindFreeSpace and Allocate through one helper and compare exact
 * positions, so they fix the search order and not merely that squares do not overlap. The last
 * test runs random allocations and frees against ReferenceFind, a plain cell-by-cell version of
 * the same search. Positions are in cells, sizes in pixels.
 */
#include "hal/render/atlas/AtlasAllocator.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kor::render {
namespace {

AtlasLayout Layout(std::uint32_t cellSize, std::uint32_t gridSide, std::uint32_t border = 0, std::uint32_t alt = 0)
{
    AtlasLayout layout;
    layout.cellSize = cellSize;
    layout.gridSide = gridSide;
    layout.border = border;
    layout.altBorder = alt;
    return layout;
}

// Searches and, if there is room, records the square at the position found. Every square gets tag
// 1, which is what FreeTagged removes in the tests below; tag 0 survives it. An empty result means
// no room, and nothing is allocated.
AtlasPosition FindAndAllocate(AtlasAllocator& atlas, std::uint32_t size, std::int32_t id)
{
    const AtlasPosition p = atlas.FindFreeSpace(size);
    if (!p.IsEmpty()) {
        EXPECT_TRUE(atlas.Allocate(1, id, size, p));
    }
    return p;
}

AtlasPosition At(std::uint16_t column, std::uint16_t row, std::uint16_t size) { return {column, row, size}; }

TEST(AtlasAllocator, FillsRowsOfSquaresInOrder)
{
    // 16 cells of 16 pixels make a side of 256. A 64-pixel square takes 4 cells, so four of them
    // fill columns 0 to 15 and the fifth has to start at row 4.
    AtlasAllocator atlas(Layout(16, 16), false, false);
    EXPECT_EQ(atlas.GetTextureSize(), 256u);
    EXPECT_EQ(atlas.GetCellCount(), 256u);
    EXPECT_EQ(FindAndAllocate(atlas, 64, 1), At(0, 0, 64));
    EXPECT_EQ(FindAndAllocate(atlas, 64, 2), At(4, 0, 64));
    EXPECT_EQ(FindAndAllocate(atlas, 64, 3), At(8, 0, 64));
    EXPECT_EQ(FindAndAllocate(atlas, 64, 4), At(12, 0, 64));
    EXPECT_EQ(FindAndAllocate(atlas, 64, 5), At(0, 4, 64));
    EXPECT_EQ(atlas.GetAllocations().size(), 5u);
}

TEST(AtlasAllocator, RollBackAndClearFreeExactlyTheirCells)
{
    AtlasAllocator atlas(Layout(16, 16, 1), false, false);
    ASSERT_TRUE(atlas.Allocate(0, 1, 32, At(0, 0, 32)));  // kept: tag 0
    // With a border of 1 a 32-pixel square takes 2 + 2 * 1 = 4 cells, so the next one starts at
    // column 4 and not at 2.
    EXPECT_EQ(FindAndAllocate(atlas, 32, 2), At(4, 0, 32));
    EXPECT_EQ(FindAndAllocate(atlas, 32, 3), At(8, 0, 32));
    atlas.FreeTagged();
    ASSERT_EQ(atlas.GetAllocations().size(), 1u);
    EXPECT_EQ(atlas.GetAllocations()[0].id, 1);
    // The last cell of the kept square is still taken, while the first cell of one freed square
    // and the last cell of the other are free again.
    EXPECT_FALSE(atlas.GetBitmap().IsFree(3, 3));
    EXPECT_TRUE(atlas.GetBitmap().IsFree(4, 0));
    EXPECT_TRUE(atlas.GetBitmap().IsFree(11, 3));
    // The cache was cleared with the records it pointed past: the freed square is found again.
    EXPECT_EQ(FindAndAllocate(atlas, 32, 4), At(4, 0, 32));

    // Called only to fill the scan cache; the position is deliberately not allocated.
    atlas.FindFreeSpace(32);
    ASSERT_NE(atlas.GetScanCache().size, 0u);
    atlas.ResetScan();
    EXPECT_EQ(atlas.GetScanCache().size, 0u);
    EXPECT_EQ(atlas.GetScanCache().column, 0u);

    atlas.Reset();
    EXPECT_TRUE(atlas.GetAllocations().empty());
    for (std::uint32_t r = 0; r < 16; ++r)
        for (std::uint32_t c = 0; c < 16; ++c)
            ASSERT_TRUE(atlas.GetBitmap().IsFree(c, r)) << c << "," << r;
    EXPECT_EQ(FindAndAllocate(atlas, 32, 5), At(0, 0, 32));
}

TEST(AtlasAllocator, TheLastBandOfRowsStaysEmpty)
{
    AtlasAllocator atlas(Layout(16, 16), false, false);
    std::vector<AtlasPosition> found;
    // More rounds than can succeed, so the loop ends at the first empty result and the count below
    // is the real capacity.
    for (int i = 0; i < 20; ++i) {
        const AtlasPosition p = FindAndAllocate(atlas, 64, i);
        if (p.IsEmpty())
            break;
        found.push_back(p);
    }
    // Rows 0, 4 and 8 only: a square at row 12 would reach the last row.
    ASSERT_EQ(found.size(), 12u);
    for (const AtlasPosition& p : found)
        EXPECT_LT(p.row, 12);
    EXPECT_TRUE(atlas.FindFreeSpace(64).IsEmpty());
    EXPECT_TRUE(atlas.FindFreeSpace(256).IsEmpty());  // n = 16 = gridSide
    AtlasAllocator fresh(Layout(16, 16), false, false);
    // Repeated on an empty atlas to show that the refusal comes from the size and not from the
    // squares already placed.
    EXPECT_TRUE(fresh.FindFreeSpace(256).IsEmpty());
    EXPECT_EQ(fresh.FindFreeSpace(240), At(0, 0, 240));  // 15 cells fit only at row 0
}

TEST(AtlasAllocator, FreeMovesTheScanCacheBackOrClearsIt)
{
    AtlasAllocator atlas(Layout(16, 16), false, false);
    for (int i = 0; i < 4; ++i)
        FindAndAllocate(atlas, 64, i);
    EXPECT_EQ(atlas.GetScanCache().column, 12u);
    // The cache stood at column 12, past the hole. Freeing a square of the cached size has to pull
    // it back to column 4, or the next search would miss the free cells.
    EXPECT_TRUE(atlas.Free(At(4, 0, 64)));
    EXPECT_EQ(atlas.GetScanCache().size, 64u);
    EXPECT_EQ(atlas.GetScanCache().column, 4u);
    EXPECT_EQ(atlas.FindFreeSpace(64), At(4, 0, 64));

    // Free of a square of another size clears the cache: the next search starts at (0, 0).
    ASSERT_TRUE(atlas.Allocate(1, 9, 64, At(4, 0, 64)));
    ASSERT_TRUE(atlas.Allocate(1, 10, 32, At(0, 4, 32)));
    EXPECT_TRUE(atlas.Free(At(0, 4, 32)));
    EXPECT_EQ(atlas.GetScanCache().size, 0u);
    EXPECT_EQ(atlas.GetScanCache().column, 0u);
    // The search starts over at (0, 0), but rows 0 to 3 are full again, so the first fit is at row
    // 4.
    EXPECT_EQ(atlas.FindFreeSpace(32), At(0, 4, 32));

    // A position without a record changes nothing, and loses no record.
    const auto before = atlas.GetAllocations().size();
    // Cell (1, 1) is covered by the square at (0, 0) but is not its origin. Free goes by the
    // origin, so the record and its cells stay.
    EXPECT_FALSE(atlas.Free(At(1, 1, 64)));
    EXPECT_EQ(atlas.GetAllocations().size(), before);
    EXPECT_FALSE(atlas.GetBitmap().IsFree(1, 1));
}

TEST(AtlasAllocator, FreeKeepsTheOrderOfTheOtherRecords)
{
    AtlasAllocator atlas(Layout(16, 16), false, false);
    for (int i = 0; i < 4; ++i)
        FindAndAllocate(atlas, 64, 100 + i);
    atlas.Free(At(4, 0, 64));
    const auto& records = atlas.GetAllocations();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, 100);
    // Filling the gap with the last record would put 103 here; the others must move up in order
    // instead.
    EXPECT_EQ(records[1].id, 102);
    EXPECT_EQ(records[2].id, 103);
    for (std::uint32_t c = 4; c < 8; ++c)
        for (std::uint32_t r = 0; r < 4; ++r)
            EXPECT_TRUE(atlas.GetBitmap().IsFree(c, r));
}

TEST(AtlasAllocator, AllocateAtARecordedPositionResizes)
{
    AtlasAllocator atlas(Layout(16, 16), false, false);
    ASSERT_TRUE(atlas.Allocate(2, 77, 32, At(2, 2, 32)));
    // The position matches the record even though its size is 0, so only column and row identify a
    // square. The record keeps its id 77 and takes over the new tag and size.
    ASSERT_TRUE(atlas.Allocate(5, 88, 64, At(2, 2, 0)));
    ASSERT_EQ(atlas.GetAllocations().size(), 1u);
    const AtlasAllocation& record = atlas.GetAllocations()[0];
    EXPECT_EQ(record.id, 77);
    EXPECT_EQ(record.tag, 5);
    EXPECT_EQ(record.size, 64);
    // 64 pixels are 4 cells, so the square now covers cells 2 to 5 in both directions, and 6 is
    // the first one outside.
    EXPECT_FALSE(atlas.GetBitmap().IsFree(5, 5));
    EXPECT_TRUE(atlas.GetBitmap().IsFree(6, 6));
    // Shrinking to one cell must also release the cells that the larger square held.
    ASSERT_TRUE(atlas.Allocate(5, 88, 16, At(2, 2, 0)));
    EXPECT_TRUE(atlas.GetBitmap().IsFree(3, 3));
    EXPECT_FALSE(atlas.GetBitmap().IsFree(2, 2));
    // A square reaching outside the grid, such as one at the empty position, is refused.
    EXPECT_FALSE(atlas.Allocate(1, 1, 64, AtlasPosition{}));
    // Columns 13 to 16 would be needed, and 15 is the last.
    EXPECT_FALSE(atlas.Allocate(1, 1, 64, At(13, 0, 64)));
    EXPECT_EQ(atlas.GetAllocations().size(), 1u);
}

TEST(AtlasAllocator, FindAtUsesThePixelSizeWithoutTheBorder)
{
    AtlasAllocator atlas(Layout(16, 16, 1), false, false);
    EXPECT_EQ(atlas.CellsFor(64), 6u);
    // Takes 4 + 2 = 6 cells a side, columns 2 to 7 and rows 3 to 8, but FindAt should report only
    // the 4 x 4 cells of the picture itself, columns 2 to 5 and rows 3 to 6.
    ASSERT_TRUE(atlas.Allocate(1, 7, 64, At(2, 3, 64)));
    // Placed on purpose in the border of the first square: Allocate accepts an explicit position
    // whose cells are already taken.
    ASSERT_TRUE(atlas.Allocate(1, 8, 16, At(6, 3, 16)));
    for (std::uint16_t c = 2; c < 6; ++c)
        for (std::uint16_t r = 3; r < 7; ++r) {
            const auto hit = atlas.FindAt(c, r);
            ASSERT_TRUE(hit.has_value());
            EXPECT_EQ(hit->id, 7);
        }
    EXPECT_EQ(atlas.FindAt(6, 3)->id, 8);
    EXPECT_FALSE(atlas.FindAt(6, 4).has_value());
    EXPECT_FALSE(atlas.FindAt(1, 3).has_value());
    // The border cells are marked although FindAt does not report them.
    EXPECT_FALSE(atlas.GetBitmap().IsFree(7, 8));
}

TEST(AtlasAllocator, AltBorderAndReservedColumn)
{
    AtlasAllocator alt(Layout(8, 64, 1, 2), true, true);
    // 16 pixels are 2 cells, and 2 + 2 * 2 = 6 shows that the alternative border of 2 is used; the
    // normal border of 1 would give 4.
    EXPECT_EQ(alt.CellsFor(16), 6u);
    EXPECT_TRUE(alt.GetOwnerFlag());
    EXPECT_EQ(alt.GetTextureSize(), 512u);

    // With the reserved column, squares may not reach column 15 of a 16-cell grid.
    AtlasAllocator reserved(Layout(16, 16), false, false, true);
    EXPECT_EQ(reserved.GetBitmap().GetUsableSide(), 15u);
    std::vector<AtlasPosition> found;
    for (int i = 0; i < 20; ++i) {
        const AtlasPosition p = FindAndAllocate(reserved, 64, i);
        if (p.IsEmpty())
            break;
        found.push_back(p);
    }
    for (const AtlasPosition& p : found)
        EXPECT_LE(p.column + 4, 15);
    // Columns 0, 4 and 8 in rows 0, 4 and 8: a start at 12 would need cell 15, which the reserved
    // column rules out.
    EXPECT_EQ(found.size(), 9u);

    AtlasAllocator odd(Layout(3, 100), false, false);
    // 3 * 100 = 300 pixels, rounded up to the next power of two.
    EXPECT_EQ(odd.GetTextureSize(), 512u);
    AtlasAllocator zero(Layout(0, 0), false, false);
    EXPECT_EQ(zero.GetTextureSize(), 0xFFFFFFFFu);
    EXPECT_TRUE(zero.FindFreeSpace(16).IsEmpty());
}

TEST(AtlasAllocator, SquaresSpanningSeveralWordsMarkExactlyTheirColumns)
{
    AtlasAllocator atlas(Layout(1, 300), false, false);
    // 150 cells from column 60: the run touches words 0 to 3.
    ASSERT_TRUE(atlas.Allocate(1, 1, 150, At(60, 10, 150)));
    const OccupancyBitmap& bitmap = atlas.GetBitmap();
    // Rows 10 and 159 are the first and last of the square; 9 and 160 lie just outside it.
    for (std::uint32_t r : {9u, 10u, 159u, 160u}) {
        for (std::uint32_t c = 0; c < 300; ++c) {
            const bool inside = r >= 10 && r < 160 && c >= 60 && c < 210;
            ASSERT_EQ(bitmap.IsFree(c, r), !inside) << "cell " << c << ", " << r;
        }
    }
    // Bits past the last column of a row stay set.
    EXPECT_TRUE(bitmap.IsFree(310, 10));
    EXPECT_TRUE(atlas.FindFreeSpace(150).IsEmpty());  // every row band up to 149 meets the square
    // Beside the square only 60 columns are left and 90 right of it, both too narrow for 100, so
    // the first fit is below it, at row 160.
    EXPECT_EQ(atlas.FindFreeSpace(100), At(0, 160, 100));
    EXPECT_TRUE(atlas.Free(At(60, 10, 150)));
    for (std::uint32_t c = 0; c < 320; ++c)
        ASSERT_TRUE(bitmap.IsFree(c, 10)) << c;
}

// The same search cell by cell: the reference for the word-at-a-time bitmap.
AtlasPosition ReferenceFind(const AtlasAllocator& atlas, std::uint32_t size)
{
    const OccupancyBitmap& bits = atlas.GetBitmap();
    const std::uint32_t side = atlas.GetGridSide();
    // With a reserved column the usable side is smaller than the grid side, and both limits are
    // needed below.
    const std::uint32_t S = bits.GetUsableSide();
    const std::uint32_t W = bits.GetWordsPerRow();
    const std::uint32_t n = atlas.CellsFor(size);
    auto allFree = [&](std::uint32_t r, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t c = from; c < to; ++c)
            if (!bits.IsFree(c, r))
                return false;
        return true;
    };
    if (n >= side)
        return {};
    std::uint32_t row = 0, column = 0;
    // Resumes where the last search of the same size ended, as the allocator does. The cached
    // column counts for the first row only; later rows start at 0.
    if (size == atlas.GetScanCache().size) {
        row = atlas.GetScanCache().row;
        column = atlas.GetScanCache().column;
    }
    for (; row + n < side; ++row, column = 0) {
        std::uint32_t c = column;
        while (c < side) {
            // Stricter than the test on g below. With n = 4 and S = 16, a scan that starts at
            // column 12 is skipped, while one that starts at 8 may still move on to 12 and take
            // it. The reference has to repeat this to give equal positions.
            if (c + n >= S || row + n >= S) {
                c += 64;
                continue;
            }
            const std::uint32_t w = c / 64;
            std::uint32_t g = c;
            while (g < (w + 1) * 64 && !bits.IsFree(g, row))
                ++g;
            if (g == (w + 1) * 64 || g + n > S) {
                c = (w + 1) * 64;
                continue;
            }
            // Splits the run into k cells in the first word and m cells in x further words. For n
            // = 150 from g = 60: k = 4, m = 146 and x = 3, with 18 cells in the last word.
            const std::uint32_t k = std::min(n, 64 - g % 64);
            const std::uint32_t m = n - k;
            const std::uint32_t x = (m + 63) / 64;
            // 0 means that no obstacle was found; otherwise it is the column at which to resume.
            // The two cannot be confused, since a resume column is the start of a later word and
            // so at least 64.
            std::uint32_t next = 0;
            for (std::uint32_t i = 0; i < n && next == 0; ++i) {
                const std::uint32_t r = row + i;
                // A blocked first word is given up as a whole, even if a later cell in it could
                // start a fit. A search that tried every column would return other positions.
                if (w + x >= W || !allFree(r, g, g + k)) {
                    next = (w + 1) * 64;
                    break;
                }
                // Middle words must be entirely free; the scan resumes at the blocked word itself,
                // where a free run may still begin.
                for (std::uint32_t j = w + 1; j < w + x && next == 0; ++j)
                    if (!allFree(r, 64 * j, 64 * j + 64))
                        next = 64 * j;
                // The last word is tested only as far as the run reaches; a remainder of 0 means
                // all 64 cells.
                if (next == 0 && x > 0 && !allFree(r, 64 * (w + x), 64 * (w + x) + (m % 64 == 0 ? 64 : m % 64)))
                    next = (w + x) * 64;
            }
            if (next == 0)
                return {static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(size)};
            c = next;
        }
    }
    return {};
}

TEST(AtlasAllocator, WordSearchMatchesACellByCellSearch)
{
    // A fixed seed, and a generator whose sequence the standard defines, make a failing step
    // repeatable.
    std::mt19937 random(12345);
    // Grids one, two, three and four words wide; the one of 130 also has the reserved column.
    for (std::uint32_t side : {16u, 70u, 130u, 200u}) {
        SCOPED_TRACE(side);
        AtlasAllocator atlas(Layout(4, side, 0, 0), false, false, side == 130);
        std::vector<AtlasPosition> live;
        for (int step = 0; step < 400; ++step) {
            // 1 to 70 cells, so that runs also cross word boundaries, and some are larger than the
            // smallest grid.
            const std::uint32_t size = 4 * (1 + random() % 70);
            // Must come before FindFreeSpace, which moves the scan cache that both searches start
            // from.
            const AtlasPosition expected = ReferenceFind(atlas, size);
            const AtlasPosition found = atlas.FindFreeSpace(size);
            ASSERT_EQ(found, expected) << "step " << step << " size " << size;
            // About a quarter of the positions found are not allocated, so later searches also
            // resume from a cached place that is still free.
            if (!found.IsEmpty() && random() % 4 != 0) {
                ASSERT_TRUE(atlas.Allocate(0, step, size, found));
                live.push_back(found);
            }
            // Frees a random live square in about a third of the steps, which leaves holes and
            // moves or clears the cache.
            if (!live.empty() && random() % 3 == 0) {
                const std::size_t i = random() % live.size();
                ASSERT_TRUE(atlas.Free(live[i]));
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

}  // namespace
}  // namespace kor::render
