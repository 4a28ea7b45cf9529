#pragma once
// A console canvas for the benchmarks: it stands for the text renderer by reading every byte it is
// given once (a real one lays out and emits a quad per glyph) and counts the other calls.

#include "console/window/ConsoleCanvas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::bench {

// Fixed 8-pixel glyphs, 12-pixel lines; text calls read their bytes, the rest is counted. With
// emitQuads, every glyph and every filled rectangle also appends one textured quad to a vertex batch,
// as the 2-D renderer does, so that frames and glyphs cost what they cost there relative to each other.
class CountingConsoleCanvas final : public ui::ConsoleCanvas {
public:
    struct Vertex {
        float x, y, u, v;
        std::uint32_t colour;
    };

    explicit CountingConsoleCanvas(bool emitQuads = false) : m_emitQuads(emitQuads) { m_batch.reserve(4096); }

    // The start of a frame: the batch is handed on and emptied.
    void BeginFrame()
    {
        benchmark::DoNotOptimize(m_batch.data());
        m_batch.clear();
    }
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
    void FillQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) override
    {
        if (m_emitQuads)
            Quad(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1), colour);
        ++calls;
    }
    void DrawLine(std::string_view text, std::int32_t x, std::int32_t top, std::uint32_t colour, std::uint32_t, Align,
                  bool) override
    {
        Glyphs(text, x, top, colour);
    }
    void DrawTextInBox(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                       std::uint32_t colour, std::uint32_t, bool) override
    {
        Glyphs(text, x, y, colour);
    }

    std::uint64_t calls = 0;

private:
    void Glyphs(std::string_view text, std::int32_t x, std::int32_t top, std::uint32_t colour)
    {
        std::uint32_t sum = 0;
        float pen = static_cast<float>(x);
        for (char c : text) {
            sum = sum * 31 + static_cast<unsigned char>(c);
            benchmark::DoNotOptimize(sum);
            if (m_emitQuads) {
                Quad(pen, static_cast<float>(top), pen + 8.0f, static_cast<float>(top + 12), colour);
                pen += 8.0f;
            }
        }
        ++calls;
    }

    void Quad(float x0, float y0, float x1, float y1, std::uint32_t colour)
    {
        m_batch.push_back({x0, y0, 0.0f, 0.0f, colour});
        m_batch.push_back({x1, y0, 1.0f, 0.0f, colour});
        m_batch.push_back({x1, y1, 1.0f, 1.0f, colour});
        m_batch.push_back({x0, y1, 0.0f, 1.0f, colour});
    }

    bool m_emitQuads;
    std::vector<Vertex> m_batch;

    graphics::ClipRect m_clip;
};

}  // namespace kor::bench
