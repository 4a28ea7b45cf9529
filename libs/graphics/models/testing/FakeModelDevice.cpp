/*
 * Lets a test decide when deferred device work happens. Retained objects, resource tasks and
 * main-thread tasks collect in lists under one mutex until the test calls the function that drains
 * them. Draining takes the work out under the lock and runs or drops it after the lock is
 * released, because that work may call back into the device. The buffer source hands out numbers
 * in place of buffers and records what becomes of each.
 */
#include "graphics/models/testing/FakeModelDevice.h"

#include "hal/render/DeviceResource.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kor::graphics::testing {

FakeModelDevice::FakeModelDevice() : m_mainThread(std::this_thread::get_id()) { ModelDevice::Install(this); }

// Uninstalls the device first, then drops the kept queues when the local list goes out of scope,
// after the lock is released.
FakeModelDevice::~FakeModelDevice()
{
    ModelDevice::Install(nullptr);
    std::vector<kor::shared_ptr<render::UniformBufferQueue>> kept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        kept.swap(m_kept);
    }
}

bool FakeModelDevice::IsRenderThread() const
{
    if (!hasContext)
        return false;
    // Without a deferred context the main thread also renders. With one, only the thread given to
    // SetRenderThread matches; until then the stored id is the default one, which equals no
    // running thread.
    if (!deferredContext)
        return std::this_thread::get_id() == m_mainThread;
    return std::this_thread::get_id() == m_renderThread;
}

void FakeModelDevice::SetRenderThread(std::thread::id id) { m_renderThread = id; }

void FakeModelDevice::RetainQueue(const kor::shared_ptr<render::UniformBufferQueue>& queue)
{
    // Only a deferred context has a recorded frame to outlive, so in the other cases no reference
    // is taken.
    if (!hasContext || stopped || !deferredContext)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.push_back(queue);
}

void FakeModelDevice::RetainModel(const kor::shared_ptr<FrameKeptModel>& model)
{
    if (!hasContext || stopped || !deferredContext || !model)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keptModels.push_back(model);
}

// The references drop when the two locals go out of scope, with the mutex already free; a
// destructor that called back in under the lock would deadlock.
void FakeModelDevice::ExecuteFrame()
{
    std::vector<kor::shared_ptr<render::UniformBufferQueue>> kept;
    std::vector<kor::shared_ptr<FrameKeptModel>> keptModels;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        kept.swap(m_kept);
        keptModels.swap(m_keptModels);
    }
}

std::size_t FakeModelDevice::KeptCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept.size() + m_keptModels.size();
}

// Queues only when called on the main or render thread with both switches on. Otherwise the task
// has already run and the future is ready. Waiting on a queued task's future blocks until
// RunQueuedTasks is called, so the thread that drains the queue must not wait first.
std::future<void> FakeModelDevice::RunResourceTask(Task task)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    const bool offThread = (IsMainThread() || IsRenderThread()) && multithreadedBuffers && queueTasks;
    if (!offThread) {
        packaged();
        return done;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(packaged));
    return done;
}

void FakeModelDevice::PostToMainThread(Task task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mainThreadTasks.push_back(std::move(task));
}

std::size_t FakeModelDevice::RunMainThreadTasks()
{
    // The whole list is taken at once, so a task posted by a running task waits for the next call
    // and isn't counted.
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_mainThreadTasks);
    }
    for (Task& task : tasks)
        task();
    return tasks.size();
}

std::size_t FakeModelDevice::RunQueuedTasks()
{
    std::size_t ran = 0;
    // Tasks are taken one at a time, so one queued by a running task still runs in this call and
    // is counted.
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_tasks.empty())
                return ran;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++ran;
    }
}

std::size_t FakeModelDevice::QueuedTaskCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

bool FakeModelDevice::AddListener(render::DeviceListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null or already added listener is ignored, yet the answer is still true.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
    return true;
}

void FakeModelDevice::RemoveListener(render::DeviceListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

std::size_t FakeModelDevice::ListenerCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listeners.size();
}

void FakeModelDevice::EndFrame()
{
    // Walks a copy, so a callback may add or remove listeners. One removed during the walk is
    // still called and must stay alive until it ends.
    std::vector<render::DeviceListener*> walk;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        walk = m_listeners;
    }
    for (auto it = walk.rbegin(); it != walk.rend(); ++it)
        (*it)->OnFramePresented();
}

bool CountingUniformBufferSource::Allocate(render::BufferInterface_OGL& buffer, std::uint32_t size,
                                           std::uint32_t /*flags*/, const void* data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (failures != 0) {
        --failures;
        return false;
    }
    // Numbers start at 1, which leaves 0 to mean no allocation. A failed call uses up no number.
    const std::uint32_t number = ++m_next;
    // The size field carries the number, not the bytes: a first allocation of 256 bytes gets size
    // 1.
    buffer.SetSize(number);
    std::vector<std::byte>& bytes = m_contents[number];
    bytes.resize(size);
    if (data && size)
        std::memcpy(bytes.data(), data, size);
    // Remembered for each number, so changing exactSize later doesn't alter how this one is
    // counted when given back.
    m_exact[number] = exactSize;
    return true;
}

void CountingUniformBufferSource::Recycle(render::BufferInterface_OGL& buffer)
{
    const std::uint32_t number = buffer.GetSize();
    // Giving the same record back twice counts once, as the first time sets its number to 0. The
    // bytes stay readable through Contents.
    if (number == 0)
        return;
    buffer.SetSize(0);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_exact[number])
        ++m_deleted;
    else
        ++m_recycled;
    m_returned.push_back(number);
}

std::vector<std::byte> CountingUniformBufferSource::Contents(std::uint32_t number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_contents.find(number);
    return it == m_contents.end() ? std::vector<std::byte>{} : it->second;
}

std::uint64_t CountingUniformBufferSource::Taken()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_next;
}

std::uint64_t CountingUniformBufferSource::Recycled()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recycled;
}

std::uint64_t CountingUniformBufferSource::Deleted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deleted;
}

std::uint64_t CountingUniformBufferSource::Live()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 5 taken, 2 recycled and 1 deleted, 2 are live.
    return m_next - m_recycled - m_deleted;
}

std::vector<std::uint32_t> CountingUniformBufferSource::ReturnedNumbers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_returned;
}

}  // namespace kor::graphics::testing
