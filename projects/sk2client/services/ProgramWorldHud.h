#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/entities/NpcHeadIcons.h"
#include "game/forgeline5/entities/SpriteSetCache.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/text/TextRenderer.h"
#include "sk2client/hud/WorldSpaceHud.h"
#include "sk2client/hud/WorldSpaceHudPart.h"

#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor::graphics {
class GUIManager;
struct Font;
}  // namespace kor::graphics

namespace kor::render {
struct ViewTransforms;
}

namespace kor::game {
class ManagerOverheadTypes;
class OverheadMarkers;
class OverheadTypeLookup;
class PathingEntity;
}  // namespace kor::game

namespace kor::config {
class DefinitionManager;
class OverheadBarType;
class OverheadMarkType;
struct GameplayDefaults;
}  // namespace kor::config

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

// The HUD's drawing in the interface's GUI manager: font 0 is the given font; a sprite id is a set
// of the sprite-set cache, drawn as its first picture, or as the picture a frame names (absent while
// the set is not loaded, or without a cache). Main thread, for one pass.
class ProgramHudCanvas final : public WorldHudCanvas {
public:
    // A picture by sprite id and frame: its size and sprite; nothing while it is not there.
    using SpriteLookup = std::function<std::optional<game::SpriteSetEntry>(std::int32_t, std::int32_t)>;
    // The first pictures of a sprite-set cache's sets by id (nothing without a cache).
    static SpriteLookup SpriteSets(game::SpriteSetCache* sets);

    ProgramHudCanvas(graphics::GUIManager& gui, kor::shared_ptr<graphics::Font> font, SpriteLookup sprites = {});

    std::optional<HudSpriteSize> GetSprite(std::int32_t id) override { return GetSpriteFrame(id, 0); }
    std::optional<HudSpriteSize> GetSpriteFrame(std::int32_t id, std::int32_t frame) override;
    void DrawSpriteFrame(std::int32_t id, std::int32_t frame, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, std::uint32_t colour) override;
    void DrawSprite(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    std::uint32_t colour) override;
    // Tiled inside the clip rectangle (the bars' unstretched form).
    void DrawSpriteClipped(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           std::int32_t clipWidth, std::int32_t clipHeight, std::uint32_t colour) override;
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::uint32_t colour) override;
    std::optional<HudFontMetrics> GetFont(std::int32_t id) override;
    std::int32_t TextWidth(std::int32_t font, std::string_view text) override;
    void DrawShadowedText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                          std::uint32_t colour, std::span<const game::OverheadCharOffset> offsets) override;
    game::OverheadClip GetClip() const override { return m_clip; }
    // Kept to by the GUI manager's clip (an empty rectangle: none).
    void SetClip(const game::OverheadClip& clip) override;
    void DrawText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                  std::uint32_t colour) override;

private:
    graphics::GUIManager& m_gui;
    kor::shared_ptr<graphics::Font> m_font;
    SpriteLookup m_sprites;
    game::OverheadClip m_clip;
    // The interface's clip while a text's clip narrows it.
    std::optional<graphics::ClipRect> m_savedClip;
    std::vector<graphics::CharacterOffset> m_offsets;
};

// The HUD's forms of the mark (config type 46) and bar (config type 72) types.
HudHitMarkDefinition HudHitMarkOf(const config::OverheadMarkType& type);
HudBarDefinition HudBarOf(const config::OverheadBarType& type);

// The mark and bar types as the HUD reads them, converted once per id and kept (their addresses
// stay while the lookup stays the same), and the gameplay defaults' per-slot hit-mark offsets.
// Main thread.
class ProgramHudDefinitions final : public WorldHudMarkSource {
public:
    ProgramHudDefinitions();
    ~ProgramHudDefinitions() override;
    // The definition manager's lists and gameplay defaults (null: none).
    void UseManager(config::DefinitionManager* manager);
    // types: where the mark types come from (null: none); a new lookup drops what was converted.
    void SetSources(game::OverheadTypeLookup* types, const config::GameplayDefaults* defaults);
    const HudHitMarkDefinition* GetHitMarkDefinition(std::int32_t type) override;
    std::span<const std::array<std::int32_t, 2>> GetHitMarkSlotOffsets() override { return m_offsets; }
    const HudBarDefinition& GetBar(const config::OverheadBarType& type);

private:
    game::OverheadTypeLookup* m_types = nullptr;
    std::unique_ptr<game::ManagerOverheadTypes> m_managerTypes;
    std::unordered_map<std::int32_t, HudHitMarkDefinition> m_marks;
    std::unordered_map<std::int32_t, HudBarDefinition> m_bars;
    std::vector<std::array<std::int32_t, 2>> m_offsets;
};

// What a pass hands the HUD's entities: the sprite sets head icons come from, the millisecond
// clock of the players' icon fades, the drawing of the overhead texts' colours and motions (none:
// plain yellow), the clock their expiries are set by and the pass's frame number, which steps
// their animations.
struct PathingHudIcons {
    game::SpriteSetLookup sets;
    std::uint64_t nowMs = 0;
    game::OverheadTextDrawer* texts = nullptr;
    std::uint64_t textNowMs = 0;
    std::int32_t frame = 0;
};

// A player or NPC of the running client as the HUD reads it: its displayed position, a height of
// 200 (no models yet), its overhead text in yellow, the hit marks and health bars its updates
// brought (its bars' ended states are dropped at the pass's tick, as the HUD's own rule drops
// them; every bar takes its first style), its head icons and, for an NPC whose definition names
// one, its marker (the NPC's icon holder, which keeps the marker's place from the collection to
// the drawing). An NPC keeps one such entity while it lives; SetFrame points it at each pass.
// Main thread.
class PathingHudEntity final : public HudEntity {
public:
    static constexpr std::int32_t kHeight = 200;
    static constexpr std::uint32_t kOverheadColour = 0xFFFF00FF;

    // view: null when the frame drew no world; marks and definitions: null for none.
    PathingHudEntity(game::PathingEntity& entity, const HudSceneView* view,
                     game::OverheadMarkers* marks = nullptr, ProgramHudDefinitions* definitions = nullptr,
                     std::uint32_t tick = 0)
        : m_entity(entity), m_view(view), m_marks(marks), m_definitions(definitions), m_tick(tick)
    {
    }

    void SetFrame(const HudSceneView* view, game::OverheadMarkers* marks, ProgramHudDefinitions* definitions,
                  std::uint32_t tick, const PathingHudIcons* icons)
    {
        m_view = view;
        m_marks = marks;
        m_definitions = definitions;
        m_tick = tick;
        m_icons = icons;
    }
    void SetIcons(const PathingHudIcons* icons) { m_icons = icons; }
    game::PathingEntity& GetEntity() const { return m_entity; }

    math::Vector3 GetPosition() const override;
    std::int32_t GetHeight() const override { return kHeight; }
    std::int32_t GetLevel() const override;
    const HudSceneView* GetSceneView() const override { return m_view; }
    std::int32_t GetOverheadIndex() const override { return 0; }
    bool SuppressesOverhead() const override { return false; }
    const std::string* GetOverheadText(std::uint32_t tick) override;
    // Centred on x, its top at top: its colour and motion through the pass's text drawing, else
    // plain yellow.
    void DrawOverheadText(WorldHudCanvas& canvas, std::string_view text, std::int32_t x, std::int32_t top,
                          std::int32_t width, std::int32_t font, std::uint32_t tick) override;
    // An NPC's from its own and its definition's lists, a player's from its slots (fades at the
    // pass's clock); none without sprite sets.
    std::span<const HudHeadIcon> GetHeadIcons() override;
    // What the last GetHeadIcons handed out.
    std::span<const HudHeadIcon> GetLastHeadIcons() const { return m_headIcons; }
    std::vector<HudBarSlot>* GetHealthBars() override;
    std::int32_t GetBarState(const HudBarDefinition&, std::int32_t) override { return 0; }
    std::span<const HudHitMark> GetHitMarks() override;
    HudNpcMarker* GetMarker() override;

private:
    game::PathingEntity& m_entity;
    const HudSceneView* m_view;
    game::OverheadMarkers* m_marks;
    ProgramHudDefinitions* m_definitions;
    std::uint32_t m_tick;
    const PathingHudIcons* m_icons = nullptr;
    std::vector<HudHeadIcon> m_headIcons;
    std::vector<game::NpcHeadIconEntry> m_npcIcons;
    std::vector<game::HeadIconDisplay> m_playerIcons;
    std::vector<HudHitMark> m_hitMarks;
    std::vector<HudBarSlot> m_bars;
};

}  // namespace kor
