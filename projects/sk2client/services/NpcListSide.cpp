/*
 * Steps the client's NPCs each tick, binds their loaded definitions, builds their models and logs
 * the outcome. The list part owns a host and a game list that calls back into it for the cycle,
 * the local player and new NPC objects. Server updates reach the same list through the attached
 * handler, which decodes straight into it. Definitions and model sources are fetched from the
 * shell on each pass, so an NPC that arrives before they are ready is tried again later. A tick
 * sets the host's cycle first, and binds definitions before building models.
 */
#include "sk2client/services/NpcListSide.h"

#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ProgramModelSources.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/NpcUpdate.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "graphics/animation/SequenceGroupRegistry.h"
#include "ui/components/models/ModelSources.h"

#include <limits>
#include <set>
#include <string>

namespace kor {
namespace {

constexpr std::int32_t kNpcUpdateMessage = 104;
constexpr std::uint64_t kRouteLogIntervalMs = 1000;
// The definition manager's NPC type list.
constexpr std::int32_t kNpcDefinitionList = 9;

}  // namespace

// Flattens a loaded definition into the plain values an NPC is bound with. It looks at one
// definition only; ShowNpcDefinition afterwards overrides the fields that must come from the base
// definition.
game::NpcDefinitionInfo NpcDefinitionInfoOf(const config::NpcType& type)
{
    game::NpcDefinitionInfo info;
    info.size = type.size;
    info.combatLevel = type.combatLevel;
    info.name = type.name;
    // The counts come from the "from" lists, while the indexes beside them come from the separate
    // slot lists.
    info.recolourCount = static_cast<std::int32_t>(type.recolourFrom.size());
    info.recolourIndexes = type.recolourSlots;
    info.retextureCount = static_cast<std::int32_t>(type.retextureFrom.size());
    info.retextureIndexes = type.retextureSlots;
    info.headIconSets = type.iconIds;
    info.headIconIndexes = type.iconIndexes;
    info.markerSprite = type.overheadSprite;
    info.overheadHeight = type.overheadHeight;
    info.priorityFlag = type.priorityFlag;
    info.noPriorityValue = type.noPriorityValue;
    info.priorityValue = static_cast<std::int8_t>(type.priorityValue);
    info.optionPriorityFlag = type.flagD;
    info.minimapDot = type.minimapDot;
    info.minimapSecondFlag = type.interactable;
    info.mapElement = type.mapElement;
    info.hasAmbientSounds = type.hasSounds;
    info.ambientSounds.ids = {type.idleSound, type.soundB, type.soundC, type.soundD};
    info.ambientSounds.volume = type.soundParam;
    // Both ranges are scaled by 512, so a range of 5 becomes 2560. soundRange2 gives the inner
    // radius and soundRange the outer one.
    info.ambientSounds.innerRadius = type.soundRange2 * 512;
    info.ambientSounds.outerRadius = type.soundRange * 512;
    info.highlight.category = type.cursorKind;
    info.highlight.attackOption = type.attackOption;
    info.highlight.firstOption = type.firstOption;
    info.highlight.examineOption = type.examineOption;
    info.highlight.levelCompared = type.levelComparison == 1;
    info.turnRate = type.turnSpeed;
    info.smoothMovement = type.standardRoute;
    return info;
}

// Brings one NPC in line with the definition its base resolves to, and reports what happened.
// Calling it again with nothing changed leaves the binding alone and returns Unchanged, so it can
// run on every pass. The base must be loaded; shown may be null, and hidden then tells a
// deliberate "show nothing" from a definition that is still to come.
NpcShowing ShowNpcDefinition(ClientNpc& npc, const config::NpcType& base, const shared_ptr<config::NpcType>& shown,
                             bool hidden, const config::VariableProvider* variables, config::DefinitionSource* source)
{
    if (!shown) {
        // A transform that is not available yet leaves the NPC as it was, including any earlier
        // binding, and the caller tries again.
        if (!hidden)
            return NpcShowing::Waiting;
        if (npc.IsDefinitionBound())
            npc.UnbindDefinition();
        // Replaces the state left from the last binding, so the next shown definition is compared
        // with this extreme value and not with a stale state.
        npc.SetTransformState(std::numeric_limits<std::int32_t>::max());
        return NpcShowing::Hidden;
    }
    bool stateMoved = false;
    if (source) {
        // Starts from the stored state, so writing it back is harmless if HasStateChanged leaves
        // its output argument alone.
        std::int32_t state = npc.GetTransformState();
        stateMoved = shown->HasStateChanged(variables, *source, npc.GetTransformState(), state);
        npc.SetTransformState(state);
    }
    if (npc.IsDefinitionBound()) {
        // The same definition id is not enough: a moved state also forces a new binding. The old
        // binding is released before the new one is made.
        if (npc.GetShownDefinitionId() == shown->GetId() && !stateMoved)
            return NpcShowing::Unchanged;
        npc.UnbindDefinition();
    }
    game::NpcDefinitionInfo info = NpcDefinitionInfoOf(*shown);
    // A shown definition without an overhead sprite (-1) takes the base's. With 7 on the base, -1
    // becomes 7, while a shown 3 stays 3.
    if (info.markerSprite == -1)
        info.markerSprite = base.overheadSprite;
    // Combat level, turning and route smoothness stay those of the base whatever the transform
    // shows; size and movement set below follow the shown definition.
    info.combatLevel = base.combatLevel;
    info.turnRate = base.turnSpeed;
    info.smoothMovement = base.standardRoute;
    npc.BindDefinition(std::move(info), shown->GetId());
    npc.SetSize(shown->size);
    npc.SetMovementSetId(shown->renderSet);
    return NpcShowing::Bound;
}

// Answers false in one case only: the base has transforms and none resolves at the moment. A null
// base or one without transforms counts as showing.
bool ShowsDefinitionNow(const config::NpcType* base, const config::VariableProvider* variables,
                        config::DefinitionSource& source)
{
    if (!base || base->transforms.empty())
        return true;
    bool hidden = false;
    return static_cast<bool>(base->ResolveTransform(hidden, variables, source));
}

namespace {

// The definition manager's NPC list once loaded (null before) and the variables transforms read.
struct NpcDefinitions {
    // Can be set while types is still null, since the manager exists before it has finished
    // loading. A non-null types implies a non-null manager, so callers test types alone.
    config::DefinitionManager* manager = nullptr;
    config::NpcTypeList* types = nullptr;
    const config::VariableProvider* variables = nullptr;
};

// Each lookup depends on the one before and falls to null when a part is absent. Nothing is
// cached, so callers see the manager's present state. The variables come by a separate path,
// through the interface manager's model sources, and may be null even when the types are there.
NpcDefinitions NpcDefinitionsOf(ShellHost& shell)
{
    NpcDefinitions found;
    auto* part = shell.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    found.manager = part ? part->GetManager() : nullptr;
    // The list is asked for only in the loaded state, and the cast gives null if the list has
    // another type.
    found.types = found.manager && found.manager->GetState() == config::DefinitionManager::kLoaded
                      ? dynamic_cast<config::NpcTypeList*>(found.manager->GetList(kNpcDefinitionList))
                      : nullptr;
    auto* interfaces = shell.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
    const auto* sources = interfaces ? dynamic_cast<ProgramModelSources*>(interfaces->GetModelSources()) : nullptr;
    found.variables = sources ? sources->GetVariables() : nullptr;
    return found;
}

// The client's side of the NPC list: new NPCs are moving entities in the current world, stepped on
// the scene manager's cycle, placed around the player list's local player (a message that brings
// new NPCs stops there, logged, while there is none) and facing its players. The client has no
// hint markers or scripted camera yet: the rest answers as an empty world does.
class ClientNpcHost final : public game::NpcListHost {
public:
    explicit ClientNpcHost(ShellHost& shell) : m_shell(shell), m_context(shell) {}

    std::int32_t GetCycle() const override { return m_cycle; }
    std::int32_t GetSequenceGeneration() const override
    {
        return static_cast<std::int32_t>(game::SequenceGroupRegistry::Get().counter);
    }
    std::optional<std::pair<game::NpcPosition, std::int32_t>> GetLocalPlayer() const override
    {
        game::PlayerList* players = PlayerListOf(m_shell);
        const shared_ptr<game::Player> local = players ? players->Find(LocalPlayerIndexOf(m_shell)) : shared_ptr<game::Player>();
        if (!local)
            return std::nullopt;
        // The end of the queued walk is preferred to the present position. With steps queued to a
        // further tile, NPCs are placed around that tile; with none queued, around where the
        // player stands.
        const std::optional<game::CoordFine> queued = local->GetLastQueuedStep();
        return std::make_pair(queued ? *queued : local->GetCurrentPosition(), local->GetSize());
    }
    game::EntityRef GetCurrentTarget() const override { return {}; }
    bool IsHintMarked(std::int32_t) const override { return false; }
    bool IsQuickStart() const override { return false; }
    shared_ptr<game::SceneObject> FindPlayer(std::int32_t index) const override
    {
        game::PlayerList* players = PlayerListOf(m_shell);
        return players ? shared_ptr<game::SceneObject>(players->Find(index)) : shared_ptr<game::SceneObject>();
    }
    // A new NPC's frame sounds ask its base definition's transform first.
    shared_ptr<game::Npc> MakeNpc(std::int32_t index) override
    {
        shared_ptr<ClientNpc> npc = MakeMovingEntity<ClientNpc>(m_context, index);
        if (npc) {
            // The callback holds the shell by reference and not this host, so the shell must
            // outlive the NPC. It looks the definitions up again at each call, because they may
            // load after the NPC was made.
            npc->SetShowsDefinitionNow([&shell = m_shell](std::int32_t id) {
                const NpcDefinitions definitions = NpcDefinitionsOf(shell);
                // With no list loaded or a negative id there is no transform to ask, so the
                // definition counts as showing.
                if (!definitions.types || id < 0)
                    return true;
                config::ManagerDefinitionSource source(*definitions.manager);
                return ShowsDefinitionNow(definitions.types->Get(id).Get(), definitions.variables, source);
            });
        }
        return npc;
    }
    void PlaySpotAnim(std::int32_t, game::Npc&, const game::SpotAnimPlacement&, const game::SpotAnimRequest&) override {}
    void RefreshCameraTargets() override {}

    void SetCycle(std::int32_t cycle) { m_cycle = cycle; }
    const ClientPathingContext& GetContext() const { return m_context; }

private:
    ShellHost& m_shell;
    ClientPathingContext m_context;
    std::int32_t m_cycle = 0;
};

class NpcListPartImpl final : public NpcListPart {
public:
    explicit NpcListPartImpl(ShellHost& shell) : m_shell(shell), m_host(shell) {}

    game::NpcList& GetNpcList() override { return m_list; }
    // No game view draws yet: the per-frame step follows the tick.
    void TickNpcs(std::int32_t cycle) override
    {
        // Set before the list ticks, so that GetCycle answers this tick's cycle to whatever the
        // list asks of its host.
        m_host.SetCycle(cycle);
        m_list.Tick(cycle);
        // The scene walk's per-tick model step, for the NPCs the list holds.
        const EntityHighlightFrame highlight = HighlightFrameOf(&m_shell);
        for (std::int32_t index : m_list.GetLocalIndexes()) {
            if (const shared_ptr<game::Npc> npc = m_list.Find(index)) {
                npc->PrepareModel(cycle);
                // The list holds plain game NPCs, and the highlight belongs to the client's type,
                // so others are passed over.
                if (auto* client = dynamic_cast<ClientNpc*>(npc.Get()))
                    client->UpdateHighlight(highlight);
            }
        }
        // Binding comes before building, so an NPC bound on this tick can start its model at once.
        // PrepareModel has already run above, so a model finished here first gets that call on the
        // next tick.
        m_list.UpdateFrame(cycle);
        BindDefinitions();
        BuildModels();
        LogInView();
        LogFirstRoute();
        LogAnimations();
    }

private:
    // Each NPC in view takes its definition once the definition manager has loaded it, logged once
    // per NPC and definition; one that cannot load is logged once and stays unbound.
    void BindDefinitions()
    {
        const NpcDefinitions definitions = NpcDefinitionsOf(m_shell);
        config::NpcTypeList* types = definitions.types;
        if (!types)
            return;
        const config::VariableProvider* variables = definitions.variables;
        config::ManagerDefinitionSource source(*definitions.manager);
        for (std::int32_t index : m_list.GetLocalIndexes()) {
            // Only a raw pointer is kept, so the list must go on holding the NPC while this pass
            // works on it.
            auto* npc = dynamic_cast<ClientNpc*>(m_list.Find(index).Get());
            if (!npc || npc->GetDefinitionId() < 0)
                continue;
            if (npc->IsDefinitionBound()) {
                // A bound NPC follows its transform and its shown definition's variable state: a
                // new pick or state binds again on this pass.
                const shared_ptr<config::NpcType> base = types->Get(npc->GetDefinitionId());
                // With neither transforms nor a state variable on the base there is nothing to
                // follow, so the bound NPC is skipped.
                if (!base || (base->transforms.empty() && !base->state.HasVariable()))
                    continue;
                bool hidden = false;
                const shared_ptr<config::NpcType> shown = base->ResolveTransform(hidden, variables, source);
                // Bound is returned only for a non-null shown, which makes the dereference in the
                // log call valid. If the NPC turns hidden it is unbound here, and later passes
                // take the path for unbound NPCs.
                if (ShowNpcDefinition(*npc, *base, shown, hidden, variables, &source) == NpcShowing::Bound)
                    LogTransform(index, *npc, *shown);
                continue;
            }
            const LoadResult* status = nullptr;
            const shared_ptr<config::NpcType> type = types->Get(npc->GetDefinitionId(), &status);
            // NPC 12 with definition 340 gives "12:340". The separator keeps pairs such as 1 and
            // 23 apart from 12 and 3, and a new definition on the same index is logged afresh.
            const std::string key = std::to_string(index) + ":" + std::to_string(npc->GetDefinitionId());
            // A definition that is still loading is passed over silently and asked for again next
            // tick; only a failure is logged. The failure uses the same key as the binding message
            // below, so whichever comes first is the only one logged for that pair.
            if (!type || (status && !status->IsReady())) {
                if (status && status->IsFailed() && m_bindingsLogged.insert(key).second)
                    core::Logger::Get().Write("npc " + std::to_string(index) + ": definition " +
                                                  std::to_string(npc->GetDefinitionId()) + " could not be loaded",
                                              kLogWarning);
                continue;
            }
            bool hidden = false;
            const shared_ptr<config::NpcType> shown = type->ResolveTransform(hidden, variables, source);
            if (ShowNpcDefinition(*npc, *type, shown, hidden, variables, &source) != NpcShowing::Bound)
                continue;
            // Logged only when the transform picked another definition. The binding message that
            // follows names the base definition, not the shown one.
            if (shown->GetId() != type->GetId())
                LogTransform(index, *npc, *shown);
            if (m_bindingsLogged.insert(key).second)
                core::Logger::Get().Write("npc " + std::to_string(index) + " bound to definition " +
                                              std::to_string(npc->GetDefinitionId()) + " \"" + type->name + "\" (size " +
                                              std::to_string(type->size) + ", combat level " +
                                              std::to_string(type->combatLevel) + ", " +
                                              std::to_string(type->models.size()) + " body models)",
                                          kLogInfo);
        }
    }

    void LogTransform(std::int32_t index, const ClientNpc& npc, const config::NpcType& shown)
    {
        core::Logger::Get().Write("npc " + std::to_string(index) + ": definition " +
                                      std::to_string(npc.GetDefinitionId()) + " shows definition " +
                                      std::to_string(shown.GetId()) + " \"" + shown.name + "\" (state " +
                                      std::to_string(npc.GetTransformState()) + ")",
                                  kLogInfo);
    }

    // Each bound NPC builds its definition's body through the interface's model sources, one step
    // a tick; the outcome is logged once per NPC and definition.
    void BuildModels()
    {
        auto* interfaces = m_shell.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        ui::ModelSources* sources = interfaces ? interfaces->GetModelSources() : nullptr;
        if (!sources)
            return;
        const auto build = [sources](std::int32_t id, util::AsyncModel& slot) -> const LoadResult& {
            return sources->BuildNpc(false, id, slot, nullptr);
        };
        for (std::int32_t index : m_list.GetLocalIndexes()) {
            auto* npc = dynamic_cast<ClientNpc*>(m_list.Find(index).Get());
            // A held model needs no more work and a failed one is not retried, so either outcome
            // ends the building for that model.
            if (!npc || npc->GetModel().IsHeld() || npc->GetModel().HasFailed())
                continue;
            npc->BuildModel(build);
            // Still in progress: nothing is logged, and the next tick takes the following step.
            if (!npc->GetModel().IsHeld() && !npc->GetModel().HasFailed())
                continue;
            const std::string key = std::to_string(index) + ":" + std::to_string(npc->GetDefinitionId());
            if (m_modelsLogged.insert(key).second)
                core::Logger::Get().Write(npc->GetModel().IsHeld()
                                              ? "npc " + std::to_string(index) + " model built (definition " +
                                                    std::to_string(npc->GetDefinitionId()) + ")"
                                              : "npc " + std::to_string(index) + " has no model (definition " +
                                                    std::to_string(npc->GetDefinitionId()) + ")",
                                          npc->GetModel().IsHeld() ? kLogInfo : kLogWarning);
        }
    }

    // Logs when the number in view changes, not when its members do: if one NPC leaves as another
    // arrives, the count stays equal and nothing is written.
    void LogInView()
    {
        std::size_t inView = 0;
        for (std::int32_t index : m_list.GetLocalIndexes())
            inView += m_list.Find(index) ? 1 : 0;
        if (inView == m_inView)
            return;
        m_inView = inView;
        core::Logger::Get().Write("npcs in view: " + std::to_string(inView), kLogInfo);
    }

    // Writes the route of the first NPC found, at most once per interval. After a line at 5000 ms
    // the next can come at 6000 ms. With no NPC in view the time is not moved on, so the first to
    // appear is logged on that tick.
    void LogFirstRoute()
    {
        const std::uint64_t now = m_host.GetContext().GetMilliseconds();
        if (now < m_nextRouteLog)
            return;
        for (std::int32_t index : m_list.GetLocalIndexes()) {
            if (const shared_ptr<game::Npc> npc = m_list.Find(index)) {
                core::Logger::Get().Write(DescribeRoute(*npc), kLogInfo);
                m_nextRouteLog = now + kRouteLogIntervalMs;
                return;
            }
        }
    }

    // Each NPC's first base sequence of each kind once its animation controller has posed it.
    void LogAnimations()
    {
        // Runs over the whole list every tick, under the same "npc" and index label as the other
        // messages; the log object keeps what it has already noted.
        for (std::int32_t index : m_list.GetLocalIndexes())
            if (auto* npc = dynamic_cast<ClientNpc*>(m_list.Find(index).Get()))
                m_animationLog.Note("npc " + std::to_string(index), *npc, npc->GetModel().GetAnimated());
    }

    ShellHost& m_shell;
    ClientNpcHost m_host;
    // Built from m_host, so it must stay declared after it. It is also destroyed before the host
    // it refers to.
    game::NpcList m_list{m_host};
    // Kept apart from m_modelsLogged because both use the same key form; in one shared set, a
    // binding message would suppress the model message.
    std::set<std::string> m_bindingsLogged;
    std::set<std::string> m_modelsLogged;
    MovementAnimationLog m_animationLog;
    std::uint64_t m_nextRouteLog = 0;
    std::size_t m_inView = 0;
};

}  // namespace

// The default step only ticks the list; the part made below overrides it with the frame,
// definition and model work.
void NpcListPart::TickNpcs(std::int32_t cycle) { GetNpcList().Tick(cycle); }

SubsystemHandle MakeNpcListPart(ShellHost& host) { return std::make_unique<NpcListPartImpl>(host); }

void AttachNpcUpdateHandler(net::ServerConnection& server, ShellHost& host)
{
    // The handler keeps a reference to the host, which must live as long as the handler can be
    // called. The part is looked up for each message, so it need not exist when the handler is
    // attached; without one the message counts as done and its payload is not decoded.
    server.AttachHandler(kNpcUpdateMessage, [&host](net::Buffer& payload, std::int32_t& size, crypto::Isaac*) {
        auto* part = dynamic_cast<NpcListPart*>(host.GetPart(ClientPart::NpcMap));
        if (!part)
            return net::HandlerResult::Done;
        // Any decode result other than Applied is reported to the connection as a malformed
        // message.
        return game::NpcUpdate::Decode(part->GetNpcList(), payload, size) == game::NpcUpdate::Result::Applied
                   ? net::HandlerResult::Done
                   : net::HandlerResult::Malformed;
    });
}

}  // namespace kor
