#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/EntityHighlight.h"
#include "game/forgeline5/world/FootprintOccupancy.h"
#include "game/forgeline5/world/SceneryAmbientSounds.h"
#include "game/forgeline5/world/SceneryEntity.h"
#include "game/forgeline5/world/SceneryFlagSet.h"
#include "graphics/models/ModelAttachments.h"
#include "graphics/models/ModelGeometryTypes.h"
#include "graphics/models/ModelViewSubmit.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::config {
struct LocEffectAttachment;
struct LocSoundSettings;
}
namespace kor::graphics {
class AssetModel;
}

namespace kor::game {

class RoofGrid;
class SceneryInstanceEntity;
class WorldTileFlags;

// One placed object of a delivered scenery batch (tiles in the world).
struct SceneryInstanceRecord {
    std::uint32_t key = 0;
    std::int32_t level = 0;
    // The level of the record's own occupancy and its two amounts.
    std::int32_t occupancyLevel = 0;
    std::int32_t levelLimit = -1;
    std::int16_t occupancyA = 0;
    std::int16_t occupancyB = 0;
    // The footprint's lowest tile and its size after rotation.
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    math::Vector3 position;
    std::int32_t sizeX = 1;
    std::int32_t sizeZ = 1;
    math::AABB bounds;
    bool hasEntity = false;
    std::int32_t definitionId = -1;
    std::uint8_t shape = 10;
    std::uint8_t rotation = 0;
    math::Quaternion orientation;
    math::Vector3 offset;
    math::Vector3 scale{1.0f, 1.0f, 1.0f};
    std::int32_t transformValue = 0;
    bool noFootprint = false;
    std::uint8_t definitionFlag = 0;
    // What the definition says of the instance's footprint: its sizes, the blocking value (shapes
    // 10 and 11 occupy their tiles when it is 1) and the ground blocking value (shape 22 occupies
    // when it is non-zero); its emitter flag.
    std::int32_t definitionSizeX = 1;
    std::int32_t definitionSizeZ = 1;
    std::int32_t blocking = 0;
    std::int32_t groundBlocking = 0;
    bool emitterFlag = false;
    shared_ptr<SceneryInstanceEntity> instance;
    bool initiallyRemoved = false;
    std::int32_t decorationOffset = 0;
    bool switchable = false;
    bool highlightMarked = false;
    // The definition's quiet-highlight flag: its instances only highlight under the override.
    bool quietHighlight = false;
    // The definition's interaction value: 1 offers the instance to picking.
    std::int32_t interaction = 0;
    // What the record itself added to the occupancy counters.
    FootprintOccupancy occupancy;
};

// Where a group's objects leave their marks: the world's occupancy counters and tile flags (either
// may be null: nothing is counted, no tile is a bridge).
struct SceneryGroupServices {
    TileOccupancyCounters* counters = nullptr;
    const WorldTileFlags* tileFlags = nullptr;
    // The world's highlight context the instances' requests read (null: requests are not taken).
    const HighlightContext* highlight = nullptr;
};

// A draw target as a group's mask choice reads it: one bit per pass (bits 0 and 1 shadow passes, 2
// reflection, 5 forward, 6 the extra pass, 8 caustics, 9 highlight) and, with the parameter flag
// 0x40, the level parameter (type 6) the extra pass draws up to.
struct SceneryDrawTarget {
    static constexpr std::uint32_t kShadowPasses = 0x3;
    static constexpr std::uint32_t kReflection = 0x4;
    static constexpr std::uint32_t kForward = 0x20;
    static constexpr std::uint32_t kExtra = 0x40;
    static constexpr std::uint32_t kCaustics = 0x100;
    static constexpr std::uint32_t kHighlight = 0x200;
    std::uint32_t passFlags = 0;
    bool hasParameters = false;
    // Without a level parameter the extra pass keeps level 0.
    std::int32_t levelParameter = -1;
};

// What the mask choice reads of the world: the visible level, the roof mode with its grid (null
// holds nothing) and the switchable-scenery switch.
struct SceneryMaskView {
    std::int32_t visibleLevel = 3;
    bool roofMode = false;
    const RoofGrid* roofs = nullptr;
    bool switchableOn = false;
};

// The merged model of a group as its draw and picking use it. Recording forms stand in until
// models are drawn.
class SceneryGroupModel {
public:
    virtual ~SceneryGroupModel() = default;
    // Draws the batch, leaving out the filter's entries (null: everything).
    virtual void Draw(const math::Matrix4& matrix, const InstanceMaskSet* filter) = 0;
    // The sphere test of one record's part of the model: kind 1, 2 or 4 with its selector.
    virtual bool SphereTest(std::int32_t kind, std::uint32_t key, const math::Vector3& centre, float radius,
                            std::uint32_t flags, std::int32_t selector) = 0;
    // The steady and the pulsing highlight blocks of the batch.
    virtual void SetHighlight(const ModelHighlight& steady, const ModelHighlight& pulse) = 0;
};

// A hit of a group's sphere test: the record's key and world box; type 3 for model kinds 1 and 2,
// 1 for kind 4.
struct SceneryGroupHit {
    std::uint32_t key = 0;
    math::AABB box;
    std::int32_t hitType = 0;
};

// A group's sound slots over an entity's five: a loop the slots hold is stopped once nothing of it
// is heard (the slots test its gains and voice themselves), requests play as entity sounds.
class EntityScenerySoundSlots final : public ScenerySoundSlots {
public:
    explicit EntityScenerySoundSlots(std::unique_ptr<EntitySounds> sounds) : m_sounds(std::move(sounds)) {}

    bool UpdatePosition(const math::Vector3& position) override;
    // Held sounds report no gain: the stop request leaves the test of what is heard to the slots.
    bool Find(Playing& out, std::int32_t soundId) override;
    void SetState(std::int32_t soundId, std::int32_t state) override;
    void Play(const ScenerySoundRequest& request) override;

private:
    std::unique_ptr<EntitySounds> m_sounds;
};

// The ambient sound of a batched object of a definition with sounds, at a world position: the
// definition's loop and random sounds with their ranges, volume, rates and delays.
SceneryAmbientSound SceneryAmbientSoundOf(const config::LocSoundSettings& settings, const math::Vector3& position);

// An addressable object of a scenery group (kind 12), on its own node under the group's node:
// picked, highlighted, removed and restored on its own, and the keeper of its footprint's
// occupancy. Made only through its pool. Main thread.
class SceneryInstanceEntity final : public Entity {
public:
    SceneryInstanceEntity(graphics::SceneNode* node, shared_ptr<WorldServices> world,
                          const SceneryInstanceRecord& record, const SceneryGroupServices& services);
    ~SceneryInstanceEntity() override;

    // Mode 1 adds the footprint (once), any other mode removes what it added; true.
    bool UpdateFootprint(std::int32_t mode);
    // The level with one added over a bridge tile (level-1 flags with the bridge bit).
    std::int32_t GetEffectiveLevel() const;
    // Whether the definition lets the instance occupy its tiles.
    bool OccupiesTiles() const;
    std::int32_t GetFootprintLength() const;
    std::int32_t GetFootprintWidth() const;

    std::int32_t GetDefinitionId() const { return m_definitionId; }
    std::uint8_t GetShape() const { return m_shape; }
    std::uint8_t GetRotation() const { return m_rotation; }
    std::int32_t GetTileX() const { return m_tileX; }
    std::int32_t GetTileZ() const { return m_tileZ; }
    std::uint32_t GetKey() const { return m_key; }
    bool IsRemoved() const { return m_removed != 0; }
    void SetRemoved(bool removed) { m_removed = removed ? 1 : 0; }
    bool IsHiddenByLevel() const { return m_hiddenByLevel != 0; }
    void SetHiddenByLevel(bool hidden) { m_hiddenByLevel = hidden ? 1 : 0; }
    std::int16_t GetDecorationOffset() const { return m_decorationOffset; }
    const FootprintOccupancy& GetFootprint() const { return m_footprint; }
    HighlightState& GetHighlight() { return m_highlight; }
    bool IsQuietHighlight() const { return m_quietHighlight; }

    // The instance's highlight requests, each marking its group for the highlight update: a flash
    // starts the fade under the key, a hover takes the key, and a proximity request (scale the
    // squared distance, -1 keeps it) is taken while the request category is on, or distance-driven
    // with the context's switch at 1 and scale below its far limit, unless the instance is quiet.
    void FlashHighlight(std::uint32_t key) override;
    void HoverHighlight(std::uint32_t key) override;
    void ProximityHighlight(std::uint32_t key, bool force, std::int32_t scale) override;
    void RequestHighlight(std::uint32_t key, bool force, float scale);
    // The mark also marks the group: a marked instance highlights in the important category.
    void SetShownAsImportant(bool on) override;

private:
    void MarkGroupHighlight();

    std::int32_t m_tileX;
    std::int32_t m_tileZ;
    std::int32_t m_definitionId;
    std::uint8_t m_shape;
    std::uint8_t m_rotation;
    bool m_noFootprint;
    std::int16_t m_occupancyA;
    std::int16_t m_occupancyB;
    std::int32_t m_definitionSizeX;
    std::int32_t m_definitionSizeZ;
    std::int32_t m_blocking;
    std::int32_t m_groundBlocking;
    std::uint8_t m_removed = 0;
    std::uint8_t m_hiddenByLevel = 0;
    std::int16_t m_decorationOffset;
    std::uint32_t m_key;
    SceneryGroupServices m_services;
    FootprintOccupancy m_footprint;
    HighlightState m_highlight;
    bool m_quietHighlight;
};

// The group of one delivered scenery batch (kind 8): one node for the merged model, the table of
// its objects' records and the visibility masks that hide single objects without rebuilding the
// model; objects that must be addressable get an instance entity on a child node. With a merged
// model the group draws it through the main set (hidden records' parts left out). Main thread.
class SceneryBatchGroup final : public SceneryGroupEntity,
                                public graphics::RenderObject,
                                public EnableSharedFromThis<SceneryBatchGroup> {
public:
    // The node is the group's; its world position places the records without an entity.
    SceneryBatchGroup(graphics::SceneNode* node, shared_ptr<WorldServices> world, const SceneryGroupServices& services,
                      std::vector<SceneryInstanceRecord> records, bool castsShadows, bool noReflections);
    ~SceneryBatchGroup() override;

    // The delivery: each record's occupancy added, the records the server removed before hidden.
    void Deliver();
    // Hides the first matching instance that is not removed (definition -1 matches any); whether
    // one was found.
    bool RemoveAt(std::int32_t definitionId, std::int32_t level, std::int32_t tileX, std::int32_t tileZ,
                  std::uint8_t shape);
    // Shows every matching removed instance again; the last one shown, or the empty handle.
    shared_ptr<SceneryInstanceEntity> RestoreAt(std::int32_t definitionId, std::int32_t level, std::int32_t tileX,
                                                std::int32_t tileZ, std::uint8_t shape, std::uint8_t rotation);
    // The instance of the first record at the place and shape layer (removed ones too), or a shared
    // empty handle.
    const shared_ptr<SceneryInstanceEntity>& FindAt(std::int32_t level, std::int32_t tileX, std::int32_t tileZ,
                                                    std::uint8_t shape) const;
    // Takes back every occupancy and footprint recorded, takes the instances' particle effects out
    // of the world and drops the records and their instances.
    void Unload();
    // The particle effects of a record's instance: each attachment placed in the world's particle
    // systems at the instance's node, followed there until the group unloads. Nothing without
    // attachments, an instance or the world's particle systems.
    void CreateInstanceEffects(const SceneryInstanceRecord& record,
                               const std::vector<config::LocEffectAttachment>& attachments);
    // The instances whose effects the group placed.
    std::size_t GetInstanceEffectCount() const { return m_instanceEffects.size(); }
    // The batch's ambient sounds, their timers zeroed, played through slots (may be null); the
    // second form keeps the slots for as long as the sounds.
    void SetAmbientSounds(std::vector<SceneryAmbientSound> sounds, ScenerySoundSlots* slots);
    void SetAmbientSounds(std::vector<SceneryAmbientSound> sounds, std::unique_ptr<ScenerySoundSlots> slots);
    // The terrain heights' scale of the caustics test of the merged model.
    static constexpr float kCausticsHeightScale = 100.0f;
    // The per-tick update at time now: the looping and random sounds, the merged model's light from
    // the square under the first record, its emitter and effect attachments through the world's
    // attachment side (the emitter mask switching off those of hidden records and of definitions
    // without the emitter flag) and its caustics while the group's box reaches into the terrain,
    // then the node's no-effects flag (0x80) while the attachments feed no particle system.
    void PrepareModel(std::int32_t now);
    // The attachment keys the merged model's emitters and effects are switched off under: the main
    // set's hidden bytes, taken again after the set changed, and 1 for every record whose definition
    // has no emitter flag. Sorted by key.
    const graphics::DisabledAttachmentKeys& GetEmitterMask() const { return m_emitterMask; }
    // The particle systems the merged model's emitter and effect attachments feed.
    const graphics::AttachmentSystemList& GetEmitterSystems() const { return m_emitters; }
    const graphics::AttachmentSystemList& GetEffectSystems() const { return m_effects; }
    SceneryAmbientSounds& GetAmbientSounds() { return m_sounds; }

    // The mask set a draw target draws with after the level, roof and switchable rules, or null
    // when nothing is hidden.
    InstanceMaskSet* SelectMask(const SceneryDrawTarget& target, const SceneryMaskView& view);
    // Hides the records above the visible level (4: none) that no upper-floor tile holds; with
    // footprints, the instances of the main set follow.
    void ApplyLevelRule(std::int32_t visibleLevel, bool updateFootprints, InstanceMaskSet& set);
    // Hides the records under the roofs the grid hides.
    void ApplyRoofRule(const RoofGrid* roofs, InstanceMaskSet& set);
    // Whether the group draws in the target's passes: shadow passes need shadows and a load state
    // of at most 2, the reflection pass reflections.
    bool DrawsInPass(const SceneryDrawTarget& target) const;
    // Draws the merged model (when set) through the target's mask.
    void Draw(const SceneryDrawTarget& target, const SceneryMaskView& view, const math::Matrix4& matrix);
    // A stand-in for the merged model's draw, sphere tests and highlight blocks (tests).
    void SetModel(SceneryGroupModel* model) { m_model = model; }
    // The merged model the group's node draws (its bounds become the node's box) and whether its
    // textures have loaded.
    void SetMergedModel(shared_ptr<graphics::AssetModel> model);
    const shared_ptr<graphics::AssetModel>& GetMergedModel() const { return m_mergedModel; }
    bool AreTexturesReady() const override;
    // Whether any hidden bit of the main set hides the record.
    bool IsRecordHidden(const SceneryInstanceRecord& record) const;
    // How the merged model is placed in a view: the node's matrix, the parts of hidden records left
    // out and, while a record is highlighted, the layers that draw its parts alone in the steady
    // block (every marked record) and the pulse block (the chosen one). Its lists stay the group's
    // until the next call.
    // now is the world's clock in milliseconds: while the group fades in, the placement's fade
    // runs from -1 up to 0. With a view, the forward pass's mask choice first brings the level, roof
    // and switchable rules up to date in the main set.
    graphics::ModelViewPlacement MakeDrawPlacement(std::uint64_t now = 0, const SceneryMaskView* view = nullptr);
    // The merged model fades in over time milliseconds from start (a group delivered after the
    // world's first draw); 0 shows it at once.
    void SetFadeIn(std::uint64_t start, std::int32_t time);
    static constexpr std::int32_t kFadeInTime = 300;
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode* node,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;
    // The sphere test: 0 when flags & 7 is 0 (nothing tested), else 2 on a hit, 1 without. Tests of
    // kind 2, 4 and 1 in that order, each while nothing was hit or hits are being listed.
    std::int32_t HitTest(std::vector<SceneryGroupHit>* hits, const math::Vector3& centre, float radius,
                         std::uint32_t flags, std::int32_t extraValue);
    // The scene's sphere query (x, y, z, radius) with the mask's tests and the value as the extra
    // value; a hit adds the group to the results.
    std::int32_t HitTest(graphics::SceneHitList* results, const math::Vector4& sphere, std::int32_t value,
                         std::int32_t mask) override;
    // The per-tick highlight of the instances under category 5, of those marked important under
    // category 7 (now is the tick, seconds the frame time): idle ones shown steadily in the category
    // of the strongest (the first shown important one logged), the one nearest the start of its pulse pulsing (on a tie the
    // earlier record), written to the merged model's two blocks (kept in the group, for a merged
    // model drawn without a highlight seam). The first shown highlight of a group is logged.
    void UpdateHighlight(const HighlightContext& context, float seconds, std::uint32_t now);
    // Offers the instances to the frame's pick query: none removed, hidden by level, without
    // interaction or off the query's level (-1 any); passes answers the query's box and screen tests
    // for an instance's node. Candidates join only while the list has room (it never grows here).
    void CollectPickCandidates(std::int32_t levelFilter, const std::function<bool(graphics::SceneNode&)>& passes,
                               std::vector<shared_ptr<Entity>>& candidates);
    // Marks the group for the highlight update (an instance was asked to highlight).
    void MarkHighlightActive() { m_highlightActive = 1; }
    bool IsHighlightActive() const { return m_highlightActive != 0; }
    const ModelHighlight& GetSteadyHighlight() const { return m_steadyHighlight; }
    const ModelHighlight& GetPulseHighlight() const { return m_pulseHighlight; }

    // SceneryGroupEntity: a change at an instance's place is not taken here: the container adds the
    // changed object as an entity of its own, which hides the instance (HideInstance) once it has
    // loaded. Instances are not scenery entities of their own.
    bool ApplyToInstance(const SceneryPlacement&) override { return false; }
    bool HideInstance(const SceneryPlacement& change) override;
    SceneryEntity* FindInstance(const SceneryPlacement&) override { return nullptr; }
    void RestoreInstances(std::int32_t level, std::int32_t x0, std::int32_t z0, std::int32_t x1,
                          std::int32_t z1) override;
    void ReleaseFromWorld() override { Unload(); }

    const std::vector<SceneryInstanceRecord>& GetRecords() const { return m_records; }
    InstanceMaskSet& GetMainMask() { return m_mainMask; }
    const InstanceMaskSet& GetMainMaskView() const { return m_mainMask; }
    InstanceMaskSet& GetShadowMask() { return m_shadowMask; }
    InstanceMaskSet& GetExtraMask() { return m_extraMask; }
    bool CastsShadows() const { return m_castsShadows; }
    bool HasNoReflections() const { return m_noReflections; }

    // The shape layers of two shapes agree and both or neither are corner parts (23, 24).
    static bool SameShapeSlot(std::uint8_t a, std::uint8_t b);
    // The turn about the y axis by a number of quarter turns (and an extra eighth).
    static math::Quaternion QuarterTurns(std::int32_t turns, bool extraEighth);

private:
    // Hands the blocks to the highlight seam (when set) and logs the group's first shown highlight.
    void PublishHighlight();
    void HideRecord(SceneryInstanceRecord& record);
    bool ShowRecord(SceneryInstanceRecord& record);
    void MakeInstance(SceneryInstanceRecord& record);
    // Calls visit with each record holding an instance at the place, in record order, until it
    // answers true.
    template <typename Visit>
    void ForEachInstanceAt(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, Visit&& visit);
    // The instance follows the main set: removed while removed or switched off, hidden by level
    // while so, its footprint counted only while none of the hidden bits is set.
    void SyncInstance(SceneryInstanceRecord& record);
    // Takes the main set into the emitter mask when it changed since the last update.
    void RefreshEmitterMask();
    // The merged model's emitters and attached effects at the node, through the world's side.
    void UpdateAttachments(graphics::Model& model);
    void MarkLevelHidden(SceneryInstanceRecord& record, bool hidden, bool updateInstance, InstanceMaskSet& set,
                         bool& changed);
    // One record's part of the model (the seam when set, else the merged model under world).
    bool SphereTest(std::int32_t kind, std::uint32_t key, const math::Vector3& centre, float radius,
                    std::uint32_t flags, std::int32_t selector, const math::Matrix4& world);
    bool ModelTest(std::int32_t kind, std::vector<SceneryGroupHit>* hits, const math::Vector3& centre, float radius,
                   std::uint32_t flags, std::int32_t selector);

    bool m_castsShadows;
    bool m_noReflections;
    SceneryGroupServices m_services;
    std::vector<SceneryInstanceRecord> m_records;
    // The records with an instance by place (level, tile x, tile z), then record order: the server's
    // removals and restores find their objects without walking the whole group.
    struct PlaceEntry {
        std::int32_t level;
        std::int32_t tileX;
        std::int32_t tileZ;
        std::uint32_t record;
    };
    std::vector<PlaceEntry> m_places;
    InstanceMaskSet m_mainMask;
    InstanceMaskSet m_shadowMask;
    InstanceMaskSet m_extraMask;
    std::uint8_t m_highlightActive = 0;
    std::unique_ptr<ScenerySoundSlots> m_ownedSlots;
    SceneryAmbientSounds m_sounds;
    SceneryGroupModel* m_model = nullptr;
    ModelHighlight m_steadyHighlight;
    ModelHighlight m_pulseHighlight;
    bool m_highlightLogged = false;
    bool m_importantLogged = false;
    shared_ptr<graphics::AssetModel> m_mergedModel;
    std::vector<std::int32_t> m_drawHidden;
    // The owners (instances) of the particle effects the group placed.
    std::vector<const void*> m_instanceEffects;
    std::vector<graphics::HiddenMaterial> m_drawLayers;
    graphics::DisabledAttachmentKeys m_emitterMask;
    graphics::AttachmentSystemList m_emitters;
    graphics::AttachmentSystemList m_effects;
    bool m_particlesLogged = false;
    bool m_particlesDrawnLogged = false;
    std::uint64_t m_fadeStart = 0;
    std::int32_t m_fadeTime = 0;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::SceneryInstanceEntity, 512, true);
