/*
 * Decides which squares around a focus point should be loaded and moves them forward a step per
 * call. UpdateFocus refreshes the wanted list when the focus enters another cell, requests the
 * listed squares in priority order, releases those outside the wanted rectangle and returns a load
 * percentage. RequestSlot creates a square from the source ChooseSource picks and then updates it;
 * a pending result just means another try at the next call, so UpdateFocus has to be called
 * repeatedly. It also sets m_focusSquare, on which drawing and the near-square walks depend.
 */
#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/world/World.h"

#include <algorithm>
#include <cmath>

namespace kor::game {
namespace {

constexpr float kSquareUnits = 32768.0f;
constexpr float kHalfSquare = 16384.0f;
constexpr float kFocusCellUnits = 4096.0f;

// Floors instead of truncating, so -1 lies in square -1 and not in square 0.
std::int32_t SquareOf(float fine) { return static_cast<std::int32_t>(std::floor(fine / kSquareUnits)); }

}  // namespace

// A setting beyond the table falls back to the first distance.
std::int32_t World::GetDrawDistance() const
{
    return m_drawDistances[m_drawDistanceSetting < kDrawDistanceSettings ? m_drawDistanceSetting : 0];
}

std::uint8_t World::GetDetailLevel(float distance) const { return GetDetailLevelSquared(distance * distance); }

// Returns the first level whose bound lies above the distance, so the bounds have to ascend. A
// distance equal to a bound belongs to the next level.
std::uint8_t World::GetDetailLevelSquared(float squaredDistance) const
{
    // The truncated distance is below a whole-number bound exactly when the distance is; the bounds
    // (at most 2^16) square exactly in floats, so no root is needed.
    for (std::uint8_t level = 0; level < kDrawDistanceSettings; ++level)
        if (squaredDistance < m_squaredDrawDistances[level])
            return level;
    return 5;
}

// Lists the squares within the draw distance, cut to the world's bounds, nearest first. A distance
// of 40000 is 1.22 squares and rounds up to a radius of 2; the radius is at least 1.
void World::BuildWantedList(const math::Vector3& focus)
{
    const auto radius =
        std::max(1, static_cast<std::int32_t>(std::ceil(static_cast<float>(GetDrawDistance()) / kSquareUnits)));
    const std::int32_t fx = SquareOf(focus.x);
    const std::int32_t fz = SquareOf(focus.z);
    m_wantedRect[0] = std::max(m_minX, fx - radius);
    m_wantedRect[1] = std::max(m_minZ, fz - radius);
    m_wantedRect[2] = std::min(m_maxX, fx + radius);
    m_wantedRect[3] = std::min(m_maxZ, fz + radius);
    // Cleared until UpdateFocus has gone through the new list.
    m_allWantedBuilt = 0;
    m_wanted.clear();
    ++m_slotGeneration;
    // The squares a box reaching half a square from the focus touches (truncated toward zero).
    const auto u = static_cast<std::int32_t>((focus.x - kHalfSquare) / kSquareUnits);
    const auto v = static_cast<std::int32_t>((focus.x + kHalfSquare) / kSquareUnits);
    const auto w = static_cast<std::int32_t>((focus.z - kHalfSquare) / kSquareUnits);
    const auto a = static_cast<std::int32_t>((focus.z + kHalfSquare) / kSquareUnits);
    for (std::int32_t x = m_wantedRect[0]; x <= m_wantedRect[2]; ++x) {
        for (std::int32_t z = m_wantedRect[1]; z <= m_wantedRect[3]; ++z) {
            WantedSquare entry{x, z, 0, 0};
            const bool near = (x == u || x == v) && (z == w || z == a);
            // Near squares keep priority 0, which ReadyFraction uses to pick them out. The others
            // get their distance in steps along x and z.
            if (!near)
                entry.priority = static_cast<std::uint32_t>(std::abs(fz - z) + std::abs(fx - x));
            // Squares in the focus row or column get no edge bits. With a rectangle of 48 to 52
            // around (50, 50), square (48, 49) gets kMinX, the corner (48, 48) gets kMinX and
            // kMinZ, and (48, 50) gets none.
            if (z != fz && x != fx) {
                if (z == m_wantedRect[1])
                    entry.edgeBits |= WantedSquare::kMinZ;
                if (z == m_wantedRect[3])
                    entry.edgeBits |= WantedSquare::kMaxZ;
                if (x == m_wantedRect[0])
                    entry.edgeBits |= WantedSquare::kMinX;
                if (x == m_wantedRect[2])
                    entry.edgeBits |= WantedSquare::kMaxX;
            }
            m_wanted.push_back(entry);
        }
    }
    // Stable, so squares of equal priority stay in x, then z order and the same focus gives the
    // same request order.
    std::stable_sort(m_wanted.begin(), m_wanted.end(),
                     [](const WantedSquare& l, const WantedSquare& r) { return l.priority < r.priority; });
}

// Returns 0 to 100 for the progress of the wanted squares. A focus of exactly zero means there is
// none yet: the call returns 0 and leaves squares and list alone. Null loadFlags keep the flags of
// an earlier call.
std::int32_t World::UpdateFocus(bool lastTickOfFrame, const math::Vector3& focus, const std::uint64_t* loadFlags,
                                std::int32_t lightingWait)
{
    m_focusUpdateHandles.clear();
    if (focus.x == 0.0f && focus.y == 0.0f && focus.z == 0.0f)
        return 0;
    // A cell is an eighth of a square wide. The list is renewed per cell and not per square
    // because the near squares already change when the focus crosses the middle of a square.
    const auto cellX = static_cast<std::int32_t>(std::floor(focus.x / kFocusCellUnits));
    const auto cellZ = static_cast<std::int32_t>(std::floor(focus.z / kFocusCellUnits));
    const bool focusChanged = cellX != m_focusCellX || cellZ != m_focusCellZ;
    m_focusCellX = cellX;
    m_focusCellZ = cellZ;
    if (focusChanged || m_rebuildWanted)
        BuildWantedList(focus);

    bool allBuilt = true;
    // Squares ready for the loaded share: built, with a finished terrain and, when lighting is waited
    // for, handed to the light-probe queue. The release pass below touches no wanted square.
    std::size_t ready = 0;
    SquareUpdateArgs args;
    args.focus = focus;
    args.lastTickOfFrame = lastTickOfFrame;
    args.instancedMapSet = m_mapSetKind == 6 || m_mapSetKind == 7;
    const LoadResult* const readyState = &LoadResult::Ready();
    for (const WantedSquare& entry : m_wanted) {
        SquareSlot* slot = FindSlot(entry.x, entry.z);
        if (!slot)
            continue;
        args.edgeBits = entry.edgeBits;
        args.priority = entry.priority;
        const LoadResult& state = RequestSlot(*slot, entry, args, focusChanged, lightingWait);
        slot->SetState(state);
        const MapSquare* square = slot->square.Get();
        // Tracks whether building has ended, a separate question from the ready count below, which
        // also asks for finished terrain and queued lighting.
        if (!square || square->IsStillBuilding())
            allBuilt = false;
        const MapSquareTerrain* terrain = square ? square->GetTerrain() : nullptr;
        // States are compared by address, which works because LoadResult::Ready gives a reference
        // to one shared object.
        if (&state == readyState && terrain && terrain->IsLoadReady() &&
            (lightingWait == 0 || square->AreLightProbesQueued()))
            ++ready;
    }
    m_allWantedBuilt = allBuilt ? 1 : 0;

    const std::int32_t fx = SquareOf(focus.x);
    const std::int32_t fz = SquareOf(focus.z);
    // The focus square moves on only when the new one exists. Until then the previous one stays,
    // so drawing can go on, unless the release pass below drops it.
    if (SquareSlot* slot = FindSlot(fx, fz); slot && slot->square) {
        m_focusSquare = slot->square;
        m_focusSquareX = fx;
        m_focusSquareZ = fz;
    }

    // The wanted rectangle changes only under these conditions, so at other times there is nothing
    // new to release.
    if (focusChanged || m_rebuildWanted) {
        for (std::int32_t x = m_minX; x <= m_maxX; ++x) {
            for (std::int32_t z = m_minZ; z <= m_maxZ; ++z) {
                if (x >= m_wantedRect[0] && x <= m_wantedRect[2] && z >= m_wantedRect[1] && z <= m_wantedRect[3])
                    continue;
                if (SquareSlot* slot = FindSlot(x, z)) {
                    ReleaseSquare(*slot);
                    slot->SetState(LoadResult::Failed());
                }
            }
        }
    }

    // Has to come before ReadyFraction, which reads the flags.
    if (loadFlags)
        m_loadFlags = *loadFlags;
    const float fraction = ReadyFraction(ready, lightingWait);
    // Reset last, because RequestSlot and the release pass above still read it.
    m_rebuildWanted = 0;
    // Truncated, so 0.999 reports 99 and 100 appears only when the fraction reaches 1.
    return static_cast<std::int32_t>(fraction * 100.0f);
}

// Starts from the share of ready squares and lowers it for whatever is still outstanding, noting
// the reason in m_focusStage. An empty wanted list counts as done.
float World::ReadyFraction(std::size_t ready, std::int32_t lightingWait)
{
    m_focusStage = FocusStage::Squares;
    const std::size_t count = m_wanted.size();
    if (count == 0)
        return 1.0f;
    float fraction = static_cast<float>(ready) / static_cast<float>(count);
    const std::size_t backlog = m_renderer->GetLightProbeBacklog();
    if ((m_loadFlags & kLoadProbeBacklog) && lightingWait != 0 && backlog != 0) {
        m_focusStage = FocusStage::Lighting;
        // With 20 of 25 squares ready and a backlog of 5, this gives 0.8 * (1 - 5/25) = 0.64. The
        // cap keeps the result at 75 percent or less while probes are waiting.
        return std::min(0.75f, fraction * (1.0f - static_cast<float>(backlog) / static_cast<float>(count)));
    }

    float weights = 0.0f;
    float progress = 0.0f;
    for (const WantedSquare& entry : m_wanted) {
        if (entry.priority != 0)
            continue;
        const SquareSlot* slot = FindSlot(entry.x, entry.z);
        const MapSquareTerrain* terrain = slot && slot->square ? slot->square->GetTerrain() : nullptr;
        // One near square without finished terrain holds the whole result at 0, however many
        // distant squares are ready.
        if (!terrain || !terrain->IsLoadReady()) {
            m_focusStage = FocusStage::Terrain;
            return 0.0f;
        }
        if (graphics::SceneNode* node = slot->square->GetNode())
            node->AccumulateLoadProgress(weights, progress);
    }
    // Scales by the weighted progress of the near squares: 0.8 with 6 of 12 done becomes 0.4. If
    // nothing has weight, the share stays as it is, which also avoids a division by zero.
    if (weights != 0.0f) {
        if (progress < weights)
            m_focusStage = FocusStage::Scenery;
        fraction *= progress / weights;
    }
    return fraction;
}

const char* World::GetFocusStageName(FocusStage stage)
{
    switch (stage) {
    case FocusStage::Terrain: return "terrain";
    case FocusStage::Lighting: return "lighting";
    case FocusStage::Scenery: return "scenery";
    case FocusStage::Squares: break;
    }
    return "squares";
}

bool World::IsSubstitutable(std::int32_t x, std::int32_t z) const
{
    return m_substitutions && m_substitutions->GetSquares().count(SquarePosition{x, z}) != 0;
}

// An empty pointer means no table could be made. ChooseSource passes a null zone when the square
// has no record.
shared_ptr<SquareChunkTable> World::BuildFromSubstitute(const config::SquareZoneRecord* zone, std::int32_t x,
                                                        std::int32_t z)
{
    shared_ptr<SquareChunkTable> table = SquareChunkTable::Create();
    if (!table || !m_substitutions || !RegionChunkGrid::BuildSquareFromSubstitute(*table, *m_substitutions, zone, x, z))
        return {};
    return table;
}

// Picks where a square's content comes from. A set table means it is put together from chunks, no
// table with noData false means it reads its own data, and noData true means it stays empty. On a
// pending result both outputs are still reset and the caller has to ask again.
const LoadResult& World::ChooseSource(std::int32_t x, std::int32_t z, shared_ptr<SquareChunkTable>& table,
                                      bool& noData)
{
    table.Reset();
    noData = false;
    // The chunk grid wins over substitutions, and the zone record is not consulted.
    if (m_chunkGrid) {
        table = SquareChunkTable::Create();
        if (table)
            RegionChunkGrid::BuildSquare(*table, *m_chunkGrid, m_minX * 8, m_minZ * 8, x, z);
        return LoadResult::Ready();
    }
    if (!m_substitutions) {
        // Neither a chunk map nor a substitution table: the square reads its own data.
        return LoadResult::Ready();
    }
    shared_ptr<config::SquareZoneRecord> zone;
    // Negative coordinates count as failed, since the casts would turn them into huge unsigned
    // values.
    const LoadResult& result = m_context.zones && x >= 0 && z >= 0
                                   ? m_context.zones->GetSquare(zone, static_cast<std::uint32_t>(x),
                                                                static_cast<std::uint32_t>(z))
                                   : LoadResult::Failed();
    if (result.IsPending())
        return result;
    // Without a zone record the square takes its substitute if there is one, and otherwise reads
    // its own data.
    if (result.IsFailed() || !zone) {
        if (IsSubstitutable(x, z))
            table = BuildFromSubstitute(nullptr, x, z);
        return LoadResult::Ready();
    }
    const std::int32_t id = zone->entries[config::SquareZoneRecord::kZones];
    if (id < 0) {
        table = BuildFromSubstitute(zone.Get(), x, z);
        // A negative zone has no data of its own to fall back on, so a failed substitution leaves
        // the square empty.
        noData = !table;
    } else if (id == static_cast<std::int32_t>(m_substitutions->GetKey())) {
        // The map set's own zone: the square loads its own data.
    } else if (IsSubstitutable(x, z)) {
        table = BuildFromSubstitute(zone.Get(), x, z);
    } else {
        // The square belongs to another zone and has no substitute, so it is kept empty instead of
        // showing that zone's data.
        noData = true;
    }
    return LoadResult::Ready();
}

// Does for one square what the loop in UpdateFocus does for the list, but only returns the result;
// the slot's state is not updated.
const LoadResult& World::RequestSquare(const WantedSquare& entry, const math::Vector3& focus, bool focusChanged,
                                       bool lastTickOfFrame, std::int32_t lightingWait)
{
    SquareSlot* slot = FindSlot(entry.x, entry.z);
    if (!slot)
        return LoadResult::Failed();
    SquareUpdateArgs args;
    args.focus = focus;
    args.edgeBits = entry.edgeBits;
    args.priority = entry.priority;
    args.lastTickOfFrame = lastTickOfFrame;
    args.instancedMapSet = m_mapSetKind == 6 || m_mapSetKind == 7;
    return RequestSlot(*slot, entry, args, focusChanged, lightingWait);
}

// Creates or resets the slot's square if needed, then updates it by one step. Pending covers an
// undecided source, a failed allocation and a square that is still working; in the first two cases
// a later call starts over.
const LoadResult& World::RequestSlot(SquareSlot& slot, const WantedSquare& entry, const SquareUpdateArgs& args,
                                     bool focusChanged, std::int32_t lightingWait)
{
    const math::Vector3& focus = args.focus;
    // A square kept as empty has its source chosen again when the focus cell changes, so it is not
    // stuck with the earlier answer.
    if (!slot.square || (slot.square->IsEmptySquare() && focusChanged)) {
        shared_ptr<SquareChunkTable> table;
        bool noData = false;
        if (ChooseSource(entry.x, entry.z, table, noData).IsPending())
            return LoadResult::Pending();
        if (noData && slot.square && !slot.square->IsEmptySquare())
            ReleaseSquare(slot);
        if (!slot.square) {
            graphics::SceneNode* node = graphics::SceneNode::Create(8);
            if (!node)
                return LoadResult::Pending();
            // The square gets a shared reference to the world, which is why it has to be released
            // explicitly before the world can be destroyed.
            shared_ptr<MapSquare> square = ObjectPool<MapSquare>::MakeShared(
                node, shared_ptr<WorldServices>(SharedFromThis()), static_cast<std::uint32_t>(entry.x),
                static_cast<std::uint32_t>(entry.z), std::move(table), m_context.loadStep);
            if (!square) {
                // Nothing owns the node yet, so it has to be destroyed here.
                node->Destroy();
                return LoadResult::Pending();
            }
            slot.square = std::move(square);
            // The scene walks find the square through this owner pointer.
            node->SetOwner(slot.square.Get());
            // Square 50 starts at 1638400 units. Height 0 is common to the squares.
            const math::Vector3 origin{static_cast<float>(entry.x) * kSquareUnits, 0.0f,
                                       static_cast<float>(entry.z) * kSquareUnits};
            if (!(node->localPosition == origin)) {
                node->localPosition = origin;
                node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
            }
            if (graphics::SceneNode* root = m_sceneRoot.GetRoot())
                root->AddChild(node);
        }
        MapSquare& square = *slot.square;
        square.SetSquareDetailStamp(m_squareDisplayOption);
        // A square set up again keeps its old terrain as the previous one, and its probes have to
        // be queued anew for the new terrain.
        if (square.GetTerrain()) {
            square.MoveTerrainToPrevious();
            square.SetLightProbesQueued(false);
        }
        square.SetLoadState(kNothingLoaded);
        square.SetEmptySquare(noData);
    }

    MapSquare& square = *slot.square;
    // A square without a node keeps distance 0 and so gets the finest level.
    float squaredDistance = 0.0f;
    if (graphics::SceneNode* node = square.GetNode()) {
        // Horizontal distance to the square's box (0 inside it).
        const math::AABB& box = node->GetWorldBounds();
        // For a box from 32768 to 65536 and a focus at 30000 the difference is -2768; for a focus
        // inside the range it is 0. The sign vanishes in the square.
        const float dx = focus.x - std::clamp(focus.x, box.min.x, box.max.x);
        const float dz = focus.z - std::clamp(focus.z, box.min.z, box.max.z);
        squaredDistance = dx * dx + dz * dz;
    }
    square.SetTargetLoadState(GetDetailLevelSquared(squaredDistance));
    if (focusChanged || m_rebuildWanted)
        square.SetRefreshWanted(true);

    const std::int32_t working = square.Update(args);

    // Queued once, after the square has finished its work, and only when the caller waits for
    // lighting. The coordinates are narrowed to 8 bits, so they have to lie within 0 to 255.
    if (working == 0 && !square.AreLightProbesQueued() && lightingWait != 0) {
        if (m_renderer->IsLightProbeFeatureOn()) {
            m_renderer->QueueSquareLightProbes(static_cast<std::uint8_t>(entry.x), static_cast<std::uint8_t>(entry.z));
            m_probes.QueueSquare(static_cast<std::uint8_t>(entry.x), static_cast<std::uint8_t>(entry.z));
        }
        // Set even when the feature is off, because UpdateFocus would otherwise not count the
        // square as ready while lighting is waited for.
        square.SetLightProbesQueued(true);
    }
    return working != 0 ? LoadResult::Pending() : LoadResult::Ready();
}

// Unloads the square while it still has its node, then detaches the node and drops the references.
// The slot's state is left to the callers, which set it to failed where the slot stays empty.
void World::ReleaseSquare(SquareSlot& slot)
{
    if (!slot.square)
        return;
    slot.square->Unload();
    if (graphics::SceneNode* node = slot.square->GetNode())
        if (graphics::SceneNode* parent = node->GetParent())
            parent->RemoveChild(node);
    // Compared before the slot is cleared. A focus reference left behind would keep the unloaded
    // square alive and let drawing go on with it.
    if (m_focusSquare == slot.square)
        m_focusSquare.Reset();
    slot.square.Reset();
}

}  // namespace kor::game
