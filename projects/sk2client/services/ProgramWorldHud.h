#pragma once

#include "core/SharedPtr.h"
#include "sk2client/hud/WorldSpaceHud.h"

#include <cstdint>
#include <string>

namespace kor::graphics {
class GUIManager;
struct Font;
}  // namespace kor::graphics

namespace kor::render {
struct ViewTransforms;
}

namespace kor::game {
class PathingEntity;
}

namespace kor {

// The game view's camera as the HUD projects with it: the view and view-projection of the frame's
// world picture (the renderer's views take depth along +z, as the HUD's projection does).
class ProgramHudView final : public HudSceneView {
public:
    explicit ProgramHudView(const render::ViewTransforms& transforms);
    const math::Matrix4& GetView() const override { return m_view; }
    const math::Matrix4& GetViewProjection() const override { return m_viewProjection; }

private:
    math::Matrix4 m_view;
    math::Matrix4 m_viewProjection;
};

// The HUD's drawing in the interface's GUI manager: font 0 is the given font; no sprite is loaded
// for the HUD yet, so sprites are absent. Main thread, for one pass.
class ProgramHudCanvas final : public WorldHudCanvas {
public:
    ProgramHudCanvas(graphics::GUIManager& gui, kor::shared_ptr<graphics::Font> font);

    std::optional<HudSpriteSize> GetSprite(std::int32_t) override { return std::nullopt; }
    void DrawSprite(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override {}
    void DrawSpriteClipped(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::uint32_t) override
    {
    }
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::uint32_t colour) override;
    std::optional<HudFontMetrics> GetFont(std::int32_t id) override;
    std::int32_t TextWidth(std::int32_t font, std::string_view text) override;
    void DrawText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                  std::uint32_t colour) override;

private:
    graphics::GUIManager& m_gui;
    kor::shared_ptr<graphics::Font> m_font;
};

// A player or NPC of the running client as the HUD reads it: its displayed position, a height of
// 200 (no models yet), its overhead text in yellow; it has no bars, hit marks, head icons or marker
// (the entity lists do not keep them yet). Main thread, for one pass.
class PathingHudEntity final : public HudEntity {
public:
    static constexpr std::int32_t kHeight = 200;
    static constexpr std::uint32_t kOverheadColour = 0xFFFF00FF;

    // view: null when the frame drew no world.
    PathingHudEntity(game::PathingEntity& entity, const HudSceneView* view) : m_entity(entity), m_view(view) {}

    math::Vector3 GetPosition() const override;
    std::int32_t GetHeight() const override { return kHeight; }
    std::int32_t GetLevel() const override;
    const HudSceneView* GetSceneView() const override { return m_view; }
    std::int32_t GetOverheadIndex() const override { return 0; }
    bool SuppressesOverhead() const override { return false; }
    const std::string* GetOverheadText(std::uint32_t tick) override;
    // Centred on x, its top at top.
    void DrawOverheadText(WorldHudCanvas& canvas, std::string_view text, std::int32_t x, std::int32_t top,
                          std::int32_t width, std::int32_t font, std::uint32_t tick) override;
    std::span<const HudHeadIcon> GetHeadIcons() override { return {}; }
    std::vector<HudBarSlot>* GetHealthBars() override { return nullptr; }
    std::int32_t GetBarState(const HudBarDefinition&, std::int32_t) override { return 0; }
    std::span<const HudHitMark> GetHitMarks() override { return {}; }
    HudNpcMarker* GetMarker() override { return nullptr; }

private:
    game::PathingEntity& m_entity;
    const HudSceneView* m_view;
};

}  // namespace kor
