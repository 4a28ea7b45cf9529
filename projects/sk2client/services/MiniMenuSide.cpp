#include "sk2client/services/MiniMenuSide.h"

#include "core/log/Logger.h"
#include "sk2client/console/ClientConsole.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "core/text/Markup.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextSystem.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "hal/platform/UrlOpener.h"
#include "hal/input/InputState.h"
#include "hal/input/MouseState.h"
#include "sk2client/services/ClickCrossSprites.h"
#include "sk2client/services/GameViewWorldSide.h"
#include "sk2client/services/KeyCondition.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/MiniMenuSprites.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/UrlText.h"
#include "sk2client/services/WorldMarkerSide.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceDrawing.h"
#include "ui/components/DrawContext.h"
#include "ui/components/LabelDrawing.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/MiniMenu.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace kor {
namespace {

// The gameplay defaults among the defaults files.
constexpr std::int32_t kGameplayDefaultsFile = 3;
// The config types the component entries look up.
constexpr std::int32_t kMenuItemType = 10;
constexpr std::int32_t kMenuParamType = 11;
constexpr std::int32_t kMenuQuestType = 35;
// The trigger type of the scripted menu's open (id 0) and close (id 1) scripts.
constexpr std::int32_t kMenuTriggerType = 30;
// The menu texts' shadow: opaque black.
constexpr std::uint32_t kTextShadowColour = 0x000000FFu;

ui::MiniMenuMouseOver g_mouseOver;

// The metrics of a font the program's text system has loaded (its font cache keeps it).
const graphics::FontMetrics* ProgramFontMetrics(std::int32_t fontId)
{
    ProgramFonts* fonts = GetProgramFonts();
    const kor::shared_ptr<graphics::Font> font = fonts ? fonts->fonts.GetFont(fontId, {}) : nullptr;
    return font ? font->metrics.Get() : nullptr;
}

class ProgramMiniMenu final : public MiniMenuPart, public ui::MiniMenuHost, public ui::InterfaceOverlaySide {
public:
    ProgramMiniMenu(ShellHost& host, MenuFontSource fonts, MenuUrlOpener opener)
        : m_host(host), m_fonts(std::move(fonts)), m_opener(std::move(opener)), m_markers(host)
    {
    }
    ~ProgramMiniMenu() override
    {
        // The manager is released after the menu; it must not keep the menu past this.
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        if (m_menu && interfaces && interfaces->GetManager() == m_manager)
            m_manager->SetMiniMenu(nullptr);
        if (m_menu)
            g_mouseOver.Attach(nullptr);
    }

    // MiniMenuPart.
    bool IsOpenAndCurrent() const override { return m_menu && m_menu->IsOpen(); }
    ui::MiniMenu* GetMenu() override { return m_menu.get(); }
    void Open(bool lastTickOfFrame) override
    {
        if (Attach())
            m_menu->Clear(lastTickOfFrame);
    }
    void Update() override
    {
        if (!Attach())
            return;
        m_sprites.Refresh(m_manager->GetDrawing().context.sprites);
        m_menu->Update();
        LogOpened();
    }

    ui::InterfaceOverlaySide* GetMenuOverlays() override { return m_menu ? this : nullptr; }

    // InterfaceOverlaySide: the menu's click cross, open menu and cursor, which the program's overlays
    // side hands on; the rest belongs to the other overlays.
    bool HidesInterfaces() const override { return false; }
    bool IsTextOverlayEnabled() const override { return false; }
    void StepCutscene(float) override {}
    void DrawTextOverlay() override {}
    void DrawClickCross() override { m_menu->DrawClickCross(); }
    bool IsMenuOpen() const override { return m_menu->IsOpen(); }
    bool IsMenuScripted() const override { return m_menu->IsScripted(); }
    void DrawMenu() override
    {
        m_sprites.Refresh(m_manager->GetDrawing().context.sprites);
        m_menu->DrawOpenMenu();
    }
    std::int32_t GetMenuCursor() const override { return m_menu->GetCursor(); }
    bool IsConsoleOpen() const override { return false; }
    void DrawConsole() override {}
    bool IsCustomCursorOn() const override { return false; }
    std::int32_t GetVsyncInterval() const override { return 1; }

    // MiniMenuHost.
    std::int32_t GetLanguage() const override { return m_host.GetLanguageIndex(); }
    std::int32_t GetMainState() const override { return m_host.GetMainState(); }
    std::uint32_t GetTickCounter() const override { return m_manager->GetTickNumber(); }
    ui::InterfaceManager& GetInterfaces() override { return *m_manager; }
    std::int32_t GetScreenWidth() const override { return m_manager->m_windowWidth; }
    std::int32_t GetScreenHeight() const override { return m_manager->m_windowHeight; }
    std::optional<ui::MenuMouseEvent> GetMouseEvent() const override
    {
        const ui::PointerSample& sample = m_manager->m_pointerSample;
        if (!sample.fromEvent)
            return std::nullopt;
        return ui::MenuMouseEvent{sample.x, sample.y, static_cast<std::int32_t>(sample.x),
                                  static_cast<std::int32_t>(sample.y)};
    }
    void GetPointer(float& x, float& y) const override
    {
        x = m_manager->m_pointerSample.x;
        y = m_manager->m_pointerSample.y;
        if (const MouseState* mouse = Mouse()) {
            x = mouse->GetInterfaceX();
            y = mouse->GetInterfaceY();
        }
    }
    // The binding's key condition from the definitions' menu records, over the controller's pending
    // press (only when asked with the tick's event) and held keys; a missing condition never fires.
    bool BindingFires(ui::MenuBinding binding, bool withEvent) const override
    {
        const MiniMenuRecords* records = Records();
        const auto index = static_cast<std::size_t>(binding);
        if (!records || index >= records->keyConditions.size() || !records->keyConditions[index])
            return false;
        std::optional<KeyConditionPress> press;
        if (const MouseState* mouse = Mouse(); mouse && withEvent)
            if (const std::optional<MouseEvent> pending = mouse->GetPendingPress())
                press = KeyConditionPress{pending->button, 1};
        std::array<std::uint8_t, 256> held{};
        auto* controller = m_host.PartAs<ControllerPart>(ClientPart::Controller);
        if (const InputState* keys = controller ? controller->GetKeyInput() : nullptr)
            for (std::size_t code = 0; code < held.size(); ++code)
                held[code] = keys->IsHeld(static_cast<std::int32_t>(code)) ? 1 : 0;
        const KeyConditionState state{held.data(), GetModifiers()};
        return records->keyConditions[index]->Evaluate(press ? &*press : nullptr, {}, 0, state);
    }
    // Shift, alt and ctrl as the controller's keyboard holds them.
    std::uint32_t GetModifiers() const override
    {
        auto* controller = m_host.PartAs<ControllerPart>(ClientPart::Controller);
        const InputState* keys = controller ? controller->GetKeyInput() : nullptr;
        return keys ? keys->GetModifiers() & 7u : 0u;
    }
    bool IsMenuOnClick() const override { return false; }
    const ui::MiniMenuSettings& GetSettings() const override
    {
        config::DefinitionManager* manager = Definitions();
        const auto* defaults = manager ? dynamic_cast<const config::GameplayDefaults*>(
                                             manager->GetDefaultsRecord(kGameplayDefaultsFile))
                                       : nullptr;
        if (defaults) {
            m_settings.alwaysOpen = defaults->openSingleEntryMenus;
            m_settings.wikiSprite = defaults->menuSettings[0];
            m_settings.wikiCursor = defaults->menuSettings[1];
        }
        if (const MiniMenuRecords* records = Records()) {
            m_settings.menuFont = records->menuFont;
            m_settings.shortcutSprite = records->shortcutSprite;
        }
        return m_settings;
    }
    // The menu's texts: measured with the loaded font's metrics, drawn through the interface
    // drawing's fonts (the text renderer) with markup and the shadow on; nothing while the font
    // is not loaded.
    std::optional<ui::MenuFontMetrics> GetFont(std::int32_t fontId) override
    {
        const graphics::FontMetrics* metrics = m_fonts ? m_fonts(fontId) : nullptr;
        if (!metrics)
            return std::nullopt;
        // Fonts other than vector ones place their text a line height below its top.
        return ui::MenuFontMetrics{metrics->kind, metrics->ascent, metrics->descent, metrics->lineHeight};
    }
    std::int32_t GetTextWidth(std::int32_t fontId, std::string_view text) override
    {
        const graphics::FontMetrics* metrics = m_fonts ? m_fonts(fontId) : nullptr;
        return metrics ? graphics::TextLayout::GetTextWidth(text, *metrics, false) : 0;
    }
    // Sprites from the program's sprite cache (through the interface drawing's requester), drawn on
    // the interface canvas.
    kor::shared_ptr<ui::MenuSprite> RequestSprite(std::int32_t spriteId) override
    {
        return m_sprites.Request(spriteId, m_manager->GetDrawing().context.sprites);
    }
    void DrawText(std::int32_t fontId, std::string_view text, std::int32_t x, std::int32_t y,
                  std::uint32_t colour) override
    {
        ui::LabelFontSource* fonts = m_manager->GetDrawing().context.fonts;
        ui::LabelFont* font = fonts ? fonts->GetFont(fontId) : nullptr;
        if (!font || text.empty())
            return;
        const ui::TextStyle::LayoutLook look{colour, true, kTextShadowColour, 0};
        font->DrawLine(text, x, y, look, 0);
    }
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::uint32_t colour) override
    {
        if (ui::InterfaceCanvas* canvas = m_manager->GetDrawing().context.canvas)
            canvas->FillRect(x, y, width, height, colour, 1);
    }
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint32_t colour) override
    {
        if (ui::InterfaceCanvas* canvas = m_manager->GetDrawing().context.canvas)
            canvas->DrawRectOutline(x, y, width, height, 1, colour, 1);
    }
    void DrawSprite(std::int32_t spriteId, ui::SpriteSample sample, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1) override
    {
        const ui::DrawContext& context = m_manager->GetDrawing().context;
        if (context.sprites && context.canvas)
            m_sprites.Draw(spriteId, sample, x0, y0, x1, y1, *context.sprites, *context.canvas);
    }
    // The cross from the set the menu chose (the scripts' set, else the records' default), at the
    // scripts' frame duration and fade: its frame for the age, drawn white centred on the point;
    // kept undrawn while the set loads, dropped once its animation is over or when no set is named.
    bool DrawClickCross(std::int32_t kind, std::int32_t x, std::int32_t y, std::int32_t age) override
    {
        const std::int32_t setId = m_menu->GetClickCrossSet();
        if (setId == -1)
            return false;
        const std::vector<ClickCrossSprites::Frame>* frames = m_crossSprites.GetFrames(setId);
        if (!frames)
            return true;
        const ui::MiniMenu::ClickCrossLook& look = m_menu->GetClickCrossLook();
        const ClickCrossStep step = StepClickCross(kind, age, static_cast<std::int32_t>(frames->size()),
                                                   look.ticksPerFrame, look.fade);
        if (step.over)
            return false;
        const ui::DrawContext& context = m_manager->GetDrawing().context;
        if (context.sprites && context.canvas)
            ClickCrossSprites::DrawFrame((*frames)[static_cast<std::size_t>(step.frame)], x, y, step.alpha,
                                         *context.sprites, *context.canvas);
        return true;
    }
    // The records' click-cross set: the second slot when set, else the first.
    std::int32_t GetDefaultClickCrossSet() const override
    {
        const MiniMenuRecords* records = Records();
        if (!records)
            return -1;
        return records->clickCrossSprites[1] != -1 ? records->clickCrossSprites[1] : records->clickCrossSprites[0];
    }
    void ReleaseClickCrossFrames(std::int32_t setId) override { m_crossSprites.Release(setId); }
    bool AreDefinitionsReady() const override
    {
        const DefinitionManagerPart* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return definitions && definitions->IsReady();
    }
    // Items, quests and parameters from the definition lists once they are ready; nothing before.
    // An item's quests are its value list, a quest's menu icon its sprite setting (-1 none).
    std::optional<ui::MenuItemInfo> FindItem(std::int32_t itemId) override
    {
        auto* items = dynamic_cast<config::ItemTypeList*>(ReadyList(kMenuItemType));
        const config::ItemType* item = items ? items->Get(itemId).Get() : nullptr;
        if (!item)
            return std::nullopt;
        return ui::MenuItemInfo{item->name, item->valueList};
    }
    std::int32_t GetQuestIcon(std::int32_t questId) override
    {
        const config::QuestType* quest = ReadyDefinition<config::QuestType>(kMenuQuestType, questId);
        return quest ? quest->settingX : -1;
    }
    std::optional<std::int32_t> GetParamDefault(std::int32_t paramId) override
    {
        const config::ParamType* param = ReadyDefinition<config::ParamType>(kMenuParamType, paramId);
        if (!param)
            return std::nullopt;
        return param->GetDefaultInt();
    }
    // The scripted menu's triggers and the targeting hook go to the client's script runner: the
    // triggers' arguments as they stand, the hook's through its placeholders.
    void RunMenuTrigger(std::int32_t id, std::span<const std::int32_t> arguments) override
    {
        if (ScriptRunner* runner = Runner())
            runner->RunTriggerWithInts(game::GetScriptTrigger(kMenuTriggerType), static_cast<std::uint32_t>(id), 0,
                                       arguments);
    }
    void RunHookRequest(ui::HookRequest& request) override
    {
        if (ScriptRunner* runner = Runner())
            runner->RunHookRequest(request, ScriptRunner::kTriggerBudget);
    }
    // A map element's option (trigger types 10 to 14): the element id as int local 0, its category
    // as the request's.
    void RunMapElementTrigger(std::int32_t type, std::int32_t elementId, std::int32_t category) override
    {
        ScriptRunner* runner = Runner();
        if (runner == nullptr)
            return;
        core::Logger::Get().Write("map element " + std::to_string(elementId) + ": option trigger " +
                                      std::to_string(type) + " (category " + std::to_string(category) + ")",
                                  kLogInfo);
        runner->RunTrigger(game::GetScriptTrigger(type), static_cast<std::uint32_t>(elementId), category, 0, 0);
    }
    // The actions' messages go to the server connection part: the game connection keeps them
    // queued while it has no stream, so an action never waits on the network.
    bool IsConnected(ui::MenuConnection connection) const override
    {
        const ServerConnectionPart* server = Server();
        return server && server->IsConnected(KindOf(connection));
    }
    void Send(ui::MenuConnection connection, std::uint16_t opcode, std::span<const std::uint8_t> body) override
    {
        if (ServerConnectionPart* server = Server())
            server->Send(KindOf(connection), opcode, body);
    }
    // The local player record of the login's session with its rights, and its entity in the player
    // list (without one the walk and face lines do nothing).
    std::optional<ui::MenuLocalPlayer> GetLocalPlayer() const override
    {
        const std::int32_t index = LocalPlayerIndexOf(m_host);
        if (index < 0)
            return std::nullopt;
        ui::MenuLocalPlayer local;
        local.index = index;
        local.privilege = LocalPlayerRightsOf(m_host).value_or(0);
        if (const shared_ptr<game::Player> entity = LocalPlayerEntityOf(m_host)) {
            const game::CoordFine at = entity->GetCurrentPosition();
            local.hasEntity = true;
            local.level = at.level;
            local.fineX = at.x;
            local.fineZ = at.z;
            local.height = at.y;
        }
        return local;
    }
    std::optional<ui::MenuPlayer> GetPlayer(std::int32_t index) const override
    {
        game::PlayerList* players = PlayerListOf(m_host);
        const shared_ptr<game::Player> entity = players ? players->Find(index) : shared_ptr<game::Player>();
        return entity ? std::optional<ui::MenuPlayer>(MenuPlayerOf(index, *entity)) : std::nullopt;
    }
    // The first player in view whose name is the text, byte for byte.
    std::optional<ui::MenuPlayer> FindPlayerByName(std::string_view name) const override
    {
        game::PlayerList* players = PlayerListOf(m_host);
        if (!players)
            return std::nullopt;
        for (const std::int32_t index : players->GetActive())
            if (const shared_ptr<game::Player> entity = players->Find(index); entity && entity->name == name)
                return MenuPlayerOf(index, *entity);
        return std::nullopt;
    }
    void SetMinimapDestination(std::int32_t fineX, std::int32_t fineZ) override
    {
        SetClientMiniMapDestination(m_host, fineX, fineZ);
    }
    // The walk destination set here holds the server's for a while, as a script's change would.
    void MarkPendingUpdate(std::int32_t kind, std::int32_t id) override
    {
        auto* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
        if (game::PendingUpdateQueue* queue = updates ? updates->GetQueue() : nullptr)
            queue->MarkLocal({kind, id, 0});
    }
    bool AreWorldMarkersEnabled() const override { return m_markers.IsEnabled(); }
    void FadeOutWorldMarkers() override { m_markers.FadeOutAll(); }
    // At the point, on the world entity the game view's menu line names (a line on anything else
    // puts it on the ground); the style picks the look (-1 the list's own).
    void CreateWorldMarker(std::int32_t level, std::int32_t fineX, std::int32_t fineZ,
                           const kor::shared_ptr<ui::MiniMenuTarget>& target, std::int32_t style) override
    {
        const Variant::Coordinate at{level, static_cast<float>(fineX), 0.0f, static_cast<float>(fineZ)};
        const auto* entity = dynamic_cast<const HighlightedMenuEntity*>(target.Get());
        m_markers.CreateOn(at, entity ? entity->target.Lock() : shared_ptr<game::Entity>(), style);
    }
    // A privileged player's ctrl-shift walk: the client console's teleport line.
    void RunConsoleTeleport(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override
    {
        auto* part = m_host.PartAs<ConsolePart>(ClientPart::Console);
        if (auto* console = part ? dynamic_cast<ClientConsole*>(part->GetConsole()) : nullptr)
            console->RunTeleport(level, tileX, tileZ);
        else
            core::Logger::Get().Write("menu teleport without a client console, dropped", kLogWarning);
    }
    // Only an http or https address reaches the opener, as its one argument.
    bool OpenUrl(const std::string& url) override { return ParseHttpUrl(url).has_value() && m_opener && m_opener(url); }
    std::string EncodeForm(std::string_view text) const override { return util::UrlEncodeForm(text); }
    bool IsOpenableAddress(std::string_view url) const override { return !LacksHttpScheme(url); }

private:
    static ui::MenuPlayer MenuPlayerOf(std::int32_t index, const game::Player& entity)
    {
        const game::CoordFine at = entity.GetCurrentPosition();
        return ui::MenuPlayer{index, at.level, true, at.x, at.z};
    }
    // Makes the menu once the interface manager exists: the walk fills it from then on.
    // Each opening of the menu is logged once with its lines in the menu's order, without markup.
    void LogOpened()
    {
        const bool open = m_menu->IsOpen();
        if (open && !m_loggedOpen) {
            std::string line = "mini menu opened:";
            std::string text;
            const ui::EntryList& entries = m_menu->GetEntries();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                text::StripTags(text, m_menu->GetEntryText(*entries[i]));
                line += (i == 0 ? " \"" : " | \"") + text + "\"";
            }
            core::Logger::Get().Write(line, kLogInfo);
            // Where its rows stand: the last line on the top row, the first at the bottom.
            const std::array<std::int32_t, 4>& rect = m_menu->m_menuRect;
            const ui::MiniMenuViewBase& view = m_menu->GetView();
            core::Logger::Get().Write("mini menu rows: left " + std::to_string(rect[0]) + ", width " +
                                          std::to_string(rect[2]) + ", top row at y " +
                                          std::to_string(rect[1] + view.GetHeader() + 6) + ", " +
                                          std::to_string(view.m_rowHeight) + " high",
                                      kLogInfo);
        }
        m_loggedOpen = open;
    }
    bool Attach()
    {
        if (m_menu)
            return true;
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        m_manager = interfaces ? interfaces->GetManager() : nullptr;
        if (!m_manager)
            return false;
        m_menu = std::make_unique<ui::MiniMenu>(*this);
        m_menu->LoadTexts();
        m_menu->SetGameViewWorld(&m_gameViewWorld);
        m_manager->SetMiniMenu(m_menu.get());
        g_mouseOver.Attach(m_menu.get());
        return true;
    }
    MouseState* Mouse() const
    {
        auto* controller = m_host.PartAs<ControllerPart>(ClientPart::Controller);
        return controller ? controller->GetMouseInput() : nullptr;
    }
    const MiniMenuRecords* Records() const
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return definitions ? &definitions->GetMiniMenuRecords() : nullptr;
    }
    ServerConnectionPart* Server() const
    {
        return m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    }
    static ConnectionKind KindOf(ui::MenuConnection connection)
    {
        switch (connection) {
        case ui::MenuConnection::Lobby: return ConnectionKind::Lobby;
        case ui::MenuConnection::Game: return ConnectionKind::Game;
        case ui::MenuConnection::Fallback: return ConnectionKind::Fallback;
        }
        return ConnectionKind::Fallback;
    }
    ScriptRunner* Runner() const
    {
        auto* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
        return scripts ? scripts->GetRunner() : nullptr;
    }
    config::DefinitionManager* Definitions() const
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return definitions ? definitions->GetManager() : nullptr;
    }
    // The list of a config type while the definitions are ready; null otherwise.
    config::DefinitionList* ReadyList(std::int32_t configType) const
    {
        config::DefinitionManager* manager = AreDefinitionsReady() ? Definitions() : nullptr;
        if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
            return nullptr;
        return manager->GetList(configType);
    }
    template <class Def>
    const Def* ReadyDefinition(std::int32_t configType, std::int32_t id) const
    {
        config::DefinitionList* list = ReadyList(configType);
        config::DefinitionCachePolicy<Def>* policy = list ? list->template GetPolicyOf<Def>() : nullptr;
        return policy ? policy->Get(id).Get() : nullptr;
    }

    ShellHost& m_host;
    MenuFontSource m_fonts;
    MenuUrlOpener m_opener;
    ProgramWorldMarkers m_markers;
    ClickCrossSprites m_crossSprites;
    MiniMenuSprites m_sprites;
    ui::InterfaceManager* m_manager = nullptr;
    // The game view's world the menu's game-view entries read (declared first: the menu goes first).
    ProgramGameViewWorld m_gameViewWorld{m_host};
    std::unique_ptr<ui::MiniMenu> m_menu;
    bool m_loggedOpen = false;
    mutable ui::MiniMenuSettings m_settings;
};

}  // namespace

SubsystemHandle MakeMiniMenuPart(ShellHost& host, MenuFontSource fonts, MenuUrlOpener opener)
{
    return std::make_unique<ProgramMiniMenu>(host, std::move(fonts), std::move(opener));
}

SubsystemHandle MakeMiniMenuPart(ShellHost& host, MenuFontSource fonts)
{
    return MakeMiniMenuPart(host, std::move(fonts), &hal::OpenWithDesktop);
}

SubsystemHandle MakeMiniMenuPart(ShellHost& host) { return MakeMiniMenuPart(host, &ProgramFontMetrics); }

ui::MouseOverSource& GetMenuMouseOverSource() { return g_mouseOver; }

}  // namespace kor
