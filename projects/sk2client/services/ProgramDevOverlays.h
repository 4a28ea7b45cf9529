#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kor {

class DiagnosticsPanels;
class Kx5DiskCache;
class NetStatsSources;

namespace graphics {
class GUIManager;
struct Font;
}  // namespace graphics
namespace hal {
class InputDevices;
}

// The client's developer overlays, made with its console: the "Main" and "Render" frame-rate
// panels, the memory panel, the disk-cache panel and the network panel, hidden until a display
// command or the diagnostics preference shows them. Drawn at the top right of the game view (of the
// interface while no game view draws) with the console's font. Main thread.
class ProgramDevOverlays {
public:
    // diskCache answers the content client's disk cache, null while there is none; network feeds
    // the network panel (none without it).
    explicit ProgramDevOverlays(std::function<Kx5DiskCache*()> diskCache,
                                std::unique_ptr<NetStatsSources> network = nullptr);
    ~ProgramDevOverlays();

    graphics::OverlayManager& GetManager() { return m_manager; }
    // The panels as the diagnostics preference switches them; they stop acting when the overlays go.
    kor::shared_ptr<DiagnosticsPanels> GetDiagnosticsPanels() const;
    // Once per client tick.
    void Tick(std::uint64_t nowMs);
    // Once per drawn frame while the overlays are shown; nothing without a GUI manager or a font.
    void Draw(graphics::GUIManager* gui, const kor::shared_ptr<graphics::Font>& font, hal::InputDevices* input,
              std::uint64_t nowMs);

private:
    class Renderer;
    class FrameRates;
    class DiskCache;
    class Diagnostics;

    std::unique_ptr<Renderer> m_renderer;
    std::unique_ptr<FrameRates> m_mainRates;
    std::unique_ptr<FrameRates> m_renderRates;
    std::unique_ptr<DiskCache> m_diskCache;
    std::unique_ptr<NetStatsSources> m_network;
    graphics::OverlayManager m_manager;
    kor::shared_ptr<Diagnostics> m_diagnostics;
};

// Milliseconds of the steady clock, for the overlays' animations and graphs.
std::uint64_t DevOverlayNowMs();

}  // namespace kor
