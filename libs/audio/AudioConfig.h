#pragma once

#include <cstdint>

namespace kor::core {
class WorkerClock;
class WorkerManager;
}  // namespace kor::core

namespace kor::audio {

// The output configuration, passed by value.
struct AudioConfig {
    std::uint32_t voiceLimit = 56;     // mute threshold of the audible-limit ranking
    std::uint32_t sampleRate = 44100;  // device and mixing rate in Hz
    std::uint32_t masterFrames = 4096; // the master group's ring, in frames
    std::uint32_t periodFrames = 1024; // frames per device period
};

// Where a device's workers run: the worker manager that starts them and delivers their replies
// (null: the process-wide one), the clock of their run loops (null: the system's), and whether the
// mixer starts its worker thread (tests leave it idle and tick it themselves).
struct AudioThreads {
    core::WorkerManager* manager = nullptr;
    core::WorkerClock* clock = nullptr;
    bool startMixerThread = true;
};

enum class DeviceState : std::int32_t { Idle = 0, Running = 1, Lost = 2, Stopped = 3 };

}  // namespace kor::audio
