/*
 * Owns the NPCs by index, moves and animates the local ones, and looks after the models and
 * effects attached to entities. A tick moves the NPCs in list order and then animates them nearest
 * first, while UpdateFrame refreshes their transforms between ticks. For attachments, Put fills a
 * slot, Rebind finds the slot's place on the shown model, and Update mounts it on the entity's
 * scene node, after which Draw and Submit pass it on. The map holds the NPCs and the local list
 * holds only indexes, so each use of an index looks it up and copes with a miss.
 */
#include "game/forgeline5/entities/NpcList.h"

#include "core/math/Matrix.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/entities/pools/WorldObjectPools.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>
#include <numbers>

namespace kor::game {

void AttachmentSlots::Put(std::int32_t slot, AttachmentPoint::Kind kind, std::uint32_t id, const float (&transform)[4][4])
{
    // An existing slot is overwritten in place and keeps its node, mount and anchor state; a new
    // one is created here.
    AttachmentPoint& point = m_slots[slot];
    point.kind = kind;
    point.id = id;
    std::copy(&transform[0][0], &transform[0][0] + 16, &point.transform[0][0]);
    math::Matrix4 offset;
    std::copy(&transform[0][0], &transform[0][0] + 16, &offset.m[0][0]);
    SetAttachment(point.attachment, kind == AttachmentPoint::Kind::Effect, static_cast<std::int32_t>(id), offset);
}

bool AttachmentSlots::LoadAttachments(AttachmentServices& services)
{
    bool all = true;
    // Goes on after a failure so that each attachment gets its Load call. Slots without an
    // attachment do not hold the result back, and an empty table counts as loaded.
    for (auto& [slot, point] : m_slots) {
        if (point.attachment && !point.attachment->Load(services))
            all = false;
    }
    return all;
}

void AttachmentSlots::SetModelAttachment(std::int32_t slot, std::uint32_t id, const float (&transform)[4][4])
{
    Put(slot, AttachmentPoint::Kind::Model, id, transform);
}

void AttachmentSlots::SetEffectAttachment(std::int32_t slot, std::uint32_t id, const float (&transform)[4][4])
{
    Put(slot, AttachmentPoint::Kind::Effect, id, transform);
}

// Builds a matrix for row vectors: the rotation fills the upper left 3 by 3, the translation sits
// in the fourth row, and the last column is 0, 0, 0, 1.
void MatrixFromRotationTranslation(float (&out)[4][4], const math::Quaternion& rotation, const math::Vector3& translation)
{
    math::Matrix3 m;
    math::QuaternionToMatrix(m, rotation);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            out[row][col] = m.m[row][col];
        out[row][3] = 0.0f;
    }
    out[3][0] = translation.x;
    out[3][1] = translation.y;
    out[3][2] = translation.z;
    out[3][3] = 1.0f;
}

void AttachmentSlots::BindModelAnchor(std::int32_t slot, const AttachmentAnchor& anchor, bool hasModelInstance)
{
    const auto found = m_slots.find(slot);
    if (found == m_slots.end())
        return;
    AttachmentPoint& point = found->second;
    // The anchor is recorded even when there is no model instance to take it from; the flag tells
    // the two cases apart.
    point.anchorMissing = !hasModelInstance;
    point.anchorId = anchor.id;
    point.anchored = true;
    MatrixFromRotationTranslation(point.transform, anchor.rotation, anchor.translation);
    point.hasTransform = true;
}

void AttachmentSlots::BindModelPoint(std::int32_t slot, const AttachmentPointEntry& entry)
{
    const auto found = m_slots.find(slot);
    // An anchor takes precedence: a point entry for the same slot must not overwrite the anchor's
    // transform.
    if (found == m_slots.end() || found->second.anchored)
        return;
    MatrixFromRotationTranslation(found->second.transform, entry.rotation, entry.translation);
    found->second.hasTransform = true;
}

void AttachmentPoint::NodeDestroyer::operator()(graphics::SceneNode* node) const noexcept
{
    if (node)
        node->Destroy();
}

// Matches each slot against the model's anchors and then its animation points. Both spans must be
// in ascending order of id or key, because they are searched by halving. In anchors 3, 7, 9, slot
// 8 lands on 9, and the comparison after the search rejects it.
void AttachmentSlots::Rebind(std::span<const AttachmentAnchor> anchors, bool hasModelInstance,
                             std::span<const AttachmentPointEntry> points)
{
    for (auto& [slot, point] : m_slots) {
        const auto anchor = std::lower_bound(anchors.begin(), anchors.end(), slot,
                                             [](const AttachmentAnchor& a, std::int32_t key) { return a.id < key; });
        if (anchor != anchors.end() && anchor->id == slot) {
            BindModelAnchor(slot, *anchor, hasModelInstance);
        } else if (point.anchored) {
            // The new model lacks this anchor. The flag has to fall before the point lookup below,
            // since BindModelPoint passes over anchored slots.
            point.anchored = false;
            point.anchorMissing = false;
            point.hasTransform = false;
        }
        const auto entry = std::lower_bound(points.begin(), points.end(), slot,
                                            [](const AttachmentPointEntry& p, std::int32_t key) { return p.key < key; });
        // A slot found in neither table loses its transform, which makes Update disable its mount
        // without removing the attachment.
        if (entry != points.end() && entry->key == slot)
            BindModelPoint(slot, *entry);
        else if (!point.anchored)
            point.hasTransform = false;
    }
}

void AttachmentSlots::Update(graphics::SceneNode* parentNode, BoneRegistrySource* frames)
{
    if (!parentNode)
        return;
    for (auto& [slot, point] : m_slots) {
        // A point rides on the entity's node of the moment (a node given up takes its mount along).
        if (point.mount && point.mount->GetParentNode() != parentNode)
            point.mount.reset();
        if (!point.mount) {
            // The node outlives its mount and is used again when the entity changes nodes. If none
            // can be created, the slot is skipped and tried again on the next update.
            if (!point.node)
                point.node.reset(graphics::SceneNode::Create(0));
            if (!point.node)
                continue;
            point.mount = std::make_unique<AttachmentMount>(parentNode, point.node.get(), frames);
        }
        math::Matrix4 offset;
        std::copy(&point.transform[0][0], &point.transform[0][0] + 16, &offset.m[0][0]);
        // Offset, enabled state and bone are handed over before the mount's Update, so that it
        // works with this frame's values.
        point.mount->SetOffset(offset);
        point.mount->SetEnabled(point.hasTransform);
        point.mount->BindBone(point.anchorId, point.anchored);
        point.mount->Update(point.attachment.get());
    }
}

void AttachmentSlots::Draw(std::int32_t pass, std::int32_t passArgument)
{
    for (auto& [slot, point] : m_slots) {
        if (point.mount && point.mount->IsValid() && point.attachment)
            point.attachment->Draw(pass, passArgument);
    }
}

void AttachmentSlots::Submit(graphics::BucketTable* tables, graphics::Renderer& renderer,
                             const graphics::RenderList& list, graphics::EffectRegistry& registry)
{
    for (auto& [slot, point] : m_slots) {
        if (point.mount && point.mount->IsValid() && point.attachment)
            point.attachment->Submit(tables, renderer, list, registry);
    }
}

void UpdatedEntity::UpdateAttachments(graphics::SceneNode* node, const void* shownModel, BoneRegistrySource* frames)
{
    if (!attachments) {
        // Forgetting the model makes a set of attachments added later bind on its first update
        // with a model.
        m_attachmentsBoundTo = nullptr;
        return;
    }
    // Only the pointer is compared. The searches in Rebind run when the shown model changes, not
    // on each update.
    if (shownModel != m_attachmentsBoundTo) {
        attachments->Rebind(GetModelAnchors(), HasModelInstance(), GetAnimationPoints());
        m_attachmentsBoundTo = shownModel;
    }
    attachments->Update(node, frames);
}

void AttachmentSlots::Retain(std::span<const std::int32_t> slots)
{
    // An empty list of slots drops every attachment.
    std::erase_if(m_slots, [&](const auto& entry) { return std::find(slots.begin(), slots.end(), entry.first) == slots.end(); });
}

Npc::Npc(graphics::SceneNode* node, shared_ptr<WorldServices> world, std::int32_t index, PathingContext& context,
         std::unique_ptr<MovingAnimator> animator)
    : PathingEntity(context, node, std::move(world), static_cast<std::int8_t>(EntityKind::Npc), 0, index,
                    std::move(animator))
{
    ShareFacing(facing);
}

std::int32_t Npc::GetModelHeight() const
{
    const NpcDefinitionInfo* shown = GetShownDefinition();
    // A height of -1 in the definition means it sets none, and the general height is used.
    if (shown && shown->overheadHeight != -1)
        return shown->overheadHeight;
    return PathingEntity::GetModelHeight();
}

bool Npc::UpdateSoundPosition()
{
    EntitySounds* sounds = GetSounds();
    const math::Vector3 at = GetSoundPosition();
    if (!sounds || !sounds->UpdatePosition(at))
        return false;
    const NpcDefinitionInfo* definition = GetShownDefinition();
    // Without a shown definition there is nothing to say which sounds belong here, so those still
    // playing are stopped.
    if (!definition) {
        sounds->StopAll();
        return false;
    }
    if (!definition->hasAmbientSounds)
        return true;
    std::int32_t chosen = 0;
    // The movement set is fetched only for a valid id; without one the choice stays at 0.
    if (const config::MovementAnimType* set = GetMovementSetId() != -1 ? GetMovementSet() : nullptr) {
        const MovingAnimator::SoundState state = GetAnimator().GetSoundState();
        chosen = ChooseAmbientSound(*set, state.sequenceId, !state.yieldToAction);
    }
    KeepAmbientSound(*sounds, definition->ambientSounds, chosen, at, GetLevel());
    return true;
}

void Npc::SetForcedMovement(const ForcedMovement& m, std::int32_t cycle)
{
    PathingEntity::SetForcedMovement(m.startX, m.startZ, m.endX, m.endZ, m.startLevel, m.endLevel, m.startDelay,
                                     m.endDelay, m.direction, cycle);
}

NpcList::NpcList(NpcListHost& host, const UpdateSchedule& schedule) : m_host(host), m_schedule(schedule)
{
    m_local.fill(-1);
    m_removals.reserve(kMaxLocal);
    m_blocks.reserve(kMaxLocal);
}

NpcList::~NpcList() { Clear(); }

shared_ptr<Npc> NpcList::Find(std::int32_t index) const
{
    const auto found = m_npcs.find(index);
    return found == m_npcs.end() ? shared_ptr<Npc>() : found->second;
}

float NpcTurnRadians(std::int32_t rate)
{
    // Angles here have 16384 units to a full turn, and the result lies in the half-open range from
    // -pi, excluded, to pi. A rate of 512 gives 4096 units, or pi/2; 1536 gives 12288, which folds
    // to -4096, or -pi/2. The unsigned product lets negative rates wrap without signed overflow.
    std::int32_t angle = static_cast<std::int32_t>(static_cast<std::uint32_t>(rate) * 8u & 0x3fffu);
    if (angle > 8192)
        angle -= 16384;
    return static_cast<float>(angle) * std::numbers::pi_v<float> / 8192.0f;
}

void NpcList::Remove(std::int32_t index)
{
    const auto found = m_npcs.find(index);
    if (found == m_npcs.end())
        return;
    // This copy keeps the NPC alive while it leaves the scene and its entry is erased. The local
    // list is not touched, so its index may stay there without an NPC.
    const shared_ptr<Npc> npc = found->second;
    npc->LeaveScene();
    m_npcs.erase(found);
}

void NpcList::Clear()
{
    while (!m_npcs.empty()) {
        // Taken anew each round, because Remove erases the entry the iterator points to.
        const auto first = m_npcs.begin();
        first->second->ReleaseOwnerWorld();
        first->second->Unload();
        Remove(first->first);
    }
    m_localCount = 0;
    m_local.fill(-1);
    m_removals.clear();
    m_blocks.clear();
}

void NpcList::Tick(std::int32_t tick)
{
    const EntityRef target = m_host.GetCurrentTarget();
    const bool quickStart = m_host.IsQuickStart();
    const std::int32_t cycle = m_host.GetCycle();
    // Movement in index order; an index without an NPC is passed over, so that the NPCs behind it
    // still move.
    for (std::int32_t index : GetLocalIndexes()) {
        const shared_ptr<Npc> npc = Find(index);
        if (!npc)
            continue;
        // The size is refreshed before the NPC moves; without a definition the last size stays.
        if (const std::optional<NpcDefinitionInfo> definition = npc->GetDefinition(false))
            npc->SetSize(definition->size);
        npc->facing.Resolve(*this);
        npc->Tick(tick);
    }
    // Animation nearest the local player first (index order without one).
    const std::span<const std::int32_t> local = GetLocalIndexes();
    // Sorted as a copy, because the update message refers to local NPCs by their position in the
    // list and that order must not change.
    m_tickOrder.assign(local.begin(), local.end());
    if (const auto player = m_host.GetLocalPlayer()) {
        const math::Vector3 from{player->first.x, player->first.y, player->first.z};
        OrderNearestFirst(
            m_tickOrder,
            [this](std::int32_t index) -> std::optional<math::Vector3> {
                const shared_ptr<Npc> npc = Find(index);
                if (!npc)
                    return std::nullopt;
                const CoordFine at = npc->GetCurrentPosition();
                return math::Vector3{at.x, at.y, at.z};
            },
            from);
    }
    for (std::int32_t index : m_tickOrder) {
        const shared_ptr<Npc> npc = Find(index);
        if (!npc)
            continue;
        const EntityRef ref = npc->GetEntityRef();
        // Type and index must both match, since an index by itself does not say which kind of
        // entity is meant.
        const bool isTarget = ref.type == target.type && ref.index == target.index;
        npc->UpdateAnimation(cycle, quickStart, m_host.IsHintMarked(index), isTarget);
    }
}

void NpcList::UpdateFrame(std::int32_t frame)
{
    for (std::int32_t index : GetLocalIndexes()) {
        if (const shared_ptr<Npc> npc = Find(index))
            npc->UpdateTransform(frame);
    }
}

}  // namespace kor::game
