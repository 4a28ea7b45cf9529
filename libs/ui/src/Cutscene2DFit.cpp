#include "ui/Cutscene2DFit.h"

#include <algorithm>

namespace kor::ui {

namespace {

// Rounds half away from zero; callers pass finite values up to about 2^31, which 64 bits hold.
std::int64_t RoundAwayFromZero(float value)
{
    return static_cast<std::int64_t>(value < 0.0f ? value - 0.5f : value + 0.5f);
}

}  // namespace

Cutscene2DFit FitCutscene2D(std::uint16_t designWidth, std::uint16_t designHeight, const PixelRect& rect)
{
    Cutscene2DFit fit;
    fit.picture = rect;
    // A design size of 0 has no aspect: nothing may turn an infinity or NaN into an integer.
    if (designWidth == 0 || designHeight == 0 || rect.w <= 0 || rect.h <= 0)
        return fit;
    const float aspect = static_cast<float>(designWidth) / static_cast<float>(designHeight);
    const std::int64_t roundedH =
        RoundAwayFromZero(std::min(static_cast<float>(rect.h), static_cast<float>(rect.w) / aspect));
    const auto fittedW =
        static_cast<std::int32_t>(std::min<std::int64_t>(rect.w, RoundAwayFromZero(static_cast<float>(roundedH) * aspect)));
    const auto fittedH = static_cast<std::int32_t>(std::min<std::int64_t>(rect.h, roundedH));
    fit.scaleX = static_cast<float>(fittedW) / static_cast<float>(designWidth);
    fit.scaleY = static_cast<float>(fittedH) / static_cast<float>(designHeight);
    fit.picture.w = fittedW;
    fit.picture.h = fittedH;
    // Centred even at scale 1: a picture of its design size in a larger rectangle would otherwise
    // sit in the corner with its bars on one side only.
    fit.picture.x = rect.x + (rect.w - fittedW) / 2;
    fit.picture.y = rect.y + (rect.h - fittedH) / 2;
    fit.drawsPicture = fittedW > 0 && fittedH > 0;
    return fit;
}

Cutscene2DEdgeLines GetCutscene2DEdgeLines(const Cutscene2DFit& fit, const PixelRect& rect)
{
    Cutscene2DEdgeLines edges;
    if (!fit.drawsPicture)
        return edges;
    const PixelRect& p = fit.picture;
    if (p.w < rect.w) {
        edges.lines[edges.count++] = {p.x, p.y, 1, p.h};
        edges.lines[edges.count++] = {p.x + p.w - 1, p.y, 1, p.h};
    }
    if (p.h < rect.h) {
        edges.lines[edges.count++] = {p.x, p.y, p.w, 1};
        edges.lines[edges.count++] = {p.x, p.y + p.h - 1, p.w, 1};
    }
    return edges;
}

}  // namespace kor::ui
