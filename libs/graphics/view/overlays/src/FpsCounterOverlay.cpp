/*
 * Shows one thread's frame rate as a graph panel: a main line with current, mean, best and worst
 * figures, then the lowest and highest samples of the graph. Each frame Sample feeds the smoothed
 * rate to the graph, and DrawText prints a cached copy of it that is renewed only when a countdown
 * of frame times runs out, which keeps the digits readable. The history is fetched anew in each
 * call and may be null; the setters then leave it alone. The debug UI goes through the same
 * setters.
 */
#include "graphics/view/overlays/FpsCounterOverlay.h"

#include "core/math/Colour.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#if KOR_OVERLAYS_HAVE_IMGUI
#include <imgui.h>
#endif

namespace kor::graphics {

namespace {

// Milliseconds per frame; 0 while no frame rate is known (1000 / 0 would print inf).
float FrameMs(float fps)
{
    return fps > 0.0f ? 1000.0f / fps : 0.0f;
}

// The arguments go to snprintf as they are, so they must match the format and strings must be
// passed as c_str(). Text beyond 511 characters is cut off.
std::string FormatFpsText(const char* format, auto... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

FpsCounterOverlay::FpsCounterOverlay(OverlayManager& manager, std::string threadName, bool renderThread,
                                     std::function<FrameRateSource*()> history)
    : GraphOverlayPanel(manager, renderThread ? OverlayManager::kRenderFps : OverlayManager::kMainFps, true),
      m_threadName(std::move(threadName)), m_renderThread(renderThread), m_history(std::move(history))
{
    m_graph.m_colourMode = true;
}

std::uint32_t FpsCounterOverlay::FpsColour(std::int64_t fps)
{
    // The 64-bit rate is clamped to int for HeatColour, whose range here runs from 0 to 60 frames
    // per second.
    std::uint32_t colour = 0;
    HeatColour(colour, static_cast<int>(std::clamp<std::int64_t>(fps, std::numeric_limits<int>::min(),
                                                                  std::numeric_limits<int>::max())),
               0, 60);
    return colour;
}

bool FpsCounterOverlay::Sample(std::uint64_t now)
{
    FrameRateSource* history = GetHistory();
    if (!history) {
        // Without a history the old bars are dropped and the panel is hidden. The true result only
        // means that the update ran; the manager then skips the panel because m_visible is false.
        m_graph.Clear();
        m_visible = false;
        return true;
    }
    // The rate is cut to a whole number, so 59.9 is stored as 59, and the graph ignores a value
    // equal to its newest one. The fixed scale is set afterwards because AddSample may have raised
    // it.
    m_graph.AddSample(now, static_cast<std::int32_t>(history->GetSmoothedFps()));
    m_graph.m_fullScale = kFullScale;
    m_visible = true;
    return true;
}

void FpsCounterOverlay::DrawText(std::int32_t x, std::int32_t y)
{
    const char* name = m_threadName.c_str();
    FrameRateSource* history = GetHistory();
    if (!history) {
        DrawLine(FormatFpsText("%s FPS: N/A", name), x, y, kLineColour, 255, 2);
        return;
    }
    const std::uint64_t frameNs = std::min<std::uint64_t>(history->GetLastFrameNs(), std::numeric_limits<std::int64_t>::max());
    // Subtracts the frame time but stops at the lowest 64-bit value instead of overflowing. The
    // cap on frameNs above keeps its cast from turning negative.
    m_countdownNs = m_countdownNs < std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(frameNs)
                        ? std::numeric_limits<std::int64_t>::min()
                        : m_countdownNs - static_cast<std::int64_t>(frameNs);
    // With a delay of 500 ms and frames of 16 ms, the 32nd frame brings the countdown to -12 ms
    // and the figures are renewed. The countdown then restarts at the full delay without carrying
    // the overshoot. A delay of 0 renews them on every draw.
    if (m_countdownNs < 1) {
        m_cachedFps = history->GetSmoothedFps();
        m_cachedMs = FrameMs(m_cachedFps);
        m_countdownNs = static_cast<std::int64_t>(std::min<std::uint64_t>(m_updateDelayNs, std::numeric_limits<std::int64_t>::max()));
    }
    const std::string fpsColour = ColourMarkup(FpsColour(static_cast<std::int64_t>(m_cachedFps)));
    const std::uint32_t mean = history->GetMeanFps();
    std::string line;
    // A mean of 0 counts as not known yet, so the bracketed figures are left out.
    if (mean != 0) {
        const std::uint32_t best = history->GetBestFps();
        const std::uint32_t worst = history->GetWorstFps();
        line = FormatFpsText(
            "%s FPS: <col=%s>%.1f (%.2fms)</col> [Mean:<col=%s>%u</col>, Best:<col=%s>%u</col>, Worst:<col=%s>%u</col>]",
            name, fpsColour.c_str(), static_cast<double>(m_cachedFps), static_cast<double>(m_cachedMs),
            ColourMarkup(FpsColour(mean)).c_str(), mean, ColourMarkup(FpsColour(best)).c_str(), best,
            ColourMarkup(FpsColour(worst)).c_str(), worst);
    } else {
        line = FormatFpsText("%s FPS: <col=%s>%.1f (%.2fms)", name, fpsColour.c_str(),
                             static_cast<double>(m_cachedFps), static_cast<double>(m_cachedMs));
    }
    DrawLine(line, x, y, kLineColour, 255, 2);
    // The minimum and maximum come from the graph's last draw. GraphOverlayPanel::Draw draws the
    // graph before it calls DrawText, so with graphs on they belong to this frame.
    if (const std::int32_t alpha = LineAlpha(1)) {
        DrawLine(FormatFpsText("Lowest %s FPS: %d", name, m_graph.m_minimum), x, y - m_lineHeight,
                 FpsColour(m_graph.m_minimum), alpha, 2);
    }
    if (const std::int32_t alpha = LineAlpha(2)) {
        DrawLine(FormatFpsText("Peak %s FPS: %d", name, m_graph.m_maximum), x, y - 2 * m_lineHeight,
                 FpsColour(m_graph.m_maximum), alpha, 2);
    }
}

std::string FpsCounterOverlay::GetText() const
{
    FrameRateSource* history = GetHistory();
    if (!history)
        return FormatFpsText("%s FPS: N/A", m_threadName.c_str());
    // Reads the history directly instead of the cached figures, so a report can differ slightly
    // from the line on screen.
    const float fps = history->GetSmoothedFps();
    std::string text = FormatFpsText("FPS:%.1f Duration:%.2fms", static_cast<double>(fps), static_cast<double>(FrameMs(fps)));
    if (history->GetMeanFps() != 0) {
        text += FormatFpsText(" Main:%u Best:%u Worst:%u Lowest:%d Peak:%d", history->GetMeanFps(),
                              history->GetBestFps(), history->GetWorstFps(), m_graph.m_minimum, m_graph.m_maximum);
    }
    return text;
}

void FpsCounterOverlay::SetUpdateDelaySeconds(float seconds)
{
    double ns = static_cast<double>(seconds) * 1e9;
    // The cap of 9.0e18 lies below the signed 64-bit maximum, so both casts below stay in range.
    // 0.25 s becomes 250,000,000 ns.
    ns = ns > 0.0 ? std::min(ns, 9.0e18) : 0.0;  // NaN and negative delays count as none
    m_updateDelayNs = static_cast<std::uint64_t>(ns);
    // Starts the new delay at once; the figures on screen stay as they are until it has run out.
    m_countdownNs = static_cast<std::int64_t>(m_updateDelayNs);
}

// Clears the history and the graph together so that their figures start from the same moment. The
// cached rate stays on screen until the countdown renews it.
void FpsCounterOverlay::ResetCounter()
{
    if (FrameRateSource* history = GetHistory())
        history->Reset();
    m_graph.Clear();
}

void FpsCounterOverlay::SetSampleCount(std::uint32_t count)
{
    if (FrameRateSource* history = GetHistory())
        history->SetSampleCount(count);
}

void FpsCounterOverlay::SetMeanSampleTimeMs(std::uint32_t ms)
{
    if (FrameRateSource* history = GetHistory())
        history->SetMeanSampleTimeMs(ms);
}

void FpsCounterOverlay::DrawDebugUI()
{
#if KOR_OVERLAYS_HAVE_IMGUI
    const std::string header = m_threadName + " FPS Counter";
    if (!ImGui::CollapsingHeader(header.c_str()))
        return;
    // The panel's address keeps the equally named widgets of two counters apart. The early return
    // above comes before this push, so each push meets its PopID.
    ImGui::PushID(this);
    ImGui::Checkbox("Keep FPS counter expanded", &m_pinned);
    if (FrameRateSource* history = GetHistory()) {
        // The widget edits a local copy, and the history changes only through the setter once an
        // edit is reported.
        ImU32 count = history->GetSampleCount();
        const ImU32 countStep = 1;
        const ImU32 countFastStep = 100;
        if (ImGui::InputScalar("FPS Sample Count", ImGuiDataType_U32, &count, &countStep, &countFastStep, "%u"))
            SetSampleCount(count);
        ImU32 meanMs = history->GetMeanSampleTimeMs();
        const ImU32 meanStep = 100;
        const ImU32 meanFastStep = 60000;
        if (ImGui::InputScalar("FPS Mean Sample Time MS", ImGuiDataType_U32, &meanMs, &meanStep, &meanFastStep, "%u"))
            SetMeanSampleTimeMs(meanMs);
    }
    float delay = GetUpdateDelaySeconds();
    if (ImGui::InputFloat("FPS Update Delay (s)", &delay, 0.0f, 1.0f, "%.3f"))
        SetUpdateDelaySeconds(delay);
    if (ImGui::Button("Reset FPS Counter"))
        ResetCounter();
    ImGui::PopID();
#endif
}

}  // namespace kor::graphics
