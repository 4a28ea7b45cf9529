#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kor {

class Kx5DiskCache;

namespace graphics {
class GUIManager;
struct Font;
}  // namespace graphics
namespace hal {
class InputDevices;
}

// The client's developer overlays, made with its console: the "Main" and "Render" frame-rate
// panels, the memory panel and the disk-cache panel, hidden until a display command shows them.
// Drawn at the top right of the interface with the console's font. Main thread.
class ProgramDevOverlays {
public:
    // diskCache answers the content client's disk cache, null while there is none.
    explicit ProgramDevOverlays(std::function<Kx5DiskCache*()> diskCache);
    ~ProgramDevOverlays();

    graphics::OverlayManager& GetManager() { return m_manager; }
    // Once per client tick.
    void Tick(std::uint64_t nowMs);
    // Once per drawn frame while the overlays are shown; nothing without a GUI manager or a font.
    void Draw(graphics::GUIManager* gui, const kor::shared_ptr<graphics::Font>& font, hal::InputDevices* input,
              std::uint64_t nowMs);

private:
    class Renderer;
    class FrameRates;
    class DiskCache;

    std::unique_ptr<Renderer> m_renderer;
    std::unique_ptr<FrameRates> m_mainRates;
    std::unique_ptr<FrameRates> m_renderRates;
    std::unique_ptr<DiskCache> m_diskCache;
    graphics::OverlayManager m_manager;
};

// Milliseconds of the steady clock, for the overlays' animations and graphs.
std::uint64_t DevOverlayNowMs();

}  // namespace kor
