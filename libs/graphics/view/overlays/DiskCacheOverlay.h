#pragma once

#include "graphics/view/overlays/OverlayPanel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kor::graphics {

// The content store's disk cache as its panel reads it. Main thread.
class DiskCacheCounters {
public:
    virtual ~DiskCacheCounters() = default;
    virtual std::uint64_t GetStoredBytes() const = 0;
    // The activity counted since the last call, which restarts it at 0.
    virtual std::int32_t TakeActivity() = 0;
    // Requests waiting in the cache's two queues.
    virtual std::uint32_t GetQueueSize() const = 0;
};

// The disk-cache panel (id 11): stored size, queue length and activity per tick, graphing the
// activity of every ten ticks.
class DiskCacheOverlay final : public GraphOverlayPanel {
public:
    static constexpr std::int32_t kQuotaMb = 5120;
    static constexpr std::int32_t kFullScale = 1000;

    // cache answers the disk cache, null while there is none.
    DiskCacheOverlay(OverlayManager& manager, std::function<DiskCacheCounters*()> cache);

    std::string GetText() const override;
    void DrawText(std::int32_t x, std::int32_t y) override;
    bool Sample(std::uint64_t now) override;
    void Tick(std::uint64_t now) override;

    std::uint32_t GetQueueSize() const { return m_queueSize; }
    float GetActivityPerTick() const { return m_activityPerTick; }

    // "%.3fMB" above 1,048,576 bytes, "%llu bytes" up to 1,024, else "%.3fKB".
    static std::string LineSize(std::uint64_t bytes);
    // "%.3fMB" above 1,048,576 bytes, else "%.3fKB".
    static std::string SummarySize(std::uint64_t bytes);

private:
    DiskCacheCounters* Cache() const { return m_cache ? m_cache() : nullptr; }

    std::function<DiskCacheCounters*()> m_cache;
    std::int32_t m_frames = 0;
    std::uint32_t m_queueSize = 0;
    float m_activityPerTick = 0.0f;
};

}  // namespace kor::graphics
