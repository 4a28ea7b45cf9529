/*
 * Turns encoded terrain files into renderable ground and water for the four levels of a map
 * square. Run decodes the files, builds one vertex grid per level from the lowest up, labels roof
 * regions, and then makes a patch for each level. Higher levels read the height and flag grids of
 * the lower ones, so the build order is fixed. Squares assembled from chunks take each corner
 * through a rotation mapping and may have gaps stitched from neighbours. Water meshes come last,
 * because they use the finished ground vertices of level 0 and also darken them.
 */
#include "game/forgeline5/world/TerrainBuilder.h"

#include "core/math/Colour.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

namespace kor::game {
namespace {

constexpr std::int32_t kHeightUnit = 32;
constexpr std::int32_t kGrey = 148;
constexpr std::size_t kGrid = kTerrainGridSize;

template <class T>
shared_ptr<T> MakeZeroed()
{
    return MakeShared<T>();
}

// Linear search by id. Null means that the input has no such floor, which BuildLevels treats as a
// reason to leave the corner without layers.
const TerrainFloorDefinition* FindDefinition(const std::vector<TerrainFloorDefinition>& list, std::int32_t id)
{
    for (const TerrainFloorDefinition& definition : list)
        if (definition.id == id)
            return &definition;
    return nullptr;
}

std::uint32_t Channel(std::uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

// The record's tint and brightening applied to 0xRRGGBB; stores what was used in the layer.
std::uint32_t Tint(std::uint32_t rgb, const TerrainMaterialRecord& record, TerrainLayer& layer)
{
    // With floatFlag set the tint strength comes from alpha, where 1.0 means no tint and 0.5 gives
    // 127, and the brightening is off. Otherwise both come from the record's integer fields.
    const std::int32_t h =
        record.floatFlag ? static_cast<std::int32_t>((1.0 - record.alpha) * 255.0) : static_cast<std::int32_t>(record.tint);
    const std::int32_t g = record.floatFlag ? 0 : record.brighten;
    std::uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        std::int64_t c = Channel(rgb, shift);
        // Blends the channel towards grey by h parts in 256: a channel of 200 with h = 128 becomes
        // (200 * 128 + 148 * 128) >> 8 = 174.
        if (h != 0)
            c = (c * (256 - h) + static_cast<std::int64_t>(kGrey) * h) >> 8;
        // Brightens by g parts in 256, with the product capped so that the result does not pass
        // 255: 174 with g = 64 gives 174 * 320 >> 8 = 217.
        if (g != 0)
            c = std::min<std::int64_t>(c * (256 + g), 65535) >> 8;
        out |= static_cast<std::uint32_t>(std::clamp<std::int64_t>(c, 0, 255)) << shift;
    }
    layer.materialA = record.textureByte;
    layer.tint = static_cast<std::uint8_t>(h);
    layer.brighten = static_cast<std::uint8_t>(g);
    return out;
}

// Repeatable integer noise from 0 to 1 inclusive. The arithmetic is unsigned, so overflow wraps in
// a defined way. The mask leaves 31 bits, which the division maps to 0 up to just under 2 before
// the distance from 1 is taken.
double Hash(std::uint32_t n)
{
    n ^= n << 13;
    const std::uint32_t v = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return std::fabs(1.0 - static_cast<double>(v) * (1.0 / 1073741824.0));
}

// Drops the fraction and then saturates: 40000.7 becomes 32767 instead of overflowing the cast.
std::int16_t Clamp16(float value)
{
    return static_cast<std::int16_t>(std::clamp(std::trunc(value), -32768.0f, 32767.0f));
}

// A level's vertex grid is about a megabyte and lives only while its build runs: finished builds
// hand theirs back here, so the next build on any worker reuses memory already mapped instead of
// faulting in fresh pages. A taken grid holds the previous build's records: BuildLevels resets
// every record it visits.
class TerrainVertexGridPool {
public:
    // Upper limit on the idle grids held; one returned beyond it is simply released.
    static constexpr std::size_t kKept = 8;

    shared_ptr<TerrainVertexGrid> Take()
    {
        {
            // The lock covers just the list access. It is released before a new grid is allocated,
            // so a large allocation does not hold up other workers.
            const std::lock_guard<std::mutex> guard(m_lock);
            if (!m_free.empty()) {
                shared_ptr<TerrainVertexGrid> grid = std::move(m_free.back());
                m_free.pop_back();
                return grid;
            }
        }
        return MakeShared<TerrainVertexGrid>();
    }

    void Give(shared_ptr<TerrainVertexGrid>&& grid)
    {
        // A grid with another owner may still be read, so handing it to the next build would
        // overwrite it under that reader. Such a grid is left to its remaining owners.
        if (!grid || grid.UseCount() != 1)
            return;
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_free.size() < kKept)
            m_free.push_back(std::move(grid));
    }

private:
    std::mutex m_lock;
    std::vector<shared_ptr<TerrainVertexGrid>> m_free;
};

TerrainVertexGridPool& VertexGridPool()
{
    static TerrainVertexGridPool pool;
    return pool;
}

}  // namespace

// Returns the vertex grids to the pool. A set that something else still holds is skipped, since
// moving its vertices out would change it for the other holder.
TerrainBuilder::~TerrainBuilder()
{
    for (shared_ptr<TerrainLevelGridSet>& set : m_gridSets)
        if (set && set.UseCount() == 1)
            VertexGridPool().Give(std::move(set->vertices));
}

const TerrainBuildInput* TerrainBuilder::GetInput() const { return static_cast<const TerrainBuildInput*>(m_input.Get()); }

// Decodes each file into the slot of the same index, which chunk cells refer to as sourceIndex. On
// failure everything is cleared, so Run sees a size that differs from the file count and does not
// take a partial decode for a finished one.
bool TerrainBuilder::DecodeTerrainFiles()
{
    const TerrainBuildInput* input = GetInput();
    m_decoded.clear();
    if (!input)
        return true;
    m_decoded.resize(input->terrainFiles.size());
    for (std::size_t i = 0; i < input->terrainFiles.size(); ++i)
        if (!DecodeTerrainFile(input->terrainFiles[i], m_decoded[i], &m_error)) {
            m_decoded.clear();
            return false;
        }
    return true;
}

// Converts a stored height to world units. For water the value is a plain depth of 32 units per
// step. Otherwise it is added to the nearest lower level that has a grid, so lower levels must be
// built first.
std::int32_t TerrainBuilder::ComputeHeight(std::int32_t level, std::int32_t row, std::int32_t column,
                                           std::uint16_t value, bool water) const
{
    if (water)
        return value * kHeightUnit;
    // Used when no lower level exists, as if each missing one were a single level step high.
    std::int32_t base = kTerrainLevelStep * level;
    for (std::int32_t lower = level - 1, skipped = 0; lower >= 0; --lower, ++skipped) {
        const TerrainLevelGridSet* set = m_gridSets[static_cast<std::size_t>(lower)].Get();
        if (!set)
            continue;
        // Level 0 is represented by its water surface, so an upper floor over a lake is measured
        // from the water and not from the bed. Each level skipped on the way down adds one step:
        // for level 3 with level 2 missing, the base is the level 1 height plus one step.
        const TerrainHeightGrid& grid = lower == 0 ? *set->waterSurface : *set->heights;
        base = grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] + kTerrainLevelStep * skipped;
        break;
    }
    // A stored 0 means no explicit height and gives one default step above the base. A stored 1 is
    // the way to write exactly the base height, and 10 adds 320 units.
    if (value == 0)
        return base + kTerrainLevelStep;
    return base + (value == 1 ? 0 : value) * kHeightUnit;
}

// Binary search over the records that the task inserted in ascending id order. Null when the
// texture has no record, in which case the layer colour stays untinted.
const TerrainMaterialRecord* TerrainBuilder::FindMaterialRecord(std::int32_t texture) const
{
    const TerrainBuildInput* input = GetInput();
    if (!input)
        return nullptr;
    const auto& records = input->materialRecords;
    const auto at = std::lower_bound(records.begin(), records.end(), texture,
                                     [](const auto& entry, std::int32_t id) { return entry.first < id; });
    return at != records.end() && at->first == texture ? &at->second : nullptr;
}

// Fills a layer from an underlay whose colour comes from the tile and not from the definition.
// Colours are stored as 0xRRGGBBAA, here with full alpha. The return value says whether the floor
// is textured.
bool TerrainBuilder::SetUnderlayLayer(const TerrainFloorDefinition& definition, TerrainLayer& layer,
                                      std::uint16_t hsl) const
{
    layer.texture = definition.texture;
    const TerrainMaterialRecord* record = definition.texture != -1 ? FindMaterialRecord(definition.texture) : nullptr;
    // Scales the low seven bits, the lightness, down to at most 74 while the upper bits stay: 127
    // becomes 74 and 64 becomes 37. The combined value indexes the colour palette.
    const std::uint32_t lightness = (hsl & 0x7Fu) * 74u / 127u;
    const std::uint32_t index = (hsl & 0xFF80u) | lightness;
    const std::uint32_t rgb = math::BuildColourPaletteHsl()[index] & 0xFFFFFFu;
    layer.rawColour = (rgb << 8) | 0xFFu;
    layer.colour = record && record->tintFlag ? (Tint(rgb, *record, layer) << 8) | 0xFFu : layer.rawColour;
    layer.textureScale = definition.scale;
    layer.priority = 0;
    layer.blend = GetInput() ? GetInput()->floorBlend : 1;
    return definition.texture != -1;
}

// Overlays bring their own colour with alpha in the low byte. The tint works on the three channels
// above it, and the original alpha is put back afterwards. Blending needs both the input's
// floorBlend and the definition's ownBlend.
bool TerrainBuilder::SetOverlayLayer(const TerrainFloorDefinition& definition, TerrainLayer& layer) const
{
    layer.texture = definition.texture;
    const TerrainMaterialRecord* record = definition.texture != -1 ? FindMaterialRecord(definition.texture) : nullptr;
    layer.rawColour = definition.colour;
    const std::uint32_t alpha = definition.colour & 0xFFu;
    layer.colour = record && record->tintFlag ? (Tint(definition.colour >> 8, *record, layer) << 8) | alpha
                                              : layer.rawColour;
    layer.textureScale = definition.scale;
    layer.priority = definition.materialValue;
    const std::uint8_t floorBlend = GetInput() ? GetInput()->floorBlend : 1;
    layer.blend = floorBlend && definition.ownBlend ? 1 : 0;
    return definition.texture != -1;
}

// Fills one grid set per level in ascending order, then stitches gaps in squares assembled from a
// region map. A level without source data keeps a null set, and the later steps check for that.
void TerrainBuilder::BuildLevels()
{
    const TerrainBuildInput* input = GetInput();
    const graphics::TerrainTileShape* plain = graphics::GetTileShape(0);
    for (std::size_t level = 0; level < 4; ++level) {
        m_gridSets[level].Reset();
        const bool assembled = input && input->chunkMap;
        const TerrainTileGrid* source = m_decoded.empty() ? nullptr : m_decoded.front().levels[level].get();
        if (!input || (!assembled && !source))
            continue;
        bool anySource = false;
        auto set = MakeShared<TerrainLevelGridSet>();
        set->vertices = VertexGridPool().Take();
        set->heights = MakeZeroed<TerrainHeightGrid>();
        set->flags = MakeZeroed<TerrainByteGrid>();
        if (level == 0) {
            set->waterSurface = MakeZeroed<TerrainHeightGrid>();
            set->waterFlags = MakeZeroed<TerrainByteGrid>();
        }
        const auto l = static_cast<std::int32_t>(level);
        for (std::size_t r = 0; r < kGrid; ++r) {
            for (std::size_t c = 0; c < kGrid; ++c) {
                TerrainVertex& vertex = (*set->vertices)[r][c];
                // Pooled grids still hold the previous build's records, so the reset has to come
                // before the branch that can skip the corner.
                vertex = TerrainVertex{};
                vertex.a.textureScale = -1.0f;
                vertex.shape = plain;
                const auto row = static_cast<std::int32_t>(r), column = static_cast<std::int32_t>(c);
                ChunkCorner mapped;
                if (assembled) {
                    // A corner without a chunk stays unfilled (a later stitch may fill it).
                    if (!MapChunkCorner(l, row, column, mapped))
                        continue;
                } else {
                    mapped.corner = mapped.tile = &(*source)[r][c];
                }
                anySource = true;
                vertex.a.present = 1;
                const TerrainTile& corner = *mapped.corner;
                const TerrainTile& tile = *mapped.tile;
                // Where the corner has water, h is the depth of the bed below the surface and not
                // a height of its own.
                const std::int32_t h = ComputeHeight(l, row, column, static_cast<std::uint16_t>(corner.height),
                                                     corner.water != 0);
                std::int32_t& height = (*set->heights)[r][c];
                height = h;
                (*set->flags)[r][c] = tile.flags;
                std::int32_t surface = 0;
                if (corner.water) {
                    surface = ComputeHeight(l, row, column, static_cast<std::uint16_t>(corner.waterHeight), false);
                    // The ground lies below the water surface: a surface at 500 with a stored
                    // depth of 3 puts the bed at 500 - 96 = 404.
                    height = surface - h;
                    if (level == 0) {
                        (*set->waterSurface)[r][c] = surface;
                        (*set->waterFlags)[r][c] = 1;
                    }
                } else if (level == 0) {
                    (*set->waterSurface)[r][c] = height;
                }
                vertex.group = 0;
                // A roofed flag on any lower level marks this corner as part of a roof.
                // FindRoofRegions starts its fills only from such corners.
                for (std::size_t lower = 0; lower < level; ++lower)
                    if (m_gridSets[lower] && ((*m_gridSets[lower]->flags)[r][c] & kTileRoofed))
                        vertex.group = 1;
                vertex.height = height;
                if (corner.water) {
                    vertex.water = 1;
                    vertex.waterHeight = surface;
                }

                // Floor layers; a definition the input lacks leaves the corner without them.
                const TerrainFloorDefinition* under =
                    tile.underlay != -1 ? FindDefinition(input->underlays, tile.underlay) : nullptr;
                const TerrainFloorDefinition* waterUnder =
                    tile.waterUnderlay != -1 ? FindDefinition(input->underlays, tile.waterUnderlay) : nullptr;
                const TerrainFloorDefinition* over =
                    tile.overlay != -1 ? FindDefinition(input->overlays, tile.overlay) : nullptr;
                const TerrainFloorDefinition* waterOver =
                    tile.waterOverlay != -1 ? FindDefinition(input->overlays, tile.waterOverlay) : nullptr;
                // One id without a definition skips the floor layers of this corner, but its
                // height and its present mark have already been set, so the ground keeps its
                // shape.
                if ((tile.underlay != -1 && !under) || (tile.waterUnderlay != -1 && !waterUnder) ||
                    (tile.overlay != -1 && !over) || (tile.waterOverlay != -1 && !waterOver))
                    continue;
                vertex.underlay = tile.underlay;
                if (over) {
                    vertex.shape = tile.shape;
                    if (tile.shape == plain) {
                        SetOverlayLayer(*over, vertex.a);
                    } else {
                        // A shaped tile is split between two layers, so both are cleared first.
                        // With an underlay and a water underlay the two share the shape; otherwise
                        // the overlay takes b, and the underlay, if there is one, takes c.
                        TerrainLayer reset;
                        reset.blend = 1;
                        vertex.b = reset;
                        vertex.c = reset;
                        if (under && waterUnder) {
                            SetUnderlayLayer(*waterUnder, vertex.b, tile.colour);
                            SetUnderlayLayer(*under, vertex.c, tile.colour);
                            vertex.b.present = vertex.c.present = 1;
                        } else {
                            SetOverlayLayer(*over, vertex.b);
                            vertex.b.present = 1;
                            if (under) {
                                SetUnderlayLayer(*under, vertex.c, tile.colour);
                                vertex.c.present = 1;
                            }
                        }
                        // The shape turns together with its chunk: a tile rotation of 3 in a chunk
                        // rotated by 2 ends up as (3 + 2) & 3 = 1.
                        vertex.rotation = (tile.rotation + mapped.rotation) & 3;
                    }
                } else if (under) {
                    SetUnderlayLayer(*under, vertex.a, tile.colour);
                }
                // Only the colour is needed here. The present mark on this layer is what
                // BuildWaterBodies looks for when it decides whether a triangle can be under
                // water.
                if (waterOver) {
                    vertex.d.colour = vertex.d.rawColour = waterOver->colour;
                    vertex.d.present = 1;
                }
            }
        }
        if (!anySource)
            continue;
        // Runs after the whole grid is filled, since the split depends on the neighbours on all
        // sides. Rows and columns 1 to 64 leave a neighbour in each direction.
        for (std::int32_t r = 1; r <= 64; ++r)
            for (std::int32_t c = 1; c <= 64; ++c) {
                TerrainVertex& vertex = (*set->vertices)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                if (vertex.a.present && vertex.shape == plain)
                    vertex.rotation = ChooseSplit(*set->vertices, r, c);
            }
        m_gridSets[level] = std::move(set);
    }
    if (!input || !input->chunkMap || !input->chunkMap->IsFromRegionMap())
        return;
    for (std::int32_t level = 0; level < 4; ++level) {
        if (!m_gridSets[static_cast<std::size_t>(level)])
            continue;
        for (std::int32_t l = 0; l < 8; ++l)
            for (std::int32_t m = 0; m < 8; ++m) {
                // The map's chunk indices start one lower than the square's own chunks, because
                // index 0 is the bordering chunk. Grid rows 1 to 8 therefore belong to index 1.
                const ChunkSource* cell = input->chunkMap->Find(level, l + 1, m + 1);
                if (!cell || cell->IsEmpty())
                    StitchMissingChunk(level, l, m);
            }
        // Comes after the missing chunks, because it copies row and column 64, which they may just
        // have filled.
        StitchFarEdges(level);
    }
}

// Finds the source tile and source corner behind a grid position of an assembled square. The
// pointers it returns refer into m_decoded and stay valid only while that is unchanged. Returns
// false when the position has no usable source, and the corner then stays unfilled.
bool TerrainBuilder::MapChunkCorner(std::int32_t level, std::int32_t row, std::int32_t column, ChunkCorner& out) const
{
    const TerrainBuildInput* input = GetInput();
    if (!input || !input->chunkMap)
        return false;
    const bool border = input->chunkMap->IsFromRegionMap();
    // Adding 7 aligns grid row 1 with the start of chunk 1. A region map also has bordering
    // chunks, so row 0 becomes 7, the last row of chunk 0. Without them row 0 is clamped to 8,
    // inside the square's own chunks.
    const std::int32_t lo = border ? 7 : 8, hi = border ? 72 : 71;
    // Without bordering chunks, the outer ring is taken from the border of the source grid itself:
    // row 0 maps to chunk row 8 and is then shifted back by one, which for source row 0 gives grid
    // row 0.
    auto edge = [border](std::int32_t v) { return border ? 0 : v == 0 ? -1 : v == kTerrainGridSize - 1 ? 1 : 0; };
    const std::int32_t tr = std::clamp(row + 7, lo, hi), tc = std::clamp(column + 7, lo, hi);
    const ChunkSource* cell = input->chunkMap->Find(level, tr / 8, tc / 8);
    // Cells naming a level or file that does not exist are invalid input: such corners stay empty.
    if (!cell || cell->level < 0 || cell->level > 3 || cell->sourceIndex < 0 ||
        static_cast<std::size_t>(cell->sourceIndex) >= m_decoded.size())
        return false;
    const TerrainTileGrid* grid = m_decoded[static_cast<std::size_t>(cell->sourceIndex)].levels[static_cast<std::size_t>(cell->level)].get();
    if (!grid)
        return false;
    const std::int32_t oR = tr % 8, oC = tc % 8, x = cell->chunkX * 8, z = cell->chunkZ * 8;
    std::int32_t tileRow = 0, tileColumn = 0, cornerRow = 0, cornerColumn = 0;
    // Rotates the offset within the chunk. The tile and its corner differ because a turned tile
    // has its lowest corner on another side. With rotation 1, offsets 2 and 3 and a chunk at the
    // origin, the tile is (4, 2) and the corner (5, 2). At offset 0 the shifted corner would leave
    // the chunk, so the tile's own corner is used.
    switch (cell->rotation & 3) {
    case 0:
        tileRow = cornerRow = x + oR;
        tileColumn = cornerColumn = z + oC;
        break;
    case 1:
        tileRow = x + 7 - oC;
        tileColumn = z + oR;
        cornerRow = tileRow + (oC > 0 ? 1 : 0);
        cornerColumn = tileColumn;
        break;
    case 2:
        tileRow = x + 7 - oR;
        tileColumn = z + 7 - oC;
        cornerRow = tileRow + (oR > 0 ? 1 : 0);
        cornerColumn = tileColumn + (oC > 0 ? 1 : 0);
        break;
    default:
        tileRow = x + oC;
        tileColumn = z + 7 - oR;
        cornerRow = tileRow;
        cornerColumn = tileColumn + (oR > 0 ? 1 : 0);
        break;
    }
    auto at = [&](std::int32_t r, std::int32_t c) {
        // Source chunk positions may count beyond one square, so only the position within 64 tiles
        // is kept: a row of 104 becomes 40, then 41 after adding the border.
        const std::int32_t gr = std::clamp((r & 63) + 1 + edge(row), 0, kTerrainGridSize - 1);
        const std::int32_t gc = std::clamp((c & 63) + 1 + edge(column), 0, kTerrainGridSize - 1);
        return &(*grid)[static_cast<std::size_t>(gr)][static_cast<std::size_t>(gc)];
    };
    out.tile = at(tileRow, tileColumn);
    out.corner = at(cornerRow, cornerColumn);
    out.rotation = cell->rotation & 3;
    return true;
}

// Fills a vertex from another one, possibly of a different level, but leaves a vertex that is
// already present alone. Stitching therefore does not replace real terrain records, and the first
// copy into a gap wins. The height is passed separately, since it need not be that of the source
// vertex.
void TerrainBuilder::CopyVertex(std::int32_t level, std::int32_t fromRow, std::int32_t fromColumn, std::int32_t toRow,
                                std::int32_t toColumn, std::int32_t height, std::int32_t sourceLevel)
{
    const TerrainLevelGridSet* source = m_gridSets[static_cast<std::size_t>(sourceLevel)].Get();
    TerrainLevelGridSet* target = m_gridSets[static_cast<std::size_t>(level)].Get();
    if (!source || !target)
        return;
    TerrainVertex& to = (*target->vertices)[static_cast<std::size_t>(toRow)][static_cast<std::size_t>(toColumn)];
    if (to.a.present)
        return;
    const TerrainVertex& from = (*source->vertices)[static_cast<std::size_t>(fromRow)][static_cast<std::size_t>(fromColumn)];
    to = from;
    to.height = height;
    to.b.textureScale = from.a.textureScale;
    to.c.textureScale = from.a.textureScale;
}

// Copies a corner within one level, which must have a grid set. The height grid is written even if
// CopyVertex keeps an existing vertex. The water surface follows where the level has one.
void TerrainBuilder::CopyCorner(std::int32_t level, std::int32_t fromRow, std::int32_t fromColumn, std::int32_t toRow,
                                std::int32_t toColumn)
{
    TerrainLevelGridSet& set = *m_gridSets[static_cast<std::size_t>(level)];
    auto cell = [](auto& grid, std::int32_t r, std::int32_t c) -> auto& {
        return grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    };
    const std::int32_t height = cell(*set.heights, fromRow, fromColumn);
    cell(*set.heights, toRow, toColumn) = height;
    CopyVertex(level, fromRow, fromColumn, toRow, toColumn, height, level);
    if (set.waterSurface)
        cell(*set.waterSurface, toRow, toColumn) = cell(*set.waterSurface, fromRow, fromColumn);
}

// Closes the seam along a missing chunk. A tile in the last row of the neighbouring chunk also
// needs the corners of the next row, which lie in the gap. For chunk (2, 3), row 16 is copied to
// row 17 for columns 26 to 32, and column 24 to column 25 for rows 18 to 24.
void TerrainBuilder::StitchMissingChunk(std::int32_t level, std::int32_t l, std::int32_t m)
{
    const std::int32_t r0 = l * 8, c0 = m * 8;
    if (l > 0)
        for (std::int32_t i = c0 + 2; i <= c0 + 8; ++i)
            CopyCorner(level, r0, i, r0 + 1, i);
    if (m > 0)
        for (std::int32_t i = r0 + 2; i <= r0 + 8; ++i)
            CopyCorner(level, i, c0, i, c0 + 1);
    const TerrainHeightGrid& heights = *m_gridSets[static_cast<std::size_t>(level)]->heights;
    auto h = [&heights](std::int32_t r, std::int32_t c) {
        return heights[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    };
    const TerrainLevelGridSet* below = level > 0 ? m_gridSets[static_cast<std::size_t>(level - 1)].Get() : nullptr;
    // Higher levels take a neighbour only where it stands apart from the level below.
    auto apart = [&](std::int32_t r, std::int32_t c) {
        return !below || (*below->heights)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != h(r, c);
    };
    // The gap's first corner touches three neighbours, so it is chosen separately and the first
    // usable one wins. For chunk (2, 3), corner (17, 25) tries (16, 25), then (17, 24), then (16,
    // 24). On level 0 a height of zero counts as no neighbour.
    const std::pair<std::int32_t, std::int32_t> candidates[3] = {{r0, c0 + 1}, {r0 + 1, c0}, {r0, c0}};
    const bool allowed[3] = {l > 0, m > 0, l > 0 && m > 0};
    for (int i = 0; i < 3; ++i) {
        const auto [r, c] = candidates[i];
        if (!allowed[i] || (level == 0 ? h(r, c) == 0 : !apart(r, c)))
            continue;
        CopyCorner(level, r, c, r0 + 1, c0 + 1);
        return;
    }
}

// Extends the last inner row and column into the outer ring, so that the tiles at 64 have their
// far corners. The corner shared by both edges is then picked from three candidates, the first
// usable one being taken.
void TerrainBuilder::StitchFarEdges(std::int32_t level)
{
    const std::int32_t last = kTerrainGridSize - 1;
    for (std::int32_t i = 1; i <= 64; ++i) {
        CopyCorner(level, i, 64, i, last);
        CopyCorner(level, 64, i, last, i);
    }
    TerrainLevelGridSet& set = *m_gridSets[static_cast<std::size_t>(level)];
    auto h = [&set](std::int32_t r, std::int32_t c) {
        return (*set.heights)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    };
    const std::pair<std::int32_t, std::int32_t> candidates[3] = {{64, last}, {last, 64}, {64, 64}};
    // Level 0 has nothing beneath it to compare with, so a height other than zero marks a usable
    // candidate.
    if (level == 0) {
        for (const auto& [r, c] : candidates)
            if (h(r, c) != 0) {
                CopyCorner(level, r, c, last, last);
                return;
            }
        return;
    }
    const TerrainLevelGridSet* below = nullptr;
    std::int32_t belowLevel = level - 1;
    for (; belowLevel >= 0 && !below; --belowLevel)
        below = m_gridSets[static_cast<std::size_t>(belowLevel)].Get();
    // The loop steps down once more after finding a grid. This undoes that step, so belowLevel
    // names the level that below points to; CopyVertex reads its source vertex from there.
    ++belowLevel;
    // Without a lower grid there is nothing to compare the far corner with: it stays as it is.
    if (!below)
        return;
    for (const auto& [r, c] : candidates) {
        // A candidate at the same height as the lower level does not stand apart from it and is
        // passed over.
        if (h(r, c) == (*below->heights)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
            continue;
        (*set.heights)[static_cast<std::size_t>(last)][static_cast<std::size_t>(last)] = h(r, c);
        CopyVertex(level, r, c, last, last, h(r, c), belowLevel);
        return;
    }
}

// Chooses the diagonal along which a plain tile is cut, returning 1 or 0. Two scores compare how
// the underlays around the tile agree with its own, and the smaller one decides. If all neighbours
// match, both are 0 and the heights decide. If only (row - 1, column - 1) differs, d1 is 2 and d2
// is 0, so the result is 0.
std::int32_t TerrainBuilder::ChooseSplit(const TerrainVertexGrid& grid, std::int32_t row, std::int32_t column) const
{
    auto at = [&grid](std::int32_t r, std::int32_t c) -> const TerrainVertex& {
        return grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    };
    const std::int32_t a = at(row, column).underlay;
    auto s = [&](std::int32_t r, std::int32_t c) { return at(r, c).underlay == a ? 1 : 0; };
    std::int32_t f, e;
    // The diagonal neighbours count in favour of a match when the left neighbour shares the
    // underlay, and against it when it does not.
    if (s(row, column - 1)) {
        f = 2 * s(row + 1, column - 1);
        e = 2 * s(row - 1, column - 1);
    } else {
        f = -2 * (1 - s(row + 1, column - 1));
        e = -2 * (1 - s(row - 1, column - 1));
    }
    e += 2 * s(row - 1, column) - 1;
    const std::int32_t d1 =
        std::abs(e - (2 * (s(row, column + 1) + s(row + 1, column + 1) + s(row + 1, column)) - 3));
    f += s(row + 1, column) ? 1 : -1;
    const std::int32_t d2 =
        std::abs(f - (2 * (s(row, column + 1) + s(row - 1, column + 1) + s(row - 1, column)) - 3));
    if (d1 != d2)
        return d1 < d2 ? 1 : 0;
    // On a tie the diagonal with the smaller height difference is preferred, and equal differences
    // give 0. With differences of 100 along the first diagonal and 10 along the second, the result
    // is 0.
    return std::abs(at(row, column).height - at(row + 1, column + 1).height) <
                   std::abs(at(row + 1, column).height - at(row, column + 1).height)
               ? 1
               : 0;
}

// Tells whether a roofed tile at or below level a has a floor above it. It takes the highest such
// level and looks at the first existing grid over it: with the flag on level 1 and no grid for
// level 2, the corner of level 3 decides.
bool TerrainBuilder::IsCovered(std::int32_t a, std::int32_t row, std::int32_t column) const
{
    std::int32_t roofed = -1;
    for (std::int32_t l = std::min(a, 3); l >= 0; --l) {
        const TerrainLevelGridSet* set = m_gridSets[static_cast<std::size_t>(l)].Get();
        if (set && ((*set->flags)[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] & kTileRoofed)) {
            roofed = l;
            break;
        }
    }
    // Nothing can lie above level 3, so a roofed flag found there does not count.
    if (roofed < 0 || roofed >= 3)
        return false;
    for (std::int32_t l = roofed + 1; l <= 3; ++l)
        if (const TerrainLevelGridSet* set = m_gridSets[static_cast<std::size_t>(l)].Get())
            return (*set->vertices)[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].a.present != 0;
    return false;
}

// Gives connected roof corners of each upper level a common number, by starting a fill at each
// unlabelled candidate. The mask holds one bit per level, so a fill on one level does not block
// another.
void TerrainBuilder::FindRoofRegions()
{
    std::vector<std::uint8_t> mask(256 * 256, 0);
    for (std::int32_t level = 1; level < 4; ++level) {
        TerrainLevelGridSet* set = m_gridSets[static_cast<std::size_t>(level)].Get();
        if (!set)
            continue;
        // Numbering restarts on each level, so a region number identifies a roof only together
        // with its level.
        m_regionCounter = 2;
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (level - 1));
        for (std::int32_t r = 0; r < 65; ++r)
            for (std::int32_t c = 0; c < 65; ++c) {
                const TerrainVertex& vertex = (*set->vertices)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                if (!vertex.a.present || vertex.group != 1 || vertex.region != -1 || (mask[r * 256 + c] & bit))
                    continue;
                // A fill that labels nothing does not use up a number.
                if (FillRoofRegion(level - 1, r, c, mask) > 0)
                    ++m_regionCounter;
            }
    }
}

// Breadth-first fill over the level above a, returning how many corners it labelled. Covered
// corners pass the fill on to their neighbours. Uncovered ones can be labelled as the rim of the
// roof but do not spread, which stops the region at its edge.
std::int32_t TerrainBuilder::FillRoofRegion(std::int32_t a, std::int32_t row, std::int32_t column,
                                            std::vector<std::uint8_t>& mask)
{
    TerrainVertexGrid& vertices = *m_gridSets[static_cast<std::size_t>(a + 1)]->vertices;
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << a);
    std::deque<std::pair<std::int32_t, std::int32_t>> queue{{row, column}};
    std::int32_t labelled = 0;
    while (!queue.empty()) {
        const auto [r, c] = queue.front();
        queue.pop_front();
        const bool covered = IsCovered(a, r, c);
        TerrainVertex& vertex = vertices[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        // A floor shows at the corner: a texture, a visible colour or a shaped tile. Colour-only
        // floors are roofs too.
        bool label = vertex.a.present &&
                     (vertex.a.texture != -1 || vertex.a.IsVisible() || (vertex.shape && !vertex.shape->IsPlain()));
        // A rim corner with at least two covered neighbours belongs to the roof even if its own
        // floor shows nothing, as long as the vertex is present.
        if (!covered) {
            std::int32_t coveredNeighbours = 0;
            const std::int32_t around[4][2] = {{r + 1, c}, {r - 1, c}, {r, c - 1}, {r, c + 1}};
            for (const auto& n : around)
                if (n[0] >= 0 && n[0] < kTerrainGridSize && n[1] >= 0 && n[1] < kTerrainGridSize &&
                    IsCovered(a, n[0], n[1]))
                    ++coveredNeighbours;
            if (coveredNeighbours >= 2)
                label = vertex.a.present;
        }
        if (!label)
            continue;
        vertex.region = m_regionCounter;
        mask[static_cast<std::size_t>(r * 256 + c)] |= bit;
        ++labelled;
        if (!covered)
            continue;
        const std::int32_t next[4][2] = {{r - 1, c}, {r, c + 1}, {r + 1, c}, {r, c - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= 65 || n[1] >= 65)
                continue;
            std::uint8_t& m = mask[static_cast<std::size_t>(n[0] * 256 + n[1])];
            if (m & bit)
                continue;
            // Marked when queued and not when labelled, so a corner reached from several sides
            // enters the queue once.
            m |= bit;
            queue.emplace_back(n[0], n[1]);
        }
    }
    return labelled;
}

// Bilinear height at a world position, using 64-bit products. Grid indices are shifted by one for
// the outer ring and clamped to the grid. The cell size must be a power of two, because the
// fraction is taken with a mask.
std::int32_t TerrainBuilder::SampleHeight(const TerrainHeightGrid& grid, std::int32_t x, std::int32_t z,
                                          std::int32_t cellsPerSide)
{
    const std::int32_t c = (64 / std::max(cellsPerSide, 1)) * 512;
    const std::int32_t last = kTerrainGridSize - 1;
    const std::int32_t r0 = std::min(std::max(x / c + 1, 0), last), r1 = std::min(r0 + 1, last);
    const std::int32_t c0 = std::min(std::max(z / c + 1, 0), last), c1 = std::min(c0 + 1, last);
    // With 64 cells a cell is 512 units wide: x = 1300 lies in grid row 3 with a fraction of 276.
    // Between heights 100 and 200 that gives (236 * 100 + 276 * 200) / 512 = 153.
    const std::int64_t fx = x & (c - 1), fz = z & (c - 1);
    auto g = [&grid](std::int32_t r, std::int32_t col) -> std::int64_t {
        return grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
    };
    const std::int64_t near = ((c - fx) * g(r0, c0) + fx * g(r1, c0)) / c;
    const std::int64_t far = (fx * g(r1, c1) + (c - fx) * g(r0, c1)) / c;
    return static_cast<std::int32_t>(((c - fz) * near + fz * far) / c);
}

// Small horizontal offset for a water vertex, the same each time for the same position and flow.
// Vertices in the first tile or at the far edge of the square get none.
std::pair<float, float> TerrainBuilder::WaterNoise(std::uint32_t x, std::uint32_t z, float flowX, float flowZ)
{
    if (x / 512 == 0 || x / 512 == 64 || z / 512 == 0 || z / 512 == 64)
        return {0.0f, 0.0f};
    const double a = Hash(57u * x + z);
    // The length lies between 0.25 and just under 1, so even the smallest hash gives some offset
    // in still water. The angle uses a second hash with the coordinates swapped.
    const double m = (a - std::floor(a)) * 0.75 + 0.25;
    const double b = Hash(57u * z + x);
    const double u = (b - std::floor(b)) * 6.2831855;
    // Flow damps the noise: a flow of length 1 leaves a quarter of it, and from about 1.33 upwards
    // none remains.
    const float s = 0.75f * std::sqrt(flowX * flowX + flowZ * flowZ);
    const double w = s <= 0.0f ? 1.0 : 1.0 - std::min(s, 1.0f);
    return {static_cast<float>(std::cos(u) * m * w), static_cast<float>(std::sin(u) * m * w)};
}

// Produces the result for the four levels. Decoding and level building are skipped if their data
// is already there. Without an input the work ends ready with no result, while a decoding error
// fails it.
const LoadResult& TerrainBuilder::Run(std::uint32_t)
{
    const TerrainBuildInput* input = GetInput();
    if (!input) {
        m_workResult.Reset();
        return LoadResult::Ready();
    }
    if (m_decoded.size() != input->terrainFiles.size()) {
        m_cellsPerSide = 64;
        m_step = 1;
        if (!DecodeTerrainFiles())
            return LoadResult::Failed();
    }
    // Roof regions are found only after all levels exist, because IsCovered looks both below and
    // above the level being filled.
    if (std::none_of(m_gridSets.begin(), m_gridSets.end(), [](const auto& set) { return static_cast<bool>(set); })) {
        BuildLevels();
        FindRoofRegions();
    }
    auto result = MakeShared<TerrainBuildResult>();
    const std::int32_t tileSize = (64 / static_cast<std::int32_t>(m_cellsPerSide)) * 512;
    for (std::size_t level = 0; level < 4; ++level) {
        const shared_ptr<TerrainLevelGridSet>& set = m_gridSets[level];
        if (!set)
            continue;
        auto out = MakeShared<TerrainLevelResult>();
        shared_ptr<const TerrainMaterialMap> materials = input->levelMaterialMaps[level];
        graphics::TerrainPatch patch(static_cast<std::int32_t>(level), materials, set->vertices,
                                     static_cast<std::int32_t>(m_cellsPerSide), tileSize);
        // Centring fills the origin, which BuildWaterBodies later subtracts so that water heights
        // share the frame of the ground vertices.
        patch.CentreVertices(out->origin);
        out->bounds = patch.GetLocalBounds();
        out->vertices = std::move(patch.GetVertexData());
        out->positionVertices = std::move(patch.GetPositionData());
        // Positions are passed on for level 0 alone, where BuildWaterBodies reads them to find the
        // triangles under water.
        if (level == 0)
            out->positions = std::move(patch.GetPositions());
        out->cellsPerSide = static_cast<std::int32_t>(m_cellsPerSide);
        out->tileSize = tileSize;
        out->batches = std::move(patch.GetBatches());
        out->shadowFlags = patch.GetFlags();
        // The grids are shared with the result, not copied. The vertex grid is not handed over,
        // which lets the destructor give it back to the pool.
        out->heights = set->heights;
        out->flags = set->flags;
        if (level == 0) {
            out->waterSurface = set->waterSurface;
            out->waterFlags = set->waterFlags;
        }
        if (materials)
            for (const auto& [id, entry] : *materials)
                if (entry.value != -1) {
                    out->firstMaterialValue = entry.value;
                    break;
                }
        auto regions = MakeZeroed<TerrainByteGrid>();
        bool anyRegion = false;
        for (std::size_t r = 0; r < kGrid; ++r)
            for (std::size_t c = 0; c < kGrid; ++c) {
                const TerrainVertex& vertex = (*set->vertices)[r][c];
                if (vertex.a.present && vertex.region >= 1) {
                    (*regions)[r][c] = static_cast<std::uint8_t>(vertex.region & 0xFF);
                    anyRegion = true;
                }
            }
        // A level without labelled corners keeps a null grid, so users of the result must check
        // before reading it.
        if (anyRegion)
            out->roofRegions = std::move(regions);
        result->levels[level] = std::move(out);
    }
    // Has to follow the patch of level 0, whose vertices it both reads and recolours.
    if (result->levels[0])
        BuildWaterBodies(*result, *result->levels[0]);
    m_workResult = std::move(result);
    return LoadResult::Ready();
}

// Collects the ground triangles that dip below the water surface and builds a surface mesh for
// each water body they touch. Positions and vertices of level 0 are parallel lists with three
// entries per triangle, so both are addressed by the same index.
void TerrainBuilder::BuildWaterBodies(TerrainBuildResult& result, TerrainLevelResult& level0)
{
    const TerrainBuildInput* input = GetInput();
    const TerrainLevelGridSet& set = *m_gridSets[0];
    // Without a water layer anywhere no triangle can be under water.
    const bool anyWater = std::any_of(set.vertices->begin(), set.vertices->end(), [](const auto& row) {
        return std::any_of(row.begin(), row.end(), [](const TerrainVertex& v) { return v.d.present != 0; });
    });
    if (!anyWater)
        return;
    const TerrainHeightGrid& surfaceGrid = *set.waterSurface;
    const std::int32_t tileSize = level0.tileSize;
    const std::int32_t cells = level0.cellsPerSide;
    std::map<std::int32_t, shared_ptr<WaterBodyMesh>> meshes;
    const std::vector<WaterVolume> noVolumes;
    const std::vector<WaterVolume>& volumes = input->waterVolumes ? *input->waterVolumes : noVolumes;
    // Limits the loop to whole triangles that exist in both lists.
    const std::size_t count = std::min(level0.vertices.size(), level0.positions.size()) / 3 * 3;
    for (std::size_t first = 0; first < count; first += 3) {
        std::int32_t surface[3] = {};
        std::int32_t ground[3] = {};
        std::uint32_t px[3] = {}, pz[3] = {};
        const TerrainLayer* water = nullptr;
        for (int k = 0; k < 3; ++k) {
            const graphics::TerrainFloatPosition& p = level0.positions[first + static_cast<std::size_t>(k)];
            const auto x = static_cast<std::int32_t>(p.x), z = static_cast<std::int32_t>(p.z);
            px[k] = static_cast<std::uint32_t>(std::max(x, 0));
            pz[k] = static_cast<std::uint32_t>(std::max(z, 0));
            ground[k] = static_cast<std::int32_t>(p.y);
            const std::int32_t r = std::clamp(x / tileSize + 1, 0, kTerrainGridSize - 1);
            const std::int32_t c = std::clamp(z / tileSize + 1, 0, kTerrainGridSize - 1);
            const TerrainVertex& corner = (*set.vertices)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            // Only corners with a water layer need their surface before the triangle qualifies.
            if (corner.d.present && !water)
                surface[k] = SampleHeight(surfaceGrid, x, z, cells);
            // The first corner below its water surface qualifies the triangle and supplies the
            // colour for all three vertices.
            if (!water && corner.d.present && p.y < static_cast<float>(surface[k]))
                water = &corner.d;
        }
        if (!water)
            continue;
        // The first pass stops sampling once it has found water and skips corners without a water
        // layer, so all three surface heights are taken again here.
        for (int k = 0; k < 3; ++k) {
            const graphics::TerrainFloatPosition& p = level0.positions[first + static_cast<std::size_t>(k)];
            surface[k] = SampleHeight(surfaceGrid, static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.z), cells);
        }
        // Bodies of the triangle with the mask of the vertices inside each.
        std::vector<std::pair<std::int32_t, std::uint8_t>> bodies;
        // Records which of the three vertices lie in each body: with vertices 0 and 1 in body 7
        // and vertex 2 in body 9, the masks are 3 and 4. The triangle then goes into both meshes.
        auto addBody = [&bodies](std::int32_t id, int k) {
            for (auto& body : bodies)
                if (body.first == id) {
                    body.second = static_cast<std::uint8_t>(body.second | (1u << k));
                    return;
                }
            bodies.emplace_back(id, static_cast<std::uint8_t>(1u << k));
        };
        float flow[3][2] = {};
        std::pair<float, float> offset[3];
        for (int k = 0; k < 3; ++k) {
            bool inAny = false;
            float sumX = 0.0f, sumZ = 0.0f;
            std::int32_t flowing = 0;
            for (const WaterVolume& volume : volumes) {
                if (!graphics::IsPointInWaterBody(volume, px[k], pz[k], 0.0f))
                    continue;
                inAny = true;
                addBody(volume.environmentId, k);
                if (volume.flowX != 0.0f || volume.flowZ != 0.0f) {
                    sumX += volume.flowX;
                    sumZ += volume.flowZ;
                    ++flowing;
                }
            }
            // Outside every volume the vertex belongs to the square's own environment, so each
            // vertex has at least one body.
            if (!inAny)
                addBody(input->environmentId, k);
            const std::uint32_t tx = px[k] / static_cast<std::uint32_t>(tileSize);
            const std::uint32_t tz = pz[k] / static_cast<std::uint32_t>(tileSize);
            // Flow is dropped at the square's edge tiles; elsewhere overlapping flowing volumes
            // are averaged. Still volumes do not weaken the average, because only the flowing ones
            // are counted.
            if (tx == 0 || tx == 64 || tz == 0 || tz == 64 || flowing == 0) {
                sumX = sumZ = 0.0f;
            } else if (flowing >= 2) {
                sumX /= static_cast<float>(flowing);
                sumZ /= static_cast<float>(flowing);
            }
            flow[k][0] = sumX;
            flow[k][1] = sumZ;
            offset[k] = WaterNoise(px[k], pz[k], sumX, sumZ);
        }
        for (const auto& body : bodies) {
            auto& mesh = meshes[body.first];
            if (!mesh) {
                mesh = MakeShared<WaterBodyMesh>();
                mesh->vertices.reserve(level0.vertices.size());
                mesh->indices.reserve(level0.vertices.size());
            }
        }
        float linear[3];
        for (int channel = 0; channel < 3; ++channel) {
            const std::uint32_t value = (water->colour >> (24 - 8 * channel)) & 0xFF;
            // Converts the colour channel to linear light with an exponent of 2.2 and drops the
            // fraction: 128 becomes 55 and 255 stays 255.
            linear[channel] = static_cast<float>(static_cast<std::int32_t>(std::pow(value / 255.0, 2.2) * 255.0));
        }
        for (int k = 0; k < 3; ++k) {
            graphics::TerrainGpuVertex& terrain = level0.vertices[first + static_cast<std::size_t>(k)];
            const std::int32_t depth = surface[k] - ground[k];
            for (const auto& body : bodies) {
                // The check keeps the division below away from zero and leaves ground at or above
                // the surface undarkened. A linear value of 1 at a depth of 8192 halves the
                // channel, and a value of 2 leaves it unchanged.
                if (depth > 0)
                    for (int channel = 0; channel < 3; ++channel) {
                        const float factor = std::min(1.0f, linear[channel] * 4096.0f / static_cast<float>(depth));
                        terrain.colour[channel] = static_cast<std::uint8_t>(static_cast<float>(terrain.colour[channel]) * factor);
                    }
                // Stores half the depth, limited to 127: a depth of 100 gives 50, and corners
                // above the water give 0.
                terrain.pad = static_cast<std::uint16_t>(std::clamp(depth / 2, 0, 127));
                WaterBodyMesh& mesh = *meshes[body.first];
                WaterVertex vertex;
                vertex.x = terrain.position[0];
                // The ground vertices are already centred, so x and z can be copied, but the
                // surface height is in world units and needs the origin taken off.
                vertex.y = Clamp16(static_cast<float>(surface[k]) - level0.origin[1]);
                vertex.z = terrain.position[2];
                vertex.depth = Clamp16(static_cast<float>(depth));
                for (int channel = 0; channel < 3; ++channel)
                    vertex.colour[channel] = static_cast<std::uint8_t>(linear[channel]);
                // A vertex outside this body gets alpha 0, so where two bodies meet inside a
                // triangle each one fades out towards the other.
                vertex.colour[3] = (body.second & (1u << k)) ? static_cast<std::uint8_t>(water->colour & 0xFF) : 0;
                // Each vertex carries the flow and offset of all three corners, scaled to
                // integers, and the corner field tells which of them is its own.
                for (int j = 0; j < 3; ++j) {
                    vertex.flow[2 * j] = static_cast<std::int16_t>(flow[j][0] * 2047.0f);
                    vertex.flow[2 * j + 1] = static_cast<std::int16_t>(flow[j][1] * 2047.0f);
                    vertex.offset[2 * j] = static_cast<std::int8_t>(offset[j].first * 127.0f);
                    vertex.offset[2 * j + 1] = static_cast<std::int8_t>(offset[j].second * 127.0f);
                }
                vertex.corner = static_cast<std::uint8_t>(k);
                // Taken before the vertex is added, so the current size is the index the new
                // vertex will have.
                mesh.indices.push_back(static_cast<std::uint16_t>(mesh.vertices.size()));
                mesh.vertices.push_back(vertex);
                mesh.bodyId = body.first;
                std::copy(std::begin(level0.origin), std::end(level0.origin), mesh.origin);
                mesh.bounds.ExtendPoint({static_cast<float>(vertex.x), static_cast<float>(vertex.y),
                                         static_cast<float>(vertex.z)});
            }
        }
    }
    // The map is ordered by key, so the bodies are returned in ascending id order.
    for (auto& [id, mesh] : meshes)
        result.waterBodies.push_back(std::move(mesh));
}

}  // namespace kor::game
