#pragma once

#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldTextList.h"

#include <cstdint>

namespace kor {

namespace graphics {
class GuiCanvas;
}
class ShellHost;

// Part TimedWorldTexts: the server's world text labels. The client tick expires them, any change of
// the main state empties them, and the interfaces' draw step draws them over the interfaces.
class WorldTextsPart final : public TickedPart {
public:
    void StepTick(std::uint32_t tickNumber) override
    {
        m_tickNumber = tickNumber;
        m_list.Expire(tickNumber);
    }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_list.OnMainStateChanged(oldState, newState);
    }
    // A label from the server, whose expiry tick holds its lifetime in ticks: a 16-bit tick number
    // would be passed for good once the client has run for 22 minutes.
    void AddLabel(game::WorldText label);
    // The labels in the program's label font over the current world's view.
    void Draw(graphics::GuiCanvas& canvas);

    game::WorldTextList& GetList() { return m_list; }

private:
    game::WorldTextList m_list;
    std::uint32_t m_tickNumber = 0;
};

// Until a scene hands over its world matrices, labels are seen from straight above the 8 x 8-tile
// zone of the newest label (the first zone when there is none), which spans the whole view.
game::WorldMatrices OverheadViewOfNewestLabel(const game::WorldTextList& list);

}  // namespace kor
