// The colour pickers drawn by the 2-D renderer on the real renderer (Mesa under Xvfb) through the
// interface canvas, read back and compared with the colour table.
#include "core/math/Colour.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/OGL/GuiFrameCapture.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/components/ColourPickers.h"
#include "ui/components/DrawContext.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kor::ui {
namespace {

using render::testing::Picture;

class ColourPickerPixelsTest : public render::GLCachesTestDevice {
protected:
    // One frame with component drawn at (x, y), read back.
    Picture DrawOne(Component& component, std::int32_t x, std::int32_t y)
    {
        return graphics::testing::DrawGuiFrame(*m_context, kWidth, kHeight, [&](graphics::InterfaceOwner& owner) {
            GuiInterfaceCanvas canvas(owner);
            DrawContext context;
            context.canvas = &canvas;
            component.Draw(&context, x, y, 0.0f);
        });
    }

    static bool Near(const std::uint8_t* pixel, std::uint32_t rgb)
    {
        for (int k = 0; k < 3; ++k) {
            const int want = static_cast<int>(rgb >> (16 - 8 * k) & 0xff);
            if (std::abs(pixel[k] - want) > 1)
                return false;
        }
        return true;
    }
};

// A bar 64 high: 64 bands, hue 63 in the top row, each band one row once the next covers its overlap.
// The window is 48 rows: the bar is read in two frames, at y = 0 and at y = -16.
TEST_F(ColourPickerPixelsTest, HueBar)
{
    if (!m_window)
        return;
    const std::uint32_t* table = math::BuildColourPaletteHsv();
    HueBar bar(nullptr);
    bar.m_width = 8;
    bar.m_height = 64;
    for (std::int32_t shift : {0, 16}) {
        const Picture picture = DrawOne(bar, 4, -shift);
        for (std::int32_t row = 0; row < kHeight; ++row) {
            const std::uint32_t hue = static_cast<std::uint32_t>(63 - (row + shift));
            EXPECT_TRUE(Near(picture.At(6, row), table[hue << 10 | 0x3ff])) << "row " << row + shift;
        }
        EXPECT_TRUE(Near(picture.At(2, 10), 0));   // left of the bar
        EXPECT_TRUE(Near(picture.At(12, 10), 0));  // right of it
    }
}

// A grid 64 wide and 48 high with m_colour 0x41 shows hue 1: lightness grows to the right in
// half-unit steps (two lightness values a pixel, the higher drawn first and covered), saturation 7
// on top in bands of 6 rows.
TEST_F(ColourPickerPixelsTest, ShadeGrid)
{
    if (!m_window)
        return;
    const std::uint32_t* table = math::BuildColourPaletteHsv();
    ShadeGrid grid(nullptr);
    grid.m_width = 64;
    grid.m_height = 48;
    grid.m_colour = 0x41;
    const Picture picture = DrawOne(grid, 0, 0);
    for (std::int32_t s = 0; s < 8; ++s) {
        const std::int32_t row = (7 - s) * 6 + 3;
        for (std::int32_t column : {0, 17, 40, 63}) {
            const std::uint32_t lightness = static_cast<std::uint32_t>(column * 2);
            EXPECT_TRUE(Near(picture.At(column, row), table[1u << 10 | static_cast<std::uint32_t>(s) << 7 | lightness]))
                << "saturation " << s << " column " << column;
        }
    }
}

}  // namespace
}  // namespace kor::ui
