#pragma once

#include "sk2client/hud/WorldSpaceHud.h"
#include "sk2client/services/GameSubsystem.h"

#include <functional>

namespace kor {

// Part WorldSpaceHud: the client's world-space HUD, visible from the start; the console's
// "toggleoverlays" flips it. The game view runs its pass through GetHud. Until the game view draws
// the world and the entity lists hand over their players and NPCs, the HUD has nothing to project
// and its renderer draws nothing. Main thread.
class WorldSpaceHudPart final : public GameSubsystem {
public:
    // tick answers the application's total tick count.
    explicit WorldSpaceHudPart(std::function<std::uint32_t()> tick);
    ~WorldSpaceHudPart() override;

    WorldSpaceHud& GetHud() { return *m_hud; }
    bool IsVisible() const { return m_hud->m_visible; }
    void ToggleVisible() { m_hud->m_visible = !m_hud->m_visible; }

private:
    class Sides;
    class Canvas;

    std::unique_ptr<Sides> m_sides;
    std::unique_ptr<Canvas> m_canvas;
    std::unique_ptr<WorldSpaceHud> m_hud;
};

}  // namespace kor
