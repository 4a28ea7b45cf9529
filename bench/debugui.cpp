// The debug UI: a frame of the menu tree with 50 window entries against the same 50 menu items made
// by direct library calls in a context of its own; and a warm per-frame index-buffer queue against
// a new GL index buffer for every upload. Ratios are printed at the end. The GL part needs a
// display: run scripts/bench under xvfb-run (without DISPLAY only the menu frames are timed).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "core/SharedPtr.h"
#include "debugui/DebugUI.h"
#include "graphics/view/DynamicIndexBuffers.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kor::render;

constexpr int kMenuEntries = 50;
constexpr float kDisplayWidth = 1280.0f;
constexpr float kDisplayHeight = 720.0f;
constexpr int kUploadsPerFrame = 64;
constexpr std::uint32_t kIndexBytes = 1536;

kor::bench::BenchGLDevice& GetSetup()
{
    static kor::bench::BenchGLDevice setup;
    return setup;
}

bool Prepare()
{
    if (!GetSetup().Start("debugui"))
        std::printf("debugui: no display, only the menu frames are timed (run scripts/bench under xvfb-run)\n");
    return true;
}

std::vector<std::string> MenuNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < kMenuEntries; ++i)
        names.push_back("Item" + std::to_string(i));
    return names;
}

void BuildFonts()
{
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

// The manager's frame: 50 window entries listed in the main menu bar, beside the Misc menu.
void BM_DebugUIMenuFrame(benchmark::State& state)
{
    kor::DebugUI* ui = kor::DebugUI::Get();
    std::vector<std::unique_ptr<kor::DebugUIWindow>> windows;
    for (const std::string& name : MenuNames())
        windows.push_back(std::make_unique<kor::DebugUIWindow>(name, std::function<void()>{}));
    ui->SetVisible(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(ui->BuildFrame(1.0f / 60.0f, kDisplayWidth, kDisplayHeight));
    windows.clear();
    kor::DebugUI::Destroy();
}

// The reference: the same 50 menu items and the Misc menu by direct calls.
void BM_DirectMenuFrame(benchmark::State& state)
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().IniFilename = nullptr;
    BuildFonts();
    const std::vector<std::string> names = MenuNames();
    bool open[kMenuEntries] = {};
    for (auto _ : state) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kDisplayWidth, kDisplayHeight);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        if (ImGui::BeginMainMenuBar()) {
            if (ImGui::BeginMenu("Misc")) {
                ImGui::MenuItem("Tweakables##Misc");
                ImGui::EndMenu();
            }
            for (int i = 0; i < kMenuEntries; ++i) {
                if (ImGui::MenuItem(names[static_cast<std::size_t>(i)].c_str()))
                    open[i] = !open[i];
            }
            ImGui::EndMainMenuBar();
        }
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
}

// A frame of 64 index uploads through the warm queue, trimmed once per frame.
void BM_IndexQueueWarm(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::vector<std::uint8_t> indices(kIndexBytes, 3);
    DynamicIndexBuffers queue;
    for (auto _ : state) {
        for (int i = 0; i < kUploadsPerFrame; ++i)
            queue.Upload(kIndexBytes, indices.data());
        queue.Trim();
        BufferPool::GetIndexBufferPool().OnFramePresented();
    }
    queue.ReleaseAll();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kUploadsPerFrame);
}

// The reference: a new GL index buffer of the same size and data for every upload, deleted after.
void BM_IndexBufferCreate(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::vector<std::uint8_t> indices(kIndexBytes, 3);
    std::vector<IndexBuffer> buffers(kUploadsPerFrame);
    for (auto _ : state) {
        for (IndexBuffer& buffer : buffers)
            buffer.Create("bench", 0x8893, 0x88E4, 0x88E8, kIndexBytes, BufferFlag_Untracked, indices.data());
        for (IndexBuffer& buffer : buffers)
            buffer.Destroy();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kUploadsPerFrame);
}

BENCHMARK(BM_DebugUIMenuFrame)->UseRealTime();
BENCHMARK(BM_DirectMenuFrame)->UseRealTime();
BENCHMARK(BM_IndexQueueWarm)->UseRealTime();
BENCHMARK(BM_IndexBufferCreate)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "menu frame of 50 entries (time, manager / direct calls; goal: 1.5 at most)",
                                {{"BM_DebugUIMenuFrame", "BM_DirectMenuFrame"}});
    kor::bench::PrintRatioTable(runs, "64 index uploads (time, warm queue / new GL buffer each; goal: 0.5 at most)",
                                {{"BM_IndexQueueWarm", "BM_IndexBufferCreate"}});
    const kor::bench::RecordedRun* menu = kor::bench::FindRun(runs, "BM_DebugUIMenuFrame");
    const kor::bench::RecordedRun* direct = kor::bench::FindRun(runs, "BM_DirectMenuFrame");
    if (menu && direct && direct->realTime > 0)
        kor::bench::PrintSummaryRow("debug UI menu frame / direct calls (time)", menu->realTime / direct->realTime, 1.5,
                                    false);
    const kor::bench::RecordedRun* queue = kor::bench::FindRun(runs, "BM_IndexQueueWarm");
    const kor::bench::RecordedRun* create = kor::bench::FindRun(runs, "BM_IndexBufferCreate");
    if (queue && create && create->realTime > 0)
        kor::bench::PrintSummaryRow("index queue warm / IndexBuffer create (time)", queue->realTime / create->realTime,
                                    0.5, false);
    GetSetup().End();
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
