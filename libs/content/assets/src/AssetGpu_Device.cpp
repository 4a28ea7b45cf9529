#include "content/assets/AssetGpu.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/StandingWorkerHooks.h"

namespace kor {
namespace {

// The context BeginUpload locked on this thread, for EndUpload.
thread_local render::RenderContext* t_uploadContext = nullptr;

class DeviceAssetGpu final : public AssetGpu {
public:
    bool HasLiveContext() override
    {
        render::RenderDevice* device = render::RenderDevice::Get();
        render::RenderContext* context = device ? device->GetContext() : nullptr;
        return context && !context->IsLost() && !device->IsReleasingResources();
    }

    bool IsAsyncLoading() override
    {
        render::RenderDevice* device = render::RenderDevice::Get();
        return device && device->deviceCaps.m_multithreadedBufferManagement && device->HasWorkerContexts() &&
               device->GetCurrentContext();
    }

    bool CreateThreadContext() override
    {
        render::RenderDevice* device = render::RenderDevice::Get();
        return device && device->CreateThreadContext();
    }

    void ReleaseThreadContext() override
    {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->ReleaseThreadContext();
    }

    void BeginUpload() override
    {
        render::RenderDevice* device = render::RenderDevice::Get();
        render::RenderContext* context = device ? device->GetCurrentContext() : nullptr;
        // A deferred context owned by another thread is driven by that thread only.
        if (context && (!context->IsDeferred() || render::RenderContext::IsOwnerThread(*context)) && context->Lock())
            t_uploadContext = context;
    }

    void EndUpload() override
    {
        render::RenderContext* context = t_uploadContext;
        t_uploadContext = nullptr;
        if (!context)
            return;
        // A flush alone does not promise that another context sees finished objects: wait for the GPU
        // before the main context may draw what this thread uploaded.
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->GetDriver().Finish();
        context->Unlock();
    }

    void RunMainThreadTasks() override
    {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RunMainThreadPump();
    }

    void AddWorkerHook(render::DeviceWorkerHook* hook) override { render::AddStandingWorkerHook(hook); }
    void RemoveWorkerHook(render::DeviceWorkerHook* hook) override { render::RemoveStandingWorkerHook(hook); }
};

}  // namespace

AssetGpu& AssetGpu::System()
{
    static DeviceAssetGpu gpu;
    return gpu;
}

}  // namespace kor
