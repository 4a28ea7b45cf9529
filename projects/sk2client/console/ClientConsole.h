#pragma once

#include "console/PersistentConsole.h"
#include "sk2client/console/ClientConsoleHost.h"
#include "sk2client/services/GameSubsystem.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::ui {
class ConsoleCanvas;
class ConsoleWindow;
struct ConsoleWindowEnv;
}  // namespace kor::ui
namespace kor::hal {
class InputDevices;
}

namespace kor {

// The client's developer console: a stored console (history and variables in the category
// "console") bound to the running client through its host. It owns the console window, keeps the
// command table to the commands of the current main state (rebuilt at the first Update after a
// change), greets on the first opening, runs teleport lines and the server's console actions.
//
// Threads: everything on the main thread except HandleWheel, which the window's input thread calls;
// it posts its teleport to the main thread.
class ClientConsole final : public PersistentConsole, public MainStateListener {
public:
    // Registration steps that other command sets fill in, in the order of the rebuild.
    enum class RegistrarSlot : std::uint8_t { FrameRateDisplay, Diagnostics, FrameRateAndOverrides, Count };
    using Registrar = std::function<void(ClientConsole&)>;

    static constexpr std::int32_t kClientVersion = 945;
    static constexpr std::int32_t kClientBuild = 1;
    static constexpr std::int32_t kKeyShift = 16;
    static constexpr std::int32_t kKeyCtrl = 17;

    ClientConsole(ClientConsoleHost& host, ConsoleSetup setup, std::string_view subFolder);
    // Destroys the window first, then stores history and variables.
    ~ClientConsole() override;

    ClientConsoleHost& GetHost() { return m_host; }

    // Per client tick: the command table rebuilt when a main-state change marked it, Tab's completion
    // and the queued lines.
    void Update(float seconds);
    // MainStateListener: marks the table for the next Update and closes the completion pop-up.
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override;
    void SetRegistrar(RegistrarSlot slot, Registrar registrar);
    // Number of rebuilds so far.
    std::uint32_t GetRebuildCount() const { return m_rebuildCount; }
    // Rebuilds the command table now.
    void RebuildCommands();

    // The window: made by the owner once the canvas exists (the first frame); the canvas must outlive
    // it. Opens it when Toggle asked before it existed.
    void AttachWindow(ui::ConsoleCanvas& canvas, hal::InputDevices* input, ui::ConsoleWindowEnv env);
    void DetachWindow();
    ui::ConsoleWindow* GetWindow() { return m_window.get(); }
    // "<platform> [| Stream: <name> ]| OpenGL ".
    const std::string& GetTitle() const { return m_title; }
    static std::string MakeTitle(std::string_view platform, std::string_view streamName);

    // Opens or closes the window (refused in the live environment in launch modes 7 and 8 for an
    // account without rights); the first opening prints the information and welcome lines.
    void Toggle();
    bool IsOpenRequested() const { return m_openRequested; }
    void PrintInfo();
    void PrintSystemInfo();
    static std::string_view GetWelcomeText(std::int32_t language);

    // Executes "tele level,squareX,squareZ,tileX,tileZ" as a relayed line.
    void RunTeleport(std::int32_t level, std::int32_t tileX, std::int32_t tileZ);
    // Any thread: Ctrl+Shift and a wheel notch with a local player entity teleport a level up or
    // down (posted to the main thread); true when it took the event.
    bool HandleWheel(float x, float y, float delta);
    // A console action from the server (message 166).
    void RunServerAction(std::int32_t code);

    // The unknown-command handler of the lobby and game states: sends the line as client message 50.
    void ForwardToServer(std::string_view text, bool relayFlag, bool completionRequest);

private:
    ClientConsoleHost& m_host;
    std::unique_ptr<ui::ConsoleWindow> m_window;
    std::string m_title;
    std::array<Registrar, static_cast<std::size_t>(RegistrarSlot::Count)> m_registrars;
    bool m_infoShown = false;
    bool m_commandsDirty = true;
    bool m_openRequested = false;  // Toggle before the window existed
    std::uint32_t m_rebuildCount = 0;
};

// The developer commands of the lobby and game states and the forwarding of unknown lines.
void RegisterClientCommands(ClientConsole& console, ClientConsoleHost& host);
// The login and world commands of every state.
void RegisterLoginCommands(ClientConsole& console, ClientConsoleHost& host);

// The body of client message 50 for a line (size byte, the two flags, the Windows-1252 text and its
// terminator); nothing when the trimmed line is 253 bytes or longer.
std::optional<std::vector<std::uint8_t>> EncodeConsoleLineMessage(std::string_view line, bool relayFlag,
                                                                 bool completionRequest);

}  // namespace kor
