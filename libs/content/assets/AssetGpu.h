#pragma once

namespace kor::render {
class DeviceWorkerHook;
}

namespace kor {

// What the asset jobs use of the render device. The process's implementation (System) works on
// the global RenderDevice; tests stand in a recording one so that the pool runs without GL.
class AssetGpu {
public:
    virtual ~AssetGpu() = default;

    // Main thread. The device has a main context that is usable (not lost or being shut down).
    virtual bool HasLiveContext() = 0;
    // Any thread. Uploads may run on the calling thread through its own context: the device
    // manages buffers from several threads, its workers hold contexts and so does this thread.
    virtual bool IsAsyncLoading() = 0;

    // Worker. Makes a context sharing the main one's objects current on the calling thread; false
    // when it is not usable.
    virtual bool CreateThreadContext() = 0;
    // Worker. Drops the calling thread's own context.
    virtual void ReleaseThreadContext() = 0;

    // Worker, around an upload. BeginUpload makes the thread's context current (locks it);
    // EndUpload waits until the GPU has completed what the thread issued, so that another context
    // may use the objects at once, and unlocks.
    virtual void BeginUpload() = 0;
    virtual void EndUpload() = 0;

    // Main thread, while it waits for the workers: runs the tasks other threads queued for it.
    virtual void RunMainThreadTasks() = 0;

    // Main thread. The hook goes on the device now and on every device made later, until removed.
    virtual void AddWorkerHook(render::DeviceWorkerHook* hook) = 0;
    virtual void RemoveWorkerHook(render::DeviceWorkerHook* hook) = 0;

    // The process's implementation on the global render device.
    static AssetGpu& System();
};

// Holds the calling worker's context current for an upload when asynchronous loading is on.
class AssetUploadScope {
public:
    explicit AssetUploadScope(AssetGpu& gpu) : m_gpu(gpu) { m_gpu.BeginUpload(); }
    ~AssetUploadScope() { m_gpu.EndUpload(); }
    AssetUploadScope(const AssetUploadScope&) = delete;
    AssetUploadScope& operator=(const AssetUploadScope&) = delete;

private:
    AssetGpu& m_gpu;
};

}  // namespace kor
