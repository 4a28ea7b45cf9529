#pragma once

#include "ui/Cutscene2DFit.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::ui {

class InterfaceCanvas;
class Cutscene2DTextSource;
struct Cutscene2DScene;

inline constexpr std::uint32_t kSubtitleTextColour = 0xFFFFFFFF;
inline constexpr std::uint32_t kSubtitleShadowColour = 0x000000FF;
inline constexpr std::uint32_t kSubtitleBoxColour = 0x00000066;
inline constexpr std::int32_t kSubtitleAboveBottom = 50;
inline constexpr std::int32_t kSubtitleMarginX = 30;
inline constexpr std::int32_t kSubtitleMarginY = 20;

struct Cutscene2DFontMetrics {
    std::int32_t lineHeight = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
};

// Fonts and text layout as subtitles use them: the font cache and the text renderer. Main thread.
class Cutscene2DTextLayout {
public:
    virtual ~Cutscene2DTextLayout() = default;
    // The metrics of font id (-1 the default font); false when the font cannot be had now.
    virtual bool GetFont(std::int32_t fontId, Cutscene2DFontMetrics& metrics) = 0;
    // text in lines no wider than width (at least one line; width 0: broken only where it says so).
    virtual void BreakLines(std::int32_t fontId, std::string_view text, std::int32_t width,
                            std::vector<std::string>& lines) = 0;
    virtual std::int32_t GetTextWidth(std::int32_t fontId, std::string_view line) = 0;
    // line shortened to width, ending in "..." when ellipsis is set.
    virtual std::string Truncate(std::int32_t fontId, std::string_view line, std::int32_t width, bool ellipsis) = 0;
    // One line, its baseline at y, with a drop shadow.
    virtual void DrawLine(std::int32_t fontId, std::string_view line, std::int32_t x, std::int32_t baselineY,
                          std::uint32_t colour, std::uint32_t shadowColour) = 0;
};

// The player's subtitle settings and the layout to draw them with.
struct Cutscene2DSubtitleDrawing {
    Cutscene2DTextLayout* layout = nullptr;
    std::int32_t enabled = 1;  // drawn when the low byte is not 0
    const std::vector<std::pair<std::uint8_t, std::int32_t>>* style = nullptr;  // key 0: the font id
};

// The scene's subtitles active at t over the picture: a translucent box 50 pixels above the
// picture's bottom edge with the text centred in it, as many lines as the box holds. Nothing unless
// the scene is active at t; a subtitle whose font cannot be had is skipped. Main thread.
void DrawCutscene2DSubtitles(InterfaceCanvas& canvas, const Cutscene2DScene& scene, const PixelRect& picture, float t,
                             const Cutscene2DTextSource* texts, const Cutscene2DSubtitleDrawing& drawing);

}  // namespace kor::ui
