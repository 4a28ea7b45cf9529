#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kor::graphics {

class GuiCanvas;
class OverlayPanel;

// What the overlays draw with: the 2-D canvas, one line of marked-up text in the overlay font and
// the mouse in interface units. Main thread.
class OverlayRenderer {
public:
    virtual ~OverlayRenderer() = default;
    virtual GuiCanvas* GetCanvas() = 0;
    // One line with its top at y (the font's ascent already applied), aligned at x (0 left, 1
    // centre, 2 right); the width drawn.
    virtual std::int32_t DrawText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                                  std::uint32_t shadowColour, std::int32_t alignment) = 0;
    virtual std::array<std::int32_t, 2> GetMousePosition() = 0;
};

// The developer overlay panels, stacked down from the anchor (the top-right corner). Panels are
// held by shared handles in the order added. Main thread.
class OverlayManager {
public:
    // Panel ids.
    static constexpr std::int32_t kRenderFps = 1;
    static constexpr std::int32_t kMainFps = 2;
    static constexpr std::int32_t kMemory = 9;
    static constexpr std::int32_t kDiskCache = 11;
    static constexpr std::int32_t kNetwork = 20;
    static constexpr std::uint64_t kExpandMs = 500;

    OverlayManager(OverlayRenderer& renderer, std::int32_t lineHeight);
    ~OverlayManager();

    // Adds a panel at the end and hands it the line height.
    void AddPanel(kor::shared_ptr<OverlayPanel> panel);
    // A new overlay font's line height, handed to every panel (which collapses it).
    void SetLineHeight(std::int32_t height);
    // The game view's component: its right edge and its top minus 12.
    void SetAnchor(std::int32_t x, std::int32_t y)
    {
        m_anchorX = x;
        m_anchorY = y;
        m_anchorSet = true;
    }
    // Per drawn frame: updates, draws and animates the panels.
    void Update(std::uint64_t nowMs);
    // Per client tick.
    void Tick(std::uint64_t nowMs);
    // Draws through the renderer; nothing (width 0) for an empty text.
    std::int32_t DrawText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                          std::uint32_t shadowColour, std::int32_t alignment);

    // The console's display commands: every panel hidden but the listed ids.
    void ShowOnly(const std::int32_t* ids, std::size_t count);
    OverlayPanel* FindPanel(std::int32_t id) const;
    const std::vector<kor::shared_ptr<OverlayPanel>>& GetPanels() const { return m_panels; }
    OverlayRenderer& GetRenderer() { return m_renderer; }

    bool m_shown = false;
    bool m_hoverExpansion = true;
    // The panels' graphs are drawn (the console's small display switches them off).
    bool m_showGraphs = true;
    std::int32_t m_anchorX = 0;
    std::int32_t m_anchorY = 0;
    bool m_anchorSet = false;
    std::int32_t m_lineHeight = 0;

private:
    OverlayRenderer& m_renderer;
    std::vector<kor::shared_ptr<OverlayPanel>> m_panels;
};

}  // namespace kor::graphics
