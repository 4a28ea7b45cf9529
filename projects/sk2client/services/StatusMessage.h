#pragma once

#include "game/forgeline5/entities/TextPanel.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor {

// The client's one status message (loading, reconnecting, preloading ...): a text with a priority,
// a smaller number being the more important text. Each new text is logged, and shown in the status
// box once a script has placed and styled it. It also follows entering a game world: the loading
// flag (set while a world is entered; the interfaces are not drawn meanwhile) and the world-ready
// flag (set by the server once the world is sent). Main thread.
//
// Priorities in use: 5 the loading text, 6, 15, 16 and 20 the frame step's progress texts, 10 the
// interface manager's connection texts.
class StatusMessage {
public:
    static constexpr std::int32_t kLoadingPriority = 5;

    // Takes text at priority when nothing is held or the held priority is not smaller; otherwise
    // nothing changes. True when it took it.
    bool SetText(std::int32_t priority, std::string_view text);
    // A poster removes its own text: emptied when the held priority is priority.
    void ClearText(std::int32_t priority);
    // As SetText; priority -1 empties the slot whatever it holds. True when the slot took it.
    bool Post(std::int32_t priority, std::string_view text);
    // -1 when nothing is shown.
    std::int32_t GetPriority() const { return m_priority; }
    const std::string& GetText() const { return m_text; }
    // The box the text is drawn in over the interfaces.
    game::TextPanel& GetPanel() { return m_panel; }

    // The client's main-state change (before the new state is stored): entering the lobby or the
    // login screen ends loading; entering 37, or 30 from the lobby or the login screen, starts it
    // and posts the loading text of the interface language.
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState, std::int32_t language);
    bool IsLoading() const { return m_loading; }
    bool IsWorldReady() const { return m_worldReady; }
    // The server has sent the world (its ready message).
    void SetWorldReady() { m_worldReady = true; }
    // The world and the interfaces are ready: loading ends and the loading text goes, unless a text
    // of another priority replaced it.
    void EndLoading();

private:
    std::int32_t m_priority = -1;
    std::string m_text;
    game::TextPanel m_panel;
    bool m_loading = false;
    bool m_worldReady = false;
};

}  // namespace kor
