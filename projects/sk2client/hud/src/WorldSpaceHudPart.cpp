/*
 * Connects the client to the world-space HUD through two adapters, one answering the HUD's
 * questions about client data and one taking its drawing calls. The part owns both and hands them
 * by reference to the HUD it creates. Mark and NPC sources and a canvas are lent as plain pointers
 * through the UseFrame methods. Passing null there brings back empty answers and the canvas that
 * draws nothing, so the HUD always has something to call.
 */
#include "sk2client/hud/WorldSpaceHudPart.h"

namespace kor {

// The client as the HUD reads it: the tick count, the fonts (the shared settings name none yet: the
// program's first) and the hit-mark definitions handed over for a pass.
class WorldSpaceHudPart::Sides final : public WorldHudSides {
public:
    explicit Sides(std::function<std::uint32_t()> tick) : m_tick(std::move(tick)) {}

    // Calling an empty std::function would throw, so a part built without a tick function reads 0
    // here.
    std::uint32_t GetTick() override { return m_tick ? m_tick() : 0; }
    std::int32_t GetOverheadFont() override { return 0; }
    std::int32_t GetDefaultHitMarkFont() override { return 0; }
    const HudHitMarkDefinition* GetHitMarkDefinition(std::int32_t type) override
    {
        return m_marks ? m_marks->GetHitMarkDefinition(type) : nullptr;
    }
    std::span<const std::array<std::int32_t, 2>> GetHitMarkSlotOffsets() override
    {
        return m_marks ? m_marks->GetHitMarkSlotOffsets() : std::span<const std::array<std::int32_t, 2>>();
    }

    // A count of 0 and a null GetNpc agree with each other when no source is lent, so a loop over
    // the count never asks for an entity.
    std::size_t GetNpcCount() override { return m_npcs ? m_npcs->GetNpcCount() : 0; }
    kor::shared_ptr<HudEntity> GetNpc(std::size_t i) override
    {
        return m_npcs ? m_npcs->GetNpc(i) : kor::shared_ptr<HudEntity>();
    }
    std::array<std::int32_t, 2> GetPointer() override
    {
        return m_npcs ? m_npcs->GetPointer() : std::array<std::int32_t, 2>{-1, -1};
    }
    bool IsInLocalWorldInstance(HudEntity& npc) override { return m_npcs && m_npcs->IsInLocalWorldInstance(npc); }
    void AddNpcMenuEntries(HudEntity& npc) override
    {
        if (m_npcs)
            m_npcs->AddNpcMenuEntries(npc);
    }
    bool IsMenuShown() override { return m_npcs && m_npcs->IsMenuShown(); }

    // Borrowed, not owned: whoever lends a source must keep it alive until it is replaced or reset
    // to null.
    WorldHudMarkSource* m_marks = nullptr;
    WorldHudNpcSource* m_npcs = nullptr;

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

// The HUD's initializer dereferences the other two pointers, and members are initialized in
// declaration order, so the class must declare m_sides and m_canvas before m_hud.
WorldSpaceHudPart::WorldSpaceHudPart(std::function<std::uint32_t()> tick)
    : m_sides(std::make_unique<Sides>(std::move(tick))), m_canvas(std::make_unique<Canvas>()),
      m_hud(std::make_unique<WorldSpaceHud>(*m_sides, *m_canvas))
{
}

// Defaulted here because Sides and Canvas are complete in this file, which unique_ptr needs in
// order to delete them.
WorldSpaceHudPart::~WorldSpaceHudPart() = default;

void WorldSpaceHudPart::UseFrameCanvas(WorldHudCanvas* canvas)
{
    m_hud->SetCanvas(canvas ? *canvas : *m_canvas);
}

void WorldSpaceHudPart::UseFrameMarks(WorldHudMarkSource* marks) { m_sides->m_marks = marks; }

void WorldSpaceHudPart::UseFrameNpcs(WorldHudNpcSource* npcs) { m_sides->m_npcs = npcs; }

std::uint32_t WorldSpaceHudPart::GetTick() { return m_sides->GetTick(); }

}  // namespace kor
