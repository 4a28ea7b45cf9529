/*
 * Checks how editable text places, accepts and finds glyphs, using a font with simple advances so
 * that expected positions can be worked out by hand. The fixture hands one metrics record to the
 * text and keeps its own pointer to it, so a test can change the font under a laid-out text.
 * Inserting lays the text out at once, and the tests read the stored glyph positions, the
 * insertion result or the answers to position queries. A last test makes random edits and compares
 * the positions kept through them with a layout done afresh.
 */
#include "graphics/ui/text/EditableText.h"

#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/TextMarkup.h"
#include "graphics/ui/text/testing/TextFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using Glyph = EditableText::Glyph;

// Every glyph advances 10, '!' 1 and '*' 7; font line height 12; no kerning.
class EditableTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The record stays writable through m_metrics while the text refers to the same object, so
        // a later write to a metric is seen by the text.
        auto metrics = FontDefinition::NewRecord();
        *metrics = fixtures::MakeFixedMetrics(10);
        // The fixture font comes with a kerning pair of -2 for 'A' and 'V', which would shift
        // positions away from plain sums of advances.
        metrics->kerning.reset();
        metrics->glyphs['!'].advance = 1;
        metrics->glyphs['*'].advance = 7;
        m_metrics = metrics;
        m_text.font = metrics;
    }

    std::vector<std::pair<int, int>> Positions() const
    {
        std::vector<std::pair<int, int>> out;
        for (const Glyph& g : m_text.glyphs)
            out.emplace_back(g.x, g.y);
        return out;
    }

    kor::shared_ptr<FontMetrics> m_metrics;
    EditableText m_text;
};

TEST_F(EditableTextTest, LayoutRules)
{
    using P = std::vector<std::pair<int, int>>;
    // One layout setup with the x and y expected for each glyph in order, breaks included.
    struct Case {
        const char* name;
        const char* text;
        std::int32_t alignment, maxLines, maxWidth, wrapMode, visibility;
        P positions;
    };
    // The ten letters and '!' make a line of 101, and half of it rounded down puts the start at
    // -50. A break takes a position of its own at the start of the line it opens, with no advance,
    // so the glyph after it shares that position. Masked text advances 7 for letters and tab
    // alike, yet still breaks. Wrapping at 45 cannot fit "ab cd" (50), and the space before "cd"
    // moves down with the word. Mode 0 wraps between glyphs without regard to words.
    const Case cases[] = {
        {"centre of 101", "aaaaaaaaaa!", 1, 0, 0, 0, 0,
         {{-50, 0}, {-40, 0}, {-30, 0}, {-20, 0}, {-10, 0}, {0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}}},
        {"right", "ab", 2, 0, 0, 0, 0, {{-20, 0}, {-10, 0}}},
        {"leading break", "\nab", 0, 0, 0, 0, 0, {{0, 12}, {0, 12}, {10, 12}}},
        {"break mid", "ab\nc", 0, 0, 0, 0, 0, {{0, 0}, {10, 0}, {0, 12}, {0, 12}}},
        {"masked", "a\tb\nc", 0, 0, 0, 0, 1, {{0, 0}, {7, 0}, {14, 0}, {0, 12}, {0, 12}}},
        {"no wrap with one line", "aaaa", 0, 1, 25, 1, 0, {{0, 0}, {10, 0}, {20, 0}, {30, 0}}},
        {"no wrap without a limit", "aaaa", 0, 0, 25, 0, 0, {{0, 0}, {10, 0}, {20, 0}, {30, 0}}},
        {"word wrap", "ab cd ef", 0, 3, 45, 1, 0,
         {{0, 0}, {10, 0}, {0, 12}, {10, 12}, {20, 12}, {0, 24}, {10, 24}, {20, 24}}},
        {"long word", "abcd", 0, 3, 25, 1, 0, {{0, 0}, {10, 0}, {0, 12}, {10, 12}}},
        {"glyph wrap", "ab cd", 0, 3, 25, 0, 0, {{0, 0}, {10, 0}, {0, 12}, {10, 12}, {0, 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text object is shared by the cases, and glyphs left from the last one would be laid
        // out together with the new ones.
        m_text.glyphs.clear();
        // The settings go in before the insertion, because that call computes the positions
        // compared below.
        m_text.alignment = c.alignment;
        m_text.maxLines = static_cast<std::uint8_t>(c.maxLines);
        m_text.maxWidth = c.maxWidth;
        m_text.wrapMode = c.wrapMode;
        m_text.visibility = c.visibility;
        m_text.InsertTextUnfiltered(c.text, 0, 0);
        EXPECT_EQ(Positions(), c.positions);
    }

    // A tab in a font whose tab advance is 0 takes three spaces.
    m_metrics->glyphs['\t'].advance = 0;
    // A fresh object drops the wrap width of 25 left by the last case, which would push 'b' off
    // the first line. The font has to be set again.
    m_text = EditableText{};
    m_text.font = m_metrics;
    m_text.InsertTextUnfiltered("\tb", 0, 0);
    EXPECT_EQ(m_text.glyphs[1].x, 30);
}

TEST_F(EditableTextTest, InsertLimitsAndFilters)
{
    const auto noDigits = [](std::int32_t code) { return code < '0' || code > '9'; };
    // Without the stop flag, refused characters are skipped and counted: a, b and c go in, so the
    // position is 3, and the two digits give 2 rejections.
    auto r = m_text.InsertText("ab1c2", 0, noDigits, false, 0);
    EXPECT_EQ(r.position, 3u);
    EXPECT_EQ(r.rejected, 2);
    EXPECT_FALSE(r.limited);
    // With the stop flag, the first refused character ends the insertion: 'x' goes in at 1, '1'
    // stops it, and 'y' is left out, which gives "axbc".
    r = m_text.InsertText("x1y", 1, noDigits, true, 0);
    EXPECT_EQ(r.position, 2u);
    EXPECT_TRUE(r.limited);
    EXPECT_EQ(r.rejected, 1);
    kor::String text;
    TextMarkup::EncodeUtf8(text, m_text.glyphs.data(), m_text.glyphs.data() + m_text.glyphs.size());
    EXPECT_EQ(text, "axbc");

    // Four glyphs are present and the limit is 6, so two of the four new letters fit.
    r = m_text.InsertText("defg", 4, noDigits, false, 6);
    EXPECT_EQ(m_text.glyphs.size(), 6u);
    r = m_text.InsertCodePoint('z', 0, noDigits, 6);
    EXPECT_TRUE(r.limited);
    EXPECT_EQ(m_text.glyphs.size(), 6u);
    // A limit of 0 means no limit, so the full text of six is no obstacle here and the filter
    // alone refuses the digit.
    r = m_text.InsertCodePoint('5', 0, noDigits, 0);
    EXPECT_EQ(r.rejected, 1);
    // The euro sign is stored as the single code 128 rather than its code point, and the returned
    // position is the one after the new glyph.
    r = m_text.InsertCodePoint(0x20AC, 1, noDigits, 0);
    EXPECT_EQ(r.position, 2u);
    EXPECT_EQ(m_text.glyphs[1].code, 128);

    // A cut-off two-byte sequence at the end is a question mark.
    EditableText cut;
    cut.font = m_metrics;
    cut.InsertTextUnfiltered("a\xC3", 0, 0);
    ASSERT_EQ(cut.glyphs.size(), 2u);
    EXPECT_EQ(cut.glyphs[1].code, '?');
    TextMarkup::EncodeUtf8(text, cut.glyphs.data(), cut.glyphs.data() + 2);
    EXPECT_EQ(text, "a?");
    // A three-byte sequence, a two-byte one and a plain letter must come back as the same bytes
    // after being held as one code per glyph.
    const std::string mixed = "\xE2\x82\xAC\xC3\xA9z";
    cut.glyphs.clear();
    cut.InsertTextUnfiltered(mixed, 0, 0);
    TextMarkup::EncodeUtf8(text, cut.glyphs.data(), cut.glyphs.data() + cut.glyphs.size());
    EXPECT_EQ(text, mixed);

    // Two lines at most: the excess is taken back out.
    EditableText lines;
    lines.font = m_metrics;
    lines.maxLines = 2;
    lines.maxWidth = 30;
    // Three glyphs of 10 fill a width of 30, so two lines hold six, and 'g' would open a third.
    r = lines.InsertTextUnfiltered("abcdefgh", 0, 0);
    EXPECT_TRUE(r.limited);
    EXPECT_EQ(r.position, 6u);
    EXPECT_EQ(lines.GetLineCount(), 2);
    // The filter accepts everything and the glyph limit is off, which leaves the line limit as the
    // reason for the refusal.
    r = lines.InsertCodePoint('q', 6, [](std::int32_t) { return true; }, 0);
    EXPECT_TRUE(r.limited);
    EXPECT_EQ(r.position, 6u);
    EXPECT_EQ(lines.glyphs.size(), 6u);
}

TEST_F(EditableTextTest, HitTestMovesAndWidth)
{
    m_text.InsertTextUnfiltered("abc\ndef", 0, 0);
    struct Hit {
        std::int32_t x, y;
        std::size_t index;
    };
    // The break is glyph 3, so a point right of "abc" gives 3, the place before the break. A point
    // above the first line or below the last gives the end, 7.
    const Hit hits[] = {{15, 3, 1}, {25, 3, 2}, {35, 3, 3}, {-5, 3, 0}, {5, 14, 4},
                        {25, 14, 6}, {100, 14, 7}, {5, -20, 7}, {5, 200, 7}};
    for (const Hit& h : hits) {
        SCOPED_TRACE(std::to_string(h.x) + "," + std::to_string(h.y));
        EXPECT_EQ(m_text.HitTest(h.x, h.y), h.index);
    }
    // Moving between lines keeps the x: 'c' and 'f' both stand at 20, so 2 goes to 6 and back.
    EXPECT_EQ(m_text.MoveLines(2, 1), 6u);
    EXPECT_EQ(m_text.MoveLines(6, 1), 7u);   // down from the last line: the end
    EXPECT_EQ(m_text.MoveLines(2, -1), 0u);  // up from the first line: the start
    EXPECT_EQ(m_text.MoveLines(6, -1), 2u);
    // An index past the end of the text gives 0.
    EXPECT_EQ(m_text.MoveLines(9, 1), 0u);
    EXPECT_EQ(m_text.GetWidth(), 30);
    EXPECT_EQ(m_text.GetLineCount(), 2);

    m_text.glyphs.clear();
    m_text.InsertTextUnfiltered("ab\ndefg", 0, 0);
    EXPECT_EQ(m_text.GetWidth(), 40);
    m_text.maxLines = 2;
    m_text.maxWidth = 50;
    // The x lies outside the width of 50, so the end is returned rather than index 2, the end of
    // the first line.
    EXPECT_EQ(m_text.HitTest(51, 0), m_text.glyphs.size());

    // The end is the last glyph's stored x plus its advance: 'b' stands at 10, and masked it adds
    // 7, revealed its own 10.
    const EditableText::GlyphRun run{m_metrics.Get(), 1, m_text.glyphs.data(), m_text.glyphs.data() + 2, false};
    EXPECT_EQ(EditableText::GetEndPosition(run).x, 17);
    EditableText::GlyphRun revealed = run;
    revealed.revealLast = true;
    EXPECT_EQ(EditableText::GetEndPosition(revealed).x, 20);
    const EditableText::GlyphRun toBreak{m_metrics.Get(), 0, m_text.glyphs.data(), m_text.glyphs.data() + 3, false};
    EXPECT_EQ(EditableText::GetEndPosition(toBreak).x, 0);
    EXPECT_EQ(EditableText::GetEndPosition({m_metrics.Get(), 0, nullptr, nullptr, false}).x, 0);

    // A font without a line height: the line count does not divide by zero.
    m_metrics->lineHeight = 0;
    EXPECT_EQ(m_text.GetLineCount(), 1);
    // The text's own line height takes the place of the font's 0, so the second line at y 12 is
    // counted again.
    m_text.lineHeight = 12;
    EXPECT_EQ(m_text.GetLineCount(), 2);
}

TEST_F(EditableTextTest, IncrementalEditsEqualAFullRelayout)
{
    // The fixed seed repeats the same edits on each run, so a reported round and operation can be
    // reached again.
    std::mt19937 rng(112);
    // The space stands twice to make word breaks more frequent; the draw below leaves out the
    // terminating null.
    const char alphabet[] = "abcdefg  \n!";
    for (int round = 0; round < 60; ++round) {
        EditableText t;
        t.font = m_metrics;
        t.alignment = static_cast<std::int32_t>(rng() % 2);
        // Either no limit or 2 to 5 lines; a limit of one line would turn wrapping off.
        t.maxLines = static_cast<std::uint8_t>(rng() % 2 == 0 ? 0 : 2 + rng() % 4);
        t.maxWidth = static_cast<std::int32_t>(40 + rng() % 60);
        t.wrapMode = static_cast<std::int32_t>(rng() % 2);
        const std::size_t maxGlyphs = rng() % 2 == 0 ? 0 : 10 + rng() % 30;
        std::string lastOp;
        for (int op = 0; op < 40; ++op) {
            const std::size_t n = t.glyphs.size();
            const std::int32_t linesBefore = t.GetLineCount();
            bool inserted = false;
            if (rng() % 3 == 0 && n > 0) {
                // Both ends run from 0 to n and are not sorted, so deletions also get reversed and
                // empty ranges.
                const std::size_t a = rng() % (n + 1);
                const std::size_t b = rng() % (n + 1);
                lastOp = "delete " + std::to_string(a) + " " + std::to_string(b);
                t.DeleteRange(a, b);
            } else {
                std::string s;
                for (int k = static_cast<int>(1 + rng() % 6); k > 0; --k)
                    s.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
                const std::size_t at = rng() % (n + 1);
                lastOp = "insert '" + s + "' at " + std::to_string(at);
                t.InsertTextUnfiltered(s, at, maxGlyphs);
                inserted = true;
            }
            SCOPED_TRACE("round " + std::to_string(round) + " op " + std::to_string(op));
            // The copy takes the settings and glyphs, then lays out the whole range, so positions
            // left stale by an edit show up as a difference.
            EditableText full;
            full.font = t.font;
            full.alignment = t.alignment;
            full.maxLines = t.maxLines;
            full.maxWidth = t.maxWidth;
            full.wrapMode = t.wrapMode;
            full.glyphs = t.glyphs;
            full.Relayout(0, full.glyphs.size());
            for (std::size_t i = 0; i < t.glyphs.size(); ++i) {
                if (t.glyphs[i].x != full.glyphs[i].x || t.glyphs[i].y != full.glyphs[i].y) {
                    std::string dump = "align " + std::to_string(t.alignment) + " lines " + std::to_string(t.maxLines) + " width " + std::to_string(t.maxWidth) + " wrap " + std::to_string(t.wrapMode) + "\n";
                    for (std::size_t k = 0; k < t.glyphs.size(); ++k)
                        dump += std::to_string(k) + " '" + (t.glyphs[k].code == 10 ? std::string("NL") : std::string(1, char(t.glyphs[k].code))) + "' " + std::to_string(t.glyphs[k].x) + "," + std::to_string(t.glyphs[k].y) + " vs " + std::to_string(full.glyphs[k].x) + "," + std::to_string(full.glyphs[k].y) + "\n";
                    ADD_FAILURE() << dump << "last op: " << lastOp;
                    return;
                }
                ASSERT_EQ(t.glyphs[i].x, full.glyphs[i].x) << i;
                ASSERT_EQ(t.glyphs[i].y, full.glyphs[i].y) << i;
            }
            if (maxGlyphs != 0) {
                ASSERT_LE(t.glyphs.size(), maxGlyphs);
            }
            // Insertions keep the line limit (deleting a space may join words into more lines).
            if (t.maxLines != 0 && inserted) {
                // An earlier deletion may have left the text above its limit. With a limit of 2
                // and 3 lines before the insertion, 3 are still accepted, but not 4.
                ASSERT_LE(t.GetLineCount(), std::max<std::int32_t>(t.maxLines, linesBefore)) << lastOp;
            }
        }
    }
}

}  // namespace
}  // namespace kor::graphics
