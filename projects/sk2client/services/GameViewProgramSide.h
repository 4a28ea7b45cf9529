#pragma once

#include "sk2client/hud/WorldSpaceHudPart.h"
#include "sk2client/services/ProgramWorldHud.h"
#include "ui/components/GameView.h"

#include <functional>
#include <optional>
#include <set>

namespace kor::graphics {
class GUIManager;
class UIScaler;
}  // namespace kor::graphics

namespace kor::ui {
class InterfaceManager;
class MiniMenu;
}  // namespace kor::ui

namespace kor {

class ShellHost;

// The game-view component's side in the program: the interface manager's scene switch and game-view
// slot, the current world, the renderer's render size and targets, the scene manager's game-view
// draw, whose picture the component shows in its box on the interface, and the world-space HUD's
// pass, the mini menu's entries of what lies under the pointer (through the menu's world). Main
// thread, render context held (the interface draws).
class ProgramGameViewSide final : public ui::GameViewSide, public WorldHudNpcSource {
public:
    // scaler and gui answer the interface drawing's (null before its first frame).
    ProgramGameViewSide(ShellHost& host, ui::InterfaceManager& manager,
                        std::function<const graphics::UIScaler*()> scaler,
                        std::function<graphics::GUIManager*()> gui);

    bool IsWorldDrawingOn() const override;
    void SetCurrentGameView(kor::shared_ptr<ui::Component> view) override;
    void SetGameViewDrawn() override;
    bool HasWorld() const override;
    void ClearWorldDrawn() override {}
    void SetWorldViewRect(const Rect& rect) override;
    std::size_t GetEntityCount() const override { return 0; }
    ui::MenuShownEntity* GetEntity(std::size_t) override { return nullptr; }
    std::int32_t GetAnimationTick() const override { return 0; }
    std::array<float, 2> InterfaceToScreen(float x, float y) const override;
    std::array<float, 2> ScreenToInterface(float x, float y) const override;
    bool SetRenderSize(std::int32_t width, std::int32_t height) override;
    void RecreateRenderTargets() override;
    bool IsAutoConfigurationRunning() const override;
    void DrawScene(const Rect& viewRect) override;
    void CompositeScene(ui::InterfaceCanvas& canvas, const Rect& box) override;
    bool IsOverlayEnabled() const override;
    std::int32_t GetOverlayLineHeight() const override { return m_overlayLineHeight; }
    void SetOverlayLineHeight(std::int32_t height) override { m_overlayLineHeight = height; }
    // The HUD font's line height; nothing before the program's fonts load.
    std::optional<std::int32_t> GetDefaultFontLineHeight() const override;
    // The HUD's pass draws in the frame's GUI manager with the program's first font, projecting
    // through the view of this frame's world picture; the players, then the local NPCs in order.
    void BeginOverlay(const Rect& componentRect) override;
    void CollectPlayers() override;
    std::size_t GetNpcIndexCount() const override;
    bool CollectNpc(std::size_t i) override;
    void FinishOverlay() override;
    // The HUD's NPCs: the local NPCs in order, each as the entity it keeps for the HUD; the pointer
    // in interface units; a hovered marker adds the NPC's entries to the mini menu.
    std::size_t GetNpcCount() override;
    kor::shared_ptr<HudEntity> GetNpc(std::size_t i) override;
    std::array<std::int32_t, 2> GetPointer() override;
    bool IsInLocalWorldInstance(HudEntity& npc) override;
    void AddNpcMenuEntries(HudEntity& npc) override;
    std::array<std::int32_t, 2> GetCameraMaxViewSize() const override;
    // The newest move of the controller's mouse while its move ring holds one not yet read (window
    // pixels); none once every move was read.
    std::optional<std::array<float, 2>> GetNewestMouseSample() const override;
    std::array<float, 2> GetMouse() const override;
    // The program's mini menu: its game-view entries read the menu's game-view world.
    bool IsMenuOpen() const override;
    bool IsMenuShown() const override { return IsMenuOpen(); }
    void AddGameViewEntries(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    // The menu's remembered entries (list 1: those shown only as the primary entry), put back on the
    // ticks between two builds.
    std::size_t GetKeptEntryCount(std::int32_t list) const override;
    void InsertKeptEntry(std::int32_t list, std::size_t index, std::int32_t remember, std::int32_t primaryOnly) override;

private:
    ShellHost& m_host;
    ui::InterfaceManager& m_manager;
    ui::MiniMenu* Menu() const;
    // Logs a player's first head icon the HUD was handed with its sprite.
    void LogPlayerHeadIcon(std::int32_t index, const PathingHudEntity& entity);

    std::function<const graphics::UIScaler*()> m_scaler;
    std::function<graphics::GUIManager*()> m_gui;
    std::int32_t m_overlayLineHeight = -1;
    // The HUD pass's camera and renderer (none outside a pass or without a world picture).
    std::optional<ProgramHudView> m_hudView;
    std::optional<ProgramHudCanvas> m_hudCanvas;
    // The mark and bar types the HUD reads, kept between passes; the pass's tick.
    ProgramHudDefinitions m_hudDefinitions;
    std::uint32_t m_hudTick = 0;
    WorldSpaceHud::Rect m_overlayRect;
    PathingHudIcons m_hudIcons;
    // The overhead texts' colours and motions, kept between passes (its offset list keeps its room).
    game::OverheadTextDrawer m_hudTexts;
    // Players whose first shown head icon was logged.
    std::set<std::int32_t> m_headIconsLogged;
    // The NPCs whose hovered marker added menu entries, logged once each.
    std::set<std::int32_t> m_markerMenusLogged;
};

}  // namespace kor
