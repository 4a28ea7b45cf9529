#pragma once

#include "audio/AudioConfig.h"
#include "audio/DecoderSlot.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kor::audio {

class AudioOutput;
class Mixer;

// An output device: owns the mixer and six lendable stream decoders. The base opens no endpoint:
// its Init builds the mixer and leaves the state alone, so a bare base device never mixes; concrete
// devices set Running when their endpoint is open and hand mixed periods over in Submit.
class AudioDevice {
public:
    static constexpr std::uint32_t kDecoderCount = 6;

    // Main thread. State Idle, the default configuration, six started "VorbisWorker" decoders.
    explicit AudioDevice(const AudioThreads& threads = {});
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    // Main thread. Stops the mixer's worker, deletes the mixer, stops the decoders.
    virtual ~AudioDevice();

    // Main thread. Copies the configuration, creates the mixer when absent and clears the master
    // ring under AudioMutex; true unless a concrete device fails to open its endpoint.
    virtual bool Init(AudioOutput& owner, const AudioConfig& config);
    // Main thread. State Stopped; stops and joins the mixer's worker, then deletes the mixer.
    virtual void Stop();
    // Mixer worker, holding AudioMutex. Hands mixed periods to the endpoint; nothing in the base.
    virtual void Submit(float elapsedSeconds);
    // Main thread. Notices a change of the system's default output; nothing in the base.
    virtual void CheckDefaultEndpoint();

    // Any thread, lock-free. The lowest free slot that has a worker, or null when none is free.
    DecoderSlot* AcquireDecoder();
    // Any thread, lock-free. Returns a slot; its user has set its output empty.
    void ReleaseDecoder(DecoderSlot* slot);
    std::int32_t DecodersInUse() const { return m_decodersInUse.load(std::memory_order_acquire); }
    DecoderSlot& GetDecoder(std::uint32_t index) { return m_decoders[index]; }

    DeviceState GetState() const { return static_cast<DeviceState>(m_state.load(std::memory_order_relaxed)); }
    void SetState(DeviceState state) { m_state.store(static_cast<std::int32_t>(state), std::memory_order_relaxed); }
    Mixer* GetMixer() const { return m_mixer.get(); }
    const AudioConfig& GetConfig() const { return m_config; }
    const AudioThreads& GetThreads() const { return m_threads; }
    // True when every decoder has handled and decoded all it was asked so far.
    bool AreDecodersSettled() const;

protected:
    std::unique_ptr<Mixer> m_mixer;
    AudioConfig m_config;

private:
    void DeleteMixer();

    std::atomic<std::int32_t> m_state{0};
    AudioThreads m_threads;
    DecoderSlot m_decoders[kDecoderCount];
    std::atomic<std::uint8_t> m_decoderBusy[kDecoderCount] = {};
    std::atomic<std::int32_t> m_decodersInUse{0};
};

}  // namespace kor::audio
