/*
 * Shows hint icons over an NPC, a player or a fixed position, each with an optional companion
 * model that rides on the local player and turns towards the target. HintMarkerSlots stores one
 * request per slot, and its Tick turns requests into objects once the player and the target can be
 * found. Markers then answer GetIconAnchor with where to draw the icon, and companions submit
 * their own model. Targets are kept as indices and looked up again at each use, so one that has
 * gone simply yields null.
 */
#include "game/forgeline5/entities/HintMarker.h"

#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/PlacedNode.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <cmath>

namespace kor::game {

using graphics::SceneNode;

namespace {

constexpr std::int32_t kTicksPerSecond = 50;
constexpr std::uint16_t kTurnedAboutUp = 0x45;

float HorizontalDistanceSquared(const math::Vector3& a, float x, float z)
{
    const float dx = a.x - x;
    const float dz = a.z - z;
    return dx * dx + dz * dz;
}

// Converts tiles to world units at 512 each, then squares, so callers compare squared distances
// without a square root: 3 tiles give 1536 squared.
float RadiusSquared(std::int32_t tiles)
{
    const float fine = static_cast<float>(tiles) * 512.0f;
    return fine * fine;
}

void DetachFromParent(SceneNode* node)
{
    if (!node)
        return;
    if (SceneNode* parent = node->GetParent())
        parent->RemoveChild(node);
    node->MarkDirtyRecursive(SceneNode::kAllChanged);
}

// Gives null for a position hint too, since that kind has no entity; callers handle it separately.
Entity* FindHintTarget(HintEnvironment& environment, std::int32_t kind, std::int32_t index)
{
    if (kind == kHintNpc)
        return environment.FindNpcIndex(index);
    if (kind == kHintPlayer)
        return environment.FindPlayerSlot(index);
    return nullptr;
}

}  // namespace

HintMarker::HintMarker(HintEnvironment& environment, SceneNode* node, shared_ptr<WorldServices> world,
                       std::int32_t level, const HintMarkerRequest& request)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::Marker), level),
      m_environment(&environment),
      m_targetKind(request.targetKind),
      m_iconIndex(request.iconIndex),
      m_blink(request.blink),
      m_targetIndex(request.targetIndex),
      m_position{request.x, request.y, request.z},
      m_radius(request.radius)
{
}

bool HintMarker::CanDraw(const graphics::DrawContext&) const { return m_node && m_node->GetParent(); }

// Gives a marker whose node has lost its parent a new one; a node that still has a parent is left
// alone. Entity hints go back under the target's node as soon as the target is found again. A
// position hint is attached only to a current world other than its owner world.
void HintMarker::Reattach()
{
    if (!m_node || m_node->GetParent())
        return;
    if (m_targetKind == kHintNpc || m_targetKind == kHintPlayer) {
        if (Entity* target = FindHintTarget(*m_environment, m_targetKind, m_targetIndex); target && target->GetNode())
            target->GetNode()->AddChild(m_node);
        return;
    }
    if (m_targetKind != kHintPosition)
        return;
    shared_ptr<WorldServices> world = m_environment->GetCurrentWorld();
    if (!world || !world->GetRootNode() || world == GetOwnerWorld())
        return;
    world->GetRootNode()->AddChild(m_node);
}

// Settles the height of a position hint; other kinds follow their parent and need no placing. The
// requested y is an offset above the ground, so ground 300 and y 40 give 340. While the ground
// query is missing or pending, the height is 0 and later calls try again. Needs a non-null node,
// which GetIconAnchor checks first.
bool HintMarker::Place()
{
    if (m_placed)
        return true;
    if (m_targetKind != kHintPosition) {
        m_placed = true;
        return true;
    }
    std::int32_t height = 0;
    bool known = false;
    if (const WorldGroundQuery* ground = m_environment->GetGroundQuery()) {
        const std::int32_t level = m_environment->GetGroundLevelAt(*this, m_node->GetWorldPosition());
        known = !ground->GetGroundHeight(height, level, static_cast<std::int32_t>(m_position.x),
                                         static_cast<std::int32_t>(m_position.z), 0, 0)
                     .IsPending();
    }
    m_placed = known;
    SetPosition({m_position.x, known ? static_cast<float>(height) + m_position.y : 0.0f, m_position.z});
    return false;  // nothing is drawn in the pass that places it
}

bool HintMarker::IsBlinkOn(std::uint32_t cycle) const
{
    // On for 10 cycles, off for 10: cycle 29 is on, cycle 30 is off.
    if (m_targetKind == kHintPosition)
        return cycle % 20 < 10;
    if (m_targetKind != kHintNpc || m_blink == 0)
        return true;
    // A blink value above 50,000 (or negative) leaves no period to blink in: steady.
    const std::int64_t period = static_cast<std::int64_t>(kTicksPerSecond) * 1000 / m_blink;
    // Dropping the lowest bit makes the on and off halves equal. A blink of 2000 gives period 25,
    // then 24: on for 12 cycles, off for 12. A period of 1 becomes 0, so a blink of 30,000 is
    // steady as well.
    const std::int64_t even = period & ~static_cast<std::int64_t>(1);
    if (even <= 0)
        return true;
    return static_cast<std::int64_t>(cycle) % even < period / 2;
}

// Returns false whenever the icon should not be drawn in this cycle, and may already have written
// the anchor by then, so callers must test the result before using it.
bool HintMarker::GetIconAnchor(std::uint32_t cycle, math::Vector3& anchor)
{
    if (!m_node || !Place())
        return false;
    anchor = m_node->GetWorldPosition();
    if (m_targetKind == kHintNpc || m_targetKind == kHintPlayer) {
        SceneNode* parent = m_node->GetParent();
        if (!parent)
            return false;
        // The node sits at the target's origin, so the model height lifts the icon to the top. If
        // the parent's owner is not a SceneObject, the anchor stays at the node.
        if (auto* target = dynamic_cast<SceneObject*>(parent->GetOwner()))
            anchor.y += static_cast<float>(target->GetModelHeight());
    } else if (m_targetKind == kHintPosition) {
        Entity* player = m_environment->GetLocalPlayer();
        if (!player || !player->GetNode())
            return false;
        const math::Vector3& at = player->GetNode()->localPosition;
        // A position icon shows only while the local player is within the radius; a distance
        // exactly equal to it still counts.
        if (RadiusSquared(m_radius) < HorizontalDistanceSquared(anchor, at.x, at.z))
            return false;
    }
    return IsBlinkOn(cycle);
}

HintCompanion::HintCompanion(HintEnvironment& environment, SceneNode* node, shared_ptr<WorldServices> world,
                             std::int32_t level, const HintMarkerRequest& request)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::HintCompanion), level),
      m_environment(&environment),
      m_targetKind(request.targetKind),
      m_modelId(request.companionModel),
      m_targetIndex(request.targetIndex),
      m_position{request.x, request.y, request.z},
      m_radius(request.radius)
{
}

// Meant to be called repeatedly: it returns at once when the model is there, and reports pending
// until the environment can decode models. Tick ignores the result and just asks again.
const LoadResult& HintCompanion::LoadModel()
{
    if (m_model)
        return LoadResult::Ready();
    if (!m_environment->CanDecodeModels())
        return LoadResult::Pending();
    return m_environment->LoadCompanionModel(m_modelId, m_model);
}

Entity* HintCompanion::FindTarget() const { return FindHintTarget(*m_environment, m_targetKind, m_targetIndex); }

void HintCompanion::Aim()
{
    if (!m_node || !m_node->GetParent())
        return;
    const math::Vector3 at = m_node->GetWorldPosition();
    const math::Matrix4& carrier = m_node->GetParent()->GetWorldTransform();
    // The rotation set below is local to the parent, so the parent's own turn about the vertical
    // axis has to enter the angle.
    float angle = std::atan2(carrier.m[0][2], carrier.m[0][0]);
    bool hasTarget = false;
    math::Vector3 target;
    if (m_targetKind == kHintPosition) {
        target = m_position;
        hasTarget = true;
    } else if (Entity* entity = FindTarget(); entity && entity->GetNode()) {
        target = entity->GetNode()->GetWorldPosition();
        hasTarget = true;
    }
    // The bearing is measured from +z towards +x: a target straight along +z adds 0, one along +x
    // adds 90 degrees. Without a target only the parent's term remains.
    if (hasTarget)
        angle += std::atan2(target.x - at.x, target.z - at.z);
    // A quaternion for a turn about y takes half the angle: 90 degrees gives about 0.707 in both y
    // and the last component. The node must be marked dirty afterwards because the field is
    // written directly.
    m_node->localRotation = {0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)};
    m_node->MarkDirtyRecursive(kTurnedAboutUp);
}

// The distance rule depends on the kind. A position target must lie within the radius, with -1
// meaning no limit. An NPC or player target must be found and be at least 600 units away, 360000
// being 600 squared, so the companion disappears close to its target.
bool HintCompanion::IsShown()
{
    if (!m_node)
        return false;
    const math::Vector3& at = m_node->GetWorldPosition();
    if (m_targetKind == kHintPosition)
        return m_radius == -1 || HorizontalDistanceSquared(at, m_position.x, m_position.z) <= RadiusSquared(m_radius);
    if (m_targetKind == kHintNpc || m_targetKind == kHintPlayer) {
        Entity* target = FindTarget();
        if (!target || !target->GetNode())
            return false;
        const math::Vector3& there = target->GetNode()->GetWorldPosition();
        return HorizontalDistanceSquared(at, there.x, there.z) >= 360000.0f;
    }
    return true;
}

void HintCompanion::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                       graphics::CollectNode*, const graphics::RenderList& list,
                                       graphics::EffectRegistry& registry)
{
    // IsShown also rules out a null node, which the submit relies on.
    if (m_model && IsShown())
        m_model->Submit(m_node->GetWorldTransform(), tables, renderer, list, registry);
}

void HintCompanion::ReleaseFromWorld()
{
    m_model.Reset();
    DetachFromParent(m_node);
}

// Destroys markers before companions, whatever order the members are declared in.
HintMarkerSlots::~HintMarkerSlots()
{
    for (auto& marker : m_markers)
        marker.reset();
    for (auto& companion : m_companions)
        companion.reset();
}

// Only records the request, replacing one still waiting in that slot; objects are built in the
// next Tick that can do so.
void HintMarkerSlots::SetRequest(const HintMarkerRequest& request)
{
    if (request.slot < 0 || request.slot >= kSlots)
        return;
    m_requests[static_cast<std::size_t>(request.slot)] = request;
}

// Existing companions are handled before new ones are built, so a companion made in this Tick is
// first aimed in the next.
void HintMarkerSlots::Tick()
{
    for (auto& companion : m_companions) {
        if (!companion)
            continue;
        companion->LoadModel();
        companion->Aim();
    }
    CreatePending();
    for (auto& marker : m_markers)
        if (marker)
            marker->Reattach();
}

// A request's slot value of -1 marks it as done. Without a local player the loop stops and the
// remaining requests wait for a later Tick.
void HintMarkerSlots::CreatePending()
{
    for (HintMarkerRequest& request : m_requests) {
        if (request.slot == -1)
            continue;
        Entity* player = m_environment.GetLocalPlayer();
        if (!player || !player->GetNode())
            return;
        if (Create(request, *player))
            request.slot = -1;
    }
}

// Returns true when the request is finished with, which includes an unknown target kind, and false
// when it should be tried again, as when the target or its node is not there yet.
bool HintMarkerSlots::Create(const HintMarkerRequest& request, Entity& player)
{
    shared_ptr<WorldServices> world = m_environment.GetCurrentWorld();
    SceneNode* parent = nullptr;
    if (request.targetKind == kHintNpc || request.targetKind == kHintPlayer) {
        Entity* target = FindHintTarget(m_environment, request.targetKind, request.targetIndex);
        parent = target ? target->GetNode() : nullptr;
    } else if (request.targetKind == kHintPosition) {
        parent = world ? world->GetRootNode() : nullptr;
    } else {
        return true;  // no such target kind: dropped
    }
    if (!parent)
        return false;

    SceneNode* node = CreateNodeUnder(parent, 1);
    if (!node)
        return false;
    const std::int32_t level = request.level == -1 ? player.GetLevel() : request.level;
    const auto slot = static_cast<std::size_t>(request.slot);
    auto marker = std::make_unique<HintMarker>(m_environment, node, world, level, request);
    // Place asks for the ground level at the node's position, so the marker is put at the
    // requested point first; Place corrects the height later.
    if (request.targetKind == kHintPosition)
        marker->SetPosition({request.x, request.y, request.z});
    node->SetOwner(marker.get());
    m_markers[slot] = std::move(marker);

    if (request.companionModel == -1)
        return true;
    // The old companion leaves the world before the new one takes its slot.
    if (m_companions[slot])
        m_companions[slot]->ReleaseFromWorld();
    SceneNode* carried = CreateNodeUnder(player.GetNode(), 0);
    // The marker already stands, so a missing companion node does not fail the request; retrying
    // would build the marker again.
    if (!carried) {
        m_companions[slot].reset();
        return true;
    }
    auto companion = std::make_unique<HintCompanion>(m_environment, carried, world, level, request);
    companion->LoadModel();
    carried->SetOwner(companion.get());
    m_companions[slot] = std::move(companion);
    return true;
}

// Removes the built objects only. Requests still waiting stay and can be built by a later Tick,
// whereas ClearSlot replaces its slot's request too.
void HintMarkerSlots::Clear()
{
    for (std::int32_t slot = 0; slot < kSlots; ++slot)
        ReleaseSlotObjects(static_cast<std::size_t>(slot));
}

void HintMarkerSlots::ClearSlot(std::int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    const auto at = static_cast<std::size_t>(slot);
    ReleaseSlotObjects(at);
    m_requests[at] = {};
}

void HintMarkerSlots::ReleaseSlotObjects(std::size_t slot)
{
    // The node is detached while the marker still exists, because it is reached through the
    // marker.
    if (auto& marker = m_markers[slot]) {
        DetachFromParent(marker->GetNode());
        marker.reset();
    }
    if (auto& companion = m_companions[slot]) {
        companion->ReleaseFromWorld();
        companion.reset();
    }
}

std::int32_t HintMarkerSlots::GetMarkerCount() const
{
    std::int32_t count = 0;
    for (const auto& marker : m_markers)
        count += marker ? 1 : 0;
    return count;
}

}  // namespace kor::game
