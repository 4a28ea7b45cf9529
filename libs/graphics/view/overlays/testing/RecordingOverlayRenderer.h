/*
 * Lets overlay code draw without a real renderer and keeps what it drew for a test to inspect.
 * Text calls are appended in draw order and rectangles collect in the canvas. Nothing here empties
 * the two lists between frames, so a test that wants just the latest frame calls Clear before
 * updating.
 */
#pragma once

#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::graphics {

// Records the overlays' rectangles (through a recording canvas) and text lines; every character
// is 6 units wide. The mouse is set by the test.
class RecordingOverlayRenderer final : public OverlayRenderer {
public:
    static constexpr std::int32_t kCharWidth = 6;

    struct Text {
        std::string text;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint32_t colour = 0;
        std::uint32_t shadowColour = 0;
        std::int32_t alignment = 0;
    };

    GuiCanvas* GetCanvas() override { return &canvas; }
    std::int32_t DrawText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                          std::uint32_t shadowColour, std::int32_t alignment) override
    {
        texts.push_back({std::string(text), x, y, colour, shadowColour, alignment});
        // The width counts bytes, not glyphs: "Memory" is 6 bytes and gives 36.
        return static_cast<std::int32_t>(text.size()) * kCharWidth;
    }
    std::array<std::int32_t, 2> GetMousePosition() override { return mouse; }

    void Clear()
    {
        canvas.entries.clear();
        texts.clear();
    }

    RecordingGuiCanvas canvas;
    std::vector<Text> texts;
    // Starts far outside the screen area so that no panel is hovered until a test moves the mouse.
    std::array<std::int32_t, 2> mouse{-1000, -1000};
};

}  // namespace kor::graphics
