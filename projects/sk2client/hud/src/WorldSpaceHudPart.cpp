#include "sk2client/hud/WorldSpaceHudPart.h"

namespace kor {

// The client as the HUD reads it while no definitions or shared fonts are handed over: the tick
// count and the overhead font.
class WorldSpaceHudPart::Sides final : public WorldHudSides {
public:
    explicit Sides(std::function<std::uint32_t()> tick) : m_tick(std::move(tick)) {}

    std::uint32_t GetTick() override { return m_tick ? m_tick() : 0; }
    // The shared settings name no overhead font yet: the program's first.
    std::int32_t GetOverheadFont() override { return 0; }

private:
    std::function<std::uint32_t()> m_tick;
};

// Outside the game view's pass: every element is absent.
class WorldSpaceHudPart::Canvas final : public WorldHudCanvas {
public:
    std::optional<HudSpriteSize> GetSprite(std::int32_t) override { return std::nullopt; }
    void DrawSprite(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override {}
    void DrawSpriteClipped(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::uint32_t) override
    {
    }
    void FillRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override {}
    std::optional<HudFontMetrics> GetFont(std::int32_t) override { return std::nullopt; }
    std::int32_t TextWidth(std::int32_t, std::string_view) override { return 0; }
    void DrawText(std::int32_t, std::string_view, std::int32_t, std::int32_t, std::uint32_t) override {}
};

WorldSpaceHudPart::WorldSpaceHudPart(std::function<std::uint32_t()> tick)
    : m_sides(std::make_unique<Sides>(std::move(tick))), m_canvas(std::make_unique<Canvas>()),
      m_hud(std::make_unique<WorldSpaceHud>(*m_sides, *m_canvas))
{
}

WorldSpaceHudPart::~WorldSpaceHudPart() = default;

void WorldSpaceHudPart::UseFrameCanvas(WorldHudCanvas* canvas)
{
    m_hud->SetCanvas(canvas ? *canvas : *m_canvas);
}

}  // namespace kor
