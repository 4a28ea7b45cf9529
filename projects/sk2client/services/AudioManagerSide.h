#pragma once

#include "sk2client/prefs/PreferenceClient.h"
#include "sk2client/services/ShellSides.h"

#include "audio/AudioManager.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kor {

class Kx5Client;
class ShellHost;

namespace ui {
class Cutscene2DVoice;
}
namespace game {
class EntitySounds;
}

// Archives of the sound containers: music and jingles are streamed, every other sound decoded
// whole.
inline constexpr std::uint32_t kStreamedSoundArchive = 40;
inline constexpr std::uint32_t kWholeSoundArchive = 14;

// The program's audio manager part: made at game start over the content client and the two sound
// archives, it opens the output (the system's default through SDL; without one the run is
// silent), takes the six volume settings, and is driven by the client's frame, its tick and the
// focus. It logs the output it opened and, once a second at debug level, what it holds.
class ProgramAudioManagerPart final : public AudioManagerPart, public OptionAudio {
public:
    ProgramAudioManagerPart(ShellHost& host, Kx5Client& content, const audio::SoundArchives& archives,
                            audio::AudioDeviceFactory makeDevice);
    ~ProgramAudioManagerPart() override;

    // AudioManagerPart.
    void PlayMusic(std::int32_t track, std::int32_t volume, bool loop) override;
    void StepTick() override;
    void ResumeOutput() override;
    void UpdateFrame(float seconds) override;

    // OptionAudio.
    std::uint8_t GetChannelVolume(std::int32_t channel) override { return m_manager->GetPreferenceVolume(channel); }
    void SetChannelVolume(std::int32_t channel, std::uint8_t volume) override;
    std::int32_t GetDeferredMusicTrack() override { return m_manager->GetMutedMusicId(); }
    void SetDeferredMusicTrack(std::int32_t track) override { m_manager->SetMutedMusicId(track); }
    // Parked music starts again through the server: the music-end listener tells it the track.
    bool HasMusicStarter() override { return m_manager->HasMusicListener(); }
    void StartMusic(std::int32_t track) override { m_manager->NotifyMusicFinished(track); }
    bool HasCurrentMusic() override { return m_manager->HasCurrentMusic(); }
    std::int32_t GetCurrentMusicTrack() override { return m_manager->GetMusicId(); }
    void StopCurrentMusic() override { m_manager->StopCurrentMusic(); }

    // The device listener: opens the output again when there is none or it stopped.
    void ReopenIfStopped();
    void StopAll() override { m_manager->StopAll(); }
    audio::AudioManager& GetManager() { return *m_manager; }
    // What the output line of the log says.
    std::string DescribeOutput() const;

private:
    void LogOutput() const;

    std::unique_ptr<audio::AudioManager> m_manager;
    float m_sinceReport = 0.0f;
};

// The part over the program's content client and archives, on the SDL output; null without a
// content client.
SubsystemHandle MakeAudioManagerPart(ShellHost& host);
// The part while it lives; null otherwise.
ProgramAudioManagerPart* GetLiveAudioManagerPart();
// The output device the program opens: the system's default through SDL.
audio::AudioDeviceFactory MakeSdlDeviceFactory();

// A 2-D cutscene's sound on the live part's manager: not positional, once, at full volume, in the
// speech group, held by the returned voice until it hands it back (or goes); null when the manager
// refuses it or there is none. A voice that outlives its manager answers stopped.
std::shared_ptr<ui::Cutscene2DVoice> PlayCutsceneSound(std::int32_t soundId);
// An entity's five sound slots on the live part's manager; null without a live part. Slots that
// outlive their manager let their sounds go untouched and stay silent.
std::unique_ptr<game::EntitySounds> MakeEntitySounds();
// The live part's output is open and usable.
bool IsAudioOutputRunning();

}  // namespace kor
