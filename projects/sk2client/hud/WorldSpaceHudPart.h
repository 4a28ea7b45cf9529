#pragma once

#include "sk2client/hud/WorldSpaceHud.h"
#include "sk2client/services/GameSubsystem.h"

#include <functional>

namespace kor {

// The hit-mark definitions and per-slot offsets the HUD reads during the game view's pass. Main
// thread.
class WorldHudMarkSource {
public:
    virtual ~WorldHudMarkSource() = default;
    virtual const HudHitMarkDefinition* GetHitMarkDefinition(std::int32_t type) = 0;
    virtual std::span<const std::array<std::int32_t, 2>> GetHitMarkSlotOffsets() = 0;
};

// The NPCs whose markers the HUD places in the game view's pass (by the NPC list's order; null
// ends the list), the pointer in interface units and the mini menu a hovered marker fills. Main
// thread.
class WorldHudNpcSource {
public:
    virtual ~WorldHudNpcSource() = default;
    virtual std::size_t GetNpcCount() = 0;
    virtual kor::shared_ptr<HudEntity> GetNpc(std::size_t i) = 0;
    virtual std::array<std::int32_t, 2> GetPointer() = 0;
    virtual bool IsInLocalWorldInstance(HudEntity& npc) = 0;
    virtual void AddNpcMenuEntries(HudEntity& npc) = 0;
    virtual bool IsMenuShown() const = 0;
};

// Part WorldSpaceHud: the client's world-space HUD, visible from the start; the console's
// "toggleoverlays" flips it. The game view runs its pass through GetHud with its frame's 2-D
// renderer (UseFrameCanvas) and hands over the players and NPCs; outside a pass the HUD's renderer
// draws nothing. The overhead texts and hit marks use the program's first font. Main thread.
class WorldSpaceHudPart final : public GameSubsystem {
public:
    // tick answers the application's total tick count.
    explicit WorldSpaceHudPart(std::function<std::uint32_t()> tick);
    ~WorldSpaceHudPart() override;

    WorldSpaceHud& GetHud() { return *m_hud; }
    bool IsVisible() const { return m_hud->m_visible; }
    void ToggleVisible() { m_hud->m_visible = !m_hud->m_visible; }
    // The renderer of the game view's pass; null: back to drawing nothing.
    void UseFrameCanvas(WorldHudCanvas* canvas);
    // The hit-mark definitions of the pass; null: none (hit marks draw nothing).
    void UseFrameMarks(WorldHudMarkSource* marks);
    // The NPCs and pointer of the pass; null: none (no markers).
    void UseFrameNpcs(WorldHudNpcSource* npcs);
    // The application's total tick count, as the HUD's pass takes it.
    std::uint32_t GetTick();

private:
    class Sides;
    class Canvas;

    std::unique_ptr<Sides> m_sides;
    std::unique_ptr<Canvas> m_canvas;
    std::unique_ptr<WorldSpaceHud> m_hud;
};

}  // namespace kor
