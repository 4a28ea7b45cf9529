#pragma once

#include "graphics/ui/gui/UIScaler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kor::graphics {

class GUIManager;
class GuiProgramSource;

// The 2-D clip rectangle of every interface primitive; all -1 while no clip is set.
struct ClipRect {
    std::int32_t left = -1;
    std::int32_t top = -1;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
    std::int32_t width = -1;
    std::int32_t height = -1;

    bool IsSet() const { return left != -1; }
};

// The renderer object's share of the interface: owns the 2-D interface renderer and the interface
// scaler, keeps the clip rectangle and applies the pending interface scale. The renderer object builds one and runs its
// per-tick and per-frame steps. Main thread only.
class InterfaceOwner {
public:
    // Asks the render context to resize its back buffer (the scale changed).
    using ResizeBackBuffer = std::function<void()>;

    // display must outlive the owner. With registerWithDevice and a render device, the scaler is
    // registered as a device resource so that back-buffer resizes recompute it. Runs Update.
    // Without makeScaler there is no scaler until MakeScaler (the renderer makes it after the 2-D
    // renderer and its binding tables).
    explicit InterfaceOwner(const ScalerDisplay& display, bool registerWithDevice = true, bool makeScaler = true);
    ~InterfaceOwner();
    InterfaceOwner(const InterfaceOwner&) = delete;
    InterfaceOwner& operator=(const InterfaceOwner&) = delete;

    // Builds the 2-D renderer over programs (which must outlive it), creates its resources and sets
    // feature bits 42 and 51; the answer of CreateResources.
    bool CreateGui(GuiProgramSource& programs);
    // Null until CreateGui.
    GUIManager* GetGui() const { return m_gui.get(); }
    // Releases the 2-D renderer's GPU objects (also when bring-up failed).
    void ReleaseGuiResources();

    // Makes the scaler when there is none and computes it; DropScaler lets it go (unregistered).
    void MakeScaler();
    void DropScaler() { m_scaler.reset(); }
    bool HasScaler() const { return m_scaler.has_value(); }
    // The scaler; only while there is one.
    UIScaler& GetScaler() { return *m_scaler; }
    const UIScaler& GetScaler() const { return *m_scaler; }

    // With replace, or while no clip is set, the rectangle becomes the clip; otherwise the clip is
    // narrowed to its intersection with it (the same rectangle again changes nothing). The width or
    // height is 0 or below when they do not meet.
    void SetClipRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool replace);
    void IntersectClipRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool replace)
    {
        SetClipRect(x, y, width, height, replace);
    }
    const ClipRect& GetClipRect() const { return m_clip; }
    // Restores a saved clip rectangle as it was.
    void RestoreClipRect(const ClipRect& clip) { m_clip = clip; }

    // The interface-scale option (percent); applied by the next Update.
    void RequestInterfaceScale(std::int32_t percent) { m_scaler->SetPendingScalePercent(percent); }
    // Per client tick: applies a pending interface scale, clamped to 10 ... 400; 100 % is
    // requested scale 0 (none), which a negative requested scale keeps as it is.
    void Update();
    // Per drawn frame, before the interface draws: when the scale changed, asks for a back-buffer
    // resize (through the callback, when set) and clears the flag; then the frame reset
    // (ResetFrameState); copies the scaler's viewport into the 2-D renderer (all -1 for none) and
    // makes it re-read its target size.
    void BeginFrame();
    // The frame reset alone: the 2-D renderer trims its queues and zeroes its counts. BeginFrame
    // includes it; a frame calls one or the other, never both (the queues would age twice).
    void ResetFrameState();
    void SetResizeBackBuffer(ResizeBackBuffer resize) { m_resizeBackBuffer = std::move(resize); }

private:
    const ScalerDisplay& m_display;
    bool m_registerWithDevice;
    std::optional<UIScaler> m_scaler;
    ClipRect m_clip;
    std::unique_ptr<GUIManager> m_gui;
    ResizeBackBuffer m_resizeBackBuffer;
};

}  // namespace kor::graphics
