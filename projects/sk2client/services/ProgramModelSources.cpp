/*
 * Answers requests for item, NPC and player models: the definition or entity is looked up, then
 * built into a slot, and the load result says how far that got. Items and NPCs take their
 * definitions from the manager's loaded lists and build into the caller's slot. Players come from
 * the player list, wrapped in objects that keep body and head slots between calls. Manager, player
 * list and build context can each be absent, so they are checked first and mostly answered with
 * pending or null.
 */
#include "sk2client/services/ProgramModelSources.h"

#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/ItemModels.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "game/forgeline5/config/NpcModels.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/FramePlayer.h"
#include "sk2client/services/ProgramModelAnimation.h"

namespace kor {
namespace {

constexpr std::int32_t kNpcType = 9;
constexpr std::int32_t kItemType = 10;
constexpr std::int32_t kPalettesFile = 3;

// Null covers three cases that the callers treat alike: no manager, a manager that is not loaded,
// and a list under that type which is not a List.
template <class List>
List* LoadedList(config::DefinitionManager* manager, std::int32_t type)
{
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
        return nullptr;
    return dynamic_cast<List*>(manager->GetList(type));
}

// Only a reported failure is passed on as Failed. A null status counts as pending, and so does a
// ready one whose definition is null.
const LoadResult& MissingAnswer(const LoadResult* status)
{
    return status && status->IsFailed() ? LoadResult::Failed() : LoadResult::Pending();
}

}  // namespace

// A player entity as the model components see it: its name, and the models its appearance object
// builds with the build context (pending without either). Sequence overrides other than the clear
// need the sequence definitions, which the program's model sources do not hold: they are kept off.
class ProgramModelSources::EntityModelPlayer final : public ui::ModelPlayer {
public:
    explicit EntityModelPlayer(const config::ModelBuildContext* context) : m_context(context) {}

    // A different entity starts from empty models.
    void Point(game::Player* player)
    {
        // The slots hold builds of the previous entity, so they are emptied with the change;
        // pointing at the same entity again keeps what was built so far.
        if (player != m_player) {
            m_player = player;
            m_body.Reset();
            m_head.Reset();
        }
    }
    // m_player is null until Point is called. ModelPlayerOf does that before it hands the object
    // out, so the methods here read it unchecked.
    std::string_view GetDisplayName() const override { return m_player->name; }
    Built BuildBody() override { return Build(false, m_body); }
    Built BuildHead() override { return Build(true, m_head); }
    void ApplySequenceOverrides(std::int32_t sequenceId) override
    {
        if (sequenceId == -1 && m_player->appearance)
            m_player->appearance->ClearSequenceOverrides();
    }
    std::int64_t GetChangeCounter() const override
    {
        return m_player->appearance ? m_player->appearance->GetLastChange() : 0;
    }
    const LoadResult& BuildHeadInto(util::AsyncModel& build) override
    {
        if (!m_player->appearance || !m_context)
            return LoadResult::Pending();
        // Builds into the caller's slot, leaving m_head and what it holds alone.
        return m_player->appearance->BuildHeadModel(*m_context, build);
    }

private:
    Built Build(bool head, util::AsyncModel& slot)
    {
        Built built;
        game::PlayerAppearance* appearance = m_player->appearance.Get();
        if (!appearance || !m_context)
            return built;
        built.result = head ? &appearance->BuildHeadModel(*m_context, slot) : &appearance->BuildModel(*m_context, slot);
        built.model = slot.resource;
        // Finished needs both a ready result and a model in the slot; whatever the slot holds is
        // passed on above either way.
        built.finished = built.result->IsReady() && slot.resource;
        built.modelChangeCounter = static_cast<std::int32_t>(appearance->GetLastChange());
        return built;
    }

    const config::ModelBuildContext* m_context;
    game::Player* m_player = nullptr;
    util::AsyncModel m_body;
    util::AsyncModel m_head;
};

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

// Defined here, where EntityModelPlayer is complete: the map's unique_ptrs need the full type to
// delete their objects.
ProgramModelSources::~ProgramModelSources() = default;

std::int32_t ProgramModelSources::GetLocalPlayerIndex() const
{
    return m_players.localIndex ? m_players.localIndex() : -1;
}

ui::ModelPlayer* ProgramModelSources::ModelPlayerOf(std::int32_t index, bool extra, game::Player* entity)
{
    // Entities in view and extra ones are held apart at the same index: (5, false) and (5, true)
    // are two entries, each with its own slots.
    const auto key = std::make_pair(index, extra);
    if (!entity) {
        // This destroys the model player and its slots, so a pointer handed out earlier for this
        // key is no longer valid.
        m_modelPlayers.erase(key);
        return nullptr;
    }
    std::unique_ptr<EntityModelPlayer>& held = m_modelPlayers[key];
    if (!held)
        held = std::make_unique<EntityModelPlayer>(m_context);
    held->Point(entity);
    return held.get();
}

ui::ModelPlayer* ProgramModelSources::GetLocalPlayer()
{
    const std::int32_t index = GetLocalPlayerIndex();
    game::PlayerList* list = m_players.list ? m_players.list() : nullptr;
    if (!list || index == -1)
        return nullptr;
    // The extra entity wins over the one in view; false asks for an existing one without making
    // it.
    if (const shared_ptr<game::Player> extra = list->GetOrCreate(index, false))
        return ModelPlayerOf(index, true, extra.Get());
    return GetPlayer(index);
}

ui::ModelPlayer* ProgramModelSources::GetPlayer(std::int32_t index)
{
    game::PlayerList* list = m_players.list ? m_players.list() : nullptr;
    // Without a list or an entity the null is still passed on, so that the entry kept for this
    // index is dropped.
    return ModelPlayerOf(index, false, list ? list->Find(index).Get() : nullptr);
}

ui::ModelPlayer* ProgramModelSources::GetOrCreatePlayer(std::int32_t index)
{
    game::PlayerList* list = m_players.list ? m_players.list() : nullptr;
    return ModelPlayerOf(index, true, list ? list->GetOrCreate(index, true).Get() : nullptr);
}

bool ProgramModelSources::IsRenderReady() const { return m_context && config::IsReadyToBuild(*m_context); }

std::uint64_t ProgramModelSources::GetAnimationTick() const
{
    // Counts whole frames and drops the remainder: at 20 ms a frame, a clock at 50 ms gives 2.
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
    // Written before the build, so the caller learns the variant even while its model is pending;
    // the earlier returns leave the caller's value as it was.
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
    // The inputs point at this local source, so they are good for this call only. The manager
    // cannot be null here, because LoadedList found a list in it.
    config::ManagerDefinitionSource source(*manager);
    config::NpcModelInputs inputs;
    inputs.custom = custom;
    inputs.provider = m_variables;
    inputs.source = &source;
    // The cast gives null when the record is absent or of another type, and the inputs then carry
    // no palettes.
    inputs.palettes = dynamic_cast<const config::GameplayDefaults*>(manager->GetDefaultsRecord(kPalettesFile));
    return head ? config::BuildNpcHeadModel(*npc, *m_context, build, inputs)
                : config::BuildShownNpcBodyModel(*npc, *m_context, build, inputs);
}

}  // namespace kor
