/*
 * Applies state updates to the client and answers questions about its state, translating between
 * plain values and the parts that own the data. Most methods find their part through the shell
 * host at the moment of the call, act on it if it is there, and otherwise do nothing or return an
 * empty optional. No part pointer is kept between calls, so parts may come and go. An update that
 * arrives while its part is absent is dropped here, not stored for later.
 */
#include "sk2client/services/ClientStateSide.h"

#include "sk2client/login/LobbySession.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/MiniMenu.h"

#include <algorithm>

namespace kor {
namespace {

// The marker the stats and countdown watchers read.
constexpr std::uint32_t kStatsMarker = 2;
// A trigger for no particular id: its generic script runs.
constexpr auto kAnyTriggerId = static_cast<std::uint32_t>(-1);

// Null means either no login part or a login part without an account session; callers treat the
// two alike.
game::AccountSession* Session(ShellHost& host)
{
    auto* login = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return login ? login->GetAccountSession() : nullptr;
}

// Only the part needs a null check, as it hands out its manager by reference.
ClientSceneManager* ClientStateScene(ShellHost& host)
{
    auto* side = host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    return side ? &side->GetManager() : nullptr;
}

ui::MiniMenu* Menu(ShellHost& host)
{
    auto* part = host.PartAs<MiniMenuPart>(ClientPart::MiniMenu);
    return part ? part->GetMenu() : nullptr;
}

}  // namespace

// An empty result means there is no account session, which a caller can tell apart from a stored
// 0. The lobby values pass through unsigned casts: -1 is written as 4294967295 and read back here
// as -1.
std::optional<std::int32_t> ClientStateSide::GetSessionValue(net::SessionValue which)
{
    const game::AccountSession* session = Session(m_host);
    if (!session)
        return std::nullopt;
    switch (which) {
    case net::SessionValue::LobbyValue6: return static_cast<std::int32_t>(session->lobbyValue6);
    case net::SessionValue::LobbyValue7: return static_cast<std::int32_t>(session->lobbyValue7);
    case net::SessionValue::LobbyValue9: return static_cast<std::int32_t>(session->lobbyValue9);
    case net::SessionValue::AccountValue3: return session->accountValue3;
    case net::SessionValue::AccountFlag1: return session->accountFlag1 ? 1 : 0;
    case net::SessionValue::PackedLocation: return session->packedLocation;
    case net::SessionValue::PlayerOptionMode: return session->playerOptionMode;
    case net::SessionValue::NpcOptionMode: return session->npcOptionMode;
    }
    // The switch has no default label, so a value outside its cases ends here with the same empty
    // answer as a missing session.
    return std::nullopt;
}

// Mirrors the cases of GetSessionValue; a new value needs a case in both, or it will be dropped on
// writing or read back empty. Without a session the write is lost.
void ClientStateSide::SetSessionValue(net::SessionValue which, std::int32_t value)
{
    game::AccountSession* session = Session(m_host);
    if (!session)
        return;
    switch (which) {
    case net::SessionValue::LobbyValue6: session->lobbyValue6 = static_cast<std::uint32_t>(value); break;
    case net::SessionValue::LobbyValue7: session->lobbyValue7 = static_cast<std::uint32_t>(value); break;
    case net::SessionValue::LobbyValue9: session->lobbyValue9 = static_cast<std::uint32_t>(value); break;
    case net::SessionValue::AccountValue3: session->accountValue3 = value; break;
    // Any nonzero value collapses to true, so writing 5 reads back as 1.
    case net::SessionValue::AccountFlag1: session->accountFlag1 = value != 0; break;
    case net::SessionValue::PackedLocation: session->packedLocation = value; break;
    case net::SessionValue::PlayerOptionMode: session->playerOptionMode = value; break;
    case net::SessionValue::NpcOptionMode: session->npcOptionMode = value; break;
    }
}

std::int32_t ClientStateSide::GetMainState() { return m_host.GetMainState(); }

// Only sets a marker in the shared change log; no stats are carried here, so they should be stored
// before this is called.
void ClientStateSide::MarkStatsChanged()
{
    auto* rings = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    if (game::ChangeTracker* tracker = rings ? rings->GetSharedChangeLog() : nullptr)
        tracker->Mark(kStatsMarker);
}

// The countdown lives in the same part as the change log, but setting it does not mark anything. A
// watcher that depends on the marker needs MarkStatsChanged as well.
void ClientStateSide::SetCountdown(std::int32_t ticks)
{
    if (auto* rings = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings))
        rings->SetCountdown(ticks);
}

// Turns the number into a script trigger and runs it at once with no arguments. Nothing is queued,
// so without a runner the trigger is gone.
void ClientStateSide::RunTrigger(std::int32_t trigger)
{
    auto* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
    if (ScriptRunner* runner = scripts ? scripts->GetRunner() : nullptr)
        runner->RunTriggerNoArgs(game::GetScriptTrigger(trigger), kAnyTriggerId, -1);
}

// The lobby session files results by request, while the caller knows only the opcode of the
// answer, so RequestOfAnswer maps one to the other first.
void ClientStateSide::SetAccountReply(std::int32_t opcode, std::int32_t status, std::string_view text)
{
    if (game::LobbySession* lobby = m_host.GetLobbySession())
        lobby->SetRequestResult(game::LobbySession::RequestOfAnswer(opcode), status, text);
}

void ClientStateSide::SetUid(std::span<const std::uint8_t> uid)
{
    game::PlayerUid bytes{};
    // The length must match exactly. A shorter or longer uid is ignored whole and the host keeps
    // the one it has, so a partly filled uid is never stored.
    if (uid.size() != bytes.size())
        return;
    std::copy(uid.begin(), uid.end(), bytes.begin());
    m_host.SetPlayerUid(bytes);
}

void ClientStateSide::SetPlayerOption(std::int32_t slot, std::string_view text, std::int32_t cursor, bool lowPriority)
{
    if (ui::MiniMenu* menu = Menu(m_host))
        menu->SetPlayerOption(slot, text, cursor, lowPriority);
}

// An empty optional is handed on as it is, which keeps "no text" distinct from an empty string.
void ClientStateSide::SetWalkOption(std::optional<std::string_view> text, std::int32_t cursor)
{
    if (ui::MiniMenu* menu = Menu(m_host))
        menu->SetWalkOption(text, cursor);
}

void ClientStateSide::SetMenuFlag(bool flag)
{
    if (ui::MiniMenu* menu = Menu(m_host))
        menu->SetServerFlag(flag);
}

// The two halves are independent: the state goes to the minimap part and the enabled flag to the
// interface manager. Either is still applied when the other's part is missing, so neither check
// may return early.
void ClientStateSide::SetMiniMapState(std::int32_t state, bool enabled)
{
    if (auto* minimap = m_host.PartAs<ClientMiniMapPart>(ClientPart::MiniMapMarks))
        minimap->GetClientMiniMap().state = state;
    auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
    if (ui::InterfaceManager* manager = interfaces ? interfaces->GetManager() : nullptr)
        manager->m_minimapEnabled = enabled;
}

void ClientStateSide::SetSceneOptionValue(std::int32_t value)
{
    if (ClientSceneManager* scene = ClientStateScene(m_host))
        scene->SetOptionValue(value);
}

// The pair is ordered X, then Z. The optional separates "no scene" from a scene whose base is 0,
// 0.
std::optional<std::array<std::int32_t, 2>> ClientStateSide::GetSceneBase()
{
    const ClientSceneManager* scene = ClientStateScene(m_host);
    if (!scene)
        return std::nullopt;
    return std::array<std::int32_t, 2>{scene->GetRegionBaseX(), scene->GetRegionBaseZ()};
}

// The queue takes the first pair, then marker and value, and only then the second pair. Keep that
// order when changing the call, as swapped integers could still compile.
void ClientStateSide::QueueDestination(const net::DestinationUpdate& update)
{
    auto* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    if (game::PendingUpdateQueue* queue = updates ? updates->GetQueue() : nullptr)
        queue->SetDestination(true, update.firstX, update.firstZ, update.marker, update.value, update.secondX,
                              update.secondZ, update.byteValue);
}

// Adds to the same queue as QueueDestination; nothing is sent from here.
void ClientStateSide::Acknowledge()
{
    auto* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    if (game::PendingUpdateQueue* queue = updates ? updates->GetQueue() : nullptr)
        queue->AddAcknowledgement();
}

}  // namespace kor
