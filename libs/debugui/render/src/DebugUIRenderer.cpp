#include "debugui/render/DebugUIRenderer.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/commands/RenderCommand.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <vector>

namespace kor {
namespace {

// A frame's draw data with its own copies of the draw lists, for the render thread.
struct DebugUIDrawCopy {
    explicit DebugUIDrawCopy(const ImDrawData& source) : data(source)
    {
        lists.reserve(static_cast<std::size_t>(source.CmdListsCount));
        for (int i = 0; i < source.CmdListsCount; ++i)
            lists.push_back(source.CmdLists[i]->CloneOutput());
        data.CmdLists = lists.data();
    }
    ~DebugUIDrawCopy()
    {
        for (ImDrawList* list : lists)
            IM_DELETE(list);
    }
    DebugUIDrawCopy(const DebugUIDrawCopy&) = delete;
    DebugUIDrawCopy& operator=(const DebugUIDrawCopy&) = delete;

    ImDrawData data;
    std::vector<ImDrawList*> lists;
};

// The shading language line for the backend: 1.50 on a 3.2 context or later, else its default.
const char* DebugUIShaderVersion()
{
    render::RenderDevice* device = render::RenderDevice::Get();
    int major = 0;
    int minor = 0;
    if (!device || std::sscanf(device->m_version.c_str(), "%d.%d", &major, &minor) != 2)
        return nullptr;
    return major > 3 || (major == 3 && minor >= 2) ? "#version 150" : nullptr;
}

}  // namespace

DebugUIRenderer::DebugUIRenderer() : m_state(std::make_shared<State>()) {}

DebugUIRenderer::~DebugUIRenderer() = default;

void DebugUIRenderer::Render(render::RenderContext& context, const ImDrawData& data)
{
    if (m_state->failed || !data.Valid || data.CmdListsCount == 0)
        return;
    auto copy = std::make_shared<DebugUIDrawCopy>(data);
    std::shared_ptr<State> state = m_state;
    const char* version = DebugUIShaderVersion();
    const std::uint32_t generation = m_state->generation.load(std::memory_order_acquire);
    context.Submit(render::RenderCommand::FromCallable([state, copy, version, generation](render::RenderContext&) {
        if (state->failed || state->generation.load(std::memory_order_acquire) != generation)
            return;
        if (!state->ready.load(std::memory_order_acquire)) {
            if (!ImGui_ImplOpenGL3_Init(version) || !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
                state->failed = true;
                return;
            }
            state->ready.store(true, std::memory_order_release);
        }
        ImGui_ImplOpenGL3_RenderDrawData(&copy->data);
    }));
}

void DebugUIRenderer::Shutdown(render::RenderContext* context)
{
    m_state->generation.fetch_add(1, std::memory_order_acq_rel);
    // A draw that passed its generation check just before may still be starting the backend on the
    // render thread: whether there is a backend to stop is asked behind it, on that thread, and by
    // the backend's own record rather than the ready flag (a start that failed half-way keeps one).
    const auto stop = [state = m_state](bool withGl) {
        ImGuiIO& io = ImGui::GetIO();
        if (io.BackendRendererUserData) {
            if (withGl) {
                ImGui_ImplOpenGL3_Shutdown();
            } else {
                // No GL to free anything with: only the backend's record goes.
                IM_DELETE(static_cast<char*>(io.BackendRendererUserData));
                io.BackendRendererUserData = nullptr;
                io.BackendRendererName = nullptr;
            }
        }
        state->ready.store(false, std::memory_order_release);
    };
    if (context)
        context->WaitIdle([&stop](render::RenderContext&) { stop(true); });
    else
        stop(false);
}

}  // namespace kor
