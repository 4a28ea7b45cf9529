#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "graphics/animation/EntityAnimator.h"
#include "graphics/models/ModelHitTest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kor::graphics {

class EmitterAttachment;

// Point i (0 to 2) of an emitter attachment (a single-point attachment holds three copies).
AttachmentPoint GetAttachmentPoint(const EmitterAttachment& attachment, std::size_t i);

// An owner key whose attachments the owner switches off (flag non-zero), in a list sorted by key.
struct DisabledAttachmentKey {
    std::int32_t key = 0;
    std::uint8_t flag = 0;
};
using DisabledAttachmentKeys = std::vector<DisabledAttachmentKey>;
// Whether the list (may be null) holds key with a non-zero flag.
bool IsAttachmentKeyDisabled(const DisabledAttachmentKeys* list, std::int32_t key);

// What a particle system keeps for one single-point attachment it emits from.
struct AttachmentEmitterEntry {
    const EmitterAttachment* attachment = nullptr;
    math::Vector3 direction{0.0f, 1.0f, 0.0f};
    math::Vector3 worldDirection{0.0f, 1.0f, 0.0f};
    math::Vector3 worldPosition{0.0f, 0.0f, 0.0f};
    bool hasPosition = false;
    float emission = 0.0f;
    float previousEmission = 0.0f;
};

// One particle system of a model's owner as the attachment updates drive it: either bound to an
// effect attachment (a whole system following the model) or emitting from emitter attachments.
class AttachmentParticleSystem {
public:
    static constexpr std::size_t kMaxEntries = 4096;

    virtual ~AttachmentParticleSystem() = default;

    // Effect systems: the attachment the system is bound to (null for the others), the emission
    // triangle recomputed from it (false when it cannot be), the active flag.
    virtual const EffectAttachment* BoundEffect() const { return nullptr; }
    virtual bool RecomputeTriangle(const EffectAttachment&, const game::PoseProvider*, const math::Matrix4&)
    {
        return false;
    }
    virtual void SetActive(bool) {}
    // Bound from now on to attachment, the same effect of the model shown in place of the last.
    virtual void Rebind(const kor::shared_ptr<EffectAttachment>&) {}
    // Clears every emitter's emitting flag (resetting those whose definition asks for it) and
    // deactivates the system.
    virtual void StopEmitters() {}
    // No live particles, inactive or finished, and no emitter still emitting.
    virtual bool IsRemovable() const { return false; }

    // Emitter systems: whether the definition emits from attachments (single-point entries),
    // whether the system already emits for a three-point attachment, whether it may take one (no
    // attachment emitter yet, or all of them match its material settings), and the update of its
    // emitter for one with the three world points.
    virtual bool EmitsFromAttachments() const { return false; }
    virtual bool IsEmittingFor(const EmitterAttachment&) const { return false; }
    virtual bool Accepts(const EmitterAttachment&) const { return false; }
    virtual void UpdateEmitter(const EmitterAttachment&, const math::Vector3 (&)[3], bool) {}

    // Both kinds: hidden with the entity carrying the model, and drawn with it.
    virtual void SetHidden(bool) {}
    virtual void Draw(std::int32_t /*pass*/, std::int32_t /*passArgument*/) {}
    // The owner moved a short way: the system's world-space particles move by offset.
    virtual void Translate(const math::Vector3& /*offset*/) {}
    // The game view's draw: its particles into the view's buckets.
    virtual void Submit(BucketTable* /*tables*/, Renderer& /*renderer*/, const RenderList& /*list*/,
                        EffectRegistry& /*registry*/)
    {
    }

    // The single-point entries, at most kMaxEntries.
    std::vector<AttachmentEmitterEntry> entries;
};

using AttachmentSystemList = std::vector<kor::shared_ptr<AttachmentParticleSystem>>;

// The renderer's particle system manager as the attachment updates use it.
class AttachmentParticleSide {
public:
    virtual ~AttachmentParticleSide() = default;
    // A new system for a three-point emitter attachment (null when none can be made).
    virtual kor::shared_ptr<AttachmentParticleSystem> CreateEmitterSystem(const EmitterAttachment& attachment) = 0;
    // A new system bound to an effect attachment whose triangle was computed.
    virtual kor::shared_ptr<AttachmentParticleSystem> CreateSystem(const kor::shared_ptr<EffectAttachment>& attachment,
                                                                   const game::PoseProvider* controller,
                                                                   const math::Matrix4& world) = 0;
};

// The particle systems an entity animator keeps for the attachments of the models it shows: the
// emitter systems and the effect systems, made through the particle side, each model reached
// through modelOf (null: not a model with attachments). Main thread.
class ModelAttachmentInstances final : public game::AttachmentInstances {
public:
    using ModelOf = std::function<Model*(const game::AnimatedModel&)>;
    // Effect attachments of a model looked at when another model takes over its effect systems.
    static constexpr std::size_t kRebindLimit = 64;

    ModelAttachmentInstances(AttachmentParticleSide& particles, ModelOf modelOf)
        : m_particles(particles), m_modelOf(std::move(modelOf))
    {
    }

    void Prune(const game::AnimatedModel* model) override;
    void Rebind(const game::AnimatedModel& model) override;
    // The model's emitters and attached effects at world, moved by its pose provider.
    void Update(game::AnimatedModel& model, const math::Matrix4& world) override;
    bool IsEmpty() const override { return emitters.empty() && effects.empty(); }
    void SetHidden(bool hidden) override;
    void Draw(std::int32_t pass, std::int32_t passArgument) override;
    void Submit(BucketTable* tables, Renderer& renderer, const RenderList& list, EffectRegistry& registry) override;
    void Translate(const math::Vector3& offset) override;

    AttachmentSystemList emitters;
    AttachmentSystemList effects;

private:
    AttachmentParticleSide& m_particles;
    ModelOf m_modelOf;
};

// The point by row-vector convention: x row0 + y row1 + z row2 + row3.
math::Vector3 TransformAttachmentByWorld(const math::Matrix4& world, const math::Vector3& point);

}  // namespace kor::graphics
