#include "graphics/ui/text/TextLayout.h"

#include "core/text/Cp1252.h"
#include "graphics/ui/text/TextMarkup.h"

#include <algorithm>
#include <utility>

namespace kor::graphics {
namespace {

// Widths of consecutive units, with the kerning state between them.
class UnitMeasure {
public:
    explicit UnitMeasure(const FontMetrics& metrics) : m_metrics(metrics), m_kerning(metrics.kerning.get()) {}

    std::int32_t Width(const TextUnit& unit)
    {
        if (unit.kind == UnitKind::Character || unit.kind == UnitKind::Entity)
            return Character(unit.code);
        m_previous = 0;
        if (unit.kind != UnitKind::Image && unit.kind != UnitKind::Sprite)
            return 0;
        return TextMarkup::ImageWidth(unit, m_metrics);
    }

    // The width of one character of the font.
    std::int32_t Character(std::uint8_t code)
    {
        std::int32_t w = m_metrics.glyphs[code].advance;
        if (m_kerning)
            w += m_kerning->rows[m_previous][code];
        m_previous = code;
        return w;
    }

private:
    const FontMetrics& m_metrics;
    const KerningTable* m_kerning;
    std::uint8_t m_previous = 0;
};

// A byte that is a character by itself: ASCII, and no tag opening unless the text is plain. Such a
// byte is answered in place, as TextMarkup::ScanUnit answers it (code 0 reads as '?').
inline bool IsPlainByte(std::uint8_t b, bool plain) { return b < 0x80 && (b != '<' || plain); }
inline std::uint8_t PlainByteCode(std::uint8_t b) { return b != 0 ? b : 63; }

// Plain-byte widths with the kerning pair before each, from locals the walks keep in registers.
// Kerned is whether the font has a kerning table, fixed for a whole walk.
template <bool Kerned>
class PlainWidths {
public:
    explicit PlainWidths(const FontMetrics& metrics) : m_glyphs(metrics.glyphs.data()), m_kerning(metrics.kerning.get())
    {
    }
    std::int32_t Of(std::uint8_t previous, std::uint8_t code) const
    {
        std::int32_t w = m_glyphs[code].advance;
        if constexpr (Kerned)
            w += m_kerning->rows[previous][code];
        return w;
    }

private:
    const GlyphMetrics* m_glyphs;
    const KerningTable* m_kerning;
};

// A unit other than a plain byte, measured after the font code previous as UnitMeasure measures
// it.
struct MeasuredUnit {
    std::uint32_t length = 0;
    std::int32_t width = 0;
    std::uint8_t code = 0;    // font code of a character or entity, else 0: what kerns with the next
    bool lineBreak = false;   // exactly "<br>" (one closed by a wider sign is an ordinary tag)
};

// Fills out from a unit's parts, kept apart: a whole unit read back from memory after partial
// writes stalls its load.
inline void AnswerUnit(MeasuredUnit& out, const FontMetrics& metrics, std::uint8_t previous, std::uint32_t length,
                       UnitKind kind, std::uint8_t code, std::string_view tag)
{
    out.length = length;
    if (kind == UnitKind::Character || kind == UnitKind::Entity) {
        out.code = code;
        out.width = metrics.glyphs[code].advance + metrics.Kerning(previous, code);
        out.lineBreak = false;
        return;
    }
    out.code = 0;
    out.lineBreak = kind == UnitKind::Break && length == 4;
    out.width = 0;
    if (kind == UnitKind::Image || kind == UnitKind::Sprite) {
        TextUnit unit;
        unit.length = length;
        unit.kind = kind;
        unit.tag = tag;
        out.width = TextMarkup::ImageWidth(unit, metrics);
    }
}

// Out of line, so that the plain-byte loops around it keep their state in registers. Answers
// through out, whose fields the caller reads one by one.
[[gnu::noinline]] void MeasureOtherUnit(MeasuredUnit& out, std::string_view text, std::size_t pos, bool plain,
                                        const FontMetrics& metrics, std::uint8_t previous)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::uint8_t lead = bytes[pos];
    if (lead == '<' && !plain) {
        const std::size_t stop = TextMarkup::FindTagStop(text, pos + 1);
        if (stop < text.size() && bytes[stop] == '>') {
            const std::string_view tag = text.substr(pos + 1, stop - pos - 1);
            const TagClass tagClass = TextMarkup::ClassifyTag(tag);
            AnswerUnit(out, metrics, previous, static_cast<std::uint32_t>(stop + 1 - pos), tagClass.kind, tagClass.code,
                       tag);
            return;
        }
    } else if ((lead & 0xE0) == 0xC0 && text.size() - pos >= 2) {
        const std::uint32_t codePoint = ((lead & 0x1Fu) << 6) | (bytes[pos + 1] & 0x3Fu);
        if (codePoint >= 160 && codePoint <= 255) {
            AnswerUnit(out, metrics, previous, 2, UnitKind::Character, static_cast<std::uint8_t>(codePoint), {});
            return;
        }
    }
    const TextUnit unit = TextMarkup::ScanUnitSlow(text, pos, plain);
    AnswerUnit(out, metrics, previous, unit.length, unit.kind, unit.code, unit.tag);
}

std::int32_t UnitCharacters(const TextUnit& unit)
{
    return unit.kind == UnitKind::Character ? 1 : static_cast<std::int32_t>(unit.length);
}

bool EndsWithBreak(std::string_view s) { return s.size() >= 4 && s.substr(s.size() - 4) == "<br>"; }

std::int32_t LineStep(const FontMetrics& metrics, std::optional<std::int32_t> lineSpacing)
{
    return lineSpacing ? *lineSpacing : metrics.lineHeight;
}

std::optional<std::int32_t> WrapLimit(std::int32_t wrapWidth)
{
    return wrapWidth > 0 ? std::optional<std::int32_t>(wrapWidth) : std::nullopt;
}

}  // namespace

void TextLayout::LineList::Append(const char* data, std::size_t length, std::int32_t width)
{
    if (m_size == m_capacity) {
        const std::size_t grown = std::max<std::size_t>(m_capacity * 2, 1);
        auto heap = std::make_unique<LineRange[]>(grown);
        std::copy(Data(), Data() + m_size, heap.get());
        m_heap = std::move(heap);
        m_capacity = grown;
    }
    LineRange* ranges = m_heap ? m_heap.get() : m_inline;
    ranges[m_size++] = {length, data, width};
}

namespace {

// The walks below are instantiated for each combination of the plain flag and a kerning table, so
// that their per-byte loops test neither and keep their state in registers.
template <bool Plain, bool Kerned>
std::int32_t SumWidths(std::string_view text, const FontMetrics& metrics, std::uint8_t* lastCode = nullptr)
{
    constexpr bool plain = Plain;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const PlainWidths<Kerned> widths(metrics);
    std::uint8_t previous = 0;
    std::int32_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (IsPlainByte(bytes[pos], plain)) {
            const std::uint8_t code = PlainByteCode(bytes[pos]);
            width += widths.Of(previous, code);
            previous = code;
            ++pos;
            continue;
        }
        MeasuredUnit unit;
        MeasureOtherUnit(unit, text, pos, plain, metrics, previous);
        width += unit.width;
        previous = unit.code;
        pos += unit.length;
    }
    if (lastCode)
        *lastCode = previous;
    return width;
}

// The width of the unit at pos after the font code previous, for the few units per line whose
// kerning the walk below measures against another code than the line's own would.
template <bool Plain, bool Kerned>
std::int32_t UnitWidthAfter(std::string_view text, std::size_t pos, const FontMetrics& metrics,
                            const PlainWidths<Kerned>& widths, std::uint8_t previous)
{
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    if (IsPlainByte(lead, Plain))
        return widths.Of(previous, PlainByteCode(lead));
    MeasuredUnit unit;
    MeasureOtherUnit(unit, text, pos, Plain, metrics, previous);
    return unit.width;
}

// The font code of the unit at pos (0 for a tag).
template <bool Plain>
std::uint8_t UnitCodeAt(std::string_view text, std::size_t pos, const FontMetrics& metrics)
{
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    if (IsPlainByte(lead, Plain))
        return PlainByteCode(lead);
    MeasuredUnit unit;
    MeasureOtherUnit(unit, text, pos, Plain, metrics, 0);
    return unit.code;
}

// Breaks and measures in one walk. lineWidth decides the breaks (its kerning carries across a
// "<br>" and restarts after a wrap, as it always has); each line's own width, kerned from its
// first unit as GetTextWidth kerns it, is lineWidth + delta. The two differ only in the kerning of a
// unit that opens a line or follows a wrap: such a unit is left to the unit-by-unit path (pending),
// so the per-byte loop carries no more than lineWidth.
template <bool Plain, bool Kerned>
std::int32_t BreakWalk(TextLayout::LineList& lines, std::string_view text, const FontMetrics& metrics,
                       std::optional<std::int32_t> maxWidth, std::uint8_t flags)
{
    constexpr bool plain = Plain;
    const bool wrap = maxWidth && *maxWidth > 0;
    const std::int32_t limit = wrap ? *maxWidth : 0;
    const char* base = text.data();
    const PlainWidths<Kerned> widths(metrics);
    std::uint8_t previous = 0;
    std::size_t lineStart = 0;
    std::int32_t lineWidth = 0;
    std::int32_t delta = 0;
    std::int64_t breakPos = -1;
    std::int32_t breakWidth = 0;
    std::int32_t breakDropped = 0;  // the own width of a break space the line would drop
    // The unit at fixPos changed delta (from deltaBeforeFix); a break point before it was measured
    // with the old one.
    std::int64_t fixPos = -1;
    std::int32_t deltaBeforeFix = 0;
    // The next unit's own kerning is after pendingPrevious, not after previous.
    bool pending = false;
    std::uint8_t pendingPrevious = 0;
    const std::int32_t spaceDrop = (flags & kTextKeepBreakSpace) ? 0 : 1;
    const auto before = lines.Size();

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(base);
    const std::size_t size = text.size();
    for (std::size_t p = 0; p < size;) {
        // Most characters are plain bytes that fit on the line: they add their width, and a space or
        // hyphen among them marks the break point, chosen without a branch (which one comes next
        // is not predictable).
        if (wrap && !pending) {
            while (p < size && IsPlainByte(bytes[p], plain)) {
                const std::uint8_t code = PlainByteCode(bytes[p]);
                const std::int32_t width = widths.Of(previous, code);
                if (width == 0 || lineWidth + width > limit)
                    break;
                previous = code;
                lineWidth += width;
                const bool space = code == ' ';
                const bool candidate = space || code == '-';
                breakPos = candidate ? static_cast<std::int64_t>(p) : breakPos;
                breakWidth = candidate ? lineWidth : breakWidth;
                breakDropped = candidate ? (space ? spaceDrop * width : 0) : breakDropped;
                ++p;
            }
            if (p == size)
                break;
        }
        std::size_t next;
        std::int32_t w;
        std::uint8_t c;
        if (IsPlainByte(bytes[p], plain)) {
            c = PlainByteCode(bytes[p]);
            w = widths.Of(previous, c);
            next = p + 1;
        } else {
            MeasuredUnit unit;
            MeasureOtherUnit(unit, text, p, plain, metrics, previous);
            next = p + unit.length;
            if (unit.lineBreak) {
                lines.Append(base + lineStart, next - lineStart, lineWidth + delta);
                lineStart = next;
                lineWidth = 0;
                delta = 0;
                fixPos = -1;
                breakPos = -1;
                // The walk kerns on after the character before the break; the line does not.
                pending = Kerned && previous != 0;
                pendingPrevious = 0;
                p = next;
                continue;
            }
            w = unit.width;
            c = unit.code;
        }
        const std::int32_t measuredBefore = lineWidth + delta;
        if (pending) {
            pending = false;
            if constexpr (Kerned) {
                const std::int32_t own = UnitWidthAfter<Plain, Kerned>(text, p, metrics, widths, pendingPrevious);
                if (own != w) {
                    fixPos = static_cast<std::int64_t>(p);
                    deltaBeforeFix = delta;
                    delta += own - w;
                }
            }
        }
        const std::uint8_t walkPrevious = previous;
        previous = c;
        lineWidth += w;
        if (w == 0 || !wrap) {
            p = next;
            continue;
        }
        if (c == ' ') {
            breakPos = static_cast<std::int64_t>(p);
            breakWidth = lineWidth;
            breakDropped = spaceDrop * (lineWidth + delta - measuredBefore);
        }
        if (lineWidth > limit) {
            std::uint8_t lineLast = c;  // what the new line's next unit kerns after
            if ((flags & kTextBreakAnywhere) || breakPos < 0) {
                lines.Append(base + lineStart, p - lineStart, measuredBefore);
                lineStart = p;
                lineWidth = w;
                delta = 0;
                // The unit opens the new line: kerned after nothing.
                if constexpr (Kerned) {
                    if (walkPrevious != 0)
                        delta = UnitWidthAfter<Plain, Kerned>(text, p, metrics, widths, 0) - w;
                }
            } else {
                const auto bp = static_cast<std::size_t>(breakPos);
                const std::int32_t deltaAtBreak = breakPos < fixPos ? deltaBeforeFix : delta;
                const std::uint8_t breakCode = UnitCodeAt<Plain>(text, bp, metrics);
                const std::size_t drop = breakCode == ' ' ? static_cast<std::size_t>(spaceDrop) : 0;
                lines.Append(base + lineStart, bp + 1 - drop - lineStart, breakWidth + deltaAtBreak - breakDropped);
                const std::int32_t carried = lineWidth - breakWidth;
                if (!IsPlainByte(bytes[bp], plain)) {
                    // A break character of more than one byte leaves its tail to open the new line,
                    // where it reads as units of its own: the few bytes so far are measured again.
                    delta = SumWidths<Plain, Kerned>(text.substr(bp + 1, next - bp - 1), metrics, &lineLast) -
                            carried;
                } else if (bp == p) {
                    delta = 0;
                    lineLast = 0;
                } else {
                    delta -= deltaAtBreak;
                    // The new line's first unit was kerned after the break point's character.
                    if constexpr (Kerned)
                        delta += UnitWidthAfter<Plain, Kerned>(text, bp + 1, metrics, widths, 0) -
                                 UnitWidthAfter<Plain, Kerned>(text, bp + 1, metrics, widths, breakCode);
                }
                lineStart = bp + 1;
                lineWidth = carried;
            }
            fixPos = -1;
            breakPos = -1;
            previous = 0;
            pending = Kerned && lineLast != 0;
            pendingPrevious = lineLast;
        }
        if (c == '-') {
            breakPos = static_cast<std::int64_t>(p);
            breakWidth = lineWidth;
            breakDropped = 0;
        }
        p = next;
    }
    if (lineStart < text.size())
        lines.Append(base + lineStart, text.size() - lineStart, lineWidth + delta);
    return static_cast<std::int32_t>(lines.Size() - before);
}

}  // namespace

std::int32_t TextLayout::GetTextWidth(std::string_view text, const FontMetrics& metrics, bool plain)
{
    if (plain)
        return metrics.kerning ? SumWidths<true, true>(text, metrics) : SumWidths<true, false>(text, metrics);
    return metrics.kerning ? SumWidths<false, true>(text, metrics) : SumWidths<false, false>(text, metrics);
}

std::int32_t TextLayout::BreakLines(LineList& lines, std::string_view text, const FontMetrics& metrics,
                                    std::optional<std::int32_t> maxWidth, std::uint8_t flags)
{
    if (flags & kTextPlain)
        return metrics.kerning ? BreakWalk<true, true>(lines, text, metrics, maxWidth, flags)
                               : BreakWalk<true, false>(lines, text, metrics, maxWidth, flags);
    return metrics.kerning ? BreakWalk<false, true>(lines, text, metrics, maxWidth, flags)
                           : BreakWalk<false, false>(lines, text, metrics, maxWidth, flags);
}

std::int32_t TextLayout::GetWrappedWidth(std::string_view text, std::int32_t wrapWidth, const FontMetrics& metrics,
                                         std::uint8_t flags)
{
    LineList lines;
    BreakLines(lines, text, metrics, WrapLimit(wrapWidth), flags);
    std::int32_t widest = 0;
    for (const LineRange& line : lines)
        widest = std::max(widest, line.width);
    return widest;
}

void TextLayout::TruncateWithEllipsis(kor::String& out, std::string_view text, const FontMetrics& metrics,
                                      std::int32_t maxWidth, std::uint8_t flags, bool force)
{
    const bool plain = (flags & kTextPlain) != 0;
    const std::int32_t ellipsis = 3 * metrics.Advance('.') + 2 * metrics.Kerning('.', '.');
    const std::int32_t limit = maxWidth > ellipsis ? maxWidth - ellipsis : 0;
    const auto umax = static_cast<std::uint32_t>(maxWidth);
    UnitMeasure measure(metrics);
    std::int32_t running = 0;
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < text.size() && static_cast<std::uint32_t>(running) <= umax;) {
        const TextUnit unit = TextMarkup::ScanUnit(text, pos, plain);
        pos += unit.length;
        const std::int32_t w = measure.Width(unit);
        if (w == 0)
            continue;
        running += w;
        if (running < limit)
            kept = pos;
    }
    const bool fits = !force && static_cast<std::uint32_t>(running) <= umax;
    const bool viewsOut = text.data() >= out.data() && text.data() <= out.data() + out.size();
    if (fits || kept == 0) {
        if (!(viewsOut && text.data() == out.data() && text.size() == out.size())) {
            kor::String copy(text);
            out = std::move(copy);
        }
        return;
    }
    kor::String result;
    kor::text::ClearAndFormat(result, "%.*s...", static_cast<int>(kept), text.data());
    out = std::move(result);
}

std::int32_t TextLayout::GetJustifySpacing(std::string_view line, std::int32_t lineWidth, std::int32_t boxWidth,
                                           bool plain)
{
    std::int32_t spaces = 0;
    bool inTag = false;
    for (const char b : line) {
        if (!plain && b == '<')
            inTag = true;
        else if (!plain && b == '>')
            inTag = false;
        else if (b == ' ' && !inTag)
            ++spaces;
    }
    return spaces > 0 ? (boxWidth - lineWidth) / spaces : 0;
}

std::int32_t TextLayout::GetVerticalOffset(const FontMetrics& metrics, std::int32_t mode, std::int32_t& lineStep,
                                           std::int32_t boxHeight, std::int32_t lineCount, std::int32_t boxTop)
{
    const std::int32_t ascent = metrics.ascent;
    const std::int32_t descent = metrics.descent;
    const std::int32_t e = boxHeight - (lineCount - 1) * lineStep;
    const auto middle = [&] {
        return metrics.IsVector() ? boxTop + (metrics.capHeight + e) / 2 : boxTop + (ascent - descent + e) / 2;
    };
    switch (mode) {
    case 0:
        return boxTop + ascent;
    case 1:
        return middle();
    case 2:
        return boxTop + e - descent;
    case 3: {
        if (lineCount == 1)
            return middle();
        const std::int32_t r = boxHeight - lineCount * lineStep;
        if (r <= 0)
            return boxTop + ascent;
        const std::int32_t q = r / (lineCount + 1);
        lineStep += q;
        return boxTop + ascent + q;
    }
    default:
        return 0;
    }
}

TextPosition TextLayout::GetCaretPosition(std::string_view text, std::int32_t wrapWidth, std::int32_t index,
                                          const FontMetrics& metrics, std::uint8_t flags,
                                          std::optional<std::int32_t> lineSpacing)
{
    const std::int32_t ascent = metrics.ascent;
    if (index <= 0)
        return {0, ascent};
    const std::int32_t count = TextMarkup::CountCharacters(text);
    if (count == 0)
        return {0, ascent};
    index = std::min(index, count);

    LineList lines;
    BreakLines(lines, text, metrics, WrapLimit(wrapWidth), flags);
    std::int32_t before = 0;
    std::size_t lineNumber = 0;
    bool found = false;
    for (; lineNumber < lines.Size(); ++lineNumber) {
        const std::int32_t own = TextMarkup::CountCharacters(lines[lineNumber].View());
        if (before + own > index || (index == count && lineNumber + 1 == lines.Size())) {
            found = true;
            break;
        }
        before += own;
    }
    if (!found)
        return {0, 0};

    const std::string_view line = lines[lineNumber].View();
    kor::String prefix;
    std::int32_t wanted = index - before;
    for (std::size_t pos = 0; pos < line.size() && wanted > 0; --wanted) {
        const DecodedCharacter d = TextMarkup::DecodeUtf8(line, pos);
        kor::text::AppendUtf8Alt(d.codePoint, prefix);
        pos += d.length;
    }
    if (EndsWithBreak(prefix)) {
        prefix.clear();
        ++lineNumber;
    }
    const std::int32_t x = GetTextWidth(prefix, metrics, (flags & kTextPlain) != 0);
    return {x, ascent + static_cast<std::int32_t>(lineNumber) * LineStep(metrics, lineSpacing)};
}

std::int32_t TextLayout::GetCharIndexAt(std::string_view text, std::int32_t wrapWidth, std::int32_t x, std::int32_t y,
                                        const FontMetrics& metrics, std::uint8_t flags,
                                        std::optional<std::int32_t> lineSpacing)
{
    LineList lines;
    BreakLines(lines, text, metrics, WrapLimit(wrapWidth), flags);
    if (lines.IsEmpty())
        return 0;
    // A font without a line height puts every point on the first line rather than dividing by 0.
    const std::int32_t step = LineStep(metrics, lineSpacing);
    const std::size_t wanted = step > 0 ? static_cast<std::size_t>(std::max(y, 0) / step) : 0;
    const std::size_t lineNumber = std::min(wanted, lines.Size() - 1);

    const std::string_view line = lines[lineNumber].View();
    const bool plain = (flags & kTextPlain) != 0;
    UnitMeasure measure(metrics);
    std::int32_t index = 0;
    std::int32_t running = 0;
    std::int32_t widthBefore = 0;
    std::int32_t lastLength = 0;
    std::size_t pos = 0;
    while (pos < line.size() && running < x) {
        const TextUnit unit = TextMarkup::ScanUnit(line, pos, plain);
        index += UnitCharacters(unit);
        const std::int32_t w = measure.Width(unit);
        if (w != 0) {
            widthBefore = running;
            running += w;
            lastLength = UnitCharacters(unit);
        }
        pos += unit.length;
    }
    if (pos < line.size()) {
        if (x - widthBefore < running - x)
            index -= lastLength;
    } else if (EndsWithBreak(line)) {
        index -= 4;
    }
    for (std::size_t i = 0; i < lineNumber; ++i)
        index += TextMarkup::CountCharacters(lines[i].View());
    return index;
}

}  // namespace kor::graphics
