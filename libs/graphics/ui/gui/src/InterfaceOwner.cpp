/*
 * Holds the interface's scaler, its GUI manager and the current clip rectangle, and ties them to
 * the frame. Scale requests wait in the scaler as a percentage until Update turns them into a
 * ratio; BeginFrame then reacts to a changed scale and prepares the GUI. The scaler and the GUI
 * are both optional, so the per-frame steps check for each before using it.
 */
#include "graphics/ui/gui/InterfaceOwner.h"

#include "graphics/ui/gui/GUIManager.h"
#include "hal/render/RenderDevice.h"

#include <algorithm>

namespace kor::graphics {

InterfaceOwner::InterfaceOwner(const ScalerDisplay& display, bool registerWithDevice, bool makeScaler)
    : m_display(display), m_registerWithDevice(registerWithDevice)
{
    if (makeScaler)
        MakeScaler();
}

void InterfaceOwner::MakeScaler()
{
    if (m_scaler)
        return;
    // Built in place, because the device is given the address of this very object; the scaler must
    // not be replaced while registered.
    m_scaler.emplace(this, m_display);
    if (m_registerWithDevice) {
        if (render::RenderDevice* device = render::RenderDevice::Get()) {
            m_scaler->kind = 1;
            device->RegisterResource(&*m_scaler);
            m_scaler->registered = true;
        }
    }
    m_scaler->Update();
}

InterfaceOwner::~InterfaceOwner()
{
    // The destructor body runs before members are destroyed, so the scaler still exists while the
    // GUI shuts down.
    if (m_gui)
        m_gui->Shutdown();
}

bool InterfaceOwner::CreateGui(GuiProgramSource& programs)
{
    // The GUI is kept and its feature bits are set even when creating the resources fails; only
    // the return value tells.
    m_gui = std::make_unique<GUIManager>(*this, programs);
    const bool created = m_gui->CreateResources();
    m_gui->GetFeatureMask().Set(42);
    m_gui->GetFeatureMask().Set(51);
    return created;
}

void InterfaceOwner::ReleaseGuiResources()
{
    if (m_gui)
        m_gui->ReleaseResources();
}

void InterfaceOwner::ResetFrameState()
{
    if (m_gui)
        m_gui->ResetFrame();
}

void InterfaceOwner::SetClipRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 bool replace)
{
    if (replace || !m_clip.IsSet()) {
        m_clip.left = x;
        m_clip.top = y;
        m_clip.right = x + width;
        m_clip.bottom = y + height;
    } else {
        if (x == m_clip.left && y == m_clip.top && width == m_clip.width && height == m_clip.height)
            return;
        // Intersects with the current clip: 0, 0, 100, 100 narrowed by x 50, y 20, width 100,
        // height 30 leaves 50 to 100 across and 20 to 50 down.
        m_clip.left = std::max(m_clip.left, x);
        m_clip.top = std::max(m_clip.top, y);
        m_clip.right = std::min(m_clip.right, x + width);
        m_clip.bottom = std::min(m_clip.bottom, y + height);
    }
    m_clip.width = m_clip.right - m_clip.left;
    m_clip.height = m_clip.bottom - m_clip.top;
}

void InterfaceOwner::Update()
{
    if (!m_scaler)
        return;
    std::int32_t percent = m_scaler->GetPendingScalePercent();
    if (percent == 0)
        return;
    // Cleared before any of the returns below, so each request is handled once.
    m_scaler->SetPendingScalePercent(0);
    percent = std::clamp(percent, 10, 400);
    if (percent == 100) {
        if (m_scaler->GetRequestedScale() < 0.0f)
            return;
        // Zero counts as no requested scale, which the scaler treats as a factor of 1.
        m_scaler->SetRequestedScale(0.0f);
        m_scaler->Update();
        return;
    }
    // The ratio is units per pixel, hence the reciprocal: 200 percent gives 0.5, half as many
    // units, each twice as large.
    const float scale = 100.0f / static_cast<float>(percent);
    if (scale == m_scaler->GetRequestedScale())
        return;
    m_scaler->SetRequestedScale(scale);
    m_scaler->Update();
}

void InterfaceOwner::BeginFrame()
{
    // Comes first so that a resize happens before the target size is refreshed at the end.
    if (m_scaler && m_scaler->TakeScaleChanged() && m_resizeBackBuffer)
        m_resizeBackBuffer();
    if (!m_gui)
        return;
    // Part of every frame start, not a step of its own: the queues hand their buffers back only
    // here, so a frame loop that begins frames without it keeps every flush's buffer for good.
    m_gui->ResetFrame();
    const InterfaceViewport* viewport = m_scaler ? &m_scaler->GetViewport() : nullptr;
    if (viewport != nullptr && viewport->IsSet())
        m_gui->SetReferenceViewport(viewport->x, viewport->y, viewport->width, viewport->height);
    else
        m_gui->SetReferenceViewport(-1, -1, -1, -1);
    m_gui->RefreshTargetSize(true);
}

}  // namespace kor::graphics
