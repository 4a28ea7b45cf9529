#pragma once

#include <array>
#include <cstdint>

namespace kor::ui {

struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where a cutscene's design picture lands inside a component's rectangle, its aspect ratio kept.
struct Cutscene2DFit {
    PixelRect picture;   // the fitted rectangle
    float scaleX = 0.0f; // design units to pixels
    float scaleY = 0.0f;
    // False when the design size or the rectangle leaves nothing to draw in (only the black fill is
    // drawn then).
    bool drawsPicture = false;

    bool IsUnscaled() const { return scaleX == 1.0f && scaleY == 1.0f; }
};

// Fits a design picture of designWidth x designHeight into rect: as large as fits, centred, sizes
// rounded half away from zero in single precision.
Cutscene2DFit FitCutscene2D(std::uint16_t designWidth, std::uint16_t designHeight, const PixelRect& rect);

// The 1-pixel lines along the picture's edges that meet the black bars (columns when the picture is
// narrower than rect, rows when it is lower); count says how many of lines are used.
struct Cutscene2DEdgeLines {
    std::array<PixelRect, 4> lines{};
    std::int32_t count = 0;
};
Cutscene2DEdgeLines GetCutscene2DEdgeLines(const Cutscene2DFit& fit, const PixelRect& rect);

}  // namespace kor::ui
