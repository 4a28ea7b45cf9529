#pragma once

#include "content/kx5/LoadResult.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/SpotAnimList.h"
#include "graphics/animation/EntityAnimator.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <memory>

namespace kor::game {

// What a spot animation reads of its effect animation definition.
struct EffectAnimInfo {
    std::int32_t sequenceId = -1;
    bool loops = false;
    float rotation = 0.0f;  // radians, added to the placement's yaw
    bool castsShadow = true;
    // kGroundTilt: the model stands tilted to the ground under it.
    std::int32_t groundMode = 0;
    static constexpr std::int32_t kGroundTilt = 3;
};

// A frame sound of a spot animation as the audio side plays it into the entity's sound slots.
struct SpotAnimSoundPlay {
    // The audio side's fixed arguments for sounds of effect animations.
    static constexpr std::int32_t kSoundKind = 12;
    static constexpr std::int32_t kSoundFlags = 518;

    std::uint32_t entityRef = 0;
    math::Vector3 position;
    std::int32_t level = 0;
    FrameSound sound;
};

// What spot animations use of the client: definitions, their own model copies, sequences and
// groups (the registry, taken once at construction, outlives every spot animation), roof queries
// and sounds. Main thread.
class SpotAnimServices {
public:
    virtual ~SpotAnimServices() = default;
    // Pending while the definition lists load; Failed when there is no such definition.
    virtual const LoadResult& FindEffectAnim(std::int32_t id, EffectAnimInfo& info) = 0;
    // One step of building the entity's own copy of the definition's model into model.
    virtual const LoadResult& BuildModel(std::int32_t id, shared_ptr<AnimatedModel>& model) = 0;
    virtual SequenceSource& GetSequences() = 0;
    // Null: spot animations never wait for groups.
    virtual SequenceGroupRegistry* GetGroups() = 0;
    // Highest roofed level below level at a tile; 4 none.
    virtual std::int32_t FindRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) = 0;
    virtual bool IsRoofSearchOn() = 0;
    virtual std::int32_t GetVisibleLevelLimit() = 0;
    virtual bool IsInRoofArea(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) = 0;
    virtual void PlaySound(const SpotAnimSoundPlay& play) = 0;
    // The game view's draw of the model, placed by world (nothing for a model kind it cannot draw).
    virtual void SubmitModel(AnimatedModel& /*model*/, const math::Matrix4& /*world*/, graphics::BucketTable* /*tables*/,
                             graphics::Renderer& /*renderer*/, const graphics::RenderList& /*list*/,
                             graphics::EffectRegistry& /*registry*/)
    {
    }
    // Turns matrix's rotation rows to the ground of level under the model; false (matrix
    // unchanged) while the ground cannot say.
    virtual bool OrientToGround(std::int32_t /*level*/, const AnimatedModel&, math::Matrix4& /*matrix*/)
    {
        return false;
    }
};

// A short-lived animated effect (kind 4) at a point or riding on another entity's node: builds its
// definition's model, plays the definition's sequence once its group lets it, follows its parent
// with its offset and reports finished when the sequence has ended, or at once when it can never
// play (no definition, no model, no sequence). The game view draws it as its node's owner.
// Main thread.
class SpotAnimEntity final : public Entity, public SpotAnimation, public graphics::RenderObject {
public:
    // Where it stands (fine units, yaw in radians) and how it follows a parent.
    struct Placement {
        math::Vector3 position;
        std::int32_t offsetX = 0;
        std::int32_t offsetZ = 0;
        bool offsetReversed = false;
        float yaw = 0.0f;
        std::int32_t level = 0;
        bool detachedRotation = false;  // the node keeps its own rotation under the parent
    };
    struct Playback {
        bool ignoreHiding = false;
        std::int32_t spotAnimId = -1;
        std::int32_t startDelay = 0;  // frame units
        bool loops = false;
        bool groupSync = false;
        std::int32_t startCycle = 0;
        std::int32_t syncGroupId = 0;
        std::uint64_t startTime = 0;  // animation clock nanoseconds
        bool startAtTime = false;     // play as if started at startTime
    };

    // The spot-animation list's records: the flag byte reverses the offset, the flag keeps the
    // node's own rotation, the request's clock and flag start it as if playing since then.
    static Placement PlacementOf(const SpotAnimParams& params);
    static Playback PlaybackOf(const SpotAnimOptions& options);

    // node hangs under its parent already; the caller makes this its owner.
    SpotAnimEntity(SpotAnimServices& services, graphics::SceneNode* node, shared_ptr<WorldServices> world,
                   const Placement& placement, const Playback& playback);
    ~SpotAnimEntity() override;

    // One load step; true once built (also when it will never play).
    bool BuildModel(std::uint32_t tick);
    // The per-tick update: follows the parent, advances the sequence and poses the model.
    void Animate(std::uint32_t tick);
    void UpdateAttachedPosition(bool force);
    // Draws the model for one pass (bits 1 and 2: shadow passes).
    void DrawPass(std::int32_t pass, std::int32_t passArgument);
    // The game view's draw: the model through the services, where and while DrawPass draws it.
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode* node,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;
    bool IsDrawable() const override;
    // The reference stored for the sounds it plays (none until set).
    EntityRef GetEntityRef() const override { return m_entityRef; }
    void SetEntityRef(EntityRef ref) { m_entityRef = ref; }
    void ReleaseFromWorld() override;

    // SpotAnimation
    void Tick(std::int32_t cycle) override;
    bool IsFinished() const override;
    bool IsPlaybackDone() const override;
    std::int32_t GetId() const override { return m_spotAnimId; }
    std::int32_t GetStartCycle() const override { return m_startCycle; }
    std::int32_t GetRestartMode() const override;
    std::int32_t GetSequencePriority() const override;
    void RestartInPlace(std::int32_t delay, std::int32_t groupId) override;
    void MarkForRebuild() override { m_model.Reset(); }
    void ShiftParticles(const math::Vector3& delta) override
    {
        if (m_attachments)
            m_attachments->Translate(delta);
    }

    bool IsReady() const { return m_ready != 0; }
    bool NeverPlays() const { return m_neverPlays != 0; }
    const shared_ptr<AnimatedModel>& GetModel() const { return m_model; }
    const shared_ptr<SequencePlayback>& GetPlayback() const { return m_playback; }
    const SequenceGroupHandle& GetGroupHandle() const { return m_groupHandle; }

    std::uint8_t hidden = 0;  // the carrying entity is hidden
    // The matrix the model was placed by at the last update: the node's world transform, tilted to
    // the ground when the definition asks for it (draws keep the tilt at the node's new place).
    const math::Matrix4& GetModelMatrix() const { return m_modelMatrix; }

private:
    EntityRef m_entityRef;
    // Whether the model shows now (for a shadow pass when shadowPass), and the matrix it shows at.
    bool IsModelShown(bool shadowPass) const;
    math::Matrix4 ShownMatrix() const;
    void SetYaw(float yaw);
    void GiveUp();
    void LeaveGroup();
    void OnFrameSound(const FrameSound& sound);

    SpotAnimServices& m_services;
    // The services' groups, taken once: a spot animation that outlives its services (a moving
    // entity still carrying it when the client shuts the services down) leaves its group without them.
    SequenceGroupRegistry* m_groups;
    bool m_ignoreHiding;
    std::int32_t m_spotAnimId;
    math::Vector3 m_basePosition;
    std::int32_t m_offsetX;
    std::int32_t m_offsetZ;
    bool m_offsetReversed;
    float m_yaw;
    bool m_detachedRotation;
    std::int32_t m_loopMode;  // -1 until the definition says
    std::int32_t m_startDelay;
    bool m_definitionFound = false;
    EffectAnimInfo m_definition;
    shared_ptr<AnimatedModel> m_model;
    // The particle emitters and attached effects of the model, made by the first model shown and
    // bound again to the next; gone with the entity's removal from its world.
    std::unique_ptr<AttachmentInstances> m_attachments;
    const AnimatedModel* m_attachmentsModel = nullptr;
    shared_ptr<SequencePlayback> m_playback;
    std::unique_ptr<FrameSetRequest> m_frameRequest;
    shared_ptr<AnimationController> m_pose;
    shared_ptr<PoseProvider> m_modelPose;
    math::Matrix4 m_modelMatrix;
    bool m_tilted = false;
    std::int32_t m_roofLevel = -1;
    std::uint8_t m_ready = 0;
    std::uint8_t m_started = 0;
    std::uint8_t m_updated = 0;
    std::uint8_t m_neverPlays = 0;
    bool m_groupSync;
    std::int32_t m_startCycle;
    std::uint64_t m_startTime;
    bool m_startAtTime;
    SequenceGroupHandle m_groupHandle;
    std::uint8_t m_restartRequested = 0;
};

// A spot animation in a slot of the spot-animation pool, owning node from now on; null when no
// slot can be had (node is left to the caller then).
SpotAnimEntity* CreateSpotAnimEntity(SpotAnimServices& services, graphics::SceneNode* node,
                                     shared_ptr<WorldServices> world, const SpotAnimEntity::Placement& placement,
                                     const SpotAnimEntity::Playback& playback);
// Destroys it and gives its slot back; nothing for null.
void DestroySpotAnimEntity(SpotAnimEntity* entity);

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::SpotAnimEntity, 64, false);
