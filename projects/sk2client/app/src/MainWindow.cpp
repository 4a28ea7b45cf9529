/*
 * Joins a platform window, the render view drawn into it and the queue its events go to into the
 * application's main window. The constructor makes the window first, builds the view from it and
 * then hands the view back to the window; after that, most calls simply forward to the window.
 * MakeMainWindowFactory wraps this construction so that a GraphicsApp can make its window without
 * knowing the platform.
 */
#include "sk2client/app/MainWindow.h"

#include "hal/window/RenderView.h"
#include "hal/window/Window.h"
#include "sk2client/app/GraphicsApp.h"

namespace kor {

MainWindow::MainWindow(Application& app, const hal::WindowSettings& settings, hal::InputDevices* inputs,
                       hal::PlatformWindowFactory factory)
    : m_queue(app), m_window(std::make_unique<hal::Window>(settings, m_queue, std::move(factory)))
{
    // The client size is a float and loses its fraction in the cast, so 1279.5 becomes 1279.
    m_view = hal::RenderView::Create(*m_window, inputs, static_cast<std::int32_t>(m_window->GetClientWidth()),
                                     static_cast<std::int32_t>(m_window->GetClientHeight()));
    m_window->SetRenderView(m_view);
}

MainWindow::~MainWindow()
{
    // The window first: it ends its thread, which may still hand events to the view's inputs.
    m_window.reset();
}

const void* MainWindow::GetRenderView() const { return m_view.Get(); }

// A missing view or native window counts as no focus, and HasFocus is then not asked.
bool MainWindow::HasInputFocus() const { return m_view && m_window->HasNativeWindow() && m_window->HasFocus(); }

bool MainWindow::TakeChanged() { return m_window->TakeChanged(); }

float MainWindow::GetClientWidth() const { return m_window->GetClientWidth(); }

float MainWindow::GetClientHeight() const { return m_window->GetClientHeight(); }

void MainWindow::NotifyResizeListeners(float width, float height) { m_window->NotifyResizeListeners(width, height); }

bool MainWindow::IsCreated() const { return m_window->IsCreated(); }

void MainWindow::AddCloseHandler(const std::function<bool()>* handler) { m_window->AddCloseHandler(handler); }

bool MainWindow::IsLost() const { return m_window->IsConnectionLost(); }

std::function<std::unique_ptr<AppWindow>(GraphicsApp&, const hal::WindowSettings&)>
MakeMainWindowFactory(hal::PlatformWindowFactory factory)
{
    // The lambda keeps its own factory and gives each window a copy, so it can be called more than
    // once.
    return [factory = std::move(factory)](GraphicsApp& app, const hal::WindowSettings& settings) {
        return std::make_unique<MainWindow>(app, settings, app.GetInputDevices(), factory);
    };
}

}  // namespace kor
