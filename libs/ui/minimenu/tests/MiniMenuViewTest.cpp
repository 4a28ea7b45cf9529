/*
 * Checks what the open menu draws by comparing the calls a fake host records with exact
 * rectangles, colours and texts. The tests open the same two-row menu through OpenTwoRows, place
 * the pointer where a hovered row matters, call DrawOpenMenu and then pick the recorded calls by
 * kind. The default look is covered in flat and grouped form, the styled look with and without
 * sprites. The look and the group threshold are set before the menu opens.
 */
#include "ui/minimenu/testing/MenuFixture.h"

#include <gmock/gmock.h>

namespace kor::ui::testing {
namespace {

using namespace menu_actions;

class MiniMenuViewTest : public MenuFixture {
protected:
    // Opens "Walk here" over "Cancel" at (100, 200): the menu is (52, 200, 96, 50), rows at 218 and 234.
    void OpenTwoRows()
    {
        Add("Walk here", "", WalkHere);
        m_menu->Update();
        m_menu->Open(100, 200);
        // The x is 100 - 96 / 2 = 52, and the height is an 18-pixel title plus two 16-pixel rows.
        // ASSERT_EQ returns from the function it stands in, so this helper has to stay void.
        ASSERT_EQ(m_menu->m_menuRect, (std::array<std::int32_t, 4>{52, 200, 96, 50}));
        // Leaves only what the test's own DrawOpenMenu call records, which the counts and indices
        // in the tests rely on.
        m_host.m_drawn.clear();
    }
    std::vector<FakeMenuHost::Drawn> Of(const std::string& kind) const
    {
        // Copies in drawing order, so an index says what was drawn before what, and a result
        // outlives a later clear of m_drawn.
        std::vector<FakeMenuHost::Drawn> out;
        for (const auto& d : m_host.m_drawn)
            if (d.kind == kind)
                out.push_back(d);
        return out;
    }
};

TEST_F(MiniMenuViewTest, DefaultFlatMenu)
{
    OpenTwoRows();
    m_host.MoveTo(60, 236);  // over "Cancel"
    m_menu->DrawOpenMenu();
    const auto fills = Of("fill");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ((std::array<std::int32_t, 5>{fills[0].x, fills[0].y, fills[0].width, fills[0].height,
                                           static_cast<std::int32_t>(fills[0].colour)}),
              (std::array<std::int32_t, 5>{52, 200, 96, 50, static_cast<std::int32_t>(0x5D5447FFu)}));
    // The title bar lies one pixel inside the body: x is 52 + 1 and the width is 96 - 2.
    EXPECT_EQ((std::array<std::int32_t, 4>{fills[1].x, fills[1].y, fills[1].width, fills[1].height}),
              (std::array<std::int32_t, 4>{53, 201, 94, 18}));
    EXPECT_EQ(fills[1].colour, 0x000000FFu);
    const auto outlines = Of("outline");
    ASSERT_EQ(outlines.size(), 1u);
    // One row of body colour stays free below the title bar, which ends at 219, and one above the
    // body's bottom at 250, since 220 + 29 = 249.
    EXPECT_EQ((std::array<std::int32_t, 4>{outlines[0].x, outlines[0].y, outlines[0].width, outlines[0].height}),
              (std::array<std::int32_t, 4>{53, 220, 94, 29}));
    const auto texts = Of("text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "Choose Option");
    EXPECT_EQ(texts[0].colour, 0x5D5447FFu);
    EXPECT_EQ(texts[0].y, 211);
    EXPECT_EQ(texts[1].text, "Walk here");
    EXPECT_EQ(texts[1].y, 218 + 1 + 11);
    EXPECT_EQ(texts[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(texts[2].text, "Cancel");
    EXPECT_EQ(texts[2].colour, 0xFFFF00FFu);
    // The hovered row is the row RowAt finds.
    EXPECT_EQ(m_menu->RowAt(236, 2, 200), 0);
}

TEST_F(MiniMenuViewTest, DefaultGroupedMenuShowsOnlyFrameAndTitle)
{
    // Set before opening: two entries against a threshold of 1 give a grouped menu, with the same
    // rectangle as the flat one.
    m_menu->m_groupThreshold = 1;
    OpenTwoRows();
    ASSERT_TRUE(m_menu->m_grouped);
    m_menu->DrawOpenMenu();
    EXPECT_EQ(Of("fill").size(), 2u);
    EXPECT_EQ(Of("outline").size(), 1u);
    ASSERT_EQ(Of("text").size(), 1u);
    EXPECT_EQ(Of("text")[0].text, "Choose Option");
}

TEST_F(MiniMenuViewTest, StyledWithoutSpritesHighlightsOnlyEnabledRows)
{
    m_menu->CreateView();
    // m_view takes a raw pointer to the view m_styledView holds, so CreateView has to come first.
    m_menu->m_view = m_menu->m_styledView.get();
    m_menu->m_styledView->Style({0x112233, 0, 0x445566, 55, -1, -1, -1, -1, -1, 0xAABBCC, 0xDDEEFF, 7});
    OpenTwoRows();
    m_host.MoveTo(60, 220);  // over "Walk here"
    m_menu->DrawOpenMenu();
    auto fills = Of("fill");
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ((std::array<std::int32_t, 4>{fills[0].x, fills[0].y, fills[0].width, fills[0].height}),
              (std::array<std::int32_t, 4>{52, 200, 96, 18}));
    EXPECT_EQ(fills[0].colour, 0x112233FFu);
    EXPECT_EQ((std::array<std::int32_t, 4>{fills[1].x, fills[1].y, fills[1].width, fills[1].height}),
              (std::array<std::int32_t, 4>{52, 218, 96, 32}));
    EXPECT_EQ(fills[1].colour, 0x112233FFu);
    EXPECT_EQ((std::array<std::int32_t, 4>{fills[2].x, fills[2].y, fills[2].width, fills[2].height}),
              (std::array<std::int32_t, 4>{52, 218, 96, 16}));
    // The 55 passed to Style acts as a transparency: 255 - 55 = 200 = 0xC8 is the alpha. The 0
    // after the menu colour gives 0xFF in the same way.
    EXPECT_EQ(fills[2].colour, 0x445566C8u);
    const auto texts = Of("text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].colour, 0xAABBCCFFu);
    // This look draws entry 0 first, so "Cancel" precedes "Walk here", the reverse of the default
    // look.
    EXPECT_EQ(texts[1].text, "Cancel");
    EXPECT_EQ(texts[1].colour, 0xAABBCCFFu);
    EXPECT_EQ(texts[2].text, "Walk here");
    EXPECT_EQ(texts[2].colour, 0xDDEEFFFFu);
    EXPECT_TRUE(Of("sprite").empty());

    // A disabled row takes no highlight bar and keeps its colour.
    m_menu->m_entries.back()->m_enabled = false;
    m_host.m_drawn.clear();
    m_menu->DrawOpenMenu();
    EXPECT_EQ(Of("fill").size(), 2u);
    EXPECT_EQ(Of("text")[2].colour, 0xAABBCCFFu);
}

TEST_F(MiniMenuViewTest, StyledFrameLiesBelowTheMenu)
{
    m_host.m_loadedSprites = {1, 2, 3, 4, 5};  // 10 x 8 each
    m_menu->CreateView();
    m_menu->m_view = m_menu->m_styledView.get();
    m_menu->m_styledView->Style({0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 7});
    OpenTwoRows();
    m_menu->DrawOpenMenu();
    const auto sprites = Of("sprite");
    ASSERT_EQ(sprites.size(), 8u);  // title middle, two caps, bottom edge, two sides, two corners
    const auto& edge = sprites[3];
    // For a sprite the colour field holds the sprite id, here the third of the five passed to
    // Style.
    EXPECT_EQ(edge.colour, 3u);
    // The bottom edge runs between two 10-pixel corners: x is 52 + 10, the width is 96 - 2 * 10,
    // and y is the menu's bottom, 200 + 50.
    EXPECT_EQ((std::array<std::int32_t, 4>{edge.x, edge.y, edge.width, edge.height}),
              (std::array<std::int32_t, 4>{62, 250, 76, 8}));
    EXPECT_EQ(sprites[6].y + sprites[6].height, 258);
}

}  // namespace
}  // namespace kor::ui::testing
