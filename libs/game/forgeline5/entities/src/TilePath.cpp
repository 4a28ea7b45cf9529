/*
 * Turns tile path messages into rows of bobbing tile models in the scene, one marker per slot. A
 * message is decoded into corner points, the marker expands these into single tiles, and its
 * Update then finds their ground heights and builds one scene node per tile once the model has
 * loaded. Model loading is asked for again on each Tick, and heights on each Update, until they
 * succeed. The tiles hold plain pointers to their point in the marker's list and to the bob value
 * of the slots, so both must outlive them and the list must not move while tiles exist.
 */
#include "game/forgeline5/entities/TilePath.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/PlacedNode.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <cmath>
#include <string>

namespace kor::game {

using graphics::SceneNode;

namespace {

// Fine units along one tile side; the centre of tile 3 is at 3 * 512 + 256 = 1792.
constexpr std::int32_t kTileFine = 512;

std::int32_t StepToward(std::int32_t from, std::int32_t to) { return from < to ? 1 : (from > to ? -1 : 0); }

}  // namespace

// Both point and bob are borrowed and read again on each Update.
TilePathTile::TilePathTile(SceneNode* node, shared_ptr<WorldServices> world, shared_ptr<TilePathModel> model,
                           const math::Vector3* point, const float* bob)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::TilePathTile), 0),
      m_model(std::move(model)),
      m_point(point),
      m_bob(bob)
{
}

void TilePathTile::Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&)
{
    // Reading through the pointers means a height resolved after the tile was built, or a new bob
    // value, shows without any call to the tile.
    SetPosition({m_point->x, m_point->y + *m_bob, m_point->z});
    if (m_model)
        GiveNodeBounds(m_node, m_model->GetLocalBounds());
}

void TilePathTile::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                      graphics::CollectNode*, const graphics::RenderList& list,
                                      graphics::EffectRegistry& registry)
{
    if (m_model && m_node)
        m_model->Submit(m_node->GetWorldTransform(), tables, renderer, list, registry);
}

TilePathMarker::TilePathMarker(TilePathEnvironment& environment, SceneNode* node, shared_ptr<WorldServices> world,
                               std::int32_t level, const float* bob)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::TilePathMarker), level),
      m_environment(&environment),
      m_bob(bob)
{
}

// The tiles go first: their nodes hang under the marker's.
TilePathMarker::~TilePathMarker()
{
    m_model.Reset();
    m_tiles.clear();
}

// Walks from corner to corner, moving at most one tile per axis each step, so diagonals come first
// and the straight rest after. The first point is only the start and gets no tile: (0,0), (3,1)
// gives (1,1), (2,1), (3,1), and a single point gives none.
void TilePathMarker::SetPath(std::int32_t id, const std::vector<TilePoint>& points)
{
    m_tiles.clear();
    m_tilesBuilt = false;
    // The model depends on the id alone, so new points under the same id keep the loaded one.
    if (id != m_pathId) {
        m_model.Reset();
        m_pathId = id;
    }
    m_heightsKnown = true;
    if (points.empty())
        return;
    TilePoint at = points.front();
    for (const TilePoint& point : points) {
        while (!(at == point)) {
            // A path longer than the limit is cut here and keeps the tiles made so far.
            if (m_tiles.size() == kMaxTiles)
                return;
            at.x += StepToward(at.x, point.x);
            at.z += StepToward(at.z, point.z);
            PathTile& tile = m_tiles.emplace_back();
            // The -1 height marks the tile as unresolved, since ResolveHeight takes only values
            // above 0 as known.
            tile.point = {static_cast<float>(at.x * kTileFine + kTileFine / 2), -1.0f,
                          static_cast<float>(at.z * kTileFine + kTileFine / 2)};
            if (!ResolveHeight(tile))
                m_heightsKnown = false;
        }
    }
}

bool TilePathMarker::ResolveHeight(PathTile& tile)
{
    // A height of exactly 0 counts as not known yet and is asked again.
    if (tile.point.y > 0.0f)
        return true;
    const WorldGroundQuery* ground = m_environment->GetGroundQuery();
    if (!ground)
        return false;
    const auto x = static_cast<std::int32_t>(tile.point.x);
    const auto z = static_cast<std::int32_t>(tile.point.z);
    std::int32_t level = m_level;
    const WorldTileFlags* flags = m_environment->GetTileFlags();
    // The bridge flag is looked up on level 1 whatever the marker's level, and lifts the height
    // query by one level. Level 3 is never raised.
    if (level < 3 && flags) {
        // -1 (outside the world) carries no bits.
        const std::int32_t bits = flags->GetTileFlags(1, x / kTileFine, z / kTileFine);
        if (bits != -1 && (bits & WorldTileFlags::kBridge) != 0)
            ++level;
    }
    std::int32_t height = 0;
    // While the answer is pending the old height stays, so the next sweep asks for this tile
    // again.
    if (ground->GetGroundHeight(height, level, x, z, 0, 0).IsPending())
        return false;
    tile.point.y = static_cast<float>(height);
    return true;
}

// Can be called repeatedly: once the model is held it returns at once, and until then each call
// tries again.
const LoadResult& TilePathMarker::LoadModel()
{
    if (m_model)
        return LoadResult::Ready();
    if (!m_environment->CanDecodeModels())
        return LoadResult::Pending();
    // Makes the next Update go over the tile heights again.
    m_heightsKnown = false;
    return m_environment->LoadPathModel(m_pathId, m_model);
}

void TilePathMarker::Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&)
{
    if (!m_heightsKnown) {
        bool all = true;
        for (PathTile& tile : m_tiles) {
            if (!ResolveHeight(tile)) {
                all = false;
                // One failed tile ends the sweep for this update. The next one starts from the
                // front, where tiles with a positive height pass without a query.
                break;
            }
        }
        m_heightsKnown = all;
    }
    // Building waits for the model but not for the heights, because the tiles read their point by
    // pointer.
    if (m_tilesBuilt || !m_model || !m_node)
        return;
    for (PathTile& tile : m_tiles) {
        shared_ptr<WorldServices> world = m_environment->GetCurrentWorld();
        if (!world)
            return;
        // An earlier attempt may have stopped partway, as m_tilesBuilt is set only after the whole
        // loop. Tiles it made are kept and the rest are added.
        if (tile.tile)
            continue;
        SceneNode* node = SceneNode::Create(0);
        if (!node)
            return;
        // Without a copy of its own the tile shares the marker's model.
        shared_ptr<TilePathModel> own = m_model->CopyForTile();
        tile.tile = ObjectPool<TilePathTile>::MakeShared(node, std::move(world), own ? std::move(own) : m_model,
                                                         &tile.point, m_bob);
        if (!tile.tile) {
            // The node has no owner or parent at this point, so it has to be destroyed here.
            node->Destroy();
            return;
        }
        node->SetOwner(tile.tile.Get());
        m_node->AddChild(node);
        tile.tile->SetPosition(tile.point);
    }
    m_tilesBuilt = true;
}

// Takes the marker's node out of the scene but leaves the marker alive; Remove calls this just
// before destroying it.
void TilePathMarker::ReleaseFromWorld()
{
    m_model.Reset();
    if (!m_node)
        return;
    if (SceneNode* parent = m_node->GetParent())
        parent->RemoveChild(m_node);
    m_node->MarkDirtyRecursive(SceneNode::kAllChanged);
}

TilePathSlots::~TilePathSlots()
{
    for (auto& path : m_paths)
        path.reset();
}

// Reads the slot byte and the path id, where -1 empties the slot. A slot beyond the range is
// ignored without reading the rest.
TilePathSlots::MessageResult TilePathSlots::HandleMessage(io::ByteReader& message)
{
    const std::int32_t slot = message.ReadUInt8();
    const std::int32_t id = message.ReadBigSmartOrNone();
    if (message.HasFailed()) {
        m_lastError = "tile path message: " + std::to_string(message.Size()) + " bytes hold no slot and path id";
        return MessageResult::kMalformed;
    }
    if (slot >= kSlots)
        return MessageResult::kDone;
    if (id == -1) {
        Remove(slot);
        return MessageResult::kDone;
    }
    return SetFromMessage(message, slot, id);
}

TilePathSlots::MessageResult TilePathSlots::SetFromMessage(io::ByteReader& body, std::int32_t slot, std::int32_t id)
{
    if (slot < 0 || slot >= kSlots)
        return MessageResult::kDone;
    Entity* player = m_environment.GetLocalPlayer();
    shared_ptr<WorldServices> world = m_environment.GetCurrentWorld();
    // Checked before the count is read and before the slot is touched, so kWait leaves the current
    // path as it was.
    if (!player || !world || !world->GetRootNode())
        return MessageResult::kWait;

    // The count reaches 16,383 in the two-byte form; a negative one carries no points.
    const std::int32_t count = body.ReadSignedSmart();
    const std::int32_t baseX = body.ReadInt16();
    const std::int32_t baseZ = body.ReadInt16();
    if (body.HasFailed()) {
        m_lastError = "tile path " + std::to_string(slot) + ": the body ends inside its count and base tile";
        return MessageResult::kMalformed;
    }
    // Each point takes two bytes, so 10 points need 20. Checking this before the loop means its
    // reads cannot run past the end.
    if (count > 0 && body.Remaining() < static_cast<std::size_t>(count) * 2) {
        m_lastError = "tile path " + std::to_string(slot) + ": " + std::to_string(count) + " points need " +
                      std::to_string(count * 2) + " bytes, " + std::to_string(body.Remaining()) + " left";
        return MessageResult::kMalformed;
    }
    std::vector<TilePoint> points;
    points.reserve(count > 64 ? static_cast<std::size_t>(count) : 64);
    for (std::int32_t i = 0; i < count; ++i) {
        // Offsets are signed and count from the base tile, not from the previous point: base 3200
        // with -3 and 5 gives 3197 and 3205.
        const std::int32_t dx = body.ReadInt8();
        const std::int32_t dz = body.ReadInt8();
        points.push_back({baseX + dx, baseZ + dz});
    }

    std::unique_ptr<TilePathMarker>& path = m_paths[static_cast<std::size_t>(slot)];
    // A marker still hanging in the scene is reused; one whose node has lost its parent is
    // replaced.
    if (!path || !path->GetNode() || !path->GetNode()->GetParent()) {
        SceneNode* node = CreateNodeUnder(world->GetRootNode(), 8);
        if (!node)
            return MessageResult::kDone;
        auto made = std::make_unique<TilePathMarker>(m_environment, node, world, player->GetLevel(), &m_bob);
        node->SetOwner(made.get());
        path = std::move(made);
    }
    path->SetPath(id, points);
    // The result can be ignored because Tick asks again.
    path->LoadModel();
    return MessageResult::kDone;
}

void TilePathSlots::Remove(std::int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    std::unique_ptr<TilePathMarker>& path = m_paths[static_cast<std::size_t>(slot)];
    if (!path)
        return;
    path->ReleaseFromWorld();
    path.reset();
}

void TilePathSlots::Clear()
{
    for (std::int32_t slot = 0; slot < kSlots; ++slot)
        Remove(slot);
}

void TilePathSlots::Tick()
{
    for (auto& path : m_paths)
        if (path)
            path->LoadModel();
}

void TilePathSlots::UpdateBob(std::uint64_t milliseconds)
{
    // A sine wave of height 25 that repeats about every 2262 ms (2 * pi * 360); at 565 ms it is
    // near its peak. The tiles share this one value, so they move together.
    m_bob = 25.0f * static_cast<float>(std::sin(static_cast<double>(milliseconds % 360000000u) / 360.0));
}

std::int32_t TilePathSlots::GetCount() const
{
    std::int32_t count = 0;
    for (const auto& path : m_paths)
        count += path ? 1 : 0;
    return count;
}

}  // namespace kor::game
