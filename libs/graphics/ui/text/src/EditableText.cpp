/*
 * Keeps editable text as a flat list of glyphs and gives them x and y positions relative to the
 * text's origin. Edits change the list and then call Relayout, which rewrites the positions; the
 * caret, hit-test, line-movement and width queries read them, so they hold only after a layout.
 * Caret position p lies after glyph p - 1, and position 0 has no glyph before it. A line break is
 * the first glyph of the line it opens and has no advance, so the caret after it is already on the
 * new line.
 */
#include "graphics/ui/text/EditableText.h"

#include "graphics/ui/text/TextMarkup.h"

#include <algorithm>
#include <cstdlib>

namespace kor::graphics {
namespace {

constexpr std::int32_t kLineBreak = 10;

bool IsBreakSpace(std::int32_t code) { return code == ' ' || code == '\t'; }

// The unmasked advance: a glyph without one takes the space's, a tab three of them.
std::int32_t PlainAdvance(const FontMetrics& font, std::int32_t code)
{
    if (code == kLineBreak)
        return 0;
    const std::int32_t advance = font.glyphs[static_cast<std::uint8_t>(code)].advance;
    if (advance != 0)
        return advance;
    const std::int32_t space = font.glyphs[' '].advance;
    // A tab gets here only without an advance of its own: a space of 4 then gives it 12.
    return code == '\t' ? 3 * space : space;
}

}  // namespace

std::int32_t EditableText::Advance(std::int32_t code) const
{
    if (code == kLineBreak)
        return 0;
    // Any non-zero visibility lays the whole text out as asterisks; only GetEndPosition tells the
    // values apart, for the last glyph.
    if (visibility != 0)
        return font->glyphs['*'].advance;
    return PlainAdvance(*font, code);
}

std::int32_t EditableText::Kerning(std::int32_t previous, std::int32_t code) const
{
    return font->Kerning(static_cast<std::uint8_t>(previous), static_cast<std::uint8_t>(code));
}

std::int32_t EditableText::LineStep() const { return lineHeight != 0 ? lineHeight : font->lineHeight; }

std::int32_t EditableText::GetLineCount() const
{
    // The count comes from the last glyph's y: with a step and font line height of 12 and a last y
    // of 24, (12 + 24) / 12 gives 3.
    if (glyphs.empty() || !font)
        return 0;
    // Divided by the font's line height; a font without one falls back to the step (and a text
    // whose lines never move down is one line) instead of dividing by zero.
    const std::int32_t step = LineStep();
    const std::int32_t divisor = font->lineHeight != 0 ? font->lineHeight : step;
    if (divisor == 0)
        return 1;
    return (step + glyphs.back().y) / divisor;
}

std::int32_t EditableText::CaretX(std::size_t position) const
{
    if (position == 0)
        return 0;
    const Glyph& g = glyphs[position - 1];
    return g.x + Advance(g.code);
}

void EditableText::Relayout(std::size_t a, std::size_t b)
{
    if (glyphs.empty() || !font)
        return;
    const std::size_t lo = std::min(a, b);
    const std::size_t hi = std::max(a, b);
    const std::size_t n = glyphs.size();
    std::size_t start = 0;
    std::size_t stop = n;
    if (!(lo == 0 && hi == n)) {
        // A wrapped text is laid out whole: restarting inside it can keep a glyph on a line that a
        // full layout would move (the break search cannot look back past the restart).
        if (alignment == 0 && maxLines <= 1) {
            // Lines above the edit keep their layout, so work restarts at the first glyph of the
            // edited line. A newly inserted ordinary glyph still has y 0, which lets this walk run
            // back to the start of the text.
            if (lo < n) {
                start = lo;
                while (start > 0 && glyphs[start - 1].y >= glyphs[lo].y)
                    --start;
            }
        } else if (alignment == 2) {
            // A right-aligned line moves as a whole when its width changes, so the range runs to
            // the last glyph of hi's line.
            if (hi < n - 1) {
                std::size_t j = hi + 1;
                while (j < n && glyphs[j].y <= glyphs[hi].y)
                    ++j;
                stop = j - 1;
            }
        }
    }

    std::int32_t penY = 0;
    std::int32_t penX = 0;
    if (start > 0) {
        penX = CaretX(start);
        penY = glyphs[start - 1].y;
    }
    const std::int32_t step = LineStep();
    std::size_t lineStart = start;
    std::int32_t w = penX;
    std::int32_t c = penX;

    // Places glyphs [from, to) at penY, starting from the pen c. w must already be the width of
    // exactly this line: without kerning, three glyphs of 10 start at 0 when left-aligned, at -15
    // centred and at -30 right-aligned.
    const auto place = [&](std::size_t from, std::size_t to) {
        const std::int32_t offset = alignment == 1 ? w / 2 : alignment == 2 ? w : 0;
        for (std::size_t j = from; j < to; ++j) {
            glyphs[j].x = c - offset;
            glyphs[j].y = penY;
            c += Advance(glyphs[j].code) + (j > 0 ? Kerning(glyphs[j - 1].code, glyphs[j].code) : 0);
        }
    };

    // When stop is n, the extra turn with i == n has no glyph to measure and only places the last
    // line.
    for (std::size_t i = start; i <= stop; ++i) {
        std::size_t lineEnd = n;
        std::int32_t trailing = 0;
        std::int32_t g = 0;
        if (i < n) {
            const std::int32_t k = i > 0 ? Kerning(glyphs[i - 1].code, glyphs[i].code) : 0;
            g = Advance(glyphs[i].code) + k;
            const bool overflow = maxLines > 1 && w + g > maxWidth;
            // The placing pen of a line starts where the line does: at 0 once a line is done (below),
            // or after the glyph before the restart, so a line break needs no reset of its own.
            const bool lineBreak = glyphs[i].code == kLineBreak;
            if (!lineBreak && !overflow) {
                w += g;
                continue;
            }
            lineEnd = i;
            if (overflow && wrapMode == 1) {
                bool found = false;
                // Looks back for a space or tab, but not at lineStart, where a break would leave
                // the line empty. Without kerning, with advances of 10 and maxWidth 50, "ab cde"
                // overflows at "e": trailing becomes 30, w falls to 20, and the next line opens
                // with the space at a width of 30 + 10.
                for (std::size_t j = i; j >= lineStart + 1; --j) {
                    trailing += (j < i ? Advance(glyphs[j].code) : 0) + Kerning(glyphs[j - 1].code, glyphs[j].code);
                    if (IsBreakSpace(glyphs[j].code)) {
                        lineEnd = j;
                        w -= trailing;
                        found = true;
                        break;
                    }
                }
                // With no space to break at, the line ends just before glyph i, inside the word,
                // and nothing is carried over.
                if (!found)
                    trailing = 0;
            }
        }
        place(lineStart, lineEnd);
        penY += step;
        lineStart = lineEnd;
        c = 0;
        w = trailing + (i < n ? g : 0);
    }
    // Right alignment over part of the text: the line holding glyph stop ends the range.
    if (stop < n && lineStart <= stop)
        place(lineStart, stop + 1);
}

EditableText::InsertResult EditableText::InsertCodePoint(std::uint32_t codePoint, std::size_t position,
                                                         const Filter& filter, std::size_t maxGlyphs)
{
    if (maxGlyphs != 0 && glyphs.size() >= maxGlyphs)
        return {position, true, 0};
    const std::int32_t code = TextMarkup::MapCodePoint(codePoint);
    if (!filter(code)) {
        Relayout(position, position);
        return {position, true, 1};
    }
    position = std::min(position, glyphs.size());
    glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(position), Glyph{code, 0, 0});
    Relayout(position, position + 1);
    // The line count is known only after layout, so the glyph goes in first and comes out again if
    // there are too many lines. With maxLines 1 and a step equal to the font's line height, this
    // refuses a line break.
    if (maxLines != 0 && GetLineCount() > maxLines) {
        DeleteRange(position, position + 1);
        return {position, true, 0};
    }
    return {position + 1, false, 0};
}

EditableText::InsertResult EditableText::InsertText(std::string_view utf8, std::size_t position, const Filter& filter,
                                                    bool stopOnReject, std::size_t maxGlyphs)
{
    if (maxGlyphs != 0 && glyphs.size() >= maxGlyphs)
        return {position, true, 0};
    position = std::min(position, glyphs.size());
    glyphs.reserve(glyphs.size() + utf8.size());
    const std::int32_t step = font ? LineStep() : 0;
    std::int32_t runningY = position > 0 ? glyphs[position - 1].y : 0;
    std::size_t index = position;
    InsertResult result;
    for (std::size_t pos = 0; pos < utf8.size() && (maxGlyphs == 0 || glyphs.size() < maxGlyphs);) {
        const DecodedCharacter d = TextMarkup::DecodeUtf8(utf8, pos);
        pos += d.length;
        const std::int32_t code = TextMarkup::MapCodePoint(d.codePoint);
        if (!filter(code)) {
            if (stopOnReject) {
                Relayout(position, index);
                return {index, true, 1};
            }
            ++result.rejected;
            continue;
        }
        // This y is provisional. A line break needs the y of the line it opens, because Relayout
        // ends its walk back at that step down; other glyphs hold 0 until they are laid out.
        runningY = code == kLineBreak ? runningY + step : 0;
        glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(index), Glyph{code, 0, runningY});
        ++index;
    }
    Relayout(position, index);
    // The insertion is laid out once as a whole, then its own glyphs are dropped from the end, one
    // by one, until the count fits or none of them is left.
    if (maxLines != 0 && GetLineCount() > maxLines) {
        while (index > position && GetLineCount() > maxLines) {
            DeleteRange(index - 1, index);
            --index;
        }
        result.limited = true;
    }
    result.position = index;
    return result;
}

EditableText::InsertResult EditableText::InsertTextUnfiltered(std::string_view utf8, std::size_t position,
                                                              std::size_t maxGlyphs)
{
    return InsertText(utf8, position, [](std::int32_t) { return true; }, false, maxGlyphs);
}

std::size_t EditableText::DeleteRange(std::size_t a, std::size_t b)
{
    const std::size_t lo = std::min({a, b, glyphs.size()});
    const std::size_t hi = std::min(std::max(a, b), glyphs.size());
    glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(lo), glyphs.begin() + static_cast<std::ptrdiff_t>(hi));
    std::size_t start = lo;
    if (maxLines > 1 && wrapMode == 1 && lo > 0) {
        start = 0;
        for (std::size_t j = lo; j-- > 0;)
            if (IsBreakSpace(glyphs[j].code)) {
                start = j;
                break;
            }
    }
    // hi was taken before the erase and may now lie past the end; Relayout compares it with the
    // size before reading a glyph there.
    Relayout(start, hi);
    return lo;
}

std::size_t EditableText::HitTest(std::int32_t x, std::int32_t y) const
{
    if (!font)
        return 0;
    const std::size_t n = glyphs.size();
    if (maxLines > 1 && x > maxWidth)
        return n;
    if (n == 0)
        return 0;
    const std::int32_t h = LineStep();
    for (std::size_t i = 0; i < n; ++i) {
        const Glyph& g = glyphs[i];
        if (y > g.y + h)
            continue;
        if (y < g.y)
            break;
        // The first glyph that starts right of x ends the search: with starts at 0, 10 and 20, x
        // 15 gives index 1.
        if (x < g.x)
            return i == 0 ? 0 : i - 1;
        // The next glyph is on another line, so this glyph's own right edge decides between the
        // caret before it and after it.
        if (i + 1 < n && glyphs[i + 1].y != g.y)
            return x < g.x + Advance(g.code) ? i : i + 1;
    }
    const Glyph& last = glyphs[n - 1];
    if (last.x <= x && x <= last.x + Advance(last.code) && last.y <= y && y <= last.y + h)
        return n - 1;
    return n;
}

std::size_t EditableText::MoveLines(std::size_t index, std::int32_t lines) const
{
    const std::size_t n = glyphs.size();
    if (!font || n == 0 || index > n)
        return 0;
    const bool down = lines > 0;
    if (index == 0 && !down)
        return 0;
    const std::int32_t caretX = CaretX(index);
    std::int32_t seenY = index == 0 ? 0 : glyphs[index - 1].y;
    const std::int32_t wanted = down ? lines : -lines;
    std::int32_t crossed = 0;
    std::size_t best = index;
    std::int32_t bestDistance = 0xFFFFFF;
    // Takes caret positions in order, moving away from index. Each change of y is a line crossed;
    // along the wanted line the distance to caretX shrinks and then grows, so the first position
    // that is no nearer ends the search.
    const auto consider = [&](std::size_t p) -> bool {  // false: stop with best
        if (glyphs[p - 1].y != seenY) {
            ++crossed;
            seenY = glyphs[p - 1].y;
        }
        if (crossed > wanted)
            return false;
        if (crossed == wanted) {
            const std::int32_t distance = std::abs(CaretX(p) - caretX);
            if (distance >= bestDistance)
                return false;
            best = p;
            bestDistance = distance;
        }
        return true;
    };
    if (down) {
        for (std::size_t p = index + 1; p <= n; ++p)
            if (!consider(p))
                return best;
        return n;
    }
    for (std::size_t p = index - 1; p >= 1; --p)
        if (!consider(p))
            return best;
    if (best == index)
        return 0;
    // Position 0 has no glyph for consider to read, so it is weighed here as x 0: from caretX 3, a
    // best position at x 10 is 7 away, and 0 wins.
    const std::int32_t crossedToZero = crossed + (seenY != 0 ? 1 : 0);
    if (crossedToZero == wanted && caretX < bestDistance)
        return 0;
    return best;
}

std::int32_t EditableText::GetWidth() const
{
    if (glyphs.empty() || !font)
        return 0;
    if (GetLineCount() == 1)
        return CaretX(glyphs.size());
    std::int32_t widest = 0;
    std::int32_t lastY = 0;
    bool first = true;
    // Going backwards, the first glyph met with a new y is the last of its line, so its right edge
    // is that line's extent.
    for (std::size_t i = glyphs.size(); i-- > 0;) {
        if (first || glyphs[i].y != lastY) {
            widest = std::max(widest, CaretX(i + 1));
            lastY = glyphs[i].y;
            first = false;
        }
    }
    return widest;
}

EditableText::Position EditableText::GetEndPosition(const GlyphRun& run)
{
    if (run.first == run.end || !run.font)
        return {0, 0};
    const Glyph& last = *(run.end - 1);
    std::int32_t advance = 0;
    if (last.code != kLineBreak) {
        // The last glyph may be shown plainly while the rest is masked, so the caret must follow
        // the advance of what is drawn there: visibility 1 yields to revealLast, 2 does not.
        const bool masked = run.visibility == 2 || (run.visibility == 1 && !run.revealLast);
        advance = masked ? run.font->glyphs['*'].advance : PlainAdvance(*run.font, last.code);
    }
    return {last.x + advance, last.y};
}

}  // namespace kor::graphics
