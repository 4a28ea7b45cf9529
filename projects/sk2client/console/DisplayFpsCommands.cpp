/*
 * Registers three console commands from one table, each row naming a panel set and two display
 * switches. A handler applies its row to the overlay manager and then flips the shared shown flag,
 * so the three commands act on one common state.
 */
#include "sk2client/console/DisplayFpsCommands.h"

#include "console/DevConsole.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <iterator>

namespace kor {

namespace {

using graphics::OverlayManager;

constexpr std::int32_t kFullPanelSet[] = {OverlayManager::kMainFps, OverlayManager::kRenderFps, OverlayManager::kMemory,
                                          OverlayManager::kDiskCache, OverlayManager::kNetwork};
constexpr std::int32_t kSmallPanelSet[] = {OverlayManager::kMainFps, OverlayManager::kRenderFps};

struct DisplayFpsMode {
    const char* name;
    const std::int32_t* panels;
    std::size_t panelCount;
    bool graphs;
    bool hoverExpansion;
};

constexpr DisplayFpsMode kDisplayFpsModes[] = {
    {"displayfps", kFullPanelSet, std::size(kFullPanelSet), true, false},
    {"displayfpsfull", kFullPanelSet, std::size(kFullPanelSet), true, true},
    {"displayfpssmall", kSmallPanelSet, std::size(kSmallPanelSet), false, false},
};

}  // namespace

void RegisterDisplayFpsCommands(DevConsole& console, OverlayManager& overlays)
{
    for (const DisplayFpsMode& mode : kDisplayFpsModes) {
        ConsoleCommand& command = console.RegisterCommand(mode.name);
        command.clearArgCount = -1;
        // The row is captured by value; its pointers refer to the constant arrays above, which
        // last for the whole run.
        command.handler = [&console, &overlays, mode](ConsoleArgs&) {
            // The selection is made also when this call hides the overlays: it is what the next
            // showing uses.
            overlays.ShowOnly(mode.panels, mode.panelCount);
            overlays.m_showGraphs = mode.graphs;
            overlays.m_hoverExpansion = mode.hoverExpansion;
            // The flag is shared, so after "displayfps" has shown the overlays, "displayfpsfull"
            // hides them, and a further call of either shows them again with its own selection.
            overlays.m_shown = !overlays.m_shown;
            console.ClearLast();
        };
    }
}

}  // namespace kor
