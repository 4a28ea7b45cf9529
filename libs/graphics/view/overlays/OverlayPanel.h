#pragma once

#include "core/math/TimedValue.h"
#include "graphics/view/overlays/SampleGraph.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::graphics {

class OverlayManager;

// One developer overlay panel: a line of text that grows to further lines over 500 ms while the
// mouse is over it or while it is pinned. The manager owns the panels and draws them in order.
// Main thread.
class OverlayPanel {
public:
    static constexpr std::int32_t kCollapsedAlpha = 128;

    OverlayPanel(OverlayManager& manager, std::int32_t id, bool visible);
    virtual ~OverlayPanel() = default;
    OverlayPanel(const OverlayPanel&) = delete;
    OverlayPanel& operator=(const OverlayPanel&) = delete;

    virtual void Draw(std::uint64_t now, std::int32_t x, std::int32_t y) = 0;
    // Refreshes the panel's data; false: the panel is left out of this frame.
    virtual bool Update(std::uint64_t now);
    // Once per client tick.
    virtual void Tick(std::uint64_t now);
    virtual void DrawDebugUI();
    virtual void SetLineHeight(std::int32_t height);
    // Draws one line (colour 0xRRGGBBAA, its alpha byte replaced by alpha); the text's width.
    virtual std::int32_t DrawLine(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                                  std::int32_t alpha, std::int32_t alignment);
    // 0 to 255: how much of line `index` (0 the first) the current height shows.
    virtual std::int32_t LineAlpha(std::int32_t index) const;

    std::int32_t GetId() const { return m_id; }

    OverlayManager& m_manager;
    std::int32_t m_expanded = 0;
    std::int32_t m_alpha = kCollapsedAlpha;
    math::TimedFloat m_alphaAnimation{0, 0.0f, 0, static_cast<float>(kCollapsedAlpha)};
    math::TimedFloat m_heightAnimation;
    std::int32_t m_rectX = 0;
    std::int32_t m_rectY = 0;
    std::int32_t m_rectWidth = 0;
    std::int32_t m_rectHeight = 0;
    std::int32_t m_width = 60;
    std::int32_t m_height = 10;
    std::int32_t m_lineHeight = 1;
    std::int32_t m_expandedHeight = 1;
    bool m_visible = false;
    bool m_pinned = false;

protected:
    std::int32_t m_id = 0;
};

// A panel with a history graph left of its text.
class GraphOverlayPanel : public OverlayPanel {
public:
    static constexpr std::int32_t kGraphWindowSeconds = 15;

    using OverlayPanel::OverlayPanel;

    // A one-line summary for reports.
    virtual std::string GetText() const = 0;
    virtual void DrawText(std::int32_t x, std::int32_t y) = 0;
    // Takes a new sample; false while the panel has no data.
    virtual bool Sample(std::uint64_t now) = 0;

    void Draw(std::uint64_t now, std::int32_t x, std::int32_t y) override;
    bool Update(std::uint64_t now) override { return Sample(now); }
    // Collapsed height h + 2 (at once), expanded height 3h + 8.
    void SetLineHeight(std::int32_t height) override;
    std::int32_t DrawLine(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                          std::int32_t alpha, std::int32_t alignment) override;

    SampleGraph& GetGraph() { return m_graph; }
    const SampleGraph& GetGraph() const { return m_graph; }
    std::int32_t GetGraphWidth() const { return m_graphWidth; }

protected:
    SampleGraph m_graph;
    std::int32_t m_graphWidth = 0;
};

// The text markup of a colour: eight hex digits, bit 24 set so that the tag never reads as a
// shorter colour.
std::string ColourMarkup(std::uint32_t colour);

}  // namespace kor::graphics
