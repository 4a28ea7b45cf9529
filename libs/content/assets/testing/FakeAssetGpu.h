#pragma once

#include "content/assets/AssetGpu.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kor {

// A render device seam without GL: answers from flags, counts what the asset jobs asked, and can
// refuse the context of one named thread. Any thread.
class FakeAssetGpu final : public AssetGpu {
public:
    bool HasLiveContext() override { return liveContext.load(); }
    bool IsAsyncLoading() override { return asyncLoading.load(); }
    bool CreateThreadContext() override;
    void ReleaseThreadContext() override;
    void BeginUpload() override;
    void EndUpload() override;
    void RunMainThreadTasks() override { mainThreadTasks.fetch_add(1); }
    void AddWorkerHook(render::DeviceWorkerHook* hook) override;
    void RemoveWorkerHook(render::DeviceWorkerHook* hook) override;

    // Names of the threads that made (and released) a context, in order.
    std::vector<std::string> GetCreatedOn() const;
    std::vector<std::string> GetReleasedOn() const;
    std::vector<render::DeviceWorkerHook*> GetHooks() const;

    std::atomic<bool> liveContext{true};
    std::atomic<bool> asyncLoading{false};
    // CreateThreadContext fails on the thread of this name.
    std::string failOnThread;
    std::atomic<std::int32_t> mainThreadTasks{0};
    std::atomic<std::int32_t> uploadsBegun{0};
    std::atomic<std::int32_t> uploadsEnded{0};

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_createdOn;
    std::vector<std::string> m_releasedOn;
    std::vector<render::DeviceWorkerHook*> m_hooks;
};

}  // namespace kor
