#pragma once

#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/WorldMapDefaults.h"
#include "game/forgeline5/world/MapElementHover.h"
#include "sk2client/services/WorldMapClientResources.h"
#include "sk2client/services/WorldMapClientState.h"
#include "ui/components/WorldMapViews.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kor::graphics {
class GuiCanvas;
}
namespace kor::ui {
class MiniMenu;
}

namespace kor {

class ShellHost;

// The world map's textures and texts on the 2-D renderer, once the interface drawing has made it.
// Main thread, render context locked.
class GuiWorldMapCanvasBackend final : public WorldMapCanvasBackend {
public:
    explicit GuiWorldMapCanvasBackend(std::function<graphics::GuiCanvas*()> gui) : m_gui(std::move(gui)) {}

    kor::shared_ptr<ui::ComponentTexture> MakeTexture(const game::WorldMapImage& image) override;
    void DrawText(const graphics::Font& font, std::string_view text, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint32_t shadowColour,
                  bool centreVertically) override;
    // Draws what the 2-D renderer has batched so far.
    void Flush();

private:
    std::function<graphics::GuiCanvas*()> m_gui;
};

// The client's side of the world-map views: the holder, the states it makes over the world's area
// list, the definition manager's world-map defaults, the content client and the program's fonts
// and sprites, and the input and connection the views use. Every source is asked at each use and
// may answer null. The pointer over the element icons the last draw laid out adds their options
// to the mini menu and runs their hover triggers. Main thread.
class ProgramWorldMapSide final : public ui::WorldMapSide, private game::MapElementHoverSides {
public:
    struct Sources {
        std::function<game::WorldMapAreaList*()> areas;
        std::function<Kx5Client*()> content;
        std::function<config::DefinitionManager*()> definitions;
        ProgramWorldMapResources::Sources resources;
        std::function<std::array<float, 2>()> mouse;
        std::function<std::uint32_t()> modifiers;
        std::function<void(std::uint16_t opcode, std::span<const std::uint8_t> body)> send;
        std::function<std::uint64_t()> nowMs;
        std::function<std::int32_t()> languageIndex;
        std::int32_t loadingFontId = -1;
        // A map element's mini-menu entry (option 1 to 5) and its script triggers.
        std::function<void(const std::string& text, const std::string& target, std::int32_t option,
                           std::int32_t elementId, std::int32_t category)>
            addMenuEntry;
        std::function<void(std::int32_t type, std::int32_t elementId, std::int32_t category, std::int32_t x,
                           std::int32_t y)>
            runTrigger;
        // The local player (none before the game world has one), the console's teleport, the mini
        // menu whose pending action a press runs, and the flush of the 2-D renderer's open batch.
        std::function<std::optional<ui::WorldMapPlayer>()> localPlayer;
        std::function<void(std::int32_t level, std::int32_t x, std::int32_t z)> teleport;
        std::function<ui::MiniMenu*()> menu;
        std::function<void()> flush;
    };

    // backend may be null (no textures, no text).
    ProgramWorldMapSide(Sources sources, WorldMapCanvasBackend* backend);

    ui::WorldMapHolder& GetHolder() override { return m_holder; }
    std::unique_ptr<ui::WorldMapState> CreateState() override;
    // The hover over the element icons of the current state's last draw; an icon keeps its hovered
    // flag while it stays in its place in the list.
    bool UpdateHover(std::int32_t mouseX, std::int32_t mouseY) override;
    std::array<float, 2> GetMouse() const override;
    std::uint32_t GetModifierBits() const override;
    // Without a local player the views load no map.
    std::optional<ui::WorldMapPlayer> GetLocalPlayer() const override;
    void RunTeleport(std::int32_t level, std::int32_t x, std::int32_t z) override;
    // The menu's pending choice: 1 chooses its remembered entry at the press, 2 opens the menu
    // there; 0 without a menu or entries.
    std::int32_t GetPendingMenuAction() const override;
    void CloseMenu(std::int32_t x, std::int32_t y) override;
    void LayoutMenu(std::int32_t x, std::int32_t y) override;
    void ClearPendingMenuAction() override;
    void SendMessage(std::uint16_t opcode, std::span<const std::uint8_t> body) override;
    void FlushInterfaceBatch() override;

    // The defaults record's world-map share; null while the manager holds no defaults file 10.
    const game::WorldMapDefaults* GetDefaults();

private:
    // MapElementHoverSides.
    shared_ptr<config::MapElementType> GetElement(std::int32_t id) override;
    void AddMenuEntry(const std::string& text, const std::string& target, std::int32_t option, std::int32_t elementId,
                      std::int32_t category) override;
    void RunTrigger(std::int32_t type, std::int32_t elementId, std::int32_t category, std::int32_t x,
                    std::int32_t y) override;

    Sources m_sources;
    WorldMapCanvasBackend* m_backend;
    std::vector<game::MapElementEntry> m_hoverElements;
    ProgramWorldMapResources m_resources;
    // Stands in for the world's list while there is no world: no areas, so no map loads.
    game::WorldMapAreaList m_noAreas;
    const void* m_defaultsRecord = nullptr;  // the record m_defaults was taken from
    game::WorldMapDefaults m_defaults;
    // Last: its state reads everything above until it goes.
    ui::WorldMapHolder m_holder;
};

// The program's side over the shell's parts: the world holder's areas, the content client, the
// definition manager, the text system's fonts and sprites, the controller's mouse and keys and the
// game connection; textures and texts through gui (the interface drawing's 2-D renderer).
std::unique_ptr<ProgramWorldMapSide> MakeProgramWorldMapSide(ShellHost& host, GuiWorldMapCanvasBackend* backend);

// The variables map elements' transforms and conditions read: the player store of part ChangeRings
// and the client variables of the pending update queue, looked up at each read.
std::shared_ptr<ClientStoreVariables> MakeProgramStoreVariables(ShellHost& host);

}  // namespace kor
