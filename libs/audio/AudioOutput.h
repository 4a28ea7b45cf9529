#pragma once

#include "audio/AudioDevice.h"
#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>

namespace kor::audio {

// A group's volume source: called on the mixer worker on every tick.
using VolumeCallback = std::function<float()>;

// The holder of the current output device. The mixer reaches its device through it.
class AudioOutput {
public:
    static constexpr std::uint32_t kCallbackCount = 5;

    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    ~AudioOutput() { Close(); }

    // Main thread. Makes the device current (stopping and releasing the previous one) and initialises it; true
    // when it is ready and, with callbacks, the standard groups exist. On failure the device is
    // stopped and stays current.
    bool OpenDevice(shared_ptr<AudioDevice> device, const AudioConfig& config, const VolumeCallback* callbacks);
    // Main thread. Stops and drops the device.
    void Close();
    // Main thread. Adds groups 1 to 15 with the five callbacks (main effects, main music, login
    // music, background effects, speech); false without a device or mixer. Ids that exist stay.
    bool CreateGroups(const VolumeCallback* callbacks);
    // The group's volume times its parent's effective volume, clamped to 0..1; 0 without a device,
    // a mixer or a group of that id.
    float GetGroupVolume(std::int32_t id) const;

    AudioDevice* GetDevice() const { return m_device.Get(); }

private:
    shared_ptr<AudioDevice> m_device;
};

}  // namespace kor::audio
