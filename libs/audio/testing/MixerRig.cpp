/*
 * Lets a test drive a real mixer by hand over a capture device. Decoder replies are settled before
 * each tick, so a tick mixes from the same decoded data at every run, and RenderAll repeats such
 * ticks while it drains the device. The free functions turn plain channels, encoded chunks and
 * decoded samples into the shapes that voices and comparisons take.
 */
#include "audio/testing/MixerRig.h"

#include "audio/AudioLocks.h"
#include "core/testing/WaitFor.h"

#include <mutex>

namespace kor::audio::testing {

MixerRig::MixerRig(const AudioConfig& cfg, bool startMixerThread) : config(cfg)
{
    AudioThreads threads;
    threads.manager = &manager;
    threads.startMixerThread = startMixerThread;
    device = MakeShared<CaptureDevice>(threads);
    // Each callback holds its index by value and the rig by pointer, so the rig must stay where it
    // is while the output is open.
    for (std::uint32_t i = 0; i < AudioOutput::kCallbackCount; ++i)
        callbacks[i] = [this, i] { return callbackVolume[i].load(std::memory_order_relaxed); };
    opened = output.OpenDevice(device, config, callbacks);
}

MixerRig::~MixerRig()
{
    // The output and the device go before the workers they were given are stopped.
    output.Close();
    device.Reset();
    manager.StopAll();
}

bool MixerRig::Settle()
{
    const bool settled = core::testing::WaitFor([&] { return device->AreDecodersSettled(); });
    // Replies are delivered even after a timeout, and Tick still mixes then; false only warns that
    // data may be incomplete.
    manager.DispatchReplies();
    return settled;
}

bool MixerRig::Tick(float dt)
{
    const bool settled = Settle();
    GetMixer().GetWorker()->Tick(dt, 0);
    return settled;
}

std::vector<std::int16_t> MixerRig::RenderAll(std::uint32_t maxTicks)
{
    auto anyPlaying = [&] {
        // Held only while the states are read, and released before the drain below.
        std::lock_guard lock(VoiceMutex);
        for (std::uint32_t i = 0; i < Mixer::kVoiceCount; ++i)
            if (GetMixer().GetVoice(i).GetState() == VoiceState::Playing && !GetMixer().GetVoice(i).IsPaused())
                return true;
        return false;
    };
    const std::uint32_t period = config.periodFrames;
    // At the default 1 ms per tick, 20,000 ticks bound the run to 20 s of mixer time.
    for (std::uint32_t tick = 0; tick < maxTicks; ++tick) {
        if (!Tick())
            break;
        const std::uint32_t ahead = GetMixer().GetMaster()->GetBuffer()->Available(0);
        const bool playing = anyPlaying();
        // While a voice plays, less than a period is left to grow; once none does, the short rest
        // is drained too. A paused voice does not keep the loop going.
        if (ahead >= period || (!playing && ahead > 0))
            device->Drain(period);
        else if (!playing && ahead == 0)
            break;
    }
    // What the endpoint still holds was handed over already.
    return device->GetCaptured();
}

Voice* MixerRig::Play(shared_ptr<SoundBuffers> data, const SampleFormat& format, const VoiceParams& params)
{
    Voice* voice = GetMixer().ClaimVoice(params.groupId);
    if (!voice)
        return nullptr;
    voice->SetSource(std::move(data), format);
    voice->SetParams(params);
    voice->Start();
    return voice;
}

shared_ptr<SoundBuffers> MakeResident(const std::vector<std::vector<float>>& channels, std::uint32_t rate)
{
    // Channel 0 sets the length: the others must be at least as long, and what they have beyond it
    // is dropped.
    const auto frames = static_cast<std::uint32_t>(channels.empty() ? 0 : channels[0].size());
    auto buffer = MakeShared<SampleBuffer>(frames, static_cast<std::uint32_t>(channels.size()), rate, kFormatFloat);
    for (std::uint32_t c = 0; c < channels.size(); ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->ChannelData(c).data[i] = channels[c][i];
    buffer->AdvanceWrite(frames);
    auto list = MakeShared<SoundBuffers>();
    list->push_back(buffer);
    return list;
}

shared_ptr<SoundBuffers> MakeStreamed(const EncodedSound& sound)
{
    auto list = MakeShared<SoundBuffers>();
    for (const std::vector<std::uint8_t>& chunk : sound.chunks)
        list->push_back(shared_ptr<SampleBuffer>(
            SampleBuffer::MakeEncodedChunk(chunk.data(), static_cast<std::uint32_t>(chunk.size()))));
    return list;
}

std::vector<std::vector<float>> Planar(const FloatDecode& decode)
{
    // Sample 5 of a stereo decode goes to channel 1 (5 % 2). A failed decode has no samples, so
    // its zero channel count is never a divisor.
    std::vector<std::vector<float>> planar(decode.channels);
    for (std::size_t i = 0; i < decode.samples.size(); ++i)
        planar[i % decode.channels].push_back(decode.samples[i]);
    return planar;
}

}  // namespace kor::audio::testing
