#pragma once

#include "debugui/DebugUIEntry.h"

#include <array>

namespace kor {

// The window "Misc.Tweakables": a filter, "Show Modified"/"Show All", "Reset All" and the list of
// registered tweakables with their editing widgets. Made and owned by the debug UI manager.
class TweakablesWindow final : public DebugUIWindow {
public:
    static constexpr const char* kName = "Misc.Tweakables";

    explicit TweakablesWindow(DebugUI& manager);

    // Main thread, inside the window.
    void DrawContents();
    // Whether a tweakable name passes the filter (case-insensitive; a name shorter than the
    // filter never does).
    static bool MatchesFilter(std::string_view name, std::string_view lowerFilter);

    std::array<char, 32> m_filter{};
    bool m_showModifiedOnly = false;
};

}  // namespace kor
