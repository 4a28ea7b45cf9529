#include "ui/GuiInterfaceCanvas.h"

#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

// The clip a component narrows stays inside the enclosing one and comes back as it was.
TEST(GuiInterfaceCanvasTest, ClipsNarrowAndRestore)
{
    graphics::FakeScalerDisplay display(800, 600);
    graphics::InterfaceOwner owner(display, false);
    GuiInterfaceCanvas canvas(owner);

    owner.SetClipRect(0, 0, 50, 50, true);
    canvas.PushClip(40, 30, 100, 100);
    EXPECT_EQ(owner.GetClipRect().left, 40);
    EXPECT_EQ(owner.GetClipRect().top, 30);
    EXPECT_EQ(owner.GetClipRect().width, 10);
    EXPECT_EQ(owner.GetClipRect().height, 20);
    canvas.PushClip(45, 35, 2, 2);
    EXPECT_EQ(owner.GetClipRect().width, 2);
    canvas.PopClip();
    EXPECT_EQ(owner.GetClipRect().width, 10);
    canvas.PopClip();
    EXPECT_EQ(owner.GetClipRect().left, 0);
    EXPECT_EQ(owner.GetClipRect().width, 50);
    canvas.PopClip();  // unmatched: nothing happens
    EXPECT_EQ(owner.GetClipRect().width, 50);

    // Without a 2-D renderer drawing is a no-op and leaves the clip alone.
    const SpriteTexture texture{nullptr, 16, 16};
    canvas.DrawTiled(0, 0, 100, 100, 0xffffffffu, 0, 0, 1, 1, texture, 16, 16);
    canvas.FillRect(0, 0, 10, 10, 0xffffffffu, 1);
    EXPECT_EQ(owner.GetClipRect().width, 50);
}

}  // namespace
}  // namespace kor::ui
