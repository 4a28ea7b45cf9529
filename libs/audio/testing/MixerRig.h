#pragma once

#include "audio/AudioOutput.h"
#include "audio/Mixer.h"
#include "audio/SoundBuffers.h"
#include "audio/testing/CaptureDevice.h"
#include "audio/testing/SoundBuilder.h"
#include "core/workers/WorkerManager.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kor::audio::testing {

// A capture device opened with the standard groups, its mixer's worker left idle so that the test
// ticks it with a chosen dt, and its decoders on a worker manager of the test's own. Tick first
// waits until the decoders have done all they were asked and delivers their replies, so streamed
// voices see the same data at every run. Used by the tests and the benchmarks.
class MixerRig {
public:
    // With startMixerThread the "MixerWorker" runs on its own thread (system clock) instead.
    explicit MixerRig(const AudioConfig& config = {}, bool startMixerThread = false);
    ~MixerRig();

    // False when the decoders did not settle within the (generous) safety limit.
    bool Settle();
    bool Tick(float dt = 0.001f);
    // Ticks, draining a period whenever the master is a period ahead (so nothing is padded with
    // silence), until every playing voice has ended and the master is empty; then drains the
    // endpoint. The S16 frames handed over.
    std::vector<std::int16_t> RenderAll(std::uint32_t maxTicks = 20000);

    // Claims a voice in the group, attaches the data, sets the parameters and starts it.
    Voice* Play(shared_ptr<SoundBuffers> data, const SampleFormat& format, const VoiceParams& params);

    Mixer& GetMixer() { return *device->GetMixer(); }

    core::WorkerManager manager;
    AudioConfig config;
    AudioOutput output;
    shared_ptr<CaptureDevice> device;
    bool opened = false;
    VolumeCallback callbacks[AudioOutput::kCallbackCount];
    // What the five group-volume callbacks return (read on the mixer worker).
    std::atomic<float> callbackVolume[AudioOutput::kCallbackCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};

// A resident sound: one float planar buffer of the channels at the rate.
shared_ptr<SoundBuffers> MakeResident(const std::vector<std::vector<float>>& channels, std::uint32_t rate);
// A streamed sound: one fixed encoded buffer per chunk.
shared_ptr<SoundBuffers> MakeStreamed(const EncodedSound& sound);
// The decoded planar channels of a one-shot decode.
std::vector<std::vector<float>> Planar(const FloatDecode& decode);

}  // namespace kor::audio::testing
