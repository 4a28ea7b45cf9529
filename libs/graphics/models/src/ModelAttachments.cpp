/*
 * Drives the particle systems that follow a model's attachments. An update poses the attachment
 * points with the controller, moves them by the world matrix and hands them to a system found in
 * the caller's list or newly created. Emitters and effects use separate lists, which
 * ModelAttachmentInstances holds between updates and the Model methods only borrow. Prune and
 * Rebind fit those lists to the model now shown, dropping what it lacks and handing effect systems
 * to equal attachments.
 */
#include "graphics/models/ModelAttachments.h"

#include "graphics/models/Model.h"

#include <algorithm>
#include <array>
#include <bit>

namespace kor::graphics {

AttachmentPoint GetAttachmentPoint(const EmitterAttachment& attachment, std::size_t i)
{
    // An index above 2 falls back to the first point. Each block holds three coordinates as float
    // bits, then two plain integers.
    const std::int32_t* block = attachment.blocks[i < 3 ? i : 0];
    return {std::bit_cast<float>(block[0]), std::bit_cast<float>(block[1]), std::bit_cast<float>(block[2]), block[3],
            block[4]};
}

bool IsAttachmentKeyDisabled(const DisabledAttachmentKeys* list, std::int32_t key)
{
    if (!list)
        return false;
    // The binary search needs the list sorted by ascending key. If a key occurs twice, only the
    // first entry's flag counts.
    const auto found = std::lower_bound(list->begin(), list->end(), key,
                                        [](const DisabledAttachmentKey& entry, std::int32_t k) { return entry.key < k; });
    return found != list->end() && found->key == key && found->flag != 0;
}

math::Vector3 TransformAttachmentByWorld(const math::Matrix4& m, const math::Vector3& p)
{
    // Points are row vectors, so the translation sits in row 3: the point (1, 0, 0) ends at row 0
    // plus row 3.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

void Model::UpdateEmitters(AttachmentParticleSide& particles, AttachmentSystemList& systems, const math::Matrix4& world,
                           const game::PoseProvider* controller, const DisabledAttachmentKeys* disabled)
{
    if (!animationPrepared || (emitters.empty() && shortEmitters.empty()))
        return;
    for (const kor::shared_ptr<EmitterAttachment>& attachment : emitters) {
        if (!attachment)
            continue;
        // A disabled key does not skip the emitter. Its points are still brought up to date and
        // the system learns of the state through this flag.
        const bool off = IsAttachmentKeyDisabled(disabled, attachment->ownerKey);
        math::Vector3 points[3];
        for (std::size_t i = 0; i < 3; ++i)
            TransformPointByPose(points[i], GetAttachmentPoint(*attachment, i), controller);
        // The search has three stages: a system already emitting for this attachment, then an
        // unbound one that accepts it, then a new one. The first stage must finish the whole list,
        // or an accepting system near the front could take over an emitter that a later system
        // already serves.
        AttachmentParticleSystem* system = nullptr;
        for (const auto& candidate : systems) {
            if (candidate && candidate->IsEmittingFor(*attachment)) {
                system = candidate.Get();
                break;
            }
        }
        if (!system) {
            for (const auto& candidate : systems) {
                if (candidate && !candidate->BoundEffect() && candidate->Accepts(*attachment)) {
                    system = candidate.Get();
                    break;
                }
            }
        }
        if (!system) {
            kor::shared_ptr<AttachmentParticleSystem> made = particles.CreateEmitterSystem(*attachment);
            if (!made)
                continue;
            // The plain pointer is taken before the move empties the handle. It stays valid when
            // the list grows, because it points to the system and not to a list slot.
            system = made.Get();
            systems.push_back(std::move(made));
        }
        for (math::Vector3& point : points)
            point = TransformAttachmentByWorld(world, point);
        system->UpdateEmitter(*attachment, points, off);
    }
    for (const kor::shared_ptr<EmitterAttachment>& attachment : shortEmitters) {
        if (!attachment)
            continue;
        math::Vector3 point;
        TransformPointByPose(point, GetAttachmentPoint(*attachment, 0), controller);
        const math::Vector3 position = TransformAttachmentByWorld(world, point);
        // Short emitters create no systems. Each system that emits from attachments gets its own
        // entry for the attachment.
        for (const auto& system : systems) {
            if (!system || !system->EmitsFromAttachments())
                continue;
            std::vector<AttachmentEmitterEntry>& entries = system->entries;
            auto entry = std::find_if(entries.begin(), entries.end(), [&](const AttachmentEmitterEntry& e) {
                return e.attachment == attachment.Get();
            });
            if (entry == entries.end()) {
                // A full system turns away new attachments, while those that already have an entry
                // go on being updated.
                if (entries.size() >= AttachmentParticleSystem::kMaxEntries)
                    continue;
                entries.push_back({});
                // The push may reallocate the vector, so the iterator has to be taken again.
                entry = entries.end() - 1;
                entry->attachment = attachment.Get();
            }
            const math::Vector3& d = entry->direction;
            // A direction uses only the 3 x 3 part; adding row 3 would shift it by the model's
            // position.
            entry->worldDirection = {d.x * world.m[0][0] + d.y * world.m[1][0] + d.z * world.m[2][0],
                                     d.x * world.m[0][1] + d.y * world.m[1][1] + d.z * world.m[2][1],
                                     d.x * world.m[0][2] + d.y * world.m[1][2] + d.z * world.m[2][2]};
            // The flag forces the first write even if the position equals the entry's initial
            // value.
            if (!entry->hasPosition || entry->worldPosition.x != position.x || entry->worldPosition.y != position.y ||
                entry->worldPosition.z != position.z) {
                entry->worldPosition = position;
                entry->hasPosition = true;
            }
            entry->previousEmission = entry->emission;
        }
    }
}

void Model::UpdateAttachedEffects(AttachmentParticleSide& particles, AttachmentSystemList& systems,
                                  const math::Matrix4& world, const game::PoseProvider* controller,
                                  const DisabledAttachmentKeys* disabled)
{
    if (!animationPrepared || effects.empty())
        return;
    for (const kor::shared_ptr<EffectAttachment>& attachment : effects) {
        if (!attachment)
            continue;
        const bool active = !IsAttachmentKeyDisabled(disabled, attachment->ownerKey);
        const auto bound = std::find_if(systems.begin(), systems.end(), [&](const auto& system) {
            return system && system->BoundEffect() == attachment.Get();
        });
        if (bound != systems.end()) {
            // The triangle is recomputed for a disabled effect too, so it is current when the
            // effect is enabled again. An effect whose triangle cannot be computed is made
            // inactive.
            const bool computed = (*bound)->RecomputeTriangle(*attachment, controller, world);
            (*bound)->SetActive(active && computed);
            continue;
        }
        // A disabled effect without a system gets one only once it is enabled.
        if (!active)
            continue;
        kor::shared_ptr<AttachmentParticleSystem> made = particles.CreateSystem(attachment, controller, world);
        if (made)
            systems.push_back(std::move(made));
    }
    if (systems.size() > effects.size()) {
        for (const auto& system : systems) {
            const EffectAttachment* effect = system ? system->BoundEffect() : nullptr;
            if (!effect)
                continue;
            const bool kept = std::any_of(effects.begin(), effects.end(),
                                          [&](const auto& attachment) { return attachment.Get() == effect; });
            // A system whose effect has left the model is told to stop, not erased at once. The
            // erase below takes it when it reports that it is removable.
            if (!kept)
                system->StopEmitters();
        }
    }
    std::erase_if(systems, [](const auto& system) { return !system || system->IsRemovable(); });
}

void ModelAttachmentInstances::Prune(const game::AnimatedModel* shown)
{
    const Model* model = shown ? m_modelOf(*shown) : nullptr;
    if (!model || (model->emitters.empty() && model->shortEmitters.empty())) {
        emitters.clear();
    } else {
        for (const auto& system : emitters) {
            if (!system)
                continue;
            // Entries identify their attachment by address, so those whose address is not among
            // the shown model's short emitters are dropped.
            std::erase_if(system->entries, [&](const AttachmentEmitterEntry& entry) {
                return std::none_of(model->shortEmitters.begin(), model->shortEmitters.end(),
                                    [&](const auto& source) { return source.Get() == entry.attachment; });
            });
        }
    }
    // Effect systems are dropped as a whole here; matching single ones to the model's attachments
    // is left to Rebind.
    if (!model || model->effects.empty())
        effects.clear();
}

void ModelAttachmentInstances::Rebind(const game::AnimatedModel& shown)
{
    const Model* model = m_modelOf(shown);
    if (!model)
        return;
    // The flags below are a fixed array, so only the first kRebindLimit effects can be candidates.
    const std::size_t count = std::min(model->effects.size(), kRebindLimit);
    std::array<bool, kRebindLimit> taken{};
    for (const auto& system : effects) {
        const EffectAttachment* bound = system ? system->BoundEffect() : nullptr;
        if (!bound)
            continue;
        for (std::size_t i = 0; i < count; ++i) {
            const kor::shared_ptr<EffectAttachment>& candidate = model->effects[i];
            // A match needs the same record id and all 15 block integers equal. The taken flag
            // keeps identical attachments apart: with two equal candidates, the first system gets
            // index 0 and the second gets index 1.
            if (taken[i] || !candidate || candidate->recordId != bound->recordId ||
                !std::equal(&candidate->blocks[0][0], &candidate->blocks[0][0] + 15, &bound->blocks[0][0]))
                continue;
            taken[i] = true;
            system->Rebind(candidate);
            break;
        }
    }
}

void ModelAttachmentInstances::Update(game::AnimatedModel& shown, const math::Matrix4& world)
{
    Model* model = m_modelOf(shown);
    if (!model)
        return;
    // A null list disables no key, so every attachment counts as enabled here.
    model->UpdateEmitters(m_particles, emitters, world, model->poseProvider.Get(), nullptr);
    model->UpdateAttachedEffects(m_particles, effects, world, model->poseProvider.Get(), nullptr);
}

void ModelAttachmentInstances::SetHidden(bool hidden)
{
    for (const AttachmentSystemList* list : {&emitters, &effects})
        for (const auto& system : *list)
            if (system)
                system->SetHidden(hidden);
}

void ModelAttachmentInstances::Draw(std::int32_t pass, std::int32_t passArgument)
{
    for (const AttachmentSystemList* list : {&emitters, &effects})
        for (const auto& system : *list)
            if (system)
                system->Draw(pass, passArgument);
}

void ModelAttachmentInstances::Submit(BucketTable* tables, Renderer& renderer, const RenderList& list,
                                      EffectRegistry& registry)
{
    for (const AttachmentSystemList* systems : {&emitters, &effects})
        for (const auto& system : *systems)
            if (system)
                system->Submit(tables, renderer, list, registry);
}

void ModelAttachmentInstances::Translate(const math::Vector3& offset)
{
    for (const AttachmentSystemList* systems : {&emitters, &effects})
        for (const auto& system : *systems)
            if (system)
                system->Translate(offset);
}

}  // namespace kor::graphics
