#include "ui/drawing/RendererTextDrawer.h"

#include "ui/components/LabelDrawing.h"
#include "ui/drawing/RendererLabelFonts.h"

#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/testing/TextFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kor::ui {
namespace {

using graphics::RecordingGuiCanvas;

// Glyph c of the font is a 6 x 7 quad at u = c / 256, advancing 10; lines are 12 high.
graphics::FontMetrics DrawerMetrics()
{
    graphics::FontMetrics m = graphics::fixtures::MakeFixedMetrics(10);
    m.kind = 1;
    m.atlasWidth = 256;
    m.atlasHeight = 1;
    for (std::size_t c = 0; c < 256; ++c) {
        m.glyphs[c] = {6, 7, 10, 1, -2};
        m.glyphRects[c] = {static_cast<std::uint16_t>(c), 0, 1, 1};
    }
    return m;
}

class RendererTextDrawerTest : public ::testing::Test {
protected:
    RendererTextDrawerTest()
    {
        m_font.metrics = kor::MakeShared<graphics::FontMetrics>(DrawerMetrics());
        m_font.sprite = graphics::fixtures::MakeTextSprite(true, 256, 1, {0.0f, 0.0f, 1.0f, 1.0f});
        m_style.fontId = 7;
        m_style.colour = 0xFFFFFF;
        m_style.alpha = 255;
    }

    // The glyph rows drawn, top to bottom, as text.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        std::int32_t top = -1000;
        for (const RecordingGuiCanvas::Entry& e : m_canvas.entries) {
            if (e.call != RecordingGuiCanvas::Call::DrawQuad || e.colour == 0)
                continue;
            if (rows.empty() || e.y0 != top)
                rows.emplace_back();
            top = e.y0;
            rows.back().push_back(static_cast<char>(std::lround(e.s0 * 256.0f)));
        }
        return rows;
    }

    RecordingGuiCanvas m_canvas{800, 600};
    graphics::Font m_font;
    RendererTextDrawer m_drawer{m_canvas, [this](std::int32_t id) { return id == 7 ? &m_font : nullptr; }};
    TextStyle m_style;
};

TEST_F(RendererTextDrawerTest, WrapsByTheBoxAndLimitsByTheStyle)
{
    EXPECT_TRUE(m_drawer.IsFontReady(7));
    EXPECT_FALSE(m_drawer.IsFontReady(8));
    const std::string five = "aaa bbb ccc ddd eee";
    struct Case {
        const char* name;
        std::int32_t height;
        std::optional<std::int32_t> limit;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"no limit: every line, beyond a two-line box", 24, 0, {"aaa", "bbb", "ccc", "ddd", "eee"}},
        {"a limit of 2 of five lines", 100, 2, {"aaa", "b..."}},
        {"a one-line box never wraps (spaces draw no glyph)", 15, 0, {"aaabbbcccdddeee"}},
        {"by the box: two lines", 24, std::nullopt, {"aaa", "b..."}},
    };
    for (const Case& c : cases) {
        m_canvas.entries.clear();
        m_drawer.DrawTextInBox(m_style, five, 0xFFFFFFFF, 0, 100, 50, c.height, c.limit);
        EXPECT_EQ(Rows(), c.rows) << c.name;
    }

    // The colour is the component's times the style's; a font that is not loaded draws nothing.
    m_canvas.entries.clear();
    m_style.colour = 0xFF0000;
    m_drawer.DrawTextInBox(m_style, "a", 0x80FF40FF, 0, 100, 50, 100, 0);
    ASSERT_FALSE(m_canvas.entries.empty());
    EXPECT_EQ(m_canvas.entries.back().colour, 0x800000FFu);
    m_canvas.entries.clear();
    m_style.fontId = 8;
    m_drawer.DrawTextInBox(m_style, "a", 0xFFFFFFFF, 0, 100, 50, 100, 0);
    EXPECT_TRUE(m_canvas.entries.empty());
}

// Widget labels through the label fonts: wrapped by the box and cut with "..." when lines are
// dropped, on one line in a box lower than two lines, justified by widening the spaces; an unloaded
// font draws nothing.
TEST_F(RendererTextDrawerTest, LabelsLayOutAndDrawThroughTheLabelFonts)
{
    RendererLabelFonts fonts(m_canvas, [this](std::int32_t id) { return id == 7 ? &m_font : nullptr; });
    DrawContext context;
    context.fonts = &fonts;
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::uint8_t align;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"wrapped, the last kept line cut", 50, 24, 0, {"aaa", "b..."}},
        {"one line in a low box", 200, 12, 0, {"aaabbbccc"}},
    };
    for (const Case& c : cases) {
        m_canvas.entries.clear();
        m_style.alignHorizontal = c.align;
        DrawLabel(&context, m_style, "aaa bbb ccc", 0, 100, c.width, c.height, 0xFFFFFFFF, 0);
        EXPECT_EQ(Rows(), c.rows) << c.name;
    }
    // Justified in 200: the two spaces take (200 - 110) / 2 each, so "ccc" starts 170 after "aaa".
    m_canvas.entries.clear();
    m_style.alignHorizontal = 3;
    DrawLabel(&context, m_style, "aaa bbb ccc", 0, 100, 200, 12, 0xFFFFFFFF, 0);
    std::vector<std::int32_t> starts;
    for (const RecordingGuiCanvas::Entry& e : m_canvas.entries)
        if (e.call == RecordingGuiCanvas::Call::DrawQuad && e.colour != 0)
            starts.push_back(e.x0);
    ASSERT_EQ(starts.size(), 9u);
    EXPECT_EQ(starts[6] - starts[0], 170);

    m_canvas.entries.clear();
    m_style.fontId = 8;
    DrawLabel(&context, m_style, "aaa", 0, 100, 200, 12, 0xFFFFFFFF, 0);
    EXPECT_TRUE(m_canvas.entries.empty());
}

}  // namespace
}  // namespace kor::ui
