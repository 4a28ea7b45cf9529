/*
 * Runs the application's rendering on the global OpenGL render device. CreateContext turns a
 * window handle into a render view and a surface, creates and equips the device, then makes the
 * main context; Shutdown takes all this down in a fixed order. In between, the frame calls go to
 * the main context and do nothing without one, while locking goes to the current context.
 * m_ownsDevice records that this object made the device, and so decides whether Shutdown has work
 * to do.
 */
#include "sk2client/app/RenderFacade_OGL.h"

#include "core/log/Logger.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelDevice.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/StandingWorkerHooks.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/app/FrameClock.h"
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/app/RenderThreadFrameStats.h"
#include "hal/render/surface/GLSurface_Window.h"
#include "hal/system/SystemInfo.h"
#include "hal/window/RenderView.h"

#include <algorithm>
#include <ctime>

namespace kor::render {
namespace {

// Clamping comes before the narrowing, because a plain cast would turn 256 into 0 where this gives
// 255; negative values give 0.
std::uint8_t Bits(std::int32_t value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Takes seconds since 1970 and returns the UTC year: 1577836800 gives tm_year 120 and so 2020. A
// date that is zero, negative or not convertible gives 0.
std::int32_t DriverYear(std::int64_t driverDate)
{
    if (driverDate <= 0)
        return 0;
    const std::time_t seconds = static_cast<std::time_t>(driverDate);
    std::tm parts{};
    if (!gmtime_r(&seconds, &parts))
        return 0;
    return parts.tm_year + 1900;
}

DeviceSystemInfo MakeDeviceSystemInfo(const SystemInfo& system)
{
    DeviceSystemInfo info;
    // A negative size becomes 0 here; cast directly to unsigned it would read as a huge amount of
    // memory.
    info.physicalMemoryMB = static_cast<std::uint32_t>(std::max(system.physicalMemoryMB, 0));
    info.dedicatedVideoMemoryMB = static_cast<std::uint32_t>(std::max(system.dedicatedVideoMemoryMB, 0));
    info.driverYear = DriverYear(system.driverDate);
    return info;
}

RenderContext* MainContext()
{
    RenderDevice* device = RenderDevice::Get();
    return device ? device->GetContext() : nullptr;
}

// Unlike MainContext, this asks the device for its current context, which is what LockContext and
// ReleaseContext act on.
RenderContext* CurrentContext()
{
    RenderDevice* device = RenderDevice::Get();
    return device ? device->GetCurrentContext() : nullptr;
}

}  // namespace

RenderFacade_OGL::RenderFacade_OGL(ViewLookup lookup, std::function<void()> pump,
                                   std::function<void(const char*)> stepLog)
    : m_lookup(std::move(lookup)), m_pump(std::move(pump)), m_stepLog(std::move(stepLog))
{
}

// Does nothing more if Shutdown has already run, since that clears m_ownsDevice.
RenderFacade_OGL::~RenderFacade_OGL() { Shutdown(); }

bool RenderFacade_OGL::CreateContext(const AppContextSettings& settings)
{
    // A null window or an empty lookup gives an empty view, so both end in the same error before
    // any device is made.
    kor::shared_ptr<hal::RenderView> view = settings.window && m_lookup ? m_lookup(settings.window) : kor::shared_ptr<hal::RenderView>();
    if (!view) {
        core::Logger::Get().Write("render device: the main context needs a window's render view", kLogError);
        return false;
    }
    kor::shared_ptr<GLSurface> surface = MakeWindowSurface(view);

    RenderDevice* device = RenderDevice::Create();
    // Set before any later step can fail, because Shutdown returns at once without it and would
    // leave the device standing.
    m_ownsDevice = true;
    // What model parts let go off the main thread (their textures) goes back on the main thread.
    graphics::SetModelMainThreadPost(
        [](graphics::ModelDevice::Task& task) { return kor::PostToMainThread(std::move(task)); });
    // Hooks of objects made before the device (the asset workers) must hear of its worker contexts.
    AttachStandingWorkerHooks(*device);
    CreateHalCaches(512, 512, 32, 512);
    ShaderProgram_OGL::SetClock([] { return GetFrameClock().ElapsedSeconds(); });
    graphics::InstallStoredShaderTexts();
    device->SetSystemInfo(MakeDeviceSystemInfo(SystemInfo::Instance()));
    // The pump, the step log, the deferred worker contexts and the capability overrides are all
    // set before the device's CreateContext call, so they are in place while the context is made.
    device->SetMainThreadPump(m_pump);
    device->SetStepLog(m_stepLog);
    // Twelve and more shared contexts made one after another would hold the loading screen back.
    device->SetWorkerContextsLater(true);
    device->SetCapOverrides(settings.capOverrides);

    RenderContextSettings deviceSettings;
    deviceSettings.swapInterval = settings.swapInterval;
    deviceSettings.colourBits = Bits(settings.colourBits);
    deviceSettings.depthBits = Bits(settings.depthBits);
    deviceSettings.stencilBits = Bits(settings.stencilBits);
    deviceSettings.debugContext = settings.debugContext;
    deviceSettings.legacyContext = settings.legacyContext;
    deviceSettings.sharedContext = settings.sharedContext;
    deviceSettings.deferred = settings.deferred;
    deviceSettings.workerContexts = settings.workerContexts;
    deviceSettings.skipDefaultObjects = settings.skipDefaultObjects;
    deviceSettings.asyncProgramBinaries = settings.asyncProgramBinaries;
    deviceSettings.window = surface;
    if (!device->CreateContext(deviceSettings)) {
        // The error text is read from the local surface first; Shutdown then undoes the device,
        // the hooks and the caches made above.
        core::Logger::Get().Write("render device: the main context could not be made: " + surface->GetLastError(), kLogError);
        Shutdown();
        return false;
    }
    // The view and surface are recorded only after the context exists, so a failed attempt leaves
    // neither behind.
    m_view = settings.window;
    m_surface = std::move(surface);
    RenderContext* context = MainContext();
    // Frame times are collected only for a deferred context. The listener holds a bare pointer to
    // m_renderStats, so it must be removed before the stats are destroyed, as Shutdown does.
    if (context && context->IsDeferred()) {
        m_renderStats = std::make_unique<RenderThreadFrameStats>();
        context->SetFrameTimesListener([stats = m_renderStats.get()](const RenderContext::FrameTimes& times) {
            stats->AddFrame(times.startNs, times.endNs);
        });
    }
    return true;
}

// Makes the worker contexts that CreateContext put off with SetWorkerContextsLater. Without a
// device of its own this does nothing.
void RenderFacade_OGL::CreatePendingWorkerContexts()
{
    if (RenderDevice* device = m_ownsDevice ? RenderDevice::Get() : nullptr)
        device->CreatePendingWorkerContexts();
}

bool RenderFacade_OGL::IsContextUsable() const
{
    // RenderDevice::Get is global, so the ownership test keeps a device made elsewhere from
    // counting as this facade's context.
    RenderContext* context = m_ownsDevice ? MainContext() : nullptr;
    return context && !context->IsLost();
}

// The view serves only as an identity: its address is compared with the window CreateContext was
// given, and never read through.
bool RenderFacade_OGL::IsContextWindow(const void* view) const { return view && MainContext() && view == m_view; }

void RenderFacade_OGL::LockContext()
{
    if (RenderContext* context = CurrentContext())
        context->Lock();
}

void RenderFacade_OGL::ReleaseContext()
{
    if (RenderContext* context = CurrentContext())
        context->Unlock();
}

void RenderFacade_OGL::BindBackBuffer()
{
    if (RenderContext* context = MainContext())
        context->BindBackBuffer();
}

void RenderFacade_OGL::ResizeBackBuffer()
{
    if (RenderContext* context = MainContext())
        context->ResizeBackBuffer(false);
}

bool RenderFacade_OGL::BeginFrame()
{
    RenderContext* context = MainContext();
    // A missing context reports false, just as a frame that could not begin does.
    return context && context->BeginFrame(false);
}

void RenderFacade_OGL::EndFrame()
{
    if (RenderContext* context = MainContext())
        context->EndFrame();
}

void RenderFacade_OGL::Present()
{
    if (RenderContext* context = MainContext())
        context->Present();
}

void RenderFacade_OGL::NotifyFramePresented()
{
    if (RenderDevice* device = RenderDevice::Get())
        device->NotifyFramePresented();
}

void RenderFacade_OGL::SetSwapInterval(std::int32_t interval)
{
    RenderContext* context = m_ownsDevice ? MainContext() : nullptr;
    if (!context)
        return;
    // The interval is remembered only when there is a context to take it; a call before that is
    // dropped whole.
    m_swapInterval = interval;
    context->SetSwapInterval(interval);
}

// May be called at any time and more than once: after a failed CreateContext, by the owner and
// again by the destructor. Only the first call after a device was made does the work.
void RenderFacade_OGL::Shutdown()
{
    if (!m_ownsDevice)
        return;
    // The render thread stops hearing of frames before its history goes.
    if (RenderContext* context = MainContext())
        context->SetFrameTimesListener({});
    m_renderStats.reset();
    // Model parts still waiting for a drain go first, while the device they release into lives;
    // from now on parts let go anywhere release at once.
    graphics::SetModelMainThreadPost(nullptr);
    graphics::ShutdownModelReleasePools();
    // The counts are read after the release pools are shut down, so a live number above 0 means
    // model parts are still held somewhere.
    for (const graphics::PartPoolCount& pool : graphics::GetPartPoolCounts()) {
        Log("model parts: " + std::string(pool.name) + " peak " + std::to_string(pool.peak) + ", live " +
                std::to_string(pool.live),
            kLogDebug);
    }
    // Resources go first, then the caches, then the device, so that each is released while what it
    // was built on still stands.
    if (RenderDevice* device = RenderDevice::Get())
        device->ReleaseAllResources();
    DestroyHalCaches();
    RenderDevice::Destroy();
    m_ownsDevice = false;
    m_view = nullptr;
    // The surface is let go last, after the device whose main context was made on it.
    m_surface = {};
}

}  // namespace kor::render
