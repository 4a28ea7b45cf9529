#include "sk2client/services/MovingEntitySide.h"

#include "core/Time.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/entities/PlayerRelation.h"
#include "game/forgeline5/entities/SpotAnimEntity.h"
#include "game/forgeline5/entities/moving/MovementAnimation.h"
#include "game/forgeline5/entities/moving/SequenceMovingAnimator.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/OcclusionQuery.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/animation/ClipRequestService.h"
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleEmitterType.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelAttachments.h"
#include "graphics/models/ModelParts.h"
#include "graphics/models/ModelViewSubmit.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneParticles.h"
#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/ClientSpotAnimServices.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"
#include "ui/components/models/ModelSources.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kor {

namespace {
// The definition manager's list of movement-animation sets.
constexpr std::int32_t kMovementSetConfigType = 32;

// What a base sequence is to a movement set: "idle", "walk" or "movement" (running, crawling,
// turning and any other).
const char* MovementSequenceKind(const config::MovementAnimType& set, std::int32_t id)
{
    const std::vector<std::int32_t>& idles = set.GetIdleVariants();
    if (id == set.GetIdleSequence() || std::find(idles.begin(), idles.end(), id) != idles.end())
        return "idle";
    for (const std::int32_t walk : {set.GetWalkForward(), set.GetWalkBackward(), set.GetWalkSideNegative(),
                                    set.GetWalkSidePositive(), set.GetWalkTurnA(), set.GetWalkTurnB()})
        if (id == walk)
            return "walk";
    return "movement";
}
}  // namespace

ClientPathingContext::ClientPathingContext(ShellHost& host)
    : m_host(host), m_sequences(MakeProgramSequenceSource(host)), m_attachments(host)
{
}

ShellHost* HostOfContext(game::PathingContext& context)
{
    auto* client = dynamic_cast<ClientPathingContext*>(&context);
    return client ? &client->GetHost() : nullptr;
}

game::AttachmentServices* AttachmentServicesOf(game::PathingContext& context)
{
    auto* client = dynamic_cast<ClientPathingContext*>(&context);
    return client ? &client->GetAttachmentServices() : nullptr;
}

void EntityAttachedItem::Submit(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                const graphics::RenderList& list, graphics::EffectRegistry& registry)
{
    auto* model = dynamic_cast<graphics::Model*>(m_model.Get());
    if (!model)
        return;
    graphics::ModelViewPlacement placement;
    placement.world = m_transform;
    const graphics::ModelViewSubmitCounts counts =
        graphics::SubmitModelToView(*model, placement, tables, renderer, list, registry);
    if (counts.entries > 0 && m_drawLogged && !*m_drawLogged) {
        *m_drawLogged = true;
        core::Logger::Get().Write("attachments: the game view draws an attached item's model", kLogInfo);
    }
}

EntityAttachedEffect::EntityAttachedEffect(shared_ptr<graphics::ParticleSystem> system)
    : m_drawable(std::make_unique<graphics::ParticleSystemDrawable>(std::move(system)))
{
}

EntityAttachedEffect::~EntityAttachedEffect() = default;

void EntityAttachedEffect::SetTransform(const math::Matrix4& transform) { GetSystem().Transform() = transform; }

void EntityAttachedEffect::Submit(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                  const graphics::RenderList& list, graphics::EffectRegistry& registry)
{
    m_drawable->CollectDrawEntries(tables, renderer, nullptr, list, registry);
}

graphics::ParticleSystem& EntityAttachedEffect::GetSystem() const { return *m_drawable->GetSystem(); }

std::shared_ptr<game::AttachedEffect> MakeAttachedEffect(graphics::ParticleSystemManager* manager,
                                                         std::int16_t effectId)
{
    if (!manager || !manager->Definitions().Get(effectId))
        return nullptr;
    graphics::ParticleAttachmentState state;
    state.m_attachment = MakeShared<graphics::ParticleAttachmentRecord>();
    state.m_attachment->definitionId = effectId;
    shared_ptr<graphics::ParticleSystem> system = manager->CreateSystem(std::move(state));
    if (!system)
        return nullptr;
    return std::make_shared<EntityAttachedEffect>(std::move(system));
}

graphics::ParticleSystemManager* ParticleManagerOf(ShellHost& host)
{
    auto* part = host.PartAs<RendererPart>(ClientPart::Renderer);
    graphics::Renderer* renderer = part ? part->GetSceneRenderer() : nullptr;
    return renderer ? renderer->m_particleManager.get() : nullptr;
}

std::shared_ptr<game::AttachedEffect> ClientAttachmentServices::CreateEffect(std::int16_t effectId)
{
    std::shared_ptr<game::AttachedEffect> effect = MakeAttachedEffect(ParticleManagerOf(m_host), effectId);
    if (effect && !m_effectLogged) {
        m_effectLogged = true;
        core::Logger::Get().Write("attachments: effect " + std::to_string(effectId) + " carries a particle system",
                                  kLogInfo);
    }
    return effect;
}

bool ClientAttachmentServices::LoadItemModel(std::int32_t itemId, std::unique_ptr<game::AttachedModel>& holder)
{
    Build& build = m_builds[itemId];
    if (!build.done) {
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        ui::ModelSources* sources = interfaces ? interfaces->GetModelSources() : nullptr;
        if (!sources)
            return false;
        std::int32_t variant = -1;
        const LoadResult& result = sources->BuildItem(itemId, 1, false, build.slot, variant);
        if (result.IsPending())
            return false;
        build.done = true;
        if (result.IsReady() && build.slot.resource)
            build.built = build.slot.resource;
        build.slot.task.Reset();
        core::Logger::Get().Write("attachments: item " + std::to_string(itemId) +
                                      (build.built ? " model built" : " has no model"),
                                  build.built ? kLogInfo : kLogWarning);
    }
    // An item without a model has nothing more to load.
    if (build.built)
        if (shared_ptr<graphics::AssetModel> copy = build.built->Copy(true))
            holder = std::make_unique<EntityAttachedItem>(std::move(copy), &m_drawLogged);
    return true;
}

void EntityBoneFrames::Refresh(const EntityAnimatedModel* animated)
{
    const graphics::Model* model = animated ? animated->GetModel() : nullptr;
    const game::PoseProvider* pose = model ? model->poseProvider.Get() : nullptr;
    for (game::BoneRegistry::Entry& entry : m_registry.GetEntries()) {
        math::Matrix4 matrix;
        if (pose && entry.key >= 0 && entry.key <= 0xFFFF) {
            const game::BoneMapEntry map[1] = {{static_cast<std::uint16_t>(entry.key), 0}};
            if (!pose->GetMatrices(std::span<math::Matrix4>(&matrix, 1), map))
                matrix = math::Matrix4{};
        }
        entry.matrix = matrix;
    }
}

void CollectModelAnchors(const graphics::AssetModel* shown, std::vector<game::AttachmentAnchor>& out)
{
    out.clear();
    const auto* model = dynamic_cast<const graphics::Model*>(shown);
    if (!model)
        return;
    for (const auto& [key, anchor] : model->anchors) {
        game::AttachmentAnchor entry;
        entry.id = key;
        entry.translation = {anchor.position[0], anchor.position[1], anchor.position[2]};
        entry.rotation = {anchor.rotation[0], anchor.rotation[1], anchor.rotation[2], anchor.rotation[3]};
        out.push_back(entry);
    }
}

namespace {

// Places a system on an effect attachment's triangle: its corners moved by the pose, then by world.
// False when the posed triangle has no area.
bool PlaceOnEffectTriangle(const graphics::EffectAttachment& effect, const game::PoseProvider* pose,
                           const math::Matrix4& world, graphics::ParticleAttachmentState& state)
{
    auto record = MakeShared<graphics::ParticleAttachmentRecord>();
    record->definitionId = effect.recordId;
    for (std::size_t i = 0; i < 3; ++i)
        graphics::TransformPointByPose(record->corners[i].position, graphics::GetAttachmentPoint(effect, i), pose);
    state.m_attachment = std::move(record);
    return state.SetFromModelTriangle(nullptr, world);
}

// Writes the line the first time it comes.
void LogOnce(const std::string& line)
{
    static std::set<std::string> written;
    if (written.insert(line).second)
        core::Logger::Get().Write(line, kLogInfo);
}

// A particle system of the manager that an effect attachment of a model carries: it sits on the
// attachment's triangle as the model's pose and matrix move it, and leaves the manager with this.
// owner names the model's owners in the log.
class ManagedEffectSystem final : public graphics::AttachmentParticleSystem {
public:
    ManagedEffectSystem(const kor::shared_ptr<graphics::EffectAttachment>& effect,
                        shared_ptr<graphics::ParticleSystem> system, const char* owner)
        : m_effect(effect), m_system(std::move(system)), m_drawable(m_system), m_owner(owner)
    {
    }
    ~ManagedEffectSystem() override { m_system->Retire(); }

    const graphics::EffectAttachment* BoundEffect() const override { return m_effect.Get(); }
    bool RecomputeTriangle(const graphics::EffectAttachment& effect, const game::PoseProvider* pose,
                           const math::Matrix4& world) override
    {
        graphics::ParticleAttachmentState placed;
        if (!PlaceOnEffectTriangle(effect, pose, world, placed))
            return false;
        m_system->Transform() = placed.m_transform;
        return true;
    }
    void SetActive(bool active) override
    {
        if (active == m_active)
            return;
        m_active = active;
        m_system->SetActive(active);
    }
    void Rebind(const kor::shared_ptr<graphics::EffectAttachment>& effect) override { m_effect = effect; }
    void StopEmitters() override
    {
        m_stopped = true;
        SetActive(false);
    }
    bool IsRemovable() const override { return m_stopped && !m_system->IsActive(); }
    void Translate(const math::Vector3& offset) override { m_system->Translate(offset); }
    // The game view's draw, as for a system an entity carries at an attachment point.
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry) override
    {
        const std::size_t before = graphics::CountParticleDrawItems();
        m_drawable.CollectDrawEntries(tables, renderer, nullptr, list, registry);
        if (graphics::CountParticleDrawItems() > before)
            LogOnce(std::string(m_owner) + ": the game view draws effect " +
                    std::to_string(m_effect ? m_effect->recordId : 0) + "'s particles");
    }

private:
    kor::shared_ptr<graphics::EffectAttachment> m_effect;
    shared_ptr<graphics::ParticleSystem> m_system;
    graphics::ParticleSystemDrawable m_drawable;
    const char* m_owner;
    bool m_active = true;
    bool m_stopped = false;
};

// An attached effect set of the manager that a model's emitter attachments feed: each three-point
// attachment places an emitter of the emitter type it names on its triangle, each single-point one
// an effector instance of the effector it names at its point; the set's particles draw where the
// model does. The set stops its emitters when the model lets it go.
class ManagedEmitterSet final : public graphics::AttachmentParticleSystem {
public:
    ManagedEmitterSet(graphics::ParticleSystemManager& manager, shared_ptr<graphics::AttachedEffectSet> set)
        : m_manager(manager), m_set(std::move(set)), m_drawable(m_set)
    {
    }
    ~ManagedEmitterSet() override { m_set->StopEmitters(); }

    bool EmitsFromAttachments() const override { return true; }
    bool IsEmittingFor(const graphics::EmitterAttachment& attachment) const override
    {
        const auto found = Find(attachment);
        if (found == m_emitters.end())
            return false;
        const std::vector<graphics::AttachedEmitter>& emitters = m_set->Emitters();
        return std::any_of(emitters.begin(), emitters.end(), [&](const graphics::AttachedEmitter& emitter) {
            return emitter.AttachmentObject() == found->emitter.Get();
        });
    }
    bool Accepts(const graphics::EmitterAttachment& attachment) const override
    {
        return graphics::AttachedEffectSetFits(m_manager, *m_set, static_cast<std::int32_t>(attachment.recordId));
    }
    void UpdateEmitter(const graphics::EmitterAttachment& attachment, const math::Vector3 (&points)[3],
                       bool disabled) override
    {
        auto found = Find(attachment);
        if (found == m_emitters.end()) {
            auto emitter = MakeShared<graphics::ParticleEmitterAttachment>();
            emitter->emitterType = static_cast<std::int32_t>(attachment.recordId);
            m_emitters.push_back({&attachment, attachment.recordId, std::move(emitter)});
            found = m_emitters.end() - 1;
        }
        m_set->AddOrUpdateEmitter(found->emitter, points[0], points[1], points[2], disabled || m_hidden);
    }
    math::Vector3 EntryDirection(const graphics::EmitterAttachment& attachment) const override
    {
        const std::vector<graphics::ParticleEffector>& effectors = m_manager.Effectors();
        if (attachment.recordId >= effectors.size())
            return graphics::AttachmentParticleSystem::EntryDirection(attachment);
        const float* d = effectors[attachment.recordId].m_direction;
        return {d[0], d[1], d[2]};
    }
    void EntryUpdated(const graphics::EmitterAttachment& attachment,
                      const graphics::AttachmentEmitterEntry& entry) override
    {
        auto found = std::find_if(m_effectors.begin(), m_effectors.end(),
                                  [&](const Effector& e) { return e.source == &attachment; });
        if (found == m_effectors.end()) {
            auto effector = MakeShared<graphics::ParticleEffectorAttachment>();
            effector->effector = static_cast<std::int32_t>(attachment.recordId);
            m_effectors.push_back({&attachment, std::move(effector)});
            found = m_effectors.end() - 1;
        }
        m_set->AddOrUpdateEffector(found->effector, entry.worldPosition, entry.worldDirection);
    }
    void KeepEmitters(const std::vector<kor::shared_ptr<graphics::EmitterAttachment>>& listed) override
    {
        std::erase_if(m_emitters, [&](const Emitter& kept) {
            const bool shown = std::any_of(listed.begin(), listed.end(), [&](const auto& attachment) {
                return attachment.Get() == kept.source && attachment->recordId == kept.recordId;
            });
            if (shown)
                return false;
            const std::vector<graphics::AttachedEmitter>& emitters = m_set->Emitters();
            for (std::size_t i = 0; i < emitters.size(); ++i) {
                if (emitters[i].AttachmentObject() == kept.emitter.Get()) {
                    m_set->RemoveEmitterAt(i);
                    break;
                }
            }
            return true;
        });
    }
    void SetHidden(bool hidden) override { m_hidden = hidden; }
    void Translate(const math::Vector3& offset) override { m_set->Translate(offset); }
    // The game view's draw, as for a set of the world's.
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry) override
    {
        const std::size_t before = graphics::CountParticleDrawItems();
        m_drawable.CollectDrawEntries(tables, renderer, nullptr, list, registry);
        static bool logged = false;
        if (!logged && graphics::CountParticleDrawItems() > before) {
            logged = true;
            core::Logger::Get().Write("model attachment: the game view draws an attached effect set of " +
                                          std::to_string(m_set->Emitters().size()) + " emitters",
                                      kLogInfo);
        }
    }
    const graphics::AttachedEffectSet& GetSet() const { return *m_set; }

private:
    // The emitter record of a three-point attachment, and the effector record of a single-point one
    // (the attachment is known by its object and, for emitters, its id).
    struct Emitter {
        const graphics::EmitterAttachment* source = nullptr;
        std::uint32_t recordId = 0;
        shared_ptr<graphics::ParticleEmitterAttachment> emitter;
    };
    struct Effector {
        const graphics::EmitterAttachment* source = nullptr;
        shared_ptr<graphics::ParticleEffectorAttachment> effector;
    };

    std::vector<Emitter>::const_iterator Find(const graphics::EmitterAttachment& attachment) const
    {
        return std::find_if(m_emitters.begin(), m_emitters.end(), [&](const Emitter& e) {
            return e.source == &attachment && e.recordId == attachment.recordId;
        });
    }
    std::vector<Emitter>::iterator Find(const graphics::EmitterAttachment& attachment)
    {
        return std::find_if(m_emitters.begin(), m_emitters.end(), [&](const Emitter& e) {
            return e.source == &attachment && e.recordId == attachment.recordId;
        });
    }

    graphics::ParticleSystemManager& m_manager;
    shared_ptr<graphics::AttachedEffectSet> m_set;
    graphics::AttachedEffectSetDrawable m_drawable;
    std::vector<Emitter> m_emitters;
    std::vector<Effector> m_effectors;
    bool m_hidden = false;
};

// The renderer's particle manager as the attachment updates use it: effect attachments whose
// particle definition has loaded carry a system of the manager (none yet while it loads: the next
// update asks again); emitter attachments feed attached effect sets of the manager.
class ManagerAttachmentSide final : public graphics::AttachmentParticleSide {
public:
    ManagerAttachmentSide(graphics::ParticleSystemManager& manager, const char* owner)
        : m_manager(manager), m_owner(owner)
    {
    }

    kor::shared_ptr<graphics::AttachmentParticleSystem>
    CreateEmitterSystem(const graphics::EmitterAttachment&) override
    {
        static bool logged = false;
        if (!std::exchange(logged, true))
            core::Logger::Get().Write("model attachment: emitter attachments feed an attached effect set", kLogInfo);
        return MakeShared<ManagedEmitterSet>(m_manager, graphics::AttachedEffectSetPool::Global().Acquire(&m_manager));
    }
    kor::shared_ptr<graphics::AttachmentParticleSystem>
    CreateSystem(const kor::shared_ptr<graphics::EffectAttachment>& effect, const game::PoseProvider* pose,
                 const math::Matrix4& world) override
    {
        if (!effect || !m_manager.Definitions().Get(effect->recordId))
            return {};
        graphics::ParticleAttachmentState state;
        if (!PlaceOnEffectTriangle(*effect, pose, world, state))
            return {};
        shared_ptr<graphics::ParticleSystem> system = m_manager.CreateSystem(std::move(state));
        if (!system)
            return {};
        LogOnce(std::string(m_owner) + ": effect " + std::to_string(effect->recordId) + " carries a particle system");
        return MakeShared<ManagedEffectSystem>(effect, std::move(system), m_owner);
    }

private:
    graphics::ParticleSystemManager& m_manager;
    const char* m_owner;
};

graphics::Model* ModelOfShown(const game::AnimatedModel& shown)
{
    const auto* entity = dynamic_cast<const EntityAnimatedModel*>(&shown);
    return entity ? entity->GetModel() : nullptr;
}

// The attachment instances of a model with a particle manager, owning the side they create through.
class ManagedAttachmentInstances final : public game::AttachmentInstances {
public:
    ManagedAttachmentInstances(graphics::ParticleSystemManager& manager, const char* owner)
        : m_side(manager, owner), m_instances(m_side, ModelOfShown)
    {
    }

    void Prune(const game::AnimatedModel* model) override { m_instances.Prune(model); }
    void Rebind(const game::AnimatedModel& model) override { m_instances.Rebind(model); }
    void Update(game::AnimatedModel& model, const math::Matrix4& world) override { m_instances.Update(model, world); }
    bool IsEmpty() const override { return m_instances.IsEmpty(); }
    void SetHidden(bool hidden) override { m_instances.SetHidden(hidden); }
    void Translate(const math::Vector3& offset) override { m_instances.Translate(offset); }
    void Draw(std::int32_t pass, std::int32_t passArgument) override { m_instances.Draw(pass, passArgument); }
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry) override
    {
        m_instances.Submit(tables, renderer, list, registry);
    }
    const graphics::ModelAttachmentInstances& GetInstances() const { return m_instances; }

private:
    ManagerAttachmentSide m_side;
    graphics::ModelAttachmentInstances m_instances;
};

}  // namespace

std::unique_ptr<graphics::AttachmentParticleSide> MakeParticleAttachmentSide(graphics::ParticleSystemManager& manager,
                                                                            const char* owner)
{
    return std::make_unique<ManagerAttachmentSide>(manager, owner);
}

std::unique_ptr<game::AttachmentInstances> EntityAnimatedModel::MakeAttachmentInstances()
{
    if (!m_particles)
        return nullptr;
    return std::make_unique<ManagedAttachmentInstances>(*m_particles, m_particleOwner);
}

EntityHighlightFrame HighlightFrameOf(ShellHost* host)
{
    auto* side = host ? host->PartAs<WorldHolderSide>(ClientPart::WorldHolder) : nullptr;
    if (!side)
        return {};
    game::WorldInstanceHolder& holder = side->GetHolder();
    return {&holder.GetHighlightContext(), holder.GetHighlightClock().tick, holder.GetHighlightClock().seconds};
}

void EntityAnimatedModel::SetModel(shared_ptr<graphics::AssetModel> model)
{
    if (model == m_model)
        return;
    if (graphics::Model* old = GetModel()) {
        old->ReleaseSkinning();
        old->SetAnimationController({});
    }
    m_model = std::move(model);
    m_labelGeometry.Reset();
    if (graphics::Model* now = GetModel())
        now->SetAnimationController(m_pose);
}

const graphics::BoneCentreGeometry* EntityAnimatedModel::LabelGeometry() const
{
    const graphics::Model* model = GetModel();
    if (!model)
        return nullptr;
    if (!m_labelGeometry || m_labelGeometry->GetChangeStamp() != static_cast<std::uint32_t>(model->changeCounter))
        m_labelGeometry = MakeShared<graphics::BoneCentreGeometry>(*model);
    return m_labelGeometry.Get();
}

shared_ptr<AssetObject> EntityAnimatedModel::GetGeometryContext() const
{
    if (!LabelGeometry())
        return {};
    return m_labelGeometry;
}

graphics::Model* EntityAnimatedModel::GetModel() const { return dynamic_cast<graphics::Model*>(m_model.Get()); }

bool EntityAnimatedModel::HasGeometry() const
{
    const graphics::Model* model = GetModel();
    return model && (!model->lodMeshes.empty() || !model->meshGroups.empty());
}

std::uint32_t EntityAnimatedModel::GetGeometryStamp() const
{
    const graphics::Model* model = GetModel();
    return model ? static_cast<std::uint32_t>(model->changeCounter) : 0;
}

void EntityAnimatedModel::ReleaseSkinning()
{
    if (graphics::Model* model = GetModel())
        model->ReleaseSkinning();
}

void AnimatedModelList::Add(EntityAnimatedModel& model)
{
    if (model.m_listedGeneration == m_generation)
        return;
    shared_ptr<EntityAnimatedModel> self = model.SharedFromThis();
    if (!self)
        return;
    model.m_listedGeneration = m_generation;
    m_entries.emplace_back(self);
}

AnimatedModelList& TickAnimatedModels()
{
    static AnimatedModelList list;
    return list;
}

void EntityAnimatedModel::SetSharedResource(const shared_ptr<game::PoseProvider>& pose)
{
    m_pose = pose;
    if (graphics::Model* model = GetModel())
        model->SetAnimationController(pose);
    TickAnimatedModels().Add(*this);
}

void EntityAnimatedModel::ReleaseSharedResource()
{
    m_pose.Reset();
    if (graphics::Model* model = GetModel()) {
        model->ReleaseSkinning();
        model->SetAnimationController({});
    }
}

void EntityAnimatedModel::SetTransform(const math::Matrix4& transform)
{
    if (graphics::Model* model = GetModel())
        model->poseMatrix = transform;
}

void EntityAnimatedModel::PrepareSkinning(ThreadPool* pool, std::int32_t frameId, std::uint64_t nowMs)
{
    graphics::Model* model = GetModel();
    if (!model)
        return;
    // The provider is driven by the model it poses: its pose for the animation clock's time first.
    // A model nothing poses is prepared too: it shows its rest pose, and preparing it is what lets
    // its particle attachments update.
    // Frame lists turn and scale about the centres of the model's bones.
    if (model->poseProvider)
        model->poseProvider->Update(static_cast<std::uint64_t>(static_cast<std::uint32_t>(frameId)),
                                    game::ToPoseContext(LabelGeometry()));
    model->PrepareSkinning(pool, frameId, nowMs);
}

void EntityAnimatedModel::WaitForSkinning()
{
    graphics::Model* model = GetModel();
    if (!model)
        return;
    for (const graphics::LodMeshHandle& mesh : model->lodMeshes)
        for (const graphics::LodPrimitiveHandle& primitive : mesh->primitives)
            primitive->skinning.WaitForPose();
    for (const graphics::MeshGroupHandle& group : model->meshGroups)
        group->skinning.WaitForPose();
}

std::unique_ptr<game::MovingAnimator> MakeMovingAnimator(game::SequenceSource* sequences,
                                                         shared_ptr<EntityAnimatedModel> animated)
{
    if (!sequences)
        return nullptr;
    auto resolve = [sequences, animated](shared_ptr<game::AnimatedModel>& model, std::int32_t sequenceId) {
        game::SequenceInfo info;
        if (sequenceId == -1 || sequences->FindSequence(sequenceId, info) != game::SequenceSource::Lookup::Found)
            return false;
        if (animated)
            model = animated;
        else
            model.Reset();
        return true;
    };
    return std::make_unique<game::SequenceMovingAnimator>(*sequences, std::move(resolve));
}

std::uint64_t ClientPathingContext::GetMilliseconds() const { return m_host.NowMs(); }

std::uint64_t ClientPathingContext::GetNanoseconds() const { return MonotonicNanoseconds(); }

shared_ptr<game::WorldServices> ClientPathingContext::GetCurrentWorld() const
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return side ? shared_ptr<game::WorldServices>(side->GetHolder().GetCurrentWorldHandle()) : shared_ptr<game::WorldServices>();
}

void ClientPathingContext::LightFromSquare(game::PathingEntity& entity)
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    game::World* world = side ? side->GetHolder().GetCurrentWorld() : nullptr;
    auto* lit = dynamic_cast<SquareLitEntity*>(&entity);
    EntityAnimatedModel* model = lit ? lit->GetLitModel() : nullptr;
    if (!world || !model)
        return;
    // Square indexes round toward zero, as the position's tile is cut.
    const game::CoordFine at = entity.GetCurrentPosition();
    const std::int32_t squareX = static_cast<std::int32_t>(at.x) / 0x8000;
    const std::int32_t squareZ = static_cast<std::int32_t>(at.z) / 0x8000;
    const game::SquareSlot* slot = world->PeekSquareSlot(squareX, squareZ);
    if (!slot || !slot->square)
        return;
    model->lighting = slot->square->GetLighting().Sample(m_host.NowMs());
    model->lit = true;
    if (m_litLogged.insert({entity.GetKind(), entity.GetIndex()}).second)
        core::Logger::Get().Write(std::string(entity.GetKind() == static_cast<std::int8_t>(game::EntityKind::Npc)
                                                  ? "npc "
                                                  : "player ") +
                                      std::to_string(entity.GetIndex()) + " takes the lighting of square (" +
                                      std::to_string(squareX) + ", " + std::to_string(squareZ) + ")",
                                  kLogInfo);
}

void ClientPathingContext::ListLiveModel(game::PathingEntity& entity)
{
    auto* lit = dynamic_cast<SquareLitEntity*>(&entity);
    if (EntityAnimatedModel* model = lit ? lit->GetLitModel() : nullptr)
        TickAnimatedModels().Add(*model);
}

shared_ptr<const config::MovementAnimType> ClientPathingContext::FindMovementSet(std::int32_t id) const
{
    auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part ? part->GetManager() : nullptr;
    if (id < 0 || !manager || manager->GetState() != config::DefinitionManager::kLoaded)
        return {};
    const LoadResult* status = nullptr;
    shared_ptr<config::MovementAnimType> set =
        config::FindDefinition<config::MovementAnimType>(manager, kMovementSetConfigType, id, status);
    if (!set || !status || !status->IsReady())
        return {};
    return set;
}

void ClientPathingContext::ReleaseSpotAnim(game::SpotAnimation* animation)
{
    game::DestroySpotAnimEntity(dynamic_cast<game::SpotAnimEntity*>(animation));
}

const game::AnimGraphEntry* ClientPathingContext::FindAnimGraph(std::int32_t id) const
{
    auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part ? part->GetManager() : nullptr;
    return manager ? game::FindAnimGraph(*manager, id) : nullptr;
}

shared_ptr<game::AnimClipRequestService> ClientPathingContext::MakeClipRequestService()
{
    return MakeShared<game::ClipRequestService>(m_sequences);
}

std::unique_ptr<game::EntitySounds> ClientPathingContext::MakeSounds() { return MakeEntitySounds(); }

void ClientNpc::PlaySequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, std::int32_t cycle,
                             std::int32_t generation)
{
    const std::int32_t variants[4] = {ids[0], ids[1], ids[2], ids[3]};
    SetMovementOverrides(variants, delay, true, 0, cycle, generation, false);
}

void SubmitCarriedDrawables(game::PathingEntity& entity, game::UpdatedEntity& updated, graphics::BucketTable* tables,
                            graphics::Renderer& renderer, const graphics::RenderList& list,
                            graphics::EffectRegistry& registry)
{
    for (const game::PathingEntity::SpotAnimEntry& entry : entity.GetSpotAnims())
        if (auto* spotAnim = dynamic_cast<game::SpotAnimEntity*>(entry.animation))
            spotAnim->CollectDrawEntries(tables, renderer, nullptr, list, registry);
    if (updated.attachments)
        updated.attachments->Submit(tables, renderer, list, registry);
    // The particles of the shown model's own attachments, which its animator keeps.
    const std::size_t itemsBefore = graphics::CountParticleDrawItems();
    entity.GetAnimator().SubmitAttachments(tables, renderer, list, registry);
    if (graphics::CountParticleDrawItems() > itemsBefore) {
        const bool npc = entity.GetKind() == static_cast<std::int8_t>(game::EntityKind::Npc);
        static bool loggedKinds[2] = {false, false};
        if (!std::exchange(loggedKinds[npc ? 0 : 1], true))
            core::Logger::Get().Write(std::string(npc ? "npc " : "player ") + std::to_string(entity.GetIndex()) +
                                          ": the game view draws the particles of its model's attachments",
                                      kLogInfo);
    }
    // Other drawable objects hung under the entity's node (a hint companion); carried spot
    // animations hang there too and were drawn above.
    if (graphics::SceneNode* node = entity.GetNode())
        for (graphics::SceneNode* child : node->GetChildren())
            if (graphics::SceneNodeOwner* carried = child->GetOwner(); carried && carried->IsDrawable())
                if (auto* drawable = dynamic_cast<graphics::RenderObject*>(carried);
                    drawable && !dynamic_cast<game::SpotAnimEntity*>(carried))
                    drawable->CollectDrawEntries(tables, renderer, nullptr, list, registry);
}

bool MovingEntityModel::Build(const Builder& build)
{
    if (m_shown || m_failed || !build)
        return static_cast<bool>(m_shown);
    const LoadResult& result = build(m_slot);
    if (result.IsPending())
        return false;
    // Ready with the model, else nothing to show: failed, or ready without a model. The builder may
    // hand several entities one cached model: each shows its own instance over the shared geometry,
    // so that each carries its own pose and placement.
    if (result.IsReady() && m_slot.resource) {
        m_shown = m_slot.resource->Copy(true);
        if (m_animated)
            m_animated->SetModel(m_shown);
    } else
        m_failed = true;
    m_slot.task.Reset();
    return static_cast<bool>(m_shown);
}

void MovingEntityModel::SetAnimated(shared_ptr<EntityAnimatedModel> animated)
{
    m_animated = std::move(animated);
    if (m_animated)
        m_animated->SetModel(m_shown);
}

void MovingEntityModel::Reset()
{
    if (m_animated)
        m_animated->SetModel({});
    m_slot.Reset();
    m_shown.Reset();
    m_failed = false;
    m_boundsSet = false;
}

void MovingEntityModel::RefreshBounds(graphics::SceneNode* node)
{
    const auto* model = dynamic_cast<const graphics::Model*>(m_shown.Get());
    if (m_boundsSet || !node || !model || !(model->boundsMin[0] <= model->boundsMax[0]) ||
        !(model->boundsMin[1] <= model->boundsMax[1]) || !(model->boundsMin[2] <= model->boundsMax[2]))
        return;
    node->SetLocalBounds(math::AABB{{model->boundsMin[0], model->boundsMin[1], model->boundsMin[2]},
                                    {model->boundsMax[0], model->boundsMax[1], model->boundsMax[2]}});
    m_boundsSet = true;
}

std::optional<float> MovingEntityModel::Height() const
{
    const auto* model = dynamic_cast<const graphics::Model*>(m_shown.Get());
    if (!model || !(model->boundsMin[1] <= model->boundsMax[1]))
        return std::nullopt;
    return model->boundsMax[1];
}

bool MovingEntityModel::BuildPickMeshes(graphics::ModelPickMeshes& out)
{
    auto* model = dynamic_cast<graphics::Model*>(m_shown.Get());
    // Until its upload finishes the model's 16-bit positions are being written.
    if (!model || model->GetLoadState() != graphics::ModelLoadState::Ready)
        return false;
    // The picker reads the bones the frame's pose job computes: the build rebuilds the poses of the
    // parts it reads from it first (waiting for it), as the draws do.
    return out.Build(*model, 0);
}

bool IsKeptModelPicked(const KeptModelPick& kept, const graphics::OcclusionQuery& query, std::int32_t groupKey)
{
    // The query's tasks test entities on the pool's threads: one picker for each thread.
    thread_local graphics::ModelPicker picker;
    picker.SetCamera(kept.viewProjection, kept.width, kept.height);
    if (query.mode == graphics::OcclusionQuery::kSegment)
        picker.SetPickSegment({query.x0, query.y0, query.x1, query.y1});
    else
        picker.SetPickPoint(query.x0, query.y0);
    return picker.IsModelPicked(kept.modelMatrix, kept.meshes.meshes, false, false, groupKey);
}

void MovingEntityModel::Submit(const math::Matrix4& world, const game::ModelHighlight& highlight,
                               graphics::BucketTable* tables, graphics::Renderer& renderer,
                               const graphics::RenderList& list, graphics::EffectRegistry& registry,
                               render::GpuQuerySet* queries)
{
    auto* model = dynamic_cast<graphics::Model*>(m_shown.Get());
    if (!model)
        return;
    // The light of the square the entity stands in, as its last animation update took it, goes
    // with the model's draws.
    if (m_animated && m_animated->lit) {
        for (std::size_t row = 0; row < graphics::ModelLighting::kRows; ++row) {
            const float* value = m_animated->lighting.rows[row];
            model->lighting.rows[row] = {value[0], value[1], value[2], value[3]};
        }
        model->lighting.set = true;
    }
    graphics::ModelViewPlacement placement;
    placement.world = world;
    std::copy(std::begin(highlight.colour), std::end(highlight.colour), placement.highlightColour);
    placement.highlightWidth = highlight.width;
    placement.highlightSilhouette = highlight.silhouette;
    placement.queries = queries;
    graphics::SubmitModelToView(*model, placement, tables, renderer, list, registry);
}

void ClientPlayer::SetDrawQueries(shared_ptr<graphics::OcclusionQueryBatch> queries)
{
    m_drawQueries = std::move(queries);
}

render::GpuQuerySet* ClientPlayer::DrawQueries() { return m_drawQueries ? &m_drawQueries->m_queries : nullptr; }

game::NpcHighlight::Subject ClientNpc::HighlightSubject()
{
    m_highlight.SetForced(IsShownAsImportant());
    game::NpcHighlight::Subject subject;
    subject.definition = m_definition ? &m_definition->highlight : nullptr;
    subject.hasWorld = static_cast<bool>(GetOwnerWorld());
    subject.hasModel = m_model.IsHeld();
    subject.combatLevel = m_definition ? m_definition->combatLevel : 0;
    return subject;
}

void ClientNpc::ProximityHighlight(std::uint32_t key, bool force, std::int32_t scale)
{
    const EntityHighlightFrame frame = HighlightFrameOf(m_host);
    if (frame.context)
        m_highlight.Request(key, force, static_cast<float>(scale), *frame.context, HighlightSubject());
}

void ClientNpc::UpdateHighlight(const EntityHighlightFrame& frame)
{
    if (!frame.context || !GetOwnerWorld() || !m_model.IsHeld())
        return;
    m_highlight.Update(frame.tick, *frame.context, frame.seconds, m_highlightBlock);
    if (m_highlightBlock.colour[3] > 0.0f && !m_highlightLogged) {
        m_highlightLogged = true;
        core::Logger::Get().Write("npc " + std::to_string(GetIndex()) + " highlighted in category " +
                                      std::to_string(m_highlight.GetCategory()) +
                                      (m_highlightBlock.width > 0.0f ? " (outline)" : " (silhouette)"),
                                  kLogInfo);
    }
}

namespace {

// A player's relation is evaluated against the player list's local player.
game::RelationContext PlayerRelationContext(ShellHost* host)
{
    game::RelationContext context;
    context.levelCheck = game::HighlightCategories::Live().attackableLevelRule;
    game::PlayerList* players = host ? PlayerListOf(*host) : nullptr;
    const shared_ptr<game::Player> local = players ? players->Find(LocalPlayerIndexOf(*host)) : shared_ptr<game::Player>();
    if (local) {
        context.hasLocalPlayer = true;
        context.localTeam = local->team;
        context.localCombatLevel = local->combatLevel;
    }
    return context;
}

game::RelationSubject PlayerRelationSubject(const game::Player& player)
{
    return {player.team, player.combatLevel, player.groupMember != 0, player.friendMark != 0};
}

}  // namespace

void ClientPlayer::FlashHighlight(std::uint32_t key)
{
    highlight.Flash(key, PlayerRelationContext(m_host), PlayerRelationSubject(*this));
}

void ClientPlayer::HoverHighlight(std::uint32_t key)
{
    highlight.Hover(key, PlayerRelationContext(m_host), PlayerRelationSubject(*this));
}

void ClientPlayer::UpdateHighlight(const EntityHighlightFrame& frame, bool isLocal)
{
    if (frame.context && GetOwnerWorld() && m_model.IsHeld())
        game::UpdatePlayerHighlight(highlight, isLocal, game::HighlightCategories::Live(), *frame.context, frame.seconds,
                                    frame.tick, m_highlightBlock);
}

const kor::shared_ptr<game::NpcIconHolder>& ClientNpc::GetIconHolder()
{
    if (!m_iconHolder && m_definition && m_definition->markerSprite != -1) {
        m_iconHolder = kor::MakeShared<game::NpcIconHolder>();
        m_iconHolder->iconId = m_definition->markerSprite;
    }
    return m_iconHolder;
}

bool ClientNpc::BuildModel(const std::function<const LoadResult&(std::int32_t, util::AsyncModel&)>& build)
{
    if (!m_definition || m_definitionId < 0 || !build)
        return m_model.IsHeld();
    const std::int32_t id = m_definitionId;
    m_model.Build([&build, id](util::AsyncModel& slot) -> const LoadResult& { return build(id, slot); });
    m_model.RefreshBounds(GetNode());
    return m_model.IsHeld();
}

bool ClientPlayer::BuildModel(const config::ModelBuildContext& context)
{
    if (!appearance)
        return m_model.IsHeld();
    if (appearance->GetLastChange() != m_builtChange || appearance->GetLookVersion() != m_builtLook) {
        m_model.Reset();
        m_builtChange = appearance->GetLastChange();
        m_builtLook = appearance->GetLookVersion();
    }
    game::PlayerAppearance& look = *appearance;
    m_model.Build([&look, &context](util::AsyncModel& slot) -> const LoadResult& {
        return look.BuildModel(context, slot);
    });
    m_model.RefreshBounds(GetNode());
    return m_model.IsHeld();
}

float ClientPlayer::GetFacingAngle() const
{
    return GetNode() ? game::MovementYaw(GetNode()->localRotation) : 0.0f;
}

void ClientPlayer::StartSequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, bool, std::int32_t cycle,
                                 std::int32_t generation, bool)
{
    const std::int32_t variants[4] = {ids[0], ids[1], ids[2], ids[3]};
    SetMovementOverrides(variants, delay, true, 0, cycle, generation, false);
}

std::pair<math::Vector3, math::Vector3> ClientPlayer::GetWorldBounds() const
{
    const game::CoordFine at = GetCurrentPosition();
    return {{at.x - 256.0f, at.y, at.z - 256.0f}, {at.x + 256.0f, at.y + 200.0f, at.z + 256.0f}};
}

game::EntityAttachments ViewAttachments(const game::UpdatedEntity& entity, std::vector<game::AttachmentEntry2>& storage)
{
    storage.clear();
    if (entity.attachments) {
        for (const auto& [slot, point] : entity.attachments->GetSlots())
            storage.push_back({static_cast<std::uint64_t>(static_cast<std::uint32_t>(slot)), nullptr});
    }
    game::EntityAttachments view;
    view.first = storage;
    return view;
}

void MovementAnimationLog::Note(const std::string& who, game::PathingEntity& entity, const EntityAnimatedModel* animated)
{
    if (!animated || !animated->IsPoseEvaluated())
        return;
    // An action sent in a sequence group shows once the group lets it begin.
    const std::int32_t group = entity.GetAnimator().GetStartedActionGroup();
    if (group != 0 && m_logged.insert(who + ":action").second) {
        core::Logger::Get().Write(who + " plays action sequence " + std::to_string(entity.GetAnimator().GetActionCurrentId()) +
                                      " of sequence group " + std::to_string(group) + " through its animation controller",
                                  kLogInfo);
    }
    const config::MovementAnimType* set = entity.GetMovementSet();
    if (!set)
        return;
    const std::int32_t playing = entity.GetAnimator().GetBaseCurrentId();
    const char* kind = MovementSequenceKind(*set, playing);
    if (playing == -1 || !m_logged.insert(who + ":" + kind).second)
        return;
    core::Logger::Get().Write(who + " plays " + kind + " sequence " + std::to_string(playing) + " of movement set " +
                                  std::to_string(entity.GetMovementSetId()) + " through its animation controller",
                              kLogInfo);
}

std::string DescribeRoute(const game::Npc& npc)
{
    const game::CoordFine at = npc.GetCurrentPosition();
    std::string line = "npc " + std::to_string(npc.GetIndex()) + " level " + std::to_string(at.level) + " at (" +
                       std::to_string(static_cast<std::int32_t>(at.x)) + ", " +
                       std::to_string(static_cast<std::int32_t>(at.z)) + "), route:";
    const game::RouteFollowerBase& route = npc.GetFollower();
    if (route.GetCount() == 0)
        line += " none";
    for (std::uint64_t i = 0; i < route.GetCount(); ++i) {
        const game::RouteStep& step = route.GetStep(i);
        line += " (" + std::to_string(static_cast<std::int32_t>(step.position.x)) + ", " +
                std::to_string(static_cast<std::int32_t>(step.position.z)) + ")";
    }
    return line;
}

std::int16_t NpcStackPriority(const std::optional<game::NpcDefinitionInfo>& definition,
                              std::optional<std::int8_t> priorityOverride, std::int32_t size, std::int32_t optionMode,
                              const NpcStackWeights& weights)
{
    if (!definition)
        return -1;
    std::int64_t priority = weights.marked ? 0x800 : 0;
    priority += weights.stackedHidden ? 0 : 1;
    priority += weights.barStarted ? 2 : 0;
    if (size < 5)
        priority += 4 * (5 - std::int64_t{size});
    if (optionMode == 0)
        priority += definition->optionPriorityFlag ? 0x40 : 0x80;
    else if (optionMode == 1)
        priority += definition->optionPriorityFlag ? 0x20 : 0x40;
    if (definition->priorityFlag)
        priority += 0x400;
    else if (!definition->noPriorityValue)
        priority += 0x100 + std::int64_t{priorityOverride.value_or(definition->priorityValue)};
    priority += weights.target ? 0x7ff : 0;
    priority += 1;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(priority, -32768, 32767));
}

bool HasStartedBar(const game::OverheadMarkers* markers, std::int32_t cycle)
{
    if (!markers || markers->GetTracks().empty() || markers->GetTracks().front().empty())
        return false;
    return markers->GetTracks().front().front().startTick <= cycle;
}

std::int16_t PlayerStackPriority(const game::Player& player, bool ownAppearance)
{
    game::DrawPriorityInputs inputs;
    inputs.size = player.GetSize();
    inputs.stackedHidden = player.stackedHidden;
    inputs.ownAppearance = ownAppearance;
    return game::PlayerDrawPriority(inputs, {});
}

math::Vector3 EntityStackSlot::GetWorldPosition() const
{
    const game::CoordFine at = m_entity.GetCurrentPosition();
    return {at.x, at.y, at.z};
}

bool EntityStackSlot::HasRouteAhead() const
{
    const game::RouteFollowerBase& route = m_entity.GetFollower();
    if (route.GetCount() == 0)
        return false;
    const game::CoordFine last = route.GetNewestStep().position;
    const game::CoordFine at = m_entity.GetCurrentPosition();
    return last.level != at.level || last.x != at.x || last.z != at.z;
}

}  // namespace kor
