/*
 * Passes focus, cursor, GL context and native handle requests on to the window, and keeps the
 * client size and show state that the window's events report. The window pointer turns null when
 * the window detaches the view; from then on these requests answer with false, null or an empty
 * handle. The rectangle has its own mutex so that readers get a width and height from the same
 * change.
 */
#include "hal/window/RenderView.h"

#include "hal/platform/GlContext.h"
#include "hal/window/Window.h"

namespace kor::hal {

RenderView::RenderView(Window& window, InputDevices* inputs, std::int32_t width, std::int32_t height)
    : m_window(&window), m_inputs(inputs), m_clientRect{0, 0, width, height}
{
}

RenderView::~RenderView()
{
    // Null when the window went first; there is no cursor to reset then.
    if (Window* window = GetWindow())
        window->SetDefaultCursor();
}

shared_ptr<RenderView> RenderView::Create(Window& window, InputDevices* inputs, std::int32_t width, std::int32_t height)
{
    return MakeShared<RenderView>(window, inputs, width, height);
}

WindowRect RenderView::GetClientRect() const
{
    std::lock_guard lock(m_rectMutex);
    return m_clientRect;
}

bool RenderView::HasFocus() const
{
    // One load serves both the test and the call, as DetachWindow may store null in between.
    Window* window = GetWindow();
    return window && window->HasFocus();
}

std::unique_ptr<GlContext> RenderView::CreateGlContext(const GlContextRequest& request, std::string* error)
{
    Window* window = GetWindow();
    if (!window) {
        if (error)
            *error = "the render view has no window";
        return nullptr;
    }
    return window->CreateGlContext(request, error);
}

NativeWindowHandle RenderView::GetNativeHandle() const
{
    Window* window = GetWindow();
    return window ? window->GetNativeHandle() : NativeWindowHandle{};
}

bool RenderView::SetCursorImage(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height,
                                std::int32_t hotX, std::int32_t hotY, std::string* error)
{
    Window* window = GetWindow();
    if (!window) {
        if (error)
            *error = "the render view has no window";
        return false;
    }
    return window->SetCursorImage(rgba, width, height, hotX, hotY, error);
}

void RenderView::OnClientResized(std::int32_t width, std::int32_t height)
{
    std::lock_guard lock(m_rectMutex);
    m_clientRect = {0, 0, width, height};
}

void RenderView::OnShowStateChanged(WindowShowState state)
{
    switch (state) {
    case WindowShowState::Minimized:
        m_minimized = true;
        m_wasMinimized = true;
        m_maximized = false;
        break;
    case WindowShowState::Maximized:
        if (m_wasMinimized)
            m_minimized = false;
        m_wasMinimized = false;
        m_maximized = true;
        break;
    case WindowShowState::Normal:
        // Minimising clears m_maximized, so minimised then Normal takes the second branch and
        // clears both minimise flags, while maximised then Normal clears only m_maximized.
        if (m_maximized) {
            m_maximized = false;
        } else if (m_wasMinimized) {
            m_minimized = false;
            m_wasMinimized = false;
        }
        break;
    }
}

}  // namespace kor::hal
