/*
 * Supplies the program's console part and the debug UI part that is visible while the console is
 * open. The console part lends its console and overlay manager to the services object for as long
 * as it lives; Print and the debug UI's frame-rate window reach them through there and cope with
 * their absence. A part made for a client gets a real host and overlays, one made without a client
 * a detached host and no overlays. The console's window is made by the first draw that brings a
 * GUI and is made again when the GUI changes.
 */
#include "sk2client/services/ProgramConsoleServices.h"

#include "debugui/DebugUI.h"
#include "debugui/DebugUIEntry.h"
#include "graphics/view/overlays/OverlayPanel.h"
#include "debugui/render/DebugUIRenderer.h"
#include "hal/render/RenderDevice.h"

#include "console/PersistentConsole.h"
#include "sk2client/console/ClientConsole.h"
#include "sk2client/console/DiagnosticCommands.h"
#include "sk2client/console/DisplayFpsCommands.h"
#include "sk2client/console/FpsCommands.h"
#include "sk2client/console/ProgramConsoleHost.h"
#include "sk2client/console/ProgramNetStatsSources.h"
#include "sk2client/client/Client.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ProgramDevOverlays.h"
#include "console/window/ConsoleCanvas.h"
#include "console/window/ConsoleWindow.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/text/Font.h"
#include "core/log/Logger.h"
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/services/LightProbeDisplayMode.h"
#include "ui/components/Visuals.h"

#include <atomic>
#include <memory>
#include <variant>

namespace kor {
namespace {

// A variable's value as a whole number (0 when it holds none).
std::int32_t ConsoleWholeNumber(const ConsoleValue* value)
{
    if (!value)
        return 0;
    return std::visit(
        [](const auto& held) -> std::int32_t {
            using Held = std::decay_t<decltype(held)>;
            // Numbers outside -1000 to 1000 answer 0, which keeps the cast in range, and fractions
            // are cut off: 2.7 gives 2, 1500 gives 0.
            if constexpr (std::is_same_v<Held, bool>)
                return held ? 1 : 0;
            else if constexpr (std::is_arithmetic_v<Held>)
                return held >= Held(-1000) && held <= Held(1000) ? static_cast<std::int32_t>(held) : 0;
            else
                return 0;
        },
        *value);
}

// A switch variable is on when it holds a non-zero number or true.
bool IsSwitchOn(const ConsoleValue* value)
{
    if (!value)
        return false;
    // Bool counts as arithmetic here, so true is on. A fraction such as 0.5 is on too, although
    // ConsoleWholeNumber turns it into 0. Values that are not numbers are off.
    return std::visit(
        [](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_arithmetic_v<Held>)
                return held != Held{};
            else
                return false;
        },
        *value);
}

// The console's host where the part has no client (its tests): the title screen of the live
// environment, no connections.
class DetachedConsoleHost final : public ClientConsoleHost {
public:
    std::int32_t GetMainState() const override { return 0; }
    std::int32_t GetEnvironment() const override { return kEnvironmentLive; }
    bool IsKeyHeld(std::int32_t) const override { return false; }
    // Tasks still reach the program's main-thread queue. The qualified name is needed, because the
    // unqualified one would find this method and call itself.
    void PostToMainThread(std::function<void()> task) override { kor::PostToMainThread(std::move(task)); }
    bool IsConnected(ConsoleConnection) const override { return false; }
    bool Send(ConsoleConnection, std::int32_t, std::span<const std::uint8_t>) override { return false; }
    void Close(ConsoleConnection) override {}
};

}  // namespace

// Owns the console with its host, overlays and window canvas, and passes the client's frame steps
// on to them. The services object must outlive it, and only one such part may be alive per
// services object, since that object has a single slot for each lent pointer.
class ProgramConsoleServices::ConsoleGamePart final : public ConsolePart {
public:
    ConsoleGamePart(ProgramConsoleServices& owner, std::unique_ptr<ClientConsoleHost> host, ConsoleSetup setup,
                    std::unique_ptr<ProgramDevOverlays> overlays = nullptr)
        : m_owner(owner), m_overlays(std::move(overlays)), m_host(std::move(host)),
          m_console(std::make_unique<ClientConsole>(*m_host, std::move(setup), owner.m_subFolder))
    {
        m_owner.m_console = m_console.get();
        m_owner.m_overlays = m_overlays ? &m_overlays->GetManager() : nullptr;
        // The registrars receive the console as an argument and take the host from it, so these
        // two capture nothing.
        m_console->SetRegistrar(ClientConsole::RegistrarSlot::Diagnostics, [](ClientConsole& console) {
            RegisterDiagnosticCommands(console, console.GetHost());
        });
        m_console->SetRegistrar(ClientConsole::RegistrarSlot::FrameRateAndOverrides, [](ClientConsole& console) {
            RegisterFpsCommands(console, console.GetHost());
        });
        // The display commands need the overlay manager, so a part without overlays leaves this
        // slot unset.
        if (m_overlays) {
            m_console->SetRegistrar(ClientConsole::RegistrarSlot::FrameRateDisplay, [this](ClientConsole& console) {
                RegisterDisplayFpsCommands(console, m_overlays->GetManager());
            });
        }
    }
    ~ConsoleGamePart() override
    {
        // The window goes first because it draws through the canvas. The console follows while the
        // host it refers to is still alive, and the lent pointers are cleared last.
        m_console->DetachWindow();
        m_console.reset();
        m_owner.m_console = nullptr;
        m_owner.m_overlays = nullptr;
    }

    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_console->OnMainStateChange(oldState, newState);
    }
    void Update(float seconds) override
    {
        m_console->Update(seconds);
        if (m_overlays)
            m_overlays->Tick(DevOverlayNowMs());
        // Both variables are read after the console's step, so a change made in that step takes
        // effect in the same frame. A null value means no outlines and display mode 0.
        ui::SetSliceOutlines(IsSwitchOn(m_console->FindVariableValue(kSliceOutlinesVariable)));
        SetLightProbeDisplayMode(ConsoleWholeNumber(m_console->FindVariableValue(kLightProbesVariable)));
    }
    void Toggle() override { m_console->Toggle(); }
    // Tab's completion runs in the console's own step.
    void StepWindows(std::uint64_t) override {}
    void StepNotices() override {}
    DevConsole* GetConsole() override { return m_console.get(); }

    bool IsWindowOpen() const override
    {
        // There is no window before the first draw with a GUI; that counts as closed.
        const ui::ConsoleWindow* window = m_console->GetWindow();
        return window && window->IsOpen();
    }
    void DrawWindow(const WindowFrame& frame) override
    {
        if (!frame.gui)
            return;
        // Stored on each draw with a GUI, so a changed clipboard reaches the handlers without a
        // new window. The release store pairs with the acquire load in the handler below.
        m_clipboard.store(frame.clipboard, std::memory_order_release);
        // The window test comes first: once a window exists there is a canvas too, so the canvas
        // is not dereferenced while it is null. The old window is detached before its canvas is
        // replaced.
        if (!m_console->GetWindow() || &m_canvas->GetGui() != frame.gui) {
            m_console->DetachWindow();
            m_canvas = std::make_unique<ui::GuiConsoleCanvas>(frame.gui->GetOwner(), *frame.gui, frame.font.Get());
            ui::ConsoleWindowEnv env;
            // The handlers run on the window thread: the clipboard is looked up on the main thread
            // and only read there.
            env.clipboard = [this] { return m_clipboard.load(std::memory_order_acquire); };
            // The captured pointer belongs to the GUI's owner. A different GUI rebuilds the window
            // and with it this handler.
            graphics::UIScaler* scaler = &frame.gui->GetOwner().GetScaler();
            env.toInterface = [scaler](float& x, float& y) { scaler->ScreenToInterface(x, y, false); };
            // The client's router drops the console key's characters and posts the toggle here, so
            // the key's release may already have passed: a dropped character would be a real one.
            env.dropCharacterOnOpen = false;
            env.postToMainThread = [](std::function<void()> task) { PostToMainThread(std::move(task)); };
            env.frameNumber = [] {
                GraphicsApp* app = GetCurrentApp();
                return app ? std::uint64_t{app->GetFrameCount()} : std::uint64_t{0};
            };
            m_console->AttachWindow(*m_canvas, frame.input, std::move(env));
        }
        // A window exists from here on: either it was there already or AttachWindow has just made
        // it.
        ui::ConsoleWindow& window = *m_console->GetWindow();
        if (m_canvas->GetFont() != frame.font.Get()) {
            // The part keeps the font alive: lines printed between frames are measured with it.
            m_font = frame.font;
            window.FontsChanged([this] { m_canvas->SetFont(m_font.Get()); });
        }
        window.SetSnowEnabled(m_console->IsSnowing());
        window.Draw(0);
    }

    void SetOverlayAnchor(std::int32_t x, std::int32_t y) override
    {
        if (m_overlays)
            m_overlays->GetManager().SetAnchor(x, y);
    }
    void DrawOverlays(const WindowFrame& frame) override
    {
        // Uses the same clock as the Tick call in Update, so stepping and drawing share one time
        // base.
        if (m_overlays)
            m_overlays->Draw(frame.gui, frame.font, frame.input, DevOverlayNowMs());
    }

private:
    ProgramConsoleServices& m_owner;
    // Before the host and the console, which hold the overlay manager.
    std::unique_ptr<ProgramDevOverlays> m_overlays;
    // Declared before the console, which is constructed with a reference to it; members are
    // initialised in this order.
    std::unique_ptr<ClientConsoleHost> m_host;
    std::unique_ptr<ClientConsole> m_console;
    // Written by DrawWindow and read by the window's handlers on another thread, hence atomic. The
    // clipboard is not owned.
    std::atomic<hal::Clipboard*> m_clipboard{nullptr};
    kor::shared_ptr<graphics::Font> m_font;
    // The canvas outlives the console's window: DetachWindow runs before it goes.
    std::unique_ptr<ui::GuiConsoleCanvas> m_canvas;
};

ProgramConsoleServices::ProgramConsoleServices(std::function<ConsoleSetup()> makeSetup, std::string subFolder)
    : m_makeSetup(std::move(makeSetup)), m_subFolder(std::move(subFolder))
{
}

// Makes a console that works without a client. The setup function runs anew for each console part,
// and an empty function gives a default setup. Other kinds of part get a plain subsystem.
SubsystemHandle ProgramConsoleServices::Create(ClientPart part)
{
    if (part != ClientPart::Console)
        return std::make_unique<GameSubsystem>();
    return std::make_unique<ConsoleGamePart>(*this, std::make_unique<DetachedConsoleHost>(),
                                             m_makeSetup ? m_makeSetup() : ConsoleSetup{});
}

SubsystemHandle ProgramConsoleServices::CreateOwned(ClientPart part, const PartOwner& owner)
{
    if (part != ClientPart::Console)
        return Create(part);
    auto host = std::make_unique<ProgramConsoleHost>(owner.client, owner.host);
    // The raw pointer is taken before the host is moved into the part. Moving the unique_ptr
    // leaves the host object where it is, so the disk cache callback stays valid.
    ProgramConsoleHost* hostRef = host.get();
    auto overlays = std::make_unique<ProgramDevOverlays>([hostRef] { return hostRef->GetDiskCache(); },
                                                         std::make_unique<ProgramNetStatsSources>(owner.host));
    host->SetOverlays(&overlays->GetManager());
    // The diagnostics preference shows the network panel from the start when it is on.
    if (Preferences* preferences = owner.client.GetPreferences()) {
        // The panels are set before the current value is announced again, so that announcement
        // finds them in place.
        preferences->diagnostics.SetPanels(overlays->GetDiagnosticsPanels());
        preferences->diagnostics.NotifyChanged(preferences->diagnostics.GetValue());
    }
    return std::make_unique<ConsoleGamePart>(*this, std::move(host), m_makeSetup ? m_makeSetup() : ConsoleSetup{},
                                             std::move(overlays));
}

namespace {

// The debug UI of development environments: shown while the console is open, its settings in the
// library's usual file in the working folder.
class DebugUIGamePart final : public DebugUIPart {
public:
    static constexpr const char* kSettingsFile = "imgui.ini";

    explicit DebugUIGamePart(ProgramConsoleServices& services)
    {
        // The file name is set before the UI is fetched. If Get returns null, the part stays idle:
        // no window, no frames and no shutdown work.
        DebugUI::SetSettingsFile(kSettingsFile);
        m_ui = DebugUI::Get();
        if (m_ui) {
            // The frame-rate panels' settings, from the console's overlays while they exist.
            m_fpsWindow = std::make_unique<DebugUIWindow>("Render.FPS Counters", [&services] {
                // Looked up on every draw rather than kept, because the console part can end
                // before this one and then leaves null here. The services object itself must
                // outlive the window.
                if (graphics::OverlayManager* overlays = services.GetOverlays()) {
                    for (const kor::shared_ptr<graphics::OverlayPanel>& panel : overlays->GetPanels())
                        panel->DrawDebugUI();
                }
            });
        }
    }
    ~DebugUIGamePart() override
    {
        // The window goes before the UI it is drawn in. The renderer is then shut down with this
        // UI current, and Destroy comes last.
        m_fpsWindow.reset();
        if (!m_ui)
            return;
        m_ui->MakeCurrent();
        render::RenderDevice* device = render::RenderDevice::Get();
        m_renderer.Shutdown(device ? device->GetContext() : nullptr);
        DebugUI::Destroy();
    }
    // The destructor tears down the one shared debug UI, so a copy would do that twice.
    DebugUIGamePart(const DebugUIGamePart&) = delete;
    DebugUIGamePart& operator=(const DebugUIGamePart&) = delete;

    void DrawFrame(const Frame& frame) override
    {
        if (!m_ui)
            return;
        if (frame.input)
            m_ui->AttachInput(frame.input);
        // Visibility is set before the frame is built, so opening or closing the console shows in
        // this frame. Rendering needs both draw data and a render context.
        m_ui->SetVisible(frame.consoleOpen);
        ImDrawData* data = m_ui->BuildFrame(frame.seconds, frame.width, frame.height);
        if (data && frame.context)
            m_renderer.Render(*frame.context, *data);
    }

private:
    // Not deleted through this pointer: the destructor ends it with DebugUI::Destroy.
    DebugUI* m_ui = nullptr;
    DebugUIRenderer m_renderer;
    std::unique_ptr<DebugUIWindow> m_fpsWindow;
};

}  // namespace

SubsystemHandle ProgramConsoleServices::CreateDebugUI(bool developer)
{
    if (!developer)
        return std::make_unique<GameSubsystem>();
    return std::make_unique<DebugUIGamePart>(*this);
}

// Goes to the console while its part exists, otherwise to the log with a prefix. In the log only
// the warning level is told apart; all other levels share one log level.
void ProgramConsoleServices::Print(std::int32_t level, const std::string& line)
{
    if (m_console) {
        m_console->Print(level, line);
        return;
    }
    core::Logger::Get().Write("[Console] " + line, level == DevConsole::kLevelWarning ? kLogWarning : 8);
}

ConsoleServices& DefaultConsoleServices()
{
    // Made at the first call and kept until the program ends, so the returned reference stays
    // valid. The function passed in runs once for each console part, giving each its own setup.
    static ProgramConsoleServices services([] {
        ConsoleSetup setup;
        setup.inputSource = StdinInputSource();
        setup.postToMainThread = [](std::function<void()> task) { PostToMainThread(std::move(task)); };
        return setup;
    });
    return services;
}

}  // namespace kor
