#pragma once

#include "content/assets/ModelBuildTask.h"
#include "content/kx5/LoadResult.h"
#include "core/ObjectPool.h"
#include "game/forgeline5/entities/NpcHeadIcons.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/VisibilityEstimator.h"
#include "game/forgeline5/entities/manager/TileStacking.h"
#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "game/forgeline5/world/SquareLightingTransition.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/animation/ContentSequenceSource.h"
#include "graphics/models/BoneCentreGeometry.h"
#include "graphics/models/ModelPickMeshes.h"
#include "sk2client/services/EntityOverheadMarks.h"
#include "graphics/view/RenderObject.h"
#include "sk2client/services/EntityServices.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace kor::config {
struct ModelBuildContext;
}
namespace kor::render {
class GpuQuerySet;
}
namespace kor::graphics {
class AttachmentParticleSide;
class Model;
struct OcclusionQuery;
struct OcclusionQueryBatch;
class ParticleSystem;
class ParticleSystemDrawable;
class ParticleSystemManager;
}

namespace kor {

class EntityAnimatedModel;
class HudEntity;
class ShellHost;
class ThreadPool;

// An item model a moving entity carries at an attachment point: its own instance over the built
// item model, submitted to the game view at the attachment's transform. Main thread.
class EntityAttachedItem final : public game::AttachedModel {
public:
    // drawLogged (optional) is set once the first drawn attachment has been logged.
    explicit EntityAttachedItem(shared_ptr<graphics::AssetModel> model, bool* drawLogged = nullptr)
        : m_model(std::move(model)), m_drawLogged(drawLogged)
    {
    }
    void SetTransform(const math::Matrix4& transform) override { m_transform = transform; }
    void ResetFade() override {}
    // The game view draws it through Submit.
    void Draw(std::int32_t, std::int32_t) override {}
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry) override;
    const math::Matrix4& GetTransform() const { return m_transform; }
    const shared_ptr<graphics::AssetModel>& GetModel() const { return m_model; }

private:
    shared_ptr<graphics::AssetModel> m_model;
    math::Matrix4 m_transform;
    bool* m_drawLogged;
};

// A particle system an entity carries at an attachment point: the renderer's particle system
// manager updates it each frame, the attachment moves it and the game view draws it through the
// entity. Dropping it lets the manager drop the system. Main thread.
class EntityAttachedEffect final : public game::AttachedEffect {
public:
    explicit EntityAttachedEffect(shared_ptr<graphics::ParticleSystem> system);
    ~EntityAttachedEffect() override;
    void SetTransform(const math::Matrix4& transform) override;
    // The game view draws it through Submit.
    void Draw(std::int32_t, std::int32_t) override {}
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry) override;
    graphics::ParticleSystem& GetSystem() const;

private:
    std::unique_ptr<graphics::ParticleSystemDrawable> m_drawable;
};

// A particle system of the effect's definition at identity transforms, made through the manager;
// null without a manager or while the manager has no such definition.
// The renderer's particle manager (null before the renderer has one).
graphics::ParticleSystemManager* ParticleManagerOf(ShellHost& host);
// The manager as the attachment updates of a model drawn without an entity animator use it (a
// scenery group's merged model); owner names the source in its log lines.
std::unique_ptr<graphics::AttachmentParticleSide> MakeParticleAttachmentSide(graphics::ParticleSystemManager& manager,
                                                                            const char* owner);

std::shared_ptr<game::AttachedEffect> MakeAttachedEffect(graphics::ParticleSystemManager* manager,
                                                         std::int16_t effectId);

// What the attachments of the client's NPCs and players load with: item models built through the
// interface manager's model sources (one build per item, kept; the first of each logged, and the
// first attached item the game view draws), each attachment holding its own instance; effects as
// particle systems of the renderer's particle system manager (the first made logged). Main thread.
class ClientAttachmentServices final : public game::AttachmentServices {
public:
    explicit ClientAttachmentServices(ShellHost& host) : m_host(host) {}
    bool LoadItemModel(std::int32_t itemId, std::unique_ptr<game::AttachedModel>& holder) override;
    std::shared_ptr<game::AttachedEffect> CreateEffect(std::int16_t effectId) override;

private:
    struct Build {
        util::AsyncModel slot;
        shared_ptr<graphics::AssetModel> built;
        bool done = false;
    };
    ShellHost& m_host;
    std::map<std::int32_t, Build> m_builds;
    bool m_drawLogged = false;
    bool m_effectLogged = false;
};

// The bone matrices an entity's attachment points follow: each key the points register is a bone
// of the pose the entity's model shows (a key outside the pose's bones keeps its identity, which
// says "not posed"). Refreshed each animation update. Main thread.
class EntityBoneFrames final : public game::BoneRegistrySource {
public:
    game::BoneRegistry* GetBoneRegistry() override { return &m_registry; }
    void Refresh(const EntityAnimatedModel* model);

private:
    game::BoneRegistry m_registry;
};

// The anchors of the model (none without one) as attachment points bind to them, by key.
void CollectModelAnchors(const graphics::AssetModel* model, std::vector<game::AttachmentAnchor>& out);

// The client's clocks and world as its moving entities see them: the shell's millisecond clock,
// the monotonic nanosecond clock for glides, 20 ms ticks and the world holder's current world,
// and the program's sequences their animation plays. Main thread.
class ClientPathingContext final : public game::PathingContext {
public:
    explicit ClientPathingContext(ShellHost& host);

    std::uint64_t GetMilliseconds() const override;
    std::uint64_t GetNanoseconds() const override;
    shared_ptr<game::WorldServices> GetCurrentWorld() const override;
    // The definition manager's movement-animation set (none while the manager or the set loads, or
    // for an id without one).
    shared_ptr<const config::MovementAnimType> FindMovementSet(std::int32_t id) const override;
    // The square's lighting at the shell's clock into the client entity's animated model; the
    // first time for each entity it is logged.
    void LightFromSquare(game::PathingEntity& entity) override;
    // The client entity's animated model joins the tick's animated models (TickAnimatedModels).
    void ListLiveModel(game::PathingEntity& entity) override;
    // The entity's spot animations come from the spot-animation pool and go back into it.
    void ReleaseSpotAnim(game::SpotAnimation* animation) override;
    // Graphs from the definition manager's graph table (none without the manager); their clips
    // from the program's sequences.
    const game::AnimGraphEntry* FindAnimGraph(std::int32_t id) const override;
    shared_ptr<game::AnimClipRequestService> MakeClipRequestService() override;
    // Sound slots on the program's audio manager (none without one: the entity is silent).
    std::unique_ptr<game::EntitySounds> MakeSounds() override;
    // The process's registry, whose counter the server's group step raises.
    game::SequenceGroupRegistry* GetSequenceGroups() const override { return &game::SequenceGroupRegistry::Get(); }
    game::SequenceSource* GetSequences() { return &m_sequences; }
    ShellHost& GetHost() const { return m_host; }
    game::AttachmentServices& GetAttachmentServices() { return m_attachments; }

private:
    ShellHost& m_host;
    game::ContentSequenceSource m_sequences;
    ClientAttachmentServices m_attachments;
    // Kind and index of the entities whose lighting was logged.
    std::set<std::pair<std::int32_t, std::int32_t>> m_litLogged;
};

// A client entity whose model takes the ambient lighting of the square it stands in.
class SquareLitEntity {
public:
    virtual ~SquareLitEntity() = default;
    // Null while the entity shows no model.
    virtual EntityAnimatedModel* GetLitModel() = 0;
};

// The animated models of the scene's last tick: every model whose animation updated in the tick
// adds itself once; the game view prepares and waits for their skinning each frame until the next
// tick releases the list. Weak entries: a model that goes meanwhile is skipped. The client holds
// one (TickAnimatedModels). Main thread.
class AnimatedModelList {
public:
    static constexpr std::size_t kReserved = 512;

    AnimatedModelList() { m_entries.reserve(kReserved); }
    // Once per tick; nothing for a model no shared handle holds.
    void Add(EntityAnimatedModel& model);
    // The next tick starts an empty list (every weak reference dropped).
    void Release()
    {
        m_entries.clear();
        ++m_generation;
    }
    template <class F>
    void ForEachLive(F&& step)
    {
        for (const weak_ptr<EntityAnimatedModel>& entry : m_entries)
            if (const shared_ptr<EntityAnimatedModel> model = entry.Lock())
                step(*model);
    }
    std::size_t GetSize() const { return m_entries.size(); }
    std::uint32_t GetGeneration() const { return m_generation; }

private:
    std::vector<weak_ptr<EntityAnimatedModel>> m_entries;
    std::uint32_t m_generation = 1;
};

// The client's list of the tick's animated models.
AnimatedModelList& TickAnimatedModels();

// A moving entity's built model as its entity animator poses it: ready once the entity holds a
// model, the animator's pose becomes the model's pose provider (the game view's skinning step
// computes the model's poses from it each frame). Each pose handed to it (every tick the model
// animates) lists it in the tick's animated models. Main thread.
class EntityAnimatedModel final : public game::AnimatedModel, public EnableSharedFromThis<EntityAnimatedModel> {
public:
    // The model the entity shows (null: none, the animator waits).
    void SetModel(shared_ptr<graphics::AssetModel> model);
    graphics::Model* GetModel() const;

    std::int32_t GetLoadState() const override { return GetModel() ? kReady : 0; }
    bool HasGeometry() const override;
    std::uint32_t GetGeometryStamp() const override;
    // The label geometry of the model's build (its bone centres), which frame lists are prepared
    // against and turn about; none without a model.
    shared_ptr<AssetObject> GetGeometryContext() const override;
    void ReleaseSkinning() override;
    void SetSharedResource(const shared_ptr<game::PoseProvider>& pose) override;
    void ReleaseSharedResource() override;
    CarriedState GetCarriedState() const override { return m_carried; }
    void SetCarriedState(const CarriedState& state) override { m_carried = state; }
    std::array<float, 4> GetDefaultCarriedValue() const override { return {1.0f, 1.0f, 1.0f, 0.0f}; }
    void SetTransform(const math::Matrix4& transform) override;
    // The ambient light of the square the entity stands in (seven rows of four floats), and
    // whether one was given.
    game::SquareIrradiance lighting;
    bool lit = false;
    // True once the pose provider has evaluated a pose (the model then shows it).
    bool IsPoseEvaluated() const { return m_pose && m_pose->IsEvaluated(); }
    // The game view draws the model through the entity.
    void Draw(std::int32_t, std::int32_t) override {}
    // The particle systems of the model's attachments, made by the particle manager: each effect
    // attachment carries a system placed on its triangle, emitter attachments feed attached effect
    // sets. None without a manager.
    std::unique_ptr<game::AttachmentInstances> MakeAttachmentInstances() override;
    // owner names the model's owners in the particle log lines ("<owner>: effect N carries a
    // particle system", "<owner>: the game view draws effect N's particles", each once).
    void SetParticleManager(graphics::ParticleSystemManager* manager, const char* owner = "model attachment")
    {
        m_particles = manager;
        m_particleOwner = owner;
    }
    graphics::ParticleSystemManager* GetParticleManager() const { return m_particles; }

    // The game view's skinning step: with a pose provider, the provider evaluates the frame's pose
    // on this thread, then the model's poses for the frame start on the pool (inline without one);
    // a model without a provider is prepared in its rest pose. Wait lets every running computation
    // finish.
    void PrepareSkinning(ThreadPool* pool, std::int32_t frameId, std::uint64_t nowMs);
    void WaitForSkinning();

private:
    friend class AnimatedModelList;

    // The bone centres of the model's current build as label geometry (made when first asked for).
    const graphics::BoneCentreGeometry* LabelGeometry() const;

    shared_ptr<graphics::AssetModel> m_model;
    shared_ptr<game::PoseProvider> m_pose;
    mutable shared_ptr<graphics::BoneCentreGeometry> m_labelGeometry;
    CarriedState m_carried;
    graphics::ParticleSystemManager* m_particles = nullptr;
    const char* m_particleOwner = "model attachment";
    // The animated-model list's generation this model was last listed in.
    std::uint32_t m_listedGeneration = 0;
};

// The animation player of a new moving entity: an entity animator on the sequences, or none (the
// entity plays nothing) without a sequence source. A known sequence resolves to the entity's
// animated model (none without one: the animator shows nothing).
std::unique_ptr<game::MovingAnimator> MakeMovingAnimator(game::SequenceSource* sequences,
                                                         shared_ptr<EntityAnimatedModel> model = {});

// The model a moving entity of the client shows in the game view: built step by step through its
// owner's builder (the NPC definition's body, the player's appearance), held as the entity's own
// instance over the built model's geometry, and submitted to the view like scenery, at the
// entity's model matrix. A build that fails or yields no model is not asked
// again until the model is reset. Main thread.
class MovingEntityModel {
public:
    // One step of a build into the slot: Ready once the slot holds the model (or there is none).
    using Builder = std::function<const LoadResult&(util::AsyncModel& slot)>;

    // True once a model is held.
    bool Build(const Builder& build);
    // The model goes (a new definition or appearance, the entity leaves the world).
    void Reset();
    bool IsHeld() const { return static_cast<bool>(m_shown); }
    bool HasFailed() const { return m_failed; }
    // The animator's view of the model, which follows every build and reset.
    void SetAnimated(shared_ptr<EntityAnimatedModel> animated);
    EntityAnimatedModel* GetAnimated() const { return m_animated.Get(); }
    const shared_ptr<graphics::AssetModel>& Get() const { return m_shown; }
    // The node takes the held model's box once it is known (the view culls the node by it).
    void RefreshBounds(graphics::SceneNode* node);
    // The top of the held model's box; none without a model or a box.
    std::optional<float> Height() const;
    // The held model's finest triangles as the picker reads them (its pose computation finished
    // first); false until a model is held and ready, or when it has no triangles to pick.
    bool BuildPickMeshes(graphics::ModelPickMeshes& out);
    // The model's parts add their draw entries, placed by the matrix, with the entity's highlight
    // and the light of its square (once its animation update took one); queries (optional) measure
    // the model's draws in the query pass.
    void Submit(const math::Matrix4& world, const game::ModelHighlight& highlight, graphics::BucketTable* tables,
                graphics::Renderer& renderer, const graphics::RenderList& list, graphics::EffectRegistry& registry,
                render::GpuQuerySet* queries = nullptr);

private:
    util::AsyncModel m_slot;
    shared_ptr<graphics::AssetModel> m_shown;
    shared_ptr<EntityAnimatedModel> m_animated;
    bool m_failed = false;
    bool m_boundsSet = false;
};

// The spot animations and attachments a moving entity carries, submitted to the view where they
// are shown.
void SubmitCarriedDrawables(game::PathingEntity& entity, game::UpdatedEntity& updated, graphics::BucketTable* tables,
                            graphics::Renderer& renderer,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry);

// The client's host behind a moving entity's context (null for any other context).
ShellHost* HostOfContext(game::PathingContext& context);
// The attachment services of the client's context (null for any other context).
game::AttachmentServices* AttachmentServicesOf(game::PathingContext& context);

// The world's entity highlight as the scene's last tick left it: the context (null without the
// world holder), the tick that keys the entities' steps and the frame's seconds.
struct EntityHighlightFrame {
    const game::HighlightContext* context = nullptr;
    std::uint32_t tick = 0;
    float seconds = 0.0f;
};
EntityHighlightFrame HighlightFrameOf(ShellHost* host);

// What the game view's world keeps of a moving entity drawn with a model for the precise test of
// its pointer query: the shown model's triangles (they refer to the model's arrays, so they are
// kept only while the query runs), the matrix the model is drawn with and the view's
// projection into a target of width x height pixels.
struct KeptModelPick {
    graphics::ModelPickMeshes meshes;
    math::Matrix4 modelMatrix;
    math::Matrix4 viewProjection;
    float width = 0.0f;
    float height = 0.0f;
};

// Whether a kept model lies under the query's point, or one of its triangles' edges crosses the
// query's segment (pixels from the bottom of the target): every triangle, or with a group key only
// those of the draw ranges of that key. Any thread: each thread projects with a picker of its own.
bool IsKeptModelPicked(const KeptModelPick& kept, const graphics::OcclusionQuery& query,
                       std::int32_t groupKey = -1);

// The pick shape the game view's world keeps for a moving entity while its pointer query runs
// (none: not shown, never picked), and its model's triangles when it is drawn with one: the entity
// then hides what lies behind it, and only a point on its triangles picks it.
class KeptPickShape {
public:
    // A new shape drops the triangles kept with the last one.
    void KeepPickShape(const std::optional<game::SceneObject::ScreenShape>& shape)
    {
        m_pickShape = shape;
        m_modelPick.reset();
    }
    KeptModelPick& KeepModelPick()
    {
        m_modelPick = std::make_unique<KeptModelPick>();
        return *m_modelPick;
    }
    void DropModelPick() { m_modelPick.reset(); }
    bool HasModelPick() const { return m_modelPick != nullptr; }

protected:
    bool ReadPickShape(game::SceneObject::ScreenShape& out) const
    {
        if (m_pickShape)
            out = *m_pickShape;
        return m_pickShape.has_value();
    }
    bool TestModelPick(const graphics::OcclusionQuery& query) const
    {
        return m_modelPick && IsKeptModelPicked(*m_modelPick, query);
    }

private:
    std::optional<game::SceneObject::ScreenShape> m_pickShape;
    std::unique_ptr<KeptModelPick> m_modelPick;
};

// A client NPC or player as the game view's tile stacking reads and marks it: its level, logical
// position and size, whether a route step ahead moves it off the spot, and the stack priority and
// hidden flag it keeps in the given fields (a player's own fields, so that its list sees them).
// Until a draw's stacking first gives it a priority the entity is drawn. Main thread.
class EntityStackSlot final : public StackableEntity {
public:
    EntityStackSlot(game::PathingEntity& entity, std::int32_t& priority, bool& hidden)
        : m_entity(entity), m_priority(priority), m_hidden(hidden)
    {
    }
    std::int32_t GetLevel() const override { return m_entity.GetLevel(); }
    math::Vector3 GetWorldPosition() const override;
    std::int32_t GetSizeTiles() const override { return m_entity.GetSize(); }
    std::int16_t GetStackPriority() const override { return static_cast<std::int16_t>(m_priority); }
    void SetStackPriority(std::int16_t priority) override
    {
        m_priority = priority;
        m_assigned = true;
    }
    bool IsStackingExempt() const override { return m_exempt; }
    // The newest queued step leads off the tile it stands on (a step onto it is the standing step).
    bool HasRouteAhead() const override;
    void SetStackedHidden(bool hidden) override { m_hidden = hidden; }
    bool IsStackedHidden() const { return m_hidden; }
    void SetStackingExempt(bool exempt) { m_exempt = exempt; }
    // Not hidden by the stacking: no priority given yet, or one other than -1 and not stacked away.
    bool IsShown() const { return !m_assigned || (m_priority != -1 && !m_hidden); }

private:
    game::PathingEntity& m_entity;
    std::int32_t& m_priority;
    bool& m_hidden;
    bool m_exempt = false;
    bool m_assigned = false;
};

// What an NPC's stack priority weighs beyond its definition: a hint slot marking it, the last
// stacking having hidden it, a health bar of its that has started, being the local player's target.
struct NpcStackWeights {
    bool marked = false;
    bool stackedHidden = false;
    bool barStarted = false;
    bool target = false;
};

// The stack priority of an NPC from its definition (-1 without one: not drawn): 0x800 when
// marked, 1 unless stacked hidden, 2 with a started bar, 4 per size below 5, the option mode's
// weight (mode 0: 0x80, or 0x40 with the definition's option flag; mode 1 the other way round with
// 0x20; none in other modes), then 0x400 with the priority flag, else 0x100 plus the value (the
// update's override when it sent one) unless the value is left out, 0x7ff as the target; plus 1,
// in 16 bits.
std::int16_t NpcStackPriority(const std::optional<game::NpcDefinitionInfo>& definition,
                              std::optional<std::int8_t> priorityOverride, std::int32_t size, std::int32_t optionMode,
                              const NpcStackWeights& weights = {});
// The first bar track's first state has begun by cycle (none without marks or tracks).
bool HasStartedBar(const game::OverheadMarkers* markers, std::int32_t cycle);
// A player's stack priority: its size, its last stacking result and whether it holds its own
// appearance (no marker, health bar or request weights in the client yet).
std::int16_t PlayerStackPriority(const game::Player& player, bool ownAppearance);

// What the client's NPCs and players add to their moving entity: the pick shape the game view's
// world keeps, the hit marks and health bars of the updates for the world-space HUD, and the built
// model drawn in the game view while the entity is in a world. Main thread.
template <class Entity>
class ClientMovingEntity : public Entity, public graphics::RenderObject, public KeptPickShape, public SquareLitEntity {
public:
    template <class... Args>
    explicit ClientMovingEntity(ShellHost* host, Args&&... args)
        : Entity(std::forward<Args>(args)...), m_host(host), m_overheadMarks(host),
          m_stackSlot(*this, StackPriorityField(), StackHiddenField())
    {
    }
    // The attachments go first: their points are registered with the entity's bone frames.
    ~ClientMovingEntity() override { this->attachments.reset(); }

    void AddHitsplat(std::int32_t type1, std::int32_t amount1, std::int32_t type2, std::int32_t amount2,
                     std::int32_t cycle, std::int32_t delay) override
    {
        m_overheadMarks.AddHitsplat(type1, amount1, type2, amount2, cycle, delay);
    }
    void RemoveHealthBar(std::int32_t type) override { m_overheadMarks.RemoveHealthBar(type); }
    void SetHealthBar(const game::HealthBarUpdate& bar) override { m_overheadMarks.SetHealthBar(bar); }
    // The hit marks and health bars the updates brought, for the world-space HUD.
    EntityOverheadMarks& GetOverheadMarks() { return m_overheadMarks; }
    bool GetScreenShape(game::SceneObject::ScreenShape& shape) const override { return ReadPickShape(shape); }
    // With its model's triangles kept the pointer query tests them; without, its shape alone picks.
    bool IsOccluder() const override { return HasModelPick(); }
    bool TestOcclusion(const graphics::OcclusionQuery& query) override { return TestModelPick(query); }

    MovingEntityModel& GetModel() { return m_model; }
    std::optional<float> GetShownModelHeight() const override { return m_model.Height(); }
    // The anchors of the model it shows, which its attachments bind to.
    bool HasModelInstance() const override { return m_model.IsHeld(); }
    std::span<const game::AttachmentAnchor> GetModelAnchors() const override { return m_anchors; }
    EntityAnimatedModel* GetLitModel() override { return m_model.IsHeld() ? m_model.GetAnimated() : nullptr; }
    // Drawn once the model is held and the entity is in a world, unless the tile stacking hides it.
    bool IsDrawable() const override { return m_model.IsHeld() && this->GetOwnerWorld() && m_stackSlot.IsShown(); }
    EntityStackSlot& GetStackSlot() { return m_stackSlot; }
    void ReleaseFromWorld() override
    {
        m_model.Reset();
        Entity::ReleaseFromWorld();
    }
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode*,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override
    {
        m_model.Submit(this->GetModelMatrix(), m_highlightBlock, tables, renderer, list, registry, DrawQueries());
        // The view collects the entity's node as one item: what rides on it is drawn with it.
        SubmitCarriedDrawables(*this, *this, tables, renderer, list, registry);
    }
    // The highlight the model is drawn with, as the entity's last highlight step left it.
    const game::ModelHighlight& GetHighlightBlock() const { return m_highlightBlock; }

protected:
    // The occlusion queries the model's draws measure with (none but the local player's).
    virtual render::GpuQuerySet* DrawQueries() { return nullptr; }
    // Each animation update: the attachments the updates gave it ride on its node, following the
    // bones of the model it shows, and take one load step.
    void UpdateCarried(game::AttachmentServices* services)
    {
        const graphics::AssetModel* shown = m_model.Get().Get();
        if (shown != m_anchorsOf) {
            CollectModelAnchors(shown, m_anchors);
            m_anchorsOf = shown;
        }
        m_boneFrames.Refresh(m_model.IsHeld() ? m_model.GetAnimated() : nullptr);
        this->UpdateAttachments(this->GetNode(), shown, &m_boneFrames);
        if (this->attachments && services)
            this->attachments->LoadAttachments(*services);
    }

    ShellHost* m_host;
    EntityOverheadMarks m_overheadMarks;
    MovingEntityModel m_model;
    game::ModelHighlight m_highlightBlock;
    std::vector<game::AttachmentAnchor> m_anchors;
    const graphics::AssetModel* m_anchorsOf = nullptr;
    EntityBoneFrames m_boneFrames;

private:
    // A player keeps its stacking result in its own fields (the player list reads them).
    std::int32_t& StackPriorityField()
    {
        if constexpr (std::is_same_v<Entity, game::Player>)
            return this->stackPriority;
        else
            return m_stackPriority;
    }
    bool& StackHiddenField()
    {
        if constexpr (std::is_same_v<Entity, game::Player>)
            return this->stackedHidden;
        else
            return m_stackedHidden;
    }

    std::int32_t m_stackPriority = -1;
    bool m_stackedHidden = false;
    EntityStackSlot m_stackSlot;
};

// An NPC of the running client: the moving entity with the NPC update's fields, its definition's
// body model and its sounds on the program's audio. Main thread.
class ClientNpc final : public ClientMovingEntity<game::Npc> {
public:
    ClientNpc(graphics::SceneNode* node, shared_ptr<game::WorldServices> world, std::int32_t index,
              game::PathingContext& context, std::unique_ptr<game::MovingAnimator> animator = nullptr)
        : ClientMovingEntity(HostOfContext(context), node, std::move(world), index, context, std::move(animator)),
          m_attachmentServices(AttachmentServicesOf(context))
    {
    }

    // The animation update; the attachments the NPC update gave it follow the model it shows. The
    // tick's hint mark, target and started bar are kept for the stack priority.
    void UpdateAnimation(std::int32_t cycle, bool, bool hintMarked, bool isCurrentTarget) override
    {
        m_stackWeights.marked = hintMarked;
        m_stackWeights.target = isCurrentTarget;
        m_stackWeights.barStarted = HasStartedBar(m_overheadMarks.Get(), cycle);
        PathingEntity::UpdateAnimation(cycle);
        UpdateCarried(m_attachmentServices);
    }
    // The weights of the last animation update, with the last stacking's result.
    NpcStackWeights GetStackWeights()
    {
        NpcStackWeights weights = m_stackWeights;
        weights.stackedHidden = GetStackSlot().IsStackedHidden();
        return weights;
    }
    // A new definition id drops the bound definition until the NPC list binds the new one.
    // The server's head icons go with every id written, the definition's with a new id.
    void SetDefinitionId(std::int32_t id) override
    {
        if (id != m_definitionId) {
            m_definition.reset();
            m_model.Reset();
            m_iconHolder.Reset();
            m_transformState = -1;
        }
        m_headIcons.OnDefinitionId(id != m_definitionId);
        m_definitionId = id;
    }
    std::optional<game::NpcDefinitionInfo> GetDefinition(bool) const override { return m_definition; }
    // shownId: the definition the base one shows through its transform (the base id itself when
    // it does not transform). The base definition's turn rate and follower kind take effect.
    void BindDefinition(game::NpcDefinitionInfo definition, std::int32_t shownId = -1)
    {
        m_definition = std::move(definition);
        m_shownDefinitionId = shownId;
        m_headIcons.SetDefinition(m_definition->headIconSets, m_definition->headIconIndexes);
        SetTurnRate(game::NpcTurnRadians(m_definition->turnRate));
        UseFollowerKind(m_definition->smoothMovement);
    }
    // The value of the shown definition's variable-state block the NPC was last bound at: -1 before
    // any, the largest int32 after its transform picked no NPC.
    std::int32_t GetTransformState() const { return m_transformState; }
    void SetTransformState(std::int32_t state) { m_transformState = state; }
    // Whether the definition the NPC's base definition shows now can be had (set by the NPC list:
    // false while a transform picks none or its pick loads); none: always.
    void SetShowsDefinitionNow(std::function<bool(std::int32_t definitionId)> check) { m_showsNow = std::move(check); }
    // A frame sound plays only while the base definition shows a definition.
    bool PlaysFrameSounds() override { return !m_showsNow || m_showsNow(m_definitionId); }
    // The NPC's clickable icon, made on first call from the bound definition's icon (the base's
    // when the shown one names none); empty without a binding or an icon. It lasts until the NPC
    // takes another definition id.
    const kor::shared_ptr<game::NpcIconHolder>& GetIconHolder();
    // The shown definition changed: the NPC waits to be bound again and its model goes.
    void UnbindDefinition()
    {
        m_definition.reset();
        m_shownDefinitionId = -1;
        m_model.Reset();
    }
    std::int32_t GetShownDefinitionId() const { return m_shownDefinitionId; }
    const std::optional<game::NpcDefinitionInfo>& GetBoundDefinition() const { return m_definition; }
    const game::NpcDefinitionInfo* GetShownDefinition() const override { return m_definition ? &*m_definition : nullptr; }
    bool IsDefinitionBound() const { return m_definition.has_value(); }
    void StopSoundChannel(std::int32_t channel, float fadeSeconds) override
    {
        if (game::EntitySounds* sounds = GetSounds())
            sounds->StopByChannel(channel, fadeSeconds);
    }
    // The four ids are the action variants per move speed; the request tick and group come along.
    void PlaySequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, std::int32_t cycle,
                      std::int32_t generation) override;
    void SetOverheadText(const std::string& text) override { ShowOverheadText(text, 0, 0); }
    // The update's eight head icons (sprite-set ids, sprite indexes).
    void OverrideDefinitionPairs(const std::array<std::int32_t, 8>& ids, const std::array<std::int32_t, 8>& values) override
    {
        m_headIcons.SetHeadIcons(ids, values);
    }
    // One head icon: the first value its sprite set, the second its picture.
    void SetOverrideEntry(std::int32_t entry, std::int32_t first, std::int32_t second) override
    {
        m_headIcons.SetHeadIcon(entry, first, second);
    }
    void SetAnimSetOverride(std::int32_t) override {}
    void Unload() override { m_model.Reset(); }
    game::NpcHeadIcons& GetHeadIcons() { return m_headIcons; }
    // The NPC as the world-space HUD holds it across a frame (made by the HUD on first use); it goes
    // with the NPC, so that the HUD's weak handles to it lapse.
    kor::shared_ptr<HudEntity>& HudHandle() { return m_hudHandle; }

    std::int32_t GetDefinitionId() const { return m_definitionId; }
    // The highlight requests: the menu's chosen entry starts a pulse, the pointer over the NPC
    // keeps it lit for the key's tick, the world's near pass asks for the distance rule.
    void FlashHighlight(std::uint32_t key) override { m_highlight.Start(key, HighlightSubject()); }
    void HoverHighlight(std::uint32_t key) override { m_highlight.Hover(key, HighlightSubject()); }
    void ProximityHighlight(std::uint32_t key, bool force, std::int32_t scale) override;
    // The tick's highlight step on the model's highlight (nothing without a world or a model).
    void UpdateHighlight(const EntityHighlightFrame& frame);
    const game::NpcHighlight& GetHighlight() const { return m_highlight; }
    // The body model of the bound definition: one build step (nothing before the binding).
    bool BuildModel(const std::function<const LoadResult&(std::int32_t definitionId, util::AsyncModel&)>& build);

private:
    // What the highlight's choice reads of the NPC now; its important mark forces the category.
    game::NpcHighlight::Subject HighlightSubject();

    game::AttachmentServices* m_attachmentServices;
    std::int32_t m_definitionId = -1;
    std::int32_t m_shownDefinitionId = -1;
    NpcStackWeights m_stackWeights;
    std::optional<game::NpcDefinitionInfo> m_definition;
    game::NpcHighlight m_highlight;
    bool m_highlightLogged = false;
    game::NpcHeadIcons m_headIcons;
    kor::shared_ptr<HudEntity> m_hudHandle;
    std::int32_t m_transformState = -1;
    std::function<bool(std::int32_t)> m_showsNow;
    kor::shared_ptr<game::NpcIconHolder> m_iconHolder;
};

// A player of the running client: the moving entity with the player update's fields, the model of
// its appearance and its sounds on the program's audio. Main thread.
class ClientPlayer final : public ClientMovingEntity<game::Player> {
public:
    ClientPlayer(graphics::SceneNode* node, shared_ptr<game::WorldServices> world, std::int32_t index,
                 std::int32_t level, game::PathingContext& context,
                 std::unique_ptr<game::MovingAnimator> animator = nullptr)
        : ClientMovingEntity(HostOfContext(context), node, std::move(world), index, level, context,
                             std::move(animator)),
          m_attachmentServices(AttachmentServicesOf(context))
    {
    }

    void SetLevel(std::int32_t level) override { m_level = level; }
    // The node's heading.
    float GetFacingAngle() const override;
    void SetOverheadText(const std::string& text) override { ShowOverheadText(text, 0, 0); }
    void StartSequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, bool restart, std::int32_t cycle,
                       std::int32_t generation, bool deferred) override;
    void UpdateAnimation(std::int32_t cycle, bool, std::int32_t, bool, bool) override
    {
        PathingEntity::UpdateAnimation(cycle);
        UpdateCarried(m_attachmentServices);
    }
    void RefreshModelGroupFlags() override {}
    // Without a model: a box of a tile's width and 200 high at the logical position.
    std::pair<math::Vector3, math::Vector3> GetWorldBounds() const override;
    void StopSoundChannel(std::int32_t channel, float fadeSeconds) override
    {
        if (game::EntitySounds* sounds = GetSounds())
            sounds->StopByChannel(channel, fadeSeconds);
    }

    // The model of the appearance: one build step (nothing without an appearance); a changed
    // appearance (a new look, or a kit, colour or gender set on it) builds again.
    bool BuildModel(const config::ModelBuildContext& context);
    // The look version of the appearance the model was last built for.
    std::uint64_t GetBuiltLook() const { return m_builtLook; }
    // The highlight requests of a player (its relation decides the category).
    void FlashHighlight(std::uint32_t key) override;
    void HoverHighlight(std::uint32_t key) override;
    // The tick's highlight step on the model's highlight (nothing without a world or a model).
    void UpdateHighlight(const EntityHighlightFrame& frame, bool isLocal);
    // What the local player's visibility estimate reads of the model's draws: its rectangle on
    // screen and its query set.
    game::VisibilitySubject& GetVisibilitySubject() { return m_visibilitySubject; }
    // The GPU queries behind the query set, which the model's draws issue (none: no measuring).
    void SetDrawQueries(shared_ptr<graphics::OcclusionQueryBatch> queries);
    const shared_ptr<graphics::OcclusionQueryBatch>& GetDrawQueries() const { return m_drawQueries; }

protected:
    render::GpuQuerySet* DrawQueries() override;

private:
    game::AttachmentServices* m_attachmentServices;
    game::VisibilitySubject m_visibilitySubject;
    shared_ptr<graphics::OcclusionQueryBatch> m_drawQueries;
    std::int64_t m_builtChange = -1;
    std::uint64_t m_builtLook = 0;
};

// A pooled moving entity on a new node in the context's current world, made with args, the context
// and its animation player; null without a world or when no node can be made.
template <class T, class... Args>
shared_ptr<T> MakeMovingEntity(ClientPathingContext& context, Args&&... args)
{
    shared_ptr<game::WorldServices> world = context.GetCurrentWorld();
    if (!world)
        return {};
    graphics::SceneNode* node = graphics::SceneNode::Create(0);
    if (!node)
        return {};
    shared_ptr<EntityAnimatedModel> animated = MakeShared<EntityAnimatedModel>();
    animated->SetParticleManager(ParticleManagerOf(context.GetHost()));
    shared_ptr<T> entity = ObjectPool<T>::MakeShared(node, std::move(world), std::forward<Args>(args)..., context,
                                                     MakeMovingAnimator(context.GetSequences(), animated));
    if (entity)
        entity->GetModel().SetAnimated(std::move(animated));
    return entity;
}

// What a graphics rebuild sees of an entity's attachment holder: one first-list entry per slot,
// slot id in its first word, in storage (refilled). The holder carries models and effects, no spot
// animation, so no entry names one; the view names no world, so a rebuild keeps the entity's. An
// entity without a holder has an empty view.
game::EntityAttachments ViewAttachments(const game::UpdatedEntity& entity, std::vector<game::AttachmentEntry2>& storage);

// The first base sequence of each kind (idle, walk, other movement) a moving entity plays once its
// animation controller has posed its model, logged once per entity and kind. Main thread.
class MovementAnimationLog {
public:
    // who names the entity in the line ("npc 20", "player 1").
    void Note(const std::string& who, game::PathingEntity& entity, const EntityAnimatedModel* animated);

private:
    std::set<std::string> m_logged;
};

// The line a run logs about an NPC's route: its index, level, logical position and queued steps.
std::string DescribeRoute(const game::Npc& npc);

}  // namespace kor

// NPCs and players come and go with every update message: pools of their own, 64 and 32 in the
// first block.
KOR_OBJECT_POOL_TRAITS(kor::ClientNpc, 64, true);
KOR_OBJECT_POOL_TRAITS(kor::ClientPlayer, 32, true);
