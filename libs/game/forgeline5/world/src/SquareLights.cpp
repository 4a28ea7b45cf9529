/*
 * Loads the point lights of a map square, ties them to nearby scenery and supplies the square's
 * light grid. SquareLightLoader reads the definitions, copies them through the chunk table if
 * there is one and lifts them to the ground; SquareLightSet::Load then gives each a
 * SquarePointLight and a scene node. After that, Update borrows lights that reach in from the
 * eight neighbours and binds lights, TickLights advances them and rebuilds the grid when
 * m_gridDirty is set, and UploadIntensities sends their brightness. Grid inputs and intensities
 * walk the own, neighbour and world lists in the same order, so their indices agree while the
 * lists stay unchanged.
 */
#include "game/forgeline5/world/SquareLights.h"

#include "content/kx5/Kx5Client.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "core/math/Colour.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/RoofGrid.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kSquareLightFile = 7;
// Eight tiles of 512 units, the side of one chunk.
constexpr std::int32_t kChunkFine = 4096;

}  // namespace

SquareLightLoader::SquareLightLoader(std::int32_t squareX, std::int32_t squareZ,
                                     shared_ptr<game::SquareChunkTable> table)
    : m_squareX(squareX), m_squareZ(squareZ), m_chunkTable(std::move(table))
{
}

void SquareLightLoader::DecodeGroup(std::vector<shared_ptr<PointLight>>& list, const std::uint8_t* data,
                                    std::size_t size, std::int32_t x, std::int32_t z)
{
    DecodePointLightGroup(list, data, size, x, z);
}

// A pending read leaves the list as it was, while a failed or empty one clears it. The returned
// reference tells failure from a square that simply has no lights.
const LoadResult& SquareLightLoader::LoadGroup(std::vector<shared_ptr<PointLight>>& list, Kx5Client& content,
                                               std::int32_t x, std::int32_t z)
{
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(game::kSquareArchive);
    // x and z take seven bits each in the group number, so values from 128 on would name another
    // square's group.
    if (!archive || x < 0 || z < 0 || x >= 128 || z >= 128) {
        list.clear();
        return LoadResult::Failed();
    }
    Kx5BufferRef file;
    const auto group = static_cast<std::uint32_t>(z) << 7 | static_cast<std::uint32_t>(x);
    const LoadResult& result = content.GetGroup(file, *archive, group, kSquareLightFile, 1, 1, false, false);
    if (result.IsPending())
        return result;
    if (!result.IsReady() || !file || file->IsEmpty()) {
        list.clear();
        return result.IsReady() ? LoadResult::Ready() : LoadResult::Failed();
    }
    DecodeGroup(list, file->Data(), file->Size(), x, z);
    return LoadResult::Ready();
}

// Works in three stages that resume over repeated calls: read the sources, build m_result once,
// then add ground heights. True means that no source and no light is still waiting.
bool SquareLightLoader::Load(Kx5Client& content, const GroundQuery& ground)
{
    if (m_sources.empty()) {
        // Without a chunk table the only source is the square itself.
        const std::size_t count = m_chunkTable ? m_chunkTable->GetSources().size() : 1;
        m_sources.resize(count);
        m_sourceDone.assign(count, 0);
    }
    if (!m_resultMade) {
        bool pending = false;
        for (std::size_t i = 0; i < m_sources.size(); ++i) {
            if (m_sourceDone[i])
                continue;
            const game::SquarePosition source =
                m_chunkTable ? m_chunkTable->GetSources()[i] : game::SquarePosition{m_squareX, m_squareZ};
            const LoadResult& result = LoadGroup(m_sources[i], content, source.x, source.z);
            if (result.IsPending())
                pending = true;
            // A source with lights is not asked again; an empty one is, while another is pending.
            else if (!m_sources[i].empty())
                m_sourceDone[i] = 1;
        }
        // CopyChunks may draw on any of the sources, so nothing is built until none is pending.
        if (pending)
            return false;
        if (m_chunkTable)
            CopyChunks();
        else
            m_result = m_sources[0];
        // Calls made while ground is still loading must keep these lights and their m_lifted
        // flags; a rebuild would lose track of the heights already added.
        m_resultMade = true;
        m_lifted.assign(m_result.size(), 0);
    }
    bool groundPending = false;
    for (std::size_t i = 0; i < m_result.size(); ++i) {
        PointLight& light = *m_result[i];
        // Without a ground query no light is lifted, and the load still counts as finished.
        if (m_lifted[i] || !light.groundRelative || !ground)
            continue;
        // A square has 64 tiles and a shift by 9 divides by 512: in square 50, a light at x 1300
        // is on tile 3200 + 2 = 3202. The query then gets that tile's corner, 3202 * 512 =
        // 1639424.
        const std::int32_t tileX = m_squareX * 64 + (static_cast<std::int32_t>(light.x) >> 9);
        const std::int32_t tileZ = m_squareZ * 64 + (static_cast<std::int32_t>(light.z) >> 9);
        std::int32_t height = -1;
        const LoadResult& status = ground(height, light.level, tileX * 512, tileZ * 512);
        // Ground still loading: this light waits for a later tick; ground that failed: it keeps its
        // stored height rather than sinking by the -1 the query answers.
        if (status.IsPending()) {
            groundPending = true;
            continue;
        }
        // Set on failure as well as success, so the query is not repeated. Without it, a later
        // call made for another light would add the height a second time.
        m_lifted[i] = 1;
        if (status.IsReady())
            light.y += static_cast<float>(height);
        light.boundsDirty = 1;
    }
    return !groundPending;
}

// Fills the square chunk by chunk. A source light is copied once for each chunk that shows its
// area, or not at all if none does. The loop order fixes each light's index, and
// SquareLightSet::Load builds the light's key from that index, so a different order would give
// different keys.
void SquareLightLoader::CopyChunks()
{
    m_result.clear();
    for (std::int32_t level = 0; level < game::SquareChunkTable::kLevels; ++level) {
        for (std::int32_t cx = 0; cx < 8; ++cx) {
            for (std::int32_t cz = 0; cz < 8; ++cz) {
                // The table is asked with indices from 1, while cx and cz count from 0.
                const game::ChunkSource* chunk = m_chunkTable->Find(level, cx + 1, cz + 1);
                if (!chunk || chunk->IsEmpty() || chunk->sourceIndex < 0 ||
                    static_cast<std::size_t>(chunk->sourceIndex) >= m_sources.size())
                    continue;
                // The low three bits place the chunk in its source square: chunkX 402 gives 2, so
                // positions 8192 to 12287 belong to it.
                const std::uint32_t sx = static_cast<std::uint32_t>(chunk->chunkX & 7) * kChunkFine;
                const std::uint32_t sz = static_cast<std::uint32_t>(chunk->chunkZ & 7) * kChunkFine;
                for (const shared_ptr<PointLight>& from : m_sources[static_cast<std::size_t>(chunk->sourceIndex)]) {
                    // Going through a signed integer first makes a negative position a huge
                    // unsigned one, which the range test rejects: -10 becomes 4294967286.
                    // Converting a negative float straight to unsigned is undefined.
                    const auto x = static_cast<std::uint32_t>(static_cast<std::int32_t>(from->x));
                    const auto z = static_cast<std::uint32_t>(static_cast<std::int32_t>(from->z));
                    const auto y = static_cast<std::int32_t>(from->y);
                    // The light's level is compared with the chunk's level in the source; the copy
                    // is given the level it is built on.
                    if (from->level != chunk->level || x < sx || x > sx + 4095 || z < sz || z > sz + 4095)
                        continue;
                    const std::int32_t lx = static_cast<std::int32_t>(x & 4095u);
                    const std::int32_t lz = static_cast<std::int32_t>(z & 4095u);
                    std::int32_t rx = lx;
                    std::int32_t rz = lz;
                    // The position is turned within the chunk: with rotation 1, (100, 1000) goes
                    // to (1000, 3995). Using 4095 rather than 4096 keeps the result inside the
                    // same chunk.
                    switch (chunk->rotation & 3) {
                    case 1: rx = lz; rz = 4095 - lx; break;
                    case 2: rx = 4095 - lx; rz = 4095 - lz; break;
                    case 3: rx = 4095 - lz; rz = lx; break;
                    default: break;
                    }
                    // Each copy needs a light of its own, because its position differs and its
                    // ground height is added separately.
                    shared_ptr<PointLight> copy = PointLight::CreateShared();
                    copy->InitFromDefinition(*from,
                                             {static_cast<float>(cx * kChunkFine + rx), static_cast<float>(y),
                                              static_cast<float>(cz * kChunkFine + rz)},
                                             level);
                    m_result.push_back(std::move(copy));
                }
            }
        }
    }
}

}  // namespace kor::graphics

namespace kor::game {

SquarePointLight::SquarePointLight(graphics::SceneNode* node, shared_ptr<graphics::PointLight> definition,
                                   std::uint32_t key)
    : PointLightEntity(node, nullptr), m_definition(std::move(definition)), m_key(key)
{
    GetParameters().followsOwner = false;
    SetRecord(m_definition);
}

// Records a square that borrows this light. A repeated key is ignored, so refreshing neighbours
// again does not lengthen the list.
void SquarePointLight::AddSquareKey(std::uint32_t key)
{
    if (std::find(m_squareKeys.begin(), m_squareKeys.end(), key) == m_squareKeys.end())
        m_squareKeys.push_back(key);
}

void SquarePointLight::RemoveSquareKey(std::uint32_t key)
{
    m_squareKeys.erase(std::remove(m_squareKeys.begin(), m_squareKeys.end(), key), m_squareKeys.end());
}

// Brings the node into line with the definition; a light without a node is skipped.
void SquarePointLight::PlaceNode()
{
    graphics::SceneNode* node = GetNode();
    if (!node)
        return;
    const math::Vector3 position{m_definition->x, m_definition->y, m_definition->z};
    // The comparison spares an unmoved light from marking its whole subtree as changed.
    if (node->localPosition.x != position.x || node->localPosition.y != position.y ||
        node->localPosition.z != position.z) {
        node->localPosition = position;
        node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    }
    const float r = static_cast<float>(m_definition->radius);
    math::AABB box;
    // The box is relative to the node, so it is centred on zero: a radius of 512 gives -512 to 512
    // on each axis.
    box.min = {-r, -r, -r};
    box.max = {r, r, r};
    node->SetLocalBounds(box);
}

namespace {

// One node of the light's search and its children, depth first in child order.
void FindLightBindCandidatesAt(std::vector<LightBindCandidate>& out, graphics::SceneNode& node,
                               const math::Vector3& centre, float radius, std::int32_t filter,
                               std::vector<SceneryGroupHit>& hits)
{
    // Squared distance from the sphere's centre to the nearest point of the box; an axis on which
    // the centre lies within the box adds nothing. Being 3 outside in x and 4 in y gives 9 + 16 =
    // 25, which a radius of 5 still reaches. A box out of reach ends the search for all nodes
    // below it too.
    if (node.HasFlag(graphics::SceneNode::kHasBounds)) {
        const math::AABB& box = node.GetWorldBounds();
        const float p[3] = {centre.x, centre.y, centre.z};
        const float lo[3] = {box.min.x, box.min.y, box.min.z};
        const float hi[3] = {box.max.x, box.max.y, box.max.z};
        float distance = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float outside = p[axis] < lo[axis] ? lo[axis] - p[axis] : p[axis] > hi[axis] ? p[axis] - hi[axis] : 0.0f;
            distance += outside * outside;
        }
        if (distance > radius * radius)
            return;
    }
    graphics::SceneNodeOwner* owner = node.GetOwner();
    if (auto* group = dynamic_cast<SceneryBatchGroup*>(owner)) {
        // The buffer is shared by the whole recursion to save allocations. Its hits must be copied
        // to out before the children are visited, because they overwrite it.
        hits.clear();
        // Each member hit becomes a candidate of its own, with its key and box, so a light can be
        // tied to a single member. The weak pointer does not keep the group alive.
        if (group->HitTest(&hits, centre, radius, 7, filter) == 2)
            for (const SceneryGroupHit& hit : hits)
                out.push_back({weak_ptr<Entity>(group->WeakFromThis()), static_cast<std::int8_t>(EntityKind::SceneryGroup),
                               static_cast<std::int32_t>(hit.key), hit.box});
    } else if (auto* entity = dynamic_cast<SceneryEntity*>(owner)) {
        // A single object has no member key and carries -1, with the node's box as its place.
        if (entity->HitTest(nullptr, math::Vector4{centre.x, centre.y, centre.z, radius}, filter, 7) == 2)
            out.push_back({weak_ptr<Entity>(entity->WeakFromThis()), static_cast<std::int8_t>(EntityKind::Scenery), -1,
                           node.GetWorldBounds()});
    }
    for (graphics::SceneNode* child : node.GetChildren())
        if (child != nullptr)
            FindLightBindCandidatesAt(out, *child, centre, radius, filter, hits);
}

}  // namespace

bool FindLightBindCandidates(std::vector<LightBindCandidate>& out, graphics::SceneNode* square,
                             const math::Vector3& centre, float radius, std::int32_t filter)
{
    if (square == nullptr)
        return false;
    // The caller's list may already hold entries, so the answer tells whether this search added
    // any.
    const std::size_t before = out.size();
    std::vector<SceneryGroupHit> hits;
    FindLightBindCandidatesAt(out, *square, centre, radius, filter, hits);
    return out.size() > before;
}

LightBindServices SceneryLightBindServices()
{
    LightBindServices services;
    services.search = &FindLightBindCandidates;
    // The squared distance is enough for comparing. This measure accepts every candidate, so with
    // these services Bind makes its choice here and does not go on to a fallback.
    services.primary = [](const LightBindCandidate& candidate, const math::Vector3& light, float& distance) {
        const math::Vector3 offset = candidate.box.Centre() - light;
        distance = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        return true;
    };
    return services;
}

std::string SquarePointLight::GetBoundDescription() const
{
    if (m_boundKind == static_cast<std::int8_t>(EntityKind::SceneryGroup))
        return "scenery group member " + std::to_string(m_boundInstance);
    return m_boundKind == static_cast<std::int8_t>(EntityKind::Scenery) ? "scenery object" : "nothing";
}

const LightBindServices* LightBindingFor(const Entity& square)
{
    // One set of services is shared by all squares. Null while the square is not ready makes
    // Update skip binding; otherwise a light could use up its one attempt before there is anything
    // to find.
    static const LightBindServices services = SceneryLightBindServices();
    return square.IsLoadReady() ? &services : nullptr;
}

// Looks for scenery near the light and, if some is chosen, sets m_factor to follow whether it is
// shown. False means no node, no search or no candidate; true can also mean that candidates were
// found but none was chosen. Old results are cleared first, so a failed attempt leaves the light
// unbound.
bool SquarePointLight::Bind(const LightBindServices& services)
{
    m_factor = nullptr;
    m_found = false;
    m_boundKind = -1;
    m_boundInstance = -1;
    graphics::SceneNode* node = GetNode();
    if (!node || !services.search)
        return false;
    const math::Vector3 position = node->GetWorldPosition();
    std::vector<LightBindCandidate> candidates;
    // Tried in this order until one finds something, so the order is a preference: filter 25
    // within 128 is used only when filters 26 and 20 found nothing within 512.
    static constexpr std::pair<float, std::int32_t> kSearches[] = {
        {512.0f, 26}, {512.0f, 20}, {128.0f, 25}, {192.0f, 25}, {256.0f, 25}};
    for (const auto& [radius, filter] : kSearches) {
        // The search appends, so results of the previous attempt must go first.
        candidates.clear();
        if (services.search(candidates, node->GetParent(), position, radius, filter) && !candidates.empty())
            break;
    }
    m_found = !candidates.empty();
    if (!m_found)
        return false;
    const LightBindCandidate* chosen = nullptr;
    // The fallback is consulted only when the primary measure accepted no candidate.
    for (const auto* measure : {&services.primary, &services.fallback}) {
        if (!*measure)
            continue;
        float best = 0.0f;
        for (const LightBindCandidate& candidate : candidates) {
            float distance = 0.0f;
            // The first accepted candidate is taken whatever its distance, since best starts at 0.
            // After that only a strictly smaller one replaces it: of 900, 400 and 400, the second
            // wins.
            if ((*measure)(candidate, position, distance) && (!chosen || distance < best)) {
                chosen = &candidate;
                best = distance;
            }
        }
        if (chosen)
            break;
    }
    if (!chosen)
        return true;
    // Runs from the light to the middle of the chosen box, at the moment of binding.
    m_bindOffset = chosen->box.Centre() - position;
    m_boundKind = chosen->kind;
    m_boundInstance = chosen->instance;
    if (chosen->kind == static_cast<std::int8_t>(EntityKind::SceneryGroup)) {
        // Shown instances light, hidden ones do not; a group that is gone keeps the last answer.
        m_factor = [group = chosen->entity, key = chosen->instance, cached = 1.0f]() mutable {
            // The group is locked only for the length of this call, so the light does not extend
            // its life.
            const shared_ptr<Entity> held = group.Lock();
            const auto* batch = dynamic_cast<const SceneryBatchGroup*>(held.Get());
            if (!batch)
                return cached;
            const auto& records = batch->GetRecords();
            // The mask is consulted only for a key that still has a record; a member no longer in
            // the records gives 1.
            const bool exists = std::any_of(records.begin(), records.end(), [key](const SceneryInstanceRecord& record) {
                return static_cast<std::int32_t>(record.key) == key;
            });
            cached = exists && batch->GetMainMaskView().TestA(key, 0xFF) ? 0.0f : 1.0f;
            return cached;
        };
    } else if (chosen->kind == static_cast<std::int8_t>(EntityKind::Scenery)) {
        // A built object lights while shown: not while suppressed, hidden or under a hidden roof; an
        // object not built yet or gone keeps the last answer.
        m_factor = [entity = chosen->entity, cached = 1.0f]() mutable {
            const shared_ptr<Entity> held = entity.Lock();
            const auto* scenery = dynamic_cast<const SceneryEntity*>(held.Get());
            const auto* world = scenery ? dynamic_cast<const World*>(scenery->GetOwnerWorld().Get()) : nullptr;
            // An object that is neither suppressed nor has a drawn model is not built yet. A
            // suppressed one is judged even without a model, so it turns the light off.
            if (!world || (!scenery->IsSuppressed() && scenery->GetDrawnModel() == nullptr))
                return cached;
            const RoofGrid& roofs = world->GetRoofGrid();
            // The roof test comes last and runs only when the grid has hidden tiles at all.
            const bool hidden = scenery->IsSuppressed() || scenery->IsHidden() ||
                                (roofs.HasHiddenTiles() && scenery->IsHiddenByRoofGrid(roofs));
            cached = hidden ? 0.0f : 1.0f;
            return cached;
        };
    }
    return true;
}

SquareLightSet::SquareLightSet(std::int32_t squareX, std::int32_t squareZ) : m_squareX(squareX), m_squareZ(squareZ) {}

// Borrowed lights can outlive this set in their own square, so its key has to be taken off them.
SquareLightSet::~SquareLightSet() { DropNeighbours(); }

// Call again while it answers false: the loader is still waiting for files or ground. True means
// loaded now, loaded before, or nothing to do at this level.
bool SquareLightSet::Load(MapSquare& square, Kx5Client& content, SquareLightMap& lights, std::int32_t level,
                          std::int32_t highestLevel, const NeighbourLookup& lookup)
{
    graphics::SceneNode* squareNode = square.GetNode();
    // Runs before the checks below because Detach empties the own lights and resets m_loaded, so
    // the same call can go on to load afresh.
    if (m_detachPending) {
        m_detachPending = 0;
        Detach(squareNode);
    }
    if (level >= 4 || level > highestLevel || m_loaded || !m_ownLights.empty())
        return true;
    // Kept between calls so that finished sources and lifted lights are not done again, and
    // dropped once the result is taken.
    if (!m_loader)
        m_loader = std::make_unique<graphics::SquareLightLoader>(m_squareX, m_squareZ, square.GetChunkTable());
    // The loader asks with world positions, but the square expects its own: a square is 64 * 512 =
    // 32768 wide, so 1639424 in square 50 becomes 1024.
    const auto ground = [&square](std::int32_t& height, std::int32_t groundLevel, std::int32_t fineX,
                                  std::int32_t fineZ) -> const LoadResult& {
        return square.GetGroundHeight(height, groundLevel,
                                      fineX - static_cast<std::int32_t>(square.GetSquareX()) * 32768,
                                      fineZ - static_cast<std::int32_t>(square.GetSquareZ()) * 32768, true, 0);
    };
    if (!m_loader->Load(content, ground))
        return false;
    const std::vector<shared_ptr<graphics::PointLight>> definitions = std::move(m_loader->GetResult());
    m_loader.reset();

    m_ownLights.reserve(definitions.size());
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        std::uint32_t key = 0;
        // The key is made from the square and the light's index. If no key can be made, this light
        // and those after it are left out.
        if (!MakeSquareLightKey(key, m_squareX, m_squareZ, static_cast<std::int32_t>(i)))
            break;
        // The map does not own the lights. One still held elsewhere, such as in a neighbour's
        // list, is found here and used again instead of being made twice.
        shared_ptr<SquarePointLight> light = lights[key].Lock();
        if (light) {
            if (std::find(m_ownLights.begin(), m_ownLights.end(), light) == m_ownLights.end())
                m_ownLights.push_back(light);
            // A reused light may have lost its place in the scene through Detach; one that has a
            // parent is left where it is.
            if (squareNode && light->GetNode() && !light->GetNode()->GetParent())
                squareNode->AddChild(light->GetNode());
        } else {
            graphics::SceneNode* node = graphics::SceneNode::Create(0);
            if (squareNode)
                squareNode->AddChild(node);
            // The light gets the loaded definition itself, not a copy, and the node is then told
            // which light owns it.
            light = MakeShared<SquarePointLight>(node, definitions[i], key);
            node->SetOwner(light.Get());
            m_ownLights.push_back(light);
            lights[key] = light;
        }
        light->PlaceNode();
    }

    // Neighbours that may hold lights of this square, or must now take some, are only marked here;
    // their own next Update fetches them.
    std::array<bool, 8> changed{};
    RebuildSpill(changed);
    for (std::size_t d = 0; d < 8; ++d) {
        if (!changed[d] || !lookup)
            continue;
        if (SquareLightSet* neighbour = lookup(m_squareX + kLightDirections[d][0], m_squareZ + kLightDirections[d][1]))
            neighbour->m_neighboursDirty = 1;
    }
    m_loaded = 1;
    // Neighbours loaded earlier may already reach into this square, so its own borrowed list is
    // due as well.
    m_neighboursDirty = 1;
    m_worldDirty = 1;
    m_gridDirty = 1;
    return true;
}

// Sorts the own lights by the neighbouring squares their footprint reaches. A direction counts as
// changed if its list held lights before or holds any now, so a neighbour also hears when lights
// went away; an identical list is reported too.
void SquareLightSet::RebuildSpill(std::array<bool, 8>& changed)
{
    for (std::size_t d = 0; d < 8; ++d) {
        changed[d] = !m_spill[d].empty();
        m_spill[d].clear();
    }
    for (const shared_ptr<SquarePointLight>& light : m_ownLights) {
        const graphics::PointLight& definition = *light->GetDefinition();
        const auto rows = static_cast<std::int32_t>(definition.footprint.size());
        // Footprint rows run along z, centred on the light's tile. The low byte of a word is the
        // length of a run of tiles, the bits above it the first column. With 5 rows, r is 2; a
        // light on tile x 62 with word 0x0005 covers 60 to 64, and 64 lies in the next square.
        const std::int32_t r = rows / 2;
        const std::int32_t tileX = static_cast<std::int32_t>(definition.x) >> 9;
        const std::int32_t tileZ = static_cast<std::int32_t>(definition.z) >> 9;
        std::array<bool, 8> reaches{};
        for (std::int32_t row = 0; row < rows; ++row) {
            const std::uint32_t word = definition.footprint[static_cast<std::size_t>(row)];
            const std::int32_t length = static_cast<std::int32_t>(word & 0xFFu);
            if (length == 0)
                continue;
            const std::int32_t z = tileZ + row - r;
            const std::int32_t firstX = tileX + static_cast<std::int32_t>(word >> 8) - r;
            const std::int32_t dz = z < 0 ? -1 : (z >= 64 ? 1 : 0);
            // The run is unbroken, so its two ends show which sides it crosses. At tile 64 and row
            // z -2, both the diagonal neighbour and the one straight across are marked.
            for (const std::int32_t x : {firstX, firstX + length - 1}) {
                const std::int32_t dx = x < 0 ? -1 : (x >= 64 ? 1 : 0);
                // A run that crosses the square spans its own tiles too: the side directions.
                for (const std::int32_t sideX : {dx, 0})
                    for (std::size_t d = 0; d < 8; ++d)
                        if ((sideX != 0 || dz != 0) && kLightDirections[d][0] == sideX && kLightDirections[d][1] == dz)
                            reaches[d] = true;
            }
        }
        // Collected over all rows first, so a light enters each list at most once.
        for (std::size_t d = 0; d < 8; ++d)
            if (reaches[d])
                m_spill[d].push_back(light);
    }
    for (std::size_t d = 0; d < 8; ++d)
        changed[d] = changed[d] || !m_spill[d].empty();
}

void SquareLightSet::DropNeighbours()
{
    const std::uint32_t key = GetSquareKey();
    // Each borrowed light also lists the squares that borrow it, so both sides are cleared
    // together.
    for (const shared_ptr<SquarePointLight>& light : m_neighbourLights)
        light->RemoveSquareKey(key);
    m_neighbourLights.clear();
}

// Takes 0 for own, 1 for neighbour and 2 for world lights; any other number does nothing.
void SquareLightSet::ReleaseShadowCasters(std::int32_t list)
{
    const LightList* lights = list == 0 ? &m_ownLights : list == 1 ? &m_neighbourLights
                            : list == 2 ? &m_worldLights : nullptr;
    if (!lights)
        return;
    for (const shared_ptr<SquarePointLight>& light : *lights)
        if (light)
            light->SetShadowCaster(nullptr);
}

// Empties the set and lets Load run again. Lights that another list still holds stay alive and can
// be picked up by a later Load through the shared map.
void SquareLightSet::Detach(graphics::SceneNode* squareNode)
{
    // Only nodes directly under this square are removed, so a light attached elsewhere keeps its
    // parent.
    for (const shared_ptr<SquarePointLight>& light : m_ownLights)
        if (squareNode && light->GetNode() && light->GetNode()->GetParent() == squareNode)
            squareNode->RemoveChild(light->GetNode());
    m_ownLights.clear();
    for (const shared_ptr<SquarePointLight>& light : m_worldLights)
        if (squareNode && light->GetNode() && light->GetNode()->GetParent() == squareNode)
            squareNode->RemoveChild(light->GetNode());
    m_worldLights.clear();
    for (LightList& spill : m_spill)
        spill.clear();
    DropNeighbours();
    m_loaded = 0;
}

void SquareLightSet::RefreshNeighbours(const NeighbourLookup& lookup)
{
    const bool hadAny = !m_neighbourLights.empty();
    DropNeighbours();
    const std::uint32_t key = GetSquareKey();
    for (std::size_t d = 0; d < 8 && lookup; ++d) {
        SquareLightSet* neighbour = lookup(m_squareX + kLightDirections[d][0], m_squareZ + kLightDirections[d][1]);
        if (!neighbour)
            continue;
        // The neighbour's list that faces this square is the one in the opposite direction, half
        // way round the eight: a neighbour in direction 6 is read at (6 + 4) & 7 = 2. This relies
        // on kLightDirections placing opposites four apart.
        for (const shared_ptr<SquarePointLight>& light : neighbour->m_spill[(d + 4) & 7]) {
            if (std::find(m_neighbourLights.begin(), m_neighbourLights.end(), light) == m_neighbourLights.end())
                m_neighbourLights.push_back(light);
            light->AddSquareKey(key);
        }
    }
    // Also set when the last borrowed light went away, since the grid still contains it.
    if (hadAny || !m_neighbourLights.empty())
        m_gridDirty = 1;
}

void SquareLightSet::Update(std::int32_t stamp, const NeighbourLookup& lookup, graphics::SceneNode* squareNode,
                            const LightBindServices* services)
{
    // A second call with the same stamp does nothing, so the work is done once per tick however
    // often the square is visited.
    if (stamp == m_lastUpdate)
        return;
    m_lastUpdate = stamp;
    if (m_neighboursDirty) {
        // Done before the check for active lights below, so that newly borrowed ones are counted.
        m_neighboursDirty = 0;
        RefreshNeighbours(lookup);
    }
    // No world-wide lights are kept yet: their list stays empty.
    if (m_worldDirty) {
        m_worldDirty = 0;
        if (services)
            BindLights(squareNode, m_worldLights, *services);
    }
    if (services)
        BindLights(squareNode, m_ownLights, *services);
    // A rebuild is already due, so there is no need to look for a reason.
    if (m_gridDirty)
        return;
    bool active = false;
    for (const LightList* list : {&m_ownLights, &m_neighbourLights, &m_worldLights}) {
        for (const shared_ptr<SquarePointLight>& light : *list) {
            const graphics::PointLight& definition = *light->GetDefinition();
            // A colour fade in progress, a shadow that may move, a free light: rebuild every tick.
            if (light->GetTransition() != 0 || light->GetState().changeTick != 0 || definition.castsShadow ||
                definition.freeLightKey >= 0) {
                active = true;
                break;
            }
        }
        if (active)
            break;
    }
    // For an active light the flag is set again on each tick after TickLights cleared it; a square
    // with only steady lights keeps its grid.
    m_gridDirty = active ? 1 : 0;
}

void SquareLightSet::BindLights(graphics::SceneNode* squareNode, const LightList& lights,
                                const LightBindServices& services)
{
    for (const shared_ptr<SquarePointLight>& light : lights) {
        graphics::SceneNode* node = light->GetNode();
        // A skipped light still wants binding and is looked at again on the next update, for
        // example once its node hangs under this square.
        if (!light->WantsBinding() || light->GetDefinition()->radius == 0 || !node || node->GetParent() != squareNode)
            continue;
        if (light->Bind(services) && light->IsBound())
            core::Logger::Get().Write("square (" + std::to_string(m_squareX) + ", " + std::to_string(m_squareZ) +
                                          "): light " + std::to_string(light->GetKey()) + " bound to " +
                                          light->GetBoundDescription(),
                                      kLogInfo);
        // Cleared whether or not anything was found: each request gets one attempt, which spares a
        // search of the scene on every tick.
        light->SetWantsBinding(false);
    }
}

void SquareLightSet::TickLights(std::uint32_t tick, double dt, std::uint64_t nowMs, bool suppressFlicker)
{
    // Borrowed lights are advanced by the square that owns them; doing it here too would advance
    // them twice in a tick.
    for (const shared_ptr<SquarePointLight>& light : m_ownLights)
        light->UpdateLight(tick, dt, nowMs, suppressFlicker);
    // Without a target the flag stays set, so the grid is built as soon as there is one.
    if (!m_gridDirty || !m_gridTarget)
        return;
    GetGridInputs(m_gridInputs);
    // Own lights come first in the inputs, so their count marks where the other lists begin.
    m_gridTarget(m_gridInputs, m_ownLights.size());
    m_gridDirty = 0;
}

void SquareLightSet::GetGridInputs(std::vector<graphics::PointLightGridInput>& out) const
{
    out.clear();
    for (const LightList* list : {&m_ownLights, &m_neighbourLights, &m_worldLights}) {
        for (const shared_ptr<SquarePointLight>& light : *list) {
            const graphics::PointLight& record = *light->GetDefinition();
            const graphics::PointLightParams params = light->GetParams();
            const math::Vector3& offset = light->GetFlicker().displacement;
            graphics::PointLightGridInput& in = out.emplace_back();
            in.footprint = record.footprint;
            // The flicker moves the light in the grid too, which is why its displacement is added
            // to the stored position.
            in.x = record.x + offset.x;
            in.z = record.z + offset.z;
            in.squareX = record.squareX;
            in.squareZ = record.squareZ;
            in.level = record.level;
            in.extendsAbove = light->GetFlag(PointLightEntity::kOverrideExtendsAbove);
            in.extendsBelow = light->GetFlag(PointLightEntity::kOverrideExtendsBelow);
            in.position[0] = params.position.x;
            in.position[1] = params.position.y;
            in.position[2] = params.position.z;
            in.radius = params.radius;
            for (std::size_t c = 0; c < 4; ++c)
                in.colour[c] = params.colour[c];
            in.falloff = params.falloff;
            in.wrap = params.wrap;
            // -1 stands for a light without a shadow caster.
            in.shadowIndex = params.shadowCaster ? params.shadowCaster->index : -1;
        }
    }
}

// Does not look at m_gridDirty, so brightness can change without rebuilding the grid. It needs the
// same list order as GetGridInputs.
void SquareLightSet::UploadIntensities()
{
    if (!m_uploadTarget)
        return;
    m_intensities.clear();
    m_intensities.reserve(m_ownLights.size() + m_neighbourLights.size() + m_worldLights.size());
    for (const LightList* list : {&m_ownLights, &m_neighbourLights, &m_worldLights})
        for (const shared_ptr<SquarePointLight>& light : *list)
            m_intensities.push_back(light->GetIntensity());
    m_uploadTarget(m_intensities);
}

SquareLightCounts CountSquareLights(std::span<const SquareLightSet* const> squares)
{
    SquareLightCounts counts;
    // A light shared by neighbouring squares counts once, however many lists hold it.
    std::set<const SquarePointLight*> seen;
    for (const SquareLightSet* set : squares) {
        // Counted before the null check, so a square without a light set still adds one.
        ++counts.textures;
        if (!set)
            continue;
        for (const SquareLightSet::LightList* list :
             {&set->GetOwnLights(), &set->GetNeighbourLights(), &set->GetWorldLights()}) {
            for (const shared_ptr<SquarePointLight>& light : *list) {
                // insert tells whether the light is new. One held by its own square and two
                // neighbours adds 1 to the total, not 3.
                if (!light || !seen.insert(light.Get()).second)
                    continue;
                ++counts.total;
                const shared_ptr<graphics::PointLight>& definition = light->GetDefinition();
                if (definition && definition->castsShadow != 0)
                    ++counts.shadowCasters;
            }
        }
    }
    return counts;
}

SquareLightCounts CountPointLightsNearFocus(World& world)
{
    std::vector<const SquareLightSet*> sets;
    // The square's light set may be null, which CountSquareLights accepts, but the slot itself
    // must hold a square.
    world.ForEachSquareNear([&sets](SquareSlot& slot) { sets.push_back(slot.square->GetLightSet().get()); });
    return CountSquareLights(sets);
}

}  // namespace kor::game
