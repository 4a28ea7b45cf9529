#pragma once

#include "ui/Cutscene2DSubtitles.h"

namespace kor::ui {

class LabelFontSource;

// Cutscene subtitles laid out and drawn with the widgets' label fonts (the text layout and the text
// renderer in the program). Main thread.
class SubtitleLabelLayout final : public Cutscene2DTextLayout {
public:
    // fonts must outlive the layout.
    explicit SubtitleLabelLayout(LabelFontSource& fonts) : m_fonts(fonts) {}

    bool GetFont(std::int32_t fontId, Cutscene2DFontMetrics& metrics) override;
    void BreakLines(std::int32_t fontId, std::string_view text, std::int32_t width,
                    std::vector<std::string>& lines) override;
    std::int32_t GetTextWidth(std::int32_t fontId, std::string_view line) override;
    std::string Truncate(std::int32_t fontId, std::string_view line, std::int32_t width, bool ellipsis) override;
    void DrawLine(std::int32_t fontId, std::string_view line, std::int32_t x, std::int32_t baselineY,
                  std::uint32_t colour, std::uint32_t shadowColour) override;

private:
    LabelFontSource& m_fonts;
};

}  // namespace kor::ui
