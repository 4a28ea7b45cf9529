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

namespace {

// sin(k / divisor) for k = 0 .. kOverheadSineCount - 1, computed once, and the same times 5
// truncated (the waves' offsets): the motions' arguments are whole multiples of 1/10, 1/5 and 1/15
// (1/3 for the shake), so a frame of texts costs lookups in place of two sines a character.
// Arguments past the table take the sine itself.
constexpr std::int32_t kOverheadSineCount = 16384;

struct OverheadSineTable {
    explicit OverheadSineTable(double divisor)
        : values(kOverheadSineCount), cosines(kOverheadSineCount), waves(kOverheadSineCount), divisor(divisor)
    {
        for (std::int32_t k = 0; k < kOverheadSineCount; ++k) {
            const double value = std::sin(static_cast<double>(k) / divisor);
            values[static_cast<std::size_t>(k)] = value;
            cosines[static_cast<std::size_t>(k)] = std::cos(static_cast<double>(k) / divisor);
            waves[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(Truncated(value * 5.0));
        }
    }
    // trunc(sin((a + b) / divisor) x 5) for a character's whole a and a text's whole b: from the
    // table while a + b lies in it, else by the sum formula over sin and cos of b / divisor, which
    // the caller takes once a text (the step grows with the frames: past the table every
    // character would need its own sine).
    struct Shift {
        std::int64_t b = 0;
        double sine = 0.0;
        double cosine = 1.0;
    };
    Shift ShiftOf(std::int64_t b) const
    {
        const double angle = static_cast<double>(b) / divisor;
        return {b, std::sin(angle), std::cos(angle)};
    }
    std::int32_t Wave(std::int64_t a, const Shift& shift) const
    {
        const std::int64_t k = a + shift.b;
        if (k >= 0 && k < kOverheadSineCount)
            return waves[static_cast<std::size_t>(k)];
        if (a < 0 || a >= kOverheadSineCount)
            return Wave(k);
        const auto i = static_cast<std::size_t>(a);
        return Truncated((values[i] * shift.cosine + cosines[i] * shift.sine) * 5.0);
    }
    double Sine(std::int64_t k) const
    {
        return k >= 0 && k < kOverheadSineCount ? values[static_cast<std::size_t>(k)]
                                                : std::sin(static_cast<double>(k) / divisor);
    }
    // trunc(sin(k / divisor) x 5).
    std::int32_t Wave(std::int64_t k) const
    {
        return k >= 0 && k < kOverheadSineCount ? waves[static_cast<std::size_t>(k)]
                                                : Truncated(std::sin(static_cast<double>(k) / divisor) * 5.0);
    }
    std::vector<double> values;
    std::vector<double> cosines;
    std::vector<std::int8_t> waves;
    double divisor;
};

const OverheadSineTable& SineOverTen()
{
    static const OverheadSineTable table(10.0);
    return table;
}
const OverheadSineTable& SineOverFive()
{
    static const OverheadSineTable table(5.0);
    return table;
}
const OverheadSineTable& SineOverFifteen()
{
    static const OverheadSineTable table(15.0);
    return table;
}
const OverheadSineTable& SineOverThree()
{
    static const OverheadSineTable table(3.0);
    return table;
}

}  // namespace

void OverheadTextOffsets(std::int32_t motionCode, std::int32_t step, double t, std::size_t count,
                         std::vector<OverheadCharOffset>& out)
{
    if (motionCode < 1 || motionCode > 3) {
        out.clear();
        return;
    }
    // Every motion below writes each of the count entries: a kept list only changes its length
    // (clearing it first would zero every entry before it is written).
    out.resize(count);
    const auto s = static_cast<std::int64_t>(step);
    switch (motionCode) {
    case 1: {
        // sin(step / 5 + j x 0.5) = sin((2 step + 5 j) / 10)
        const OverheadSineTable& sine = SineOverTen();
        if (s >= 0 && 5 * (static_cast<std::int64_t>(count) - 1) + 2 * s < kOverheadSineCount) {
            const std::int8_t* const dy = sine.waves.data() + 2 * s;
            OverheadCharOffset* const offsets = out.data();
            for (std::size_t i = 0; i < count; ++i)
                offsets[i] = {0, dy[5 * i]};
            break;
        }
        const OverheadSineTable::Shift shift = sine.ShiftOf(2 * s);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = {0, sine.Wave(5 * static_cast<std::int64_t>(i), shift)};
        break;
    }
    case 2: {
        // sin(j / 5 + step / 5) = sin((j + step) / 5); sin(j / 3 + step / 5) = sin((5 j + 3 step) / 15)
        const OverheadSineTable& fifths = SineOverFive();
        const OverheadSineTable& fifteenths = SineOverFifteen();
        const auto last = static_cast<std::int64_t>(count) - 1;
        if (s >= 0 && 5 * last + 3 * s < kOverheadSineCount) {
            // Every argument in the tables: plain reads from the step on.
            const std::int8_t* const dx = fifths.waves.data() + s;
            const std::int8_t* const dy = fifteenths.waves.data() + 3 * s;
            OverheadCharOffset* const offsets = out.data();
            for (std::size_t i = 0; i < count; ++i)
                offsets[i] = {dx[i], dy[5 * i]};
            break;
        }
        // The step's sine and cosine, taken only where a table does not hold every argument, and
        // once: 3 step / 15 and step / 5 are one real quotient, so both divisions round to the same
        // double.
        const OverheadSineTable::Shift fifthsShift = fifths.ShiftOf(s);
        const OverheadSineTable::Shift fifteenthsShift{3 * s, fifthsShift.sine, fifthsShift.cosine};
        if (s > 0 && 5 * last < kOverheadSineCount) {
            // Every argument past them (the step is the larger part): the sum formula throughout.
            // The fifteenths' character terms sin(5 j / 15) are the thirds' sin(j / 3) (one
            // quotient, one double), read in order rather than every fifth entry.
            // The horizontal wave's arguments (j + step) stay in their table for steps three times
            // as large: there it is read as in the tables' case.
            const OverheadSineTable& thirds = SineOverThree();
            OverheadCharOffset* const offsets = out.data();
            if (last + s < kOverheadSineCount) {
                const std::int8_t* const dx = fifths.waves.data() + s;
                for (std::size_t i = 0; i < count; ++i)
                    offsets[i] = {dx[i], Truncated((thirds.values[i] * fifteenthsShift.cosine +
                                                    thirds.cosines[i] * fifteenthsShift.sine) * 5.0)};
                break;
            }
            for (std::size_t i = 0; i < count; ++i) {
                offsets[i] = {Truncated((fifths.values[i] * fifthsShift.cosine + fifths.cosines[i] * fifthsShift.sine) * 5.0),
                              Truncated((thirds.values[i] * fifteenthsShift.cosine +
                                         thirds.cosines[i] * fifteenthsShift.sine) * 5.0)};
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const auto j = static_cast<std::int64_t>(i);
                out[i] = {fifths.Wave(j, fifthsShift), fifteenths.Wave(5 * j, fifteenthsShift)};
            }
        }
        break;
    }
    default: {
        // sin(j / 1.5 + step) = sin((2 j + 3 step) / 3)
        const double amplitude = std::max(0.0, 7.0 - t * 15.0);
        const OverheadSineTable& thirds = SineOverThree();
        for (std::size_t i = 0; i < count; ++i)
            out[i] = {0, Truncated(thirds.Sine(2 * static_cast<std::int64_t>(i) + 3 * s) * amplitude)};
        break;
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
