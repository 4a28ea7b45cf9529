/*
 * Shows the process's current and peak memory as a graph panel. On Linux the figures come from the
 * text of /proc/self/status, parsed into bytes; the panel itself knows only a reader callback that
 * fills a ProcessMemory. Sample calls that reader at most once per refresh interval while the
 * clock runs forward, keeps the last good reading and feeds it to the graph in kB, and the text
 * methods format the kept reading.
 */
#include "graphics/view/overlays/MemoryOverlay.h"

#include "core/math/Colour.h"
#include "graphics/ui/gui/FormatByteSize.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kor::graphics {

namespace {

// The kB figure after "<key>:" at the start of a line; false when absent or unreadable.
bool StatusKilobytes(std::string_view status, std::string_view key, std::uint64_t& out)
{
    for (std::size_t start = 0; start < status.size();) {
        std::size_t end = status.find('\n', start);
        if (end == std::string_view::npos)
            end = status.size();
        std::string_view line = status.substr(start, end - start);
        start = end + 1;
        // The colon must follow the key directly, so a longer field name that merely begins with
        // the key does not match.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
            continue;
        line.remove_prefix(key.size() + 1);
        // from_chars skips no white space itself, so the padding after the colon has to go first.
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::uint64_t kb = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kb);
        // The limit keeps the product below from overflowing. "VmRSS:   2048 kB" yields 2097152,
        // as parsing stops at the first character that is not a digit.
        if (error != std::errc{} || kb > UINT64_MAX / 1024)
            return false;
        out = kb * 1024;
        return true;
    }
    return false;
}

std::uint32_t MemoryColour(std::uint64_t bytes)
{
    // Colours by what is left of the full scale, so the heat value falls as usage grows and is 0
    // when usage equals kFullScaleKb.
    const std::int64_t kb = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes / 1024, 1ull << 40));
    std::uint32_t colour = 0;
    HeatColour(colour, static_cast<int>(std::max<std::int64_t>(MemoryOverlay::kFullScaleKb - kb, INT32_MIN)), 0,
               MemoryOverlay::kFullScaleKb);
    return colour;
}

}  // namespace

bool ParseProcessStatus(std::string_view status, ProcessMemory& out)
{
    // Parsed into a local first, so out keeps its old value unless both fields were read.
    ProcessMemory memory;
    if (!StatusKilobytes(status, "VmRSS", memory.current) || !StatusKilobytes(status, "VmHWM", memory.peak))
        return false;
    out = memory;
    return true;
}

bool ReadProcessMemory(ProcessMemory& out)
{
    std::ifstream file("/proc/self/status");
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    return ParseProcessStatus(text.str(), out);
}

MemoryOverlay::MemoryOverlay(OverlayManager& manager, Reader reader)
    : GraphOverlayPanel(manager, OverlayManager::kMemory, true), m_reader(std::move(reader))
{
}

bool MemoryOverlay::Sample(std::uint64_t now)
{
    // Reads on the first call, when the clock has stepped back, or once kRefreshMs has passed. The
    // time is noted before the reader runs, so a failing reader is also retried only after the
    // interval.
    if (!m_hasRead || now < m_lastRead || now - m_lastRead >= kRefreshMs) {
        m_hasRead = true;
        m_lastRead = now;
        ProcessMemory memory;
        if (m_reader && m_reader(memory)) {
            m_memory = memory;
            m_hasReading = true;
        }
    }
    // Until a first reading succeeds the panel is left out of the frame; after that a failed read
    // just leaves the earlier figures in place.
    if (!m_hasReading)
        return false;
    // Runs on every update, but the graph drops repeats, so unchanged memory adds no samples.
    m_graph.AddSample(now, static_cast<std::int32_t>(std::min<std::uint64_t>(m_memory.current / 1024, INT32_MAX)));
    m_graph.m_fullScale = kFullScaleKb;
    return true;
}

void MemoryOverlay::DrawText(std::int32_t x, std::int32_t y)
{
    std::string size;
    DrawLine("Memory: " + std::string(FormatByteSize(size, m_memory.current)), x, y, MemoryColour(m_memory.current),
             255, 2);
    if (const std::int32_t alpha = LineAlpha(1)) {
        DrawLine("Peak Memory: " + std::string(FormatByteSize(size, m_memory.peak)), x, y - m_lineHeight,
                 MemoryColour(m_memory.peak), alpha, 2);
    }
}

std::string MemoryOverlay::GetText() const
{
    std::string current;
    std::string peak;
    FormatByteSize(current, m_memory.current);
    FormatByteSize(peak, m_memory.peak);
    return "Current:" + current + " Peak:" + peak;
}

}  // namespace kor::graphics
