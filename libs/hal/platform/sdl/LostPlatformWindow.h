#pragma once

#include "hal/platform/PlatformWindow.h"

namespace kor::hal {

// What CreatePlatformWindow hands the window layer when the window system's connection was lost
// while the window was being made: a window that reports the loss at once and does nothing else,
// so that the window layer ends it as it ends a window lost later.
class LostPlatformWindow final : public PlatformWindow {
public:
    explicit LostPlatformWindow(const PlatformWindowDesc& desc) : m_width(desc.width), m_height(desc.height) {}

    void WaitEvents(std::int32_t) override {}
    void DispatchEvents(PlatformWindowEvents&, InputDevices*) override {}
    void Wake() override {}
    bool IsConnectionLost() const override { return true; }

    WindowRect GetFrameRect() const override { return {0, 0, m_width, m_height}; }
    void SetFrameRect(const WindowRect&) override {}
    // The size asked for, as no window system answers.
    void GetClientSize(std::int32_t& width, std::int32_t& height) const override
    {
        width = m_width;
        height = m_height;
    }
    void SetClientSize(std::int32_t, std::int32_t) override {}
    void Show(std::int32_t) override {}
    WindowShowState GetShowState() const override { return WindowShowState::Normal; }
    void SetFullscreen(bool) override {}
    void SetMinimumClientSize(std::int32_t, std::int32_t) override {}
    std::vector<DisplayArea> GetDisplays() const override { return {}; }
    std::int32_t GetDpi() const override { return 96; }
    void Raise() override {}
    bool Focus(std::string* error) override { return Refuse(error); }
    bool SetCursorImage(const CursorImage&, std::string* error) override { return Refuse(error); }
    void SetDefaultCursor() override {}

    NativeWindowHandle GetNativeHandle() const override { return {}; }
    // Always null: nothing can be drawn without the window system.
    std::unique_ptr<GlContext> CreateGlContext(const GlContextRequest& request, std::string* error) override;

private:
    static bool Refuse(std::string* error)
    {
        if (error)
            *error = "the connection to the window system is lost";
        return false;
    }

    std::int32_t m_width;
    std::int32_t m_height;
};

}  // namespace kor::hal
