#include "graphics/ui/text/TextLayout.h"

#include "core/text/Cp1252.h"
#include "graphics/ui/text/TextMarkup.h"

#include <algorithm>
#include <array>
#include <climits>
#include <type_traits>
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
constexpr bool IsPlainByte(std::uint8_t b, bool plain) { return b < 0x80 && (b != '<' || plain); }
constexpr std::uint8_t PlainByteCode(std::uint8_t b) { return b != 0 ? b : 63; }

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
    // How much wider a unit of font code code (0: no character, whose width kerns with nothing)
    // is after the code first than after the code second.
    std::int32_t KerningChange(std::uint8_t first, std::uint8_t second, std::uint8_t code) const
    {
        if constexpr (Kerned)
            return code != 0 ? m_kerning->rows[first][code] - m_kerning->rows[second][code] : 0;
        return 0;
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

// The font code of each byte that is a character by itself, as TextMarkup::ScanUnit answers it
// (code 0 reads as '?'), else 0: a byte above ASCII, and a tag opening unless the text is plain.
template <bool Plain>
constexpr std::array<std::uint8_t, 256> kByteCodes = [] {
    std::array<std::uint8_t, 256> codes{};
    for (std::size_t b = 0; b < 0x80; ++b)
        codes[b] = IsPlainByte(static_cast<std::uint8_t>(b), Plain) ? PlainByteCode(static_cast<std::uint8_t>(b)) : 0;
    return codes;
}();

// A unit other than a plain byte, read in one step: a character or entity with its font code, or
// a tag that has no width and only ends the kerning (code 0). Length 0 leaves the unit to
// MeasureOtherUnit: "<br>", images and sprites, a '<' without its '>', and the malformed or
// overlong sequences, among them those that read as a tag opening.
struct QuickUnit {
    std::uint32_t length = 0;
    std::uint8_t code = 0;
};

// The unit at pos, a '<' of marked-up text.
inline QuickUnit ScanQuickTag(std::string_view text, std::size_t pos)
{
    const std::size_t stop = TextMarkup::FindTagStop(text, pos + 1);
    if (stop == text.size() || text[stop] != '>')
        return {};
    const std::string_view tag(text.data() + pos + 1, stop - pos - 1);
    const auto length = static_cast<std::uint32_t>(stop + 1 - pos);
    if (TextMarkup::IsOrdinaryTag(tag))
        return {length, 0};
    if (const std::uint8_t code = TextMarkup::QuickEntityCode(tag, text.size() - pos - 1))
        return {length, code};
    const TagClass tagClass = TextMarkup::ClassifyTag(tag);
    if (tagClass.kind == UnitKind::Entity)
        return {length, tagClass.code};
    if (tagClass.kind == UnitKind::OtherTag || tagClass.kind == UnitKind::EmptyTag)
        return {length, 0};
    return {};
}

// The font codes of U+2000-U+20FF, where the dashes, quotes and euro sign of real text are.
const std::array<std::uint8_t, 256> kPunctuationCodes = [] {
    std::array<std::uint8_t, 256> codes{};
    for (std::uint32_t i = 0; i < 256; ++i)
        codes[i] = TextMarkup::MapCodePoint(0x2000 + i);
    return codes;
}();

template <bool Plain>
inline QuickUnit ScanQuickUnit(std::string_view text, std::size_t pos)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::uint8_t lead = bytes[pos];
    const std::size_t left = text.size() - pos;
    if (lead == 0)
        return {1, PlainByteCode(lead)};
    if (!Plain && lead == '<')
        return ScanQuickTag(text, pos);
    // Code points from 160 up never map to '<'.
    if ((lead & 0xE0) == 0xC0 && left >= 2) {
        const std::uint32_t codePoint = ((lead & 0x1Fu) << 6) | (bytes[pos + 1] & 0x3Fu);
        if (codePoint >= 160)
            return {2, codePoint <= 255 ? static_cast<std::uint8_t>(codePoint) : TextMarkup::MapCodePoint(codePoint)};
    } else if ((lead & 0xE0) == 0xE0 && left >= 3) {
        const std::uint32_t codePoint =
            ((lead & 0x0Fu) << 12) | ((bytes[pos + 1] & 0x3Fu) << 6) | (bytes[pos + 2] & 0x3Fu);
        if ((codePoint >> 8) == 0x20)
            return {3, kPunctuationCodes[codePoint & 0xFFu]};
        if (codePoint >= 0x100)
            return {3, TextMarkup::MapCodePoint(codePoint)};
    }
    return {};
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

// The in-place ranges are raw storage: filled by copying, never destroyed.
static_assert(std::is_trivially_copyable_v<LineRange> && std::is_trivially_destructible_v<LineRange>);

void TextLayout::LineList::Append(const char* data, std::size_t length, std::int32_t width)
{
    if (m_size == m_capacity) {
        const std::size_t grown = std::max<std::size_t>(m_capacity * 2, 1);
        auto heap = std::make_unique<LineRange[]>(grown);
        std::copy(Data(), Data() + m_size, heap.get());
        m_heap = std::move(heap);
        m_capacity = grown;
    }
    LineRange* ranges = m_heap ? m_heap.get() : Inline();
    new (ranges + m_size++) LineRange{length, data, width};
}

namespace {

// The walks below are instantiated for each combination of the plain flag and a kerning table, so
// that their per-byte loops test neither and keep their state in registers.
template <bool Plain, bool Kerned>
std::int32_t SumWidths(std::string_view text, const FontMetrics& metrics, std::uint8_t* lastCode = nullptr)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const PlainWidths<Kerned> widths(metrics);
    std::uint8_t previous = 0;
    std::int32_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::uint8_t code = kByteCodes<Plain>[bytes[pos]];
        std::size_t length = 1;
        if (code == 0) {
            const QuickUnit unit = ScanQuickUnit<Plain>(text, pos);
            if (unit.length == 0) {
                MeasuredUnit other;
                MeasureOtherUnit(other, text, pos, Plain, metrics, previous);
                width += other.width;
                previous = other.code;
                pos += other.length;
                continue;
            }
            length = unit.length;
            if (unit.code == 0) {
                previous = 0;
                pos += length;
                continue;
            }
            code = unit.code;
        }
        width += widths.Of(previous, code);
        previous = code;
        pos += length;
    }
    if (lastCode)
        *lastCode = previous;
    return width;
}

// The font code of the unit at pos, 0 for a unit that is no character (and kerns with nothing).
template <bool Plain>
std::uint8_t UnitCodeAt(std::string_view text, std::size_t pos, const FontMetrics& metrics)
{
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    if (IsPlainByte(lead, Plain))
        return PlainByteCode(lead);
    const QuickUnit quick = ScanQuickUnit<Plain>(text, pos);
    if (quick.length != 0)
        return quick.code;
    MeasuredUnit unit;
    MeasureOtherUnit(unit, text, pos, Plain, metrics, 0);
    return unit.code;
}

// What the quick loop of BreakWalk advances: most units are characters that fit on the line
// and tags that only end the kerning, and a space or hyphen among them marks the break point.
struct QuickRun {
    std::size_t pos = 0;
    std::int32_t room = 0;  // what is left of the line
    std::uint8_t previous = 0;
    // The last break point: where, the room left after it, and its own width.
    std::int64_t breakPos = -1;
    std::int32_t breakRoom = 0;
    std::int32_t breakOwn = 0;
};

// For each byte, where a character of the byte alone writes the break point it would make: 2
// for a space or hyphen (the real one), 1 for any other; 0 for a byte that is not a character by
// itself with its own code (also 0, which reads as '?').
template <bool Plain>
constexpr std::array<std::uint8_t, 256> kBreakSlots = [] {
    std::array<std::uint8_t, 256> slots{};
    for (std::size_t b = 1; b < 0x80; ++b)
        slots[b] = !IsPlainByte(static_cast<std::uint8_t>(b), Plain) ? 0 : (b == ' ' || b == '-') ? 2 : 1;
    return slots;
}();

// Runs until a unit that the unit-by-unit path of BreakWalk must see: one that does not fit, has
// a width of 0 or below, or is not read in one step. Out of line, so that its state stays in
// registers. Without kerning the walk's previous code is never read, and is left 0.
template <bool Plain, bool Kerned>
[[gnu::noinline]] void AdvanceQuickRun(QuickRun& run, std::string_view text, const FontMetrics& metrics)
{
    // Each character of one byte writes the break point it would make, so that no branch chooses:
    // which of the two slots comes next is not predictable.
    struct BreakPoint {
        std::int64_t pos = 0;
        std::int32_t room = 0;
        std::int32_t own = 0;
    };
    BreakPoint points[3];
    points[2] = {run.breakPos, run.breakRoom, run.breakOwn};
    const GlyphMetrics* const glyphs = metrics.glyphs.data();
    const std::int32_t* const kerning = Kerned ? metrics.kerning->rows[0].data() : nullptr;
    const std::int32_t* row = Kerned ? kerning + std::size_t{run.previous} * 256 : nullptr;  // pairs after previous
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t p = run.pos;
    std::int32_t room = run.room;
    // Adds a character's width after the one before; false leaves a width of 0 or below, and one
    // that does not fit, to the unit-by-unit path.
    const auto take = [&](std::uint32_t code, std::int32_t& width) {
        width = glyphs[code].advance;
        if constexpr (Kerned)
            width += row[code];
        if (static_cast<std::uint32_t>(width - 1) >= static_cast<std::uint32_t>(room))
            return false;
        if constexpr (Kerned)
            row = kerning + std::size_t{code} * 256;
        room -= width;
        return true;
    };
    while (p < size) {
        const std::uint32_t byte = bytes[p];
        // A tag is told apart first: the units other than plain bytes are mostly tags, and one
        // test that the next unit is not predictably one or the other costs less than two.
        QuickUnit unit;
        if (!Plain && byte == '<') {
            unit = ScanQuickTag(text, p);
        } else {
            const std::size_t slot = kBreakSlots<Plain>[byte];
            if (slot != 0) [[likely]] {
                std::int32_t width;
                if (!take(byte, width))
                    break;
                points[slot] = {static_cast<std::int64_t>(p), room, width};
                ++p;
                continue;
            }
            unit = ScanQuickUnit<Plain>(text, p);
        }
        if (unit.length == 0)
            break;
        if (unit.code == 0) {
            if constexpr (Kerned)
                row = kerning;
            p += unit.length;
            continue;
        }
        // No space or hyphen: no break point.
        std::int32_t width;
        if (!take(unit.code, width))
            break;
        p += unit.length;
    }
    const auto previous = Kerned ? static_cast<std::uint8_t>((row - kerning) / 256) : std::uint8_t{0};
    run = {p, room, previous, points[2].pos, points[2].room, points[2].own};
}

// Breaks and measures in one walk. lineWidth decides the breaks (its kerning carries across a
// "<br>" and restarts after a wrap, as it always has); each line's own width, kerned from its
// first unit as GetTextWidth kerns it, is lineWidth + delta. The two differ only in the kerning of a
// unit that opens a line or follows a wrap (pending): its difference goes to delta after the run
// that measured it, so the quick loop carries no more than lineWidth.
template <bool Plain, bool Kerned>
std::int32_t BreakWalk(TextLayout::LineList& lines, std::string_view text, const FontMetrics& metrics,
                       std::optional<std::int32_t> maxWidth, std::uint8_t flags)
{
    constexpr bool plain = Plain;
    const bool wrap = maxWidth && *maxWidth > 0;
    const std::int32_t limit = wrap ? *maxWidth : 0;
    // Without wrapping only "<br>" ends a line, and the quick loop runs against no limit.
    const std::int32_t quickLimit = wrap ? limit : INT32_MAX;
    const char* base = text.data();
    const PlainWidths<Kerned> widths(metrics);
    std::uint8_t previous = 0;
    std::size_t lineStart = 0;
    std::int32_t lineWidth = 0;
    std::int32_t delta = 0;
    std::int64_t breakPos = -1;
    std::int32_t breakWidth = 0;
    std::int32_t breakOwn = 0;  // the own width of the break character, dropped with a break space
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
        if (lineWidth >= 0 && lineWidth <= quickLimit) {
            QuickRun run{p, quickLimit - lineWidth, previous, breakPos, 0, breakOwn};
            AdvanceQuickRun<Plain, Kerned>(run, text, metrics);
            if (pending && run.pos != p) {
                // The run measured its first unit after the walk's code; the line measures it
                // after pendingPrevious.
                pending = false;
                const std::int32_t change =
                    widths.KerningChange(pendingPrevious, previous, UnitCodeAt<Plain>(text, p, metrics));
                if (change != 0) {
                    fixPos = static_cast<std::int64_t>(p);
                    deltaBeforeFix = delta;
                    delta += change;
                    if (run.breakPos == fixPos)
                        run.breakOwn += change;
                }
            }
            if (run.breakPos != breakPos) {
                breakPos = run.breakPos;
                breakWidth = quickLimit - run.breakRoom;
                breakOwn = run.breakOwn;
            }
            p = run.pos;
            lineWidth = quickLimit - run.room;
            previous = run.previous;
            if (p == size)
                break;
        }
        std::size_t next;
        std::int32_t w;
        std::uint8_t c;
        const QuickUnit quick =
            IsPlainByte(bytes[p], plain) ? QuickUnit{1, PlainByteCode(bytes[p])} : ScanQuickUnit<Plain>(text, p);
        if (quick.length != 0) {
            c = quick.code;
            w = c != 0 ? widths.Of(previous, c) : 0;
            next = p + quick.length;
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
            const std::int32_t change = widths.KerningChange(pendingPrevious, previous, c);
            if (change != 0) {
                fixPos = static_cast<std::int64_t>(p);
                deltaBeforeFix = delta;
                delta += change;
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
            breakOwn = lineWidth + delta - measuredBefore;
        }
        if (lineWidth > limit) {
            std::uint8_t lineLast = c;  // what the new line's next unit kerns after
            if ((flags & kTextBreakAnywhere) || breakPos < 0) {
                lines.Append(base + lineStart, p - lineStart, measuredBefore);
                lineStart = p;
                lineWidth = w;
                // The unit opens the new line: kerned after nothing.
                delta = widths.KerningChange(0, walkPrevious, c);
            } else {
                const auto bp = static_cast<std::size_t>(breakPos);
                const std::int32_t deltaAtBreak = breakPos < fixPos ? deltaBeforeFix : delta;
                const std::uint8_t breakCode = UnitCodeAt<Plain>(text, bp, metrics);
                const std::int32_t drop = breakCode == ' ' ? spaceDrop : 0;
                lines.Append(base + lineStart, bp + 1 - static_cast<std::size_t>(drop) - lineStart,
                             breakWidth + deltaAtBreak - drop * breakOwn);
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
                    // The new line's first unit was kerned after the break point's character.
                    delta -= deltaAtBreak;
                    if constexpr (Kerned)
                        delta += widths.KerningChange(0, breakCode, UnitCodeAt<Plain>(text, bp + 1, metrics));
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
            breakOwn = 0;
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
