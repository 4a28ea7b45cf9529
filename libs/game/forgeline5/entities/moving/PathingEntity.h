#pragma once

#include "core/SharedPtr.h"
#include "core/math/Quaternion.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/FacingTarget.h"
#include "game/forgeline5/entities/SpotAnimList.h"
#include "game/forgeline5/entities/moving/EntitySounds.h"
#include "game/forgeline5/entities/moving/ModelPlacement.h"
#include "game/forgeline5/entities/moving/MovingAnimator.h"
#include "game/forgeline5/entities/moving/OverheadText.h"
#include "game/forgeline5/entities/moving/PositionLerp.h"
#include "game/forgeline5/entities/route/RouteFollower.h"
#include "graphics/animation/AnimGraph.h"
#include "graphics/animation/AnimGraphDefinition.h"
#include "graphics/animation/SequenceGroupRegistry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::config {
class MovementAnimType;
}

namespace kor::game {

class PathingEntity;

// What moving entities reach of the client: the frame clock (ms), the animation clock (ns), the tick
// length, the current world, the movement-animation sets and the overhead text duration. Outlives
// every entity; main thread.
class PathingContext {
public:
    virtual ~PathingContext() = default;
    virtual std::uint64_t GetMilliseconds() const = 0;
    virtual std::uint64_t GetNanoseconds() const = 0;
    virtual std::int32_t GetTickMilliseconds() const { return 20; }
    // Null while there is no world: moving entities then stand still.
    virtual shared_ptr<WorldServices> GetCurrentWorld() const = 0;
    // The loaded movement-animation set, null while it loads or when there is none.
    virtual shared_ptr<const config::MovementAnimType> FindMovementSet(std::int32_t) const { return {}; }
    virtual std::uint64_t GetOverheadTextSeconds() const { return 4; }
    // Spot animations on entities: their release (the maker's).
    virtual void ReleaseSpotAnim(SpotAnimation*) {}
    // The sequence groups that spot-animation removals and appearances wait for; null: none wait
    // (a removal that asks for a group then never happens, an appearance applies at once).
    virtual SequenceGroupRegistry* GetSequenceGroups() const { return nullptr; }
    // The graph table's entry of an animation graph id (null while it loads or for none), and the
    // clip service of a new graph binding (null: no graph plays).
    virtual const AnimGraphEntry* FindAnimGraph(std::int32_t) const { return nullptr; }
    virtual shared_ptr<AnimClipRequestService> MakeClipRequestService() { return {}; }
    // The sound slots of a new entity (null: the entity is silent).
    virtual std::unique_ptr<EntitySounds> MakeSounds() { return nullptr; }
    // The ambient lighting of the map square under the entity's logical position, at the frame
    // clock, into the model it shows (nothing while that square is not loaded).
    virtual void LightFromSquare(PathingEntity&) {}
    // Lists the model the entity shows in the scene's live models of this tick (the list the next
    // tick empties).
    virtual void ListLiveModel(PathingEntity&) {}
};

// A context with clocks at 0 and no world: entities made without a client stand still.
PathingContext& GetStillPathingContext();

// A server-scripted glide between two tiles over a window of client cycles; both cycles -1 while
// none is set.
struct ForcedMovementState {
    CoordFine start{};
    CoordFine end{};
    std::int32_t startCycle = -1;
    std::int32_t endCycle = -1;
    float direction = 0.0f;

    bool IsSet() const { return startCycle != -1; }
    // Set and the cycle before its start or its end.
    bool IsUnderWay(std::int32_t cycle) const { return IsSet() && (cycle < startCycle || cycle < endCycle); }
};

// The entity that walks over the map, base of NPCs and players: a logical position the server sets
// tile by tile and a displayed one gliding towards it on the animation clock, route steps through a
// route follower, forced movement, facing, a footprint size, movement-driven animation through its
// animation player, and its display name and overhead text. Positions are fine units (512 a tile);
// the logical y is the ground there plus 5. Main thread.
class PathingEntity : public Entity, public SpotAnimSlots {
public:
    // animator null: a player with nothing to play.
    PathingEntity(PathingContext& context, graphics::SceneNode* node, shared_ptr<WorldServices> world,
                  std::int8_t kind, std::int32_t level, std::int32_t index,
                  std::unique_ptr<MovingAnimator> animator = nullptr);
    ~PathingEntity() override;

    // Per tick: movement, height snap, ground tilt and facing.
    virtual void Tick(std::int32_t cycle);
    // Moved by a forced movement or the route (false without a world).
    bool UpdateMovement(std::int32_t cycle);
    // Per frame: the node follows the displayed position; frames applied.
    virtual void UpdateTransform(std::int32_t cycle);
    // Per tick after Tick: the animator's update, the model lit by the square under the entity,
    // the spot animations and the graph; the overhead text expires. True when a model exists.
    bool UpdateAnimation(std::int32_t cycle);
    // Per tick in the scene walk: the node at the displayed position, the draw level under roofs
    // once after every move, the frames applied and the model's attachments moved to the model
    // matrix.
    void PrepareModel(std::int32_t cycle);
    // The node's world transform, tilted to the ground when the movement set asks for it.
    math::Matrix4 GetModelMatrix();
    const EntityGroundTilt& GetTilt() const { return m_tilt; }
    // -1 until a roof above the entity puts it on a lower level.
    std::int32_t GetDrawLevel() const { return m_drawLevel; }

    // A route step from the update decoding (playerFlag: a step of the player decoding, which
    // cancels movement-cancelled sequences only for NPCs).
    virtual void AddRouteStep(const CoordFine& step, const MoveSpeed* speed, bool playerFlag);
    // Walks to a step within 8 tiles on the same level, else is placed there.
    virtual void MoveTo(const CoordFine& step, bool instant);
    // The route follower's kind: smooth (curves and a pace ramp) or stepping. A change with steps
    // queued first places the entity at the newest of them.
    void UseFollowerKind(bool smooth);
    // How fast the facing turns, in radians per update.
    void SetTurnRate(float radians) { m_turnRate = radians; }
    float GetTurnRate() const { return m_turnRate; }
    // MoveTo, then the action sequence resynchronised to the cycle.
    virtual void Teleport(std::int32_t cycle, const CoordFine& step, bool instant);
    // The logical position (y from the ground); force false respects an action holding movement.
    void SetTargetPosition(const math::Vector3& position, bool force);
    virtual void SetSize(std::int32_t size);
    virtual std::int32_t GetSize() const { return m_size; }
    // The level and logical position.
    virtual CoordFine GetCurrentPosition() const { return {m_level, m_position.x, m_position.y, m_position.z}; }
    // The newest queued route step, none on an empty route: relative movement builds on it.
    virtual std::optional<CoordFine> GetLastQueuedStep() const;
    // Tile offsets, level deltas, delays in cycles from cycle, direction in radians.
    void SetForcedMovement(std::int32_t startDx, std::int32_t startDz, std::int32_t endDx, std::int32_t endDz,
                           std::int32_t startDlevel, std::int32_t endDlevel, std::int32_t startDelay,
                           std::int32_t endDelay, float direction, std::int32_t cycle);
    // Ground height + 5 at a point on a level (one higher on a bridge tile); 0 without a world.
    std::int32_t GroundHeightAt(std::int32_t level, const math::Vector3& point) const;
    // The node's rotation at once (marked 0x45 when it changes).
    virtual void SetFacingImmediate(float angle);
    // The model must be rebuilt: the movement set reloads, the bounds are dirty.
    virtual void InvalidateModel();
    void AttachToWorld(graphics::SceneNode* node, shared_ptr<WorldServices> world);

    // Movement animation: the sequence for a move speed and heading, the action variants per move
    // speed, and the tests the movement update makes of the action layer.
    void SetAnimMode(const MoveSpeed* speed, float heading);
    void SetMovementOverrides(const std::int32_t (&ids)[4], std::int32_t delay, bool takeStepCount,
                              std::uint64_t resumeStamp, std::int32_t requestTick, std::int32_t groupId, bool resume);
    virtual void SetMovementSetId(std::int32_t id);
    std::int32_t GetMovementSetId() const { return m_movementSetId; }
    // The movement-animation set once loaded (null before).
    const config::MovementAnimType* GetMovementSet() const { return m_movementSet.Get(); }
    virtual bool IsMovementHeld() const;
    void OnActionEnded(std::int32_t id);
    // The animation graph the entity plays once it has a model (-1 none): built once per id, released
    // by another id or when the entity leaves the world.
    void SetAnimGraphId(std::int32_t id);
    std::int32_t GetAnimGraphId() const { return m_animGraphId; }
    bool HasAnimGraph() const { return m_animMachine || m_animLayers; }
    // The sound channel of the entity's frame sounds: 10 for NPCs, 9 for players, 12 otherwise.
    std::int32_t GetFrameSoundChannel() const;
    // Asked before each of the animator's frame sounds plays: false keeps the entity silent.
    virtual bool PlaysFrameSounds() { return true; }
    // The entity's sound slots (null: silent).
    EntitySounds* GetSounds() const { return m_sounds.get(); }
    // Per tick in the model step: the sounds follow the node; false when nothing can play. NPCs and
    // players keep their ambient sound here.
    virtual bool UpdateSoundPosition();
    // Where the entity's sounds play: the node's world position (the logical one without a node).
    math::Vector3 GetSoundPosition() const;

    // Spot animations in slots (0-127 the server's, 128 up automatic): placed ones wait in a pending
    // list for their first update, then follow the entity until they finish; a removal may wait
    // for a sequence group. The automatic slots are compacted every 1500 cycles.
    SpotAnimation* Find(std::int32_t slot) override;
    std::int32_t NextCounterKey() override { return m_nextSpotAnimId++; }
    void Put(std::int32_t slot, SpotAnimation* animation, std::int32_t expiry) override;
    void Stop(std::int32_t slot, std::int32_t groupId) override { SetSpotAnimRemoval(slot, groupId); }
    void SetSpotAnimRemoval(std::int32_t slot, std::int32_t groupId);
    void UpdateSpotAnims(std::int32_t cycle);
    virtual void ClearPendingSpotAnims();
    // The server's effect reset: every spot animation, pending or attached, released with the
    // sequence groups its entries wait on, and the entity's sounds stopped.
    void ResetEffects();
    virtual void RemoveSpotAnimsById(std::int32_t id);
    struct SpotAnimEntry {
        std::int32_t slot = 0;
        SpotAnimation* animation = nullptr;
        // Pending entries: the group a removal waits for (unregistered: none).
        SequenceGroupHandle group;
    };
    const std::vector<SpotAnimEntry>& GetSpotAnims() const { return m_spotAnims; }
    const std::vector<SpotAnimEntry>& GetPendingSpotAnims() const { return m_pendingSpotAnims; }

    // Display name and overhead text.
    std::string GetDisplayName() const { return BuildDisplayName(m_name, m_titleTemplate, m_titleNamePos); }
    void SetTitleTemplate(std::string text, std::uint64_t namePosition);
    // Null when nothing is shown.
    const OverheadText* GetOverheadText() const { return m_overheadText.IsEmpty() ? nullptr : &m_overheadText; }
    // The text's record as its drawing ages and animates it (null while nothing is shown).
    OverheadText* GetOverheadTextRecord() { return m_overheadText.IsEmpty() ? nullptr : &m_overheadText; }
    void ShowOverheadText(const std::string& text, std::int32_t colourCode, std::int32_t motionCode);
    void ExpireOverheadText(std::uint64_t now) { m_overheadText.Expire(now); }

    // Entity.
    math::Vector3 GetPosition() const override;
    void SetPosition(const math::Vector3& position) override { SetTargetPosition(position, false); }
    void SetHeight(float y) override { m_position.y = y; }
    math::Vector3& GetPositionRef() override { return m_position; }
    bool IsDrawable() const override;
    float GetLoadProgress() const override;
    // The movement set's height once the set is loaded and gives one (not -1), else the height of
    // the model it shows (truncated), else 200.
    std::int32_t GetModelHeight() const override;
    // The height of the model the entity shows; none without one.
    virtual std::optional<float> GetShownModelHeight() const { return std::nullopt; }
    // The entity leaves the scene or changes identity: the model goes, the spot animations with it.
    void ReleaseFromWorld() override;

    std::int32_t GetIndex() const { return m_index; }
    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    RouteFollowerBase& GetFollower() { return *m_follower; }
    const RouteFollowerBase& GetFollower() const { return *m_follower; }
    const PositionLerp& GetGlide() const { return m_glide; }
    const ForcedMovementState& GetForcedMovement() const { return m_forcedMove; }
    const std::vector<std::int32_t>& GetMoveOverrides() const { return m_moveOverrides; }
    std::int32_t GetStepsAtSequenceStart() const { return m_stepsAtSequenceStart; }
    MovingAnimator& GetAnimator() { return *m_animator; }
    FacingTarget& GetFacing() { return *m_facing; }
    bool IsDrawLevelDirty() const { return m_drawLevelDirty; }
    std::int32_t GetCycle() const { return m_cycle; }
    SequenceGroupRegistry* GetSequenceGroups() const { return m_context.GetSequenceGroups(); }

protected:
    // The derived kinds' facing record, which their update blocks write, in place of the entity's own.
    void ShareFacing(FacingTarget& facing) { m_facing = &facing; }

    PathingContext& m_context;

private:
    bool StepForcedMovement(std::int32_t cycle);
    void UpdateFacing();
    void SetNodeRotation(const math::Quaternion& rotation);
    void JumpGlide(const math::Vector3& point) { m_glide.Jump({point.x, point.y, point.z}); }
    const config::MovementAnimType* LoadMovementSet();
    void PlayStanding();
    void ReleaseSpotAnim(SpotAnimation*& animation);
    void ReleaseAllSpotAnims();
    // Drops the attached spot animations whose sequence ends when the entity moves.
    void RemoveSpotAnimsCancelledByMoving();
    bool SpotAnimsHoldMovement() const;
    // Each step the follower drops counts down the steps left of a sequence's start.
    void InstallStepCallback();
    void UpdateAnimGraph(std::int32_t cycle);
    void ReleaseAnimGraph();

    std::int32_t m_index;
    std::string m_name;
    std::string m_titleTemplate;
    std::uint64_t m_titleNamePos = 0;
    std::int32_t m_cycle = 0;
    std::int32_t m_size = 1;
    FacingTarget m_ownFacing;
    FacingTarget* m_facing = &m_ownFacing;
    float m_turnRate = 0.0f;
    float m_turnFactor = 1.0f;
    bool m_turning = false;
    bool m_turnPositive = false;
    std::unique_ptr<RouteFollowerBase> m_follower;
    math::Vector3 m_position{};
    PositionLerp m_glide;
    std::int32_t m_stepsAtSequenceStart = 0;
    std::vector<std::int32_t> m_moveOverrides;
    std::unique_ptr<EntitySounds> m_sounds;
    std::unique_ptr<MovingAnimator> m_animator;
    ForcedMovementState m_forcedMove;
    OverheadText m_overheadText;
    std::int32_t m_movementSetId = -1;
    shared_ptr<const config::MovementAnimType> m_movementSet;
    std::vector<SpotAnimEntry> m_spotAnims;
    std::vector<SpotAnimEntry> m_pendingSpotAnims;
    std::int32_t m_nextSpotAnimId = 128;
    std::int32_t m_spotAnimCompactAt = -1;
    EntityGroundTilt m_tilt;
    std::int32_t m_animGraphId = -1;
    shared_ptr<AnimClipRequestService> m_animGraphState;
    const AnimGraphEntry* m_animGraphEntry = nullptr;
    shared_ptr<AnimStateMachine> m_animMachine;
    shared_ptr<AnimGraph> m_animLayers;
    std::int32_t m_drawLevel = -1;
    bool m_boundsDirty = true;
    // The model was rebuilt under a playing action: the next animation update plays it on again.
    bool m_restartAction = false;
    bool m_drawLevelDirty = true;
};

}  // namespace kor::game
