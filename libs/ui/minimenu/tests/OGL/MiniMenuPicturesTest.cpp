// The open menu's views drawn by the 2-D renderer (Mesa under Xvfb) through the interface canvas, read
// back. Texts are not drawn here (the fake client measures them only): the pictures are the fills and
// outlines of the two looks.
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/OGL/GuiFrameCapture.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/minimenu/testing/MenuFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kor::ui::testing {
namespace {

using render::testing::Picture;

class MiniMenuPicturesTest : public render::GLCachesTestDevice {
protected:
    void SetUp() override
    {
        Open(false);
        m_host.m_font = MenuFontMetrics{0, 6, 2, 5};  // header 6, rows 8
        m_host.m_charWidth = 2;
        m_host.m_screenWidth = kWidth;
        m_host.m_screenHeight = kHeight;
        m_menu.LoadTexts();
        m_menu.AddEntry("Walk here", "", -1, menu_actions::WalkHere, {}, -1, 0, 0, 0, -1, false, false, {}, false, 3);
        m_menu.Update();
        m_menu.Open(32, 4);  // title 26 + 18 wide: (10, 4, 44, 28); rows from y 16
    }

    Picture DrawMenu()
    {
        return graphics::testing::DrawGuiFrame(*m_context, kWidth, kHeight, [&](graphics::InterfaceOwner& owner) {
            GuiInterfaceCanvas canvas(owner);
            m_host.m_canvas = &canvas;
            m_menu.DrawOpenMenu();
            m_host.m_canvas = nullptr;
        });
    }

    static bool Near(const Picture& picture, std::int32_t x, std::int32_t y, std::uint32_t rgb)
    {
        const std::uint8_t* pixel = picture.At(x, y);
        for (int k = 0; k < 3; ++k)
            if (std::abs(pixel[k] - static_cast<int>(rgb >> (16 - 8 * k) & 0xff)) > 1)
                return false;
        return true;
    }

    FakeInterfaceClient m_client;
    RecordingHookRunner m_hooks;
    FakeRecordSource m_records;
    InterfaceManager m_manager{m_client, m_hooks, m_records, nullptr, [] { return std::int64_t{0}; }};
    FakeMenuHost m_host{m_manager};
    MiniMenu m_menu{m_host};
};

TEST_F(MiniMenuPicturesTest, DefaultFlatMenu)
{
    if (!m_window)
        return;
    const Picture picture = DrawMenu();
    EXPECT_TRUE(Near(picture, 5, 20, 0x000000));    // left of the menu
    EXPECT_TRUE(Near(picture, 10, 20, 0x5D5447));   // body edge, outside the outline
    EXPECT_TRUE(Near(picture, 30, 8, 0x000000));    // title bar (11, 5, 42, 12)
    EXPECT_TRUE(Near(picture, 30, 4, 0x5D5447));    // the body's top row above it
    EXPECT_TRUE(Near(picture, 11, 24, 0x000000));   // outline (11, 18, 42, 13), left side
    EXPECT_TRUE(Near(picture, 30, 18, 0x000000));   // its top
    EXPECT_TRUE(Near(picture, 30, 24, 0x5D5447));   // inside it
    EXPECT_TRUE(Near(picture, 55, 20, 0x000000));   // right of the menu
}

TEST_F(MiniMenuPicturesTest, StyledWithoutSpritesHighlightsEnabledRows)
{
    if (!m_window)
        return;
    m_menu.CreateView();
    m_menu.m_view = m_menu.m_styledView.get();
    m_menu.m_styledView->Style({0x204080, 0, 0xC08020, 0, -1, -1, -1, -1, -1, 0xFFFFFF, 0xFFFF00, 7});
    m_menu.Open(32, 4);
    m_host.m_pointerX = 20;
    m_host.m_pointerY = 18;  // the top row (16 to 24)
    Picture picture = DrawMenu();
    EXPECT_TRUE(Near(picture, 30, 8, 0x204080));   // title bar in the menu colour
    EXPECT_TRUE(Near(picture, 30, 20, 0xC08020));  // the hovered row's bar
    EXPECT_TRUE(Near(picture, 30, 28, 0x204080));  // the row below
    EXPECT_TRUE(Near(picture, 5, 20, 0x000000));
    m_menu.m_entries.back()->m_enabled = false;
    picture = DrawMenu();
    EXPECT_TRUE(Near(picture, 30, 20, 0x204080));
}

}  // namespace
}  // namespace kor::ui::testing
