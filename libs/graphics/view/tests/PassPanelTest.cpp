#include "graphics/view/testing/RecordingKit.h"

#include <gtest/gtest.h>

#if defined(KOR_HAS_IMGUI)
#include <imgui.h>
#endif

#include <string>
#include <vector>

namespace kor::graphics {
namespace {

#if defined(KOR_HAS_IMGUI)

// Drives the pass panel through the debug UI's own frames: a press and a release at a point.
class PassPanel {
public:
    PassPanel()
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~PassPanel() { ImGui::DestroyContext(); }
    PassPanel(const PassPanel&) = delete;
    PassPanel& operator=(const PassPanel&) = delete;

    // One frame with the mouse at pos, pressed or not; records where the checkbox row lies.
    void Frame(ScenePass& pass, ImVec2 pos, bool down)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("Passes");
        m_rowStartX = ImGui::GetCursorScreenPos().x;
        pass.DrawDebugUI();
        m_rowY = ImGui::GetItemRectMin().y;
        m_lastMin = ImGui::GetItemRectMin();
        m_boxSize = ImGui::GetFrameHeight();
        ImGui::End();
        ImGui::EndFrame();
    }
    // Hover first: a new window shows from its second frame on.
    void Click(ScenePass& pass, ImVec2 pos)
    {
        Frame(pass, pos, false);
        Frame(pass, pos, true);
        Frame(pass, pos, false);
    }

    float m_rowStartX = 0;
    float m_rowY = 0;
    ImVec2 m_lastMin;
    float m_boxSize = 0;
};

TEST(PassPanelTest, CheckboxesSwitchThePassAndItsFlags)
{
    std::vector<std::string> log;
    testing::RecordingPass pass(PassType_Geometry, "g", &log);
    PassPanel panel;
    panel.Frame(pass, ImVec2(-1, -1), false);
    panel.Frame(pass, ImVec2(-1, -1), false);
    const float half = panel.m_boxSize / 2;
    panel.Click(pass, ImVec2(panel.m_lastMin.x + half, panel.m_lastMin.y + half));
    EXPECT_TRUE(pass.GetOcclusionBuffer().m_showDepth);
    EXPECT_FALSE(pass.IsEnabled());

    panel.Click(pass, ImVec2(panel.m_rowStartX + half, panel.m_rowY + half));
    EXPECT_TRUE(pass.IsEnabled());
    EXPECT_EQ(pass.GetOcclusionBuffer().GetWidth(), 96u);
    panel.Click(pass, ImVec2(panel.m_rowStartX + half, panel.m_rowY + half));
    EXPECT_FALSE(pass.IsEnabled());
    EXPECT_EQ(pass.GetOcclusionBuffer().GetWidth(), 0u);
}

#endif

}  // namespace
}  // namespace kor::graphics
