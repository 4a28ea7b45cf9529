#include "sk2client/services/ScriptCommandWiring.h"

#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "hal/input/InputState.h"
#include "hal/input/MouseState.h"
#include "sk2client/client/Client.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "ui/InterfaceManager.h"

#include <array>
#include <chrono>

namespace kor {

namespace {

// The controller's state of the tick; the empty state before the controller exists.
opcode::InputState ControllerInput(ShellHost& host)
{
    opcode::InputState input;
    ClientController* controller = host.PartAs<ClientController>(ClientPart::Controller);
    if (!controller)
        return input;
    input.modifiers = controller->GetInputState().GetTickModifiers();
    const MouseState& mouse = controller->GetMouseState();
    for (std::int32_t button = 0; button < 3; ++button)
        input.buttons[static_cast<std::size_t>(button)] = mouse.IsButtonHeld(button) ? 1 : 0;
    input.mouseX = mouse.GetX();
    input.mouseY = mouse.GetY();
    return input;
}

}  // namespace

void FillCommandSides(opcode::CommandSides& sides, Client& client, ShellHost& host,
                      opcode::LocalChangeRecorder& localChanges)
{
    sides.localChanges = &localChanges;
    sides.tickNumber = [&client] { return client.GetTotalTicks(); };
    sides.crtRandom = [&client] { return client.GetCrtRandom().Next(); };
    sides.inputState = [&host] { return ControllerInput(host); };
    sides.windowHasFocus = [&host] { return host.HasWindowFocus(); };
    sides.clockSeconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    sides.language = [&host] { return host.GetLanguageIndex(); };
    sides.sendMessage = [&host](std::int32_t opcode, std::span<const std::uint8_t> body) {
        SendOnActiveConnection(host, opcode, body);
    };
}

bool SendOnActiveConnection(ShellHost& host, std::int32_t opcode, std::span<const std::uint8_t> body)
{
    auto* connection = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    if (!connection)
        return false;
    const std::int32_t state = host.GetMainState();
    const std::array<ConnectionKind, 3> lobbyOrder{ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback};
    const std::array<ConnectionKind, 2> gameOrder{ConnectionKind::Game, ConnectionKind::Fallback};
    const std::span<const ConnectionKind> order = state == 20 || state == 23 ? std::span<const ConnectionKind>(lobbyOrder)
                                                                             : std::span<const ConnectionKind>(gameOrder);
    for (const ConnectionKind kind : order) {
        if (connection->IsConnected(kind)) {
            connection->Send(kind, opcode, body);
            return true;
        }
    }
    return false;
}

bool BindCommandParts(opcode::CommandSides& sides, ShellHost& host)
{
    if (!sides.interfaces)
        if (auto* part = host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager))
            sides.interfaces = part->GetManager();
    if (sides.interfaces) {
        // The delayed scripts are the interface manager's queue (it passes them each tick).
        if (!sides.scriptQueue)
            sides.scriptQueue = &sides.interfaces->GetScriptQueue();
        // The animation archive's curves, filled while the definitions load.
        if (!sides.animationCurves)
            if (const ui::AnimationManager* animations = sides.interfaces->GetAnimationManager())
                sides.animationCurves = &animations->GetCurves();
    }
    if (!sides.stats)
        if (auto* part = host.PartAs<PlayerStatsPart>(ClientPart::PlayerStats))
            sides.stats = &part->GetStats();
    if (!sides.definitions)
        if (auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager))
            sides.definitions = part->GetManager();
    return sides.interfaces && sides.animationCurves && sides.stats && sides.definitions;
}

}  // namespace kor
