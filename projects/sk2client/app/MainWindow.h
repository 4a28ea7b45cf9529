#pragma once

#include "core/SharedPtr.h"
#include "hal/platform/PlatformWindow.h"
#include "hal/window/WindowSettings.h"
#include "sk2client/app/AppMainThreadQueue.h"
#include "sk2client/app/AppWindow.h"

#include <memory>

namespace kor::hal {
class InputDevices;
class RenderView;
class Window;
}  // namespace kor::hal

namespace kor {

class GraphicsApp;

// The application's main window on the platform layer: the window thread's top-level window and
// its render view. GetRenderView gives the address of the hal::RenderView (what the render device
// finds in AppContextSettings::window). Main thread.
class MainWindow final : public AppWindow {
public:
    // Makes the window (returns when the window thread made it or failed) and a render view of the
    // window's client size with inputs (may be null). app must outlive the window.
    MainWindow(Application& app, const hal::WindowSettings& settings, hal::InputDevices* inputs,
               hal::PlatformWindowFactory factory = {});
    ~MainWindow() override;

    const void* GetRenderView() const override;
    bool HasInputFocus() const override;
    bool TakeChanged() override;
    float GetClientWidth() const override;
    float GetClientHeight() const override;
    void NotifyResizeListeners(float width, float height) override;
    bool IsCreated() const override;
    void AddCloseHandler(const std::function<bool()>* handler) override;
    bool IsLost() const override;
    hal::Window* GetPlatformWindow() override { return m_window.get(); }

    const shared_ptr<hal::RenderView>& GetRenderViewHandle() const { return m_view; }

private:
    AppMainThreadQueue m_queue;
    std::unique_ptr<hal::Window> m_window;
    shared_ptr<hal::RenderView> m_view;
};

// The factory of AppServices::windowFactory that opens MainWindow with the application's input
// devices; factory makes the native window (empty: the platform's own).
std::function<std::unique_ptr<AppWindow>(GraphicsApp&, const hal::WindowSettings&)>
MakeMainWindowFactory(hal::PlatformWindowFactory factory = {});

}  // namespace kor
