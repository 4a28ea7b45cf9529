/*
 * Starts client scripts from queued or direct requests and from triggers, and retries the ones
 * that could not start yet. Each path looks up a script, takes a free execution context, fills its
 * locals or subject fields, and then calls StartScript, which binds variable storages and
 * executes. While a script is suspended no new one starts here: hook requests and the three
 * trigger kinds with a queue wait, and subject triggers are dropped. Tick resumes suspended
 * scripts first and then replays the queues, so the order of its steps decides the order in which
 * scripts run.
 */
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/script/ClientScript.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/ScriptVarStores.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"

#include <algorithm>
#include <array>

namespace kor {

namespace game {

namespace {

// Built at compile time. Entries outside 10 to 27, 30, 73 and 76 stay value-initialised, so a set
// entry is one whose type equals its own index.
constexpr std::array<ScriptTrigger, kScriptTriggerCount> MakeTriggerTable()
{
    std::array<ScriptTrigger, kScriptTriggerCount> table{};
    for (std::int32_t index = 10; index <= 27; ++index)
        table[static_cast<std::size_t>(index)] = {index, 0};
    for (const std::int32_t index : {30, 73, 76})
        table[static_cast<std::size_t>(index)] = {index, 0};
    // Runs after the loops above because they write twoArgs as 0. RunTrigger reads the flag to
    // decide whether its two extra values reach the script.
    for (const std::int32_t index : {15, 16, 17})
        table[static_cast<std::size_t>(index)].twoArgs = 1;
    return table;
}

constexpr std::array<ScriptTrigger, kScriptTriggerCount> kScriptTriggers = MakeTriggerTable();

}  // namespace

// Null means the index is out of range, not that the trigger is unlisted: 28 yields an entry that
// the table builder never filled in. The pointer refers to a static table, so queues can store it
// without owning it.
const ScriptTrigger* GetScriptTrigger(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= kScriptTriggerCount)
        return nullptr;
    return &kScriptTriggers[static_cast<std::size_t>(index)];
}

}  // namespace game

namespace {

constexpr std::int32_t kNoComponentValue = -1;
constexpr std::uint16_t kNoSubIndex = 0xffff;
constexpr std::int32_t kWithSubjectCategory = -1;
constexpr std::int32_t kValueTriggerType = 23;
constexpr std::int32_t kNpcSubject = 1;
constexpr std::int32_t kPlayerSubject = 2;

// The placeholder's value, or nothing when the component or sub-index it needs is missing.
bool ReplacePlaceholder(const game::ScriptRequest& request, std::uint32_t code, std::int32_t& value)
{
    const auto& events = request.m_eventValues;
    switch (code) {
    case 0x80000001u: value = events[0]; return true;
    case 0x80000002u: value = events[1]; return true;
    case 0x80000004u: value = events[6]; return true;
    case 0x80000008u: value = events[2]; return true;
    case 0x80000009u: value = events[3]; return true;
    case 0x8000000Au: value = events[4]; return true;
    case 0x8000000Bu: value = events[5]; return true;
    case 0x80000003u:
    case 0x80000006u: {
        const shared_ptr<ui::Component>& component = code == 0x80000003u ? request.m_component : request.m_secondComponent;
        if (!component)
            return false;
        value = component->GetPackedId();
        return true;
    }
    case 0x80000005u:
    case 0x80000007u: {
        const shared_ptr<ui::Component>& component = code == 0x80000005u ? request.m_component : request.m_secondComponent;
        if (!component || component->m_subIndex == kNoSubIndex)
            return false;
        value = component->m_subIndex;
        return true;
    }
    default:
        return true;
    }
}

// A value that matches no code passes through unchanged, and one whose component or sub-index is
// missing becomes -1. Codes are tried in ascending order, so a substituted value can itself be
// replaced by a higher code but not by a lower one. If event value 0 holds the bits 0x80000002,
// the result is event value 1; if event value 1 holds 0x80000001, that number is kept.
std::int32_t ReplacePlaceholders(const game::ScriptRequest& request, std::int32_t value)
{
    // Each code is tested on the value as the earlier tests left it.
    for (std::uint32_t code = 0x80000001u; code <= 0x8000000Bu; ++code) {
        if (static_cast<std::uint32_t>(value) != code)
            continue;
        if (!ReplacePlaceholder(request, code, value))
            return kNoComponentValue;
    }
    return value;
}

}  // namespace

std::size_t ScriptRunner::GetContextsInUse() const
{
    std::size_t count = 0;
    for (std::size_t slot = 0; slot < kContextCount; ++slot)
        count += m_contexts[slot].m_inUse ? 1 : 0;
    return count;
}

// Claims the first free slot and returns null both for a null script and when every slot is taken,
// which callers treat alike. Per-run values must be written after this call, since it sets the
// request value to 0 and may resize the locals.
ScriptRunner::ExecutionContext* ScriptRunner::AcquireContext(const shared_ptr<game::ClientScript>& script)
{
    if (!script)
        return nullptr;
    for (std::size_t slot = 0; slot < kContextCount; ++slot) {
        ExecutionContext& context = m_contexts[slot];
        if (context.m_inUse)
            continue;
        context.m_inUse = true;
        // Resizing comes before any caller writes arguments, because they all check against the
        // size of the local vectors.
        context.SizeLocals(*script);
        context.m_script = script;
        context.m_intCount = context.m_stringCount = context.m_longCount = 0;
        context.m_pc = -1;
        context.m_requestValue = 0;
        context.m_depth = 0;
        return &context;
    }
    return nullptr;
}

// Rebuilds the variable tables from the context's current clan settings and subject, so both must
// be set before StartScript. Without a storage source the primary table is left empty and variable
// lookups through it find nothing.
void ScriptRunner::BindStorages(ExecutionContext& context)
{
    game::VarDomainBinding& primary = context.m_bindings[0];
    primary.Clear();
    game::ScriptStorageSource* source = m_storageSource;
    if (!source)
        return;
    // Storages the source does not have are skipped, so a bound domain never maps to null.
    const auto bind = [](game::VarDomainBinding& table, std::int32_t domain, game::VarDomainStorage* storage) {
        if (storage)
            table.Bind(domain, storage);
    };
    bind(primary, 0, source->GetPlayerVariables());
    bind(primary, 2, source->GetClientVariables());
    bind(primary, 6, source->GetServerMadeVariables());
    if (context.m_activeClanSettings)
        bind(primary, 7, &context.m_activeClanSettings->GetVariables());
    bind(primary, 9, source->GetGroupVariables());
    // The subject's kind picks the table. Kind 1 joins the primary table as domain 1, while kind 2
    // goes into the second table as domain 0, so it does not displace the player variables bound
    // as domain 0 above. For another kind nothing is bound.
    if (context.m_subject) {
        std::int32_t kind = 0;
        game::VarDomainStorage* storage = source->GetSubjectVariables(*context.m_subject, kind);
        if (kind == kNpcSubject)
            bind(primary, 1, storage);
        else if (kind == kPlayerSubject)
            bind(context.m_bindings[1], 0, storage);
    }
}

// Expects a context from AcquireContext with its locals already filled, which is why locals are
// not touched here. Storages are bound last before execution so that they reflect the subject the
// caller has just stored.
void ScriptRunner::StartScript(const shared_ptr<game::ClientScript>& script, std::uint32_t budget,
                               ExecutionContext* context)
{
    if (!context)
        return;
    context->m_pc = -1;
    context->m_intCount = 0;
    context->m_stringCount = 0;
    context->m_script = script;
    context->m_depth = 0;
    BindStorages(*context);
    Execute(*context, budget);
}

// Integers, strings and longs are numbered separately, each in argument order. Arguments of int,
// string, int go to int local 0, string local 0 and int local 1. Arguments beyond the script's
// locals of that type are dropped, and other types use up no index.
void ScriptRunner::FillRequestLocals(ExecutionContext& context, const game::ScriptRequest& request)
{
    std::size_t ints = 0;
    std::size_t strings = 0;
    std::size_t longs = 0;
    for (const game::ScriptValue& argument : request.m_arguments) {
        switch (argument.GetType()) {
        case Variant::Type::Int32:
            if (ints < context.m_intLocals.size())
                context.m_intLocals[ints] = ReplacePlaceholders(request, argument.GetInt32());
            ++ints;
            break;
        case Variant::Type::String: {
            if (strings < context.m_stringLocals.size()) {
                const std::string_view text = argument.GetString();
                // The whole text must equal a placeholder to be replaced; one embedded in a longer
                // string is copied as it is.
                if (text == game::ScriptRequest::kOpBasePlaceholder)
                    context.m_stringLocals[strings].SetString(request.m_opBase);
                else if (text == game::ScriptRequest::kEventTextPlaceholder)
                    context.m_stringLocals[strings].SetString(request.m_eventText);
                else
                    context.m_stringLocals[strings] = argument;
                // Reports the size of the text actually stored, after substitution, so that the
                // context's count of held bytes covers it.
                context.NoteHeldBytes(context.m_stringLocals[strings].GetString().size());
            }
            ++strings;
            break;
        }
        case Variant::Type::Int64:
            if (longs < context.m_longLocals.size())
                context.m_longLocals[longs] = argument.GetInt64();
            ++longs;
            break;
        default:
            break;
        }
    }
}

// Runs the request at once or queues it with its budget; a failed load drops it. A non-empty hook
// queue also forces queueing, which keeps hook requests in order. If Tick replays A, B and C and
// B's script is still pending, A runs, B is queued again and C lines up behind it.
void ScriptRunner::RunHookRequest(const game::ScriptRequest& request, std::uint32_t budget)
{
    // Starting from the failed status makes a missing cache or a negative script id take the same
    // exit as a failed load.
    const LoadResult* status = &LoadResult::Failed();
    shared_ptr<game::ClientScript> script;
    if (m_cache && request.m_scriptId >= 0)
        script = m_cache->Get(status, static_cast<std::uint32_t>(request.m_scriptId));
    if (status->IsFailed())
        return;
    ExecutionContext* context = nullptr;
    if (!status->IsPending() && m_suspended.empty() && m_hookQueue.empty())
        context = AcquireContext(script);
    if (!context) {
        // Pending, behind suspended scripts or older requests, or every context in use.
        m_hookQueue.push_back({request, budget});
        return;
    }
    // Set after AcquireContext, which zeroes it.
    context->m_requestValue = request.m_requestValue;
    FillRequestLocals(*context, request);
    context->m_hookDepth = request.m_hookDepth;
    StartScript(script, budget, context);
    // The depth belongs to this request only; contexts are reused, and AcquireContext does not
    // reset it.
    context->m_hookDepth = 0;
}

// Shared first half of the three queueing trigger functions. A null result with wait set means try
// again later: the script is pending, another is suspended, or no context is free. With wait clear
// there is nothing to run, and the caller forgets the trigger. Trigger queues are not consulted,
// so a ready trigger can run before an older one that is still pending.
ScriptRunner::ExecutionContext* ScriptRunner::AcquireTriggerContext(const game::ScriptTrigger* trigger,
                                                                    std::uint32_t id, std::int32_t category,
                                                                    shared_ptr<game::ClientScript>& script, bool& wait)
{
    wait = false;
    if (!trigger)
        return nullptr;
    const LoadResult* status = &LoadResult::Failed();
    script = FindTriggerScript(status, trigger->type, id, category);
    if (status->IsFailed())
        return nullptr;
    ExecutionContext* context = nullptr;
    if (!status->IsPending() && m_suspended.empty())
        context = AcquireContext(script);
    wait = !context;
    return context;
}

// Passes the id as int local 0, and the extras as locals 1 and 2 for trigger types 15, 16 and 17.
void ScriptRunner::RunTrigger(const game::ScriptTrigger* trigger, std::uint32_t id, std::int32_t category,
                              std::int32_t extra1, std::int32_t extra2)
{
    shared_ptr<game::ClientScript> script;
    bool wait = false;
    ExecutionContext* context = AcquireTriggerContext(trigger, id, category, script, wait);
    if (!context) {
        if (wait)
            m_triggerQueue.push_back({trigger, id, category, extra1, extra2});
        return;
    }
    // A script may declare fewer int locals than the trigger supplies; the surplus values are
    // skipped.
    const auto setLocal = [context](std::size_t index, std::int32_t value) {
        if (index < context->m_intLocals.size())
            context->m_intLocals[index] = value;
    };
    setLocal(0, static_cast<std::int32_t>(id));
    if (trigger->twoArgs) {
        setLocal(1, extra1);
        setLocal(2, extra2);
    }
    StartScript(script, kTriggerBudget, context);
}

void ScriptRunner::RunTriggerWithInts(const game::ScriptTrigger* trigger, std::uint32_t id, std::int32_t category,
                                      std::span<const std::int32_t> arguments)
{
    shared_ptr<game::ClientScript> script;
    bool wait = false;
    ExecutionContext* context = AcquireTriggerContext(trigger, id, category, script, wait);
    if (!context) {
        // The queue entry takes its own copy, because the span does not keep the caller's values
        // alive until a later tick.
        if (wait)
            m_listTriggerQueue.push_back({trigger, id, category, {arguments.begin(), arguments.end()}});
        return;
    }
    // Copies only what both sides can hold: five arguments for a script with three int locals fill
    // those three.
    const std::size_t count = std::min(arguments.size(), context->m_intLocals.size());
    std::copy_n(arguments.begin(), count, context->m_intLocals.begin());
    StartScript(script, kTriggerBudget, context);
}

// The id and category only select the script here; the script receives neither as a local.
void ScriptRunner::RunTriggerNoArgs(const game::ScriptTrigger* trigger, std::uint32_t id, std::int32_t category)
{
    shared_ptr<game::ClientScript> script;
    bool wait = false;
    ExecutionContext* context = AcquireTriggerContext(trigger, id, category, script, wait);
    if (!context) {
        if (wait)
            m_plainTriggerQueue.push_back({trigger, id, category});
        return;
    }
    StartScript(script, kTriggerBudget, context);
}

// Never queues: if the script is not ready, another is suspended or no context is free, the event
// is lost. The lookup uses category -1.
void ScriptRunner::RunTriggerWithSubject(const game::ScriptTrigger* trigger, std::uint32_t id,
                                         const shared_ptr<game::Entity>& subject, std::int32_t value)
{
    if (!trigger)
        return;
    const LoadResult* status = &LoadResult::Failed();
    const shared_ptr<game::ClientScript> script = FindTriggerScript(status, trigger->type, id, kWithSubjectCategory);
    if (!status->IsReady() || !m_suspended.empty())
        return;
    ExecutionContext* context = AcquireContext(script);
    if (!context)
        return;
    // Widened through a signed type so that negative values keep their sign bits: -1 becomes 64
    // one bits.
    context->m_requestValue = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    context->m_subject = subject;
    if (trigger->type == kValueTriggerType && !context->m_intLocals.empty())
        context->m_intLocals[0] = value;
    StartScript(script, kTriggerBudget, context);
}

// Returns true once the script has been started, which does not say that it ran to its end. Like
// RunTriggerWithSubject it does not queue, so false tells the caller that this event will not be
// retried.
bool ScriptRunner::RunSubjectTrigger(const game::ScriptTrigger* trigger, std::uint32_t id,
                                     const shared_ptr<game::Entity>& subject, SubjectSlot slot, std::int64_t value)
{
    if (!trigger || !subject)
        return false;
    const LoadResult* status = &LoadResult::Failed();
    const shared_ptr<game::ClientScript> script = FindTriggerScript(status, trigger->type, id, kWithSubjectCategory);
    if (!status->IsReady() || !m_suspended.empty())
        return false;
    ExecutionContext* context = AcquireContext(script);
    if (!context)
        return false;
    context->m_requestValue = static_cast<std::uint64_t>(value);
    // Only the Character slot writes m_subject, the field from which BindStorages takes subject
    // variables.
    switch (slot) {
    case SubjectSlot::Character: context->m_subject = subject; break;
    case SubjectSlot::Location: context->m_subjectScenery = subject; break;
    case SubjectSlot::ItemPile: context->m_subjectGroundItem = subject; break;
    }
    StartScript(script, kTriggerBudget, context);
    return true;
}

void ScriptRunner::RunInterfaceLoadHooks(std::int32_t interfaceId)
{
    if (!m_interfaces)
        return;
    if (const shared_ptr<ui::Interface> loaded = m_interfaces->GetInterface(interfaceId))
        RunInterfaceLoadHooks(*loaded);
}

void ScriptRunner::RunInterfaceLoadHooks(const ui::Interface& loaded)
{
    constexpr std::uint8_t kLoadHook = 36;
    // A copy of the handles: a load hook may change the interface's table.
    std::vector<shared_ptr<ui::Component>> components;
    components.reserve(loaded.m_components.size());
    // Only components with a load hook are kept, and the handles keep them alive while earlier
    // hooks run.
    for (const ui::ChildEntry& entry : loaded.m_components)
        if (entry.component && entry.component->m_hooks && entry.component->m_hooks->m_table.HasBit(kLoadHook))
            components.push_back(entry.component);
    for (const shared_ptr<ui::Component>& component : components) {
        game::ScriptReference reference;
        if (const ui::ScriptHook* hook = component->m_hooks->m_table.Find(kLoadHook)) {
            reference.scriptId = hook->scriptId;
            for (const Variant& argument : hook->arguments)
                reference.arguments.push_back(argument);
        }
        // The sub-index is part of the key, so components that share a packed id but differ in
        // sub-index give different request values.
        const std::uint64_t subject = ui::PackComponentKey(component->GetPackedId(), component->m_subIndex);
        RunHookRequest(game::ScriptRequest(reference, subject, component, 0), kLoadHookBudget);
    }
}

// The order is suspended scripts, hooks, plain triggers, triggers, then list triggers. Each queue
// is swapped into its partner before the replay, so entries that must wait again are appended to
// the live queue without disturbing the loop, and each is tried once per tick.
void ScriptRunner::Tick()
{
    if (m_cache)
        m_cache->Expire();

    // Resume in order; the first script that suspends again keeps the rest behind it and ends the tick.
    m_suspendedPartner.clear();
    m_suspended.swap(m_suspendedPartner);
    for (std::size_t i = 0; i < m_suspendedPartner.size(); ++i) {
        const SuspendedScript entry = m_suspendedPartner[i];
        Execute(*entry.context, entry.budget);
        // With A, B and C suspended, if A finishes and B suspends again, the list becomes B, C.
        // Returning here leaves the other queues alone, as nothing in them could start while a
        // script is suspended.
        if (!m_suspended.empty()) {
            m_suspended.insert(m_suspended.end(), m_suspendedPartner.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               m_suspendedPartner.end());
            m_suspendedPartner.clear();
            return;
        }
    }
    m_suspendedPartner.clear();

    m_hookQueuePartner.clear();
    m_hookQueue.swap(m_hookQueuePartner);
    // If one of these scripts suspends, the later requests go back to the live queue in their
    // order, and the trigger loops below requeue theirs too.
    for (const QueuedHookRequest& queued : m_hookQueuePartner)
        RunHookRequest(queued.request, queued.budget);
    m_hookQueuePartner.clear();

    m_plainTriggerQueuePartner.clear();
    m_plainTriggerQueue.swap(m_plainTriggerQueuePartner);
    for (const QueuedPlainTrigger& queued : m_plainTriggerQueuePartner)
        RunTriggerNoArgs(queued.trigger, queued.id, queued.category);
    m_plainTriggerQueuePartner.clear();

    m_triggerQueuePartner.clear();
    m_triggerQueue.swap(m_triggerQueuePartner);
    for (const QueuedTrigger& queued : m_triggerQueuePartner)
        RunTrigger(queued.trigger, queued.id, queued.category, queued.extra1, queued.extra2);
    m_triggerQueuePartner.clear();

    m_listTriggerQueuePartner.clear();
    m_listTriggerQueue.swap(m_listTriggerQueuePartner);
    for (const QueuedListTrigger& queued : m_listTriggerQueuePartner)
        RunTriggerWithInts(queued.trigger, queued.id, queued.category, queued.arguments);
    m_listTriggerQueuePartner.clear();
}

}  // namespace kor
