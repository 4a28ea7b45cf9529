#pragma once

#include "hal/input/InterfaceScaler.h"
#include "hal/render/DeviceResource.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kor::graphics {

class InterfaceOwner;

// What the scaler reads of the display: the back buffer's size in pixels (0 x 0 when there is
// none) and the main window's DPI (none while there is no main window). Main thread.
class ScalerDisplay {
public:
    struct Size {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    virtual ~ScalerDisplay() = default;
    virtual Size GetBackBufferSize() const = 0;
    virtual std::optional<std::int32_t> GetMainWindowDpi() const = 0;
};

// The interface viewport in interface units; a width or height of 0 or less means none.
struct InterfaceViewport {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool IsSet() const { return width > 0 && height > 0; }
};

// Decides how many interface units one back-buffer pixel is worth: keeps the interface at least
// 800 x 600 units, honours the requested scale and the display's DPI, and carries the interface
// viewport that scripts set (shown letterboxed at the window's aspect). Converts between window
// pixels and interface units. Owned by the renderer, registered with the render device as a
// resource of kind 1 so that back-buffer resizes recompute it. Main thread only.
class UIScaler final : public render::DeviceResource, public hal::InterfaceScaler {
public:
    static constexpr std::int32_t kMinWidth = 800;
    static constexpr std::int32_t kMinHeight = 600;

    // display must outlive the scaler; owner may be null. All factors 1, no viewport, dpi-aware.
    UIScaler(InterfaceOwner* owner, const ScalerDisplay& display);

    // Recomputes the scale fields; sets the scale-changed flag when f or g changed.
    void Update();
    // requestedScale = min(width / back-buffer width, height / back-buffer height); Update when it
    // changed.
    void FitReferenceSize(std::int32_t width, std::int32_t height);
    // Device-resize notification: Update, and the script's value kept at 0 or more.
    void OnBackBufferResized(const render::DeviceRect& rect) override;

    // Window pixels to interface units, in place; with useViewport and a viewport set, through the
    // viewport's letterboxed area. Returns the new y.
    float ScreenToInterfaceY(float& x, float& y, bool useViewport) const;
    void ScreenToInterface(float& x, float& y, bool useViewport) const override { ScreenToInterfaceY(x, y, useViewport); }
    // As ScreenToInterface through floats, stored as the nearest integers (halves away from zero).
    void ScreenToInterfaceRounded(std::int32_t& x, std::int32_t& y, bool useViewport) const;
    // Margins inside the window (left, top, right, bottom, in back-buffer pixels) to the interface
    // area's margins in interface units, in place: the inner rectangle's corners are converted, so
    // that margins of 0 leave the whole interface (exactly its edges, whatever the rounding).
    void FlipRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) const;
    // Interface units to window pixels, in place (the inverse of ScreenToInterface with the viewport).
    void InterfaceToScreen(float& x, float& y) const;

    // The back buffer's size divided by pixelsPerUnit, nearest; 0 while there is no back buffer.
    std::int32_t GetScreenWidthInUiUnits() const;
    std::int32_t GetScreenHeightInUiUnits() const;

    InterfaceOwner* GetOwner() const { return m_owner; }
    const ScalerDisplay& GetDisplay() const { return m_display; }

    bool IsScaleChanged() const { return m_scaleChanged; }
    // The frame start's consumption of the flag: answers it and clears it.
    bool TakeScaleChanged()
    {
        const bool changed = m_scaleChanged;
        m_scaleChanged = false;
        return changed;
    }
    // Interface units per pixel asked for; 0 or less means 1. Takes effect at the next Update.
    float GetRequestedScale() const { return m_requestedScale; }
    void SetRequestedScale(float scale) { m_requestedScale = scale; }
    // The interface-scale option waiting for the renderer's update (0 = none).
    std::int32_t GetPendingScalePercent() const { return m_pendingScalePercent; }
    void SetPendingScalePercent(std::int32_t percent) { m_pendingScalePercent = percent; }

    const InterfaceViewport& GetViewport() const { return m_viewport; }
    // Takes effect at the next Update.
    void SetViewport(const InterfaceViewport& viewport) { m_viewport = viewport; }
    // The script's value kept beside the viewport; stored at 0 or more.
    std::int32_t GetViewportValue() const { return m_viewportValue; }
    void SetViewportValue(std::int32_t value) { m_viewportValue = value < 0 ? 0 : value; }

    bool IsDpiAware() const { return m_dpiAware; }
    void SetDpiAware(bool aware) { m_dpiAware = aware; }

    float GetViewportScale() const { return m_viewportScale; }            // g
    float GetInverseViewportScale() const { return m_inverseViewportScale; }  // 1 / g
    float GetUnitsPerPixel() const { return m_unitsPerPixel; }            // f
    float GetViewportUnitsPerPixel() const { return m_viewportUnitsPerPixel; }  // f / g
    float GetPixelsPerUnit() const { return m_pixelsPerUnit; }            // 1 / f
    float GetViewportPixelsPerUnit() const { return m_viewportPixelsPerUnit; }  // g / f

private:
    struct FittedArea {
        float left = 0.0f;
        float top = 0.0f;
        float width = 1.0f;
        float height = 1.0f;
    };
    // The viewport's aspect fitted into the back buffer, centred.
    FittedArea FitViewport(float backWidth, float backHeight) const;

    InterfaceOwner* m_owner;
    const ScalerDisplay& m_display;
    bool m_scaleChanged = false;
    float m_requestedScale = 0.0f;
    std::int32_t m_pendingScalePercent = 0;
    InterfaceViewport m_viewport;
    std::int32_t m_viewportValue = 0;
    float m_viewportScale = 1.0f;
    float m_inverseViewportScale = 1.0f;
    float m_unitsPerPixel = 1.0f;
    float m_viewportUnitsPerPixel = 1.0f;
    float m_pixelsPerUnit = 1.0f;
    float m_viewportPixelsPerUnit = 1.0f;
    bool m_dpiAware = true;
};

// The render device's main context for the back buffer and a window's DPI read through a callback
// (none: no main window). Main thread.
class DeviceScalerDisplay final : public ScalerDisplay {
public:
    // Answers the main window's DPI, or none while there is no main window.
    using DpiSource = std::function<std::optional<std::int32_t>()>;

    Size GetBackBufferSize() const override;
    std::optional<std::int32_t> GetMainWindowDpi() const override;
    // Empty: no main window.
    void SetDpiSource(DpiSource source) { m_dpiSource = std::move(source); }

private:
    DpiSource m_dpiSource;
};

}  // namespace kor::graphics

namespace kor {

// The screen size in interface units (the scaler's back buffer divided by its pixelsPerUnit).
std::int32_t ScreenWidthInUiUnits(const graphics::UIScaler& scaler);
std::int32_t ScreenHeightInUiUnits(const graphics::UIScaler& scaler);

}  // namespace kor
