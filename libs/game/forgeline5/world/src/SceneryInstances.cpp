/*
 * Draws many placed scenery objects as one merged model while keeping an entity for the records
 * that ask for one, so single objects can still be found, hidden, restored and highlighted. The
 * group builds its entities and a sorted tile index in its constructor, Deliver then books tile
 * occupancy and hides the records that start removed, and Unload takes it back. Mask sets keyed by
 * record carry the hidden and highlighted state: edits write to them, and MakeDrawPlacement and
 * RefreshEmitterMask turn them into what the merged model and its particles leave out.
 * PrepareModel advances sounds, lighting and attachments, and CollectDrawEntries submits the model
 * and its particle systems. Small adapters at the end connect ambient scenery sounds to the entity
 * sound player.
 */
#include "game/forgeline5/world/SceneryInstances.h"

#include "core/log/Logger.h"
#include "core/math/Matrix.h"
#include "core/math/ShapeLayer.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldParticles.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelViewSubmit.h"
#include "graphics/view/SceneParticles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace kor::game {
namespace {

// This key names a record in the three mask sets, in the draw lists and in the emitter mask, so
// every lookup has to go through the same narrowing cast.
std::int32_t MaskKey(const SceneryInstanceRecord& record) { return static_cast<std::int32_t>(record.key); }

// The mask drops bit 1, so of the rotations 0 to 3 just 1 and 3 give true: 2 & 0xFD is 0, while 3
// & 0xFD is 1. Those are the turns that swap a footprint's x and z sizes.
bool IsOddQuarter(std::uint8_t rotation) { return (rotation & 0xFD) != 0; }

// The group node's flag: nothing of the merged model's emitters or attached effects to draw.
constexpr std::uint16_t kGroupNoEffects = 0x080;

}  // namespace

SceneryInstanceEntity::SceneryInstanceEntity(graphics::SceneNode* node, shared_ptr<WorldServices> world,
                                             const SceneryInstanceRecord& record, const SceneryGroupServices& services)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::SceneryGroupInstance), record.level),
      m_tileX(record.tileX), m_tileZ(record.tileZ), m_definitionId(record.definitionId), m_shape(record.shape),
      m_rotation(record.rotation), m_noFootprint(record.noFootprint), m_occupancyA(record.occupancyA),
      m_occupancyB(record.occupancyB), m_definitionSizeX(record.definitionSizeX),
      m_definitionSizeZ(record.definitionSizeZ), m_blocking(record.blocking), m_groundBlocking(record.groundBlocking),
      m_decorationOffset(static_cast<std::int16_t>(record.decorationOffset)), m_key(record.key), m_services(services),
      m_quietHighlight(record.quietHighlight)
{
    // An entity without a node keeps its record data but has no bounds or flags to set up.
    if (!m_node)
        return;
    m_node->SetLocalBounds(record.bounds);
    m_node->MarkDirtyRecursive(1);
    // Objects without emitters are marked for the draw walk.
    m_node->SetFlag(0x80, !record.emitterFlag);
}

// Finds the group through the scene graph, not a stored pointer: the entity's node is a child of
// the group's node, whose owner the group constructor sets to itself. With no node, no parent or
// another kind of owner the call does nothing.
void SceneryInstanceEntity::MarkGroupHighlight()
{
    graphics::SceneNode* parent = m_node ? m_node->GetParent() : nullptr;
    if (auto* group = parent ? dynamic_cast<SceneryBatchGroup*>(parent->GetOwner()) : nullptr)
        group->MarkHighlightActive();
}

// Starts the highlight through its own Start, whereas HoverHighlight just overwrites the key and
// leaves the rest of the highlight state as it was. Both mark the group first.
void SceneryInstanceEntity::FlashHighlight(std::uint32_t key)
{
    MarkGroupHighlight();
    m_highlight.Start(key);
}

void SceneryInstanceEntity::HoverHighlight(std::uint32_t key)
{
    MarkGroupHighlight();
    m_highlight.key = key;
}

void SceneryInstanceEntity::SetShownAsImportant(bool on)
{
    Entity::SetShownAsImportant(on);
    MarkGroupHighlight();
}

// Passes the whole-number scale on as a float, so a scale of -1 reaches RequestHighlight as its
// "leave the distance alone" value.
void SceneryInstanceEntity::ProximityHighlight(std::uint32_t key, bool force, std::int32_t scale)
{
    RequestHighlight(key, force, static_cast<float>(scale));
}

// Applies a highlight request if the live settings let it through. Without a highlight context or
// an owner world the request is dropped, and nothing is marked on the group.
void SceneryInstanceEntity::RequestHighlight(std::uint32_t key, bool force, float scale)
{
    const HighlightContext* context = m_services.highlight;
    if (!context || !GetOwnerWorld())
        return;
    const HighlightCategories::Category& requests = GetLiveCategory(5);
    // Mode 2 accepts at once. Mode 1 also needs the request switch at 1 and a scale strictly below
    // the far limit: with a limit of 100, a scale of 64 passes and 100 does not. Other modes
    // refuse. An accepted request still fails for a quiet object unless the live settings override
    // that.
    const bool accepted = requests.mode == 2 ||
                          (requests.mode == 1 && context->requestSwitch == 1 && context->farLimitSquared > scale);
    if (!accepted || (!HighlightSettings::Live().quietOverride && m_quietHighlight))
        return;
    MarkGroupHighlight();
    // Without force, the key is replaced just when the current one equals the context's target
    // key, so a highlight started for another reason keeps its key. The distance below is updated
    // independently of this test.
    if (force || m_highlight.key == context->targetKey)
        m_highlight.key = key;
    // Here -1 means that no distance was given, and the stored one stays.
    if (scale != -1.0f)
        m_highlight.distance = scale;
}

// Takes the entity's footprint out of the shared counters if it goes away without an earlier
// removal, so the counters have to be alive whenever an entity is destroyed.
SceneryInstanceEntity::~SceneryInstanceEntity()
{
    if (m_services.counters)
        m_footprint.Remove(*m_services.counters);
}

// The size along z after rotation. A definition of 2 by 3 tiles has length 3 at rotations 0 and 2,
// and length 2 at rotations 1 and 3.
std::int32_t SceneryInstanceEntity::GetFootprintLength() const
{
    return IsOddQuarter(m_rotation) ? m_definitionSizeX : m_definitionSizeZ;
}

std::int32_t SceneryInstanceEntity::GetFootprintWidth() const
{
    return IsOddQuarter(m_rotation) ? m_definitionSizeZ : m_definitionSizeX;
}

// The level the footprint is counted on, which is one above the stored level where the tile
// carries the bridge flag. The flag is read from level 1 of the tile, whatever level the object
// itself is on.
std::int32_t SceneryInstanceEntity::GetEffectiveLevel() const
{
    if (!m_services.tileFlags)
        return m_level;
    const std::int32_t flags = m_services.tileFlags->GetTileFlags(1, m_tileX, m_tileZ);
    // The test for -1 has to come with the flag test: -1 has every bit set, so a tile without
    // flags would otherwise read as a bridge.
    return flags != -1 && (flags & WorldTileFlags::kBridge) != 0 ? m_level + 1 : m_level;
}

// Decides which ledger holds the occupancy. Deliver asks this to choose between the entity's own
// footprint and the record's, and UpdateFootprint asks it again before adding, so the answer must
// not change during an entity's life. Shapes 10 and 11 need a blocking value of exactly 1, while
// shape 22 takes any nonzero ground blocking.
bool SceneryInstanceEntity::OccupiesTiles() const
{
    if (m_noFootprint)
        return false;
    return ((m_shape == 10 || m_shape == 11) && m_blocking == 1) || (m_shape == 22 && m_groundBlocking != 0);
}

// Mode 1 adds the footprint and every other mode removes it; Unload passes 2. The result is true
// on every path, including those where there are no counters or the object occupies no tiles, so
// it does not tell whether the counters changed.
bool SceneryInstanceEntity::UpdateFootprint(std::int32_t mode)
{
    if (!m_services.counters)
        return true;
    if (mode != 1) {
        m_footprint.Remove(*m_services.counters);
        return true;
    }
    if (!OccupiesTiles())
        return true;
    // Along x the size-x for rotations 0 and 2, the size-z for 1 and 3.
    const std::int32_t width = IsOddQuarter(m_rotation) ? m_definitionSizeZ : m_definitionSizeX;
    const std::int32_t depth = IsOddQuarter(m_rotation) ? m_definitionSizeX : m_definitionSizeZ;
    m_footprint.Add(*m_services.counters, GetEffectiveLevel(), m_tileX, m_tileZ, width, depth, m_occupancyB,
                    m_occupancyA);
    return true;
}

// Two shapes compete for the same place when they share a layer and are either both in the pair 23
// and 24 or both outside it. So 22 and 23 do not match, whatever their layers are.
bool SceneryBatchGroup::SameShapeSlot(std::uint8_t a, std::uint8_t b)
{
    const bool cornerA = a == 23 || a == 24;
    const bool cornerB = b == 23 || b == 24;
    return ShapeLayer(a) == ShapeLayer(b) && cornerA == cornerB;
}

// A rotation about the y axis, built from the half angle as quaternions need. One turn is 90
// degrees and gives about {0, 0.707, 0, 0.707}; the extra eighth adds 45 degrees. Negative turns
// give the opposite rotation, which MakeInstance uses to turn a box back.
math::Quaternion SceneryBatchGroup::QuarterTurns(std::int32_t turns, bool extraEighth)
{
    const float angle =
        static_cast<float>(turns) * std::numbers::pi_v<float> / 2.0f + (extraEighth ? std::numbers::pi_v<float> / 4.0f : 0.0f);
    return {0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)};
}

// The masks are sized from m_records, not from the parameter, which has been moved from by then.
// Members initialise in the order they are declared, so m_records must stay declared ahead of the
// three masks.
SceneryBatchGroup::SceneryBatchGroup(graphics::SceneNode* node, shared_ptr<WorldServices> world,
                                     const SceneryGroupServices& services, std::vector<SceneryInstanceRecord> records,
                                     bool castsShadows, bool noReflections)
    : SceneryGroupEntity(node, std::move(world)), m_castsShadows(castsShadows), m_noReflections(noReflections),
      m_services(services), m_records(std::move(records)), m_mainMask(m_records.size()),
      m_shadowMask(m_records.size()), m_extraMask(m_records.size())
{
    // MarkGroupHighlight finds the group through this owner pointer, so it is set before the child
    // entities are made.
    if (m_node)
        m_node->SetOwner(this);
    const math::Vector3 origin = m_node ? m_node->GetWorldPosition() : math::Vector3{};
    for (SceneryInstanceRecord& record : m_records) {
        // Drops whatever instance the incoming record carries; a record has one afterwards just if
        // MakeInstance succeeds.
        record.instance = {};
        if (!record.hasEntity) {
            // Without an entity the box is placed in the world with the group.
            record.bounds.min = record.bounds.min + origin;
            record.bounds.max = record.bounds.max + origin;
            continue;
        }
        MakeInstance(record);
    }
    // Indexes the records that really got an entity, so lookups through m_places can use
    // record.instance without a null test. The entries hold positions in m_records, which
    // therefore must not be reordered or shortened while the index is in use.
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const SceneryInstanceRecord& record = m_records[i];
        if (record.hasEntity && record.instance)
            m_places.push_back({record.level, record.tileX, record.tileZ, static_cast<std::uint32_t>(i)});
    }
    // The record number is the last sort key, so objects on the same tile are visited in the order
    // the records were given.
    std::sort(m_places.begin(), m_places.end(), [](const PlaceEntry& a, const PlaceEntry& b) {
        return std::tie(a.level, a.tileX, a.tileZ, a.record) < std::tie(b.level, b.tileX, b.tileZ, b.record);
    });
}

// Visits the entities on one tile through the sorted index, by binary search for the first and
// then a walk while the tile matches. The visitor returns true to stop early. It may change a
// record's state but not its level, tile or index.
template <typename Visit>
void SceneryBatchGroup::ForEachInstanceAt(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, Visit&& visit)
{
    // The comparison leaves out the record number, so the search lands on the first entry of the
    // tile.
    auto at = std::lower_bound(m_places.begin(), m_places.end(), std::tie(level, tileX, tileZ),
                               [](const PlaceEntry& entry, const auto& place) {
                                   return std::tie(entry.level, entry.tileX, entry.tileZ) < place;
                               });
    for (; at != m_places.end() && at->level == level && at->tileX == tileX && at->tileZ == tileZ; ++at)
        if (visit(m_records[at->record]))
            return;
}

// Builds the entity and child node of one record. The box has to be made local before the entity
// is created, because the entity's constructor copies it to the node. If the node or the entity
// cannot be made, record.instance stays empty, and the constructor then leaves the record out of
// the tile index.
void SceneryBatchGroup::MakeInstance(SceneryInstanceRecord& record)
{
    // The box about the object's origin, turned back by its quarter turns (the extra eighth of
    // shape 11 is the model's own).
    record.bounds.min = record.bounds.min - record.position;
    record.bounds.max = record.bounds.max - record.position;
    math::Matrix3 turn;
    math::QuaternionToMatrix(turn, QuarterTurns(-static_cast<std::int32_t>(record.rotation), false));
    math::Matrix4 back;
    math::Matrix4::FromMatrix3AndTranslation(back, turn, {});
    record.bounds.Transform(back);

    graphics::SceneNode* child = graphics::SceneNode::Create(8);
    if (!child)
        return;
    if (m_node)
        m_node->AddChild(child);
    shared_ptr<SceneryInstanceEntity> instance =
        ObjectPool<SceneryInstanceEntity>::MakeShared(child, GetOwnerWorld(), record, m_services);
    if (!instance) {
        // Undoes the attachment before destroying the node, so the group's node is not left with a
        // dead child.
        if (m_node)
            m_node->RemoveChild(child);
        child->Destroy();
        return;
    }
    // RefreshEmitterMask reads this flag: with 0 the record's emitters are kept off even while the
    // object is visible.
    record.definitionFlag = record.emitterFlag ? 1 : 0;
    record.instance = instance;
    math::Quaternion rotation;
    // Shape 11 gets its extra eighth turn here, on the node, although the box above was turned
    // back by the quarter turns alone.
    math::Quaternion::MultiplyInto(rotation, QuarterTurns(record.rotation, record.shape == 11), record.orientation);
    const math::Quaternion& now = child->localRotation;
    if (now.x != rotation.x || now.y != rotation.y || now.z != rotation.z || now.w != rotation.w) {
        child->localRotation = rotation;
        child->MarkDirtyRecursive(graphics::SceneNode::kRotationChanged);
    }
    if (child->localPosition.x != record.position.x || child->localPosition.y != record.position.y ||
        child->localPosition.z != record.position.z) {
        child->localPosition = record.position;
        child->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    }
    child->localScale = record.scale;
    child->MarkDirtyRecursive(graphics::SceneNode::kRotationChanged);
    child->SetOwner(instance.Get());
}

SceneryBatchGroup::~SceneryBatchGroup() { Unload(); }

// Books the occupancy of every record and then hides those that start removed. It belongs after
// construction, since it depends on the entities made there.
void SceneryBatchGroup::Deliver()
{
    for (SceneryInstanceRecord& record : m_records) {
        if (record.instance && record.instance->OccupiesTiles()) {
            // One ledger per footprint: an instance that occupies its tiles keeps the footprint
            // itself, so a removal takes it away and a restore brings it back exactly once.
            if (!record.initiallyRemoved)
                record.instance->UpdateFootprint(1);
        } else if (m_services.counters) {
            // Records without an entity, and entities that do not occupy tiles by their own rule,
            // are counted in the record's ledger, which Unload empties.
            record.occupancy.Add(*m_services.counters, record.occupancyLevel, record.tileX, record.tileZ, record.sizeX,
                                 record.sizeZ, record.occupancyB, record.occupancyA);
        }
        if (record.initiallyRemoved)
            HideRecord(record);
    }
}

// Sets the removed bit in all three masks so the main, shadow and extra sets agree. The entity is
// synced and the main mask marked dirty just when the bit was newly set, so hiding a hidden record
// again costs no rebuild of the emitter mask.
void SceneryBatchGroup::HideRecord(SceneryInstanceRecord& record)
{
    if (m_mainMask.Set(MaskKey(record), InstanceMaskSet::kRemoved, 0)) {
        SyncInstance(record);
        m_mainMask.dirty = 1;
    }
    m_shadowMask.Set(MaskKey(record), InstanceMaskSet::kRemoved, 0);
    m_extraMask.Set(MaskKey(record), InstanceMaskSet::kRemoved, 0);
}

// The reverse of HideRecord, returning whether the main mask had the bit. Just the removed bit is
// cleared, so a record that is also hidden by level or switched off stays hidden.
bool SceneryBatchGroup::ShowRecord(SceneryInstanceRecord& record)
{
    const bool changed = m_mainMask.ClearA(MaskKey(record), InstanceMaskSet::kRemoved);
    if (changed) {
        SyncInstance(record);
        m_mainMask.dirty = 1;
    }
    m_shadowMask.ClearA(MaskKey(record), InstanceMaskSet::kRemoved);
    m_extraMask.ClearA(MaskKey(record), InstanceMaskSet::kRemoved);
    return changed;
}

// Hides at most one object per call, the first in record order that is still present and fits.
// With two equal objects on a tile, a second call hides the second one and a third returns false.
// A definition id of -1 matches any definition.
bool SceneryBatchGroup::RemoveAt(std::int32_t definitionId, std::int32_t level, std::int32_t tileX,
                                 std::int32_t tileZ, std::uint8_t shape)
{
    bool found = false;
    ForEachInstanceAt(level, tileX, tileZ, [&](SceneryInstanceRecord& record) {
        if (record.instance->IsRemoved() || (definitionId != -1 && record.definitionId != definitionId) ||
            !SameShapeSlot(record.shape, shape))
            return false;
        HideRecord(record);
        found = true;
        return true;
    });
    return found;
}

// Unlike RemoveAt this does not stop at the first match: every removed object that fits, rotation
// included, is shown again, and the last of them is returned. The result is empty when nothing
// matched.
shared_ptr<SceneryInstanceEntity> SceneryBatchGroup::RestoreAt(std::int32_t definitionId, std::int32_t level,
                                                               std::int32_t tileX, std::int32_t tileZ,
                                                               std::uint8_t shape, std::uint8_t rotation)
{
    shared_ptr<SceneryInstanceEntity> last;
    ForEachInstanceAt(level, tileX, tileZ, [&](SceneryInstanceRecord& record) {
        if (!record.instance->IsRemoved() || (definitionId != -1 && record.definitionId != definitionId) ||
            record.rotation != rotation || !SameShapeSlot(record.shape, shape))
            return false;
        ShowRecord(record);
        last = record.instance;
        return false;
    });
    return last;
}

// Scans the records in order and also finds removed objects, so callers must check IsRemoved
// themselves. The returned reference points into m_records and dangles once Unload clears them;
// copy the pointer to keep it longer.
const shared_ptr<SceneryInstanceEntity>& SceneryBatchGroup::FindAt(std::int32_t level, std::int32_t tileX,
                                                                   std::int32_t tileZ, std::uint8_t shape) const
{
    static const shared_ptr<SceneryInstanceEntity> none;
    for (const SceneryInstanceRecord& record : m_records)
        if (record.hasEntity && record.level == level && record.tileX == tileX && record.tileZ == tileZ &&
            SameShapeSlot(record.shape, shape))
            return record.instance;
    return none;
}

// The entity's address serves as the key under which the particles are placed. It is remembered in
// m_instanceEffects so that Unload can remove them by the same key.
void SceneryBatchGroup::CreateInstanceEffects(const SceneryInstanceRecord& record,
                                              const std::vector<config::LocEffectAttachment>& attachments)
{
    if (attachments.empty() || !record.instance || !GetOwnerWorld())
        return;
    WorldParticleSystems* particles = GetOwnerWorld()->GetParticleSystems();
    if (particles == nullptr)
        return;
    const void* owner = record.instance.Get();
    particles->Place(owner, MakeSceneryEffects(attachments, record.instance->GetNode()));
    m_instanceEffects.push_back(owner);
}

// Gives back what the group holds in shared systems and empties it. The destructor calls it too,
// which is harmless after an explicit call because the lists are already empty.
void SceneryBatchGroup::Unload()
{
    // Effects go first, while the records still keep alive the entities whose addresses are the
    // keys.
    if (!m_instanceEffects.empty() && GetOwnerWorld())
        if (WorldParticleSystems* particles = GetOwnerWorld()->GetParticleSystems())
            for (const void* owner : m_instanceEffects)
                particles->Remove(owner);
    m_instanceEffects.clear();
    for (SceneryInstanceRecord& record : m_records) {
        if (m_services.counters)
            record.occupancy.Remove(*m_services.counters);
        if (record.instance) {
            // Others may still hold the entity after the records are cleared, so its footprint is
            // taken away here and not left to its destructor.
            record.instance->UpdateFootprint(2);
            m_mainMask.ClearB(MaskKey(record), InstanceMaskSet::kHighlightCandidate | InstanceMaskSet::kHighlighted);
        }
    }
    m_records.clear();
    m_places.clear();
    m_highlightActive = 0;
    m_emitters.clear();
    m_effects.clear();
    m_emitterMask.clear();
    m_mergedModel.Reset();
    m_drawHidden.clear();
    // The sounds may point into the owned slots, so they are replaced before the slots are freed.
    m_sounds = SceneryAmbientSounds();
    m_ownedSlots.reset();
}

// Takes over the model and gives the group's node its box. An empty pointer or another model type
// still replaces the old model, but the node's bounds stay as they were.
void SceneryBatchGroup::SetMergedModel(shared_ptr<graphics::AssetModel> model)
{
    m_mergedModel = std::move(model);
    const auto* merged = dynamic_cast<const graphics::Model*>(m_mergedModel.Get());
    if (!merged || !m_node)
        return;
    const math::AABB box{{merged->boundsMin[0], merged->boundsMin[1], merged->boundsMin[2]},
                         {merged->boundsMax[0], merged->boundsMax[1], merged->boundsMax[2]}};
    // A box whose minimum exceeds its maximum on some axis describes no extent and is ignored,
    // while a flat box with equal sides is accepted.
    if (box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z)
        m_node->SetLocalBounds(box);
}

// A group without a merged model counts as ready, so nothing waits on textures that will not come.
bool SceneryBatchGroup::AreTexturesReady() const
{
    const auto* merged = dynamic_cast<const graphics::Model*>(m_mergedModel.Get());
    return merged == nullptr || merged->AreTexturesReady();
}

bool SceneryBatchGroup::IsRecordHidden(const SceneryInstanceRecord& record) const
{
    return m_mainMask.TestA(MaskKey(record), InstanceMaskSet::kRemoved | InstanceMaskSet::kHiddenByLevel |
                                                 InstanceMaskSet::kSwitchedOff);
}

void SceneryBatchGroup::SetFadeIn(std::uint64_t start, std::int32_t time)
{
    m_fadeStart = start;
    m_fadeTime = time;
}

// Collects the hidden keys, the highlight layers and the fade for one draw. With a view the main
// mask is first refreshed for its level and roofs; without one the mask is used as it stands.
graphics::ModelViewPlacement SceneryBatchGroup::MakeDrawPlacement(std::uint64_t now, const SceneryMaskView* view)
{
    if (view != nullptr)
        SelectMask({SceneryDrawTarget::kForward}, *view);
    // The parts of the records the main set hides are left out by their instance keys; the
    // highlighted ones draw in the highlight pass alone, the steady block over every marked record
    // and the pulse block over the chosen one.
    m_drawHidden.clear();
    m_drawLayers.clear();
    bool highlighted = false;
    for (const InstanceMaskSet::Entry& entry : m_mainMask.GetEntries()) {
        if (entry.flagsA != 0)
            m_drawHidden.push_back(entry.key);
        const auto layer = static_cast<std::uint8_t>(
            entry.flagsB & (InstanceMaskSet::kHighlightCandidate | InstanceMaskSet::kHighlighted));
        m_drawLayers.push_back({entry.key, static_cast<std::uint8_t>(entry.flagsA != 0 ? 1 : 0), layer});
        // A hidden record does not count, so a group whose marked objects are all hidden skips the
        // highlight data.
        highlighted = highlighted || (layer != 0 && entry.flagsA == 0);
    }
    graphics::ModelViewPlacement placement;
    if (m_node != nullptr)
        placement.world = m_node->GetWorldTransform();
    placement.hiddenMaterials = m_drawHidden;
    if (m_fadeTime > 0) {
        const std::uint64_t elapsed = now > m_fadeStart ? now - m_fadeStart : 0;
        // The fade runs from -1 up to 0. With a fade time of 400, an elapsed 100 gives -0.75 and
        // 400 gives 0, at which point the fade time is cleared and later draws skip this step. A
        // clock still before the start counts as no time elapsed.
        placement.fade = static_cast<float>(static_cast<double>(elapsed) / m_fadeTime - 1.0);
        if (placement.fade >= 0.0f) {
            placement.fade = 0.0f;
            m_fadeTime = 0;
        }
    }
    // The steady colour's fourth component gates both blocks: if it is not above zero, the pulse
    // block is not filled in either.
    if (!highlighted || !(m_steadyHighlight.colour[3] > 0.0f))
        return placement;
    placement.materialLayers = m_drawLayers;
    std::copy(std::begin(m_steadyHighlight.colour), std::end(m_steadyHighlight.colour), placement.highlightColour);
    placement.highlightWidth = m_steadyHighlight.width;
    placement.highlightSilhouette = m_steadyHighlight.silhouette;
    std::copy(std::begin(m_pulseHighlight.colour), std::end(m_pulseHighlight.colour),
              placement.secondHighlightColour);
    placement.secondHighlightWidth = m_pulseHighlight.width;
    return placement;
}

void SceneryBatchGroup::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                           graphics::CollectNode*, const graphics::RenderList& list,
                                           graphics::EffectRegistry& registry)
{
    auto* merged = dynamic_cast<graphics::Model*>(m_mergedModel.Get());
    if (merged == nullptr || m_node == nullptr)
        return;
    const auto* world = dynamic_cast<const World*>(GetOwnerWorld().Get());
    // The world's last view: its level limit, and its roof grid while the grid hides roofs.
    SceneryMaskView view;
    if (world != nullptr) {
        view.visibleLevel = world->GetDrawnLevelLimit();
        view.roofs = &world->GetRoofGrid();
        view.roofMode = view.roofs->HasHiddenTiles();
    }
    // Without a world the placement gets time 0 and no view, so the masks keep their previous
    // level and roof choices.
    graphics::SubmitModelToView(*merged, MakeDrawPlacement(world ? world->Now() : 0, world ? &view : nullptr), tables,
                                renderer, list, registry);
    // The particles the merged model's attachments feed are drawn with it.
    const std::size_t before = graphics::CountParticleDrawItems();
    for (const graphics::AttachmentSystemList* systems : {&m_emitters, &m_effects})
        for (const auto& system : *systems)
            if (system)
                system->Submit(tables, renderer, list, registry);
    if (!m_particlesDrawnLogged && graphics::CountParticleDrawItems() > before) {
        m_particlesDrawnLogged = true;
        core::Logger::Get().Write("scenery group of " + std::to_string(m_records.size()) +
                                      " objects: the game view draws the particles of its merged model",
                                  kLogInfo);
    }
}

bool SceneryBatchGroup::HideInstance(const SceneryPlacement& change)
{
    return RemoveAt(change.locationId, change.level, change.tileX, change.tileZ, change.shape);
}

// The area is half open: with x0 = 0 and x1 = 8, tile 7 is restored and tile 8 is not. The level
// has to match exactly.
void SceneryBatchGroup::RestoreInstances(std::int32_t level, std::int32_t x0, std::int32_t z0, std::int32_t x1,
                                         std::int32_t z1)
{
    for (SceneryInstanceRecord& record : m_records)
        if (record.instance && record.instance->IsRemoved() && record.level == level && record.tileX >= x0 &&
            record.tileX < x1 && record.tileZ >= z0 && record.tileZ < z1)
            ShowRecord(record);
}

// The slots stay the caller's here and must outlive their use by the group's sounds.
void SceneryBatchGroup::SetAmbientSounds(std::vector<SceneryAmbientSound> sounds, ScenerySoundSlots* slots)
{
    m_sounds = SceneryAmbientSounds(std::move(sounds), slots);
}

void SceneryBatchGroup::SetAmbientSounds(std::vector<SceneryAmbientSound> sounds,
                                         std::unique_ptr<ScenerySoundSlots> slots)
{
    // The new sounds take the raw pointer before ownership moves. Replacing m_sounds first also
    // means the old sounds are gone by the time the assignment below frees the old slots.
    m_sounds = SceneryAmbientSounds(std::move(sounds), slots.get());
    m_ownedSlots = std::move(slots);
}

bool EntityScenerySoundSlots::UpdatePosition(const math::Vector3& position)
{
    return m_sounds && m_sounds->UpdatePosition(position);
}

// Resets the out value and leaves it so; whether the sound is playing is told by the return value
// alone. Without a sound player the answer is false.
bool EntityScenerySoundSlots::Find(Playing& out, std::int32_t soundId)
{
    out = {};
    return m_sounds && m_sounds->IsPlaying(soundId);
}

// Acts on the stopping state alone and ignores other states.
void EntityScenerySoundSlots::SetState(std::int32_t soundId, std::int32_t state)
{
    if (m_sounds && state == kStopping)
        m_sounds->StopIfSilent(soundId);
}

void EntityScenerySoundSlots::Play(const ScenerySoundRequest& request)
{
    if (!m_sounds)
        return;
    EntitySoundPlay play;
    play.soundId = request.soundId;
    play.volume = request.volume;
    play.type = request.type;
    play.innerRadius = request.innerRadius;
    play.outerRadius = request.outerRadius;
    play.position = request.position;
    play.loopCount = request.loopCount;
    play.group = request.group;
    play.channel = request.channel;
    play.rate = request.rate;
    m_sounds->Play(play);
}

// Translates the definition's settings into a sound at a position. Negative random ids are unused
// entries and are skipped, so the list can be shorter than the settings' own. The ranges keep
// their low 24 bits: 0x1000005 becomes 5.
SceneryAmbientSound SceneryAmbientSoundOf(const config::LocSoundSettings& settings, const math::Vector3& position)
{
    SceneryAmbientSound sound;
    sound.loopSoundId = settings.soundId;
    sound.volume = settings.level;
    sound.position = position;
    for (const std::int32_t id : settings.randomSounds)
        if (id >= 0)
            sound.randomSoundIds.push_back(static_cast<std::uint32_t>(id));
    sound.minDelay = settings.randomDelayMin;
    sound.maxDelay = settings.randomDelayMax;
    sound.randomSoundType = settings.flagO ? 1 : 0;
    sound.innerRange = settings.valueE & 0xFFFFFF;
    sound.outerRange = settings.soundRange & 0xFFFFFF;
    sound.minRate = settings.rateMin;
    sound.maxRate = settings.rateMax;
    return sound;
}

// Sounds tick even when there is no merged model. The attachments are updated before the node's
// no-effects flag is set, because that flag depends on whether they produced particle systems.
void SceneryBatchGroup::PrepareModel(std::int32_t now)
{
    graphics::SceneNode* node = GetNode();
    m_sounds.Tick(now, node ? node->GetWorldPosition() : math::Vector3{});
    // The merged model takes the light of the square under its first record's footprint centre.
    if (auto* model = dynamic_cast<graphics::Model*>(m_mergedModel.Get()); model && !m_records.empty()) {
        const SceneryInstanceRecord& first = m_records.front();
        // Twice the tile plus the size is twice the centre; times 256 that is the centre in 1/512
        // tiles, and the shift divides by 64 tiles of 512. Tile 3199 with size 2 gives 6400 * 256
        // >> 15 = 50, although the object's own corner lies in square 49.
        CopySquareLighting(GetOwnerWorld().Get(), ((first.tileX * 2 + first.sizeX) * 256) >> 15,
                           ((first.tileZ * 2 + first.sizeZ) * 256) >> 15, *model);
        if (!model->emitters.empty() || !model->shortEmitters.empty() || !model->effects.empty())
            UpdateAttachments(*model);
        // Its parts take the caustics while the group's box reaches into the terrain of the squares
        // it covers (heights scaled by 100).
        if (auto* world = dynamic_cast<World*>(GetOwnerWorld().Get()); world && node)
            model->SetReceivesCaustics(world->IntersectsTerrain(node->GetWorldBounds(), kCausticsHeightScale));
    }
    if (node) {
        node->SetFlag(kGroupNoEffects, m_emitters.empty() && m_effects.empty());
        node->NotifyListeners();
    }
}

// Rebuilds the list that switches attachments off, and just when the main mask has changed since
// the last call. Code that changes the main mask must set its dirty mark, or emitters keep their
// old state.
void SceneryBatchGroup::RefreshEmitterMask()
{
    if (!m_mainMask.dirty)
        return;
    m_mainMask.dirty = 0;
    m_emitterMask.clear();
    for (const InstanceMaskSet::Entry& entry : m_mainMask.GetEntries())
        m_emitterMask.push_back({entry.key, entry.flagsA});
    // Objects whose definitions do not let their emitters run keep them off.
    for (const SceneryInstanceRecord& record : m_records) {
        if (record.definitionFlag != 0)
            continue;
        const std::int32_t key = MaskKey(record);
        // The binary search needs ascending keys, so it relies on the mask entries coming in key
        // order. Inserting at the found place keeps that order for the records that follow.
        auto at = std::lower_bound(
            m_emitterMask.begin(), m_emitterMask.end(), key,
            [](const graphics::DisabledAttachmentKey& entry, std::int32_t k) { return entry.key < k; });
        if (at == m_emitterMask.end() || at->key != key)
            at = m_emitterMask.insert(at, {key, 0});
        at->flag = 1;
    }
}

// Feeds the merged model's emitters and effects, with the mask refreshed first so that objects
// hidden since the last call stop emitting. Without a particle side the existing systems are left
// as they are.
void SceneryBatchGroup::UpdateAttachments(graphics::Model& model)
{
    RefreshEmitterMask();
    WorldParticleSystems* particles = GetOwnerWorld() ? GetOwnerWorld()->GetParticleSystems() : nullptr;
    graphics::AttachmentParticleSide* side = particles ? particles->GetAttachmentSide() : nullptr;
    if (side == nullptr)
        return;
    // Nothing poses a merged model: its attachments stand where its rest pose puts them.
    if (!model.animationPrepared)
        model.PrepareSkinning(nullptr, 0, 0);
    const math::Matrix4 world = m_node ? m_node->GetWorldTransform() : math::Matrix4{};
    model.UpdateEmitters(*side, m_emitters, world, nullptr, &m_emitterMask);
    model.UpdateAttachedEffects(*side, m_effects, world, nullptr, &m_emitterMask);
    if (!m_particlesLogged && (!m_emitters.empty() || !m_effects.empty())) {
        m_particlesLogged = true;
        core::Logger::Get().Write("scenery group of " + std::to_string(m_records.size()) +
                                      " objects: its merged model's attachments feed " +
                                      std::to_string(m_emitters.size()) + " emitter and " +
                                      std::to_string(m_effects.size()) + " effect particle systems",
                                  kLogInfo);
    }
}

}  // namespace kor::game
