#pragma once

namespace kor {

class DevConsole;

namespace graphics {
class OverlayManager;
}

// "displayfps", "displayfpsfull" and "displayfpssmall": each selects its panels, the graphs and
// hover expansion, then toggles whether the overlays are shown. The manager must outlive the
// console's command table. Main thread.
void RegisterDisplayFpsCommands(DevConsole& console, graphics::OverlayManager& overlays);

}  // namespace kor
