#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kor::hal {

// The system's audio output as a queue of interleaved 16-bit stereo frames: the device writes whole
// periods when there is room and asks how much is still queued. No callback runs on a thread of the
// endpoint's own, so everything the mixer does stays on its worker.
class AudioEndpoint {
public:
    virtual ~AudioEndpoint() = default;

    // Main thread. Opens the default output at the rate with the period as the device's buffer; false,
    // with the reason in GetError, when there is none or it refuses the format. Playback starts
    // at once (the caller primes it with silence).
    virtual bool Open(std::uint32_t sampleRate, std::uint32_t periodFrames) = 0;
    // Main thread. Idempotent.
    virtual void Close() = 0;
    // Feeding thread. Frames handed over and not yet played.
    virtual std::uint32_t GetQueuedFrames() = 0;
    // Feeding thread. False when the endpoint refused them.
    virtual bool Queue(const std::int16_t* interleaved, std::uint32_t frames) = 0;
    // Feeding thread. The endpoint went away (unplugged, the sound server gone).
    virtual bool IsLost() = 0;
    // Main thread. An identity of the system's current default output, empty when none is known;
    // compared with the one seen at Open to notice a new default.
    virtual std::string GetDefaultId() = 0;
    // What the open endpoint is (driver and rate), or why the last Open failed.
    virtual std::string Describe() const = 0;
    virtual std::string GetError() const = 0;
};

// The SDL audio queue. driver names an SDL audio driver ("dummy", "disk" ...); empty lets SDL pick
// (SDL_AUDIODRIVER, then its own order).
std::unique_ptr<AudioEndpoint> CreateSdlAudioEndpoint(std::string driver = {});

}  // namespace kor::hal
