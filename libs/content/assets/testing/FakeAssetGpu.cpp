/*
 * Stands in for the GPU in tests, keeping lists of context calls and hooks behind one mutex, while
 * flags and counters are atomics outside it. Getters return copies taken under the lock, so a test
 * can inspect them while workers go on.
 */
#include "content/assets/testing/FakeAssetGpu.h"

#include "core/Thread.h"

#include <algorithm>

namespace kor {

bool FakeAssetGpu::CreateThreadContext()
{
    const std::string name = hal::GetThreadName();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before the outcome is decided, so a refused thread appears in the list too.
    m_createdOn.push_back(name);
    return name != failOnThread;
}

void FakeAssetGpu::ReleaseThreadContext()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_releasedOn.push_back(hal::GetThreadName());
}

void FakeAssetGpu::BeginUpload() { uploadsBegun.fetch_add(1); }
void FakeAssetGpu::EndUpload() { uploadsEnded.fetch_add(1); }

void FakeAssetGpu::AddWorkerHook(render::DeviceWorkerHook* hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hooks.push_back(hook);
}

void FakeAssetGpu::RemoveWorkerHook(render::DeviceWorkerHook* hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removes every entry equal to the hook; one that was not added changes nothing.
    m_hooks.erase(std::remove(m_hooks.begin(), m_hooks.end(), hook), m_hooks.end());
}

std::vector<std::string> FakeAssetGpu::GetCreatedOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_createdOn;
}

std::vector<std::string> FakeAssetGpu::GetReleasedOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releasedOn;
}

std::vector<render::DeviceWorkerHook*> FakeAssetGpu::GetHooks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hooks;
}

}  // namespace kor
