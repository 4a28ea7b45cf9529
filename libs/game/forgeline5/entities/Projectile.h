#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/EntityLookup.h"
#include "game/forgeline5/entities/PooledNodeList.h"
#include "game/forgeline5/entities/SpotAnimEntity.h"
#include "graphics/animation/EntityAnimator.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <memory>

namespace kor::game {

class ProjectileEntity;

// A fixed displacement from a projectile's source or target entity, in fine units; with rotate
// set it turns with the entity.
struct ProjectileOffset {
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::uint8_t rotate = 0;

    bool IsZero() const { return x == 0 && z == 0; }
};

// Everything a projectile message gives. Cycles are relative to the first tick; references are
// type << 16 | index (1 NPC, 2 player), 0x7f0000 none; pitch in 256ths of a turn, -1 none; an end
// x or z of -1 means no aim point without a target entity.
struct ProjectileLaunch {
    static constexpr std::uint32_t kNoEntity = 0x7f0000;

    std::int32_t graphic = -1;
    std::int32_t startCycle = 0;
    std::int32_t endCycle = 0;
    std::uint32_t source = kNoEntity;
    std::uint32_t target = kNoEntity;
    bool followsGround = false;
    std::int32_t startHeight = 0;
    std::int32_t endHeight = 0;
    std::int32_t startX = 0;
    std::int32_t startZ = 0;
    std::int32_t endX = -1;
    std::int32_t endZ = -1;
    ProjectileOffset sourceOffset;
    ProjectileOffset targetOffset;
    std::int32_t startDistance = 0;
    std::int32_t pitch = -1;
    std::int32_t level = 0;
};

// What projectiles use of the client: the current world, the NPC and player entities, ground and
// roof queries, and the services their graphics load and draw through. Main thread.
class ProjectileEnvironment : public EntityLookup {
public:
    virtual shared_ptr<WorldServices> GetCurrentWorld() = 0;
    // Ground height (fine units, y up) at a fine point on a level.
    virtual std::int32_t GetGroundHeight(std::int32_t level, float x, float z) = 0;
    // The level whose ground an object at a world position stands on (bridges move it up).
    virtual std::int32_t GetGroundLevelAt(const SceneObject& object, const math::Vector3& worldPosition) = 0;
    // Highest roofed level below level at a tile; 4 none.
    virtual std::int32_t FindRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) = 0;
    virtual bool IsRoofSearchOn() = 0;
    virtual std::int32_t GetVisibleLevelLimit() = 0;
    // False while the roof-area window has no marked tiles.
    virtual bool IsInRoofArea(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) = 0;

    // The graphic's effect definitions, its own model copies, sequences and groups and the draw of
    // its model: what spot animations use. Null: no graphic ever loads (the projectile stays unseen
    // and still expires).
    virtual SpotAnimServices* GetGraphicServices() = 0;
    // The box of a graphic's model; empty when unknown.
    virtual math::AABB GetModelBounds(const AnimatedModel& /*model*/) { return math::AABB::Empty(); }
    // The frame's animated models keep the graphic's model until the next tick: the game view
    // prepares it for animation (its pose, and the flag its particle attachments wait for).
    virtual void ListAnimatedModel(AnimatedModel& /*model*/) {}
};

// A graphic flying from a source (entity or point) to a target (entity or point) between two
// client cycles. Made and destroyed by ProjectileList, in the process-wide projectile pool.
class ProjectileEntity final : public Entity, public graphics::RenderObject {
public:
    ProjectileEntity(ProjectileEnvironment& environment, graphics::SceneNode* node, shared_ptr<WorldServices> world,
                     const ProjectileLaunch& launch);
    ~ProjectileEntity() override;

    // True when the graphic is ready.
    bool Load(std::int32_t cycle);
    // One tick of flight; a graphic with a sequence waits until it plays and its group (asked at
    // the cycle, as spot animations ask it) lets it begin.
    void Step(std::int32_t cycle, std::uint64_t clock);
    // True once the cycles are absolute and the end cycle has passed.
    bool HasExpired(std::int32_t cycle) const { return m_cyclesAbsolute && m_endCycle < cycle; }

    // The per-frame step of a started projectile: its sequence advances and poses its model, whose
    // particle emitters and attached effects follow it once it is positioned.
    void Update(graphics::Renderer* renderer, std::uint32_t cycle, const math::Matrix4& view) override;
    void ReleaseFromWorld() override;
    EntityRef GetEntityRef() const override;
    bool CanDraw(const graphics::DrawContext&) const override { return IsDrawable(); }
    // CanDraw's answer: ready, started, positioned, and not under a hidden roof.
    bool IsDrawable() const override;
    // The graphic's model at the node's place (turned to its flight), and its attachments' particles.
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode*,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;

    std::int32_t GetStartCycle() const { return m_startCycle; }
    std::int32_t GetEndCycle() const { return m_endCycle; }
    std::int32_t GetGraphic() const { return m_graphic; }
    math::Vector3 GetVelocity() const { return {m_velocityX, m_velocityY, m_velocityZ}; }
    float GetAccelerationY() const { return m_accelerationY; }
    float GetPitch() const { return m_pitch; }
    std::int32_t GetRoofLevel() const { return m_roofLevel; }
    bool IsLaunched() const { return m_launched; }
    bool AreResourcesReady() const { return m_resourcesReady; }
    const shared_ptr<AnimatedModel>& GetModel() const { return m_model; }
    const shared_ptr<SequencePlayback>& GetPlayback() const { return m_playback; }
    const SequenceGroupHandle& GetGroupHandle() const { return m_groupHandle; }

private:
    struct Aim {
        math::Vector3 point;
        std::int32_t groundLevel = 0;
    };

    Entity* Resolve(std::uint32_t reference) const;
    math::Vector3 OffsetFrom(const Entity& entity, const ProjectileOffset& offset) const;
    Aim GetSourcePoint();
    Aim GetTargetPoint();
    std::int32_t OwnGroundLevel();
    void Launch();
    void ReAim(std::int32_t cycle);
    void MoveNodeTo(const math::Vector3& position);
    // Whether the definition's sequence holds the flight back: it plays once loaded and its group
    // lets it begin.
    bool IsSequenceHeld(std::int32_t cycle);
    void LeaveGroup();
    // Drops the model, its pose and its attachments' particle systems (retired with them).
    void ReleaseGraphic();

    ProjectileEnvironment* m_environment;
    std::int32_t m_graphic;
    std::int32_t m_startCycle;
    std::int32_t m_endCycle;
    std::uint32_t m_source;
    std::uint32_t m_target;
    std::int32_t m_startX;
    std::int32_t m_startZ;
    std::int32_t m_endX;
    std::int32_t m_endZ;
    ProjectileOffset m_sourceOffset;
    ProjectileOffset m_targetOffset;
    float m_pitch;
    std::int32_t m_startDistance;
    bool m_followsGround;
    std::int32_t m_startHeight;
    std::int32_t m_endHeight;
    SequenceGroupRegistry* m_groups;
    bool m_definitionLoaded = false;
    EffectAnimInfo m_definition;
    // The sequence played: -1 for none (the definition has none, the model failed or the sequence
    // does not exist: the model flies in its first pose).
    std::int32_t m_sequenceId = -1;
    bool m_resourcesReady = false;
    shared_ptr<AnimatedModel> m_model;
    // The particle emitters and attached effects of the model, made once it is positioned; their
    // particles move with the projectile and their systems retire with the model.
    std::unique_ptr<AttachmentInstances> m_attachments;
    std::unique_ptr<FrameSetRequest> m_frameRequest;
    shared_ptr<SequencePlayback> m_playback;
    shared_ptr<AnimationController> m_pose;
    shared_ptr<PoseProvider> m_modelPose;
    SequenceGroupHandle m_groupHandle;
    float m_velocityX = 0.0f;
    float m_velocityZ = 0.0f;
    float m_horizontalSpeed = 0.0f;
    float m_velocityY = 0.0f;
    float m_accelerationY = 0.0f;
    bool m_positioned = false;
    bool m_started = false;
    bool m_cyclesAbsolute = false;
    bool m_launched = false;
    std::int32_t m_roofLevel = -1;
};

// The client's projectiles in creation order, at most 100: the oldest goes when a further one
// arrives. The scene manager's tick loads, moves and expires them. Main thread.
class ProjectileList {
public:
    static constexpr std::size_t kMaxProjectiles = 100;

    explicit ProjectileList(ProjectileEnvironment& environment) : m_environment(environment) {}
    ~ProjectileList();
    ProjectileList(const ProjectileList&) = delete;
    ProjectileList& operator=(const ProjectileList&) = delete;

    // Nothing is made without a current world (or when no node can be had).
    void Spawn(const ProjectileLaunch& launch);
    // Releases every projectile from its world and destroys it (the world reset).
    void Clear();
    void Tick(std::int32_t cycle, std::uint64_t clock);
    // The per-frame update of every projectile.
    void Update(graphics::Renderer* renderer, std::uint32_t cycle, const math::Matrix4& view);

    std::size_t Size() const { return m_projectiles.Size(); }
    template <class Visitor>
    void ForEach(Visitor&& visitor) const
    {
        for (auto* node = m_projectiles.Front(); node; node = node->next)
            visitor(*node->Value());
    }

private:
    using List = PooledNodeList<ProjectileEntity*, kMaxProjectiles>;
    List::Node* Remove(List::Node* node);

    ProjectileEnvironment& m_environment;
    List m_projectiles;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::ProjectileEntity, 128, false);
