/*
 * Ties the console to the running client: decides when the window opens, which commands exist and
 * what a server action does. State changes and new registrars just set a dirty mark, and the next
 * Update rebuilds the table before it runs completion and passes on to the base console. The
 * window can come and go; a wish to have it open is kept until one is attached. Wheel input
 * arrives on the window's input thread and is posted to the main thread, where it becomes a
 * teleport line.
 */
#include "sk2client/console/ClientConsole.h"
#include "sk2client/console/FpsCommands.h"

#include "console/window/ConsoleWindow.h"
#include "hal/render/DeviceCaps.h"
#include "hal/system/SystemInfo.h"

#include <cmath>
#include <iterator>

namespace kor {
namespace {

constexpr std::int32_t kLaunchModeSeven = 7;
constexpr std::int32_t kLaunchModeEight = 8;
// Rights from which an account may use the server's connection actions in the live environment.
constexpr std::int32_t kDeveloperRights = 2;
// A float, so positions divide without rounding and the later cast drops the fraction: 2816 / 512
// = 5.5 gives tile 5.
constexpr float kFinePerTile = 512.0f;

// The welcome text by interface language; 4 and 5 have none.
constexpr std::string_view kWelcomeTexts[] = {
    "This is the developer console. To close, press the ALT-`, ALT-\xC2\xB2 or ALT-\xC2\xA7 keys on your keyboard.",
    "Das ist die Entwicklerkonsole. Zum Schlie\xC3\x9F"
    "en, die Tasten ALT+`, ALT+\xC2\xB2 oder ALT+\xC2\xA7 dr\xC3\xBC"
    "cken.",
    "Ceci est la console de d\xC3\xA9veloppement. Pour la fermer, appuyez sur les touches ALT+`, ALT+\xC2\xB2 ou "
    "ALT+\xC2\xA7.",
    "Este \xC3\xA9 o painel de controle do desenvolvedor. Para fechar, pressione ALT-`, ALT-\xC2\xB2 ou ALT-\xC2\xA7.",
    "",
    "",
    "Esta es la consola de desarrolador. Para cerrarla, pulsa las teclas ALT-`, ALT-\xC2\xB2 or ALT-\xC2\xA7 en tu "
    "teclado.",
};

}  // namespace

// The host is kept by reference and must outlive the console. It is already asked for the stream
// name here, and the title stays as built even if that name changes later.
ClientConsole::ClientConsole(ClientConsoleHost& host, ConsoleSetup setup, std::string_view subFolder)
    : PersistentConsole(std::move(setup), subFolder, "console"),
      m_host(host),
      m_title(MakeTitle(SystemInfo::Instance().platform, host.GetStreamName()))
{
}

// The window refers back to this console and its wheel hook captures this, so it goes while the
// other members still exist.
ClientConsole::~ClientConsole() { m_window.reset(); }

// For platform "P" and stream "s" the result is "P | Stream: s | OpenGL "; without a stream it is
// "P | OpenGL ".
std::string ClientConsole::MakeTitle(std::string_view platform, std::string_view streamName)
{
    std::string title(platform);
    title += ' ';
    if (!streamName.empty()) {
        title += "| Stream: ";
        title += streamName;
        title += ' ';
    }
    title += "| OpenGL ";
    return title;
}

std::string_view ClientConsole::GetWelcomeText(std::int32_t language)
{
    // Rejects negative ids as well as those past the table, since either would index outside it.
    if (language < 0 || language >= static_cast<std::int32_t>(std::size(kWelcomeTexts)))
        return {};
    return kWelcomeTexts[language];
}

// Replaces what the slot held; an empty function clears it. The slot must be below Count, and the
// change shows in the command table after the next rebuild.
void ClientConsole::SetRegistrar(RegistrarSlot slot, Registrar registrar)
{
    m_registrars[static_cast<std::size_t>(slot)] = std::move(registrar);
    m_commandsDirty = true;
}

void ClientConsole::RebuildCommands()
{
    // Empties the table, the hidden length and the unknown-command handler; the built-ins come back.
    ResetCommands();
    auto run = [this](RegistrarSlot slot) {
        // Calling an empty std::function throws, so slots that were not filled are skipped.
        if (const Registrar& registrar = m_registrars[static_cast<std::size_t>(slot)])
            registrar(*this);
    };
    if (m_host.HasOverlayManager())
        run(RegistrarSlot::FrameRateDisplay);
    const std::int32_t state = m_host.GetMainState();
    // Besides its commands this step installs the handler that forwards unknown lines. In other
    // states the reset above leaves that handler empty.
    if (state == 20 || state == 30 || state == 37)
        RegisterClientCommands(*this, m_host);
    RegisterLoginCommands(*this, m_host);
    run(RegistrarSlot::Diagnostics);
    run(RegistrarSlot::FrameRateAndOverrides);
    m_commandsDirty = false;
    ++m_rebuildCount;
}

void ClientConsole::Update(float seconds)
{
    // Comes first so that completion and the base update work with the commands of the current
    // state.
    if (m_commandsDirty)
        RebuildCommands();
    if (m_window)
        m_window->RunCompletion();
    DevConsole::Update(seconds);
}

// The arguments are ignored because the rebuild asks the host for the state. Several changes
// between two updates therefore cost one rebuild, and the pop-up can't go on offering matches from
// the old table.
void ClientConsole::OnMainStateChange(std::int32_t, std::int32_t)
{
    if (m_window)
        m_window->CloseMatches();
    m_commandsDirty = true;
}

void ClientConsole::AttachWindow(ui::ConsoleCanvas& canvas, hal::InputDevices* input, ui::ConsoleWindowEnv env)
{
    // The old window is destroyed before its successor is built, so two never share this console.
    m_window.reset();
    // Overwrites any wheel hook the caller put into env.
    env.wheelHook = [this](float x, float y, float delta) { return HandleWheel(x, y, delta); };
    m_window = std::make_unique<ui::ConsoleWindow>(*this, canvas, input, std::move(env));
    m_window->SetTitle(m_title);
    if (m_openRequested) {
        m_openRequested = false;
        // Calls the window directly: going through Toggle of this class would repeat the rights
        // test and the greeting.
        m_window->Toggle();
    }
}

void ClientConsole::DetachWindow()
{
    // An open window turns into an open request, so the next AttachWindow shows it again. A closed
    // one leaves the flag as it was.
    if (m_window && m_window->IsOpen())
        m_openRequested = true;
    m_window.reset();
}

void ClientConsole::Toggle()
{
    // The refusal precedes every side effect, so a refused call leaves the greeting for a later
    // one. A missing player record and the level -1 from before a login both count as no rights.
    if (m_host.GetEnvironment() == ClientConsoleHost::kEnvironmentLive) {
        const std::int32_t mode = m_host.GetLaunchMode();
        const std::optional<std::int32_t> rights = m_host.GetRightsLevel();
        if ((mode == kLaunchModeSeven || mode == kLaunchModeEight) && (!rights || *rights < 1))
            return;
    }
    if (m_window)
        m_window->Toggle();
    else
        m_openRequested = !m_openRequested;
    if (m_infoShown)
        return;
    m_infoShown = true;
    PrintInfo();
    PrintSystemInfo();
    Print(kLevelNotice, GetWelcomeText(m_host.GetLanguage()));
}

void ClientConsole::PrintInfo()
{
    PrintF(kLevelInfo, "Client Version: %i-%i", kClientVersion, kClientBuild);
    const std::string branch = m_host.GetServerBranch();
    if (!branch.empty())
        PrintF(kLevelInfo, "Server Branch: %s (%i)", branch.c_str(), m_host.GetServerVersion());
}

void ClientConsole::PrintSystemInfo()
{
    const std::string cpu = m_host.GetCpuType();
    if (!cpu.empty())
        PrintF(kLevelInfo, "CPU Type: %s", cpu.c_str());
    PrintF(kLevelInfo, "GPU Device: %s", m_host.GetGpuName().c_str());
    // Drops bits outside the known overrides, so the heading below is not printed for them alone.
    const std::uint8_t overrides = m_host.GetCapOverrides() & render::kDeviceCapOverrideMask;
    if (overrides == 0)
        return;
    Print(kLevelWarning, "Active render capability overrides:");
    for (std::uint32_t i = 0; i < std::size(render::kDeviceCapOverrides); ++i) {
        if (overrides & render::kDeviceCapOverrides[i].mask)
            PrintRenderCapOverrideLine(*this, kLevelWarning, i, render::kDeviceCapOverrides[i].text);
    }
}

// Splits each tile coordinate into a map square of 64 tiles and the rest: tile 3222 gives square
// 50 and tile 22, as 50 * 64 + 22 = 3222. A negative tile splits consistently too: -1 gives square
// -1 and tile 63.
void ClientConsole::RunTeleport(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    char line[96];
    std::snprintf(line, sizeof line, "tele %d,%d,%d,%d,%d", level, tileX >> 6, tileZ >> 6, tileX & 63, tileZ & 63);
    Execute(line, true, "", -1, false);
}

bool ClientConsole::HandleWheel(float, float, float delta)
{
    // Truncates toward zero, so a delta of 0.5 or -0.5 is no notch and the event is left to the
    // window.
    const auto notches = static_cast<std::int32_t>(delta);
    if (notches == 0 || !m_host.IsKeyHeld(kKeyCtrl) || !m_host.IsKeyHeld(kKeyShift))
        return false;
    // The window's input thread only decides; the player is read and the line sent on the main
    // thread, where the connection lives.
    m_host.PostToMainThread([this, notches] {
        const std::optional<ConsolePlayerEntity> player = m_host.GetLocalPlayerEntity();
        if (!player)
            return;
        // Shifts from the entity's centre to its corner tile in whole tiles: size 1 shifts by 0,
        // sizes 2 and 3 by 1.
        const std::int32_t half = player->sizeTiles / 2;
        RunTeleport(player->level + notches, static_cast<std::int32_t>(player->fineX / kFinePerTile) - half,
                    static_cast<std::int32_t>(player->fineZ / kFinePerTile) - half);
    });
    return true;
}

void ClientConsole::RunServerAction(std::int32_t code)
{
    // The actions on the content connection and the console's visibility are for development
    // environments and developer accounts only.
    auto developerOnly = [this] {
        if (m_host.GetEnvironment() != ClientConsoleHost::kEnvironmentLive)
            return true;
        // Without a player record there is no level to compare, so the live environment refuses.
        const std::optional<std::int32_t> rights = m_host.GetRightsLevel();
        return rights && *rights >= kDeveloperRights;
    };
    // Codes without a case are ignored. Queries whose subject is absent, such as 15 without a
    // player, print nothing.
    switch (code) {
    case 1:
        m_host.SetOverlaysEnabled(false);
        break;
    case 3:
        if (developerOnly())
            m_host.PostContentDiagnosticRequest();
        break;
    case 5:
        m_host.ClearScreenTexts();
        break;
    case 7:
        if (developerOnly())
            Toggle();
        break;
    case 10:
        m_host.SetOverlaysEnabled(true);
        break;
    case 15:
        if (const std::optional<ConsolePlayerEntity> player = m_host.GetLocalPlayerEntity())
            PrintF(kLevelInfo, "%d %d", static_cast<std::int32_t>(player->fineX / kFinePerTile),
                   static_cast<std::int32_t>(player->fineZ / kFinePerTile));
        break;
    case 24:
        if (developerOnly())
            m_host.PostCloseContentConnection();
        break;
    case 26:
        // The ground query takes fine coordinates: the player's own position, not its tile.
        if (const std::optional<ConsolePlayerEntity> player = m_host.GetLocalPlayerEntity()) {
            const std::optional<std::int32_t> height =
                m_host.GetGroundHeight(player->level, static_cast<std::int32_t>(player->fineX),
                                       static_cast<std::int32_t>(player->fineZ));
            if (height)
                PrintF(kLevelInfo, "%d", *height);
        }
        break;
    case 28:
        PrintF(kLevelInfo, "%d", static_cast<std::int32_t>(m_host.GetFps()));
        break;
    default:
        break;
    }
}

}  // namespace kor
