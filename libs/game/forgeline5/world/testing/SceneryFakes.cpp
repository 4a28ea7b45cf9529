/*
 * Provides scripted scenery content, group entities and small models, so scenery code can run
 * without real assets. The content side answers pending or false for a set number of calls and
 * then succeeds, which plays out loading over several frames. The group side and its entities log
 * what they are asked to do, and an entity tracks a hidden flag for each of its instances.
 * MakePlacement and MakeLocationChange build the inputs, while KeyedTrianglesModel builds geometry
 * whose draw ranges can be told apart by key.
 */
#include "game/forgeline5/world/testing/SceneryFakes.h"

#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelLod.h"

#include <algorithm>

namespace kor::game::testing {
namespace {

// Packs both square coordinates into one key for the per-square call counters, so z must fit in 16
// bits.
std::uint32_t SceneryFakeKey(const MapSquare& square) { return square.GetSquareX() << 16 | square.GetSquareZ(); }

// Ready after delay calls of the request.
class DelayedContentRequest final : public SquareContentRequest {
public:
    explicit DelayedContentRequest(std::int32_t delay) : m_delay(delay) {}
    bool HasResult() const override { return m_done; }
    const LoadResult& Load(Kx5Client*) override
    {
        // A delay of 2 gives two pending answers and Ready on the third call; 0 is ready at once.
        // HasResult turns true only with the call that returns Ready.
        if (m_calls++ < m_delay)
            return LoadResult::Pending();
        m_done = true;
        return LoadResult::Ready();
    }

private:
    std::int32_t m_delay;
    std::int32_t m_calls = 0;
    bool m_done = false;
};

}  // namespace

std::int32_t FlagTable::GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
{
    // Counts every query, including those answered by the fallback.
    ++asked;
    const auto it = tiles.find({level, tileX, tileZ});
    return it == tiles.end() ? fallback : it->second;
}

void FlagTable::Fill(std::int32_t level, std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1,
                     std::int32_t flags)
{
    // Both ends are included, so x 2 to 3 and z 2 to 3 sets four tiles. RestoreInstances, by
    // contrast, leaves out its upper ends.
    for (std::int32_t x = x0; x <= x1; ++x)
        for (std::int32_t z = z0; z <= z1; ++z)
            Set(level, x, z, flags);
}

shared_ptr<SceneryPlacement> MakePlacement(std::int32_t id, std::int32_t tileX, std::int32_t tileZ, std::uint8_t shape,
                                           SceneryPlacementDefinition definition, std::int32_t level,
                                           std::uint8_t rotation)
{
    shared_ptr<SceneryPlacement> placement = MakeShared<SceneryPlacement>();
    placement->locationId = id;
    placement->tileX = tileX;
    placement->tileZ = tileZ;
    placement->shape = shape;
    placement->level = level;
    placement->rotation = rotation;
    // Each placement gets its own copy of the definition, so one definition can serve several
    // calls without being shared between their placements.
    placement->definition = MakeShared<SceneryPlacementDefinition>(definition);
    return placement;
}

LocationChange MakeLocationChange(std::int32_t kind, std::int32_t id, std::int32_t tileX, std::int32_t tileZ,
                                  std::uint8_t shape, std::int32_t level)
{
    // Whatever is not passed in keeps the default that LocationChange gives it.
    LocationChange change;
    change.kind = kind;
    change.locationId = id;
    change.tileX = tileX;
    change.tileZ = tileZ;
    change.shape = shape;
    change.level = level;
    return change;
}

shared_ptr<SquareContentRequest> ScriptedContentSide::CreateRequest(MapSquare&)
{
    // Counts requests, so a test can tell whether a square asked again. The delay is fixed when
    // the request is made; changing requestDelay later affects new requests only.
    ++requestsMade;
    return MakeShared<DelayedContentRequest>(requestDelay);
}

const LoadResult& ScriptedContentSide::LoadWaterBlock(MapSquare& square)
{
    // Each square has its own counter, so the delay runs separately for each one and a square
    // asked for later still waits its full number of calls.
    return waterCalls[SceneryFakeKey(square)]++ < waterDelay ? LoadResult::Pending() : LoadResult::Ready();
}

bool ScriptedContentSide::BuildLocations(MapSquare& square, std::vector<shared_ptr<SceneryPlacement>>& out)
{
    // A call within the delay returns false and leaves out untouched. After that, every further
    // call builds again and raises locationBuilds.
    if (locationCalls[SceneryFakeKey(square)]++ < locationDelay)
        return false;
    ++locationBuilds;
    // Every square receives the same scripted list. The placements are copied so that a change
    // made to one square's placement does not reach the script or another square.
    for (const shared_ptr<SceneryPlacement>& placement : placements)
        out.push_back(MakeShared<SceneryPlacement>(*placement));
    return true;
}

bool ScriptedContentSide::UpdateLights(MapSquare&, std::uint8_t) { return true; }

FakeGroupEntity::FakeGroupEntity(shared_ptr<WorldServices> world)
    : SceneryGroupEntity(graphics::SceneNode::Create(0), std::move(world))
{
    // Links the node back to this entity, so that code which holds only the node can find its
    // owner.
    if (m_node)
        m_node->SetOwner(this);
}

// Needs an exact match of id, level, tile, shape and rotation, but does not look at the hidden
// flag. The instance itself is not altered; a match is only logged and reported.
bool FakeGroupEntity::ApplyToInstance(const SceneryPlacement& change)
{
    for (auto& [instance, hidden] : instances) {
        if (instance.locationId == change.locationId && instance.level == change.level &&
            instance.tileX == change.tileX && instance.tileZ == change.tileZ && instance.shape == change.shape &&
            instance.rotation == change.rotation) {
            calls.push_back("apply " + std::to_string(change.locationId));
            return true;
        }
    }
    return false;
}

bool FakeGroupEntity::HideInstance(const SceneryPlacement& change)
{
    for (auto& [instance, hidden] : instances) {
        // Takes the first visible instance that collides, with -1 in the change accepting any id.
        // Hidden ones are skipped, so repeating the same change moves on to the next match or
        // returns false.
        if (!hidden && PlacementsCollide(instance, change) &&
            (change.locationId == -1 || change.locationId == instance.locationId)) {
            hidden = true;
            // Logs the instance's id because the change may carry only -1.
            calls.push_back("hide " + std::to_string(instance.locationId));
            return true;
        }
    }
    return false;
}

SceneryEntity* FakeGroupEntity::FindInstance(const SceneryPlacement&) { return nullptr; }

void FakeGroupEntity::RestoreInstances(std::int32_t level, std::int32_t x0, std::int32_t z0, std::int32_t x1,
                                       std::int32_t z1)
{
    for (auto& [instance, hidden] : instances) {
        // The area excludes x1 and z1: from 0 to 8 covers tiles 0 to 7. Instances that are already
        // visible are passed over and not logged.
        if (hidden && instance.level == level && instance.tileX >= x0 && instance.tileX < x1 && instance.tileZ >= z0 &&
            instance.tileZ < z1) {
            hidden = false;
            calls.push_back("show " + std::to_string(instance.locationId));
        }
    }
}

bool ScriptedGroupSide::PrepareEntries(SceneryContainer&, std::int32_t group)
{
    // Logged whatever the answer, so repeated polling while ready is false shows up as repeated
    // entries.
    calls.push_back("prepare " + std::to_string(group));
    return ready;
}

shared_ptr<SceneryGroupTask> ScriptedGroupSide::StartTask(SceneryContainer& container, std::int32_t group,
                                                          std::uint32_t priority)
{
    calls.push_back("task " + std::to_string(group) + " " + std::to_string(priority));
    // No work is started. The task is filled in, and the same object is both kept in tasks and
    // returned, so a test can later change its state to act as the finished job.
    shared_ptr<SceneryGroupTask> task = MakeShared<SceneryGroupTask>();
    task->jobState.store(1);
    task->priority = priority;
    task->owner = &container;
    task->group = group;
    tasks.push_back(task);
    return task;
}

// Puts all triangles into one primitive of a single LOD mesh, with one draw range per triangle
// carrying its key. Each triangle lies flat at its point's height and reaches 100 units from it in
// x and z.
shared_ptr<graphics::Model> KeyedTrianglesModel(const std::vector<std::pair<std::int32_t, math::Vector3>>& triangles)
{
    auto model = MakeShared<graphics::Model>();
    kor::shared_ptr<graphics::PrimitiveData> data = graphics::PrimitiveData::Make();
    data->geometry = graphics::PrimitiveGeometry::Make();
    // The reference is taken before data is moved into the mesh below, after which data can no
    // longer be used to reach the geometry.
    graphics::PrimitiveGeometry& geometry = *data->geometry;
    graphics::LodPrimitive& primitive = model->AddLodMesh().AddPrimitive(std::move(data));
    for (const auto& [key, at] : triangles) {
        // Remembers where this triangle's indices begin before the corners add three more; the
        // second triangle covers 3 up to 6, end excluded.
        const auto first = static_cast<std::uint32_t>(geometry.indices.size());
        const auto corner = [&](float dx, float dz) {
            graphics::PackedVertexPosition position;
            // Positions are stored as 16-bit integers, so fractions are cut off and the point plus
            // or minus 100 must stay within that range.
            position.x = static_cast<std::int16_t>(at.x + dx);
            position.y = static_cast<std::int16_t>(at.y);
            position.z = static_cast<std::int16_t>(at.z + dz);
            // The index is read before the position is added, so it names the vertex pushed next.
            // Corners are not shared between triangles.
            geometry.indices.push_back(static_cast<std::uint16_t>(geometry.quantised.size()));
            geometry.quantised.push_back(position);
        };
        corner(-100.0f, -100.0f);
        corner(100.0f, -100.0f);
        corner(0.0f, 100.0f);
        graphics::DrawRange range;
        range.ownerKey = key;
        range.indexStart = first;
        range.indexEnd = first + 3;
        primitive.drawRanges.push_back(range);
        // Grows the bounds by 100 on all three axes, so the box has height even though the
        // triangle is flat.
        for (int axis = 0; axis < 3; ++axis) {
            const float centre = axis == 0 ? at.x : axis == 1 ? at.y : at.z;
            model->boundsMin[axis] = std::min(model->boundsMin[axis], centre - 100.0f);
            model->boundsMax[axis] = std::max(model->boundsMax[axis], centre + 100.0f);
        }
    }
    // Marks the model as loaded, since its geometry is already complete and no load will run.
    model->loadState = graphics::Model::kReady;
    return model;
}

}  // namespace kor::game::testing
