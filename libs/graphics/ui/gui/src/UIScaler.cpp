/*
 * Converts between back-buffer pixels and interface units. Update derives the ratios from the
 * back-buffer size, the requested scale, the DPI and an optional reference viewport, and the
 * conversions then read those stored ratios. With a viewport set, its picture is fitted into the
 * back buffer and centred, so conversions through it also shift by the bars at the sides. Update
 * has to run after the size, scale or viewport changes, or the stored ratios are out of date.
 */
#include "graphics/ui/gui/UIScaler.h"

#include "graphics/ui/gui/src/GuiMath.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {

UIScaler::UIScaler(InterfaceOwner* owner, const ScalerDisplay& display) : m_owner(owner), m_display(display) {}

void UIScaler::Update()
{
    const ScalerDisplay::Size backBuffer = m_display.GetBackBufferSize();
    // At least 1 each way, since both sizes are divisors below.
    const std::int32_t w = std::max(1, backBuffer.width);
    const std::int32_t h = std::max(1, backBuffer.height);

    // A scale that is not a finite positive number counts as none, so no NaN reaches the sizes.
    float s = (std::isfinite(m_requestedScale) && m_requestedScale > 0.0f) ? m_requestedScale : 1.0f;
    if (m_dpiAware) {
        // Higher DPI means fewer, larger units: 144 divides the scale by 1.5. Below 96 the divisor
        // stays 1, so low DPI never adds units.
        if (const std::optional<std::int32_t> dpi = m_display.GetMainWindowDpi())
            s /= std::max(static_cast<float>(*dpi) / 96.0f, 1.0f);
    }

    std::int32_t width = NearestInt(static_cast<float>(w) * s);
    std::int32_t height = NearestInt(static_cast<float>(h) * s);
    // Raising one side keeps the aspect and can leave the other short once; four rounds cover it.
    for (int round = 0; round < 4 && (width < kMinWidth || height < kMinHeight); ++round) {
        // The other side is worked out from the back buffer, not from its current value, so
        // rounding errors do not build up between rounds.
        if (width < kMinWidth) {
            width = kMinWidth;
            height = NearestInt(static_cast<float>(kMinWidth) / static_cast<float>(w) * static_cast<float>(h));
        }
        if (height < kMinHeight) {
            height = kMinHeight;
            width = NearestInt(static_cast<float>(kMinHeight) / static_cast<float>(h) * static_cast<float>(w));
        }
    }

    // Rounding or a minimum can make the two axes differ slightly; the larger ratio serves both,
    // so neither side gets fewer units than worked out above.
    const float f = std::max(static_cast<float>(height) / static_cast<float>(h),
                             static_cast<float>(width) / static_cast<float>(w));
    // Interface units per viewport unit on the tighter axis. A 1280x720 viewport on a 1920x1080
    // back buffer with f at 1 gives 1.5, so one viewport unit covers 1.5 pixels.
    float g = 1.0f;
    if (m_viewport.IsSet()) {
        g = std::min(static_cast<float>(NearestInt(static_cast<float>(h) * f)) / static_cast<float>(m_viewport.height),
                     static_cast<float>(NearestInt(static_cast<float>(w) * f)) / static_cast<float>(m_viewport.width));
    }
    // Unchanged ratios leave m_scaleChanged alone, so repeated calls do not trigger another
    // resize.
    if (f == m_unitsPerPixel && g == m_viewportScale)
        return;
    m_viewportScale = g;
    m_inverseViewportScale = 1.0f / g;
    m_unitsPerPixel = f;
    m_viewportUnitsPerPixel = f / g;
    m_pixelsPerUnit = 1.0f / f;
    m_viewportPixelsPerUnit = g / f;
    m_scaleChanged = true;
}

// Picks the scale at which the back buffer spans the given size on its tighter axis: 1280x720 on
// 1920x1200 gives min(0.667, 0.6), so 1152x720 units before DPI and minimum sizes. The scale is
// not refitted when the back buffer changes later; that takes another call.
void UIScaler::FitReferenceSize(std::int32_t width, std::int32_t height)
{
    const ScalerDisplay::Size backBuffer = m_display.GetBackBufferSize();
    const float scale = std::min(static_cast<float>(width) / static_cast<float>(std::max(1, backBuffer.width)),
                                 static_cast<float>(height) / static_cast<float>(std::max(1, backBuffer.height)));
    if (scale == m_requestedScale)
        return;
    m_requestedScale = scale;
    Update();
}

void UIScaler::OnBackBufferResized(const render::DeviceRect& /*rect*/)
{
    // The size is read again from the display, so the rectangle passed in is not needed.
    Update();
    m_viewportValue = std::max(0, m_viewportValue);
}

// The largest centred area with the viewport's aspect. For 1280x720 in 1920x1200, full height
// would need a width of 2133, so the area becomes 1920x1080 with a top of 60. Callers check that
// the viewport is set first, because its height is a divisor.
UIScaler::FittedArea UIScaler::FitViewport(float backWidth, float backHeight) const
{
    const float aspect = static_cast<float>(m_viewport.width) / static_cast<float>(m_viewport.height);
    FittedArea area;
    area.width = backHeight * aspect;
    area.height = backHeight;
    if (area.width > backWidth) {
        area.width = backWidth;
        area.height = backWidth / aspect;
    }
    area.left = (backWidth - area.width) / 2.0f;
    area.top = (backHeight - area.height) / 2.0f;
    return area;
}

// Converts both coordinates in place, although only y is returned. With that same fit and a
// viewport at 0, 0, pixel (960, 600) becomes (640, 360). Points in the bars are not clamped and
// land outside the viewport's range.
float UIScaler::ScreenToInterfaceY(float& x, float& y, bool useViewport) const
{
    if (useViewport && m_viewport.IsSet()) {
        const ScalerDisplay::Size backBuffer = m_display.GetBackBufferSize();
        const FittedArea area = FitViewport(static_cast<float>(std::max(1, backBuffer.width)),
                                            static_cast<float>(std::max(1, backBuffer.height)));
        x = (x - area.left) / area.width * static_cast<float>(m_viewport.width) + static_cast<float>(m_viewport.x);
        y = (y - area.top) / area.height * static_cast<float>(m_viewport.height) + static_cast<float>(m_viewport.y);
    } else {
        x *= m_unitsPerPixel;
        y *= m_unitsPerPixel;
    }
    return y;
}

void UIScaler::ScreenToInterfaceRounded(std::int32_t& x, std::int32_t& y, bool useViewport) const
{
    float fx = static_cast<float>(x);
    float fy = static_cast<float>(y);
    ScreenToInterfaceY(fx, fy, useViewport);
    x = NearestInt(fx);
    y = NearestInt(fy);
}

// Takes right and bottom as margins from the far edges, not as coordinates, and converts all four
// margins to units. At 0.5 units per pixel on a width of 1000, margins 100 and 200 become 50 and
// 100.
void UIScaler::FlipRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) const
{
    const ScalerDisplay::Size backBuffer = m_display.GetBackBufferSize();
    // The inner rectangle's far corner goes through the same rounding as its near one, so margins
    // of 0 end exactly at the interface's edges.
    float farX = static_cast<float>(backBuffer.width - right);
    float farY = static_cast<float>(backBuffer.height - bottom);
    ScreenToInterfaceY(farX, farY, false);
    ScreenToInterfaceRounded(left, top, false);
    // For now this holds the inner width; it needs left already converted, and becomes a margin
    // again below.
    right = NearestInt(farX) - left;
    bottom = NearestInt(farY) - top;
    right = GetScreenWidthInUiUnits() - right - left;
    bottom = GetScreenHeightInUiUnits() - bottom - top;
}

// The inverse of ScreenToInterfaceY, except that a set viewport is always used; there is no flag
// to bypass it.
void UIScaler::InterfaceToScreen(float& x, float& y) const
{
    if (!m_viewport.IsSet()) {
        x *= m_pixelsPerUnit;
        y *= m_pixelsPerUnit;
        return;
    }
    const ScalerDisplay::Size backBuffer = m_display.GetBackBufferSize();
    const FittedArea area = FitViewport(static_cast<float>(std::max(1, backBuffer.width)),
                                        static_cast<float>(std::max(1, backBuffer.height)));
    x = (x - static_cast<float>(m_viewport.x)) * m_viewportPixelsPerUnit + area.left;
    y = (y - static_cast<float>(m_viewport.y)) * m_viewportPixelsPerUnit + area.top;
}

std::int32_t UIScaler::GetScreenWidthInUiUnits() const
{
    const std::int32_t width = m_display.GetBackBufferSize().width;
    // No back buffer gives 0 units here, while Update counts it as one pixel.
    return width > 0 ? NearestInt(static_cast<float>(width) / m_pixelsPerUnit) : 0;
}

std::int32_t UIScaler::GetScreenHeightInUiUnits() const
{
    const std::int32_t height = m_display.GetBackBufferSize().height;
    return height > 0 ? NearestInt(static_cast<float>(height) / m_pixelsPerUnit) : 0;
}

ScalerDisplay::Size DeviceScalerDisplay::GetBackBufferSize() const
{
    render::RenderDevice* device = render::RenderDevice::Get();
    // Without a device or context the size is a default one, so callers need no check of their
    // own.
    render::RenderContext* context = device ? device->GetContext() : nullptr;
    if (!context)
        return {};
    return {context->GetGL().GetBackBufferWidth(), context->GetGL().GetBackBufferHeight()};
}

std::optional<std::int32_t> DeviceScalerDisplay::GetMainWindowDpi() const
{
    // No source means no DPI, and Update then leaves the scale undivided.
    if (!m_dpiSource)
        return std::nullopt;
    return m_dpiSource();
}

}  // namespace kor::graphics

namespace kor {

std::int32_t ScreenWidthInUiUnits(const graphics::UIScaler& scaler)
{
    return scaler.GetScreenWidthInUiUnits();
}

std::int32_t ScreenHeightInUiUnits(const graphics::UIScaler& scaler)
{
    return scaler.GetScreenHeightInUiUnits();
}

}  // namespace kor
