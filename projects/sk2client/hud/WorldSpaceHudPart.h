#pragma once

#include "sk2client/hud/WorldSpaceHud.h"
#include "sk2client/services/GameSubsystem.h"

#include <functional>

namespace kor {

// Part WorldSpaceHud: the client's world-space HUD, visible from the start; the console's
// "toggleoverlays" flips it. The game view runs its pass through GetHud with its frame's 2-D
// renderer (UseFrameCanvas) and hands over the players and NPCs; outside a pass the HUD's renderer
// draws nothing. The overhead texts use the program's first font. Main thread.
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

private:
    class Sides;
    class Canvas;

    std::unique_ptr<Sides> m_sides;
    std::unique_ptr<Canvas> m_canvas;
    std::unique_ptr<WorldSpaceHud> m_hud;
};

}  // namespace kor
