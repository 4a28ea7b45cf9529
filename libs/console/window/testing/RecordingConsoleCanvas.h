/*
 * Answers the measuring calls of the console window with arithmetic on byte counts and stores its
 * drawing calls in one list, so a test can check exact pixels without a screen. Measuring,
 * breaking and truncating text go through the same tag-stripping step, so they agree on what is
 * visible. Each stored call also carries a copy of the clip in force at that moment; later clip
 * changes leave it as it was. The list grows until the owner clears it, as starting a pass only
 * raises a counter.
 */
#pragma once

#include "console/window/ConsoleCanvas.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui {

// A console canvas that records its calls, with a fixed-width font: every shown byte is kAdvance
// wide (tags count nothing when markup is on), line advance 12, ascent 8, descent 2. Lines wrap by
// width alone. hasFont false stands for a font that has not arrived.
class RecordingConsoleCanvas final : public ConsoleCanvas {
public:
    static constexpr std::int32_t kAdvance = 8;

    enum class Kind { Quad, Line, Box };
    // Fields that a kind has no use for hold fillers: a Quad has shadow 0, empty text and
    // Align::Left, a Line has x1 and y1 at 0.
    struct Call {
        Kind kind;
        std::int32_t x0, y0, x1, y1;  // corners (Quad), position (Line), box (x, y, width, height)
        std::uint32_t colour;
        std::uint32_t shadow;
        std::string text;
        Align align;
        bool markup;
        graphics::ClipRect clip;
    };

    bool HasFont() const override { return hasFont; }
    std::int32_t GetScreenWidth() const override { return width; }
    std::int32_t GetScreenHeight() const override { return height; }
    std::int32_t GetLineAdvance() const override { return 12; }
    std::int32_t GetAscent() const override { return 8; }
    std::int32_t GetDescent() const override { return 2; }
    std::int32_t GetTextWidth(std::string_view text, bool markup) const override
    {
        // Counts width queries only; CountLines and BreakLines leave the counter alone.
        ++measures;
        return static_cast<std::int32_t>(Shown(text, markup).size()) * kAdvance;
    }
    std::int32_t CountLines(std::string_view text, std::int32_t wrapWidth, bool markup) const override
    {
        const auto w = static_cast<std::int32_t>(Shown(text, markup).size()) * kAdvance;
        // A wrap width of 0 or less means no wrapping. Empty text still counts as one line here,
        // while BreakLines returns no lines for it.
        if (wrapWidth <= 0 || w <= wrapWidth)
            return 1;
        // Rounds up: 98 bytes are 784 pixels, and at wrap width 780 that gives (784 + 779) / 780 =
        // 2 lines.
        return (w + wrapWidth - 1) / wrapWidth;
    }
    std::int32_t IndexAtPoint(std::string_view text, std::int32_t x) const override
    {
        // Half an advance is added to reach the nearest gap between bytes: x 17 gives 21 / 8 = 2,
        // x 20 gives 24 / 8 = 3.
        return std::clamp((x + kAdvance / 2) / kAdvance, 0, static_cast<std::int32_t>(text.size()));
    }
    std::vector<std::string> BreakLines(std::string_view text, std::int32_t wrapWidth, bool markup) const override
    {
        const std::string shown = Shown(text, markup);
        // At least one byte a line, since a step of 0 would keep the loop below from ending when
        // the wrap width is under 8 or the text is empty.
        const std::size_t per = wrapWidth > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(wrapWidth / kAdvance))
                                              : std::max<std::size_t>(1, shown.size());
        std::vector<std::string> out;
        for (std::size_t i = 0; i < shown.size(); i += per)
            out.push_back(shown.substr(i, per));
        return out;
    }
    std::string TruncateWithEllipsis(std::string_view text, std::int32_t maxWidth, bool markup,
                                     bool force) const override
    {
        const std::string shown = Shown(text, markup);
        if (!force && static_cast<std::int32_t>(shown.size()) * kAdvance <= maxWidth)
            return shown;
        // Keeps three places for the dots: 80 pixels hold 10 bytes, so 7 bytes of text remain.
        // Under 32 pixels only the dots are left.
        const std::int32_t room = std::max(0, maxWidth / kAdvance - 3);
        return shown.substr(0, std::min(shown.size(), static_cast<std::size_t>(room))) + "...";
    }
    void BeginPass() override { ++passes; }
    graphics::ClipRect GetClip() const override { return clip; }
    void RestoreClip(const graphics::ClipRect& saved) override { clip = saved; }
    void SetClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override
    {
        clip = {left, top, right, bottom, right - left, bottom - top};
    }
    void NarrowClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override
    {
        // An unset clip sets no limit, so the new rectangle is then taken whole; otherwise the two
        // are intersected.
        if (clip.IsSet()) {
            left = std::max(left, clip.left);
            top = std::max(top, clip.top);
            right = std::min(right, clip.right);
            bottom = std::min(bottom, clip.bottom);
        }
        SetClip(left, top, right, bottom);
    }
    void FillQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) override
    {
        calls.push_back({Kind::Quad, x0, y0, x1, y1, colour, 0, {}, Align::Left, false, clip});
    }
    void DrawLine(std::string_view text, std::int32_t x, std::int32_t top, std::uint32_t colour, std::uint32_t shadow,
                  Align align, bool markup) override
    {
        calls.push_back({Kind::Line, x, top, 0, 0, colour, shadow, std::string(text), align, markup, clip});
    }
    void DrawTextInBox(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t boxWidth,
                       std::int32_t boxHeight, std::uint32_t colour, std::uint32_t shadow, bool markup) override
    {
        calls.push_back({Kind::Box, x, y, boxWidth, boxHeight, colour, shadow, std::string(text), Align::Left, markup,
                         clip});
    }

    // The calls of one kind, in order.
    std::vector<Call> Of(Kind kind) const
    {
        std::vector<Call> out;
        for (const Call& call : calls)
            if (call.kind == kind)
                out.push_back(call);
        return out;
    }

    bool hasFont = true;
    std::int32_t width = 800;
    std::int32_t height = 600;
    std::vector<Call> calls;
    graphics::ClipRect clip;
    int passes = 0;
    mutable int measures = 0;

private:
    // Drops each tag from '<' to the next '>', so "<col=ffffff>World 1" leaves 7 bytes. A '<' with
    // no '>' after it is kept as text.
    static std::string Shown(std::string_view text, bool markup)
    {
        if (!markup)
            return std::string(text);
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t close = text[i] == '<' ? text.find('>', i) : std::string_view::npos;
            // Stops on the '>' itself; the loop's own increment then steps past it.
            if (close != std::string_view::npos)
                i = close;
            else
                out.push_back(text[i]);
        }
        return out;
    }
};

}  // namespace kor::ui
