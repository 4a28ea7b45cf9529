#pragma once

#include "graphics/view/overlays/OverlayPanel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kor::graphics {

// The process's memory: current and peak resident size in bytes.
struct ProcessMemory {
    std::uint64_t current = 0;
    std::uint64_t peak = 0;
};

// Reads VmRSS and VmHWM (kB) from a /proc/self/status text; false when either is missing.
bool ParseProcessStatus(std::string_view status, ProcessMemory& out);
// The running process's figures from /proc/self/status; false when it cannot be read.
bool ReadProcessMemory(ProcessMemory& out);

// The memory panel (id 9): current and peak memory, graphed in KB up to 2 GB. Hidden until one
// reading has succeeded.
class MemoryOverlay final : public GraphOverlayPanel {
public:
    using Reader = std::function<bool(ProcessMemory&)>;
    static constexpr std::int32_t kFullScaleKb = 2097152;
    static constexpr std::uint64_t kRefreshMs = 200;

    MemoryOverlay(OverlayManager& manager, Reader reader = &ReadProcessMemory);

    std::string GetText() const override;
    void DrawText(std::int32_t x, std::int32_t y) override;
    bool Sample(std::uint64_t now) override;

    const ProcessMemory& GetMemory() const { return m_memory; }

private:
    Reader m_reader;
    ProcessMemory m_memory;
    bool m_hasReading = false;
    bool m_hasRead = false;
    std::uint64_t m_lastRead = 0;
};

}  // namespace kor::graphics
