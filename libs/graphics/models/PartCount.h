#pragma once

#include <atomic>
#include <cstdint>

namespace kor::graphics {

// Counts the live objects of one part type and their peak, for the exit log and tests. Any thread.
template <class T>
class PartCount {
public:
    static std::int64_t Live() { return s_live.load(); }
    static std::int64_t Peak() { return s_peak.load(); }

protected:
    PartCount() noexcept { Count(); }
    PartCount(const PartCount&) noexcept { Count(); }
    PartCount& operator=(const PartCount&) noexcept { return *this; }
    ~PartCount() { s_live.fetch_sub(1); }

private:
    static void Count() noexcept
    {
        const std::int64_t live = s_live.fetch_add(1) + 1;
        std::int64_t peak = s_peak.load();
        while (live > peak && !s_peak.compare_exchange_weak(peak, live)) {
        }
    }
    static inline std::atomic<std::int64_t> s_live{0};
    static inline std::atomic<std::int64_t> s_peak{0};
};

}  // namespace kor::graphics
