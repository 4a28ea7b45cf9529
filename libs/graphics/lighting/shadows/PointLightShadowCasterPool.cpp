/*
 * Sizes a square depth atlas, divides it into cells and leases shadow casters whose face tiles are
 * placed in it. Init fixes the sizes, then builds the allocator, the caster set and the targets;
 * Lease takes tiles for every level before it takes a free index, and Release gives both back. A
 * caster is a pointer into the current set, so replaced sets are put aside rather than destroyed,
 * and a release is checked against the current set before it touches anything. The leasing calls
 * share one mutex.
 */
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"

#include "hal/render/RenderStates.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kShadowAtlasTexture2D = 0x0DE1;
// The sampler table's row of linear filtering with depth comparison.
constexpr std::uint32_t kShadowAtlasCompareFilter = 16;
constexpr std::uint16_t kShadowAtlasLessEqual = 0x0203;
constexpr std::uint8_t kShadowTileTag = 1;

}  // namespace

// Sizes come from the allocator's records, not from the cells, so the tiles must already be
// allocated: a cell without a record gets size 0 and an empty rectangle. With 128-pixel cells in a
// 4096 atlas, a 512 tile at column 4, row 0 has viewport (512, 0, 512, 512) and rectangle (0.125,
// 0, 0.25, 0.125).
PointLightFaceTiles PointLightFaceTiles::Build(const render::AtlasAllocator& atlas,
                                               const std::array<PointLightFaceCell, 6>& cells)
{
    PointLightFaceTiles tiles;
    tiles.faceCells = cells;
    const std::uint32_t cellSize = atlas.GetLayout().cellSize;
    const auto atlasSide = static_cast<float>(atlas.GetGridSide() * cellSize);
    const auto sizeAt = [&atlas](const PointLightFaceCell& cell) -> std::uint32_t {
        const std::optional<render::AtlasAllocation> found = atlas.FindAt(cell.column, cell.row);
        return found ? found->size : 0u;
    };
    // The first face stands for all six here, as Lease places the faces of one level with equal
    // sides.
    tiles.tileWidth = tiles.tileHeight = sizeAt(cells[0]);
    tiles.tileScale = {static_cast<float>(tiles.tileWidth) / atlasSide, static_cast<float>(tiles.tileHeight) / atlasSide,
                       1.0f / atlasSide, 1.0f / atlasSide};
    for (std::size_t face = 0; face < 6; ++face) {
        const std::uint32_t size = sizeAt(cells[face]);
        const auto x = static_cast<std::int32_t>(cellSize * cells[face].column);
        const auto y = static_cast<std::int32_t>(cellSize * cells[face].row);
        tiles.faceViewports[face] = {x, y, static_cast<std::int32_t>(size), static_cast<std::int32_t>(size)};
        const float u = static_cast<float>(x) / atlasSide;
        const float v = static_cast<float>(y) / atlasSide;
        const float extent = static_cast<float>(size) / atlasSide;
        tiles.faceRects[face] = {u, v, extent + u, extent + v};
    }
    return tiles;
}

// The smallest level sets the cell, and larger tiles count as squares of cells. Four casters,
// three levels and 512-pixel tiles give 128-pixel cells and 4 * 6 * (16 + 4 + 1) = 504 cells; the
// root rounds up to 23, the grid side to 32 and the atlas side to 4096.
PointLightShadowCasterPool::AtlasSize PointLightShadowCasterPool::ComputeAtlasSize(
    const PointLightShadowSettings& settings)
{
    AtlasSize size;
    const std::uint32_t count = settings.casterCount;
    const std::uint32_t levels = settings.levelCount;
    const std::uint32_t tile = settings.tileSize;
    // The zero test comes before the shift because levels - 1 would wrap, and the limit of 16
    // keeps the shift below the width of the type.
    if (count == 0 || levels == 0 || levels > 16 || (tile >> (levels - 1)) == 0)
        return size;
    size.cellSize = tile >> (levels - 1);
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t side = (tile >> level) / size.cellSize;
        size.cells += count * 6u * side * side;
    }
    const auto root = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(size.cells))));
    size.gridSide = std::bit_ceil(root);
    size.atlasSide = size.gridSide * size.cellSize;
    return size;
}

std::int32_t PointLightShadowCasterPool::DepthFormatOf(std::uint32_t depthBits)
{
    switch (depthBits) {
    case 16: return render::TextureFormat_D16;
    case 24: return render::TextureFormat_D24;
    case 32: return render::TextureFormat_D32F;
    default: return render::TextureFormat_None;
    }
}

PointLightShadowCasterPool::PointLightShadowCasterPool(render::RenderTargetPool* targets) : m_targets(targets) {}

PointLightShadowCasterPool::~PointLightShadowCasterPool()
{
    ReleaseResources();
}

bool PointLightShadowCasterPool::Init(const PointLightShadowSettings& requested)
{
    PointLightShadowSettings settings = requested;
    // Clamped before the sizing, so the atlas, the set and the free indices all follow the same
    // count.
    settings.casterCount = std::min(settings.casterCount, kMaxCasters);
    const AtlasSize size = ComputeAtlasSize(settings);
    if (size.gridSide == 0)
        return false;
    render::AtlasLayout layout;
    layout.cellSize = size.cellSize;
    layout.gridSide = size.gridSide;
    // Moved aside, not destroyed, like the caster set below.
    if (m_allocator)
        m_forgottenAllocators.push_back(std::move(m_allocator));
    m_allocator = std::make_unique<render::AtlasAllocator>(layout, true, false);
    if (m_set)
        m_forgotten.push_back(std::move(m_set));
    m_set = std::make_unique<CasterSet>();
    // The vector keeps this size for the life of the set: leased pointers and m_active point at
    // its elements, and growing it would move them.
    m_set->casters.resize(settings.casterCount);
    m_set->live.assign(settings.casterCount, 0);
    m_active.clear();
    m_active.reserve(settings.casterCount);
    m_freeIndices.clear();
    m_freeIndices.reserve(settings.casterCount);
    for (std::uint64_t i = 0; i < settings.casterCount; ++i)
        m_freeIndices.push_back(i);
    m_size = size;
    if (!CreateAtlasTargets(settings.depthBits)) {
        ReleaseResources();
        return false;
    }
    // Stored only once the targets exist; Lease takes its level count and tile side from here, so
    // they match the atlas just built.
    m_settings = settings;
    return true;
}

// Works from any state, including a second call or a half-finished Init, because each part is
// tested before use. With m_set empty, OwnsLive refuses casters still held by lights, so their
// late release cannot reach a newer allocator.
void PointLightShadowCasterPool::ReleaseResources()
{
    ReleaseTargets();
    if (m_allocator)
        m_allocator->Reset();
    m_freeIndices.clear();
    m_active.clear();
    if (m_allocator)
        m_forgottenAllocators.push_back(std::move(m_allocator));
    if (m_set)
        m_forgotten.push_back(std::move(m_set));
}

void PointLightShadowCasterPool::ReleaseTargets()
{
    if (m_targets != nullptr) {
        if (m_atlas)
            m_targets->Release(m_atlas);
        if (m_downsampled)
            m_targets->Release(m_downsampled);
    }
    m_atlas = {};
    m_downsampled = {};
}

// Both targets or neither: if one is missing, the other goes back to the target pool and the
// allocator is emptied.
bool PointLightShadowCasterPool::CreateAtlasTargets(std::uint32_t depthBits)
{
    // Without a target pool (no renderer) only the bookkeeping is kept.
    if (m_targets == nullptr)
        return true;
    render::TextureDesc depth;
    depth.width = depth.height = static_cast<std::int32_t>(m_size.atlasSide);
    depth.depth = 1;
    depth.samples = 1;
    depth.mipLevels = 1;
    depth.format = DepthFormatOf(depthBits);
    depth.renderTargetAttachment = 1;
    m_atlas = AcquireAtlasTarget(depth, "PointLightShadowMapAtlas");
    if (m_atlas) {
        // The companion shares the description except for its side, which does not depend on the
        // atlas size.
        depth.width = depth.height = kDownsampledSide;
        m_downsampled = AcquireAtlasTarget(depth, "DownsampledPointLightShadowMapAtlas");
    }
    if (m_atlas && m_downsampled)
        return true;
    ReleaseTargets();
    if (m_allocator)
        m_allocator->Reset();
    return false;
}

kor::shared_ptr<render::RenderTarget_OGL> PointLightShadowCasterPool::AcquireAtlasTarget(
    const render::TextureDesc& depth, const char* name)
{
    kor::shared_ptr<render::RenderTarget_OGL> target =
        m_targets->Acquire(name, kShadowAtlasTexture2D, nullptr, 0, depth, 1, true);
    if (target) {
        if (render::Texture_OGL* texture = target->GetDepthStencilTexture()) {
            render::SamplerState sampler;
            // Depth comparison belongs to the texture's sampler state, so a lookup yields the
            // result of a less-or-equal test instead of the stored depth.
            sampler.filter = kShadowAtlasCompareFilter;
            sampler.compareFunc = kShadowAtlasLessEqual;
            texture->SetSamplerState(sampler, false);
        }
    }
    return target;
}

// Lease calls this with the mutex held, so an override must not call back into the pool's locking
// methods.
render::AtlasPosition PointLightShadowCasterPool::FindTileSpace(std::uint32_t size)
{
    return m_allocator->FindFreeSpace(size);
}

// All levels are placed up front, so a later change of level needs no allocation. Three levels
// take 18 tiles, the largest first.
PointLightShadowCaster* PointLightShadowCasterPool::Lease()
{
    std::lock_guard lock(m_mutex);
    if (!m_set || !m_allocator || m_freeIndices.empty())
        return nullptr;
    const std::uint32_t levels = m_settings.levelCount;
    std::vector<render::AtlasPosition> placed;
    placed.reserve(levels * 6u);
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t side = m_settings.tileSize >> level;
        for (int face = 0; face < 6; ++face) {
            const render::AtlasPosition position = FindTileSpace(side);
            const bool valid = position.column != 0xFFFF && position.row != 0xFFFF && position.size != 0;
            if (!valid || !m_allocator->Allocate(kShadowTileTag, 0, side, position)) {
                // The free index has not been taken yet, so freeing the tiles restores the pool
                // completely.
                for (const render::AtlasPosition& done : placed)
                    m_allocator->Free(done);
                return nullptr;
            }
            placed.push_back(position);
        }
    }
    const std::uint64_t index = m_freeIndices.back();
    m_freeIndices.pop_back();
    PointLightShadowCaster& caster = m_set->casters[index];
    // Wipes what the previous holder left, including its light's block; the level returns to -1
    // until one is selected.
    caster = PointLightShadowCaster{};
    caster.pool = this;
    caster.index = static_cast<std::int32_t>(index);
    caster.levelCount = static_cast<std::int32_t>(levels);
    caster.faceTiles.reserve(levels);
    for (std::uint32_t level = 0; level < levels; ++level) {
        std::array<PointLightFaceCell, 6> cells;
        for (std::size_t face = 0; face < 6; ++face) {
            // Same order as the placement loops: level 1, face 2 is entry 8.
            const render::AtlasPosition& p = placed[level * 6u + face];
            cells[face] = {p.column, p.row, p.size};
        }
        caster.faceTiles.push_back(PointLightFaceTiles::Build(*m_allocator, cells));
    }
    // Cleared stamps are zero, not the redraw value, so they are set explicitly for the new tiles.
    caster.ForceRedraw();
    m_set->live[index] = 1;
    m_active.push_back(&caster);
    return &caster;
}

// Called under the mutex. The address comparison tells sets apart: a caster of a forgotten set can
// carry this pool and a valid index, yet it is not the element at that index now. The live flag
// stops a second release from freeing tiles that may belong to another caster.
bool PointLightShadowCasterPool::OwnsLive(const PointLightShadowCaster* caster) const
{
    if (caster == nullptr || !m_set || caster->pool != this || caster->index < 0)
        return false;
    const auto index = static_cast<std::size_t>(caster->index);
    return index < m_set->casters.size() && &m_set->casters[index] == caster && m_set->live[index] != 0;
}

void PointLightShadowCasterPool::Release(PointLightShadowCaster* caster)
{
    std::lock_guard lock(m_mutex);
    if (!OwnsLive(caster))
        return;
    // The cells keep the column, row and size they were allocated with, and every level is freed,
    // not just the one in use.
    for (const PointLightFaceTiles& tiles : caster->faceTiles)
        for (const PointLightFaceCell& cell : tiles.faceCells)
            m_allocator->Free({cell.column, cell.row, cell.size});
    const auto index = static_cast<std::size_t>(caster->index);
    m_freeIndices.push_back(index);
    std::erase(m_active, caster);
    m_set->live[index] = 0;
    // After this GetLevelTiles returns null, so a stale holder finds no tiles to draw into.
    caster->faceTiles.clear();
    caster->level = -1;
}

// The clamped count of the current set, or 0 before Init and after ReleaseResources.
std::int32_t PointLightShadowCasterPool::GetCap() const
{
    std::lock_guard lock(m_mutex);
    return m_set ? static_cast<std::int32_t>(m_set->casters.size()) : 0;
}

std::int32_t PointLightShadowCasterPool::GetLeasedCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::int32_t>(m_active.size());
}

}  // namespace kor::graphics
