/*
 * Exercises a list of text labels placed at world points: how it stores them, when it drops them
 * and where it draws them. Labels go in through Add, Draw passes them through a text renderer to a
 * recording canvas of 800 by 600, and the tests judge the recorded quads or walk the list itself.
 * The frame given to Draw looks up its font and world through callbacks that read the fixture's
 * flags, so a test can take either away between draws by flipping a flag.
 */
#include "sk2client/services/WorldTextList.h"

#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextRenderer.h"
#include "graphics/ui/text/testing/TextFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using graphics::RecordingGuiCanvas;

// The one id the fixture's font lookup answers; any other, such as -1, gets null.
constexpr std::int32_t kLabelFont = 3;
// A point straight ahead maps to the view's centre; its projection keeps z as w.
WorldMatrices AheadView()
{
    WorldMatrices m;
    m.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Points multiply as row vectors: the third row moves z into w and the zero last row adds
    // nothing, so (1, -2, 4) becomes (1, -2, 0, 4).
    m.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    return m;
}

class WorldTextListTest : public ::testing::Test {
protected:
    WorldTextListTest()
    {
        graphics::FontMetrics metrics = graphics::fixtures::MakeFixedMetrics(10);
        metrics.kind = 1;
        metrics.atlasWidth = 256;
        metrics.atlasHeight = 1;
        for (std::size_t c = 0; c < 256; ++c) {
            // The 10 is the advance that sets a text's width; 1 and -2 shift the quad from the pen
            // position.
            metrics.glyphs[c] = {6, 7, 10, 1, -2};
            metrics.glyphRects[c] = {static_cast<std::uint16_t>(c), 0, 1, 1};
        }
        m_font.metrics = MakeShared<graphics::FontMetrics>(std::move(metrics));
        m_font.sprite = graphics::fixtures::MakeTextSprite(true, 256, 1, {0.0f, 0.0f, 1.0f, 1.0f});
        m_frame.fontId = kLabelFont;
        // Evaluated at each call, so a flag changed after construction still counts.
        m_frame.font = [this](std::int32_t id) { return id == kLabelFont && m_fontLoaded ? &m_font : nullptr; };
        m_frame.world = [this] { return m_hasWorld ? &m_world : nullptr; };
    }
    static WorldText Label(std::string text, float x, float z, std::uint32_t colour = 0xFF8000FF, std::uint32_t expiry = 100)
    {
        WorldText label;
        label.text = std::move(text);
        label.x = x;
        label.z = z;
        label.colour = colour;
        label.expiryTick = expiry;
        return label;
    }
    // The glyph quads drawn (shadows left out), by colour.
    std::vector<RecordingGuiCanvas::Entry> Glyphs(std::uint32_t colour) const
    {
        // The match is on the exact colour, so asking for 0x000000FF returns the shadows of opaque
        // labels instead.
        std::vector<RecordingGuiCanvas::Entry> out;
        for (const RecordingGuiCanvas::Entry& e : m_canvas.entries)
            if (e.call == RecordingGuiCanvas::Call::DrawQuad && e.colour == colour)
                out.push_back(e);
        return out;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        m_list.ForEach([&](const WorldText& label) { texts.push_back(label.text); });
        return texts;
    }

    RecordingGuiCanvas m_canvas{800, 600};
    // Built from m_canvas, which must therefore stay declared above it.
    graphics::TextRenderer m_renderer{m_canvas};
    graphics::Font m_font;
    bool m_fontLoaded = true;
    WorldMatrices m_world = AheadView();
    bool m_hasWorld = true;
    WorldTextFrame m_frame;
    WorldTextList m_list;
};

TEST_F(WorldTextListTest, SixtyLabelsTakeTheInlineNodesFirstAndGiveEveryNodeBack)
{
    // Each label gets its own opaque colour and expiry tick; the leading 01 keeps even label 0
    // apart from the black shadows.
    for (int i = 0; i < 60; ++i)
        m_list.Add(Label("L" + std::to_string(i), 0.0f, 1.0f, 0x010000FF + static_cast<std::uint32_t>(i << 8),
                         static_cast<std::uint32_t>(i)));
    EXPECT_EQ(m_list.Size(), 60u);
    EXPECT_EQ(m_list.HeapNodes(), 10u);
    m_list.Draw(m_renderer, m_frame);
    // Oldest first: the first glyph drawn in each label's colour comes in arrival order.
    std::vector<std::uint32_t> order;
    // Shadows are skipped and a label's neighbouring glyphs count once; labels drawn interleaved
    // would push the count past 60.
    for (const RecordingGuiCanvas::Entry& e : m_canvas.entries)
        if (e.call == RecordingGuiCanvas::Call::DrawQuad && (e.colour & 0xFF) == 0xFF && e.colour != 0xFF &&
            (order.empty() || order.back() != e.colour))
            order.push_back(e.colour);
    ASSERT_EQ(order.size(), 60u);
    for (std::uint32_t i = 0; i < 60; ++i)
        EXPECT_EQ(order[i], 0x010000FFu + (i << 8));

    // Expiry removes those below the tick: the heap nodes go first when they expire first.
    m_list.Expire(55);
    // Labels 55 to 59 stay: one whose tick equals the given tick is not yet expired.
    EXPECT_EQ(m_list.Size(), 5u);
    // Labels 50 to 59 had the heap nodes, and 50 to 54 have given theirs back.
    EXPECT_EQ(m_list.HeapNodes(), 5u);
    m_list.Expire(1000);
    EXPECT_EQ(m_list.Size(), 0u);
    EXPECT_EQ(m_list.HeapNodes(), 0u);
    // The inline nodes are all free again: fifty more fit without the heap.
    for (int i = 0; i < 50; ++i)
        m_list.Add(Label("again", 0.0f, 1.0f));
    EXPECT_EQ(m_list.HeapNodes(), 0u);
}

TEST_F(WorldTextListTest, AServerCannotGrowTheListWithoutBound)
{
    for (std::size_t i = 0; i < WorldTextList::kMaxLabels + 20; ++i)
        m_list.Add(Label(std::to_string(i), 0.0f, 1.0f));
    EXPECT_EQ(m_list.Size(), WorldTextList::kMaxLabels);
    // A full list drops its oldest label for a new one, so "0" to "19" are gone.
    EXPECT_EQ(Texts().front(), "20");
    EXPECT_EQ(Texts().back(), std::to_string(WorldTextList::kMaxLabels + 19));
}

TEST_F(WorldTextListTest, StateChangesEmptyTheListAndMissingPiecesDrawNothing)
{
    m_list.Add(Label("a", 0.0f, 1.0f));
    // A change to the same state keeps the labels; 30 to 10 at the end empties them.
    m_list.OnMainStateChanged(30, 30);
    EXPECT_EQ(m_list.Size(), 1u);
    struct Row {
        const char* what;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"defaults not loaded", [this] { m_frame.fontId = -1; }},
        {"font still loading", [this] { m_fontLoaded = false; }},
        {"no world", [this] { m_hasWorld = false; }},
        {"behind the camera", [this] { m_list.Clear(), m_list.Add(Label("a", 0.0f, -1.0f)); }},
        {"in the camera's plane", [this] { m_list.Clear(), m_list.Add(Label("a", 0.0f, 0.0f)); }},
        {"empty text", [this] { m_list.Clear(), m_list.Add(Label("", 0.0f, 1.0f)); }},
    };
    // The first three rows need the drawable "a" still in the list, so the rows that replace it
    // come after them.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        m_canvas.entries.clear();
        m_list.Draw(m_renderer, m_frame);
        EXPECT_TRUE(m_canvas.entries.empty());
        // A label that can't be drawn is skipped, not removed.
        EXPECT_EQ(m_list.Size(), 1u);
        // Restores only the frame; the list keeps the last row's empty label, which adds no glyphs
        // to the check below.
        m_frame.fontId = kLabelFont, m_fontLoaded = true, m_hasWorld = true;
    }
    // Far out to the side is still handed to the renderer.
    m_list.Add(Label("far", 50.0f, 1.0f, 0x00FF00FF));
    m_canvas.entries.clear();
    m_list.Draw(m_renderer, m_frame);
    // The point lands at (50 + 1) x 400 = 20400, far beyond the 800 wide canvas, yet all three
    // glyphs are recorded.
    EXPECT_EQ(Glyphs(0x00FF00FF).size(), 3u);
    m_list.OnMainStateChanged(30, 10);
    EXPECT_EQ(m_list.Size(), 0u);
}

TEST_F(WorldTextListTest, ALabelIsCentredOnItsProjectedPointWithAShadow)
{
    // x / w = 0.25 and y / w = -0.5 (not flipped): (0.25 + 1) x 400 = 500, (-0.5 + 1) x 300 = 150.
    WorldText label = Label("abcd", 1.0f, 4.0f, 0x20C040FF);
    label.y = -2.0f;
    m_list.Add(label);
    m_list.Draw(m_renderer, m_frame);
    const auto glyphs = Glyphs(0x20C040FF);
    ASSERT_EQ(glyphs.size(), 4u);
    // Four glyphs of 10: the text starts 20 to the left; glyph offset 1.
    EXPECT_EQ(glyphs[0].x0, 500 - 20 + 1);
    // Only x is centred: the text's y is the projected point itself, and the glyph offset of -2
    // gives 148.
    EXPECT_EQ(glyphs[0].y0, 150 - 2);
    // The shadow: the label's alpha over black, one pixel down and right.
    const auto shadows = Glyphs(0x000000FF);
    ASSERT_EQ(shadows.size(), 4u);
    EXPECT_EQ(shadows[0].x0, glyphs[0].x0 + 1);
    EXPECT_EQ(shadows[0].y0, glyphs[0].y0 + 1);
}

}  // namespace
}  // namespace kor::game
