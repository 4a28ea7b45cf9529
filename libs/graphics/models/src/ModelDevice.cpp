/*
 * Gives model code one interface to the render device and its context, and lets another
 * implementation be installed in place of the default. The default looks the device up on each
 * call, so it also works while none exists: capability queries answer false and resource tasks run
 * in the caller. Releases of kept models are sent to the main thread through a replaceable post
 * function. The installed device, its generation and the post function are atomics, as several
 * threads may read them.
 */
#include "graphics/models/ModelDevice.h"

#include "content/assets/AssetModel.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/UniformBufferQueue.h"
#include "heap/ThreadId.h"

#include <atomic>

namespace kor::graphics {
namespace {

class RenderModelDevice final : public ModelDevice {
public:
    bool IsMainThread() const override { return hal::IsMainThread(); }
    bool IsRenderThread() const override { return render::RenderDevice::IsRenderThread(); }
    bool HasContext() const override { return Context() != nullptr; }
    bool IsContextStopped() const override
    {
        const render::RenderContext* context = Context();
        // A missing context counts as stopped, so callers need not check for its existence first.
        return !context || context->IsLost();
    }
    bool IsReleasingAll() const override
    {
        const render::RenderDevice* device = render::RenderDevice::Get();
        return device && device->IsReleasingResources();
    }
    bool HasMultithreadedBufferManagement() const override
    {
        const render::RenderDevice* device = render::RenderDevice::Get();
        return device && device->deviceCaps.m_multithreadedBufferManagement;
    }
    bool HasMultithreadedResourceDestruction() const override
    {
        const render::RenderDevice* device = render::RenderDevice::Get();
        return device && device->deviceCaps.m_multithreadedResourceDestruction;
    }
    bool SupportsUniformBuffers() const override
    {
        const render::RenderDevice* device = render::RenderDevice::Get();
        return device && device->deviceCaps.m_GLUniformBufferObject;
    }
    void RetainQueue(const kor::shared_ptr<render::UniformBufferQueue>& queue) override
    {
        // Without a context nothing is retained, and the queue lives only as long as its other
        // owners keep it.
        if (render::RenderContext* context = Context())
            context->RetainResource(queue, 1);
    }
    void RetainModel(const kor::shared_ptr<FrameKeptModel>& model) override
    {
        if (render::RenderContext* context = Context())
            context->RetainResource(model, 1);
    }
    std::future<void> RunResourceTask(Task task) override
    {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            return device->RunResourceTask([task = std::move(task)](render::RenderContext*) { task(); });
        // With no device the task runs at once on the calling thread. The returned future is
        // already complete, so a caller can wait on it either way.
        task();
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    }
    bool AddListener(render::DeviceListener* listener) override
    {
        render::RenderDevice* device = render::RenderDevice::Get();
        // The result lets GetDrawRecord leave its listener unregistered and try again later.
        if (!device)
            return false;
        device->AddListener(listener);
        return true;
    }
    void RemoveListener(render::DeviceListener* listener) override
    {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(listener);
    }
    void PostToMainThread(Task task) override;

private:
    static render::RenderContext* Context()
    {
        const render::RenderDevice* device = render::RenderDevice::Get();
        return device ? device->GetContext() : nullptr;
    }
};

std::atomic<ModelMainThreadPost> g_modelMainThreadPost{nullptr};
std::atomic<ModelDevice*> g_installedModelDevice{nullptr};
std::atomic<std::uint64_t> g_modelDeviceGeneration{1};

}  // namespace

void RenderModelDevice::PostToMainThread(Task task)
{
    const ModelMainThreadPost post = g_modelMainThreadPost.load(std::memory_order_acquire);
    // A post function that returns false must leave the task callable, because it is then run here
    // on the current thread.
    if (post == nullptr || !post(task))
        task();
}

FrameKeptModel::~FrameKeptModel()
{
    if (!m_model)
        return;
    ModelDevice& device = ModelDevice::Get();
    // On the main thread the member's own destructor releases the model. Elsewhere the reference
    // moves into the task, so this thread no longer holds it when the destructor ends.
    if (!device.IsMainThread())
        device.PostToMainThread([model = std::move(m_model)]() mutable { model.Reset(); });
}

void SetModelMainThreadPost(ModelMainThreadPost post) { g_modelMainThreadPost.store(post, std::memory_order_release); }

ModelDevice& ModelDevice::Get()
{
    // The installed device is a plain pointer and is not owned here, so it must outlive its use.
    // Installing null brings the default back.
    if (ModelDevice* installed = g_installedModelDevice.load(std::memory_order_acquire))
        return *installed;
    // Never destroyed: drains may still ask it while the process exits.
    static RenderModelDevice* const device = new RenderModelDevice();
    return *device;
}

void ModelDevice::Install(ModelDevice* device)
{
    g_installedModelDevice.store(device, std::memory_order_release);
    // The number is raised after the pointer is stored, so a thread that reads the new generation
    // also finds the new device.
    g_modelDeviceGeneration.fetch_add(1);
}

std::uint64_t ModelDevice::Generation() { return g_modelDeviceGeneration.load(); }

}  // namespace kor::graphics
