#pragma once

#include "core/SharedPtr.h"
#include "core/Variant.h"
#include "core/math/Quaternion.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/entities/NpcHighlight.h"
#include "game/forgeline5/entities/AttachmentPose.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/FacingTarget.h"
#include "game/forgeline5/entities/UpdateSchedule.h"
#include "game/forgeline5/entities/moving/PathingEntity.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor::game {

class Npc;
class NpcList;

// A position in fine units on a level.
using NpcPosition = CoordFine;

// An anchor of a model instance, and a point of the animation data, as attachments bind to them
// (each table sorted by its key).
struct AttachmentAnchor {
    std::int32_t id = 0;
    math::Vector3 translation{};
    math::Quaternion rotation{};
};
struct AttachmentPointEntry {
    std::int32_t key = 0;
    math::Vector3 translation{};
    math::Quaternion rotation{};
};

// The row-vector 4x4 of a rotation followed by a translation: the rotation's 3x3 in rows 0 to 2,
// the translation in row 3.
void MatrixFromRotationTranslation(float (&out)[4][4], const math::Quaternion& rotation, const math::Vector3& translation);

// One attachment of an entity: a model (first kind, 32-bit id) or an effect (second kind) at a
// transform (row-vector 4x4) relative to the entity, optionally bound to a model anchor.
struct AttachmentPoint {
    enum class Kind : std::uint8_t { Model, Effect } kind = Kind::Model;
    std::uint32_t id = 0;
    float transform[4][4] = {};
    std::int32_t anchorId = 0;
    bool anchored = false;
    bool anchorMissing = false;
    bool hasTransform = false;
    // The model or effect itself, kept while the slot names the same one.
    std::unique_ptr<Attachment> attachment;
    // Once the holder rides on an entity: the point's own node under the entity's node and its
    // mount (which goes first, taking the node off its parent).
    struct NodeDestroyer {
        void operator()(graphics::SceneNode* node) const noexcept;
    };
    std::unique_ptr<graphics::SceneNode, NodeDestroyer> node;
    std::unique_ptr<AttachmentMount> mount;
};

// The attachments of one entity by slot (ascending).
class AttachmentSlots {
public:
    void SetModelAttachment(std::int32_t slot, std::uint32_t id, const float (&transform)[4][4]);
    void SetEffectAttachment(std::int32_t slot, std::uint32_t id, const float (&transform)[4][4]);
    // Binds a present slot to an anchor; without a model instance the anchor is noted missing.
    void BindModelAnchor(std::int32_t slot, const AttachmentAnchor& anchor, bool hasModelInstance);
    // Takes a point's transform unless the slot follows an anchor.
    void BindModelPoint(std::int32_t slot, const AttachmentPointEntry& point);
    // Drops every slot not in slots (all of them for an empty list).
    void Retain(std::span<const std::int32_t> slots);
    // One load step of every slot's attachment; true once all are loaded.
    bool LoadAttachments(AttachmentServices& services);
    // The entity shows another model or plays other frames: every slot binds again to the anchors
    // of the model instance (a slot no anchor lists leaves its anchor) and the points of the
    // animation data (a slot neither lists has no usable transform).
    void Rebind(std::span<const AttachmentAnchor> anchors, bool hasModelInstance,
                std::span<const AttachmentPointEntry> points);
    // Per tick: every slot rides on parentNode (on a node of its own, made at the first update),
    // following its anchor's bone in frames' registry when anchored, and hands its attachment the
    // transform. Slots without a node stay unmoved when no node can be had.
    void Update(graphics::SceneNode* parentNode, BoneRegistrySource* frames);
    // The attachments of the slots whose last update was usable.
    void Draw(std::int32_t pass, std::int32_t passArgument);
    // The same for the game view: their draw entries.
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry);
    const std::map<std::int32_t, AttachmentPoint>& GetSlots() const { return m_slots; }

private:
    void Put(std::int32_t slot, AttachmentPoint::Kind kind, std::uint32_t id, const float (&transform)[4][4]);
    std::map<std::int32_t, AttachmentPoint> m_slots;
};

// Holders come from a pool of their own (pools/WorldObjectPools.h): the handle gives them back.
struct AttachmentSlotsDeleter {
    void operator()(AttachmentSlots* slots) const noexcept;
};
using AttachmentSlotsHandle = std::unique_ptr<AttachmentSlots, AttachmentSlotsDeleter>;

// The model override of an NPC's update.
struct NpcModelOverride {
    struct Model {
        std::int32_t id = -1;
        float value = 0.0f;
        math::Vector3 vectorA{};
        math::Vector3 vectorB{};
        std::vector<std::int16_t> shortsA;
        std::vector<std::int16_t> shortsB;
    };
    std::vector<Model> models;
    std::vector<std::uint16_t> recolours;
    std::vector<std::uint16_t> retextures;
    bool hasTenBytes = false;
    std::array<std::uint8_t, 10> tenBytes{};

    // Back to an empty override, keeping the storage of the lists.
    void Reset()
    {
        models.clear();
        recolours.clear();
        retextures.clear();
        hasTenBytes = false;
        tenBytes.fill(0);
    }
};

struct NpcHeadModelOverride {
    std::vector<std::int32_t> models;
    std::vector<std::uint16_t> recolours;
    std::vector<std::uint16_t> retextures;

    void Reset()
    {
        models.clear();
        recolours.clear();
        retextures.clear();
    }
};

// The forced movement of an update block: tile offsets, level offsets, cycles, direction (radians).
struct ForcedMovement {
    std::int8_t startX = 0, startZ = 0, endX = 0, endZ = 0, startLevel = 0, endLevel = 0;
    std::int32_t startDelay = 0, endDelay = 0;
    float direction = 0.0f;
};

struct SpotAnimPlacement {
    std::int32_t height = 0, xOffset = 0, zOffset = 0;
    bool flagC = false;
    float rotation = 0.0f;
    std::int32_t level = 0;
    bool flagA = false;
};

struct SpotAnimRequest {
    std::int32_t id = -1, delay = 0;
    bool flagB = false;
    // A player without an appearance object (always false for NPCs).
    bool noAppearance = false;
};

struct HealthBarUpdate {
    std::int32_t type = 0, s = -1, startCycle = 0, start = 0, end = 0, secondStart = 0, secondEnd = 0, duration = 0;
};

// A moving entity's model height: its cached movement set's height unless that is absent or -1,
// else its render model's height truncated, else 200.
inline std::int32_t MovingEntityModelHeight(std::optional<std::int32_t> setHeight, std::optional<float> modelHeight)
{
    if (setHeight && *setHeight != -1)
        return *setHeight;
    return modelHeight ? static_cast<std::int32_t>(*modelHeight) : 200;
}

// What the NPC update reads of a definition (after its transform for names and colour counts).
struct NpcDefinitionInfo {
    std::int32_t size = 1;
    std::int32_t combatLevel = -1;
    std::string name;
    std::int32_t recolourCount = 0;
    std::vector<std::uint8_t> recolourIndexes;
    std::int32_t retextureCount = 0;
    std::vector<std::uint8_t> retextureIndexes;
    // The default head icons: sprite-set ids and sprite indexes, -1 where unset.
    std::vector<std::int32_t> headIconSets;
    std::vector<std::int32_t> headIconIndexes;
    // The marker icon (a sprite set) shown where NPCs share a tile; -1 none.
    std::int32_t markerSprite = -1;
    // The height above the NPC that its overhead elements and scripts take; -1: the moving
    // entity's height.
    std::int32_t overheadHeight = -1;
    // The stack-priority fields: the flag that puts the NPC above every valued one, the flag that
    // leaves the value out, and the signed value.
    bool priorityFlag = false;
    bool noPriorityValue = false;
    std::int8_t priorityValue = 0;
    // Picks the smaller of the two option-mode weights.
    bool optionPriorityFlag = false;
    // The minimap: a map dot unless either flag is cleared, or the map element (-1 none) shown in
    // its place.
    bool minimapDot = true;
    bool minimapSecondFlag = true;
    std::int32_t mapElement = -1;
    // The ambient sounds: A the default, B for crawl-family sequences, C for other yielding
    // sequences, D for run-family ones; present unless all four are -1.
    bool hasAmbientSounds = false;
    AmbientSoundSet ambientSounds{};
    // What the highlight's category choice reads.
    NpcHighlightDefinition highlight{};
    // Of the base definition: the turn rate in 2048ths of a turn per update, and whether the NPC
    // follows its route smoothly (else tile by tile).
    std::int32_t turnRate = 32;
    bool smoothMovement = true;
};

// A definition's turn rate (2048ths of a turn) in radians, read like an update block's angle:
// rate x 8 in 14 bits, the upper half negative.
float NpcTurnRadians(std::int32_t rate);

// What the update blocks that NPCs and players share write on the entity being updated: the hit
// display, the attachments, the spot animations, the forced movement, the tint, the facing record
// and the variables. Main thread.
class UpdatedEntity {
public:
    virtual ~UpdatedEntity() = default;

    virtual void SetForcedMovement(const ForcedMovement& movement, std::int32_t cycle) = 0;
    // Drops the spot animations waiting to start (those playing stay).
    virtual void ClearPendingSpotAnims() = 0;
    virtual void RemoveSpotAnimsById(std::int32_t id) = 0;
    virtual void AddHitsplat(std::int32_t type1, std::int32_t amount1, std::int32_t type2, std::int32_t amount2,
                             std::int32_t cycle, std::int32_t delay) = 0;
    virtual void RemoveHealthBar(std::int32_t type) = 0;
    virtual void SetHealthBar(const HealthBarUpdate& bar) = 0;
    // The anchors of the current model instance (none without one) and the points of the
    // animation data, each sorted by key.
    virtual bool HasModelInstance() const { return false; }
    virtual std::span<const AttachmentAnchor> GetModelAnchors() const { return {}; }
    virtual std::span<const AttachmentPointEntry> GetAnimationPoints() const { return {}; }

    struct Tint {
        float red = 0, green = 0, blue = 0, amount = 0;
        std::int32_t startCycle = 0, endCycle = 0;
    } tint;
    FacingTarget facing;
    // Domain 1 of an NPC, domain 0 of a player: what a script about the entity reads.
    PlainVarStore variables;
    AttachmentSlotsHandle attachments;

    // Once per animation update, with the model the entity shows (its identity, null for none):
    // the attachments bind again when that model changed, then ride on node, their anchors
    // following the bones of frames (null: no bones).
    void UpdateAttachments(graphics::SceneNode* node, const void* shownModel, BoneRegistrySource* frames = nullptr);

private:
    const void* m_attachmentsBoundTo = nullptr;
};

// A non-player character as the NPC list and its update message see it: a moving entity (its
// route, placement, facing and per-tick and per-frame steps), the fields the update blocks write,
// and the operations of the NPC's model and its effects that live with the NPC entity. Main thread.
class Npc : public PathingEntity, public UpdatedEntity {
public:
    // context: the client's clocks and world (none: the NPC stands still).
    Npc(graphics::SceneNode* node, shared_ptr<WorldServices> world, std::int32_t index,
        PathingContext& context = GetStillPathingContext(), std::unique_ptr<MovingAnimator> animator = nullptr);

    EntityRef GetEntityRef() const override { return {static_cast<std::uint16_t>(GetIndex()), 1}; }
    std::int32_t GetTargetIndex() const override { return GetIndex(); }

    using PathingEntity::SetForcedMovement;
    void SetForcedMovement(const ForcedMovement& movement, std::int32_t cycle) override;
    void ClearPendingSpotAnims() override { PathingEntity::ClearPendingSpotAnims(); }
    void RemoveSpotAnimsById(std::int32_t id) override { PathingEntity::RemoveSpotAnimsById(id); }
    // hintMarked, isCurrentTarget: the per-NPC animation context.
    virtual void UpdateAnimation(std::int32_t cycle, bool quickStart, bool hintMarked, bool isCurrentTarget) = 0;

    // Definition, model, animations and effects.
    virtual void SetDefinitionId(std::int32_t id) = 0;
    // The definition (before its transform when baseOnly) or none when it is not known.
    virtual std::optional<NpcDefinitionInfo> GetDefinition(bool baseOnly) const = 0;
    virtual void StopSoundChannel(std::int32_t channel, float fadeSeconds) = 0;
    // The definition the NPC shows (null while none is bound).
    virtual const NpcDefinitionInfo* GetShownDefinition() const { return nullptr; }
    // The shown definition's overhead height when it sets one, else the moving entity's height.
    std::int32_t GetModelHeight() const override;
    // The sounds follow the node; without a shown definition they stop. The ambient sound follows
    // the current sequence: one that yields to actions picks by its family (D run, B crawl, C
    // other), anything else sound A.
    bool UpdateSoundPosition() override;
    virtual void PlaySequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, std::int32_t cycle,
                              std::int32_t generation) = 0;
    virtual void SetOverheadText(const std::string& text) = 0;
    virtual void OverrideDefinitionPairs(const std::array<std::int32_t, 8>& ids, const std::array<std::int32_t, 8>& values) = 0;
    // Entry 0-7 of the same pair of tables alone (first: the 32-bit list, second: the 16-bit one);
    // the tables start as the definition's on first use.
    virtual void SetOverrideEntry(std::int32_t entry, std::int32_t first, std::int32_t second) = 0;
    virtual void SetAnimSetOverride(std::int32_t id) = 0;
    // The list lets the NPC go: its models and their builds are dropped.
    virtual void Unload() {}

    // Written by the update blocks.
    std::int64_t lastUpdate = -1;
    std::array<std::int32_t, 7> statFirst{};
    std::array<std::int32_t, 7> statSecond{};
    bool stackingExempt = false;
    std::int32_t combatLevel = -1;
    std::unordered_map<std::int32_t, Variant> parameters;
    std::unique_ptr<NpcModelOverride> modelOverride;
    std::unique_ptr<NpcHeadModelOverride> headModelOverride;
    std::optional<std::int8_t> stackPriority;
    std::string displayName;
    std::int32_t statusBits = 0;
};

// NPC animations start quickly while a region load that reports its time is below 95 percent.
inline bool IsQuickStartLoad(std::int32_t loadedPercent, bool regionLoadReport)
{
    return regionLoadReport && loadedPercent < 95;
}

// What the NPC list reaches of the client: clocks and counters, the local player, the effects that
// live outside the NPC and the making of new NPCs. Main thread.
class NpcListHost {
public:
    virtual ~NpcListHost() = default;
    virtual std::int32_t GetCycle() const = 0;
    virtual std::int32_t GetSequenceGeneration() const = 0;
    // The local player's position (its last queued step when it has one) and size; none without
    // a local player entity.
    virtual std::optional<std::pair<NpcPosition, std::int32_t>> GetLocalPlayer() const = 0;
    // The local player's current target, {0, 127} without a local player record.
    virtual EntityRef GetCurrentTarget() const = 0;
    virtual bool IsHintMarked(std::int32_t npcIndex) const = 0;
    // Set while a region load runs below 95 percent (IsQuickStartLoad).
    virtual bool IsQuickStart() const = 0;
    virtual shared_ptr<SceneObject> FindPlayer(std::int32_t index) const = 0;
    // A new NPC for index in the current world (null when it cannot be made).
    virtual shared_ptr<Npc> MakeNpc(std::int32_t index) = 0;
    virtual void PlaySpotAnim(std::int32_t slot, Npc& npc, const SpotAnimPlacement& placement,
                              const SpotAnimRequest& request) = 0;
    virtual void RefreshCameraTargets() = 0;
};

// The client's NPCs by index, the local list the server updates in order, and the per-message
// lists of the update decoder. Main thread.
class NpcList {
public:
    static constexpr std::size_t kMaxLocal = 1024;

    explicit NpcList(NpcListHost& host, const UpdateSchedule& schedule = UpdateSchedule::Shared());
    ~NpcList();
    NpcList(const NpcList&) = delete;
    NpcList& operator=(const NpcList&) = delete;

    void Tick(std::int32_t tick);
    void UpdateFrame(std::int32_t frame);
    // Drops every NPC (detached, unloaded, released) and empties the lists.
    void Clear();

    shared_ptr<Npc> Find(std::int32_t index) const;
    std::span<const std::int32_t> GetLocalIndexes() const { return {m_local.data(), m_localCount}; }
    std::size_t GetNpcCount() const { return m_npcs.size(); }

    // Written by the region messages.
    void SetResetFlag() { m_reset = true; }
    void SetDeltaWidth(std::uint32_t width) { m_deltaWidth = width; }
    std::uint32_t GetDeltaWidth() const { return m_deltaWidth; }

    NpcListHost& Host() const { return m_host; }
    const UpdateSchedule& Schedule() const { return m_schedule; }

private:
    friend class NpcUpdate;
    void Remove(std::int32_t index);

    NpcListHost& m_host;
    const UpdateSchedule& m_schedule;
    std::unordered_map<std::int32_t, shared_ptr<Npc>> m_npcs;
    // The tick's animation order, kept between ticks.
    std::vector<std::int32_t> m_tickOrder;
    std::array<std::int32_t, kMaxLocal> m_local{};
    std::size_t m_localCount = 0;
    std::vector<std::int32_t> m_removals;
    std::vector<std::int32_t> m_blocks;
    // What the block decoder builds into and swaps with an NPC's, so that a steady stream of
    // overrides and variables reuses its storage.
    struct Scratch {
        std::unique_ptr<NpcModelOverride> model;
        std::unique_ptr<NpcHeadModelOverride> head;
        std::vector<std::pair<std::int32_t, Variant>> values;
    } m_scratch;
    bool m_reset = false;
    std::int32_t m_updateCounter = 0;
    std::uint32_t m_deltaWidth = 5;
};

}  // namespace kor::game
