#include "graphics/ui/text/TextRenderer.h"

#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextMarkup.h"
#include "graphics/ui/text/testing/TextFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kor::graphics {
namespace {

using Call = RecordingGuiCanvas::Call;
using Entry = RecordingGuiCanvas::Entry;

// Fixed-advance metrics whose glyph c is 6 x 7 at offset (1, -2) and sits at u = c / 256 of a
// whole-page slot, so a recorded quad names its code.
FontMetrics MakeRendererMetrics(std::uint8_t advance, bool vector)
{
    FontMetrics m = fixtures::MakeFixedMetrics(advance);
    m.kind = vector ? 2 : 1;
    m.atlasWidth = 256;
    m.atlasHeight = 1;
    for (std::size_t c = 0; c < 256; ++c) {
        m.glyphs[c] = {6, 7, advance, 1, -2};
        m.glyphRects[c] = {static_cast<std::uint16_t>(c), 0, 1, 1};
    }
    return m;
}

struct RendererFixture : ::testing::Test {
    RecordingGuiCanvas canvas{800, 600};
    TextRenderer renderer{canvas};
    Font font;
    TextStyle style;

    RendererFixture() { UseFont(MakeRendererMetrics(10, false)); }

    void UseFont(FontMetrics metrics)
    {
        font = Font{};
        font.metrics = kor::MakeShared<FontMetrics>(std::move(metrics));
        font.sprite = fixtures::MakeTextSprite(true, 256, 1, {0.0f, 0.0f, 1.0f, 1.0f});
        style.font = &font;
        style.colour = 0xFFFFFFFF;
    }
    FontMetrics& Metrics() { return const_cast<FontMetrics&>(*font.metrics); }

    static int CodeOf(const Entry& e) { return static_cast<int>(std::lround(e.s0 * 256.0f)); }
    // Glyph and image quads; the shadows that a "br" tag switches on without a shadow colour
    // (colour 0) are left out.
    std::vector<Entry> Quads() const
    {
        std::vector<Entry> out;
        for (const Entry& e : canvas.entries) {
            if (e.call == Call::DrawQuad && e.colour != 0)
                out.push_back(e);
        }
        return out;
    }
    std::string Codes() const
    {
        std::string out;
        for (const Entry& e : Quads())
            out.push_back(static_cast<char>(CodeOf(e)));
        return out;
    }
    std::int32_t Line(std::string_view text, std::int32_t x = 100, std::int32_t baseline = 50,
                      const CharacterOffsets* offsets = nullptr)
    {
        renderer.ResetStyle(style);
        return renderer.DrawTextLine(text, x, baseline, offsets, style);
    }
};

TEST_F(RendererFixture, GlyphsShadowsAndLinesForBothKindsOfFont)
{
    struct Case {
        bool vector;
        std::uint8_t ascent, descent;
        std::int32_t strikeY;  // with baseline 50
    } cases[] = {
        {false, 8, 2, 50 + 2 - 5},
        {true, 8, 2, 50 + 2 - 5},
        {false, 250, 10, 50 + 10 - 2},  // (250 + 10) mod 256 = 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vector);
        UseFont(MakeRendererMetrics(10, c.vector));
        Metrics().ascent = c.ascent;
        Metrics().descent = c.descent;
        style.hasShadow = 1;
        style.shadowColour = 0x11223344;
        canvas.entries.clear();
        EXPECT_EQ(Line("<u><str>a b"), 30);
        const std::int32_t originY = c.vector ? 50 : 50 - 12;
        ASSERT_EQ(canvas.entries.size(), 10u);  // a: shadow, glyph, 2 lines; space: 2 lines; b: the same
        const Entry& shadow = canvas.entries[0];
        const Entry& glyph = canvas.entries[1];
        EXPECT_EQ(shadow.call, Call::DrawQuad);
        EXPECT_EQ(shadow.colour, 0x11223344u);
        EXPECT_EQ(shadow.x0, 100 + 1 + 1);
        EXPECT_EQ(shadow.y0, originY - 2 + 1);
        EXPECT_EQ(glyph.x0, 101);
        EXPECT_EQ(glyph.y0, originY - 2);
        EXPECT_EQ(glyph.x1, 107);
        EXPECT_EQ(glyph.y1, originY + 5);
        EXPECT_EQ(glyph.colour, 0xFFFFFFFFu);
        EXPECT_EQ(glyph.blendMode, 1);
        EXPECT_EQ(glyph.texture, font.sprite->PageTexture().Get());
        EXPECT_EQ(glyph.mask, nullptr);
        EXPECT_EQ(CodeOf(glyph), 'a');
        const Entry& strike = canvas.entries[2];
        const Entry& underline = canvas.entries[3];
        EXPECT_EQ(strike.call, Call::FillRect);
        EXPECT_EQ(strike.y0, c.strikeY);
        EXPECT_EQ(strike.x1, 10);  // width: the advance
        EXPECT_EQ(strike.y1, 1);
        EXPECT_EQ(strike.colour, 0x800000FFu);
        EXPECT_EQ(underline.y0, 51);
        EXPECT_EQ(underline.colour, 0x000000FFu);
        EXPECT_EQ(underline.blendMode, 1);
        // The space draws no glyph but is struck through and underlined.
        EXPECT_EQ(canvas.entries[4].call, Call::FillRect);
        EXPECT_EQ(canvas.entries[4].x0, 110);
        EXPECT_EQ(canvas.entries[5].x0, 110);
    }
}

TEST_F(RendererFixture, TabStopsCountFromTheLineStart)
{
    struct Case {
        std::uint8_t aAdvance, tabAdvance;
        std::int32_t bX;
    } cases[] = {
        {10, 32, 132 + 3},  // a tab leaves the previous code: kerning a-b still applies
        {40, 32, 164 + 3},
        {10, 0, 111 + 3},  // a tab advance of 0 counts as 1
    };
    for (const Case& c : cases) {
        UseFont(MakeRendererMetrics(10, false));
        Metrics().glyphs['a'].advance = c.aAdvance;
        Metrics().glyphs[9].advance = c.tabAdvance;
        Metrics().kerning->rows['a']['b'] = 3;
        canvas.entries.clear();
        Line("a\tb");
        const auto quads = Quads();
        ASSERT_EQ(quads.size(), 2u);
        EXPECT_EQ(quads[1].x0, c.bX + 1) << int(c.aAdvance) << " " << int(c.tabAdvance);
    }
}

TEST_F(RendererFixture, MarkupOnOneLine)
{
    struct Case {
        const char* text;
        const char* codes;
        std::uint8_t flags;
    } cases[] = {
        {"a<b", "a", 0},                    // an open tag hides the rest
        {"a>b", "a>b", 0},                  // a closing sign without a tag is drawn
        {"a<x<lt>b", "a<b", 0},             // a second sign moves the tag's start
        {"<u>a", "<u>a", kTextPlain},       // plain: every character
        {"<nbsp><euro><img=7><>x", "\xA0\x80x", 0},
        {"\xE2\x82\xAC\xE2", "\x80?", 0},
    };
    for (const Case& c : cases) {
        style.flags = c.flags;
        canvas.entries.clear();
        Line(c.text);
        EXPECT_EQ(Codes(), c.codes) << c.text;
    }
    style.flags = 0;

    // "br" resets the style and the line goes on.
    style.colour = 0xFFFFFF80;
    canvas.entries.clear();
    EXPECT_EQ(Line("<col=ff0000><u>a<br>b"), 20);
    auto quads = Quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].colour, 0xFF000080u);
    EXPECT_EQ(quads[1].colour, 0xFFFFFF80u);
    EXPECT_EQ(quads[1].y0, quads[0].y0);
    EXPECT_EQ(quads[1].x0, quads[0].x0 + 10);
    // a, its underline, then b with the shadow "br" switched on (in the base shadow colour 0).
    ASSERT_EQ(canvas.entries.size(), 4u);
    EXPECT_EQ(canvas.entries[1].call, Call::FillRect);
    EXPECT_EQ(canvas.entries[2].colour, 0u);
    EXPECT_EQ(renderer.State().shadowEnabled, 1);

    // Kerning across a tag uses the last drawn character; measuring would not.
    canvas.entries.clear();
    EXPECT_EQ(Line("A<col=ff0000>V"), 18);
    quads = Quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1].x0 - quads[0].x0, 8);
}

TEST_F(RendererFixture, OffsetsMoveDecodedCharactersByIndex)
{
    const CharacterOffset moves[] = {{0, 0}, {0, 0}, {0, 0}, {5, -4}, {1, 1}};
    const CharacterOffsets offsets{moves, 5};
    EXPECT_EQ(Line("<u>abc", 100, 50, &offsets), 30);  // offsets do not move the pen
    const auto quads = Quads();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].x0, 101 + 5);
    EXPECT_EQ(quads[0].y0, 38 - 2 - 4);
    EXPECT_EQ(quads[1].x0, 111 + 1);
    EXPECT_EQ(quads[2].x0, 121);  // past the list's end: no offset
    EXPECT_EQ(quads[2].y0, 36);
    EXPECT_EQ(canvas.entries[1].x0, 105);  // the underline follows its moved character
}


TEST_F(RendererFixture, ZeroOffsetsDrawWhatNoOffsetsDraw)
{
    // Without offsets the runs of single-byte characters are drawn in one pass; a character with an
    // offset takes the per-character path. Offsets of zero must not change a single call: kerning,
    // shadows, lines, justification spaces, tabs, entities, multi-byte characters and NUL (drawn as
    // '?') inside and between runs.
    Metrics().kerning->rows['a']['b'] = 3;
    Metrics().kerning->rows['?']['h'] = -2;
    Metrics().glyphs['c'].advance = 7;
    style.hasShadow = 1;
    style.shadowColour = 0x11223344;
    const std::string text("ab c<u>d\te<col=ff0000>f\xC3\xA9g <str>h\0h<br>ij<lt>k <shad=0000ff>AV", 62);
    const auto draw = [&](const CharacterOffsets* offsets) {
        canvas.entries.clear();
        renderer.ResetStyle(style);
        renderer.State().extraSpaceWidth = 4;
        const std::int32_t advance = renderer.DrawTextLine(text, 100, 50, offsets, style);
        return std::make_pair(advance, canvas.entries);
    };
    const auto [advance, entries] = draw(nullptr);
    const std::vector<CharacterOffset> zeros(text.size());
    const CharacterOffsets offsets{zeros.data(), zeros.size()};
    const auto [movedAdvance, movedEntries] = draw(&offsets);
    EXPECT_EQ(movedAdvance, advance);
    ASSERT_EQ(movedEntries.size(), entries.size());
    EXPECT_GT(entries.size(), 40u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const Entry& a = entries[i];
        const Entry& b = movedEntries[i];
        EXPECT_EQ(a.call, b.call);
        EXPECT_EQ(std::tie(a.x0, a.y0, a.x1, a.y1, a.colour, a.blendMode),
                  std::tie(b.x0, b.y0, b.x1, b.y1, b.colour, b.blendMode));
        EXPECT_EQ(std::tie(a.s0, a.t0, a.s1, a.t1, a.texture), std::tie(b.s0, b.t0, b.s1, b.t1, b.texture));
    }
}
TEST_F(RendererFixture, AlignmentsOfOneLine)
{
    struct Case {
        std::uint8_t align;
        std::int32_t firstX, lastX, result;
    } cases[] = {
        {0, 101, 121, 30}, {1, 86, 106, 30}, {2, 71, 91, 30}, {3, 101, 121 + 20, 30}, {4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        style.horizontalAlign = c.align;
        canvas.entries.clear();
        renderer.ResetStyle(style);
        EXPECT_EQ(renderer.DrawText("a b", 100, 50, 50, nullptr, style), c.result);
        const auto quads = Quads();
        if (c.align == 4) {
            EXPECT_TRUE(quads.empty());
            continue;
        }
        ASSERT_EQ(quads.size(), 2u);
        EXPECT_EQ(quads[0].x0, c.firstX) << int(c.align);
        EXPECT_EQ(quads[1].x0, c.lastX) << int(c.align);
    }
}

TEST_F(RendererFixture, StyledAndWorldText)
{
    // Empty: 0, the style state untouched.
    renderer.State().colour = 0x12345678;
    EXPECT_EQ(renderer.DrawStyledText("", 0, 0, 0, style), 0);
    EXPECT_EQ(renderer.State().colour, 0x12345678);
    EXPECT_EQ(renderer.DrawStyledText("a", 10, 20, 0, style), 10);
    EXPECT_EQ(renderer.State().colour, -1);
    EXPECT_EQ(Quads().back().y0, 20 + 12 - 12 - 2);  // bitmap: baseline top + lineHeight

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float scaleW[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};  // w = 2
    canvas.entries.clear();
    renderer.DrawTextAtWorldPosition(0.5f, -0.5f, 0.0f, identity, scaleW, "a", style);
    ASSERT_EQ(Quads().size(), 1u);
    EXPECT_EQ(Quads()[0].x0, 500 + 1);  // (0.25 + 1) x 0.5 x 800
    EXPECT_EQ(Quads()[0].y0, 225 - 2);  // (-0.25 + 1) x 0.5 x 600, not flipped

    // The second matrix is applied first: a translation in it is scaled by the first.
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    const float halve[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    canvas.entries.clear();
    renderer.DrawTextAtWorldPosition(0.0f, 0.0f, 0.0f, halve, translate, "a", style);
    ASSERT_EQ(Quads().size(), 1u);
    EXPECT_EQ(Quads()[0].x0, 500 + 1);

    for (float w : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e-30f}) {
        scaleW[15] = w;
        canvas.entries.clear();
        renderer.DrawTextAtWorldPosition(1.0f, 1.0f, 0.0f, identity, scaleW, "a", style);
        EXPECT_TRUE(canvas.entries.empty()) << w;
    }
}

TEST_F(RendererFixture, TextInABox)
{
    // Baselines of the drawn rows and each row's codes.
    const auto rows = [&] {
        std::vector<std::pair<std::int32_t, std::string>> out;
        for (const Entry& e : Quads()) {
            const std::int32_t baseline = e.y0 + 2 + 12;
            if (out.empty() || out.back().first != baseline)
                out.push_back({baseline, {}});
            out.back().second.push_back(static_cast<char>(CodeOf(e)));
        }
        return out;
    };

    // Two line steps high: wraps; the colour continues on the wrapped line, "br" ends it.
    canvas.entries.clear();
    renderer.DrawTextInBox("<col=ff0000>aaa bbb<br>c", 0, 100, 50, 40, std::nullopt, style);
    auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (std::pair<std::int32_t, std::string>{108, "aaa"}));
    EXPECT_EQ(r[1], (std::pair<std::int32_t, std::string>{120, "bbb"}));
    EXPECT_EQ(r[2], (std::pair<std::int32_t, std::string>{132, "c"}));
    auto quads = Quads();
    EXPECT_EQ(quads[3].colour, 0xFF0000FFu);
    EXPECT_EQ(quads.back().colour, 0xFFFFFFFFu);

    // Maximum 2 lines of 3: the second gets a forced ellipsis.
    canvas.entries.clear();
    renderer.DrawTextInBox("aaa bbb ccc", 0, 100, 50, 40, 2, style);
    r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].second, "b...");

    // Too low to wrap (15 < 2 x 12 and < 12 + 10): one line by the height, truncated to the width.
    canvas.entries.clear();
    renderer.DrawTextInBox("aaa bbb", 0, 100, 50, 15, std::nullopt, style);
    r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second, "a...");
    canvas.entries.clear();
    renderer.DrawTextInBox("ab<br>cd", 0, 100, 50, 15, std::nullopt, style);
    r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second, "a...");  // lines were dropped: forced, "ab" no longer fits before "..."


    // A line step of 0 draws one line rather than dividing by it.
    style.hasLineSpacing = 1;
    style.lineSpacing = 0;
    canvas.entries.clear();
    renderer.DrawTextInBox("a<br>b", 0, 100, 50, 15, std::nullopt, style);
    EXPECT_EQ(Codes(), "a...");
    style.hasLineSpacing = 0;

    // Justified: only the last line widens, by spaces counted over the whole text.
    style.horizontalAlign = 3;
    canvas.entries.clear();
    renderer.DrawTextInBox("a b<br>c d", 0, 100, 100, 100, std::nullopt, style);
    quads = Quads();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[1].x0, 20 + 1);
    EXPECT_EQ(quads[3].x0, 20 + 35 + 1);  // (100 - 30) / 2 spaces
    // Centred and right-aligned lines, each by its own width.
    style.horizontalAlign = 1;
    canvas.entries.clear();
    renderer.DrawTextInBox("a<br>bbb", 0, 100, 50, 100, std::nullopt, style);
    quads = Quads();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[0].x0, 20 + 1);
    EXPECT_EQ(quads[1].x0, 10 + 1);
    style.horizontalAlign = 2;
    canvas.entries.clear();
    renderer.DrawTextInBox("a", 0, 100, 50, 100, std::nullopt, style);
    EXPECT_EQ(Quads()[0].x0, 40 + 1);
    style.horizontalAlign = 9;
    canvas.entries.clear();
    renderer.DrawTextInBox("a", 0, 100, 50, 100, std::nullopt, style);
    EXPECT_TRUE(canvas.entries.empty());
}

TEST_F(RendererFixture, InlineImagesAndSprites)
{
    InlineImageTable table;
    table.entries.push_back({16, 14, fixtures::MakeTextSprite(true, 30, 20, {0.25f, 0.5f, 0.125f, 0.0625f})});
    table.entries.push_back({16, 14, fixtures::MakeTextSprite(false, 30, 20)});
    ReplaceInlineImageTable(std::move(table));
    const TextSpriteRef provided = fixtures::MakeTextSprite(true, 20, 10, {0.5f, 0.0f, 0.25f, 0.25f}, 3);
    InstallSpriteProvider([&](const std::int32_t& group, const std::int32_t& frame, ProvidedSprite& out) {
        if (group != 4 || frame != 1)
            return false;
        out = {99, 99, provided};
        return true;
    });

    for (const bool vector : {false, true}) {
        UseFont(MakeRendererMetrics(10, vector));
        canvas.entries.clear();
        EXPECT_EQ(Line("a<img=0>b<img=1><img=2><sprite=4,1>c<sprite=4>"), 10 + 16 + 10 + 20 + 10);
        const std::int32_t y0 = vector ? 50 : 38;
        // h = min(8 + 2, 20) = 10 for both images.
        const std::int32_t top = vector ? y0 + ((12 - 10) / 2 - 8) : y0 + (24 - 8 - 10 + 2) / 2;
        ASSERT_EQ(canvas.entries.size(), 5u);
        const Entry& image = canvas.entries[1];
        EXPECT_EQ(image.call, Call::DrawQuad);
        EXPECT_EQ(image.x0, 110);
        EXPECT_EQ(image.y0, top);
        EXPECT_EQ(image.x1, 126);
        EXPECT_EQ(image.y1, top + 14);
        EXPECT_EQ(image.colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(image.s0, 0.25f);
        EXPECT_FLOAT_EQ(image.t1, 0.5625f);
        EXPECT_EQ(image.texture, GetInlineImageTable().entries[0].sprite->PageTexture().Get());
        EXPECT_EQ(canvas.entries[2].x0, 127);  // b right after the image
        const Entry& sprite = canvas.entries[3];
        EXPECT_EQ(sprite.call, Call::DrawImage);
        EXPECT_EQ(sprite.x0, 136 + 3);  // the slot's left margin
        EXPECT_EQ(sprite.y0, top);
        EXPECT_EQ(sprite.x1, 20);  // 20 / 10 x 10, not the provider's width
        EXPECT_EQ(sprite.y1, 10);
        EXPECT_FLOAT_EQ(sprite.s1, 0.75f);
        EXPECT_EQ(sprite.texture, provided->PageTexture().Get());
        EXPECT_EQ(canvas.entries[4].x0, 157);
    }
    InstallSpriteProvider({});
    TextMarkup::ReleaseInlineImages();
}

TEST_F(RendererFixture, NothingWithoutAPageTexture)
{
    font.sprite = fixtures::MakeTextSprite(false, 256, 1);
    font.hasGlyphAtlas = false;
    EXPECT_EQ(Line("abc"), 0);
    EXPECT_FALSE(font.hasGlyphAtlas);
    renderer.DrawTextInBox("abc", 0, 0, 100, 100, std::nullopt, style);
    EXPECT_TRUE(canvas.entries.empty());

    // Placed later: the glyph table is built on the first draw.
    font.sprite = fixtures::MakeTextSprite(true, 256, 1, {0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(Line("b"), 10);
    EXPECT_TRUE(font.hasGlyphAtlas);
    EXPECT_EQ(Codes(), "b");
}

TEST_F(RendererFixture, EditableGlyphRuns)
{
    const std::vector<EditableText::Glyph> glyphs{
        {'a', 0, 0}, {9, 10, 0}, {10, 20, 0}, {'b', 0, 20}, {'c', 10, 20}, {'d', 0, 60}, {'e', 10, 60}};
    EditableText::GlyphRun run;
    run.font = font.metrics.Get();
    run.first = glyphs.data();
    run.end = glyphs.data() + glyphs.size();
    struct Case {
        std::int32_t visibility;
        bool revealLast;
        std::int32_t clip;
        const char* codes;
        EditableText::Position out;
    } cases[] = {
        {0, false, -1, "abcde", {20, 60}},
        {1, false, -1, "******", {20, 60}},  // the tab is masked too
        {1, true, -1, "*****e", {20, 60}},
        {2, true, -1, "******", {20, 60}},
        {0, false, 40, "abc", {0, 60}},  // the first record below the clip line
    };
    for (const Case& c : cases) {
        run.visibility = c.visibility;
        run.revealLast = c.revealLast;
        canvas.entries.clear();
        const EditableText::Position out = renderer.DrawTextRun(run, 100, 200, style, c.clip);
        EXPECT_EQ(Codes(), c.codes) << c.visibility << c.revealLast << c.clip;
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
    }
    // Bitmap origin: y + descent - ascent; glyph b at record (0, 20).
    run.visibility = 0;
    style.hasShadow = 1;
    canvas.entries.clear();
    renderer.DrawTextRun(run, 100, 200, style, -1);
    const auto quads = Quads();
    ASSERT_EQ(quads.size(), 10u);
    EXPECT_EQ(quads[2].x0, 100 + 0 + 1 + 1);  // b's shadow
    EXPECT_EQ(quads[2].y0, 200 + 2 - 8 + 20 - 2 + 1);
    EXPECT_EQ(quads[3].y0, 200 + 2 - 8 + 20 - 2);

    // Vector origin: y + lineHeight - descent of the run's font.
    UseFont(MakeRendererMetrics(10, true));
    FontMetrics runFont = MakeRendererMetrics(10, true);
    runFont.lineHeight = 30;
    run.font = &runFont;
    style.hasShadow = 0;
    canvas.entries.clear();
    renderer.DrawTextRun(run, 100, 200, style, -1);
    EXPECT_EQ(Quads()[0].y0, 200 + 30 - 2 - 2);

    // A record code outside the font's 256 draws nothing.
    const EditableText::Glyph outside[] = {{300, 0, 0}, {-5, 10, 0}};
    run.first = outside;
    run.end = outside + 2;
    canvas.entries.clear();
    renderer.DrawTextRun(run, 100, 200, style, -1);
    EXPECT_TRUE(canvas.entries.empty());

    // No glyphs: the end position, nothing drawn.
    canvas.entries.clear();
    run.end = run.first;
    const EditableText::Position none = renderer.DrawTextRun(run, 0, 0, style, -1);
    EXPECT_EQ(none.x, 0);
    EXPECT_TRUE(canvas.entries.empty());
}

}  // namespace
}  // namespace kor::graphics
