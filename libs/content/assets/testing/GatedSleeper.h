#pragma once

#include "content/assets/AssetWorkerPool.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor {

// A sleeper that never waits on real time: it records each pause (thread name and length) and
// holds pauses of the gated length until the test opens the gate; other pauses yield. Any thread.
class GatedSleeper final : public AssetSleeper {
public:
    struct Pause {
        std::string thread;
        std::uint64_t ns = 0;
    };

    explicit GatedSleeper(std::uint64_t gatedNs = 0) : m_gatedNs(gatedNs) {}

    void SleepNanoseconds(std::uint64_t ns) override;
    void Open();
    std::vector<Pause> GetPauses() const;
    std::size_t CountPauses(std::uint64_t ns) const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    std::uint64_t m_gatedNs;
    bool m_open = false;
    std::vector<Pause> m_pauses;
};

}  // namespace kor
