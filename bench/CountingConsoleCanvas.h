#pragma once
// A console canvas for the benchmarks: it stands for the text renderer by reading every byte it is
// given once (a real one lays out and emits a quad per glyph) and counts the other calls.

#include "console/window/ConsoleCanvas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::bench {

// Fixed 8-pixel glyphs, 12-pixel lines; text calls read their bytes, the rest is counted.
class CountingConsoleCanvas final : public ui::ConsoleCanvas {
public:
    bool HasFont() const override { return true; }
    std::int32_t GetScreenWidth() const override { return 1024; }
    std::int32_t GetScreenHeight() const override { return 768; }
    std::int32_t GetLineAdvance() const override { return 12; }
    std::int32_t GetAscent() const override { return 8; }
    std::int32_t GetDescent() const override { return 2; }
    std::int32_t GetTextWidth(std::string_view text, bool) const override
    {
        return static_cast<std::int32_t>(text.size()) * 8;
    }
    std::int32_t CountLines(std::string_view text, std::int32_t wrapWidth, bool) const override
    {
        const auto width = static_cast<std::int32_t>(text.size()) * 8;
        return wrapWidth > 0 && width > wrapWidth ? (width + wrapWidth - 1) / wrapWidth : 1;
    }
    std::int32_t IndexAtPoint(std::string_view, std::int32_t) const override { return 0; }
    std::vector<std::string> BreakLines(std::string_view text, std::int32_t wrapWidth, bool) const override
    {
        const std::size_t per = wrapWidth >= 8 ? static_cast<std::size_t>(wrapWidth / 8) : text.size() + 1;
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < text.size(); i += per)
            lines.emplace_back(text.substr(i, per));
        return lines;
    }
    std::string TruncateWithEllipsis(std::string_view text, std::int32_t maxWidth, bool, bool force) const override
    {
        if (!force && static_cast<std::int32_t>(text.size()) * 8 <= maxWidth)
            return std::string(text);
        return std::string(text.substr(0, static_cast<std::size_t>(std::max(0, maxWidth / 8 - 3)))) + "...";
    }
    void BeginPass() override {}
    graphics::ClipRect GetClip() const override { return m_clip; }
    void RestoreClip(const graphics::ClipRect& clip) override { m_clip = clip; }
    void SetClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override
    {
        m_clip = {left, top, right, bottom, right - left, bottom - top};
    }
    void NarrowClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override
    {
        SetClip(left, top, right, bottom);
    }
    void FillQuad(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { ++calls; }
    void DrawLine(std::string_view text, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, Align,
                  bool) override
    {
        Glyphs(text);
    }
    void DrawTextInBox(std::string_view text, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                       std::uint32_t, bool) override
    {
        Glyphs(text);
    }

    std::uint64_t calls = 0;

private:
    void Glyphs(std::string_view text)
    {
        std::uint32_t sum = 0;
        for (char c : text) {
            sum = sum * 31 + static_cast<unsigned char>(c);
            benchmark::DoNotOptimize(sum);
        }
        ++calls;
    }

    graphics::ClipRect m_clip;
};

}  // namespace kor::bench
