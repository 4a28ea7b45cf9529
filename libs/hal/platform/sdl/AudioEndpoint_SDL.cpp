/*
 * Plays 16-bit stereo sound through an SDL output device that the caller feeds. Open starts the
 * audio subsystem, opens the device and lets it run; after that Queue adds frames and
 * GetQueuedFrames tells how many still wait. m_subsystem and m_device record how far Open got, so
 * Close undoes just that much and can be called in any state. A failed Open leaves its reason in
 * m_error until the next Open.
 */
#include "hal/platform/AudioEndpoint.h"

#include <SDL.h>

#include <utility>

namespace kor::hal {
namespace {

class SdlAudioEndpoint final : public AudioEndpoint {
public:
    explicit SdlAudioEndpoint(std::string driver) : m_driver(std::move(driver)) {}
    ~SdlAudioEndpoint() override { Close(); }

    bool Open(std::uint32_t sampleRate, std::uint32_t periodFrames) override
    {
        Close();
        m_error.clear();
        // SDL takes the period as a 16-bit number: 65535 still fits, while 65536 would turn into 0
        // in the cast below.
        if (sampleRate == 0 || periodFrames == 0 || periodFrames > 0xffffu) {
            m_error = "unusable audio format";
            return false;
        }
        // The audio subsystem alone is started, with the named driver when there is one; the
        // video subsystem the window uses is not touched.
        const int started = m_driver.empty() ? SDL_InitSubSystem(SDL_INIT_AUDIO) : SDL_AudioInit(m_driver.c_str());
        if (started != 0) {
            m_error = SDL_GetError();
            return false;
        }
        // Set before the device is opened, so that Close on the failure path below also stops the
        // subsystem.
        m_subsystem = true;
        // The zeroed request leaves the callback null, which SDL_QueueAudio needs: a device with a
        // callback cannot be fed by queueing.
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(sampleRate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = static_cast<Uint16>(periodFrames);
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts whatever the hardware takes.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            // Read before Close, whose own SDL calls could replace the message.
            m_error = SDL_GetError();
            Close();
            return false;
        }
        m_openedDriver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
        m_rate = sampleRate;
        m_period = periodFrames;
        // SDL opens devices paused; without this the queue would never drain.
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    void Close() override
    {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
        if (m_subsystem) {
            // The stop has to pair with the start that Open chose. m_driver is set only in the
            // constructor, so both take the same branch.
            if (m_driver.empty())
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            else
                SDL_AudioQuit();
            m_subsystem = false;
        }
    }

    // A frame is 4 bytes, two channels of 2 bytes each: 1920 queued bytes are 480 frames.
    std::uint32_t GetQueuedFrames() override { return m_device ? SDL_GetQueuedAudioSize(m_device) / 4 : 0; }

    bool Queue(const std::int16_t* interleaved, std::uint32_t frames) override
    {
        return m_device != 0 && SDL_QueueAudio(m_device, interleaved, frames * 4) == 0;
    }

    bool IsLost() override { return m_device == 0 || SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED; }

    std::string GetDefaultId() override
    {
        if (!m_subsystem)
            return {};
        const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
        return name ? name : std::string();
    }

    std::string Describe() const override
    {
        return "SDL driver " + m_openedDriver + ", " + std::to_string(m_rate) + " Hz, " + std::to_string(m_period) +
               "-frame periods";
    }
    std::string GetError() const override { return m_error; }

private:
    std::string m_driver;
    std::string m_openedDriver;
    std::string m_error;
    bool m_subsystem = false;
    SDL_AudioDeviceID m_device = 0;
    std::uint32_t m_rate = 0;
    std::uint32_t m_period = 0;
};

}  // namespace

std::unique_ptr<AudioEndpoint> CreateSdlAudioEndpoint(std::string driver)
{
    return std::make_unique<SdlAudioEndpoint>(std::move(driver));
}

}  // namespace kor::hal
