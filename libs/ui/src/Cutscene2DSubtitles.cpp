/*
 * Draws the subtitles of one scene that are due at time t, each centred near the bottom of the
 * picture. The text is broken into lines twice: the first pass fixes the size of the box, the
 * second yields the lines that are cut to fit it and drawn. Measuring, breaking and drawing text
 * all go through the layout in the drawing settings, and without one nothing is drawn.
 */
#include "ui/Cutscene2DSubtitles.h"

#include "ui/Cutscene2DDefinition.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/components/DrawContext.h"

#include <algorithm>

namespace kor::ui {
namespace {

constexpr std::int32_t kSubtitleBlend = 1;

// The style entry with key 0 names the font; -1 goes to the layout when there is none.
std::int32_t SubtitleFont(const Cutscene2DSubtitleDrawing& drawing)
{
    if (drawing.style) {
        for (const auto& [key, value] : *drawing.style) {
            if (key == 0)
                return value;
        }
    }
    return -1;
}

}  // namespace

void DrawCutscene2DSubtitles(InterfaceCanvas& canvas, const Cutscene2DScene& scene, const PixelRect& picture, float t,
                             const Cutscene2DTextSource* texts, const Cutscene2DSubtitleDrawing& drawing)
{
    if (!drawing.layout || !(scene.start <= t && t < scene.end))
        return;
    Cutscene2DTextLayout& layout = *drawing.layout;
    const std::int32_t fontId = SubtitleFont(drawing);
    std::vector<std::string> lines;
    for (const Cutscene2DSubtitle& subtitle : scene.subtitles) {
        // The end is exclusive, so of two subtitles that meet at 5.0 only the later one shows at
        // 5.0.
        if (!(subtitle.start <= t && t < subtitle.end))
            continue;
        const std::string_view text = texts ? texts->GetText(subtitle.textKey) : std::string_view();
        Cutscene2DFontMetrics font;
        if (!layout.GetFont(fontId, font))
            continue;
        const std::int32_t fullLine = font.lineHeight + font.ascent + font.descent;
        lines.clear();
        layout.BreakLines(fontId, text, picture.w, lines);
        const auto count = static_cast<std::int32_t>(std::max<std::size_t>(lines.size(), 1));
        // Baselines lie lineHeight apart, and ascent and descent are added once: 3 lines with
        // height 20, ascent 15 and descent 5 take 2 * 20 + 20 = 60.
        const std::int32_t block = (count - 1) * font.lineHeight + font.ascent + font.descent;
        const std::int32_t top = picture.y + picture.h - block - kSubtitleAboveBottom;
        std::int32_t widest = 0;
        for (const std::string& line : lines)
            widest = std::max(widest, layout.GetTextWidth(fontId, line));
        canvas.FillRect(picture.x + (picture.w - widest) / 2 - kSubtitleMarginX, top - kSubtitleMarginY,
                        widest + 2 * kSubtitleMarginX, block + 2 * kSubtitleMarginY, kSubtitleBoxColour,
                        kSubtitleBlend);
        if (text.empty())
            continue;
        // With those metrics one line gives a block of 20, below both limits of 40, and is not
        // wrapped again; two lines give 40 and are.
        const bool wrap = !(block < fullLine && block < 2 * font.lineHeight);
        lines.clear();
        layout.BreakLines(fontId, text, wrap ? picture.w : 0, lines);
        // A line height of 0 divides nothing: the block then holds one line.
        const std::int32_t fits = std::max(1, font.lineHeight > 0 ? block / font.lineHeight : 1);
        // An exact fit goes through Truncate as well, since the last line may still be too wide;
        // `dropped` tells it whether lines were lost.
        if (static_cast<std::int32_t>(lines.size()) >= fits) {
            const bool dropped = static_cast<std::int32_t>(lines.size()) > fits;
            lines.resize(static_cast<std::size_t>(fits));
            lines.back() = layout.Truncate(fontId, lines.back(), picture.w, dropped);
        }
        const auto kept = static_cast<std::int32_t>(lines.size());
        const std::int32_t keptBlock = (kept - 1) * font.lineHeight + font.ascent + font.descent;
        // Centres the kept lines in the block: 2 of 3 take 40 of 60 and start 10 lower. y is a
        // baseline, hence the ascent.
        std::int32_t y = top + (block - keptBlock) / 2 + font.ascent;
        for (const std::string& line : lines) {
            const std::int32_t x = picture.x + (picture.w - layout.GetTextWidth(fontId, line)) / 2;
            layout.DrawLine(fontId, line, x, y, kSubtitleTextColour, kSubtitleShadowColour);
            y += font.lineHeight;
        }
    }
}

}  // namespace kor::ui
