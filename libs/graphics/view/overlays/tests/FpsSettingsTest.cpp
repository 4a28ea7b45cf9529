/*
 * Checks the adjustable settings of the FPS panel and, when ImGui is built in, its debug section.
 * The panel reads a fake frame rate source through a callback, so the tests look at the fake's
 * fields to see which settings and resets were passed on. The ImGui test drives real frames with a
 * simulated mouse.
 */
#include "graphics/view/overlays/FpsCounterOverlay.h"
#include "graphics/view/overlays/OverlayManager.h"
#include "graphics/view/overlays/testing/RecordingOverlayRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#if KOR_OVERLAYS_HAVE_IMGUI
#include <imgui.h>
#endif

namespace kor::graphics {
namespace {

// The rates are fixed because these tests never look at them. What matters is the writable state:
// the two settings and the number of resets received from the panel.
class SettingsFrameRates final : public FrameRateSource {
public:
    float GetSmoothedFps() const override { return 50.0f; }
    std::uint32_t GetMeanFps() const override { return 0; }
    std::uint32_t GetBestFps() const override { return 0; }
    std::uint32_t GetWorstFps() const override { return 0; }
    std::uint64_t GetLastFrameNs() const override { return 0; }
    std::uint32_t GetSampleCount() const override { return samples; }
    void SetSampleCount(std::uint32_t count) override { samples = count; }
    std::uint32_t GetMeanSampleTimeMs() const override { return meanMs; }
    void SetMeanSampleTimeMs(std::uint32_t ms) override { meanMs = ms; }
    void Reset() override { ++resets; }

    std::uint32_t samples = 15, meanMs = 5000;
    int resets = 0;
};

TEST(FpsSettingsTest, DelaysOutsideTheRangeAreClampedAndSettingsReachTheHistory)
{
    RecordingOverlayRenderer renderer;
    OverlayManager manager(renderer, 10);
    SettingsFrameRates rates;
    auto panel = kor::MakeShared<FpsCounterOverlay>(manager, "Main", false, [&rates] { return &rates; });
    // NaN fails every ordered comparison, so a clamp built from plain comparisons can let it
    // through. It has to end up as 0, just like a negative delay.
    for (const float bad : {-3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        panel->SetUpdateDelaySeconds(bad);
        EXPECT_EQ(panel->GetUpdateDelaySeconds(), 0.0f);
    }
    panel->SetUpdateDelaySeconds(std::numeric_limits<float>::infinity());
    // Just a lower bound is checked, so the delay may be capped at some large number or stay
    // infinite.
    EXPECT_GT(panel->GetUpdateDelaySeconds(), 1e9f);
    panel->SetSampleCount(30);
    panel->SetMeanSampleTimeMs(1000);
    EXPECT_EQ(rates.samples, 30u);
    EXPECT_EQ(rates.meanMs, 1000u);
}

#if KOR_OVERLAYS_HAVE_IMGUI

TEST(FpsSettingsTest, DebugSectionButtonResetsTheCounter)
{
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    // With no file name ImGui neither loads nor saves window settings, so runs don't influence one
    // another.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Builds the font atlas, which a renderer backend would normally do; ImGui needs it before the
    // first frame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    RecordingOverlayRenderer renderer;
    OverlayManager manager(renderer, 10);
    SettingsFrameRates rates;
    auto panel = kor::MakeShared<FpsCounterOverlay>(manager, "Main", false, [&rates] { return &rates; });
    // Gives the graph something to lose, so that the size of 0 at the end proves the reset cleared
    // it.
    panel->GetGraph().AddSample(5, 40);
    ImVec2 button;
    auto frame = [&](bool down) {
        io.MousePos = button;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 400));
        ImGui::Begin("FPS");
        // Forces the section open; while it is collapsed its button is not laid out and can't be
        // clicked.
        ImGui::SetNextItemOpen(true);
        panel->DrawDebugUI();
        // The section's last item is its reset button.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        // The centre is used as the mouse position of the next frame, since the layout is known
        // only after drawing.
        button = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        ImGui::End();
        ImGui::EndFrame();
    };
    // The first frame finds the button, the second hovers it, the third presses and the fourth
    // releases. An ImGui button fires on release by default, so exactly one reset is expected.
    frame(false);
    frame(false);
    frame(true);
    frame(false);
    EXPECT_EQ(rates.resets, 1);
    EXPECT_EQ(panel->GetGraph().GetSize(), 0u);
    ImGui::DestroyContext();
}

#endif

}  // namespace
}  // namespace kor::graphics
