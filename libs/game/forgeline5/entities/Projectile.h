#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/EntityLookup.h"
#include "game/forgeline5/entities/PooledNodeList.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>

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

// The loading side of a projectile's graphic: its definition, model and sequence belong to the
// definition, model and animation layers, which fill this record through ProjectileEnvironment.
struct ProjectileGraphicState {
    bool definitionLoaded = false;  // the spot-animation definition is at hand
    bool hasSequence = false;       // the definition plays a sequence
    bool resourcesReady = false;    // definition and model (or its failure) settled
    std::uint64_t token = 0;        // the environment's own handle for the graphic's resources
};

// What projectiles use of the client: the current world, the NPC and player entities, ground and
// roof queries, and the graphic's loading, per-frame animation and release. Main thread.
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

    // One load step of the graphic; true when ready. A model that fails leaves a ready graphic
    // without a model.
    virtual bool LoadGraphic(std::int32_t graphic, ProjectileGraphicState& state, std::int32_t cycle) = 0;
    // True once the graphic's sequence plays and its group lets it begin at the animation clock.
    virtual bool IsSequenceStarted(ProjectileGraphicState& state, std::uint64_t clock) = 0;
    // The per-frame animation step of a started projectile.
    virtual void AnimateGraphic(ProjectileGraphicState& state, std::uint32_t cycle) = 0;
    // Drops everything the graphic holds (model, emitters, sounds, group registration); the state
    // is cleared after.
    virtual void ReleaseGraphic(ProjectileGraphicState& state) = 0;
    // The box of the graphic's model; empty without one.
    virtual math::AABB GetGraphicBounds(const ProjectileGraphicState& /*state*/) { return math::AABB::Empty(); }
    // Adds the graphic's model to a view's render list, placed by the world matrix; nothing while
    // the graphic has no model.
    virtual void SubmitGraphic(ProjectileGraphicState& /*state*/, const math::Matrix4& /*world*/,
                               graphics::BucketTable* /*tables*/, graphics::Renderer& /*renderer*/,
                               const graphics::RenderList& /*list*/, graphics::EffectRegistry& /*registry*/)
    {
    }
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
    // One tick of flight.
    void Step(std::int32_t cycle, std::uint64_t clock);
    // True once the cycles are absolute and the end cycle has passed.
    bool HasExpired(std::int32_t cycle) const { return m_cyclesAbsolute && m_endCycle < cycle; }

    void Update(graphics::Renderer* renderer, std::uint32_t cycle, const math::Matrix4& view) override;
    void ReleaseFromWorld() override;
    EntityRef GetEntityRef() const override;
    bool CanDraw(const graphics::DrawContext&) const override { return IsDrawable(); }
    // CanDraw's answer: ready, started, positioned, and not under a hidden roof.
    bool IsDrawable() const override;
    // The graphic's model at the node's place (turned to its flight).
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
    ProjectileGraphicState m_graphicState;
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
