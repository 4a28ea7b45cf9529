/*
 * Feeds SDL by pushing mixed audio into its queue instead of answering a callback. Init opens the
 * device and primes it, then Submit tops the queue up in whole periods and updates the counters
 * the tests read. Stop and the destructor both end in Close, which can run repeatedly because it
 * clears what it releases.
 */
#include "SdlQueueDevice.h"

#include "audio/Mixer.h"
#include "audio/SampleBuffer.h"

namespace kor::audio::testing {

SdlQueueDevice::SdlQueueDevice(const AudioThreads& threads, const char* driver) : AudioDevice(threads), m_driver(driver) {}

SdlQueueDevice::~SdlQueueDevice()
{
    // Leaving Running first makes later Submit calls return early, and the worker stops before
    // Close because Submit uses the SDL device without a lock.
    SetState(DeviceState::Stopped);
    if (Mixer* mixer = GetMixer())
        mixer->StopWorker();
    Close();
}

bool SdlQueueDevice::Init(AudioOutput& owner, const AudioConfig& config)
{
    if (!AudioDevice::Init(owner, config))
        return false;
    if (SDL_AudioInit(m_driver) != 0)
        return false;
    // Set before the device is opened, so that Close also undoes SDL_AudioInit when opening fails.
    m_audioInit = true;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.sampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(config.periodFrames);
    SDL_AudioSpec have{};
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        Close();
        return false;
    }
    m_period.assign(std::size_t(config.periodFrames) * 2, 0);
    // Primed with silence, as a real endpoint is.
    const std::vector<std::int16_t> silence(std::size_t(config.periodFrames) * 2 * 3, 0);
    // This silence is not added to m_framesQueued, which counts mixed frames only.
    SDL_QueueAudio(m_device, silence.data(), static_cast<Uint32>(silence.size() * 2));
    m_lastTopUp = std::chrono::steady_clock::now();
    SDL_PauseAudioDevice(m_device, 0);
    SetState(DeviceState::Running);
    return true;
}

void SdlQueueDevice::Stop()
{
    AudioDevice::Stop();
    Close();
}

void SdlQueueDevice::Close()
{
    if (m_device) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_audioInit) {
        SDL_AudioQuit();
        m_audioInit = false;
    }
}

void SdlQueueDevice::Submit(float)
{
    if (GetState() != DeviceState::Running || !GetMixer() || !m_device)
        return;
    const std::uint32_t period = m_config.periodFrames;
    const std::uint32_t capacity = 3 * period;
    std::uint32_t queued = SDL_GetQueuedAudioSize(m_device) / 4;
    const auto now = std::chrono::steady_clock::now();
    const auto halfPeriod = std::chrono::microseconds(std::uint64_t{period} * 500000u / m_config.sampleRate);
    if (queued == 0 && now - m_lastTopUp < halfPeriod)
        m_dry.fetch_add(1);
    // The guard keeps the unsigned subtraction from wrapping when the queue is over capacity.
    std::uint32_t free = queued < capacity ? capacity - queued : 0;
    // With a period of 1024 and 1500 frames queued, 1572 are free: one pass queues 1024 and leaves
    // 548, too few for another.
    while (free >= period) {
        SampleBuffer out(m_period.data(), period, 2, m_config.sampleRate, kFormatS16Interleaved);
        GetMixer()->GetMaster()->CopyOutput(&out);
        SDL_QueueAudio(m_device, m_period.data(), period * 4);
        m_framesQueued.fetch_add(period);
        free -= period;
        queued += period;
    }
    m_lastTopUp = now;
    if (queued > m_mostQueued.load())
        m_mostQueued.store(queued);
}

}  // namespace kor::audio::testing
