#pragma once

#include "core/crash/CrashReport.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/requests/ScriptRequest.h"
#include "game/forgeline5/script/CommandTable.h"
#include "game/forgeline5/script/DbSearchState.h"
#include "game/forgeline5/script/ScriptError.h"
#include "game/forgeline5/script/ScriptState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kor::opcode {
struct CommandSides;
}  // namespace kor::opcode
namespace kor::ui {
class Interface;
class InterfaceList;
}  // namespace kor::ui

namespace kor::game {
class ClanChannel;
class ClanSettings;
class DBFilter;
class Entity;
class ScriptCache;
class ScriptDefinitions;
class VarDomainStorage;

// A trigger type: its own index (-1 where the index names none) and whether it passes two extra
// ints. Indices 0 to 76; 10 to 27, 30, 73 and 76 are trigger types, 15 to 17 pass two ints.
struct ScriptTrigger {
    std::int32_t type = -1;
    std::uint32_t twoArgs = 0;
};
inline constexpr std::size_t kScriptTriggerCount = 77;
// The record of an index, or null beyond the table.
const ScriptTrigger* GetScriptTrigger(std::int32_t index);

// Where a starting script finds the stores it binds; every answer may be null (nothing bound). Domain
// 7 is the context's active clan settings block's own store.
class ScriptStorageSource {
public:
    virtual ~ScriptStorageSource() = default;
    // Domain 0: the client variable store.
    virtual VarDomainStorage* GetPlayerVariables() = 0;
    // Domain 2: the client-variable storage.
    virtual VarDomainStorage* GetClientVariables() = 0;
    // Domain 6: the controller's store of server-made variables, when one exists.
    virtual VarDomainStorage* GetServerMadeVariables() = 0;
    // Domain 9: the player group's store, when the client has a group.
    virtual VarDomainStorage* GetGroupVariables() = 0;
    // The subject's store and kind (1 an NPC, 2 a player, anything else neither).
    virtual VarDomainStorage* GetSubjectVariables(Entity& subject, std::int32_t& kind) = 0;
};
}  // namespace kor::game

namespace kor {

// Runs client scripts: the interpreter loop over the command table, the error trace and the typed
// stack operations. The request queues, triggers and the 32 contexts build on it. Main thread.
class ScriptRunner {
public:
    // One script run's state, handed out by the runner, with the objects a script selects.
    struct ExecutionContext : game::ScriptState {
        ExecutionContext() = default;
        ~ExecutionContext() override;
        // Releases the five subject handles and the database filters, then resets the state.
        void Reset() override;

        // The entity (NPC or player) a trigger is about, or that an entity command selected.
        shared_ptr<game::Entity> m_subject;
        shared_ptr<game::Entity> m_subjectScenery;
        // The subject located object: the ground-item pile a trigger passes or a command finds.
        shared_ptr<game::Entity> m_subjectGroundItem;
        // The piles a pile search queued for the next-pile command, nearest first, and the next one.
        std::vector<shared_ptr<game::Entity>> m_pileQueue;
        std::size_t m_pileQueueNext = 0;
        shared_ptr<game::ClanChannel> m_activeClanChannel;
        // The active clan record; its variable store serves domain 7 while set.
        shared_ptr<game::ClanSettings> m_activeClanSettings;
        // Filters the database commands built in this run, addressed by index.
        std::vector<shared_ptr<game::DBFilter>> m_dbFilters;
        bool m_inUse = false;
    };

    // Where failure traces go: (text, call stack or null, flags: bit 0 attach the stack, bit 2
    // report each distinct text and stack once).
    using ErrorSink = std::function<void(std::string_view, const core::CallStackBlock*, std::uint32_t)>;
    // Marks the pending-update record (kind 1 int or long, 2 string; variable id) of a client
    // variable (domain 2) as changed by a script.
    using LocalChangeMarker = std::function<void(std::int32_t, std::int32_t)>;

    static constexpr std::size_t kContextCount = 32;
    static constexpr std::uint32_t kTriggerBudget = 500000;
    static constexpr std::uint32_t kLoadHookBudget = 5000000;

    struct QueuedHookRequest {
        game::ScriptRequest request;
        std::uint32_t budget;
    };
    struct QueuedPlainTrigger {
        const game::ScriptTrigger* trigger;
        std::uint32_t id;
        std::int32_t category;
    };
    struct QueuedTrigger {
        const game::ScriptTrigger* trigger;
        std::uint32_t id;
        std::int32_t category;
        std::int32_t extra1;
        std::int32_t extra2;
    };
    struct QueuedListTrigger {
        const game::ScriptTrigger* trigger;
        std::uint32_t id;
        std::int32_t category;
        std::vector<std::int32_t> arguments;
    };

    // Registers the commands. cache and definitions may be null (gosub and variables then fail).
    ScriptRunner(Client& client, game::ScriptCache* cache, game::ScriptDefinitions* definitions);
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;
    virtual ~ScriptRunner();

    // Runs the context's script from its pc + 1 until it ends, suspends (the context is kept, its pc
    // on the suspending instruction), fails or has run budget instructions. Every status but
    // Suspend releases the context (Reset, not in use); statuses other than Continue and
    // StopQuietly are reported with the prefix "S". A nested call restores the outer run's count
    // and current command when it returns.
    const game::ScriptError& Execute(ExecutionContext& context, std::uint32_t budget);

    // The per-tick step: cache expiry, resumption of the suspended scripts (ending the tick at the
    // first that suspends again), then the queued hook requests, plain triggers, triggers and
    // triggers with an argument list; what they queue again waits for the next tick.
    void Tick();
    // Runs the request's script now, or queues a copy behind the waiting requests while the script
    // is pending, a script is suspended, older requests wait or every context is in use. A script
    // that does not exist drops the request.
    void RunHookRequest(const game::ScriptRequest& request, std::uint32_t budget);
    // Triggers: int local 0 the id, 1 and 2 the extras for a two-argument trigger; queued as hook
    // requests are (not behind older ones).
    void RunTrigger(const game::ScriptTrigger* trigger, std::uint32_t id, std::int32_t category, std::int32_t extra1,
                    std::int32_t extra2);
    // Int locals 0, 1, ... the arguments as they stand (no placeholder is replaced; arguments past
    // the script's locals are dropped); queued with a copy of the list as triggers are.
    void RunTriggerWithInts(const game::ScriptTrigger* trigger, std::uint32_t id, std::int32_t category,
                            std::span<const std::int32_t> arguments);
    // No locals, request value 0.
    void RunTriggerNoArgs(const game::ScriptTrigger* trigger, std::uint32_t id, std::int32_t category);
    // Category -1, the subject and request value set (int local 0 the value for type 23); does
    // nothing at all while it cannot run at once.
    void RunTriggerWithSubject(const game::ScriptTrigger* trigger, std::uint32_t id,
                               const shared_ptr<game::Entity>& subject, std::int32_t value);
    // The slot of a subject-bound mount's trigger: the subject character, location or item pile.
    enum class SubjectSlot : std::uint8_t { Character, Location, ItemPile };
    // The same for a mount's subject in its slot, with a 64-bit request value; answers whether the
    // script started (false while the script is missing or loading or a script is suspended).
    bool RunSubjectTrigger(const game::ScriptTrigger* trigger, std::uint32_t id, const shared_ptr<game::Entity>& subject,
                           SubjectSlot slot, std::int64_t value);

    // The load hooks (event 36) of a freshly opened interface, in component order, each as a hook
    // request with budget 5,000,000. Nothing when the interface is not loaded (or no interface list
    // is set).
    void RunInterfaceLoadHooks(std::int32_t interfaceId);
    void RunInterfaceLoadHooks(const ui::Interface& loaded);
    // Where RunInterfaceLoadHooks finds interfaces by id; not owned.
    void SetInterfaceList(ui::InterfaceList* interfaces) { m_interfaces = interfaces; }

    // The first free context, sized and pointed at the script; null when all 32 are in use.
    ExecutionContext* AcquireContext(const shared_ptr<game::ClientScript>& script);
    // Starts the script from its first instruction on the context with the bindings, then Execute.
    // A null context does nothing.
    void StartScript(const shared_ptr<game::ClientScript>& script, std::uint32_t budget, ExecutionContext* context);

    // Where StartScript finds the stores it binds; none binds nothing.
    void SetStorageSource(game::ScriptStorageSource* source) { m_storageSource = source; }

    ExecutionContext& GetContext(std::size_t slot) { return m_contexts[slot]; }
    std::size_t GetContextsInUse() const;
    const std::vector<QueuedHookRequest>& GetHookQueue() const { return m_hookQueue; }
    std::size_t GetPlainTriggerQueueSize() const { return m_plainTriggerQueue.size(); }
    std::size_t GetTriggerQueueSize() const { return m_triggerQueue.size(); }
    std::size_t GetListTriggerQueueSize() const { return m_listTriggerQueue.size(); }

    // Builds the trace "<prefix> <script id> <caller ids, innermost first> <opcode>" ("N " when no
    // id is known; opcode 2236 when none was fetched) plus "\n<message>" for a status with one, cut
    // at 4095 characters, and hands it to the sink unless flags bit 3 is set, with the fault's call
    // stack, else the status's, and flags & 5.
    void ReportError(const game::ScriptState& state, const game::ScriptError& status, std::string_view prefix,
                     const core::CrashReport* fault, std::uint8_t flags);

    // Push by base type (int, long, string; a coordinate goes onto the string stack). Fails for no
    // type, an unknown type, a full stack, or a value of another kind than the type.
    static const game::ScriptError& PushValueOfType(game::ScriptState& state, const game::BaseVarType* type,
                                                    const game::ScriptValue& value);
    // Pop by base type into out; the string stack's slot is copied whatever kind it holds. Fails for
    // no type, an unknown type or an empty stack.
    static const game::ScriptError& PopValueOfType(game::ScriptState& state, const game::BaseVarType* type,
                                                   game::ScriptValue& out);

    // The script of a trigger through the cache (ScriptCache::FindTriggerScript); Failed without one.
    const shared_ptr<game::ClientScript>& FindTriggerScript(const LoadResult*& status, std::int32_t type,
                                                            std::uint32_t id, std::int32_t category);

    void SetErrorSink(ErrorSink sink) { m_errorSink = std::move(sink); }
    void SetLocalChangeMarker(LocalChangeMarker marker) { m_localChangeMarker = std::move(marker); }
    // The client variable store: a varbit write it refuses still succeeds.
    void SetClientVarStore(const game::VarDomainStorage* store) { m_clientVarStore = store; }

    Client& GetClient() { return m_client; }
    game::ScriptCache* GetCache() const { return m_cache; }
    game::ScriptDefinitions* GetDefinitions() const { return m_definitions; }
    const LocalChangeMarker& GetLocalChangeMarker() const { return m_localChangeMarker; }
    const game::VarDomainStorage* GetClientVarStore() const { return m_clientVarStore; }

    struct SuspendedScript {
        ExecutionContext* context;
        std::uint32_t budget;
    };

    // The database commands' current search, shared by every script and kept between runs.
    using DbResult = game::DbSearchState;
    DbResult m_dbResult;
    // The item name search of the item commands, shared by every script and kept between runs: at
    // most 250 items in name order, and the cursor of the next one handed out.
    struct ItemSearch {
        std::vector<shared_ptr<config::ItemType>> results;
        std::size_t cursor = 0;
    };
    ItemSearch m_itemSearch;
    // Scripts that suspended, in order; the tick resumes them.
    std::vector<SuspendedScript> m_suspended;

    // What the program's commands reach beyond the script state (interfaces, pending updates, the
    // delayed-script queue); set by the program, null in a runner without them.
    opcode::CommandSides* m_commandSides = nullptr;

    // Instructions counted by the running Execute, this one included.
    std::uint32_t m_instructionCount = 0;
    // The entry of the instruction fetched last; null before the first fetch.
    const opcode::CommandEntry* m_currentCommand = nullptr;

private:
    const game::ScriptError& Run(ExecutionContext& context, std::uint32_t budget);
    // Fills the context's locals from the request's arguments, placeholders replaced.
    static void FillRequestLocals(ExecutionContext& context, const game::ScriptRequest& request);
    // The trigger's script on a fresh context; null without a trigger or script, and null with wait
    // set while the trigger must queue (script pending, a script suspended, every context in use).
    ExecutionContext* AcquireTriggerContext(const game::ScriptTrigger* trigger, std::uint32_t id,
                                            std::int32_t category, shared_ptr<game::ClientScript>& script,
                                            bool& wait);
    void BindStorages(ExecutionContext& context);

    Client& m_client;
    game::ScriptCache* m_cache;
    game::ScriptDefinitions* m_definitions;
    // Execute calls in progress (a command may run another script at once).
    std::uint32_t m_executeDepth = 0;
    ErrorSink m_errorSink;
    LocalChangeMarker m_localChangeMarker;
    const game::VarDomainStorage* m_clientVarStore = nullptr;
    game::ScriptStorageSource* m_storageSource = nullptr;
    ui::InterfaceList* m_interfaces = nullptr;
    std::unique_ptr<ExecutionContext[]> m_contexts;
    std::vector<SuspendedScript> m_suspendedPartner;
    std::vector<QueuedHookRequest> m_hookQueue;
    std::vector<QueuedHookRequest> m_hookQueuePartner;
    std::vector<QueuedPlainTrigger> m_plainTriggerQueue;
    std::vector<QueuedPlainTrigger> m_plainTriggerQueuePartner;
    std::vector<QueuedTrigger> m_triggerQueue;
    std::vector<QueuedTrigger> m_triggerQueuePartner;
    std::vector<QueuedListTrigger> m_listTriggerQueue;
    std::vector<QueuedListTrigger> m_listTriggerQueuePartner;
};

}  // namespace kor
