#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/NpcHeadIcons.h"
#include "game/forgeline5/entities/moving/OverheadTextDraw.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor {

// The view that draws an entity: row-major matrices applied to row vectors.
class HudSceneView {
public:
    virtual ~HudSceneView() = default;
    virtual const math::Matrix4& GetView() const = 0;
    virtual const math::Matrix4& GetViewProjection() const = 0;
};

struct HudSpriteSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t offsetX = 0;
};

struct HudFontMetrics {
    std::int32_t height = 0;    // H
    std::int32_t baseline = 0;  // B
};

// The 2-D renderer as the HUD draws with it, in interface units of the game view. Sprites and
// fonts are named by id; a missing one answers nothing. Colours are 0xRRGGBBAA. Main thread.
class WorldHudCanvas {
public:
    virtual ~WorldHudCanvas() = default;
    virtual std::optional<HudSpriteSize> GetSprite(std::int32_t id) = 0;
    virtual void DrawSprite(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::uint32_t colour) = 0;
    // The sprite stretched to width x height, only the part inside clipWidth x clipHeight from (x, y).
    virtual void DrawSpriteClipped(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::int32_t clipWidth, std::int32_t clipHeight,
                                   std::uint32_t colour) = 0;
    virtual void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t colour) = 0;
    // Another picture of a sprite's set (frame 0 is the sprite itself): head icons name theirs.
    virtual std::optional<HudSpriteSize> GetSpriteFrame(std::int32_t id, std::int32_t frame)
    {
        return frame == 0 ? GetSprite(id) : std::nullopt;
    }
    virtual void DrawSpriteFrame(std::int32_t id, std::int32_t frame, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::uint32_t colour)
    {
        if (frame == 0)
            DrawSprite(id, x, y, width, height, colour);
    }
    // A text with its shadow whose characters move by offsets (one a character, or none), and the
    // clip rectangle it keeps to; the defaults draw the text unmoved and keep no clip.
    virtual void DrawShadowedText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                                  std::uint32_t colour, std::span<const game::OverheadCharOffset>)
    {
        DrawText(font, text, x, baseline, colour);
    }
    virtual game::OverheadClip GetClip() const { return {}; }
    virtual void SetClip(const game::OverheadClip&) {}
    virtual std::optional<HudFontMetrics> GetFont(std::int32_t id) = 0;
    virtual std::int32_t TextWidth(std::int32_t font, std::string_view text) = 0;
    virtual void DrawText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                          std::uint32_t colour) = 0;
};

// A health bar's look: per state (0 to 2) a fill and a background sprite, a centre sprite and an
// end marker (-1: none), the spacing to the next bar, how long it stays and when it fades.
struct HudBarDefinition {
    std::array<std::int32_t, 3> fill{-1, -1, -1};
    std::array<std::int32_t, 3> background{-1, -1, -1};
    std::int32_t centreSprite = -1;
    std::int32_t endSprite = -1;
    std::int32_t spacing = 0;
    std::int32_t displayTicks = 0;
    std::int32_t fadeStart = -1;  // below 0: no fade
    std::int32_t step = 0;        // ticks the transition moves in; 0: it jumps at its end
    bool clip = false;            // the fill is cut, not squeezed
};

struct HudBarUpdate {
    std::uint32_t startTick = 0;
    std::int32_t previous = 0;  // 0..255
    std::int32_t next = 0;
    std::int32_t transitionTicks = 0;
    const HudBarDefinition* definition = nullptr;
    const HudBarDefinition* second = nullptr;
    std::int32_t secondPrevious = 0;
    std::int32_t secondNext = 0;
};

// One bar slot: its updates from the oldest.
struct HudBarSlot {
    std::vector<HudBarUpdate> updates;
};

struct HudHitMark {
    std::int32_t type = -1;
    std::int32_t value = 0;
    std::uint32_t endTick = 0;
    std::int32_t secondType = -1;
    std::int32_t secondValue = 0;
    std::int32_t duration = 0;
};

struct HudHitMarkDefinition {
    std::int32_t icon = -1;
    std::int32_t middle = -1;
    std::int32_t leftEnd = -1;
    std::int32_t rightEnd = -1;
    std::int32_t font = -1;  // -1: the default hit-mark font
    std::uint32_t colour = 0xFFFFFF;  // 0xRRGGBB
    std::string text = "%1";
    std::int32_t multiplier = 1;
    std::int32_t divisor = 1;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t xDrift = 0;
    std::int32_t yDrift = 0;
    std::int32_t fadeStart = -1;
    std::int32_t textOffset = 0;
};

struct HudHeadIcon {
    std::int32_t sprite = -1;  // -1: no entry
    float opacity = 1.0f;
    std::int32_t frame = 0;    // the picture of the sprite's set
};

// An NPC's marker is its icon holder: the HUD reads the icon and writes the placed corner.
using HudNpcMarker = game::NpcIconHolder;

// A player or NPC as the HUD reads it. Main thread.
class HudEntity {
public:
    virtual ~HudEntity() = default;
    // World position in fine units (512 a tile) and the model height (200 when the model gives none).
    virtual math::Vector3 GetPosition() const = 0;
    virtual std::int32_t GetHeight() const = 0;
    virtual std::int32_t GetLevel() const = 0;
    // Null: the entity is not in a drawn view.
    virtual const HudSceneView* GetSceneView() const = 0;
    // -1: nothing is drawn for the entity.
    virtual std::int32_t GetOverheadIndex() const = 0;
    // Hides the head icons, the health bars and the marker's square.
    virtual bool SuppressesOverhead() const = 0;
    // The overhead text shown at tick; null: none.
    virtual const std::string* GetOverheadText(std::uint32_t tick) = 0;
    virtual void DrawOverheadText(WorldHudCanvas& canvas, std::string_view text, std::int32_t x, std::int32_t top,
                                  std::int32_t width, std::int32_t font, std::uint32_t tick) = 0;
    virtual std::span<const HudHeadIcon> GetHeadIcons() = 0;
    // Null: the entity has no bars.
    virtual std::vector<HudBarSlot>* GetHealthBars() = 0;
    // 0, 1 or 2 for a definition and a previous value; others draw nothing.
    virtual std::int32_t GetBarState(const HudBarDefinition& definition, std::int32_t previous) = 0;
    virtual std::span<const HudHitMark> GetHitMarks() = 0;
    // NPCs only; null: no marker.
    virtual HudNpcMarker* GetMarker() = 0;
};

// What the HUD reads of the client; the defaults answer "none". Main thread.
class WorldHudSides {
public:
    virtual ~WorldHudSides() = default;
    // The application's total tick count.
    virtual std::uint32_t GetTick() = 0;
    // The shared settings' fonts (-1: none).
    virtual std::int32_t GetOverheadFont() { return -1; }
    virtual std::int32_t GetDefaultHitMarkFont() { return -1; }
    // The text filter's view of a text when a filter is on; nothing otherwise.
    virtual std::optional<std::string> FilterText(const std::string&) { return std::nullopt; }
    virtual const HudHitMarkDefinition* GetHitMarkDefinition(std::int32_t) { return nullptr; }
    // The game configuration's per-slot hit-mark offsets.
    virtual std::span<const std::array<std::int32_t, 2>> GetHitMarkSlotOffsets() { return {}; }
    // The NPC list by active index; null ends the list.
    virtual std::size_t GetNpcCount() { return 0; }
    virtual kor::shared_ptr<HudEntity> GetNpc(std::size_t) { return {}; }
    // The pending mouse press in interface units, else the cursor.
    virtual std::array<std::int32_t, 2> GetPointer() { return {-1, -1}; }
    virtual bool IsInLocalWorldInstance(HudEntity&) { return false; }
    virtual void AddNpcMenuEntries(HudEntity&) {}
    // While the mini menu is shown a hovered marker adds nothing: the open menu's rows stay the
    // lines it opened with.
    virtual bool IsMenuShown() { return false; }
};

// The 2-D elements over players and NPCs in the game view: overhead texts, health bars, head
// icons, hit marks and grids of NPC markers where NPCs with markers share a tile. The game view
// runs a pass each drawn frame while the HUD is visible; the interface manager collects the
// markers once a frame. Main thread.
class WorldSpaceHud {
public:
    struct Rect {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    struct PlacedMarker {
        kor::weak_ptr<HudEntity> npc;
        std::int32_t tileKey = 0;
        bool suppressed = false;
    };

    static constexpr std::size_t kTextRoom = 100;
    static constexpr std::size_t kMarkerRoom = 256;
    static constexpr std::int32_t kMarkerSpacing = 20;
    static constexpr std::int32_t kMarkerSize = 18;
    static constexpr std::uint32_t kMarkerSquareColour = 0xFFFF00FF;

    WorldSpaceHud(WorldHudSides& sides, WorldHudCanvas& canvas);

    // The 2-D renderer the next draws go to (the game view hands its frame's for its pass).
    void SetCanvas(WorldHudCanvas& canvas)
    {
        m_canvas = &canvas;
        ++m_spritePass;
    }

    // The game view's pass: its rectangle, then each player and NPC, then the markers; the placed
    // texts are emptied at the end.
    void BeginPass(const Rect& view);
    void DrawPlayer(HudEntity& player);
    void DrawNpc(HudEntity& npc);
    void FinishPass();

    void CollectNpcMarkers();
    void DrawEntity(HudEntity& entity, std::uint32_t tick);
    void DrawNpcMarkers();
    // Projects the entity's head into the view as the drawing cursor (see the source).
    bool ProjectAnchor(HudEntity& entity);

    // Level, tile x and tile z packed 2 + 14 + 14 bits; every field masked to its width.
    static std::int32_t TileKey(std::int32_t level, std::int32_t fineX, std::int32_t fineZ);
    // The screen point of a world point through a view; nothing when it is behind the camera or
    // outside the view.
    static std::optional<std::array<std::int32_t, 2>> Project(const HudSceneView& view, const math::Vector3& point,
                                                              const Rect& rect);

    bool m_enabled = false;
    bool m_visible = true;
    bool m_anchored = false;
    std::int32_t m_anchorX = 0;
    std::int32_t m_anchorY = 0;
    Rect m_view;
    std::int32_t m_lineHeight = -1;
    // Appended to by the pass, emptied by the game view between passes.
    std::vector<Rect> m_placedTexts;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_tileMarkerCounts;  // tile key, markers
    std::vector<PlacedMarker> m_markers;

private:
    void DrawOverheadText(HudEntity& entity, std::uint32_t tick);
    void DrawHealthBars(HudEntity& entity, std::uint32_t tick);
    // Draws one bar; false when nothing was drawn. size: the slot's first bar fixes it.
    bool DrawBar(HudEntity& entity, const HudBarDefinition& definition, std::int32_t previous, std::int32_t next,
                 std::int32_t transition, std::int32_t elapsed, HudSpriteSize& size, bool& sized);
    void DrawHeadIcons(HudEntity& entity);
    // A negative id names no sprite: nothing is asked of the canvas. The answers are kept for the
    // pass (a few ids serve every entity).
    // Fills size and answers true when the sprite is there (sizes travel as plain fields: an
    // optional handed back cost a stalled reload on every bar and mark).
    // The kept answers are looked up inline (several per entity); the canvas is asked out of line.
    bool SpriteOf(std::int32_t id, HudSpriteSize& size)
    {
        if (id < 0)
            return false;
        const KnownSprite& known = m_spriteAnswers[static_cast<std::size_t>(id) % kKnownSpriteRoom];
        if (known.pass == m_spritePass && known.id == id) {
            size = known.size;
            return true;
        }
        return AskSprite(id, size);
    }
    bool AskSprite(std::int32_t id, HudSpriteSize& size);
    void DrawHitMarks(HudEntity& entity, std::uint32_t tick);
    // One hit-mark part's sprites, font and width, measured once and then drawn from x.
    struct HitMarkLayout {
        HudSpriteSize icon, left, middle, right;
        bool hasIcon = false, hasLeft = false, hasMiddle = false, hasRight = false;
        std::int32_t font = -1;
        std::optional<HudFontMetrics> metrics;
        std::int32_t textWidth = 0;
        std::int32_t tiles = 0;
        std::int32_t width = 0;
    };
    HitMarkLayout MeasureHitMarkPart(const HudHitMarkDefinition& definition, std::string_view text);
    void DrawHitMarkPart(const HudHitMarkDefinition& definition, std::string_view text, const HitMarkLayout& layout,
                         std::int32_t x, std::int32_t y, std::uint8_t alpha);
    void PlaceMarker(const kor::shared_ptr<HudEntity>& npc);
    std::int32_t& MarkerCount(std::int32_t tileKey);
    std::int32_t MarkersOn(std::int32_t tileKey) const;

    WorldHudSides& m_sides;
    WorldHudCanvas* m_canvas;
    // Brings the cell index of the placed texts up to date with m_placedTexts and the view.
    void IndexPlacedTexts();
    std::size_t TextColumn(std::int64_t x) const;
    std::size_t TextRow(std::int64_t y) const;
    // Whether a placed text overlaps the rectangle where it stands (no pass moves a text that
    // overlaps nothing there).
    bool OverlapsPlacedText(const Rect& candidate) const;

    // The placed texts by the cells (columns and rows) of the view they cover, so that a new text
    // is compared only with those that share its columns and do not lie above its row. Cells are a
    // power of two wide and high, so a coordinate finds its cell by a shift.
    static constexpr std::size_t kTextColumns = 32;
    static constexpr std::size_t kTextRows = 16;
    std::array<std::vector<std::uint32_t>, kTextColumns * kTextRows> m_textCells;
    std::size_t m_indexedTexts = 0;
    std::int64_t m_columnOrigin = 0;
    std::uint32_t m_columnShift = 0;
    std::int64_t m_rowOrigin = 0;
    std::uint32_t m_rowShift = 0;
    // The sprites found in this pass (an entry of an earlier pass counts as empty).
    struct KnownSprite {
        std::int32_t id = -1;
        std::uint64_t pass = 0;
        HudSpriteSize size;
    };
    static constexpr std::size_t kKnownSpriteRoom = 16;
    std::array<KnownSprite, kKnownSpriteRoom> m_spriteAnswers{};
    std::uint64_t m_spritePass = 1;
    // Kept between draws: their room is reused.
    std::vector<std::uint32_t> m_nearIndices;
    std::vector<Rect> m_nearTexts;
    std::string m_mainText;
    std::string m_secondText;
};

// A hit mark's text: the template with every "%1" replaced by value x multiplier / divisor.
void WriteHitMarkText(const HudHitMarkDefinition& definition, std::int32_t value, std::string& out);
std::string HitMarkText(const HudHitMarkDefinition& definition, std::int32_t value);

}  // namespace kor
