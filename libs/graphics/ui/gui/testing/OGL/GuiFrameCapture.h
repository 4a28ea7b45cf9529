#pragma once

// One frame of the 2-D renderer on a test device (Mesa under Xvfb), read back.
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "hal/render/RenderContext.h"
#include "hal/render/testing/OGL/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kor::graphics::testing {

// A GUI of width x height at one unit a pixel, on a black screen; draw(owner) draws the frame's
// content. The GUI's resources are let go before the picture is handed back.
template <class Draw>
render::testing::Picture DrawGuiFrame(render::RenderContext& context, std::int32_t width, std::int32_t height,
                                      Draw&& draw)
{
    FakeScalerDisplay display(width, height);
    InterfaceOwner owner(display, false);
    TypeTableGuiProgramSource programs(true);
    bool created = false;
    context.WaitIdle([&](render::RenderContext&) { created = owner.CreateGui(programs); });
    EXPECT_TRUE(created);
    GUIManager& gui = *owner.GetGui();
    EXPECT_TRUE(context.BeginFrame(false));
    render::DrawState output;
    output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, width, height, 0.0f, 1.0f});
    gui.PushDrawState(output);
    gui.SetTarget(2, width, height);
    gui.FillRect(0, 0, width, height, 0x000000ff, 1);
    draw(owner);
    gui.PopDrawState();
    context.Flush();
    render::testing::Picture picture;
    context.WaitIdle([&](render::RenderContext&) { picture = render::testing::ReadPicture(width, height); });
    context.EndFrame();
    context.WaitIdle([&](render::RenderContext&) { owner.ReleaseGuiResources(); });
    return picture;
}

}  // namespace kor::graphics::testing
