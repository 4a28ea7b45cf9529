/*
 * Builds, draws and answers queries about the ground and water of one map square. ScheduleBuild
 * submits a task to the worker pool and is called again until the task ends; TakeBuildResult then
 * replaces the grids and patches and starts the fade-in. CollectDrawEntries advances fade and
 * light, then submits the patches without the roof regions found hidden. Height and flag grids
 * hold the square's 64 tiles from index 1, with a border around them, so tile coordinates are
 * shifted by one there. Occupancy grids are indexed by the tile itself and survive a rebuild.
 */
#include "game/forgeline5/world/MapSquareTerrain.h"

#include "content/assets/AssetWorkerPool.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/EnvironmentType.h"
#include "game/forgeline5/world/RendererTerrainMaterials.h"
#include "game/forgeline5/world/RoofGrid.h"
#include "game/forgeline5/world/TerrainBuildTask.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/World.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/WaterPatch.h"
#include "graphics/lighting/PointLightIndexEffects.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/view/RenderList.h"
#include "hal/input/MillisecondClock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kor::game {
namespace {

constexpr std::int32_t kTile = 512;

constexpr std::int32_t kEnvironmentType = 76;

// The environment definition of an id while the manager runs; null otherwise or when it has none.
const config::EnvironmentType* FindEnvironment(config::DefinitionManager* definitions, std::int32_t id)
{
    if (!definitions || id < 0 || definitions->GetState() != config::DefinitionManager::kLoaded)
        return nullptr;
    config::DefinitionList* list = definitions->GetList(kEnvironmentType);
    auto* policy = list ? list->GetPolicyOf<config::EnvironmentType>() : nullptr;
    return policy ? policy->Get(id).Get() : nullptr;
}

// Widens the entry to 64 bits so that callers can subtract and compare heights without overflow.
// The indices are not checked and must lie within the grid.
template <class Grid>
std::int64_t At(const Grid& grid, std::int32_t row, std::int32_t column)
{
    return grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

}  // namespace

// An empty pointer that GetHeightGrid can return by reference when a level has no grid.
const shared_ptr<TerrainHeightGrid> MapSquareTerrain::kNoGrid;

MapSquareTerrain::MapSquareTerrain(graphics::SceneNode* node, shared_ptr<WorldServices> world,
                                   const MapSquareTerrainInput& input, TerrainMaterialSide* materials)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::SquareTerrain), -1), m_input(input),
      m_materials(materials), m_clock(&hal::GetSystemMillisecondClock())
{
}

void MapSquareTerrain::SetClock(const hal::MillisecondClock* clock)
{
    // Null goes back to the system clock, so m_clock can be used without a test. A clock passed in
    // is not owned and must outlive its use here.
    m_clock = clock ? clock : &hal::GetSystemMillisecondClock();
}

void MapSquareTerrain::Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&)
{
    const std::uint64_t now = m_clock->NowMilliseconds();
    UpdateFade(now);
    CopySquareLighting(now);
}

// Gives the square's current ambient light to the patches of the lit levels. The result counts
// levels, including those without a patch, and is 0 when there is no patch, no World or no square
// in the slot.
std::int32_t MapSquareTerrain::CopySquareLighting(std::uint64_t nowMs)
{
    if (std::none_of(m_patches.begin(), m_patches.end(), [](const auto& patch) { return patch != nullptr; }))
        return 0;
    auto* world = dynamic_cast<World*>(GetOwnerWorld().Get());
    if (world == nullptr)
        return 0;
    const SquareSlot& slot = world->GetSquareSlot(static_cast<std::int32_t>(m_input.squareX),
                                                  static_cast<std::int32_t>(m_input.squareZ));
    if (!slot.square)
        return 0;
    // Levels up to the visible limit take the light near the focus while the square is loading its
    // detail; elsewhere only the ground level does.
    const std::int32_t limit = GetLevelLimit();
    // A limit of 1 lights levels 0 and 1. The cap keeps the loop within the four patches, and a
    // negative limit lights none.
    const std::int32_t levels = std::min(limit + 1, 4);
    const SquareIrradiance lighting = slot.square->GetLighting().Sample(nowMs);
    graphics::TerrainPatch::LightingRows rows;
    for (std::size_t row = 0; row < rows.size(); ++row)
        rows[row] = {lighting.rows[row][0], lighting.rows[row][1], lighting.rows[row][2], lighting.rows[row][3]};
    for (std::int32_t level = 0; level < levels; ++level)
        if (graphics::TerrainPatch* patch = m_patches[static_cast<std::size_t>(level)].get())
            patch->SetLighting(rows);
    return std::max(levels, 0);
}

std::int32_t MapSquareTerrain::GetLevelLimit() const
{
    WorldServices* services = GetOwnerWorld().Get();
    const auto* world = dynamic_cast<const World*>(services);
    if (world == nullptr)
        return 3;
    return world->GetSquareLevelLimit(static_cast<std::int32_t>(m_input.squareX),
                                      static_cast<std::int32_t>(m_input.squareZ), GetLoadState());
}

// Translates an environment's settings into the water patch's input and gives the patch its own
// copies of the mesh. The body is left unchanged because the terrain goes on using it for its
// bounds.
std::shared_ptr<graphics::WaterPatch> MapSquareTerrain::MakeWaterPatch(const WaterBodyMesh& body,
                                                                       const config::EnvironmentSettings& settings)
{
    graphics::WaterSettingsInput input;
    // The settings' five texture ids: normal maps 0-2 (each with its scale), the foam (with its
    // scale) and the emissive map (with its scale); the two sets of three layer records are the
    // normal-map and macro layers, and the first value the still-water normal strength.
    input.textureIds = {settings.value29, settings.value30, settings.value31, settings.value9, settings.value86};
    input.normalMapScales = {settings.value2, settings.value4, settings.value32};
    input.foamScale = settings.value10;
    input.emissiveScale = settings.value87;
    const auto layer = [](const config::EnvironmentLight& light) {
        graphics::WaterNormalLayer out;
        out.enabled = light.enabled;
        out.weight = light.a;
        out.flowSpeed = light.b;
        out.uvDistortion = light.c;
        out.uvScaleOffset = {light.d[0], light.d[1], light.e[0], light.e[1]};
        out.uvRotationDegrees = light.f;
        out.flowRotationDegrees = light.g;
        return out;
    };
    for (std::size_t i = 0; i < 3; ++i) {
        input.normalLayers[i] = layer(settings.lightsA[i]);
        input.macroLayers[i] = layer(settings.lightsB[i]);
    }
    input.normalMapValue = settings.value82;
    input.extinctionDepths = settings.value97;
    input.opaqueColour = settings.colour98;
    input.visibility = settings.value99;
    input.caustics = {settings.value100, settings.value101, settings.value102, settings.value103,
                      settings.value104, settings.value105, settings.value106, settings.value107};
    std::vector<graphics::WaterGpuVertex> vertices(body.vertices.size());
    // The vertices are copied as raw bytes, so both types need the same field layout as well as
    // the same size. The assertion checks the size alone.
    static_assert(sizeof(graphics::WaterGpuVertex) == sizeof(WaterVertex));
    // An empty vector may have a null data pointer, which must not be given to memcpy even for
    // zero bytes.
    if (!vertices.empty())
        std::memcpy(static_cast<void*>(vertices.data()), body.vertices.data(), vertices.size() * sizeof(WaterVertex));
    std::vector<std::uint16_t> indices = body.indices;
    return std::make_shared<graphics::WaterPatch>(body.bounds, input, std::move(indices), std::move(vertices),
                                                  body.origin);
}

void MapSquareTerrain::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                          graphics::CollectNode*, const graphics::RenderList& list,
                                          graphics::EffectRegistry& registry)
{
    if (!HasDrawableGround())
        return;
    // The fade-in and the square's light follow the clock in every drawn frame, ticked or not.
    const std::uint64_t now = m_clock->NowMilliseconds();
    UpdateFade(now);
    CopySquareLighting(now);
    graphics::TerrainSubmitView view = graphics::TerrainSubmitView::Of(tables, renderer, list, registry);
    view.fade = m_fade;
    view.source = this;
    // The ground lights with its square's point-light grid once the square's lights have one.
    view.findPointLights = [](void*, std::uint32_t key) {
        return graphics::PointLightIndexRegistry::Get().Find(static_cast<std::int32_t>(key)) != nullptr;
    };
    view.pointLightEffect = [](void*, std::uint32_t key) -> graphics::Effect* {
        return graphics::PointLightIndexRegistry::Get().Find(static_cast<std::int32_t>(key));
    };
    RoofRegionView roofView;
    roofView.viewFlags = list.m_flags;
    roofView.visibleLevel = GetLevelLimit();
    if (WorldServices* world = GetOwnerWorld().Get()) {
        roofView.tileFlags = world->GetTileFlagsQuery();
        if (auto* owner = dynamic_cast<World*>(world))
            roofView.roofs = &owner->GetRoofGrid();
    }
    // The patches are square-relative: the square's corner places them in the world.
    math::Matrix4 squareTransform;
    squareTransform.m[3][0] = static_cast<float>(m_input.squareX) * kSquareUnits;
    squareTransform.m[3][2] = static_cast<float>(m_input.squareZ) * kSquareUnits;
    // Derived once the fade, source and light lookups are in place, because the water view starts
    // from the ground's view. Water is submitted ahead of the ground levels.
    const graphics::TerrainSubmitView waterView = graphics::WaterSubmitView(view, renderer);
    for (const WaterPatchRecord& water : m_waterPatches)
        if (water.patch) {
            water.patch->m_modelMatrix = squareTransform;
            water.patch->Submit(waterView);
        }
    for (std::int32_t level = 0; level < 4; ++level) {
        graphics::TerrainPatch* patch = m_patches[static_cast<std::size_t>(level)].get();
        if (patch == nullptr)
            continue;
        patch->m_modelMatrix = squareTransform;
        const VisibleRoofRegions regions = CollectVisibleRoofRegions(*patch, level, roofView);
        // An empty group list alone does not stop the level: it still reaches Submit, and only
        // levelHidden keeps it out.
        if (!regions.levelHidden)
            patch->Submit(view, regions.groups);
    }
}

// Asks each patch whether it can be drawn in this pass. A square without patches is ready.
bool MapSquareTerrain::IsReadyToDraw(std::uint32_t pass, graphics::Renderer& renderer,
                                     graphics::EffectRegistry& registry)
{
    static const graphics::RenderList kNoList;
    const graphics::TerrainSubmitView view = graphics::TerrainSubmitView::Of(nullptr, renderer, kNoList, registry);
    bool ready = true;
    for (const std::unique_ptr<graphics::TerrainPatch>& patch : m_patches)
        if (patch != nullptr && !patch->IsReadyFor(pass, view))
            ready = false;
    return ready;
}

// Moves m_fade from -1 to 0 over kFadeInMs, so half of that time gives -0.5. Once it reaches 0 the
// fade is cleared, and later calls return at once.
void MapSquareTerrain::UpdateFade(std::uint64_t nowMs)
{
    if (!m_fading || m_fade >= 0.0f)
        return;
    // A clock reading before the completion time counts as no time passed; the unsigned
    // subtraction would otherwise wrap and end the fade at once.
    const std::uint64_t elapsed = nowMs > m_completedAt ? nowMs - m_completedAt : 0;
    m_fade = static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(kFadeInMs) - 1.0);
    if (m_fade >= 0.0f)
        ClearFadeIn();
}

MapSquareTerrain::~MapSquareTerrain() = default;

// Visibility outweighs the other terms: the lowest value in view is 0x10006, while the highest out
// of view is 0x10004. A visible square in ring 1 whose target state is above its load state gets
// 0x10008 + 4 - 2 = 0x1000A.
std::int32_t MapSquareTerrain::BuildPriority(bool visible, std::int32_t ring, std::uint8_t targetState,
                                             std::uint8_t loadState)
{
    std::int32_t priority = visible ? 0x10008 : 0x10000;
    if (ring == 0 || ring == 1)
        priority += 4;
    else if (ring == 2 || ring == 3)
        priority += 2;
    if (targetState > loadState)
        priority -= 2;
    return priority;
}

bool MapSquareTerrain::IsBoxInView(const math::Frustum& frustum, const math::AABB& box)
{
    for (const math::Plane& plane : frustum.planes) {
        // Takes, axis by axis, the corner that lies farthest along the plane's normal. If even
        // that corner is behind the plane, the whole box is. For the plane x >= 0, a box from -10
        // to 5 gives 5 and stays. A box can pass all planes and still be slightly outside near a
        // corner of the view, which merely makes the test generous.
        const float farthest = std::max(plane.a * box.min.x, plane.a * box.max.x) +
                               std::max(plane.b * box.min.y, plane.b * box.max.y) +
                               std::max(plane.c * box.min.z, plane.c * box.max.z) + plane.d;
        if (farthest < 0.0f)
            return false;
    }
    return true;
}

// Drives one build and is meant to be called repeatedly. False means that it should be called
// again; true means that the build has ended, with new ground or with a failure.
bool MapSquareTerrain::ScheduleBuild(AssetWorkerPool& pool, std::int32_t ring, config::DefinitionManager* definitions)
{
    if (!m_task) {
        // Squares in the game view's last camera build first; before the first draw, or while the
        // node has no bounds yet, a square counts as visible.
        bool visible = true;
        auto* world = dynamic_cast<World*>(GetOwnerWorld().Get());
        if (const math::Frustum* frustum = world ? world->GetViewFrustum() : nullptr; frustum && m_node)
            visible = IsBoxInView(*frustum, (m_node->GetFlags() & graphics::SceneNode::kHasBounds)
                                                ? m_node->GetWorldBounds()
                                                : math::AABB::Empty());
        MapSquareTerrainInput input = m_input;
        // The task works from its own copy of the input, fixed to the target state of this moment.
        // m_scheduledState keeps that state so that a change during the build can be noticed.
        input.targetLoadState = GetTargetLoadState();
        m_task = MakeShared<TerrainBuildTask>(
            m_materials, BuildPriority(visible, ring, GetTargetLoadState(), GetLoadState()), input);
        m_scheduledState = GetTargetLoadState();
        pool.Submit(m_task);
        return false;
    }
    if (m_task->GetState() != kAssetFinished)
        return false;
    const std::int32_t code = m_task->m_resultCode;
    // A failure drops the ground and still returns true, so the caller does not wait for a build
    // that will not come.
    if (code == kAssetResultFailed) {
        m_task.Reset();
        ReleaseFromWorld();
        UpdateBounds();
        return true;
    }
    // An empty result is discarded and the present ground stays. With no task left, the next call
    // submits a new one.
    if (code == kAssetResultEmpty) {
        m_task.Reset();
        return false;
    }
    // A missing result, or one of another type, becomes null here, which TakeBuildResult handles
    // as flat ground.
    const auto* result = dynamic_cast<const TerrainBuildResult*>(m_task->m_result.Get());
    TakeBuildResult(result, definitions);
    m_task.Reset();
    // The target changed while the task ran. The result is already in use, but returning false
    // lets the next call build for the new target.
    if (GetTargetLoadState() != m_scheduledState)
        return false;
    UpdateBounds();
    return true;
}

// Carries the counts over to a replacing terrain, which otherwise starts without them. Levels that
// have no grid in the previous terrain are left as they are here.
void MapSquareTerrain::CopyOccupancyFrom(const MapSquareTerrain& previous)
{
    for (std::int32_t level = 0; level < 4; ++level)
        if (const OccupancyGrid* grid = previous.FindOccupancyGrid(level))
            GetOccupancyGrid(level) = *grid;
}

void MapSquareTerrain::TakeBuildResult(const TerrainBuildResult* result, config::DefinitionManager* definitions)
{
    m_completedAt = m_clock->NowMilliseconds();
    m_fade = -1.0f;
    m_fading = true;
    // Without a result the existing grids and patches stay, and GetWaterDepth answers 0 from now
    // on.
    if (!result) {
        m_flat = true;
        return;
    }
    // ReleaseFromWorld empties the per-level vectors, so they are sized again before the loop
    // indexes them. Roof regions and water data are not cleared by it and are replaced here.
    ReleaseFromWorld();
    m_levelHeights.assign(4, {});
    m_levelFlags.assign(4, {});
    m_roofRegions.assign(4, {});
    m_waterFlags.Reset();
    m_waterBodies.clear();
    // Levels must be handled from the bottom up, because a level without a result takes its
    // heights from the one below, which may itself have been derived that way.
    for (std::size_t level = 0; level < 4; ++level) {
        const shared_ptr<TerrainLevelResult>& r = result->levels[level];
        if (r) {
            // A level can have heights and flags but no triangles. It then has no geometry and no
            // patch, yet still answers queries from its grids.
            m_levels[level] = r->vertices.empty() ? shared_ptr<TerrainLevelResult>() : r;
            if (!r->vertices.empty()) {
                // The patch takes the streams and draw groups over and sends them to the GPU.
                m_patches[level] = std::make_unique<graphics::TerrainPatch>(
                    static_cast<std::int32_t>(level), r->bounds, std::move(r->vertices), std::move(r->positionVertices),
                    r->cellsPerSide, r->tileSize, std::move(r->batches), r->origin);
                m_patches[level]->SetMaterials(TerrainAtlasSetOf(r->materialSet), r->firstMaterialValue);
                m_patches[level]->StartUpload();
                // The float positions served the build only.
                r->positions = {};
            }
            m_levelHeights[level] = r->heights;
            m_levelFlags[level] = r->flags;
            m_roofRegions[level] = r->roofRegions;
            if (level == 0) {
                m_waterSurface = r->waterSurface;
                m_waterFlags = r->waterFlags;
            }
            continue;
        }
        m_levels[level].Reset();
        m_patches[level].reset();
        if (level == 0)
            continue;
        // A level without ground stands one level step above the level below, inside the square.
        const TerrainHeightGrid* below = level == 1 ? m_waterSurface.Get() : m_levelHeights[level - 1].Get();
        if (!below)
            continue;
        auto synthetic = MakeShared<TerrainHeightGrid>();
        // Entries 1 to 64 are written; the border keeps the values of a new grid.
        for (std::size_t row = 1; row <= 64; ++row)
            for (std::size_t column = 1; column <= 64; ++column)
                (*synthetic)[row][column] = (*below)[row][column] + kTerrainLevelStep;
        m_levelHeights[level] = std::move(synthetic);
    }
    m_waterBodies = result->waterBodies;
    m_waterPatches.clear();
    for (const shared_ptr<WaterBodyMesh>& body : m_waterBodies) {
        if (!body || body->vertices.empty())
            continue;
        // The water body's own definition comes first, then the square's environment. If neither
        // is found, the patch is made from default settings.
        const config::EnvironmentType* environment = FindEnvironment(definitions, body->bodyId);
        if (!environment)
            environment = FindEnvironment(definitions, m_input.environmentId);
        WaterPatchRecord patch;
        patch.mesh = body;
        patch.settings = MakeShared<config::EnvironmentSettings>();
        if (environment) {
            environment->CopyTo(*patch.settings);
            patch.environmentId = environment->GetId();
        }
        patch.patch = MakeWaterPatch(*body, *patch.settings);
        m_waterPatches.push_back(std::move(patch));
    }
}

const shared_ptr<TerrainHeightGrid>& MapSquareTerrain::GetHeightGrid(std::int32_t level) const
{
    // The size test also covers the time before the first build and after a release, when there
    // are no grids.
    if (level < 0 || static_cast<std::size_t>(level) >= m_levelHeights.size())
        return kNoGrid;
    return m_levelHeights[static_cast<std::size_t>(level)];
}

const shared_ptr<TerrainLevelResult>& MapSquareTerrain::GetLevelGeometry(std::int32_t level) const
{
    static const shared_ptr<TerrainLevelResult> none;
    return level >= 0 && level < 4 ? m_levels[static_cast<std::size_t>(level)] : none;
}

graphics::TerrainPatch* MapSquareTerrain::GetPatch(std::int32_t level) const
{
    return level >= 0 && level < 4 ? m_patches[static_cast<std::size_t>(level)].get() : nullptr;
}

// Requires each patch to be uploaded and its material set, if it has one, to be loaded. Levels
// without a patch hold nothing back, so a square without ground counts as ready.
bool MapSquareTerrain::AreMaterialsReady() const
{
    for (std::size_t level = 0; level < 4; ++level) {
        const graphics::TerrainPatch* patch = m_patches[level].get();
        if (!patch)
            continue;
        if (!patch->IsUploadDone())
            return false;
        const TerrainLevelResult* geometry = m_levels[level].Get();
        if (geometry && geometry->materialSet && m_materials && !m_materials->IsSetLoaded(*geometry->materialSet))
            return false;
    }
    return true;
}

bool MapSquareTerrain::HasDrawableGround() const
{
    return !m_hidden && std::any_of(m_patches.begin(), m_patches.end(), [](const auto& patch) { return patch != nullptr; });
}

// Decides which roof regions of a level are submitted. Groups lists the regions to draw, with 0
// for the ground outside any region, and levelHidden is set when every region was hidden. The
// early returns leave levelHidden unset.
VisibleRoofRegions MapSquareTerrain::CollectVisibleRoofRegions(const graphics::TerrainPatch& patch,
                                                               std::int32_t level,
                                                               const RoofRegionView& view) const
{
    VisibleRoofRegions out;
    const std::uint32_t flags = view.viewFlags;
    if (flags & RoofRegionView::kShowsOneLevel) {
        if (level > view.viewLevel && level != 0)
            out.groups.push_back(0);
        return out;
    }
    // Regions are sorted out only if one of the flags 4 and 0x20 is set and neither 1 nor 2 is.
    if (!(flags & (4u | 0x20u)) || (flags & (1u | 2u)))
        return out;
    if (level == 0) {
        out.groups.push_back(0);
        return out;
    }
    const RoofGrid* roofs = view.roofs;
    const bool searching = roofs && roofs->IsEnabled();
    // Tile marks are in use but none is set, so no region can be hidden and the batches need no
    // search.
    if (searching && roofs->GetMarkedCount() <= 0)
        return out;

    const std::int32_t baseX = static_cast<std::int32_t>(m_input.squareX) * 64;
    const std::int32_t baseZ = static_cast<std::int32_t>(m_input.squareZ) * 64;
    bool anyHidden = false;
    for (const auto& [id, batch] : patch.GetBatches()) {
        if (id == 0) {
            out.groups.push_back(0);
            continue;
        }
        bool hidden = false;
        if (batch.triangleCount > 0) {
            const std::int32_t x0 = baseX + batch.minTileX, x1 = baseX + batch.maxTileX;
            const std::int32_t z0 = baseZ + batch.minTileZ, z1 = baseZ + batch.maxTileZ;
            // Under a bridge flag the batch is judged one level lower: on level 2 with a visible
            // limit of 1, it stays visible. The flag is read at the batch's lowest tile corner
            // alone.
            std::int32_t shown = level;
            if (view.tileFlags) {
                const std::int32_t first = view.tileFlags->GetTileFlags(1, x0, z0);
                if (first > 0 && (first & WorldTileFlags::kBridge))
                    --shown;
            }
            if (!searching) {
                hidden = shown > view.visibleLevel;
            } else {
                const TileRectangle& area = roofs->GetRectangle(level);
                // The batch's last tile is inclusive, while first plus extent is one past the end:
                // a rectangle from 10 with extent 4 covers 10 to 13. Batches clear of it skip the
                // tile search.
                const bool overlaps = area.extentX > 0 && area.extentZ > 0 && area.firstX <= x1 &&
                                      x0 < area.firstX + area.extentX && area.firstZ <= z1 &&
                                      z0 < area.firstZ + area.extentZ;
                for (std::int32_t x = x0; overlaps && !hidden && x <= x1; ++x)
                    for (std::int32_t z = z0; !hidden && z <= z1; ++z)
                        hidden = roofs->IsTileHidden(shown, x, z) &&
                                 GetRoofRegion(level, x - baseX, z - baseZ) == id;
            }
        }
        if (hidden)
            anyHidden = true;
        else
            out.groups.push_back(static_cast<std::uint8_t>(id));
    }
    if (anyHidden && out.groups.empty())
        out.levelHidden = true;
    // Adds the ground group unless it is already listed. Looking at the first entry is enough only
    // because region 0, when present, is expected ahead of the others.
    if (!out.groups.empty() && out.groups.front() != 0)
        out.groups.push_back(0);
    return out;
}

const LoadResult& MapSquareTerrain::GetGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t x,
                                                    std::int32_t z, bool useWaterSurface, std::int32_t occupancyType)
{
    return ReadGroundHeight(out, level, x, z, useWaterSurface, occupancyType);
}

// Gives the water surface's height above the level's ground at a point. The result is -1 for a
// level without an entry, and 0 for flat ground, missing grids or a point that TileCorners
// rejects.
std::int32_t MapSquareTerrain::GetWaterDepth(std::int32_t level, std::int32_t x, std::int32_t z) const
{
    if (m_flat)
        return 0;
    if (level < 0 || static_cast<std::size_t>(level) >= m_levelHeights.size())
        return -1;
    const TerrainHeightGrid* ground = m_levelHeights[static_cast<std::size_t>(level)].Get();
    const TerrainHeightGrid* surface = m_waterSurface.Get();
    std::int32_t row, column, fx, fz;
    if (!ground || !surface || !TileCorners(x, z, row, column, fx, fz))
        return 0;
    // The difference is taken at each corner and then blended, so the depth varies smoothly across
    // a tile. A surface 300 over ground 100 gives 200.
    auto depth = [&](std::int32_t r, std::int32_t c) { return At(*surface, r, c) - At(*ground, r, c); };
    return Bilinear(row, column, fx, fz, depth);
}

// Finds the water height at the flat water corner nearest to the given grid position. It scans all
// 64 by 64 corners and returns kNoTileValue when none is flat or the water grids are missing.
std::int32_t MapSquareTerrain::GetTileValue(std::int32_t row, std::int32_t column) const
{
    if (!m_waterSurface || !m_waterFlags)
        return kNoTileValue;
    const TerrainHeightGrid& surface = *m_waterSurface;
    const TerrainByteGrid& flags = *m_waterFlags;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    std::int32_t value = kNoTileValue;
    for (std::int32_t r = 1; r <= 64; ++r)
        for (std::int32_t c = 1; c <= 64; ++c) {
            const std::int64_t height = At(surface, r, c);
            bool flat = true;
            // A corner counts as flat when it and its three neighbours towards lower indices are
            // flagged and equally high. Starting the scan at 1 keeps those neighbours within the
            // grid.
            for (const auto& [dr, dc] : {std::pair{-1, -1}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{0, 0}})
                flat = flat && At(flags, r + dr, c + dc) != 0 && At(surface, r + dr, c + dc) == height;
            if (!flat)
                continue;
            const std::int64_t dr = row - r, dc = column - c;
            // Squared distance is enough for ordering: 3 rows and 4 columns away gives 25. On a
            // tie the corner scanned first is kept.
            const std::int64_t distance = dr * dr + dc * dc;
            if (distance < best) {
                best = distance;
                value = static_cast<std::int32_t>(height);
            }
        }
    return value;
}

std::int32_t MapSquareTerrain::ReadLevelByteGrid(const std::vector<shared_ptr<TerrainByteGrid>>& grids,
                                                 std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    if (level < 0 || static_cast<std::size_t>(level) >= grids.size())
        return -1;
    const TerrainByteGrid* grid = grids[static_cast<std::size_t>(level)].Get();
    // Tile -1 is accepted and reads the border at index 0. The addition is 64-bit so that the
    // largest tile number cannot overflow.
    const std::int64_t row = static_cast<std::int64_t>(tileX) + 1, column = static_cast<std::int64_t>(tileZ) + 1;
    if (!grid || row < 0 || column < 0 || row >= kTerrainGridSize || column >= kTerrainGridSize)
        return -1;
    return (*grid)[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// Copies a run of count flags along z into out, which must have room for them. Tiles outside the
// square give 0, not the border's values. If the level has no flags, out is left untouched.
bool MapSquareTerrain::CopyTileFlags(std::int32_t* out, std::int32_t level, std::int32_t tileX, std::int32_t tileZ,
                                     std::int32_t count) const
{
    if (level < 0 || static_cast<std::size_t>(level) >= m_levelFlags.size() || !m_levelFlags[level])
        return false;
    const TerrainByteGrid& grid = *m_levelFlags[static_cast<std::size_t>(level)];
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t z = tileZ + i;
        const bool inside = tileX >= 0 && tileX < 64 && z >= 0 && z < 64;
        out[i] = inside ? At(grid, tileX + 1, z + 1) : 0;
    }
    return true;
}

// Creates the level's grid on first use with value-initialised cells. The level is not checked and
// must be 0 to 3; FindOccupancyGrid is the query that accepts any level and creates nothing.
OccupancyGrid& MapSquareTerrain::GetOccupancyGrid(std::int32_t level)
{
    std::unique_ptr<OccupancyGrid>& grid = m_occupancy[static_cast<std::size_t>(level)];
    if (!grid)
        grid = std::make_unique<OccupancyGrid>();
    return *grid;
}

const OccupancyGrid* MapSquareTerrain::FindOccupancyGrid(std::int32_t level) const
{
    return static_cast<std::uint32_t>(level) < 4 ? m_occupancy[static_cast<std::size_t>(level)].get() : nullptr;
}

std::int32_t MapSquareTerrain::GetOccupancyHeight(std::int32_t level, std::int32_t tileX, std::int32_t tileZ,
                                                  std::int32_t type) const
{
    const OccupancyGrid* grid = FindOccupancyGrid(level);
    if (!grid)
        return 0;
    // Positions outside the square read the nearest edge tile, so tileX 70 uses column 63.
    const OccupancyCell& cell = (*grid)[static_cast<std::size_t>(std::clamp(tileX, 0, 63))]
                                       [static_cast<std::size_t>(std::clamp(tileZ, 0, 63))];
    if (type == 1)
        return cell.first;
    // Type 2 takes the larger of the two counts: 3 and 5 give 5. Types other than 1 and 2 give 0.
    if (type == 2)
        return std::max(cell.first, cell.second);
    return 0;
}

// Drops the ground's geometry, patches, heights and flags. Occupancy is left alone because
// TakeBuildResult calls this during a rebuild and the counts must survive it. With the patches
// gone, HasDrawableGround is false and CollectDrawEntries submits nothing, water included.
void MapSquareTerrain::ReleaseFromWorld()
{
    for (auto& level : m_levels)
        level.Reset();
    for (auto& patch : m_patches)
        patch.reset();
    m_levelHeights.clear();
    m_waterSurface.Reset();
    m_levelFlags.clear();
}

// Joins the boxes of ground levels and water bodies and passes the result to the node. It has to
// run after the geometry changes, since ScheduleBuild takes the square's visibility from the
// node's bounds.
void MapSquareTerrain::UpdateBounds()
{
    math::AABB box = math::AABB::Empty();
    for (const auto& level : m_levels)
        if (level && !level->bounds.IsEmpty()) {
            // Bounds are relative to each mesh's own origin, which is added before they are
            // joined. The two opposite corners are enough for an axis-aligned box.
            const math::Vector3 origin{level->origin[0], level->origin[1], level->origin[2]};
            box.ExtendPoint(level->bounds.min + origin);
            box.ExtendPoint(level->bounds.max + origin);
        }
    for (const auto& body : m_waterBodies)
        if (body && !body->bounds.IsEmpty()) {
            const math::Vector3 origin{body->origin[0], body->origin[1], body->origin[2]};
            box.ExtendPoint(body->bounds.min + origin);
            box.ExtendPoint(body->bounds.max + origin);
        }
    m_bounds = box;
    if (!m_node)
        return;
    if (!box.IsEmpty()) {
        m_node->SetLocalBounds(box);
        m_node->NotifyListeners();
        m_node->MarkDirtyRecursive(graphics::SceneNode::kWorldBoxStale);
    } else {
        m_node->ClearLocalBounds();
        m_node->NotifyListeners();
    }
}

}  // namespace kor::game
