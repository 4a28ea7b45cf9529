/*
 * Shows how much the disk cache stores, how long its queue is and how busy it is, as a graph panel
 * of up to three lines. Client ticks feed the graph through Tick, while Sample refreshes the queue
 * length just before each draw; DrawText and GetText then format those kept values together with
 * the stored size, which they read on the spot. Each of these four calls looks the cache up afresh
 * and copes with a null one.
 */
#include "graphics/view/overlays/DiskCacheOverlay.h"

#include "core/math/Colour.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <algorithm>
#include <cstdio>

namespace kor::graphics {

namespace {

constexpr std::uint64_t kDiskCacheMegabyte = 1048576;

std::string FormatDiskCacheSize(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::uint32_t DiskCacheHeat(std::int64_t value, std::int32_t high)
{
    // HeatColour takes an int, so the 64-bit value is clamped first instead of wrapping to a wrong
    // colour.
    std::uint32_t colour = 0;
    HeatColour(colour, static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)), 0, high);
    return colour;
}

}  // namespace

DiskCacheOverlay::DiskCacheOverlay(OverlayManager& manager, std::function<DiskCacheCounters*()> cache)
    : GraphOverlayPanel(manager, OverlayManager::kDiskCache, true), m_cache(std::move(cache))
{
}

// Both limits are inclusive for the smaller unit: 1024 gives "1024 bytes", 1536 gives "1.500KB"
// and exactly 1048576 still gives "1024.000KB".
std::string DiskCacheOverlay::LineSize(std::uint64_t bytes)
{
    if (bytes > kDiskCacheMegabyte)
        return FormatDiskCacheSize("%.3fMB", static_cast<double>(bytes) / 1048576.0);
    if (bytes <= 1024) {
        char text[32];
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
        return text;
    }
    return FormatDiskCacheSize("%.3fKB", static_cast<double>(bytes) / 1024.0);
}

// Unlike LineSize there is no form in bytes: 512 gives "0.500KB".
std::string DiskCacheOverlay::SummarySize(std::uint64_t bytes)
{
    if (bytes > kDiskCacheMegabyte)
        return FormatDiskCacheSize("%.3fMB", static_cast<double>(bytes) / 1048576.0);
    return FormatDiskCacheSize("%.3fKB", static_cast<double>(bytes) / 1024.0);
}

void DiskCacheOverlay::Tick(std::uint64_t now)
{
    DiskCacheCounters* cache = Cache();
    if (!cache)
        return;
    // Ticks without a cache are not counted. On every tenth counted tick the activity is taken, so
    // 25 becomes 2.5 per tick below.
    if (++m_frames % 10 != 0)
        return;
    m_frames = 0;
    const std::int32_t activity = cache->TakeActivity();
    m_graph.AddSample(now, activity);
    // AddSample raises the scale to any larger sample, so the fixed scale has to be put back after
    // it.
    m_graph.m_fullScale = kFullScale;
    m_activityPerTick = static_cast<float>(activity) / 10.0f;
}

bool DiskCacheOverlay::Sample(std::uint64_t)
{
    if (DiskCacheCounters* cache = Cache())
        m_queueSize = cache->GetQueueSize();
    // True even without a cache, so that the panel is still drawn and DrawText can say that none
    // is available.
    return true;
}

void DiskCacheOverlay::DrawText(std::int32_t x, std::int32_t y)
{
    DiskCacheCounters* cache = Cache();
    if (!cache) {
        DrawLine("Disk Cache Not Available", x, y, 0xFF0000FF, 255, 2);
        return;
    }
    const std::uint64_t bytes = cache->GetStoredBytes();
    DrawLine("Disk Cache : " + LineSize(bytes), x, y,
             DiskCacheHeat(static_cast<std::int64_t>(std::min<std::uint64_t>(bytes / kDiskCacheMegabyte, INT32_MAX)), kQuotaMb),
             255, 2);
    char text[64];
    if (const std::int32_t alpha = LineAlpha(1)) {
        std::snprintf(text, sizeof text, "Queue : %u", m_queueSize);
        // The heat value falls as the queue grows: 250 queued gives 750 out of 1000, and more than
        // 1000 goes below 0.
        DrawLine(text, x, y - m_lineHeight, DiskCacheHeat(1000 - static_cast<std::int64_t>(m_queueSize), 1000), alpha, 2);
    }
    if (const std::int32_t alpha = LineAlpha(2)) {
        std::snprintf(text, sizeof text, "Activity/Tick : %.3f", static_cast<double>(m_activityPerTick));
        DrawLine(text, x, y - 2 * m_lineHeight,
                 DiskCacheHeat(1000 - static_cast<std::int64_t>(m_activityPerTick), 1000), alpha, 2);
    }
}

std::string DiskCacheOverlay::GetText() const
{
    DiskCacheCounters* cache = Cache();
    if (!cache)
        return "[DiskCache] Unavailable";
    char text[192];
    std::snprintf(text, sizeof text, "Usage:%s Quota:%s QueueSize:%u ActivityTick:%.3f",
                  SummarySize(cache->GetStoredBytes()).c_str(),
                  FormatDiskCacheSize("%.3fMB", static_cast<double>(kQuotaMb)).c_str(), m_queueSize,
                  static_cast<double>(m_activityPerTick));
    return text;
}

}  // namespace kor::graphics
