/*
 * Supplies spot animations with their effect definitions, animation sequences, models and roof
 * queries from parts that the shell host holds. A lookup goes from the host to the definition
 * manager, then to one config list, and ends in a load result that callers poll until it is no
 * longer Pending. Building a model starts with such a lookup, then takes the interface manager's
 * build context and ends in a private copy. The model later comes back through the submit call to
 * be drawn. Host and world are held by reference, so both must outlive the services.
 */
#include "sk2client/services/ClientSpotAnimServices.h"

#include "content/assets/AssetWorkerPool.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelViewSubmit.h"
#include "sk2client/services/AssetJobsPart.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {
namespace {

// These numbers pick the list that LoadedDefinitionList returns, and each must agree with the type
// asked of that list. If 12 gave a list that is not a SeqTypeList, the cast in the sequence finder
// would yield null and every sequence would stay Pending.
constexpr std::int32_t kSequenceConfigType = 12;
constexpr std::int32_t kEffectAnimConfigType = 13;

// Null covers three cases alike: no manager part, no manager in it, or a manager that has not
// reached kLoaded. Callers turn null into Pending, so the caller can simply ask again.
config::DefinitionList* LoadedDefinitionList(ShellHost& host, std::int32_t configType)
{
    auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part ? part->GetManager() : nullptr;
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
        return nullptr;
    return manager->GetList(configType);
}

// Ready with the definition; Pending while the list loads; Failed when there is none.
template <class Definition>
const LoadResult& LookUp(const shared_ptr<Definition>& found, const LoadResult* status, shared_ptr<Definition>& out)
{
    // The status is tested before the pointer, so an entry still on its way is reported as such
    // and not as Failed. A null status counts as nothing to report, and the pointer alone decides.
    if (status && !status->IsReady())
        return *status;
    if (!found)
        return LoadResult::Failed();
    // The caller's pointer is written on this path only; after Pending or Failed it still holds
    // what it held before.
    out = found;
    return LoadResult::Ready();
}

}  // namespace

// Both lambdas capture the host by reference and look its parts up on every call. The source can
// therefore be made before those parts exist, but must not be used after the host is gone.
game::ContentSequenceSource MakeProgramSequenceSource(ShellHost& host)
{
    game::ContentSequenceSource::Finder finder = [&host](std::int32_t id,
                                                         shared_ptr<config::SeqType>& out) -> const LoadResult& {
        auto* list = dynamic_cast<config::SeqTypeList*>(LoadedDefinitionList(host, kSequenceConfigType));
        // A missing list and a list of another type both end here, since dynamic_cast gives null
        // for either.
        if (!list)
            return LoadResult::Pending();
        const LoadResult* status = nullptr;
        // Get runs as its own statement, so status is filled in before LookUp receives it.
        const shared_ptr<config::SeqType>& found = list->Get(id, &status);
        return LookUp(found, status, out);
    };
    // Null tells the source that there is no worker pool part at the moment.
    game::ContentSequenceSource::PoolGetter pool = [&host]() -> AssetWorkerPool* {
        auto* jobs = host.PartAs<AssetJobsPart>(ClientPart::AssetWorkerPool);
        return jobs ? &jobs->GetPool() : nullptr;
    };
    return game::ContentSequenceSource(std::move(finder), std::move(pool));
}

// The attachment owner is kept as a bare pointer, not copied, so its text must stay valid as long
// as this object. A string literal, like the default argument, meets that.
ClientSpotAnimServices::ClientSpotAnimServices(ShellHost& host, ClientEffectEnvironment& world, std::string kind,
                                               const char* attachmentOwner)
    : m_host(host), m_world(world), m_sequences(MakeProgramSequenceSource(host)), m_kind(std::move(kind)),
      m_attachmentOwner(attachmentOwner)
{
}

const LoadResult& FindEffectAnimType(ShellHost& host, std::int32_t id, shared_ptr<config::EffectAnimType>& effect)
{
    config::DefinitionList* list = LoadedDefinitionList(host, kEffectAnimConfigType);
    auto* policy = list ? list->GetPolicyOf<config::EffectAnimType>() : nullptr;
    if (!policy)
        return LoadResult::Pending();
    // This test follows the list check, so a negative id is Pending while the list is unavailable
    // and turns Failed only once it is there.
    if (id < 0)
        return LoadResult::Failed();
    const LoadResult* status = nullptr;
    return LookUp(policy->Get(id, &status), status, effect);
}

// Copies the needed fields out, so the caller does not have to hold the definition. info stays
// untouched unless the result is Ready.
const LoadResult& ClientSpotAnimServices::FindEffectAnim(std::int32_t id, game::EffectAnimInfo& info)
{
    shared_ptr<config::EffectAnimType> effect;
    const LoadResult& found = FindEffect(id, effect);
    if (!found.IsReady())
        return found;
    info.sequenceId = effect->sequenceId;
    info.loops = effect->flagK;
    info.rotation = effect->rotation;
    info.castsShadow = effect->flagV;
    info.groundMode = effect->mode;
    return found;
}

const LoadResult& ClientSpotAnimServices::FindEffect(std::int32_t id, shared_ptr<config::EffectAnimType>& effect)
{
    return FindEffectAnimType(m_host, id, effect);
}

// Can be called again after Pending: each step returns early and keeps nothing half built. model
// is assigned only once the copy exists, so a result other than Ready leaves the caller's pointer
// as it was.
const LoadResult& ClientSpotAnimServices::BuildModel(std::int32_t id, shared_ptr<game::AnimatedModel>& model)
{
    shared_ptr<config::EffectAnimType> effect;
    const LoadResult& found = FindEffect(id, effect);
    if (!found.IsReady())
        return found;
    auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
    const config::ModelBuildContext* context = interfaces ? interfaces->GetModelBuildContext() : nullptr;
    if (!context)
        return LoadResult::Pending();
    // Starts as Pending so that a null model with an untouched status means "ask again" and not a
    // failure.
    const LoadResult* status = &LoadResult::Pending();
    const shared_ptr<graphics::AssetModel> built = config::BuildEffectModel(*effect, *context, status);
    // A null model with a Ready status becomes Failed, because Ready promises the caller a usable
    // model.
    if (!built)
        return status->IsReady() ? LoadResult::Failed() : *status;
    // The list's cached model is shared: each spot animation poses and places its own instance.
    shared_ptr<EntityAnimatedModel> animated = MakeShared<EntityAnimatedModel>();
    animated->SetModel(built->Copy(true));
    if (!animated->GetModel())
        return LoadResult::Failed();
    // The model's effect attachments carry particle systems of the renderer's manager.
    animated->SetParticleManager(ParticleManagerOf(m_host), m_attachmentOwner);
    model = animated;
    // insert reports true only the first time an id enters the set, so building effect 40 three
    // times through this object logs one line.
    if (m_builtLogged.insert(id).second)
        core::Logger::Get().Write(m_kind + ": effect " + std::to_string(id) + " model built (model " +
                                      std::to_string(effect->modelId) + ", sequence " +
                                      std::to_string(effect->sequenceId) + ")",
                                  kLogInfo);
    return LoadResult::Ready();
}

// Draws only models of the type BuildModel creates. Another AnimatedModel type, or one without a
// model set, is skipped silently.
void ClientSpotAnimServices::SubmitModel(game::AnimatedModel& model, const math::Matrix4& world,
                                         graphics::BucketTable* tables, graphics::Renderer& renderer,
                                         const graphics::RenderList& list, graphics::EffectRegistry& registry)
{
    auto* animated = dynamic_cast<EntityAnimatedModel*>(&model);
    graphics::Model* shown = animated ? animated->GetModel() : nullptr;
    if (!shown)
        return;
    graphics::ModelViewPlacement placement;
    placement.world = world;
    const graphics::ModelViewSubmitCounts counts =
        graphics::SubmitModelToView(*shown, placement, tables, renderer, list, registry);
    // A submit that adds no entries leaves the flag clear, so the line is logged at the first call
    // that really puts something in the view.
    if (counts.entries > 0 && !m_drawLogged) {
        m_drawLogged = true;
        core::Logger::Get().Write(m_kind + ": the game view draws a " + m_kind + "'s model", kLogInfo);
    }
}

// This and the roof queries below pass straight to the world environment and cache nothing, so
// answers follow its current state.
std::int32_t ClientSpotAnimServices::FindRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    return m_world.FindRoofLevelBelow(level, tileX, tileZ);
}

bool ClientSpotAnimServices::IsRoofSearchOn() { return m_world.IsRoofSearchOn(); }

std::int32_t ClientSpotAnimServices::GetVisibleLevelLimit() { return m_world.GetVisibleLevelLimit(); }

bool ClientSpotAnimServices::IsInRoofArea(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    return m_world.IsInRoofArea(level, tileX, tileZ);
}

}  // namespace kor
