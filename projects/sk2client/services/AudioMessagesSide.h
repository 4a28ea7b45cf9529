#pragma once

#include "game/forgeline5/net/handlers/AudioMessages.h"

namespace kor {

class ShellHost;

namespace audio {
class AudioManager;
}

// The audio messages applied to the audio manager of part AudioManager; without that part's
// manager (no content client, so no audio) every message is read and changes nothing. Sound group
// prefetches go to the program's content client. Main thread; host outlives it.
class AudioMessagesSide final : public net::AudioMessageSink {
public:
    explicit AudioMessagesSide(ShellHost& host) : m_host(host) {}

    void PlaySound(const net::SoundRequest& request) override;
    void PlayHeldSound(const net::SoundRequest& request, std::int32_t key) override;
    void PlayMusic(std::int32_t musicId, std::int32_t volume) override;
    void StopMusic(bool notify) override;
    void PlayPositionalMusic(const net::PositionalMusic& music) override;
    void PlayJingle(std::int32_t jingleId, std::int32_t volume) override;
    void StopGroup(std::int32_t group) override;
    void StopSoundsById(std::int32_t soundId, std::int32_t key) override;
    void StopSounds(std::int32_t key) override;
    void ResumeSounds(std::int32_t key) override;
    void SetGroupVolume(std::int32_t group, std::int32_t volume) override;
    void AddGroup(std::int32_t group, std::int32_t parent, std::int32_t volume) override;
    void RequestSoundData(std::int32_t soundId) override;
    void PrefetchSoundGroup(std::int32_t group) override;

private:
    audio::AudioManager* Manager();

    ShellHost& m_host;
};

}  // namespace kor
