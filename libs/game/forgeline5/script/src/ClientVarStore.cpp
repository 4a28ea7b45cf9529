/*
 * Keeps two values for a player variable: the visible one that scripts read and write, and the
 * last one the server sent. Writes from either side set a deadline, and NextChanged copies a
 * server value into the visible table once its deadline has passed, so a fresh script write is not
 * overwritten at once. DrainChanged repeats that until nothing is due and queues the ids for
 * listeners. A quest point total computed from the visible values is cached and dropped whenever
 * one of them changes.
 */
#include "game/forgeline5/script/ClientVarStore.h"

#include "core/Time.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

namespace kor::game {

namespace {

constexpr std::int32_t kPlayerDomain = 0;
constexpr std::uint16_t kFirstFlagCode = 5;
constexpr std::uint16_t kSecondFlagCode = 6;

// Static because callers receive a reference that must outlive the call.
const ScriptValue& NoStoredValue()
{
    static const ScriptValue empty;
    return empty;
}

const ScriptValue& PlayerVarDefault(const config::VarType& definition)
{
    const config::VarDomain* domain = definition.GetDomain();
    return domain ? domain->GetDefaultValue(definition) : NoStoredValue();
}

}  // namespace

ClientVarStore::ClientVarStore(Clock clock) : m_clock(std::move(clock)) {}

std::uint64_t ClientVarStore::Now() const
{
    return m_clock ? m_clock() : kor::GetMilliseconds();
}

shared_ptr<config::VarType> ClientVarStore::FindDefinition(std::int32_t id) const
{
    return m_definitions ? m_definitions->GetVar(kPlayerDomain, id) : shared_ptr<config::VarType>();
}

// A server value still waiting for its deadline is not seen here; without a visible value the
// domain's default answers.
const ScriptValue& ClientVarStore::GetValue(const shared_ptr<config::VarType>& definition)
{
    if (!definition)
        return NoStoredValue();
    const ScriptValue* visible = m_visible.Find(definition->GetId());
    return visible ? *visible : PlayerVarDefault(*definition);
}

// Replaces any pending deadline with a local one. When a local deadline passes, nothing is copied,
// so the script's value stays until the server sends another.
void ClientVarStore::SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value)
{
    if (!definition)
        return;
    const std::int32_t id = definition->GetId();
    m_visible.FindOrInsert(id) = value;
    m_requirementTotal = -1;
    m_deadlines.FindOrInsert(id) = Deadline{Now() + kDelay, false};
    // Starts the next walk from the beginning, so that the entry just changed is reached wherever
    // it sits.
    m_walkFrom = 0;
}

void ClientVarStore::SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted)
{
    // The shared rule reads through GetValue and writes through SetValue in every case.
    VarDomainStorage::SetVarbit(varbit, value, fitted);
}

void ClientVarStore::Set(std::int32_t id, const ScriptValue& value)
{
    m_server.FindOrInsert(id) = value;
    bool inserted = false;
    Deadline& deadline = m_deadlines.FindOrInsert(id, &inserted);
    m_walkFrom = 0;
    // No deadline was pending, so no recent script write needs protecting and the value is due
    // immediately.
    if (inserted) {
        deadline = Deadline{kDueAtOnce, true};
        return;
    }
    // An earlier server deadline stands, so a stream of updates cannot keep postponing itself.
    // After a script write, a server value at 1200 sets 1200 + kDelay; another at 1300 only
    // replaces the stored value, and that newer one is copied.
    if (deadline.at == kDueAtOnce || deadline.fromServer)
        return;
    deadline = Deadline{Now() + kDelay, true};
}

void ClientVarStore::SetVarbitFromServer(const shared_ptr<config::VarBitType>& varbit, std::int32_t value)
{
    if (!varbit || !varbit->GetBaseVariable() || !varbit->HasValidBits())
        return;
    const shared_ptr<config::VarType>& base = varbit->GetBaseVariable();
    const std::int32_t id = base->GetId();
    bool inserted = false;
    // Bits are merged into the server's copy, not the visible one, so script writes still on show
    // do not leak into it. A first write starts from the variable's default.
    ScriptValue& server = m_server.FindOrInsert(id, &inserted);
    if (inserted)
        server = PlayerVarDefault(*base);
    if (server.GetType() != Variant::Type::Int32)
        return;
    // A value that does not fit leaves the bits as they are; the result still goes through Set.
    bool didFit = false;
    const std::int32_t result =
        config::WriteVarbitBits(server.GetInt32(), varbit->GetLowBit(), varbit->GetHighBit(), value, didFit);
    Set(id, ScriptValue(result));
}

std::int32_t ClientVarStore::NextChanged()
{
    if (m_deadlines.GetSize() == 0)
        return -1;
    const std::uint64_t now = Now();
    // Calls within one clock reading resume where the last walk stopped. A new reading starts
    // over, since entries passed by as not yet due may be due now.
    if (now != m_walkNow) {
        m_walkNow = now;
        m_walkFrom = 0;
    }
    std::int32_t changed = -1;
    m_walkFrom = m_deadlines.Walk([&](std::int32_t id, Deadline& deadline, bool& stop) {
        // The comparison is strict: a deadline of 1000 is due at 1001, not at 1000. An entry whose
        // definition cannot be found waits until it can.
        if (deadline.at >= now || !FindDefinition(id))
            return false;
        // An expired script write is finished without being reported, and the walk goes on to the
        // next entry.
        if (!deadline.fromServer)
            return true;
        const ScriptValue* server = m_server.Find(id);
        if (server)
            m_visible.FindOrInsert(id) = *server;
        m_requirementTotal = -1;
        changed = id;
        stop = true;
        return true;
    }, m_walkFrom);
    return changed;
}

std::uint32_t ClientVarStore::DrainChanged(ChangeTracker& changes, bool& firstFlag, bool& secondFlag)
{
    std::uint32_t count = 0;
    for (std::int32_t id = NextChanged(); id != -1; id = NextChanged()) {
        const shared_ptr<config::VarType> definition = FindDefinition(id);
        const ScriptValue* visible = m_visible.Find(id);
        if (definition && visible && visible->GetType() == Variant::Type::Int32) {
            // The two codes read the value in opposite senses: 1 makes firstFlag true but
            // secondFlag false. A flag whose variable did not change keeps what the caller passed
            // in.
            if (definition->GetClientCode() == kFirstFlagCode)
                firstFlag = visible->GetInt32() != 0;
            else if (definition->GetClientCode() == kSecondFlagCode)
                secondFlag = visible->GetInt32() == 0;
        }
        changes.Push(ChangeTracker::kClientVarRing, id);
        ++count;
    }
    return count;
}

std::int32_t ClientVarStore::GetRequirementTotal()
{
    if (m_requirementTotal != -1)
        return m_requirementTotal;
    const std::optional<std::int32_t> total =
        m_requirementEvaluator ? m_requirementEvaluator(*this) : std::optional<std::int32_t>();
    // An evaluator that cannot answer yet yields 0 without caching it, so the next call asks
    // again.
    if (!total)
        return 0;
    m_requirementTotal = *total;
    return m_requirementTotal;
}

// One satisfied entry from either list is enough, and a quest with both lists empty gives false.
// Variables without a definition are skipped.
bool QuestRequirementsMet(const config::QuestType& quest, ClientVarStore& store, ScriptDefinitions& definitions)
{
    for (const config::QuestType::Requirement& requirement : quest.variableRequirements) {
        const shared_ptr<config::VarType> variable = definitions.GetVar(kPlayerDomain, requirement.id);
        if (!variable)
            continue;
        const ScriptValue& value = store.GetValue(variable);
        if (value.GetType() == Variant::Type::Int32 && value.GetInt32() >= requirement.minimum)
            return true;
    }
    for (const config::QuestType::Requirement& requirement : quest.varbitRequirements) {
        const shared_ptr<config::VarBitType> varbit = definitions.GetVarBit(requirement.id);
        if (varbit && store.GetVarbit(varbit) >= requirement.minimum)
            return true;
    }
    return false;
}

ClientVarStore::RequirementEvaluator MakeQuestRequirementEvaluator(config::DefinitionManager& manager)
{
    constexpr std::int32_t kQuestType = 35;
    // Captures the manager by reference, so the manager must outlive the evaluator. No value is
    // returned before it has loaded, which keeps a premature total out of the store's cache.
    return [&manager](ClientVarStore& store) -> std::optional<std::int32_t> {
        if (manager.GetState() != config::DefinitionManager::kLoaded)
            return std::nullopt;
        const config::DefinitionList* list = manager.GetList(kQuestType);
        if (!list)
            return 0;
        ManagerScriptDefinitions definitions(manager);
        config::ManagerDefinitionSource source(manager);
        // With quests worth 1, 3 and 2 points of which the first and last qualify, the total is 3.
        std::int32_t total = 0;
        for (std::int32_t id = 0; id < list->GetDefinitionCount(); ++id) {
            const shared_ptr<config::QuestType> quest = source.GetQuest(id);
            if (quest && QuestRequirementsMet(*quest, store, definitions))
                total += quest->points;
        }
        return total;
    };
}

}  // namespace kor::game
