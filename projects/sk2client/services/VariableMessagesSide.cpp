/*
 * Applies variable and stat changes to the client's state. Server variables become records in the
 * pending update queue, player variables go straight into their store, and stats into the stat
 * table. Where this code itself announces a change, it does so through the shared change log,
 * after the data is written. Host parts are looked up on each call, and a change whose part or
 * definitions are absent is dropped silently.
 */
#include "sk2client/services/VariableMessagesSide.h"

#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

namespace kor {
namespace {

// The domains select which variable definitions GetVar searches. kServerVarKind is a separate
// numbering that keys records in the pending update queue, so the two must not be swapped.
constexpr std::int32_t kServerVarDomain = 2;
constexpr std::int32_t kPlayerVarDomain = 0;
constexpr std::int32_t kServerVarKind = 1;
// What the player-variable store's watchers see when the store is emptied: more than a ring's worth
// of changes, so that every one of them runs.
constexpr std::uint32_t kClearedStoreCount = 65;
constexpr std::uint32_t kTypedVarRing = 3;
constexpr std::uint32_t kStatRing = 5;

game::PendingUpdateQueue* FindQueue(ShellHost& host)
{
    auto* part = host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    return part ? part->GetQueue() : nullptr;
}

// The change log and the player variable store come from the same host part.
game::ChangeTracker* FindChangeLog(ShellHost& host)
{
    auto* part = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    return part ? part->GetSharedChangeLog() : nullptr;
}

game::ClientVarStore* FindPlayerVars(ShellHost& host)
{
    auto* part = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    return part ? part->GetPlayerVarStore() : nullptr;
}

}  // namespace

VariableMessagesSide::VariableMessagesSide(ShellHost& host) : m_host(host) {}
VariableMessagesSide::~VariableMessagesSide() = default;

// Returns null while there is no manager, and the next call tries again. Once made, the
// definitions are kept and the part is not asked again.
game::ScriptDefinitions* VariableMessagesSide::Definitions()
{
    // The definition manager part is made before the server connection, but may be absent.
    if (!m_definitions)
        if (auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager); part && part->GetManager())
            m_definitions = std::make_unique<game::ManagerScriptDefinitions>(*part->GetManager());
    return m_definitions.get();
}

// None of the setters calls this, so the caller has to count an update itself.
void VariableMessagesSide::CountUpdate()
{
    if (game::PendingUpdateQueue* queue = FindQueue(m_host))
        queue->AddAcknowledgement();
}

void VariableMessagesSide::SetServerVar(std::int32_t id, const Variant& value)
{
    game::PendingUpdateQueue* queue = FindQueue(m_host);
    game::ScriptDefinitions* definitions = Definitions();
    const shared_ptr<config::VarType> definition =
        definitions ? definitions->GetVar(kServerVarDomain, id) : shared_ptr<config::VarType>();
    // An id without a definition is ignored, so no queue record is looked up for it.
    if (!queue || !definition)
        return;
    // The value is only parked here: the record is found by kind and definition id, marked, and
    // then filled through the returned reference.
    game::PendingUpdate& record = queue->Find(kServerVarKind, definition->GetId());
    queue->Mark(record, true);
    record.value1 = value;
}

void VariableMessagesSide::SetServerVarbit(std::int32_t varbitId, std::int32_t value)
{
    game::PendingUpdateQueue* queue = FindQueue(m_host);
    game::ScriptDefinitions* definitions = Definitions();
    if (queue && definitions)
        queue->SetVarbit(definitions->GetVarBit(varbitId), value);
}

void VariableMessagesSide::SetServerVarString(std::int32_t id, std::string_view text)
{
    game::PendingUpdateQueue* queue = FindQueue(m_host);
    game::ScriptDefinitions* definitions = Definitions();
    if (queue && definitions)
        queue->SetVarString(true, definitions->GetVar(kServerVarDomain, id), text);
}

void VariableMessagesSide::SetPlayerVar(std::int32_t id, const Variant& value)
{
    game::ScriptDefinitions* definitions = Definitions();
    game::ClientVarStore* store = FindPlayerVars(m_host);
    // The definition only proves that the id exists; the value is then stored at once, without
    // passing through the queue.
    if (store && definitions && definitions->GetVar(kPlayerVarDomain, id))
        store->Set(id, value);
}

void VariableMessagesSide::SetPlayerVarbit(std::int32_t varbitId, std::int32_t value)
{
    game::ScriptDefinitions* definitions = Definitions();
    if (game::ClientVarStore* store = FindPlayerVars(m_host); store && definitions)
        store->SetVarbitFromServer(definitions->GetVarBit(varbitId), value);
}

void VariableMessagesSide::ClearPlayerVars()
{
    if (game::ClientVarStore* store = FindPlayerVars(m_host))
        store->Clear();
    // Raises the ring's count without naming an id, since the whole store changed: a count of 40
    // becomes 105. It comes after Clear so that watchers reacting to the count read the emptied
    // store.
    if (game::ChangeTracker* changes = FindChangeLog(m_host))
        changes->AddToCount(game::ChangeTracker::kClientVarRing, kClearedStoreCount);
}

// Gives null when any link is missing: the definitions, the variable, its script type or that
// type's base. Callers must check before using the handler.
const config::ValueTypeHandler* VariableMessagesSide::GetTypedVarType(std::int32_t id)
{
    game::ScriptDefinitions* definitions = Definitions();
    const shared_ptr<config::VarType> definition =
        definitions ? definitions->GetVar(kTypedVarDomain, id) : shared_ptr<config::VarType>();
    const config::ScriptVarType* type = definition ? definition->GetScriptType() : nullptr;
    return type ? type->GetBase() : nullptr;
}

// Passes on only the id, so the new value must already be stored where watchers will read it.
void VariableMessagesSide::OnTypedVarChanged(std::int32_t id)
{
    if (game::ChangeTracker* changes = FindChangeLog(m_host))
        changes->Push(kTypedVarRing, id);
}

void VariableMessagesSide::SetPlayerStat(std::int32_t index, std::uint32_t experience, std::int32_t currentLevel)
{
    auto* part = m_host.PartAs<PlayerStatsPart>(ClientPart::PlayerStats);
    // A negative index has to stop here, because the cast to size_t below would turn -1 into a
    // huge size.
    if (!part || index < 0)
        return;
    // The index is one byte: the table grows to at most 256 records.
    std::vector<game::Stat>& records = part->GetStats().records;
    // Grows just far enough: index 30 in a table of 25 makes 31 records, with 25 to 29 left at
    // their defaults until their own updates arrive.
    if (static_cast<std::size_t>(index) >= records.size())
        records.resize(static_cast<std::size_t>(index) + 1);
    // Taken after the resize, which can move the records and would leave an earlier reference
    // dangling.
    game::Stat& stat = records[static_cast<std::size_t>(index)];
    stat.SetExperience(experience);
    stat.currentLevel = currentLevel;
    // Pushed last, so a watcher that looks up the index finds the new experience and level.
    if (game::ChangeTracker* changes = FindChangeLog(m_host))
        changes->Push(kStatRing, index);
}

}  // namespace kor
