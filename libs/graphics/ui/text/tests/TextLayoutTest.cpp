#include "graphics/ui/text/TextLayout.h"

#include "graphics/ui/text/TextMarkup.h"
#include "graphics/ui/text/testing/TextFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kor::graphics {
namespace {

// Every glyph advances 10; ascent 8, descent 2, capHeight 7, lineHeight 12; kerning ('A', 'V') -2.
class TextLayoutTest : public ::testing::Test {
protected:
    std::vector<std::string> Break(std::string_view text, std::optional<std::int32_t> maxWidth, std::uint8_t flags = 0)
    {
        TextLayout::LineList lines;
        const std::int32_t count = TextLayout::BreakLines(lines, text, m_metrics, maxWidth, flags);
        std::vector<std::string> out;
        for (const LineRange& line : lines)
            out.emplace_back(line.View());
        EXPECT_EQ(count, static_cast<std::int32_t>(out.size()));
        return out;
    }

    FontMetrics m_metrics = fixtures::MakeFixedMetrics(10);
};

TEST_F(TextLayoutTest, WidthsKerningAndTags)
{
    EXPECT_EQ(TextLayout::GetTextWidth("", m_metrics, false), 0);
    EXPECT_EQ(TextLayout::GetTextWidth("ab<br>cde", m_metrics, false), 50);
    EXPECT_EQ(TextLayout::GetTextWidth("ab<br>cde", m_metrics, true), 90);
    EXPECT_EQ(TextLayout::GetWrappedWidth("ab<br>cde", 0, m_metrics, 0), 30);
    EXPECT_EQ(TextLayout::GetWrappedWidth("", 0, m_metrics, 0), 0);
    EXPECT_EQ(TextLayout::GetTextWidth("AV", m_metrics, false), 18);
    EXPECT_EQ(TextLayout::GetTextWidth("A<col=ff0000>V", m_metrics, false), 20);
    EXPECT_EQ(TextLayout::GetTextWidth("<lt>a<nbsp>", m_metrics, false), 30);
    EXPECT_EQ(TextLayout::GetTextWidth("a<b", m_metrics, false), 30);
    EXPECT_EQ(TextLayout::GetTextWidth("a\tb\n", m_metrics, false), 40);
}

TEST_F(TextLayoutTest, BreakLines)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        std::optional<std::int32_t> maxWidth;
        std::uint8_t flags;
        Lines lines;
    };
    const Case cases[] = {
        {"", 35, 0, {}},
        {"ab<br>cd<br>", std::nullopt, 0, {"ab<br>", "cd<br>"}},
        {"ab<br>cd", 0, 0, {"ab<br>", "cd"}},
        {"a\nb", std::nullopt, 0, {"a\nb"}},
        {"ab<br>cd", std::nullopt, kTextPlain, {"ab<br>cd"}},
        {"abcdef", 35, 0, {"abc", "def"}},
        {"ab", 5, 0, {"", "a", "b"}},  // the first unit of a line is already too wide
        {"ab cd", 35, 0, {"ab", "cd"}},
        {"ab cd", 35, kTextKeepBreakSpace, {"ab ", "cd"}},
        {"abc d", 30, 0, {"abc", "d"}},  // the space itself overflows
        {"abc d", 30, kTextKeepBreakSpace, {"abc ", "d"}},
        {"a b c d", 35, 0, {"a b", "c d"}},  // only the last candidate breaks
        {"ab-cd", 35, 0, {"ab-", "cd"}},
        {"a-bcd", 35, 0, {"a-", "bcd"}},
        {"a<shy>bcd", 35, 0, {"a<shy>b", "cd"}},
        {"a<nbsp>bcd", 35, 0, {"a<nbsp>b", "cd"}},
        {"ab cd", 35, kTextBreakAnywhere, {"ab ", "cd"}},
        {"abc<col=ff>", 30, 0, {"abc<col=ff>"}},
        {"abc<col=ff>d", 30, 0, {"abc<col=ff>", "d"}},
        {"ab<br>cdef", 25, 0, {"ab<br>", "cd", "ef"}},
        // A line begun by a break carries the width of what the break moved onto it.
        {"ab cdef", 35, 0, {"ab", "cde", "f"}},
        {"ab-cdef", 35, 0, {"ab-", "cde", "f"}},
        {"ab cd e", 35, 0, {"ab", "cd", "e"}},
        {"a bcdef", 35, 0, {"a", "bcd", "ef"}},
        {"abcdefgh", 35, 0, {"abc", "def", "gh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Break(c.text, c.maxWidth, c.flags), c.lines);
    }
}

// Two-byte letters, entities and tags of every width, with and without a kerning table: the width
// is what a walk over the full unit scanner gives, and the lines between breaks add up to it.
TEST_F(TextLayoutTest, WidthsAgreeWithTheFullScan)
{
    const char* pieces[] = {"ab", " ", "-", "caf\xC3\xA9", "<col=ff0000>", "</col>", "<lt>", "\xE2\x82\xAC",
                            "<shad>", "AV", "<a\xC3>b>", "\xC0\xBE", "<", "<br>", "\xC2\x80", "\xC3"};
    std::mt19937 rng(76);
    for (const bool kerned : {true, false}) {
        if (!kerned)
            m_metrics.kerning.reset();
        for (int round = 0; round < 300; ++round) {
            std::string text;
            const int n = static_cast<int>(rng() % 30);
            for (int k = 0; k < n; ++k)
                text += pieces[rng() % std::size(pieces)];
            SCOPED_TRACE(text);
            std::int32_t expected = 0;
            std::uint8_t previous = 0;
            for (std::size_t pos = 0; pos < text.size();) {
                const TextUnit unit = TextMarkup::ScanUnitSlow(text, pos, false);
                const bool character = unit.kind == UnitKind::Character || unit.kind == UnitKind::Entity;
                if (character)
                    expected += m_metrics.Advance(unit.code) + m_metrics.Kerning(previous, unit.code);
                previous = character ? unit.code : 0;
                pos += unit.length;
            }
            ASSERT_EQ(TextLayout::GetTextWidth(text, m_metrics, false), expected);
            TextLayout::LineList lines;
            TextLayout::BreakLines(lines, text, m_metrics, std::nullopt, 0);
            std::int32_t sum = 0;
            std::size_t bytes = 0;
            for (const LineRange& line : lines) {
                sum += TextLayout::GetTextWidth(line.View(), m_metrics, false);
                bytes += line.length;
            }
            EXPECT_EQ(bytes, text.size());
            EXPECT_EQ(sum, expected);
        }
    }
}

// Each line carries the width GetTextWidth gives its own bytes, kerned from its first unit, though
// the walk that breaks the lines kerns a line's first unit after what came before it.
TEST_F(TextLayoutTest, LinesCarryTheirOwnWidths)
{
    m_metrics.kerning->rows[' ']['V'] = -3;
    m_metrics.kerning->rows['-']['V'] = -4;
    m_metrics.kerning->rows['c']['V'] = -5;
    m_metrics.kerning->rows['V']['V'] = -6;
    struct Case {
        const char* text;
        std::optional<std::int32_t> maxWidth;
        std::uint8_t flags;
        std::vector<std::pair<std::string, std::int32_t>> lines;
    };
    const Case cases[] = {
        {"ab Vc", 35, 0, {{"ab", 20}, {"Vc", 20}}},                       // kerned after the dropped space
        {"ab Vc", 35, kTextKeepBreakSpace, {{"ab ", 30}, {"Vc", 20}}},
        {"ab-Vc", 35, 0, {{"ab-", 30}, {"Vc", 20}}},                      // kerned after the hyphen
        {"abcV", 25, 0, {{"ab", 20}, {"cV", 15}}},                        // after a wrap, kerned after 'c'
        {"AV<br>Vb", std::nullopt, 0, {{"AV<br>", 18}, {"Vb", 20}}},      // not kerned after the break
        {"abc d", 30, 0, {{"abc", 30}, {"d", 10}}},                       // the overflowing space is dropped
        {"a<col=ff>V V", 15, 0, {{"a<col=ff>", 10}, {"V", 10}, {"V", 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextLayout::LineList lines;
        TextLayout::BreakLines(lines, c.text, m_metrics, c.maxWidth, c.flags);
        std::vector<std::pair<std::string, std::int32_t>> got;
        for (const LineRange& line : lines)
            got.emplace_back(line.View(), line.width);
        EXPECT_EQ(got, c.lines);
    }

    // Random marked-up texts at random widths, under every flag and with and without kerning.
    const char* pieces[] = {"ab", " ", "-", "V", "AV", " V", "-V", "cV", "VV", "caf\xC3\xA9", "<col=ff0000>",
                            "</col>", "<lt>", "\xE2\x82\xAC", "<br>", "<shad>", "\xC0\xA0", "\xC0\xBE", "<",
                            "\xC3", "<nbsp>", "<shy>", "  "};
    const std::uint8_t flagSets[] = {0, kTextKeepBreakSpace, kTextBreakAnywhere, kTextPlain,
                                     kTextPlain | kTextKeepBreakSpace};
    std::mt19937 rng(7613);
    for (const bool kerned : {true, false}) {
        if (!kerned)
            m_metrics.kerning.reset();
        for (int round = 0; round < 400; ++round) {
            std::string text;
            const int n = static_cast<int>(rng() % 24);
            for (int k = 0; k < n; ++k)
                text += pieces[rng() % std::size(pieces)];
            const std::uint8_t flags = flagSets[rng() % std::size(flagSets)];
            const std::optional<std::int32_t> maxWidth =
                rng() % 4 == 0 ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(rng() % 60));
            SCOPED_TRACE(text + " flags " + std::to_string(flags) + " width " + std::to_string(maxWidth.value_or(-1)));
            TextLayout::LineList lines;
            TextLayout::BreakLines(lines, text, m_metrics, maxWidth, flags);
            for (const LineRange& line : lines)
                ASSERT_EQ(line.width, TextLayout::GetTextWidth(line.View(), m_metrics, (flags & kTextPlain) != 0))
                    << line.View();
        }
    }
}

// Tags whose end lies at every place in and beyond the blocks the quick walks read at once, closed
// by '>', left open, or running on through a wider character: a closed tag has no width, an open
// '<' and the bytes after it are characters.
TEST_F(TextLayoutTest, TagsOfEveryLength)
{
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string name(length, 'x');
        struct Case {
            std::string text;
            std::int32_t width;
            std::vector<std::pair<std::string, std::int32_t>> lines;  // at width 15
        };
        const Case cases[] = {
            {"a<" + name + ">b", 20, {{"a<" + name + ">", 10}, {"b", 10}}},
            {"a<" + name + "\xC3\xA9>b", 20, {{"a<" + name + "\xC3\xA9>", 10}, {"b", 10}}},
            {"a<col=" + name + ">b c", 40, {{"a<col=" + name + ">b", 20}, {"c", 10}}},
            {"<" + name, 10 * static_cast<std::int32_t>(length + 1), {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            // Exactly sized, so that a read past the text's end is caught.
            const std::vector<char> bytes(c.text.begin(), c.text.end());
            const std::string_view text(bytes.data(), bytes.size());
            EXPECT_EQ(TextLayout::GetTextWidth(text, m_metrics, false), c.width);
            TextLayout::LineList lines;
            TextLayout::BreakLines(lines, text, m_metrics, std::nullopt, 0);
            ASSERT_EQ(lines.Size(), 1u);
            EXPECT_EQ(lines[0].width, c.width);
            if (c.lines.empty())
                continue;
            TextLayout::LineList wrapped;
            TextLayout::BreakLines(wrapped, text, m_metrics, c.text.find(' ') == std::string::npos ? 15 : 25, 0);
            std::vector<std::pair<std::string, std::int32_t>> got;
            for (const LineRange& line : wrapped)
                got.emplace_back(line.View(), line.width);
            EXPECT_EQ(got, c.lines);
        }
    }
}

TEST_F(TextLayoutTest, LineListKeepsTenLinesInPlace)
{
    std::string text;
    for (int i = 0; i < 25; ++i)
        text += std::to_string(i) + "<br>";
    TextLayout::LineList lines;
    ASSERT_EQ(TextLayout::BreakLines(lines, text.substr(0, text.find("10<br>")), m_metrics, std::nullopt, 0), 10);
    EXPECT_TRUE(lines.IsInline());
    TextLayout::LineList many;
    ASSERT_EQ(TextLayout::BreakLines(many, text, m_metrics, std::nullopt, 0), 25);
    EXPECT_FALSE(many.IsInline());
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(many[static_cast<std::size_t>(i)].View(), std::to_string(i) + "<br>");
}

TEST_F(TextLayoutTest, TruncateWithEllipsis)
{
    struct Case {
        const char* text;
        std::int32_t maxWidth;
        bool force;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 100, false, "abc"},
        {"abc", 100, true, "abc..."},
        {"abcdefghij", 80, false, "abcd..."},
        {"abcdefghij", 35, false, "abcdefghij"},  // not one unit fits before the ellipsis
        {"abcdefghij", -1, false, "abcdefghij"},  // compared unsigned: everything fits
        {"abcdefghij", -1, true, "abcdefghij"},
        {"a<col=ff0000>bcdefghij", 80, false, "a<col=ff0000>bcd..."},
        {"", 10, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kor::String out = "old";
        TextLayout::TruncateWithEllipsis(out, c.text, m_metrics, c.maxWidth, 0, c.force);
        EXPECT_EQ(out, c.expected);
    }
    kor::String self = "abcdefghij";
    TextLayout::TruncateWithEllipsis(self, self, m_metrics, 80, 0, false);
    EXPECT_EQ(self, "abcd...");
    kor::String inner = "abcdefghij";
    TextLayout::TruncateWithEllipsis(inner, std::string_view(inner).substr(2), m_metrics, 70, 0, false);
    EXPECT_EQ(inner, "cde...");
    kor::String fits = "xyabc";
    TextLayout::TruncateWithEllipsis(fits, std::string_view(fits).substr(2), m_metrics, 100, 0, false);
    EXPECT_EQ(fits, "abc");
}

TEST_F(TextLayoutTest, JustifySpacingAndVerticalOffset)
{
    EXPECT_EQ(TextLayout::GetJustifySpacing("a b c", 50, 70, false), 10);
    EXPECT_EQ(TextLayout::GetJustifySpacing("a b c", 50, 45, false), -2);
    EXPECT_EQ(TextLayout::GetJustifySpacing("abc", 30, 70, false), 0);
    EXPECT_EQ(TextLayout::GetJustifySpacing("a<col=f f>b", 20, 60, false), 0);
    EXPECT_EQ(TextLayout::GetJustifySpacing("a<col=f f>b", 20, 60, true), 40);

    struct Case {
        std::int32_t mode;
        bool vector;
        std::int32_t boxHeight;
        std::int32_t lines;
        std::int32_t baseline;
        std::int32_t step;
    };
    const Case cases[] = {
        {0, false, 50, 3, 108, 10}, {1, false, 51, 3, 118, 10}, {1, true, 51, 3, 119, 10},
        {2, false, 50, 3, 128, 10}, {3, false, 50, 3, 113, 15}, {3, false, 51, 1, 128, 10},
        {3, false, 50, 5, 108, 10}, {7, false, 50, 3, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.lines);
        m_metrics.kind = c.vector ? 2 : 0;
        std::int32_t step = 10;
        EXPECT_EQ(TextLayout::GetVerticalOffset(m_metrics, c.mode, step, c.boxHeight, c.lines, 100), c.baseline);
        EXPECT_EQ(step, c.step);
    }
}

TEST_F(TextLayoutTest, CaretPositions)
{
    struct Case {
        const char* text;
        std::int32_t wrap;
        std::int32_t index;
        TextPosition expected;
    };
    const Case cases[] = {
        {"", 0, 3, {0, 8}},
        {"a", 0, 0, {0, 8}},
        {"a", 0, 1, {10, 8}},
        {"abc", 0, 9, {30, 8}},
        {"ab<br>", 0, 6, {0, 20}},  // after a closing break: the empty line below
        {"ab<br>cd", 0, 4, {40, 8}},  // inside a tag: the cut tag measures as characters
        {"ab<br>cd", 0, 7, {10, 20}},
        {"ab cd", 35, 2, {0, 20}},  // the dropped space's index starts the next line
        {"ab cd", 35, 3, {10, 20}},
        {"AV<euro>", 0, 2, {18, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.index));
        const TextPosition p = TextLayout::GetCaretPosition(c.text, c.wrap, c.index, m_metrics, 0, std::nullopt);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
    EXPECT_EQ(TextLayout::GetCaretPosition("ab<br>", 0, 6, m_metrics, 0, 30).y, 38);

    // A malformed byte keeps its place in the prefix and measures as a question mark.
    m_metrics.glyphs['?'].advance = 7;
    EXPECT_EQ(TextLayout::GetCaretPosition("\x80" "bc", 0, 1, m_metrics, 0, std::nullopt).x, 7);
    EXPECT_EQ(TextLayout::GetCaretPosition("a\xE2", 0, 2, m_metrics, 0, std::nullopt).x, 17);
}

TEST_F(TextLayoutTest, CharacterAtPoint)
{
    struct Case {
        const char* text;
        std::int32_t wrap;
        std::int32_t x;
        std::int32_t y;
        std::int32_t index;
    };
    const Case cases[] = {
        {"", 0, 5, 5, 0},
        {"abc", 0, 14, 0, 1},    // left half of b
        {"abc", 0, 15, 0, 2},    // exactly the middle: after
        {"abc", 0, 16, 0, 2},
        {"abc", 0, 22, 0, 3},    // left half of the last character: after it
        {"abc", 0, 500, 0, 3},
        {"abc", 0, -5, 0, 0},
        {"ab<br>cd", 0, 100, 0, 2},  // before the break tag
        {"ab<br>cd", 0, 100, 12, 8},
        {"ab<br>cd", 0, -3, 13, 6},
        {"ab<br>cd", 0, 4, -40, 0},  // above: first line
        {"ab<br>cd", 0, 100, 900, 8},  // below: last line
        {"a<euro>b", 0, 12, 0, 1},   // the entity is passed whole
        {"a<euro>b", 0, 18, 0, 7},
        {"ab cd", 35, 0, 12, 2},     // first character of the wrapped line: the space's index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " x" + std::to_string(c.x) + " y" + std::to_string(c.y));
        EXPECT_EQ(TextLayout::GetCharIndexAt(c.text, c.wrap, c.x, c.y, m_metrics, 0, std::nullopt), c.index);
    }
    // A font without a line height resolves on the first line instead of dividing by zero.
    m_metrics.lineHeight = 0;
    EXPECT_EQ(TextLayout::GetCharIndexAt("ab<br>cd", 0, 100, 30, m_metrics, 0, std::nullopt), 2);
}

TEST_F(TextLayoutTest, CaretAndHitTestAgreeOnRandomPlainTexts)
{
    std::mt19937 rng(4040);
    for (int g = 0; g < 256; ++g)
        m_metrics.glyphs[static_cast<std::size_t>(g)].advance = static_cast<std::uint8_t>(1 + rng() % 15);
    const std::uint8_t flags = kTextPlain | kTextKeepBreakSpace;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k)
            text.push_back(rng() % 5 == 0 ? ' ' : static_cast<char>('a' + rng() % 26));
        const std::int32_t wrap = rng() % 3 == 0 ? 0 : static_cast<std::int32_t>(15 + rng() % 80);
        for (std::int32_t i = 0; i <= n; ++i) {
            SCOPED_TRACE(text + " wrap " + std::to_string(wrap) + " index " + std::to_string(i));
            const TextPosition p = TextLayout::GetCaretPosition(text, wrap, i, m_metrics, flags, std::nullopt);
            ASSERT_EQ(TextLayout::GetCharIndexAt(text, wrap, p.x, p.y, m_metrics, flags, std::nullopt), i);
        }
    }
}

}  // namespace
}  // namespace kor::graphics
