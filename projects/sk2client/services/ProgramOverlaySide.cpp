/*
 * Answers the interface drawing's questions about what lies over the interfaces, and draws those
 * overlays, by passing each call on to the part of the host that owns the matter. Parts are looked
 * up again on every call, and a missing one gives a neutral answer or draws nothing. World texts
 * and the console draw with the GUI manager found through the interface manager's frame context.
 * The status box alone has state here: the sources last given to its panel, so that they are set
 * again only after a change.
 */
#include "sk2client/services/ProgramOverlaySide.h"

#include "content/kx5/Kx5ContentClient.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/StatusMessage.h"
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

    // While a world is entered only the status line (the loading text) shows over a cleared screen.
    bool HidesInterfaces() const override { return m_host.GetStatusMessage().IsLoading(); }
    bool IsTextOverlayEnabled() const override { return false; }
    void StepCutscene(float seconds) override
    {
        // Without the cutscene part the elapsed time is dropped, not saved up for a player that
        // appears later.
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
        // Gui() may be null and the fonts may be absent, yet the console is still called, unlike
        // the world texts, which need both their part and a renderer.
        frame.gui = Gui();
        if (ProgramFonts* fonts = GetProgramFonts())
            frame.font = fonts->fonts.GetFont(kConsoleFontId, {});
        frame.input = &m_host.GetInputRouter();
        console->DrawOverlays(frame);
    }
    void DrawTextOverlay() override {}
    void DrawStatusBox(const ui::DrawContext& context, const ui::ContentMargins& insets) override
    {
        game::TextPanel& panel = m_host.GetStatusMessage().GetPanel();
        // Sources are compared by address, so the panel is set up on the first context that brings
        // one and again only when either changes. This must come before Draw, which would
        // otherwise run with the former sources.
        if (context.sprites != m_panelSprites || context.fonts != m_panelFonts) {
            m_panelSprites = context.sprites;
            m_panelFonts = context.fonts;
            panel.SetSources({context.sprites, context.fonts, &RequestSpriteGroup});
        }
        panel.Draw(context, insets);
    }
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
        // -1 covers both a missing menu part and a part that has no overlays to give.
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
        // The clipboard goes only with the window's frame; DrawDeveloperOverlays leaves that field
        // as it is.
        frame.clipboard = m_host.GetClipboard();
        console->DrawWindow(frame);
    }
    bool IsCustomCursorOn() const override
    {
        const Preferences* preferences = m_host.GetPreferences();
        // The option is stored as a number, and any value other than 0 counts as on.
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
        // The part, its manager and the renderer in the frame context can each be absent, so
        // callers must take null as an ordinary answer.
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        ui::InterfaceManager* manager = interfaces ? interfaces->GetManager() : nullptr;
        return manager ? manager->GetFrameContext().services.renderer : nullptr;
    }
    ui::InterfaceOverlaySide* Menu() const
    {
        // The menu part hands out an object of the same interface as this class, and the click
        // cross, menu and cursor methods call their namesakes on it. It must never be this object
        // itself, or those calls would recurse without end.
        auto* menu = m_host.PartAs<MiniMenuPart>(ClientPart::MiniMenu);
        return menu ? menu->GetMenuOverlays() : nullptr;
    }

    // The sprite archive's group of a sprite, asked for ahead of its load.
    static void RequestSpriteGroup(std::int32_t spriteId)
    {
        // The panel receives this as a plain function without an object, so the content client and
        // the descriptor are looked up globally on each request. The sprite id serves as the group
        // number: sprite 1200 asks for group 1200.
        Kx5ContentClient* content = GetContentClient();
        const config::ArchiveDescriptor* sprites = config::GetArchiveGlobal(kSpriteArchive);
        if (content && sprites)
            content->EnsureGroup(*sprites, static_cast<std::uint32_t>(spriteId), 1);
    }

    static constexpr std::uint32_t kSpriteArchive = 8;

    // Held by reference, so the host must outlive the overlay side.
    ShellHost& m_host;
    // These two addresses are only compared; the panel gets its sources straight from the drawing
    // context.
    const ui::SpriteRequester* m_panelSprites = nullptr;
    const ui::LabelFontSource* m_panelFonts = nullptr;
};

}  // namespace

std::unique_ptr<ui::InterfaceOverlaySide> MakeProgramOverlaySide(ShellHost& host)
{
    return std::make_unique<ProgramOverlays>(host);
}

}  // namespace kor
