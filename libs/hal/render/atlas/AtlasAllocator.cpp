/*
 * Hands out square slots in a grid of cells and tracks them twice: a bitmap with one bit per cell,
 * set while the cell is free, and a list of allocation records. FindFreeSpace only proposes a
 * position, scanning rows from the top; nothing is taken until Allocate marks the cells and stores
 * a record. Free and FreeTagged undo both sides using the size in the record. A cached position
 * lets repeated searches for one size resume where the last one succeeded, so whatever frees cells
 * must also adjust that cache.
 */
#include "hal/render/atlas/AtlasAllocator.h"

#include <algorithm>
#include <bit>

namespace kor::render {

namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The words a run of n cells from column g touches: the first word w with its mask, x further
// words, the last of which has lastMask.
struct Span {
    std::uint32_t w;
    std::uint64_t firstMask;
    std::uint32_t x;
    std::uint64_t lastMask;
};

// For g = 60 and n = 10, the first word takes 4 cells (bits 60-63), leaving 6: x is 1 and lastMask
// is 0x3F. With x = 0 the run ends in the first word and lastMask is not used. Full words get
// kAllOnes separately because shifting a 64-bit value by 64 is undefined.
Span SpanOf(std::uint32_t g, std::uint32_t n)
{
    Span span{};
    span.w = g / 64;
    const std::uint32_t o = g % 64;
    const std::uint32_t k = std::min(n, 64 - o);
    span.firstMask = k == 64 ? kAllOnes : ((std::uint64_t{1} << k) - 1) << o;
    const std::uint32_t m = n - k;
    span.x = (m + 63) / 64;
    span.lastMask = m % 64 == 0 ? kAllOnes : (std::uint64_t{1} << (m % 64)) - 1;
    return span;
}

}  // namespace

// Whole words start as free, including the padding bits past gridSide: a side of 100 takes two
// words, so columns 100-127 read as free too. Bounds checks, not the bits, must keep squares
// inside the grid.
OccupancyBitmap::OccupancyBitmap(std::uint32_t gridSide, std::uint32_t usableSide)
    : m_gridSide(gridSide), m_usableSide(usableSide), m_wordsPerRow(std::max<std::uint32_t>((gridSide + 63) / 64, 1)),
      m_words(static_cast<std::size_t>(gridSide) * m_wordsPerRow, kAllOnes)
{
}

bool OccupancyBitmap::IsFree(std::uint32_t c, std::uint32_t r) const
{
    if (r >= m_gridSide || c / 64 >= m_wordsPerRow)
        return false;
    return (m_words[static_cast<std::size_t>(r) * m_wordsPerRow + c / 64] >> (c % 64)) & 1;
}

void OccupancyBitmap::Mark(std::uint32_t c, std::uint32_t r, std::uint32_t n, bool free)
{
    if (n == 0)
        return;
    const Span span = SpanOf(c, n);
    // The sum is 64-bit so that it cannot wrap before being clipped to the grid.
    const std::uint32_t lastRow = std::min<std::uint64_t>(std::uint64_t{r} + n, m_gridSide);
    for (std::uint32_t row = r; row < lastRow; ++row) {
        std::uint64_t* words = m_words.data() + static_cast<std::size_t>(row) * m_wordsPerRow;
        for (std::uint32_t j = 0; j <= span.x; ++j) {
            const std::uint64_t word = std::uint64_t{span.w} + j;
            if (word >= m_wordsPerRow)
                break;
            const std::uint64_t mask = j == 0 ? span.firstMask : (j == span.x ? span.lastMask : kAllOnes);
            if (free)
                words[word] |= mask;
            else
                words[word] &= ~mask;
        }
    }
}

void OccupancyBitmap::MarkUsed(std::uint32_t c, std::uint32_t r, std::uint32_t n) { Mark(c, r, n, false); }

void OccupancyBitmap::MarkFree(std::uint32_t c, std::uint32_t r, std::uint32_t n) { Mark(c, r, n, true); }

// Tests one candidate per call, the lowest free cell from c to the end of its word. On failure the
// returned column is where the caller resumes in the same row; on success it is the square's left
// column, which may lie right of c.
OccupancyBitmap::TryResult OccupancyBitmap::TrySquare(std::uint32_t c, std::uint32_t r, std::uint32_t n) const
{
    const std::uint64_t S = m_usableSide;
    // The row half of this test also keeps the loop below from reading rows past the bitmap.
    if (std::uint64_t{c} + n >= S || std::uint64_t{r} + n >= S)
        return {false, c + 64};
    const std::uint32_t w = c / 64;
    const std::uint32_t nextWord = (w + 1) * 64;
    if (w >= m_wordsPerRow)
        return {false, nextWord};
    const std::uint64_t* rowWords = m_words.data() + static_cast<std::size_t>(r) * m_wordsPerRow;
    const std::uint64_t candidates = rowWords[w] & (kAllOnes << (c % 64));
    if (candidates == 0)
        return {false, nextWord};
    const std::uint32_t g = w * 64 + static_cast<std::uint32_t>(std::countr_zero(candidates));
    if (std::uint64_t{g} + n > S)
        return {false, nextWord};

    const Span span = SpanOf(g, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t* words = m_words.data() + static_cast<std::size_t>(r + i) * m_wordsPerRow;
        if (span.w + span.x >= m_wordsPerRow || (words[span.w] & span.firstMask) != span.firstMask)
            return {false, nextWord};
        // A start further right but still before word j would also cover all of that word, so the
        // search can skip straight to it. The same holds for the last word.
        for (std::uint32_t j = span.w + 1; j < span.w + span.x; ++j)
            if (words[j] != kAllOnes)
                return {false, 64 * j};
        if (span.x > 0 && (words[span.w + span.x] & span.lastMask) != span.lastMask)
            return {false, (span.w + span.x) * 64};
    }
    return {true, g};
}

// The texture side is the grid's pixel side rounded up to a power of two, for example 100 cells of
// 32 give 3200, then 4096. It stays 0xFFFFFFFF for an empty grid or above 2^31, where the rounded
// value would not fit. Reserving a column shortens the usable side, which limits rows as well.
AtlasAllocator::AtlasAllocator(const AtlasLayout& layout, bool ownerFlag, bool useAltBorder, bool reserveColumn)
    : m_layout(layout), m_gridSide(layout.gridSide),
      m_cellCount(layout.gridSide * layout.gridSide), m_textureSize(0xFFFFFFFFu), m_ownerFlag(ownerFlag),
      m_useAltBorder(useAltBorder),
      m_bitmap(layout.gridSide, reserveColumn && layout.gridSide > 0 ? layout.gridSide - 1 : layout.gridSide)
{
    const std::uint64_t pixels = std::uint64_t{layout.gridSide} * layout.cellSize;
    if (pixels != 0 && pixels <= (std::uint64_t{1} << 31))
        m_textureSize = static_cast<std::uint32_t>(std::bit_ceil(pixels));
    m_allocations.reserve(512);
}

// The border is counted in cells and added on both sides: size 64 with 32-pixel cells and border 1
// gives 4. The division drops any remainder.
std::uint32_t AtlasAllocator::CellsFor(std::uint32_t size) const
{
    const std::uint32_t border = m_useAltBorder ? m_layout.altBorder : m_layout.border;
    const std::uint32_t cells = m_layout.cellSize == 0 ? 0 : size / m_layout.cellSize;
    return cells + 2 * border;
}

AtlasPosition AtlasAllocator::FindFreeSpace(std::uint32_t size)
{
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    if (size == m_cache.size) {
        row = m_cache.row;
        column = m_cache.column;
    }
    const std::uint32_t n = CellsFor(size);
    if (n >= m_gridSide)
        return {};
    // The cached column applies to the first row only; later rows start at 0.
    for (; row + n < m_gridSide; ++row, column = 0) {
        while (column < m_gridSide) {
            const auto result = m_bitmap.TrySquare(column, row, n);
            if (result.found) {
                m_cache = {size, result.column, row};
                return {static_cast<std::uint16_t>(result.column), static_cast<std::uint16_t>(row),
                        static_cast<std::uint16_t>(size)};
            }
            column = result.column;
        }
    }
    return {};
}

// Does not test whether the cells are free, so the position should come from FindFreeSpace for the
// same size. A position already recorded is updated in place and keeps its id.
bool AtlasAllocator::Allocate(std::uint8_t tag, std::int32_t id, std::uint32_t size, const AtlasPosition& position)
{
    const std::uint32_t n = CellsFor(size);
    if (std::uint64_t{position.column} + n > m_gridSide || std::uint64_t{position.row} + n > m_gridSide)
        return false;
    for (AtlasAllocation& record : m_allocations) {
        if (record.column != position.column || record.row != position.row)
            continue;
        if (record.size != size) {
            // Free first, then mark: both squares share a corner, so the reverse order would
            // release cells of the new one.
            m_bitmap.MarkFree(position.column, position.row, CellsFor(record.size));
            m_bitmap.MarkUsed(position.column, position.row, n);
            record.size = static_cast<std::uint16_t>(size);
        }
        record.tag = tag;
        return true;
    }
    m_bitmap.MarkUsed(position.column, position.row, n);
    m_allocations.push_back({id, static_cast<std::uint16_t>(size), tag, position.column, position.row});
    return true;
}

bool AtlasAllocator::Free(const AtlasPosition& position)
{
    const auto it = std::find_if(m_allocations.begin(), m_allocations.end(), [&](const AtlasAllocation& record) {
        return record.column == position.column && record.row == position.row;
    });
    if (it == m_allocations.end())
        return false;
    // The recorded size, so that exactly the cells that were marked come free.
    const std::uint32_t recordedSize = it->size;
    m_allocations.erase(it);
    m_bitmap.MarkFree(position.column, position.row, CellsFor(recordedSize));

    // Positions compare in scan order: with a side of 64, row 1 column 60 (124) precedes row 2
    // column 5 (133). An earlier slot of the cached size becomes the next starting point; any
    // other release clears the cache.
    const std::uint64_t freed = std::uint64_t{position.row} * m_gridSide + position.column;
    const std::uint64_t cached = std::uint64_t{m_cache.row} * m_gridSide + m_cache.column;
    if (m_cache.size == position.size && freed < cached)
        m_cache = {m_cache.size, position.column, position.row};
    else
        m_cache = {};
    return true;
}

void AtlasAllocator::FreeTagged()
{
    // The predicate also releases the cells, which works because remove_if applies it exactly once
    // per record. Tag 0 survives.
    const auto kept = std::remove_if(m_allocations.begin(), m_allocations.end(), [this](const AtlasAllocation& record) {
        if (record.tag == 0)
            return false;
        m_bitmap.MarkFree(record.column, record.row, CellsFor(record.size));
        return true;
    });
    m_allocations.erase(kept, m_allocations.end());
    m_cache = {};
}

void AtlasAllocator::Reset()
{
    m_allocations.clear();
    // Passing on the usable side keeps a reserved column reserved.
    m_bitmap = OccupancyBitmap(m_gridSide, m_bitmap.GetUsableSide());
    m_cache = {};
}

std::optional<AtlasAllocation> AtlasAllocator::FindAt(std::uint16_t column, std::uint16_t row) const
{
    const std::int32_t cellSize = static_cast<std::uint16_t>(m_layout.cellSize);
    for (const AtlasAllocation& record : m_allocations) {
        if (column < record.column || row < record.row)
            continue;
        // Matches the slot without its border cells: size 64 with cell size 32 at column 10 covers
        // columns 10 and 11, while column 12 gives 64 and misses.
        if ((column - record.column) * cellSize < record.size && (row - record.row) * cellSize < record.size)
            return record;
    }
    return std::nullopt;
}

}  // namespace kor::render
