#include "sk2client/services/ProgramConsoleServices.h"

#include "console/PersistentConsole.h"
#include "console/window/ConsoleCanvas.h"
#include "console/window/ConsoleWindow.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/text/Font.h"
#include "core/log/Logger.h"
#include "sk2client/app/GraphicsApp.h"
#include "ui/components/Visuals.h"

#include <atomic>
#include <memory>
#include <variant>

namespace kor {
namespace {

// A switch variable is on when it holds a non-zero number or true.
bool IsSwitchOn(const ConsoleValue* value)
{
    if (!value)
        return false;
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

}  // namespace

class ProgramConsoleServices::ConsoleGamePart final : public ConsolePart {
public:
    ConsoleGamePart(ProgramConsoleServices& owner, std::unique_ptr<PersistentConsole> console)
        : m_owner(owner), m_console(std::move(console))
    {
        m_owner.m_console = m_console.get();
    }
    ~ConsoleGamePart() override
    {
        m_window.reset();
        m_owner.m_console = nullptr;
    }

    void Update(float seconds) override
    {
        m_console->Update(seconds);
        ui::SetSliceOutlines(IsSwitchOn(m_console->FindVariableValue(kSliceOutlinesVariable)));
    }
    // Before the first frame has made the band, the key only remembers whether it should be open.
    void Toggle() override
    {
        if (m_window)
            m_window->Toggle();
        else
            m_openWhenMade = !m_openWhenMade;
    }
    // Tab on the band asks for completion; it runs here, on the main thread.
    void StepWindows(std::uint64_t) override
    {
        if (m_window)
            m_window->RunCompletion();
    }
    void StepNotices() override {}
    DevConsole* GetConsole() override { return m_console.get(); }

    bool IsWindowOpen() const override { return m_window ? m_window->IsOpen() : false; }
    void DrawWindow(const WindowFrame& frame) override
    {
        if (!frame.gui)
            return;
        m_clipboard.store(frame.clipboard, std::memory_order_release);
        if (!m_window || &m_canvas->GetGui() != frame.gui) {
            m_window.reset();
            m_canvas = std::make_unique<ui::GuiConsoleCanvas>(frame.gui->GetOwner(), *frame.gui, frame.font.Get());
            ui::ConsoleWindowEnv env;
            // The handlers run on the window thread: the clipboard is looked up on the main thread
            // and only read there.
            env.clipboard = [this] { return m_clipboard.load(std::memory_order_acquire); };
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
            m_window = std::make_unique<ui::ConsoleWindow>(*m_console, *m_canvas, frame.input, std::move(env));
            m_window->SetTitle(kWindowTitle);
            if (m_openWhenMade)
                m_window->Toggle();
        }
        if (m_canvas->GetFont() != frame.font.Get()) {
            // The part keeps the font alive: lines printed between frames are measured with it.
            m_font = frame.font;
            m_window->FontsChanged([this] { m_canvas->SetFont(m_font.Get()); });
        }
        m_window->SetSnowEnabled(m_console->IsSnowing());
        m_window->Draw(0);
    }

private:
    static constexpr const char* kWindowTitle = "Developer console";

    ProgramConsoleServices& m_owner;
    std::unique_ptr<PersistentConsole> m_console;
    bool m_openWhenMade = false;
    std::atomic<hal::Clipboard*> m_clipboard{nullptr};
    kor::shared_ptr<graphics::Font> m_font;
    // The window before its canvas: it draws through the canvas until it is gone.
    std::unique_ptr<ui::GuiConsoleCanvas> m_canvas;
    std::unique_ptr<ui::ConsoleWindow> m_window;
};

ProgramConsoleServices::ProgramConsoleServices(std::function<ConsoleSetup()> makeSetup, std::string subFolder)
    : m_makeSetup(std::move(makeSetup)), m_subFolder(std::move(subFolder))
{
}

SubsystemHandle ProgramConsoleServices::Create(ClientPart part)
{
    if (part != ClientPart::Console)
        return std::make_unique<GameSubsystem>();
    auto console = std::make_unique<PersistentConsole>(m_makeSetup ? m_makeSetup() : ConsoleSetup{}, m_subFolder, "console");
    return std::make_unique<ConsoleGamePart>(*this, std::move(console));
}

SubsystemHandle ProgramConsoleServices::CreateDebugUI(bool) { return std::make_unique<GameSubsystem>(); }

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
    static ProgramConsoleServices services([] {
        ConsoleSetup setup;
        setup.inputSource = StdinInputSource();
        setup.postToMainThread = [](std::function<void()> task) { PostToMainThread(std::move(task)); };
        return setup;
    });
    return services;
}

}  // namespace kor
