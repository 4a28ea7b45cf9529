/*
 * Reports a single font as loaded and logs each text with its colour, box and line limit. Drawing
 * does not consult IsFontReady, so a text is recorded whatever its font.
 */
#pragma once

#include "ui/components/DrawContext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui::testing {

// Records the texts components draw; only font readyFont is loaded.
class RecordingTextDrawer final : public InterfaceTextDrawer {
public:
    bool IsFontReady(std::int32_t fontId) const override { return fontId == readyFont; }
    void DrawTextInBox(const TextStyle&, std::string_view text, std::uint32_t colour, std::int32_t x, std::int32_t y,
                       std::int32_t width, std::int32_t height, std::optional<std::int32_t> maxLines) override
    {
        // Copied because the view may not outlive the call; the style is dropped.
        draws.push_back({std::string(text), colour, x, y, width, height, maxLines});
    }
    struct Draw {
        std::string text;
        std::uint32_t colour;
        std::int32_t x, y, width, height;
        std::optional<std::int32_t> maxLines;
    };
    std::int32_t readyFont = 3;
    std::vector<Draw> draws;
};

}  // namespace kor::ui::testing
