#pragma once

#include "graphics/models/ModelDevice.h"
#include "hal/render/DeviceResource.h"
#include "heap/Memory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace kor::graphics {

// Model parts that the main thread gives up while a recorded frame may still use them wait here
// and are released after the frame's end by a resource task (normally on a pool thread). An entry
// is released by destroying it. Deferral stops for a graphics reset and for good at shutdown;
// both release what waits and wait for every drain already submitted.
template <class Entry>
class DeferredReleasePool final : public render::DeviceListener {
public:
    // Listens to the current model device's frame ends.
    DeferredReleasePool() { Listen(); }
    // Releases what still waits, in order, and stops listening.
    ~DeferredReleasePool() override
    {
        Release(m_pending);
        if (registered && m_listenerGeneration == ModelDevice::Generation())
            ModelDevice::Get().RemoveListener(this);
        registered = false;
    }
    DeferredReleasePool(const DeferredReleasePool&) = delete;
    DeferredReleasePool& operator=(const DeferredReleasePool&) = delete;

    // Main thread. Takes every entry of list (leaving it empty, its storage kept) when deferral is
    // on and the device can release off the main thread; otherwise takes nothing, and the caller
    // releases its entries at once. Callers on other threads never offer.
    void DeferRelease(std::vector<Entry>& list)
    {
        ModelDevice& device = ModelDevice::Get();
        if (list.empty() || !device.IsMainThread())
            return;
        if (m_listenerGeneration != ModelDevice::Generation())
            Listen();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_enabled || !device.HasContext() || device.IsContextStopped() ||
            !device.HasMultithreadedBufferManagement() || !device.HasMultithreadedResourceDestruction() ||
            device.IsReleasingAll())
            return;
        if (m_pending.capacity() < m_pending.size() + list.size())
            m_pending.reserve(m_pending.size() + list.size());
        for (Entry& entry : list)
            m_pending.push_back(std::move(entry));
        list.clear();
    }

    // Main thread, once per presented frame: submits a drain, whether or not anything waits.
    void OnFramePresented() override
    {
        std::future<void> drain = ModelDevice::Get().RunResourceTask([this] { ReleasePending(); });
        std::lock_guard<std::mutex> lock(m_drainMutex);
        // Drains that have finished are forgotten; the others are kept for Stop to wait on.
        std::size_t kept = 0;
        for (std::future<void>& submitted : m_drains) {
            if (submitted.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                m_drains[kept++] = std::move(submitted);
        }
        m_drains.resize(kept);
        if (drain.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            m_drains.push_back(std::move(drain));
    }

    // The drain: moves the waiting entries into a block of the calling thread's pools under the
    // mutex, then releases them in order without it.
    void ReleasePending()
    {
        Entry* taken = nullptr;
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            count = m_pending.size();
            if (count == 0)
                return;
            m_inFlight.fetch_add(static_cast<std::int32_t>(count));
            taken = static_cast<Entry*>(memory::PoolAllocate(count * sizeof(Entry), 16));
            for (std::size_t i = 0; i < count; ++i)
                ::new (taken + i) Entry(std::move(m_pending[i]));
            m_pending.clear();
        }
        for (std::size_t i = 0; i < count; ++i)
            taken[i].~Entry();
        memory::Free(taken);
        m_inFlight.fetch_sub(static_cast<std::int32_t>(count));
    }

    // Main thread, before a graphics reset: deferral off, everything waiting released now, then
    // every submitted drain waited for, so that no part of the old context is released later.
    void BeforeReset() { Stop(); }
    // Main thread, after the reset: deferral on again.
    void AfterReset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_enabled = true;
    }
    // Device shutdown: as BeforeReset, and deferral stays off.
    void Shutdown() { Stop(); }

    bool IsEnabled()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_enabled;
    }
    std::size_t PendingCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pending.size();
    }
    std::int32_t InFlightCount() const { return m_inFlight.load(); }

private:
    void Listen()
    {
        m_listenerGeneration = ModelDevice::Generation();
        registered = ModelDevice::Get().AddListener(this);
    }

    static void Release(std::vector<Entry>& entries)
    {
        for (Entry& entry : entries) {
            Entry released = std::move(entry);
        }
        entries.clear();
    }

    void Stop()
    {
        std::vector<Entry> waiting;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_enabled = false;
            waiting.swap(m_pending);
            // The list keeps storage for later hand-overs.
            m_pending.reserve(waiting.capacity());
        }
        Release(waiting);
        std::vector<std::future<void>> drains;
        {
            std::lock_guard<std::mutex> lock(m_drainMutex);
            drains.swap(m_drains);
        }
        for (std::future<void>& drain : drains)
            drain.wait();
    }

    std::vector<Entry> m_pending;
    bool m_enabled = true;
    std::mutex m_mutex;
    std::atomic<std::int32_t> m_inFlight{0};
    std::mutex m_drainMutex;
    std::vector<std::future<void>> m_drains;
    std::uint64_t m_listenerGeneration = 0;
};

}  // namespace kor::graphics
