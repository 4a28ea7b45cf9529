#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kor::render {

// How an owner lays out its atlas texture, copied whole into the allocator.
struct AtlasLayout {
    std::uint32_t cellSize = 0;   // pixels per cell side
    std::uint32_t gridSide = 0;   // cells per row and per column
    std::uint32_t border = 0;     // cells added on each side of a square
    std::uint32_t altBorder = 0;  // the border used instead with useAltBorder
    std::uint32_t ownerWords[5] = {};  // the owner's own layout values; not read here
};

// One square handed out: the owner's id and kind code, its size in pixels and its top-left cell.
struct AtlasAllocation {
    std::int32_t id = 0;
    std::uint16_t size = 0;
    std::uint8_t tag = 0;
    std::uint16_t column = 0;
    std::uint16_t row = 0;
};

// A place in the atlas: the result of a search and the argument of Allocate and Free.
struct AtlasPosition {
    std::uint16_t column = 0xFFFF;
    std::uint16_t row = 0xFFFF;
    std::uint16_t size = 0;

    bool IsEmpty() const { return column == 0xFFFF && row == 0xFFFF && size == 0; }
    bool operator==(const AtlasPosition&) const = default;
};

// Free cells of the grid, one bit each (set = free), 64 to a word, so that runs of 64 cells are
// tested and changed by one word operation. Cell (c, r) is bit c mod 64 of word r x W + c / 64.
class OccupancyBitmap {
public:
    struct TryResult {
        bool found = false;
        std::uint32_t column = 0;  // where the square starts, or where to look next (always > c)
    };

    // usableSide: the columns and rows a square may reach (gridSide, or one less when the device
    // reserves a column). Every bit starts set, including those past the last column of a row.
    OccupancyBitmap(std::uint32_t gridSide, std::uint32_t usableSide);

    // Clear (used) or set (free) the bits of the n x n square at (c, r); cells outside the bitmap
    // are left alone.
    void MarkUsed(std::uint32_t c, std::uint32_t r, std::uint32_t n);
    void MarkFree(std::uint32_t c, std::uint32_t r, std::uint32_t n);

    // Whether a free n x n square starts at the first free cell at or after column c within the
    // word of c in row r; otherwise the column where the scan goes on.
    TryResult TrySquare(std::uint32_t c, std::uint32_t r, std::uint32_t n) const;

    bool IsFree(std::uint32_t c, std::uint32_t r) const;
    std::uint32_t GetUsableSide() const { return m_usableSide; }
    std::uint32_t GetWordsPerRow() const { return m_wordsPerRow; }

private:
    void Mark(std::uint32_t c, std::uint32_t r, std::uint32_t n, bool free);

    std::uint32_t m_gridSide;
    std::uint32_t m_usableSide;
    std::uint32_t m_wordsPerRow;
    std::vector<std::uint64_t> m_words;
};

// Square regions of one large texture, in whole cells of a square grid plus a border of cells on
// each side. Bookkeeping only: it never touches GPU memory. No lock: each owner serialises its
// calls under its own mutex.
class AtlasAllocator {
public:
    // reserveColumn is the device's atlas-reserve-column capability: one column less per row.
    AtlasAllocator(const AtlasLayout& layout, bool ownerFlag, bool useAltBorder, bool reserveColumn = false);

    // Where a square of size pixels fits, scanning rows then columns (a repeated size resumes where
    // the last search for it succeeded); the empty position when nothing fits. Records nothing.
    AtlasPosition FindFreeSpace(std::uint32_t size);

    // Records a square of size pixels at position, or resizes the square already recorded there
    // (keeping its id; the grown square is not tested for being free). Refused (false, nothing
    // changes) when the square would reach outside the grid.
    bool Allocate(std::uint8_t tag, std::int32_t id, std::uint32_t size, const AtlasPosition& position);

    // Forgets the square recorded at position and frees its cells. A position without a record
    // changes nothing (false).
    bool Free(const AtlasPosition& position);

    // The next search starts from the grid's first cell, whatever size it asks for.
    void ResetScan() { m_cache = {}; }
    // Forgets every record whose tag is not 0 and frees its cells (a tentative placement rolled
    // back); the scan starts again from the first cell.
    void FreeTagged();
    // Forgets every record and frees the whole grid: every occupancy word all ones again, as made.
    void Reset();

    // The first record whose square (without its border) covers the cell; none when none does.
    std::optional<AtlasAllocation> FindAt(std::uint16_t column, std::uint16_t row) const;

    // Cells per side of a square of size pixels: size / cellSize + 2 x border.
    std::uint32_t CellsFor(std::uint32_t size) const;

    const AtlasLayout& GetLayout() const { return m_layout; }
    std::uint32_t GetGridSide() const { return m_gridSide; }
    std::uint32_t GetCellCount() const { return m_cellCount; }
    // The smallest power of two not below gridSide x cellSize (0xFFFFFFFF when that is 0 or no
    // 32-bit power of two reaches it); owners size the texture by it.
    std::uint32_t GetTextureSize() const { return m_textureSize; }
    bool GetOwnerFlag() const { return m_ownerFlag; }
    const std::vector<AtlasAllocation>& GetAllocations() const { return m_allocations; }
    const OccupancyBitmap& GetBitmap() const { return m_bitmap; }

    struct ScanCache {
        std::uint32_t size = 0;
        std::uint32_t column = 0;
        std::uint32_t row = 0;
    };
    const ScanCache& GetScanCache() const { return m_cache; }

private:
    AtlasLayout m_layout;
    std::uint32_t m_gridSide;
    std::uint32_t m_cellCount;
    std::uint32_t m_textureSize;
    bool m_ownerFlag;
    bool m_useAltBorder;
    std::vector<AtlasAllocation> m_allocations;
    OccupancyBitmap m_bitmap;
    ScanCache m_cache;
};

}  // namespace kor::render
