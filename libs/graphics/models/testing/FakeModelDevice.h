#pragma once

#include "content/assets/AssetModel.h"
#include "graphics/models/ModelDevice.h"
#include "hal/render/buffers/UniformBufferQueue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kor::graphics::testing {

// A model device for tests, installed for its lifetime. The constructing thread is the main
// thread; no thread owns the context until SetRenderThread. Retained queues wait in the keep-alive
// list of the frame being recorded until ExecuteFrame. Resource tasks wait in a queue until
// RunQueuedTasks when queuing is on, else run at once.
class FakeModelDevice final : public ModelDevice {
public:
    FakeModelDevice();
    ~FakeModelDevice() override;

    bool IsMainThread() const override { return std::this_thread::get_id() == m_mainThread; }
    bool IsRenderThread() const override;
    bool HasContext() const override { return hasContext; }
    bool IsContextStopped() const override { return stopped; }
    bool IsReleasingAll() const override { return releasingAll; }
    bool HasMultithreadedBufferManagement() const override { return multithreadedBuffers; }
    bool HasMultithreadedResourceDestruction() const override { return multithreadedDestruction; }
    bool SupportsUniformBuffers() const override { return uniformBuffers; }
    void RetainQueue(const kor::shared_ptr<render::UniformBufferQueue>& queue) override;
    void RetainModel(const kor::shared_ptr<FrameKeptModel>& model) override;
    std::future<void> RunResourceTask(Task task) override;
    bool AddListener(render::DeviceListener* listener) override;
    void RemoveListener(render::DeviceListener* listener) override;
    // Queued until RunMainThreadTasks.
    void PostToMainThread(Task task) override;
    // Runs the posted main-thread tasks in order on the calling thread; returns how many ran.
    std::size_t RunMainThreadTasks();

    void SetRenderThread(std::thread::id id);
    // The render thread has executed the frame recorded so far: its keep-alive list is dropped.
    void ExecuteFrame();
    std::size_t KeptCount();
    // Calls every listener, last added first, as the application does after present.
    void EndFrame();
    // Runs the queued tasks in order on the calling thread; returns how many ran.
    std::size_t RunQueuedTasks();
    std::size_t QueuedTaskCount();
    std::size_t ListenerCount();

    bool hasContext = true;
    bool stopped = false;
    bool releasingAll = false;
    bool deferredContext = true;
    bool multithreadedBuffers = true;
    bool multithreadedDestruction = true;
    bool uniformBuffers = true;
    bool queueTasks = true;

private:
    std::thread::id m_mainThread;
    std::thread::id m_renderThread;
    std::mutex m_mutex;
    std::vector<kor::shared_ptr<render::UniformBufferQueue>> m_kept;
    std::vector<kor::shared_ptr<FrameKeptModel>> m_keptModels;
    std::deque<std::packaged_task<void()>> m_tasks;
    std::vector<Task> m_mainThreadTasks;
    std::vector<render::DeviceListener*> m_listeners;
};

// A uniform-buffer source that makes no GL buffers: each allocation is numbered (the number is
// the record's size field) and its bytes kept, and every recycle is counted as a return to the
// pool or, for an exact-size (not pooled) allocation, as a deletion. Any thread.
class CountingUniformBufferSource final : public render::UniformBufferSource {
public:
    bool Allocate(render::BufferInterface_OGL& buffer, std::uint32_t size, std::uint32_t flags,
                  const void* data) override;
    void Recycle(render::BufferInterface_OGL& buffer) override;

    // The number of the allocation a record holds (0: none).
    static std::uint32_t NumberOf(const render::BufferInterface_OGL& buffer) { return buffer.GetSize(); }
    std::vector<std::byte> Contents(std::uint32_t number);
    std::uint64_t Taken();
    std::uint64_t Recycled();
    std::uint64_t Deleted();
    std::uint64_t Live();
    // Numbers of the records given back, in order.
    std::vector<std::uint32_t> ReturnedNumbers();

    // The next count allocations fail.
    std::uint32_t failures = 0;
    // Allocations are exact-size (as off the main thread): they are deleted when given back.
    bool exactSize = false;

private:
    std::mutex m_mutex;
    std::uint32_t m_next = 0;
    std::uint64_t m_recycled = 0;
    std::uint64_t m_deleted = 0;
    std::map<std::uint32_t, std::vector<std::byte>> m_contents;
    std::map<std::uint32_t, bool> m_exact;
    std::vector<std::uint32_t> m_returned;
};

}  // namespace kor::graphics::testing
