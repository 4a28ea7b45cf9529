#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <future>
#include <utility>

namespace kor::render {
class DeviceListener;
class UniformBufferQueue;
}  // namespace kor::render

namespace kor::graphics {

class AssetModel;

// A model kept alive for the frame being recorded. Let go of off the main thread (the render
// thread, once the frame ran), it hands the model to the main thread: the model's last release
// waits for its upload, which may need the render thread.
class FrameKeptModel {
public:
    explicit FrameKeptModel(kor::shared_ptr<AssetModel> model) : m_model(std::move(model)) {}
    FrameKeptModel(const FrameKeptModel&) = delete;
    FrameKeptModel& operator=(const FrameKeptModel&) = delete;
    ~FrameKeptModel();

private:
    kor::shared_ptr<AssetModel> m_model;
};

// What the model code asks of the render device and its context: thread identity, the
// capabilities that allow work off the main thread, the context's keep-alive list and resource
// tasks. The process uses the render device's answers; tests install a fake.
class ModelDevice {
public:
    using Task = std::function<void()>;

    virtual ~ModelDevice() = default;

    // The installed device, else the one over the render device. Any thread.
    static ModelDevice& Get();
    // Installs device (null: back to the render device's). Tests only, while no other thread asks.
    static void Install(ModelDevice* device);
    // Changes with every Install, so that listeners find out that they must add themselves again.
    static std::uint64_t Generation();

    virtual bool IsMainThread() const = 0;
    // The calling thread owns the render context (may release GL objects at once).
    virtual bool IsRenderThread() const = 0;
    // A device exists and has a render context.
    virtual bool HasContext() const = 0;
    // The context's render thread has ended.
    virtual bool IsContextStopped() const = 0;
    // The device is releasing every GL resource (shutdown, context re-creation).
    virtual bool IsReleasingAll() const = 0;
    virtual bool HasMultithreadedBufferManagement() const = 0;
    virtual bool HasMultithreadedResourceDestruction() const = 0;
    virtual bool SupportsUniformBuffers() const = 0;

    // Keeps queue alive with the frame being recorded until the render thread has executed it;
    // stores nothing on an immediate context or a stopped render thread.
    virtual void RetainQueue(const kor::shared_ptr<render::UniformBufferQueue>& queue) = 0;
    // The same for a model its owner lets go while the frame may still draw it.
    virtual void RetainModel(const kor::shared_ptr<FrameKeptModel>& model) = 0;
    // Runs task off the main thread when the device allows (the future completes once it ran),
    // else at once on the calling thread.
    virtual std::future<void> RunResourceTask(Task task) = 0;
    // The frame-end listeners; false when there is no device to add to.
    virtual bool AddListener(render::DeviceListener* listener) = 0;
    virtual void RemoveListener(render::DeviceListener* listener) = 0;
    // Queues task for the main thread (run at a frame's start); without a queue it runs at once on
    // the calling thread. Any thread.
    virtual void PostToMainThread(Task task) = 0;
};

// Where the process's model device posts main-thread tasks: the application's queue (answers false
// when it could not take the task, which then runs at once). Null: no queue.
using ModelMainThreadPost = bool (*)(ModelDevice::Task& task);
void SetModelMainThreadPost(ModelMainThreadPost post);

}  // namespace kor::graphics
