#pragma once

#include "game/forgeline5/entities/moving/OverheadText.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor::game {

// A per-character move {dx, dy} of an overhead text.
struct OverheadCharOffset {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool operator==(const OverheadCharOffset&) const = default;
};

struct OverheadClip {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const OverheadClip&) const = default;
};

// What the overhead text drawing uses of the interface: text with a shadow of alpha 255 (colour
// 0xRRGGBBAA, (x, y) the text's anchor, offsets one per character or none) and the clip rectangle.
class OverheadTextCanvas {
public:
    virtual ~OverheadTextCanvas() = default;
    virtual void DrawShadowedText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                                  std::span<const OverheadCharOffset> offsets) = 0;
    virtual OverheadClip GetClip() const = 0;
    virtual void SetClip(const OverheadClip& clip) = 0;
};

// The font values the drawing needs: ascent, descent and the offset from the anchor to the baseline.
struct OverheadTextFont {
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t baselineOffset = 0;
};

// How far a shown text has aged at now: t from 0 (first drawn) to 1 (expiry), and n = 150 -
// floor(t x 150). A text expiring at or before its first draw counts as fully aged.
struct OverheadTextAge {
    double t = 0.0;
    std::int32_t n = 150;
};
OverheadTextAge AgeOverheadText(const OverheadText& text, std::uint64_t now);

// The colour (0xRRGGBBAA) of a colour code at animation step and age n.
std::uint32_t OverheadTextColour(std::int32_t colourCode, std::int32_t step, std::int32_t n);

// The per-character offsets of motion codes 1 to 3 for count characters (empty for others).
void OverheadTextOffsets(std::int32_t motionCode, std::int32_t step, double t, std::size_t count,
                         std::vector<OverheadCharOffset>& out);

// Draws overhead texts with their colour codes and motions, keeping one offset list between calls.
// Main thread.
class OverheadTextDrawer {
public:
    // Maps a text for display (markup removed); none: the text as it is.
    using TextFilter = std::function<std::string(const std::string&)>;

    OverheadTextDrawer() { m_offsets.reserve(256); }

    // Draws the record's text with x its horizontal centre and width its measured width; frameId
    // advances the animation step once per frame (not with effects off).
    void Draw(OverheadText& record, OverheadTextCanvas& canvas, const TextFilter* filter, std::int32_t x,
              std::int32_t y, std::int32_t width, const OverheadTextFont& font, bool effectsEnabled,
              std::int32_t frameId, std::uint64_t now);

private:
    std::vector<OverheadCharOffset> m_offsets;
};

}  // namespace kor::game
