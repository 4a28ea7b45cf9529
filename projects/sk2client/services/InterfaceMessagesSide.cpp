/*
 * Applies server messages to client state along three routes. Attach registers the object as the
 * sink of three handler groups, whose calls then arrive at the methods below. Server variables and
 * component properties are written into pending-update records, while player variables go straight
 * into their store. Stats and typed variables also push an index or id onto a ring of the shared
 * change log, so that its readers learn what changed. Interface messages are forwarded to the
 * interface manager. Most calls start from a fresh part lookup; the definitions wrapper is kept
 * once it has been made.
 */
#include "sk2client/services/InterfaceMessagesSide.h"

#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/StatusReporterPart.h"
#include "sk2client/services/SubjectCommandSide.h"
#include "sk2client/web/StatusReporter.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/handlers/ComponentMessageHandlers.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "ui/InterfaceManager.h"
#include "ui/SubInterfaceMount.h"
#include "ui/SubjectMounts.h"
#include "ui/components/Graphic.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"

namespace kor {
namespace {

constexpr std::int32_t kServerVarDomain = 2;
constexpr std::int32_t kPlayerVarDomain = 0;
// A record kind of the pending-update queue, not a definition domain: SetServerVar passes it to
// Find, where SetProperty passes the kind it was given.
constexpr std::int32_t kServerVarKind = 1;
// What the player-variable store's watchers see when the store is emptied: more than a ring's worth
// of changes, so that every one of them runs.
constexpr std::uint32_t kClearedStoreCount = 65;
// Ring numbers in the change log. Entries on ring 3 are typed variable ids and entries on ring 5
// are stat indices, so a push to the wrong ring would be read as the wrong sort of number.
constexpr std::uint32_t kTypedVarRing = 3;
constexpr std::uint32_t kStatRing = 5;
constexpr std::uint8_t kRefreshHook = 40;

// Null both when the part is missing and when it holds no queue, so callers need a single test.
game::PendingUpdateQueue* FindQueue(ShellHost& host)
{
    auto* part = host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    return part ? part->GetQueue() : nullptr;
}

// The log and the player variable store come from the same part but are tested apart: either may
// be null without the other.
game::ChangeTracker* FindChangeLog(ShellHost& host)
{
    auto* part = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    return part ? part->GetSharedChangeLog() : nullptr;
}

// Does not ask whether the definitions are ready, as GetItemView does. SetPlayerStat copes with
// that through its cast, which gives null when there is no record or it has another type.
config::DefinitionManager* StatLevelDefinitions(ShellHost& host)
{
    auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    return part ? part->GetManager() : nullptr;
}

game::ClientVarStore* FindPlayerVars(ShellHost& host)
{
    auto* part = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    return part ? part->GetPlayerVarStore() : nullptr;
}

}  // namespace

// The mount world is built once and handed by reference to the subject-bound mounts that
// OpenSubInterface makes.
InterfaceMessagesSide::InterfaceMessagesSide(ShellHost& host) : m_host(host), m_mountWorld(MakeProgramMountWorld(host))
{
}

// Defined here because the header only forward-declares the types held by the two unique_ptr
// members, and deleting them needs the complete types.
InterfaceMessagesSide::~InterfaceMessagesSide() = default;

// All three handler groups call back into this object, so it must stay alive for as long as the
// connection can dispatch messages to them.
void InterfaceMessagesSide::Attach(net::ServerConnection& server)
{
    net::AttachVariableHandlers(server, *this, m_state);
    // Over this (final) class: the property handlers call it directly.
    net::AttachComponentHandlersOf(server, *this);
    net::AttachSubInterfaceHandlers(server, *this);
}

// Made at the first call that finds a manager and then reused for the life of this object. Until
// then each call looks again and returns null, which callers treat as no definitions.
game::ScriptDefinitions* InterfaceMessagesSide::Definitions()
{
    // The definition manager part is made before the server connection, but may be absent.
    if (!m_definitions)
        if (auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager); part && part->GetManager())
            m_definitions = std::make_unique<game::ManagerScriptDefinitions>(*part->GetManager());
    return m_definitions.get();
}

void InterfaceMessagesSide::CountUpdate()
{
    if (game::PendingUpdateQueue* queue = FindQueue(m_host))
        queue->AddAcknowledgement();
}

// Records the value in the pending-update queue instead of applying it here. The record is keyed
// by the definition's own id, and an id without a definition returns before Find is called.
void InterfaceMessagesSide::SetServerVar(std::int32_t id, const Variant& value)
{
    game::PendingUpdateQueue* queue = FindQueue(m_host);
    game::ScriptDefinitions* definitions = Definitions();
    const shared_ptr<config::VarType> definition =
        definitions ? definitions->GetVar(kServerVarDomain, id) : shared_ptr<config::VarType>();
    if (!queue || !definition)
        return;
    // Find returns a reference to the queue's record, so the assignment below changes the queued
    // update itself and not a copy.
    game::PendingUpdate& record = queue->Find(kServerVarKind, definition->GetId());
    queue->Mark(record, true);
    record.value1 = value;
}

// The looked-up definition is passed on untested, so an unknown varbit id is left to SetVarbit to
// deal with.
void InterfaceMessagesSide::SetServerVarbit(std::int32_t varbitId, std::int32_t value)
{
    game::PendingUpdateQueue* queue = FindQueue(m_host);
    game::ScriptDefinitions* definitions = Definitions();
    if (queue && definitions)
        queue->SetVarbit(definitions->GetVarBit(varbitId), value);
}

void InterfaceMessagesSide::SetServerVarString(std::int32_t id, std::string_view text)
{
    game::PendingUpdateQueue* queue = FindQueue(m_host);
    game::ScriptDefinitions* definitions = Definitions();
    if (queue && definitions)
        queue->SetVarString(true, definitions->GetVar(kServerVarDomain, id), text);
}

// Goes straight into the store, without the pending-update queue that server variables use. The
// definition serves only as a check that the variable exists; the store is keyed by the id from
// the message.
void InterfaceMessagesSide::SetPlayerVar(std::int32_t id, const Variant& value)
{
    game::ScriptDefinitions* definitions = Definitions();
    game::ClientVarStore* store = FindPlayerVars(m_host);
    if (store && definitions && definitions->GetVar(kPlayerVarDomain, id))
        store->Set(id, value);
}

void InterfaceMessagesSide::SetPlayerVarbit(std::int32_t varbitId, std::int32_t value)
{
    game::ScriptDefinitions* definitions = Definitions();
    if (game::ClientVarStore* store = FindPlayerVars(m_host); store && definitions)
        store->SetVarbitFromServer(definitions->GetVarBit(varbitId), value);
}

void InterfaceMessagesSide::ClearPlayerVars()
{
    // The store is emptied before the ring's count moves, so a watcher that runs because of the
    // count finds the variables already cleared. Each of the three steps has its own test, so a
    // missing part does not hold back the others.
    if (game::ClientVarStore* store = FindPlayerVars(m_host))
        store->Clear();
    if (game::ChangeTracker* changes = FindChangeLog(m_host))
        changes->AddToCount(game::ChangeTracker::kClientVarRing, kClearedStoreCount);
    // The server's fresh start of the variables also asks for status reports, complete first.
    if (auto* reports = m_host.PartAs<StatusReporterPart>(ClientPart::StatusReporter))
        reports->GetReporter().Enable();
}

// Follows the id to its definition, then to the script type and its base value type. Returns null
// at the first missing link, so an unknown id and a definition without a script type look the same
// to the caller.
const config::ValueTypeHandler* InterfaceMessagesSide::GetTypedVarType(std::int32_t id)
{
    game::ScriptDefinitions* definitions = Definitions();
    const shared_ptr<config::VarType> definition =
        definitions ? definitions->GetVar(kTypedVarDomain, id) : shared_ptr<config::VarType>();
    const config::ScriptVarType* type = definition ? definition->GetScriptType() : nullptr;
    return type ? type->GetBase() : nullptr;
}

// Logs the id alone, so a reader of the ring has to fetch the value itself.
void InterfaceMessagesSide::OnTypedVarChanged(std::int32_t id)
{
    if (game::ChangeTracker* changes = FindChangeLog(m_host))
        changes->Push(kTypedVarRing, id);
}

void InterfaceMessagesSide::SetPlayerStat(std::int32_t index, std::uint32_t experience, std::int32_t currentLevel)
{
    auto* part = m_host.PartAs<PlayerStatsPart>(ClientPart::PlayerStats);
    if (!part || index < 0)
        return;
    // The index is one byte: the table grows to at most 256 records.
    std::vector<game::Stat>& records = part->GetStats().records;
    // Index 7 in a table of 5 records grows it to 8, leaving 5 and 6 as default records. The
    // reference below must be taken after this, since a resize can move the records.
    if (static_cast<std::size_t>(index) >= records.size())
        records.resize(static_cast<std::size_t>(index) + 1);
    game::Stat& stat = records[static_cast<std::size_t>(index)];
    // The level comes from the stat's entry of the level tables; bound again at every message, so
    // that reloaded definitions take effect. Without the tables the level is 1.
    stat.entry = nullptr;
    // The bounds test comes before the element is read, and an entry without a table counts as
    // none. The stat keeps a pointer into the definitions' own entries, not a copy.
    if (config::DefinitionManager* manager = StatLevelDefinitions(m_host))
        if (const auto* levels =
                dynamic_cast<const config::LevelTables*>(manager->GetDefaultsRecord(kLevelTablesDefaultsFile));
            levels && static_cast<std::size_t>(index) < levels->entries.size() &&
            levels->entries[static_cast<std::size_t>(index)].table)
            stat.entry = &levels->entries[static_cast<std::size_t>(index)];
    // Must follow the binding above, because the level for this experience is worked out from the
    // entry. The current level is stored as the server sent it and may differ from that level.
    stat.SetExperience(experience);
    stat.currentLevel = currentLevel;
    // Pushed last, so a reader of the ring finds the record complete.
    if (game::ChangeTracker* changes = FindChangeLog(m_host))
        changes->Push(kStatRing, index);
}

// Kind and component together pick the queued record.
void InterfaceMessagesSide::SetProperty(std::int32_t kind, std::int32_t component, std::span<const Variant> values)
{
    game::PendingUpdateQueue* queue = FindQueue(m_host);
    if (!queue)
        return;
    game::PendingUpdate& record = queue->Find(kind, component);
    queue->Mark(record, true);
    // Values fill the slots in order: two values set value1 and value2 and leave value3 unwritten,
    // and a fourth value would be ignored.
    Variant* slots[] = {&record.value1, &record.value2, &record.value3};
    for (std::size_t i = 0; i < values.size() && i < std::size(slots); ++i)
        *slots[i] = values[i];
}

void InterfaceMessagesSide::SetRecolour(std::int32_t component, std::int32_t slot, std::int32_t first,
                                        std::int32_t second)
{
    if (game::PendingUpdateQueue* queue = FindQueue(m_host))
        queue->SetRecolour(true, component, slot, first, second);
}

void InterfaceMessagesSide::SetRetexture(std::int32_t component, std::int32_t slot, std::int32_t first,
                                         std::int32_t second)
{
    if (game::PendingUpdateQueue* queue = FindQueue(m_host))
        queue->SetRetexture(true, component, slot, first, second);
}

std::int32_t InterfaceMessagesSide::GetLocalPlayerIndex() { return LocalPlayerIndexOf(m_host); }

net::ItemViewValues InterfaceMessagesSide::GetItemView(std::int32_t itemId)
{
    // Before the definitions are ready, and for an unknown item, an empty item's view.
    const config::ItemType* item = nullptr;
    auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    // Two conditions must hold before the item list is asked for: the part reports ready and the
    // manager has reached its loaded state. A negative id skips the lookup as well.
    config::DefinitionManager* manager = part && part->IsReady() ? part->GetManager() : nullptr;
    if (manager && manager->GetState() == config::DefinitionManager::kLoaded && itemId >= 0)
        if (auto* items = dynamic_cast<config::ItemTypeList*>(manager->GetList(kItemConfigType)))
            item = items->Get(itemId).Get();
    if (!item)
        return {};
    // Item records carry two view offsets and no third angle.
    return {item->angleX, item->angleY, item->zoom, item->offsetX, item->offsetY, 0};
}

// Changes the loaded component directly, not through the pending-update queue. The component
// number packs the interface id in its upper 16 bits and the index within it in the lower 16:
// 0x02250003 is component 3 of interface 549.
void InterfaceMessagesSide::SetGraphicValue(std::int32_t component, std::int32_t value)
{
    auto* part = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
    ui::InterfaceList* interfaces = part ? part->GetInterfaceList() : nullptr;
    const shared_ptr<ui::Interface> loaded =
        interfaces ? interfaces->GetInterface(component >> 16) : shared_ptr<ui::Interface>();
    const shared_ptr<ui::Component> target =
        loaded ? loaded->GetComponent(static_cast<std::size_t>(component & 0xFFFF)) : shared_ptr<ui::Component>();
    // The cast of a null target gives null, so one test covers an interface that is not there, a
    // missing component and a component that is not a graphic. An unchanged value also returns,
    // which keeps the image already fetched.
    auto* graphic = dynamic_cast<ui::Graphic*>(target.Get());
    if (!graphic || graphic->m_webImageId == value)
        return;
    // The image of the old value goes; the next draw fetches the new one.
    graphic->m_webImageId = value;
    graphic->m_webImage.reset();
}

// The interface methods below start here. With a null result the queries answer false and the
// commands do nothing.
ui::InterfaceManager* InterfaceMessagesSide::Manager()
{
    auto* part = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
    return part ? part->GetManager() : nullptr;
}

bool InterfaceMessagesSide::HasRootInterface()
{
    ui::InterfaceManager* manager = Manager();
    return manager && manager->GetRootInterface();
}

bool InterfaceMessagesSide::HasInterface(std::int32_t interfaceId)
{
    ui::InterfaceManager* manager = Manager();
    return manager && manager->GetInterfaceList().GetInterface(interfaceId, false);
}

void InterfaceMessagesSide::OpenSubInterface(const net::MountRequest& request)
{
    ui::InterfaceManager* manager = Manager();
    if (!manager)
        return;
    const net::MountSubject& subject = request.subject;
    shared_ptr<ui::SubInterfaceMount> mount;
    // The kind decides which subject fields are read: NPCs and players use the index, scenery and
    // ground items use id, level and position. There is no default case, so a new kind needs its
    // own, or a null mount would reach the manager.
    switch (subject.kind) {
    case net::MountSubject::Kind::Npc:
        mount = MakeShared<ui::NpcMount>(*m_mountWorld, request.interfaceId, request.parent, request.mountType,
                                         subject.index);
        break;
    case net::MountSubject::Kind::Player:
        mount = MakeShared<ui::PlayerMount>(*m_mountWorld, request.interfaceId, request.parent, request.mountType,
                                            subject.index);
        break;
    case net::MountSubject::Kind::Scenery:
        mount = MakeShared<ui::SceneryMount>(
            *m_mountWorld, request.interfaceId, request.parent, request.mountType,
            ui::SceneryMountKey{subject.id, subject.shape, subject.rotation, subject.level, subject.x, subject.z});
        break;
    case net::MountSubject::Kind::GroundItem:
        // The whole-number position becomes floats with a zero between x and z: x 12 and z 40 are
        // passed as 12, 0, 40.
        mount = MakeShared<ui::GroundItemMount>(*m_mountWorld, request.interfaceId, request.parent, request.mountType,
                                                subject.id, subject.level, static_cast<float>(subject.x), 0.0f,
                                                static_cast<float>(subject.z));
        break;
    case net::MountSubject::Kind::None:
        mount = MakeShared<ui::SubInterfaceMount>(request.interfaceId, request.parent, request.mountType, false);
        break;
    }
    manager->OpenSubInterface(mount, false);
}

// An entry can still be found while its mount is in the closed state, so finding it is not enough
// to answer true.
bool InterfaceMessagesSide::IsMounted(std::int32_t parent)
{
    ui::InterfaceManager* manager = Manager();
    if (!manager)
        return false;
    const shared_ptr<ui::SubInterfaceMount>& mount = manager->FindMount(parent);
    return mount && mount->m_state != ui::SubInterfaceMount::kStateClosed;
}

void InterfaceMessagesSide::CloseSubInterface(std::int32_t parent, bool release)
{
    if (ui::InterfaceManager* manager = Manager()) {
        // A copy: the close erases the manager's entry.
        const shared_ptr<ui::SubInterfaceMount> mount = manager->FindMount(parent);
        manager->CloseSubInterface(mount, release, false);
    }
}

void InterfaceMessagesSide::MoveSubInterface(std::int32_t oldParent, std::int32_t newParent)
{
    if (ui::InterfaceManager* manager = Manager()) {
        // Held as a copy here too, so the mount stays alive whatever the move does to the
        // manager's entry.
        const shared_ptr<ui::SubInterfaceMount> mount = manager->FindMount(oldParent);
        manager->MoveSubInterface(mount, newParent);
    }
}

// What is cleared is the manager's pending continue, set back to its default value; the root and
// the mounts are not touched.
void InterfaceMessagesSide::ClearTarget()
{
    if (ui::InterfaceManager* manager = Manager())
        manager->m_pendingContinue = {};
}

void InterfaceMessagesSide::SetRootInterface(std::int32_t interfaceId)
{
    if (ui::InterfaceManager* manager = Manager()) {
        // Runs before the switch, so the animations are reset by the time the interface becomes
        // the root.
        manager->ResetModelAnimations(interfaceId);
        manager->SetRootInterface(interfaceId);
    }
}

// A root id of -1 means there is no root interface, and then no hook is raised. The hook goes to
// the root alone, not to the mounts.
void InterfaceMessagesSide::RaiseRootRefreshHook()
{
    ui::InterfaceManager* manager = Manager();
    if (manager && manager->GetRootInterfaceId() != -1)
        manager->RaiseHookOnInterface(manager->GetRootInterfaceId(), kRefreshHook);
}

// Only mode 1 turns the manager's last argument on; 0, 2 and other values all pass false.
void InterfaceMessagesSide::SetComponentEvents(std::int32_t component, std::int32_t first, std::int32_t last,
                                               std::int32_t mask, std::int32_t target, std::int32_t mode)
{
    if (ui::InterfaceManager* manager = Manager())
        manager->SetComponentEvents(component, first, last, mask, target, mode == 1);
}

}  // namespace kor
