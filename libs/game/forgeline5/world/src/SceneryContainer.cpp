/*
 * Holds the placed objects of one tile range of a map square and loads them by level of detail.
 * The constructor sorts the placement records into detail groups or a list of objects that get
 * their own entity; no entity exists until loading starts. Advance brings groups in or out to
 * match the target load state, as single entities or through tasks that also yield batched group
 * entities, and attaches the finished nodes. Later location changes either alter a batched
 * instance or add an entity to a separate list. Replaced originals are hidden, not deleted, so
 * RestoreRegion can show them again.
 */
#include "game/forgeline5/world/SceneryContainer.h"

#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>

namespace kor::game {
namespace {

// Groups are always visited coarsest first.
constexpr std::int32_t kContainerGroupOrder[SceneryContainer::kGroups] = {4, 3, 2, 1, 0};

void DetachContainerChild(graphics::SceneNode* node)
{
    if (!node)
        return;
    if (graphics::SceneNode* parent = node->GetParent())
        parent->RemoveChild(node);
    node->MarkDirtyRecursive(0x47);
}

// Both ends are inclusive, but a first tile of 0 or less sets no lower limit. An object at tile -1
// thus still belongs to the range 0 to 15, while 15 is outside the range 16 to 31.
bool InTileRange(std::int32_t value, std::int32_t first, std::int32_t last)
{
    return (first <= 0 || value >= first) && value <= last;
}

// The placement part of an entity, in world tiles, for the collision rule.
bool EntityCollides(const SceneryEntity& entity, const SceneryPlacement& change)
{
    return PlacementsCollide(entity.GetWorldPlacement(), change);
}

std::uint32_t GroupPriority(std::int32_t group)
{
    if (group <= 1)
        return SceneryContainer::kFinePriority;
    return group <= 3 ? SceneryContainer::kMiddlePriority : SceneryContainer::kCoarsePriority;
}

}  // namespace

SceneryContainer::SceneryContainer(const SceneryServices& services, graphics::SceneNode* node,
                                   shared_ptr<WorldServices> world, std::int32_t squareX, std::int32_t squareZ,
                                   std::int32_t firstX, std::int32_t firstZ, std::int32_t lastX, std::int32_t lastZ,
                                   const PlacementList& locations)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::SceneryContainer), -1),
      m_services(services), m_squareX(squareX), m_squareZ(squareZ), m_firstX(firstX), m_firstZ(firstZ),
      m_lastX(lastX), m_lastZ(lastZ)
{
    // With the null object in place, later code uses m_services.models without a check. The groups
    // and tileFlags services may stay null and are tested where they matter.
    if (!m_services.models)
        m_services.models = &SceneryModelSide::Null();
    if (m_node) {
        m_node->SetFlag(graphics::SceneNode::kWorldBoxStale | graphics::SceneNode::kHasBounds, true);
        math::AABB box;
        box.min = {0.0f, 0.0f, 0.0f};
        // The last tile is inclusive, hence the + 1: tiles 0 to 63 make 64 * 512 = 32768 units.
        box.max = {static_cast<float>(lastX - firstX + 1) * 512.0f, 32768.0f,
                   static_cast<float>(lastZ - firstZ + 1) * 512.0f};
        m_node->SetLocalBounds(box);
        m_node->NotifyListeners();
        m_node->MarkDirtyRecursive(graphics::SceneNode::kWorldBoxStale);
    }
    Distribute(locations);
}

SceneryContainer::~SceneryContainer() { Release(); }

// Gives null when the owner world is gone or is some other kind of WorldServices, so callers have
// to test the result.
World* SceneryContainer::GetWorld() const { return dynamic_cast<World*>(GetOwnerWorld().Get()); }

// Returns 0, 2 or 4 whichever path is taken, so Distribute leaves groups 1 and 3 empty. A setting
// below 5 decides alone, with 1 folded into 0 and 3 into 2. Otherwise the mode is asked first,
// then the shape, then the footprint and the roofs around it. The placement's definition must not
// be null.
std::uint8_t SceneryContainer::ChooseDetailGroup(const SceneryPlacement& placement, const WorldTileFlags* flags,
                                                 std::int32_t squareX, std::int32_t squareZ)
{
    const SceneryPlacementDefinition& definition = *placement.definition;
    const std::uint8_t setting = definition.detailGroupSetting;
    if (setting < 5) {
        if (setting == 3)
            return 2;
        return setting == 1 ? 0 : setting;
    }
    const std::uint8_t mode = definition.detailMode;
    if (mode == 1)
        return 0;
    const std::uint8_t shape = placement.shape;
    if (shape <= 3 || shape == 9 || shape == 23 || (shape >= 12 && shape <= 21))
        return 2;
    if ((shape >= 4 && shape <= 8) || shape == 22 || shape == 24)
        return 0;
    // Only shapes 10, 11 and those above 24 get this far. A one-tile object ends in group 0 on
    // every path below, so the roof scan matters only for larger ones.
    const bool single = definition.sizeX == 1 && definition.sizeZ == 1;
    if (mode == 2 || !flags)
        return single ? 0 : 2;
    // Odd rotations are quarter turns, which swap the two sides: a 1 by 3 object covers 3 by 1
    // tiles.
    const bool odd = (placement.rotation & 1) != 0;
    const std::int32_t sizeX = odd ? definition.sizeZ : definition.sizeX;
    const std::int32_t sizeZ = odd ? definition.sizeX : definition.sizeZ;
    // The tiles around the object, one further on each side, inside the square (world tiles).
    const std::int32_t x0 = std::max(placement.tileX - 1, 0);
    // An object at tile 10 with size 2 covers tiles 10 and 11, so the scan runs from 9 to 12.
    const std::int32_t x1 = std::min(placement.tileX + sizeX, 63);
    const std::int32_t z0 = std::max(placement.tileZ - 1, 0);
    const std::int32_t z1 = std::min(placement.tileZ + sizeZ, 63);
    for (std::int32_t x = x0; x <= x1; ++x) {
        for (std::int32_t z = z0; z <= z1; ++z) {
            const std::int32_t tileFlags = flags->GetTileFlags(placement.level, squareX * 64 + x, squareZ * 64 + z);
            // One tile known to be without a roof settles it. Tiles that answer -1 are passed
            // over, so an object with only roofed or unknown tiles around it falls through to
            // group 0.
            if (tileFlags != -1 && (tileFlags & WorldTileFlags::kRoofed) == 0)
                return single ? 0 : 2;
        }
    }
    return 0;
}

// Buckets the records into perSide by perSide cells, stored column by column. With cell 16 and
// perSide 4, tile (20, 5) is column 1, row 0 and lands in bucket 4. Negative tiles count to the
// first column or row, while tiles past the last cell and records without a definition are
// dropped. The cell size must not be 0.
std::vector<PlacementList> SceneryContainer::SplitByCell(const PlacementList& locations, std::int32_t cell,
                                                         std::int32_t perSide)
{
    std::vector<PlacementList> cells(static_cast<std::size_t>(perSide * perSide));
    for (const shared_ptr<SceneryPlacement>& location : locations) {
        if (!location || !location->definition)
            continue;
        const std::int32_t column = location->tileX < 0 ? 0 : location->tileX / cell;
        const std::int32_t row = location->tileZ < 0 ? 0 : location->tileZ / cell;
        if (column >= perSide || row >= perSide)
            continue;
        cells[static_cast<std::size_t>(column * perSide + row)].push_back(location);
    }
    return cells;
}

// Runs from the constructor. Records with no definition or outside the tile range are left out,
// and those marked ownEntity bypass the groups altogether. The chosen group is written into the
// shared placement record, where the second pass and MakeEntity read it back.
void SceneryContainer::Distribute(const PlacementList& locations)
{
    // First the groups (kept in the records) and their sizes, then the entries in place.
    std::array<std::size_t, kGroups> counts{};
    std::vector<std::size_t> grouped;
    grouped.reserve(locations.size());
    for (std::size_t index = 0; index < locations.size(); ++index) {
        const shared_ptr<SceneryPlacement>& location = locations[index];
        if (!location || !location->definition)
            continue;
        if (!InTileRange(location->tileX, m_firstX, m_lastX) || !InTileRange(location->tileZ, m_firstZ, m_lastZ))
            continue;
        if (location->definition->ownEntity) {
            m_ownLocations.push_back(location);
            continue;
        }
        location->detailGroup = ChooseDetailGroup(*location, m_services.tileFlags, m_squareX, m_squareZ);
        ++counts[location->detailGroup];
        grouped.push_back(index);
    }
    // The sizes are known by now, so the entries can be built in place without the vectors growing
    // and moving them.
    for (std::size_t group = 0; group < counts.size(); ++group)
        m_groups[group].entries.reserve(counts[group]);
    for (const std::size_t index : grouped) {
        const shared_ptr<SceneryPlacement>& location = locations[index];
        SceneryGroupEntry& entry = m_groups[location->detailGroup].entries.emplace_back();
        entry.location = location;
        entry.footprint = m_services.models->TestFootprint(*location, m_services.tileFlags,
                                                           m_squareX * 64 + location->tileX,
                                                           m_squareZ * 64 + location->tileZ);
    }
}

// Turns a record with square-local tiles into an entity with its own node; an empty handle means
// that one of the two could not be made. With attach false the node stays out of the scene until
// Advance adds it, so a group appears only once it is complete.
shared_ptr<SceneryEntity> SceneryContainer::MakeEntity(const SceneryPlacement& location, bool attach)
{
    graphics::SceneNode* node = graphics::SceneNode::Create(8);
    if (!node)
        return {};
    SceneryEntityPlacement placement;
    placement.level = location.level;
    placement.definitionId = location.locationId;
    placement.shape = location.shape;
    placement.rotation = location.rotation;
    placement.transform = location.transform;
    placement.hasTransform = location.hasTransform;
    placement.flags = location.flags;
    placement.flagValue = location.flagValue;
    // World tiles count from the map origin, cells from this container's first tile: square 50,
    // tile 20 and first tile 16 give world tile 3220 and cell 4.
    placement.worldTileX = m_squareX * 64 + location.tileX;
    placement.worldTileZ = m_squareZ * 64 + location.tileZ;
    placement.cellX = location.tileX - m_firstX;
    placement.cellZ = location.tileZ - m_firstZ;
    placement.group = location.detailGroup;
    placement.decorationOffset = location.wallOffset;
    shared_ptr<SceneryEntity> entity = MakeShared<SceneryEntity>(node, GetOwnerWorld(), placement, m_services.models);
    if (!entity) {
        // No entity took the node over, so it has to be destroyed by hand here.
        node->Destroy();
        return {};
    }
    // The ground it stands on and the counters its footprint goes to.
    if (WorldServices* world = GetOwnerWorld().Get())
        entity->SetFootprintWorld({world->GetGroundQuery(),
                                   m_services.tileFlags ? m_services.tileFlags : world->GetTileFlagsQuery(),
                                   world->GetOccupancyCounters()});
    node->SetOwner(entity.Get());
    if (attach && m_node)
        m_node->AddChild(node);
    entity->SetTargetLoadState(0);
    return entity;
}

// Calls BuildModel on every entity, even after one has turned out unfinished, so that loading
// proceeds side by side. True means load state 0 throughout, which an empty list satisfies.
bool SceneryContainer::BuildModels(std::vector<shared_ptr<SceneryEntity>>& list, bool lastTickOfFrame)
{
    // A snapshot: a build may change the list.
    const std::vector<shared_ptr<SceneryEntity>> snapshot = list;
    bool built = true;
    for (const shared_ptr<SceneryEntity>& entity : snapshot) {
        entity->BuildModel(lastTickOfFrame);
        built = built && entity->GetLoadState() == 0;
    }
    return built;
}

bool SceneryContainer::CreateOwnEntities(bool lastTickOfFrame)
{
    // An empty list means nothing has been made yet, or that every attempt failed, and then
    // creation is tried again. Otherwise this call only continues the builds. These entities don't
    // depend on the target level and stay until Release.
    if (m_ownEntities.empty()) {
        for (const shared_ptr<SceneryPlacement>& location : m_ownLocations)
            if (shared_ptr<SceneryEntity> entity = MakeEntity(*location, true))
                m_ownEntities.push_back(std::move(entity));
    }
    return BuildModels(m_ownEntities, lastTickOfFrame);
}

// The path without tasks: each record becomes a separate entity, and nothing is batched. The
// created flag keeps a repeated Advance from making them twice; ReleaseGroup clears it.
void SceneryContainer::CreateGroupEntities(std::int32_t group)
{
    SceneryGroup& entry = m_groups[static_cast<std::size_t>(group)];
    if (entry.entries.empty() || entry.created)
        return;
    for (const SceneryGroupEntry& placed : entry.entries)
        if (placed.location)
            if (shared_ptr<SceneryEntity> entity = MakeEntity(*placed.location, false))
                m_groupEntities.push_back(std::move(entity));
    entry.created = true;
    ReportChanged();
}

// Moves one group a step forward and returns true once there is nothing left to wait for.
// Successive calls prepare the entries, start the task, poll it and finally collect its results.
// When preparing or starting fails, no state is kept, so the next call tries again.
bool SceneryContainer::LoadGroupAsync(std::int32_t group, std::uint32_t priority)
{
    SceneryGroup& entry = m_groups[static_cast<std::size_t>(group)];
    if (entry.entries.empty() || entry.created)
        return true;
    if (!entry.pending) {
        if (entry.task)
            return true;
        if (!m_services.groups->PrepareEntries(*this, group))
            return false;
        entry.task = m_services.groups->StartTask(*this, group, priority);
        if (!entry.task)
            return false;
        entry.pending = true;
        return false;
    }
    if (!entry.task->IsFinished())
        return false;
    // The task is moved out of the group and cut off from this container before its results are
    // taken, so the group no longer refers to it.
    shared_ptr<SceneryGroupTask> task = std::move(entry.task);
    entry.pending = false;
    task->owner = nullptr;
    task->job.Reset();
    // A failed group counts as done without entities: it is not queued again.
    entry.created = true;
    if (task->resultCode != 0)
        return true;
    // Batched entities stay with their group, while objects the task left single join the common
    // list. ReleaseGroup therefore frees the former, and its callers have to clear the latter.
    entry.entities = std::move(task->entities);
    for (shared_ptr<SceneryEntity>& result : task->results)
        m_groupEntities.push_back(std::move(result));
    for (SceneryGroupEntry& placed : entry.entries) {
        // These values served the task only. They are dropped now that its results are in.
        placed.modelRequest.Reset();
        placed.cornerHeights.reset();
        placed.contourMode = 255;
    }
    ReportChanged();
    return true;
}

// Undoes loading but keeps the entries, so the same group can be loaded again later. It does not
// touch the group's single entities in m_groupEntities; Advance and Release drop those themselves.
void SceneryContainer::ReleaseGroup(std::int32_t group)
{
    SceneryGroup& entry = m_groups[static_cast<std::size_t>(group)];
    const auto releaseAll = [](std::vector<shared_ptr<SceneryGroupEntity>>& entities) {
        for (const shared_ptr<SceneryGroupEntity>& entity : entities) {
            entity->ReleaseFromWorld();
            entity->ReleaseOwnerWorld();
            DetachContainerChild(entity->GetNode());
        }
        entities.clear();
    };
    releaseAll(entry.entities);
    entry.pending = false;
    entry.created = false;
    if (entry.task) {
        // A finished record nobody took yet: what its task made leaves the world with the rest.
        shared_ptr<SceneryGroupTask> task = std::move(entry.task);
        // Same order as when a result is collected: the task is cut off first, and only then are
        // its entities taken apart.
        task->owner = nullptr;
        task->job.Reset();
        releaseAll(task->entities);
        for (const shared_ptr<SceneryEntity>& entity : task->results)
            DropEntity(entity);
        task->results.clear();
    }
}

// Takes an entity out of the world and the scene but not out of its list, which the caller has to
// do. The caller's handle must keep the entity alive until the node is detached.
void SceneryContainer::DropEntity(const shared_ptr<SceneryEntity>& entity)
{
    entity->ReleaseFromWorld();
    entity->ReleaseOwnerWorld();
    DetachContainerChild(entity->GetNode());
}

void SceneryContainer::ReportChanged()
{
    if (World* world = GetWorld())
        world->AddChangedArea(m_squareX, m_squareZ, m_firstX, m_firstZ, m_lastX, m_lastZ);
}

// One loading step, meant to be repeated until the load state equals the target. While something
// is unfinished it returns early, without storing the target or attaching group nodes.
void SceneryContainer::Advance(bool lastTickOfFrame, bool keepContent, bool asynchronous)
{
    const std::uint8_t target = GetTargetLoadState();
    bool groupsDone = true;
    const bool useTasks = asynchronous && m_services.groups;
    for (const std::int32_t group : kContainerGroupOrder) {
        // The target is the lowest group number to hold: target 3 loads groups 4 and 3 and gives
        // up 2, 1 and 0, while target 0 loads all five. With keepContent the groups below the
        // target stay.
        if (group >= target) {
            if (useTasks)
                groupsDone = LoadGroupAsync(group, GroupPriority(group)) && groupsDone;
            else
                CreateGroupEntities(group);
        } else if (!keepContent) {
            ReleaseGroup(group);
            std::erase_if(m_groupEntities, [&](const shared_ptr<SceneryEntity>& entity) {
                if (entity->GetGroup() != group)
                    return false;
                DropEntity(entity);
                return true;
            });
            // Releasing group 2 lifts a loaded level of 0 to 2 even if this call returns early
            // below. The target itself is stored only when everything is built.
            m_loadedLevel = static_cast<std::uint8_t>(std::max<std::int32_t>(m_loadedLevel, group));
        }
    }
    if (!groupsDone)
        return;
    // The results are kept in separate variables so that all three lists advance in every call;
    // joined with && a slow list would hold up the next.
    const bool groupsBuilt = BuildModels(m_groupEntities, lastTickOfFrame);
    const bool addedBuilt = BuildModels(m_addedEntities, lastTickOfFrame);
    // Comes after the added entities were built, because only those that have reached load state 0
    // may replace what stands in their place.
    TakeOverAdded();
    const bool ownBuilt = CreateOwnEntities(lastTickOfFrame);
    if (!groupsBuilt || !addedBuilt || !ownBuilt)
        return;
    SetLoadState(target);
    m_loadedLevel = target;
    for (SceneryGroup& group : m_groups) {
        for (const shared_ptr<SceneryGroupEntity>& entity : group.entities) {
            entity->SetLoadState(target);
            // Nodes that already have a parent are skipped, since this block runs again on later
            // calls with entities attached earlier.
            if (m_node && entity->GetNode() && !entity->GetNode()->GetParent())
                m_node->AddChild(entity->GetNode());
        }
    }
    for (const shared_ptr<SceneryEntity>& entity : m_groupEntities)
        if (m_node && entity->GetNode() && !entity->GetNode()->GetParent())
            m_node->AddChild(entity->GetNode());
    if (m_node)
        m_node->ExtendBoundsFromChildren(true);
}

// Settles changes that overlap: a loaded added entity displaces the older added ones it collides
// with. Going from newest to oldest lets the latest loaded change win, and one still loading
// displaces nothing.
void SceneryContainer::TakeOverAdded()
{
    for (std::size_t newer = m_addedEntities.size(); newer-- > 0;) {
        if (m_addedEntities[newer]->GetLoadState() != 0)
            continue;
        // The reference is to the entity itself, not to its handle in the vector, so the erasing
        // below does not invalidate it.
        SceneryEntity& taking = *m_addedEntities[newer];
        const SceneryPlacement place = taking.GetWorldPlacement();
        bool replacedAdded = false;
        for (std::size_t older = 0; older < newer;) {
            if (!EntityCollides(*m_addedEntities[older], place)) {
                ++older;
                continue;
            }
            DropEntity(m_addedEntities[older]);
            m_addedEntities.erase(m_addedEntities.begin() + static_cast<std::ptrdiff_t>(older));
            // Erasing an older element shifts the taking entity down by one. With A, B and C on
            // one tile and C loaded, newer goes from 2 to 1 to 0, and the outer loop ends.
            --newer;
            replacedAdded = true;
        }
        // The object the change replaces stayed on show while the new one loaded; with no object
        // of an earlier change there, the square's own object at the place goes now (once).
        if (taking.IsChangePending()) {
            taking.SetChangeApplied();
            // The stored change carries the id -1, so FindMatching hides whatever object stands
            // there, whichever definition it has.
            if (!replacedAdded && taking.GetChange())
                FindMatching(*taking.GetChange());
        }
    }
}

// Drops the entities but keeps the placement records, so a later Advance can load the same content
// again. The groups go first, together with their unfinished tasks, then the three lists.
void SceneryContainer::Release()
{
    for (std::int32_t group = 0; group < static_cast<std::int32_t>(m_groups.size()); ++group)
        ReleaseGroup(group);
    for (const shared_ptr<SceneryEntity>& entity : m_ownEntities)
        DropEntity(entity);
    for (const shared_ptr<SceneryEntity>& entity : m_addedEntities)
        DropEntity(entity);
    m_ownEntities.clear();
    m_addedEntities.clear();
    for (const shared_ptr<SceneryEntity>& entity : m_groupEntities)
        DropEntity(entity);
    m_groupEntities.clear();
    SetLoadState(kNothingLoaded);
    m_loadedLevel = kNothingLoaded;
    m_registered = 0;
}

// A batched group entity counts as one, however many instances it holds.
std::size_t SceneryContainer::CountEntities() const
{
    std::size_t count = m_ownEntities.size() + m_addedEntities.size() + m_groupEntities.size();
    for (const SceneryGroup& group : m_groups)
        count += group.entities.size();
    return count;
}

// Looks at the single group entities only. Own and added ones are not asked, and an empty list
// counts as ready.
bool SceneryContainer::AreEntitiesReady() const
{
    return std::all_of(m_groupEntities.begin(), m_groupEntities.end(), [](const shared_ptr<SceneryEntity>& entity) {
        return entity->GetModelLevel() >= SceneryEntity::kModelHeld && !entity->IsMarkedForReplacement();
    });
}

bool SceneryContainer::AreMaterialsLoaded() const
{
    for (const SceneryGroup& group : m_groups)
        for (const shared_ptr<SceneryGroupEntity>& entity : group.entities)
            if (!entity->AreMaterialsLoaded())
                return false;
    return true;
}

bool SceneryContainer::AreTexturesReady() const
{
    for (const SceneryGroup& group : m_groups)
        for (const shared_ptr<SceneryGroupEntity>& entity : group.entities)
            if (!entity->AreTexturesReady())
                return false;
    return true;
}

float SceneryContainer::GetLoadWeight() const
{
    if (!m_active)
        return 0.0f;
    const World* world = GetWorld();
    return world && (world->GetLoadFlags() & kLoadSquareContent) ? 10.0f : 0.0f;
}

// Content counts as one step, and materials and textures add one each if the world's load flags
// ask for them. With both asked for and only the materials loaded, the result is 2 / 3. Until the
// content is ready it is 0, and without a world the content alone makes it 1.
float SceneryContainer::GetLoadProgress() const
{
    if (!IsLoadReady() || !AreEntitiesReady())
        return 0.0f;
    const World* world = GetWorld();
    const std::uint64_t flags = world ? world->GetLoadFlags() : 0;
    const bool materials = (flags & 8) != 0;
    const bool textures = (flags & 16) != 0;
    float value = 1.0f;
    if (materials && AreMaterialsLoaded())
        value += 1.0f;
    if (textures && AreTexturesReady())
        value += 1.0f;
    return value / (1.0f + (materials ? 1.0f : 0.0f) + (textures ? 1.0f : 0.0f));
}

// Returns the first visible object colliding with the place, asking own, added and single group
// entities before the batches. The pointer is borrowed and lasts only until that entity is
// dropped.
SceneryEntity* SceneryContainer::FindAtLocation(const SceneryPlacement& change, bool skipAdded)
{
    const auto visible = [&](const std::vector<shared_ptr<SceneryEntity>>& list) -> SceneryEntity* {
        for (const shared_ptr<SceneryEntity>& entity : list)
            if (!entity->IsHidden() && EntityCollides(*entity, change))
                return entity.Get();
        return nullptr;
    };
    if (SceneryEntity* found = visible(m_ownEntities))
        return found;
    if (!skipAdded)
        if (SceneryEntity* found = visible(m_addedEntities))
            return found;
    if (SceneryEntity* found = visible(m_groupEntities))
        return found;
    SceneryPlacement any = change;
    // The id is cleared for the batches because the lists above compare the place only, not the
    // definition.
    any.locationId = -1;
    for (const std::int32_t group : kContainerGroupOrder)
        for (const shared_ptr<SceneryGroupEntity>& entity : m_groups[static_cast<std::size_t>(group)].entities)
            if (SceneryEntity* instance = entity->FindInstance(any))
                return instance;
    return nullptr;
}

// Takes world tiles and wants level, tile and definition to match exactly; shape and rotation are
// not compared for the listed entities. The batches are asked last.
SceneryEntity* SceneryContainer::FindById(std::int32_t level, std::int32_t tileX, std::int32_t tileZ,
                                          std::int32_t definitionId)
{
    const auto matching = [&](const std::vector<shared_ptr<SceneryEntity>>& list) -> SceneryEntity* {
        for (const shared_ptr<SceneryEntity>& entity : list)
            if (!entity->IsHidden() && entity->GetDefinitionId() == definitionId && entity->GetLevel() == level &&
                entity->GetWorldTileX() == tileX && entity->GetWorldTileZ() == tileZ)
                return entity.Get();
        return nullptr;
    };
    for (auto* list : {&m_ownEntities, &m_addedEntities, &m_groupEntities})
        if (SceneryEntity* found = matching(*list))
            return found;
    SceneryPlacement key;
    key.level = level;
    key.tileX = tileX;
    key.tileZ = tileZ;
    key.locationId = definitionId;
    for (const std::int32_t group : kContainerGroupOrder)
        for (const shared_ptr<SceneryGroupEntity>& entity : m_groups[static_cast<std::size_t>(group)].entities)
            if (SceneryEntity* instance = entity->FindInstance(key))
                if (instance->GetDefinitionId() == definitionId)
                    return instance;
    return nullptr;
}

// More than a search: the batches are offered the change in turn, and the first to accept it has
// applied it by the time this returns.
SceneryGroupEntity* SceneryContainer::FindInGroups(const SceneryPlacement& change)
{
    for (const std::int32_t group : kContainerGroupOrder)
        for (const shared_ptr<SceneryGroupEntity>& entity : m_groups[static_cast<std::size_t>(group)].entities)
            if (entity->ApplyToInstance(change))
                return entity.Get();
    return nullptr;
}

// Removes at most one entity, the first that collides and is not the skipped one. With
// onlyIfNotReady, entities that hold a model and are not marked for replacement are passed over
// and the search goes on.
bool SceneryContainer::RemoveFrom(std::vector<shared_ptr<SceneryEntity>>& list, const SceneryPlacement& change,
                                  const SceneryEntity* skip, bool onlyIfNotReady)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        SceneryEntity& entity = **it;
        if (&entity == skip || !EntityCollides(entity, change))
            continue;
        if (onlyIfNotReady && entity.GetModelLevel() >= SceneryEntity::kModelHeld && !entity.IsMarkedForReplacement())
            continue;
        // The copy keeps the entity alive while it is dropped and its handle erased.
        const shared_ptr<SceneryEntity> held = *it;
        DropEntity(held);
        list.erase(it);
        return true;
    }
    return false;
}

// Unlike RemoveFrom, this clears every added entity that collides with the place, ready or not.
void SceneryContainer::RemoveAddedAt(const SceneryPlacement& change)
{
    std::erase_if(m_addedEntities, [&](const shared_ptr<SceneryEntity>& entity) {
        if (!EntityCollides(*entity, change))
            return false;
        DropEntity(entity);
        return true;
    });
}

// Puts a changed object in place. A batched instance takes the change if it can; otherwise a new
// entity joins the added list, and what it replaces stays visible until TakeOverAdded finds the
// new one loaded. An empty handle therefore means either that a batch took the change or that
// creation failed.
shared_ptr<SceneryEntity> SceneryContainer::ApplyLocationChange(const LocationChange& change)
{
    PlacementTransform transform;
    transform.rows = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    bool hasTransform = change.hasTransform;
    if (change.hasTransform)
        transform = change.transform;
    std::int32_t carried = -1;
    // The present object is read before the removals below, which may destroy it. Its carried
    // value passes on only for shape class 1, and its transform only if the change brings none.
    if (const SceneryEntity* present = FindAtLocation(change, false)) {
        if (ShapeClass(change.shape) == 1)
            carried = present->GetCarriedValue();
        if (!change.hasTransform) {
            transform = present->GetTransform();
            hasTransform = present->GetPlacement().hasTransform;
        }
    }
    if (!change.held && FindInGroups(change)) {
        // A batched instance took the change: an object a change added there goes.
        RemoveFrom(m_addedEntities, change, nullptr, false);
        return {};
    }
    // Drops an earlier change that has nothing to show yet. One that is ready stays on show for
    // now.
    RemoveFrom(m_addedEntities, change, nullptr, true);

    graphics::SceneNode* node = graphics::SceneNode::Create(8);
    if (!node)
        return {};
    shared_ptr<LocationChange> copy = MakeShared<LocationChange>(change);
    // With id -1 the copy stands for the place alone. TakeOverAdded hands it to FindMatching, and
    // if there is no copy that step is skipped.
    if (copy)
        copy->locationId = -1;
    SceneryEntityPlacement placement;
    placement.level = change.level;
    placement.definitionId = change.locationId;
    placement.shape = change.shape;
    placement.rotation = change.rotation;
    placement.transform = transform;
    placement.hasTransform = hasTransform;
    placement.worldTileX = change.tileX;
    placement.worldTileZ = change.tileZ;
    // A change gives world tiles, unlike the records MakeEntity reads, so the square is masked off
    // first: 3220 & 63 = 20, and first tile 16 leaves cell 4.
    placement.cellX = (change.tileX & 63) - m_firstX;
    placement.cellZ = (change.tileZ & 63) - m_firstZ;
    shared_ptr<SceneryEntity> entity =
        MakeShared<SceneryEntity>(node, GetOwnerWorld(), placement, m_services.models, std::move(copy));
    if (!entity) {
        node->Destroy();
        return {};
    }
    entity->SetCarriedValue(carried);
    node->SetOwner(entity.Get());
    m_addedEntities.push_back(entity);
    if (m_node)
        m_node->AddChild(node);
    entity->SetTargetLoadState(0);
    AdvanceLoadState(true);
    return entity;
}

// Undoes changes inside a region of world tiles: added entities go, hidden originals return and
// the batches restore their instances. Levels include both ends, but the far tiles are excluded,
// so 3200 to 3208 covers 3200 to 3207.
void SceneryContainer::RestoreRegion(const SceneryPlacement& from, const SceneryPlacement& to)
{
    const auto inside = [&](const SceneryEntity& entity) {
        return entity.GetLevel() >= from.level && entity.GetLevel() <= to.level &&
               entity.GetWorldTileX() >= from.tileX && entity.GetWorldTileX() < to.tileX &&
               entity.GetWorldTileZ() >= from.tileZ && entity.GetWorldTileZ() < to.tileZ;
    };
    std::erase_if(m_addedEntities, [&](const shared_ptr<SceneryEntity>& entity) {
        if (!inside(*entity))
            return false;
        DropEntity(entity);
        return true;
    });
    for (auto* list : {&m_groupEntities, &m_ownEntities})
        for (const shared_ptr<SceneryEntity>& entity : *list)
            if (entity->IsHidden() && inside(*entity))
                entity->Show();
    // An empty region already matched nothing above; the test keeps it from reaching the batches.
    if (from.tileX >= to.tileX || from.tileZ >= to.tileZ)
        return;
    for (SceneryGroup& group : m_groups)
        for (const shared_ptr<SceneryGroupEntity>& entity : group.entities)
            entity->RestoreInstances(from.level, from.tileX, from.tileZ, to.tileX, to.tileZ);
}

// Shares the handle of what FindAtLocation finds. A hit that none of the three lists holds gives
// an empty handle, just as no hit does.
shared_ptr<SceneryObject> SceneryContainer::FindAt(const SceneryPlacement& placement)
{
    SceneryEntity* found = FindAtLocation(placement, false);
    if (!found)
        return {};
    // Entities of the container's lists are held by shared handles: find the one to share.
    for (auto* list : {&m_ownEntities, &m_addedEntities, &m_groupEntities})
        for (const shared_ptr<SceneryEntity>& entity : *list)
            if (entity.Get() == found)
                return entity;
    return {};
}

shared_ptr<SceneryObject> SceneryContainer::Add(const LocationChange& record) { return ApplyLocationChange(record); }

// Reaches objects put there by changes only. The square's own objects are hidden through
// FindMatching instead.
bool SceneryContainer::Remove(bool onlyIfNotReady, const SceneryPlacement& placement)
{
    return RemoveFrom(m_addedEntities, placement, nullptr, onlyIfNotReady);
}

// Hides the first visible object that matches, rather than just finding it, and returns whether
// there was one. An id of -1 accepts any definition in the lists. Hidden objects are skipped, so a
// second call with the same placement can hide another object there.
bool SceneryContainer::FindMatching(const SceneryPlacement& placement)
{
    for (auto* list : {&m_ownEntities, &m_groupEntities}) {
        for (const shared_ptr<SceneryEntity>& entity : *list) {
            if (entity->IsHidden() || !EntityCollides(*entity, placement))
                continue;
            if (placement.locationId != -1 && entity->GetDefinitionId() != placement.locationId)
                continue;
            entity->Hide();
            entity->UpdateOccupancy(2);
            return true;
        }
    }
    for (const std::int32_t group : kContainerGroupOrder)
        for (const shared_ptr<SceneryGroupEntity>& entity : m_groups[static_cast<std::size_t>(group)].entities)
            if (entity->HideInstance(placement))
                return true;
    return false;
}

}  // namespace kor::game
