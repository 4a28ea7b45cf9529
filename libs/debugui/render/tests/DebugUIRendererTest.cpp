// The debug UI drawn by the library's OpenGL backend on a real context (Xvfb, llvmpipe): the main
// menu bar appears at the top of the read-back, the rest of the frame stays as it was drawn.
#include "debugui/render/DebugUIRenderer.h"

#include "debugui/DebugUI.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kor {
namespace {

class DebugUIRendererTest : public render::ProgramTestFixture {
protected:
    void TearDown() override
    {
        DebugUI::Destroy();
        render::ProgramTestFixture::TearDown();
    }
    // Clears to red, draws one debug UI frame over it and reads the pixels (bottom row first).
    std::vector<std::uint8_t> DrawFrame(DebugUI& ui, DebugUIRenderer& renderer)
    {
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImDrawData* data = ui.BuildFrame(1.0f / 60.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
        if (data)
            renderer.Render(*m_device->GetContext(), *data);
        glFinish();
        std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static const std::uint8_t* Pixel(const std::vector<std::uint8_t>& pixels, int x, int yFromTop)
    {
        return &pixels[static_cast<std::size_t>(((kHeight - 1 - yFromTop) * kWidth + x) * 4)];
    }
};

TEST_F(DebugUIRendererTest, TheMenuBarIsDrawnAtTheTopOverTheFrame)
{
    ASSERT_TRUE(CreateContext(false));
    DebugUI* ui = DebugUI::Get();
    ASSERT_NE(ui, nullptr);
    DebugUIRenderer renderer;
    ui->SetVisible(true);
    DrawFrame(*ui, renderer);
    ASSERT_TRUE(renderer.IsReady());
    const std::vector<std::uint8_t> pixels = DrawFrame(*ui, renderer);
    const int barHeight = ui->GetMenuBarHeight();
    ASSERT_GT(barHeight, 4);
    ASSERT_LT(barHeight, kHeight);
    // The bar's background beyond its one menu title: the style's dark grey, opaque.
    const ImVec4 bar = ImGui::GetStyle().Colors[ImGuiCol_MenuBarBg];
    const std::uint8_t* inBar = Pixel(pixels, kWidth - 3, barHeight / 2);
    EXPECT_NEAR(inBar[0], bar.x * 255.0f, 3.0f);
    EXPECT_NEAR(inBar[1], bar.y * 255.0f, 3.0f);
    EXPECT_NEAR(inBar[2], bar.z * 255.0f, 3.0f);
    const std::uint8_t* below = Pixel(pixels, kWidth / 2, kHeight - 3);
    EXPECT_EQ(below[0], 255);
    EXPECT_EQ(below[1], 0);

    // Hidden: nothing is drawn over the frame.
    ui->SetVisible(false);
    const std::vector<std::uint8_t> hidden = DrawFrame(*ui, renderer);
    EXPECT_EQ(Pixel(hidden, kWidth - 3, barHeight / 2)[0], 255);
    renderer.Shutdown(m_device->GetContext());
    EXPECT_FALSE(renderer.IsReady());
}

// A backend started on the render thread while the shutdown began (the draw had passed its check)
// is stopped all the same: the shutdown looks at the backend itself, behind that draw.
TEST_F(DebugUIRendererTest, ShutdownStopsABackendStartedBehindTheReadyFlag)
{
    ASSERT_TRUE(CreateContext(false));
    ASSERT_NE(DebugUI::Get(), nullptr);
    DebugUIRenderer renderer;
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init(nullptr));
    ASSERT_FALSE(renderer.IsReady());
    renderer.Shutdown(m_device->GetContext());
    EXPECT_EQ(ImGui::GetIO().BackendRendererUserData, nullptr);
}

}  // namespace
}  // namespace kor
