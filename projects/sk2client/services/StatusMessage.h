#pragma once

#include "game/forgeline5/entities/TextPanel.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor {

// The client's one status message (loading, reconnecting, preloading ...): a text with a priority,
// a smaller number being the more important text. Each new text is logged, and shown in the status
// box once a script has placed and styled it. Main thread.
class StatusMessage {
public:
    // Shows text at priority when nothing is shown or the shown text's priority is not smaller;
    // priority -1 empties the slot. True when the slot took it.
    bool Post(std::int32_t priority, std::string_view text);
    // -1 when nothing is shown.
    std::int32_t GetPriority() const { return m_priority; }
    const std::string& GetText() const { return m_text; }
    // The box the text is drawn in over the interfaces.
    game::TextPanel& GetPanel() { return m_panel; }

private:
    std::int32_t m_priority = -1;
    std::string m_text;
    game::TextPanel m_panel;
};

}  // namespace kor
