#include "sk2client/services/ProgramModelSources.h"

#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/ItemModels.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "game/forgeline5/config/NpcModels.h"
#include "game/forgeline5/config/NpcType.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/FramePlayer.h"
#include "sk2client/services/ProgramModelAnimation.h"

namespace kor {
namespace {

constexpr std::int32_t kNpcType = 9;
constexpr std::int32_t kItemType = 10;
constexpr std::int32_t kPalettesFile = 3;

template <class List>
List* LoadedList(config::DefinitionManager* manager, std::int32_t type)
{
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
        return nullptr;
    return dynamic_cast<List*>(manager->GetList(type));
}

const LoadResult& MissingAnswer(const LoadResult* status)
{
    return status && status->IsFailed() ? LoadResult::Failed() : LoadResult::Pending();
}

}  // namespace

ProgramModelSources::ProgramModelSources(std::function<config::DefinitionManager*()> manager,
                                         const config::ModelBuildContext* context,
                                         const config::VariableProvider* variables,
                                         game::SequenceSource* sequences)
    : m_manager(std::move(manager)), m_context(context), m_variables(variables), m_sequences(sequences)
{
}

shared_ptr<ui::ModelAnimationRequest> ProgramModelSources::RequestAnimation(std::int32_t animationId,
                                                                            ui::FrameSoundHandler)
{
    if (!m_sequences || animationId < 0)
        return {};
    return MakeShared<ProgramAnimationRequest>(*m_sequences, animationId);
}

ProgramModelSources::~ProgramModelSources() = default;

bool ProgramModelSources::IsRenderReady() const { return m_context && config::IsReadyToBuild(*m_context); }

std::uint64_t ProgramModelSources::GetAnimationTick() const
{
    return game::AnimationClock::Get().now / game::FramePlayer::kNsPerFrame;
}

const LoadResult& ProgramModelSources::FetchModelFile(std::int32_t modelId)
{
    if (!m_context || !m_context->content)
        return LoadResult::Pending();
    return m_context->content->Ensure(modelId);
}

const LoadResult& ProgramModelSources::BuildItem(std::int32_t itemId, std::int64_t amount, bool, util::AsyncModel& build,
                                                 std::int32_t& variantId)
{
    // No local player yet: items are built without an appearance either way.
    auto* items = LoadedList<config::ItemTypeList>(m_manager(), kItemType);
    if (!items || !m_context)
        return LoadResult::Pending();
    const LoadResult* status = nullptr;
    const shared_ptr<config::ItemType>& item = items->Get(itemId, &status);
    if (!item || (status && !status->IsReady()))
        return MissingAnswer(status);
    const config::ItemType* variant = item->GetStackVariant(amount);
    if (!variant)
        return LoadResult::Pending();
    variantId = variant->GetId();
    return config::BuildItemModel(*variant, *m_context, build);
}

const LoadResult& ProgramModelSources::BuildNpc(bool head, std::int32_t npcId, util::AsyncModel& build,
                                                const config::CustomModel* custom)
{
    config::DefinitionManager* manager = m_manager();
    auto* npcs = LoadedList<config::NpcTypeList>(manager, kNpcType);
    if (!npcs || !m_context)
        return LoadResult::Pending();
    const LoadResult* status = nullptr;
    const shared_ptr<config::NpcType>& npc = npcs->Get(npcId, &status);
    if (!npc || (status && !status->IsReady()))
        return MissingAnswer(status);
    config::ManagerDefinitionSource source(*manager);
    config::NpcModelInputs inputs;
    inputs.custom = custom;
    inputs.provider = m_variables;
    inputs.source = &source;
    inputs.palettes = dynamic_cast<const config::GameplayDefaults*>(manager->GetDefaultsRecord(kPalettesFile));
    return head ? config::BuildNpcHeadModel(*npc, *m_context, build, inputs)
                : config::BuildShownNpcBodyModel(*npc, *m_context, build, inputs);
}

}  // namespace kor
