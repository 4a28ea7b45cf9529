#include "game/forgeline5/entities/moving/OverheadTextDraw.h"

#include <algorithm>
#include <cmath>

namespace kor::game {
namespace {

constexpr std::uint32_t kPlainYellow = 0xFFFF00FF;

std::uint32_t Rgba(std::int32_t r, std::int32_t g, std::int32_t b)
{
    return static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
           static_cast<std::uint32_t>(b) << 8 | 0xFFu;
}

std::int32_t Truncated(double value) { return static_cast<std::int32_t>(value); }

}  // namespace

OverheadTextAge AgeOverheadText(const OverheadText& text, std::uint64_t now)
{
    if (text.expiry <= text.startTime)
        return {1.0, 0};
    const std::uint64_t elapsed = now > text.startTime ? now - text.startTime : 0;
    const double t = static_cast<double>(elapsed) / static_cast<double>(text.expiry - text.startTime);
    return {t, 150 - Truncated(std::floor(t * 150.0))};
}

std::uint32_t OverheadTextColour(std::int32_t colourCode, std::int32_t step, std::int32_t n)
{
    const bool firstHalf = step % 20 < 10;
    switch (colourCode) {
    case 0: return kPlainYellow;
    case 1: return 0xFF0000FF;
    case 2: return 0x00FF00FF;
    case 3: return 0x00FFFFFF;
    case 4: return 0xFF00FFFF;
    case 5: return 0xFFFFFFFF;
    case 6: return firstHalf ? 0xFF0000FF : 0xFFFF00FF;
    case 7: return firstHalf ? 0x0000FFFF : 0x00FFFFFF;
    case 8: return firstHalf ? 0x00B000FF : 0x80FF80FF;
    case 9:
        if (n < 50)
            return Rgba(255, 5 * n, 0);
        if (n < 100)
            return Rgba(255 - 5 * (n - 50), 255, 0);
        if (n < 150)
            return Rgba(0, 255, 5 * (n - 100));
        return kPlainYellow;
    case 10:
        if (n < 50)
            return Rgba(255, 0, 5 * n);
        if (n < 100)
            return Rgba(255 - 5 * (n - 50), 0, 255);
        if (n < 150)
            return Rgba(5 * (n - 100), 0, 255 - 5 * (n - 100));
        return kPlainYellow;
    case 11:
        if (n < 50)
            return Rgba(255 - 5 * n, 255, 255 - 5 * n);
        if (n < 100)
            return Rgba(5 * (n - 50), 255, 5 * (n - 50));
        if (n < 150)
            return Rgba(255 - 5 * (n - 100), 255, 255);
        return kPlainYellow;
    default: return kPlainYellow;
    }
}

void OverheadTextOffsets(std::int32_t motionCode, std::int32_t step, double t, std::size_t count,
                         std::vector<OverheadCharOffset>& out)
{
    out.clear();
    if (motionCode < 1 || motionCode > 3)
        return;
    out.resize(count);
    const double s = static_cast<double>(step);
    const double amplitude = std::max(0.0, 7.0 - t * 15.0);
    for (std::size_t i = 0; i < count; ++i) {
        const double j = static_cast<double>(i);
        OverheadCharOffset& offset = out[i];
        switch (motionCode) {
        case 1: offset = {0, Truncated(std::sin(s / 5.0 + j * 0.5) * 5.0)}; break;
        case 2:
            offset = {Truncated(std::sin(j / 5.0 + s / 5.0) * 5.0), Truncated(std::sin(j / 3.0 + s / 5.0) * 5.0)};
            break;
        default: offset = {0, Truncated(std::sin(j / 1.5 + s) * amplitude)}; break;
        }
    }
}

void OverheadTextDrawer::Draw(OverheadText& record, OverheadTextCanvas& canvas, const TextFilter* filter,
                              std::int32_t x, std::int32_t y, std::int32_t width, const OverheadTextFont& font,
                              bool effectsEnabled, std::int32_t frameId, std::uint64_t now)
{
    if (record.startTime == 0)
        record.startTime = now;
    std::string filtered;
    const bool useFilter = filter && *filter;
    if (useFilter)
        filtered = (*filter)(record.text);
    const std::string& text = useFilter ? filtered : record.text;
    if (!effectsEnabled) {
        if (!text.empty())
            canvas.DrawShadowedText(text, x, y + font.baselineOffset, kPlainYellow, {});
        return;
    }
    const OverheadTextAge age = AgeOverheadText(record, now);
    const std::uint32_t colour = OverheadTextColour(record.colourCode, record.animationStep, age.n);
    if (!text.empty()) {
        switch (record.motionCode) {
        case 1:
        case 2:
        case 3:
            OverheadTextOffsets(record.motionCode, record.animationStep, age.t, text.size(), m_offsets);
            canvas.DrawShadowedText(text, x, y, colour, m_offsets);
            break;
        case 4: {
            const OverheadClip previous = canvas.GetClip();
            canvas.SetClip({x - 50, y - font.descent, 100, font.ascent + font.descent});
            const std::int32_t run = width + 50;
            canvas.DrawShadowedText(text, x + run - Truncated(age.t * 2.0 * run), y + font.baselineOffset, colour, {});
            canvas.SetClip(previous);
            break;
        }
        case 5: {
            const std::int32_t h = font.ascent + font.descent;
            std::int32_t dy = 0;
            if (age.n < 25)
                dy = Truncated((25 - age.n) / -25.0 * h);
            else if (age.n > 125)
                dy = Truncated((age.n - 125) / 25.0 * h);
            const OverheadClip previous = canvas.GetClip();
            canvas.SetClip({x - width / 2, y, width, h});
            canvas.DrawShadowedText(text, x, y + dy + font.baselineOffset, colour, {});
            canvas.SetClip(previous);
            break;
        }
        default: canvas.DrawShadowedText(text, x, y + font.baselineOffset, colour, {}); break;
        }
    }
    if (frameId != record.lastFrameId) {
        ++record.animationStep;
        record.lastFrameId = frameId;
    }
}

}  // namespace kor::game
