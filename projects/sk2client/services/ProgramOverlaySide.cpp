#include "sk2client/services/ProgramOverlaySide.h"

#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldTextsSide.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextSystem.h"
#include "ui/InterfaceManager.h"
#include "ui/Cutscene2DPlayer.h"

namespace kor {
namespace {

class ProgramOverlays final : public ui::InterfaceOverlaySide {
public:
    explicit ProgramOverlays(ShellHost& host) : m_host(host) {}

    bool HidesInterfaces() const override { return false; }
    bool IsTextOverlayEnabled() const override { return false; }
    void StepCutscene(float seconds) override
    {
        if (auto* cutscenes = m_host.PartAs<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer))
            cutscenes->GetPlayer().Update(seconds);
    }
    void DrawWorldTexts() override
    {
        auto* texts = m_host.PartAs<WorldTextsPart>(ClientPart::TimedWorldTexts);
        graphics::GUIManager* renderer = Gui();
        if (texts && renderer)
            texts->Draw(*renderer);
    }
    void DrawDeveloperOverlays() override
    {
        auto* console = m_host.PartAs<ConsolePart>(ClientPart::Console);
        if (!console)
            return;
        ConsolePart::WindowFrame frame;
        frame.gui = Gui();
        if (ProgramFonts* fonts = GetProgramFonts())
            frame.font = fonts->fonts.GetFont(kConsoleFontId, {});
        frame.input = &m_host.GetInputRouter();
        console->DrawOverlays(frame);
    }
    void DrawTextOverlay() override {}
    void DrawClickCross() override
    {
        if (ui::InterfaceOverlaySide* menu = Menu())
            menu->DrawClickCross();
    }
    bool IsMenuOpen() const override
    {
        const ui::InterfaceOverlaySide* menu = Menu();
        return menu && menu->IsMenuOpen();
    }
    bool IsMenuScripted() const override
    {
        const ui::InterfaceOverlaySide* menu = Menu();
        return menu && menu->IsMenuScripted();
    }
    void DrawMenu() override
    {
        if (ui::InterfaceOverlaySide* menu = Menu())
            menu->DrawMenu();
    }
    std::int32_t GetMenuCursor() const override
    {
        const ui::InterfaceOverlaySide* menu = Menu();
        return menu ? menu->GetMenuCursor() : -1;
    }
    bool IsConsoleOpen() const override
    {
        const auto* console = m_host.PartAs<ConsolePart>(ClientPart::Console);
        return console && console->IsWindowOpen();
    }
    void DrawConsole() override
    {
        auto* console = m_host.PartAs<ConsolePart>(ClientPart::Console);
        if (!console)
            return;
        ConsolePart::WindowFrame frame;
        frame.gui = Gui();
        if (ProgramFonts* fonts = GetProgramFonts())
            frame.font = fonts->fonts.GetFont(kConsoleFontId, {});
        frame.input = &m_host.GetInputRouter();
        frame.clipboard = m_host.GetClipboard();
        console->DrawWindow(frame);
    }
    bool IsCustomCursorOn() const override
    {
        const Preferences* preferences = m_host.GetPreferences();
        return preferences && preferences->customCursors.Get() != 0;
    }
    std::int32_t GetVsyncInterval() const override
    {
        const Preferences* preferences = m_host.GetPreferences();
        return preferences ? preferences->graphics.vsync.Get() : 1;
    }

private:
    // The console's font until the client-wide defaults name one: the program's first font.
    static constexpr std::int32_t kConsoleFontId = 0;

    graphics::GUIManager* Gui() const
    {
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        ui::InterfaceManager* manager = interfaces ? interfaces->GetManager() : nullptr;
        return manager ? manager->GetFrameContext().services.renderer : nullptr;
    }
    ui::InterfaceOverlaySide* Menu() const
    {
        auto* menu = m_host.PartAs<MiniMenuPart>(ClientPart::MiniMenu);
        return menu ? menu->GetMenuOverlays() : nullptr;
    }

    ShellHost& m_host;
};

}  // namespace

std::unique_ptr<ui::InterfaceOverlaySide> MakeProgramOverlaySide(ShellHost& host)
{
    return std::make_unique<ProgramOverlays>(host);
}

}  // namespace kor
