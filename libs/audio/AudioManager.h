#pragma once

#include "audio/AudioOutput.h"
#include "audio/SoundDataStore.h"
#include "audio/SoundInstance.h"
#include "core/SharedPtr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kor::audio {

class EntitySoundSlots;

// The 64 sound instances: a fixed array of slots and a dense list whose first m_count entries are
// the active slots, so taking and freeing a slot is constant time and walks touch only live ones.
class SoundInstanceTable {
public:
    static constexpr std::int32_t kCapacity = 64;

    SoundInstanceTable();
    SoundInstanceTable(const SoundInstanceTable&) = delete;
    SoundInstanceTable& operator=(const SoundInstanceTable&) = delete;

    // Null when the table is full.
    SoundInstance* Take(shared_ptr<SoundLoader> data, std::int32_t group);
    // Destroys the instance at dense index i; the last active entry moves into index i.
    void FreeAt(std::int32_t i);
    void Clear();

    std::int32_t Count() const { return m_count; }
    SoundInstance& At(std::int32_t i) { return *m_slots[static_cast<std::size_t>(m_order[static_cast<std::size_t>(i)])]; }

private:
    std::array<std::optional<SoundInstance>, kCapacity> m_slots;
    std::array<std::int32_t, kCapacity> m_order{};
    std::array<std::int32_t, kCapacity> m_position{};
    std::int32_t m_count = 0;
};

// The output device a manager opens; onLost is to run (on any thread) when its endpoint goes.
using AudioDeviceFactory = std::function<shared_ptr<AudioDevice>(std::function<void()> onLost)>;

// The game's one entry into audio: opens the output, owns the sound instances and the sound data,
// keeps the listener and the volume preferences the standard groups take their volumes from.
// Main thread, except where said.
class AudioManager {
public:
    // Preference indices.
    enum Preference : std::int32_t { kMaster = 0, kMainEffects, kBackgroundEffects, kLoginMusic, kMainMusic, kSpeech };
    static constexpr std::uint16_t kMusicChannel = 9;
    static constexpr std::uint16_t kJingleChannel = 10;
    static constexpr std::uint16_t kMusicWord = 0x0109;
    static constexpr std::uint16_t kJingleWord = 0x010A;
    static constexpr std::int32_t kLoginMusicGroup = 3;
    static constexpr std::int32_t kGameMusicGroup = 7;
    // A track that replaces another waits this many ticks, then rises from the entry level to full.
    static constexpr std::int32_t kCrossFadeDelayTicks = 25;
    static constexpr float kCrossFadeEntry = 0.333f;
    static constexpr float kCrossFadeSeconds = 1.5f;
    static constexpr std::int32_t kNotPositional = 4;
    static constexpr std::int32_t kAnyKey = -2;
    static constexpr float kStopSeconds = 0.15f;
    static constexpr float kMusicStopSeconds = 1.2f;

    struct Callbacks {
        // A music track ended audibly or was stopped with notice.
        std::function<void(std::int32_t soundId)> onMusicFinished;
        // The source reference is the local player's entity, or the one linked to it.
        std::function<bool(std::int32_t source)> isListenerSource;
        std::function<bool(std::int32_t source)> isLinkedSource;
        // An instance was heard for the first time: on the first frame that finds it started, so
        // once for each instance however it was started (at once, after a delay or by its holder).
        std::function<void(const SoundInstance&)> onStarted;
    };

    struct PlayRequest {
        const void* owner = nullptr;
        std::uint16_t channelWord = SoundInstance::kChannelNone;
        std::int32_t soundId = -1;
        std::int32_t loopCount = 1;  // plays; 0 and 1 once, negative endless
        std::int32_t volume = 255;
        std::int32_t group = 1;
        std::int32_t type = kNotPositional;
        std::int32_t innerRadius = 0;
        std::int32_t outerRadius = 0;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        std::int32_t level = -1;
        std::int32_t rate = 256;
        bool streamed = false;
    };

    // Opens the device at once; a failed open leaves the manager usable and silent.
    AudioManager(Kx5Client& content, const SoundArchives& archives, Callbacks callbacks, AudioDeviceFactory makeDevice);
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;
    ~AudioManager();

    // Once per drawn frame.
    void Update(float dt);
    // Once per 20 ms client tick.
    void Tick();
    // Once per tick while the game window has the focus: a new default output counts as a loss.
    void CheckDefaultEndpoint();
    void SetListener(float x, float z, std::int32_t level);
    // Stores one of the six preference bytes (clamped to 0..255); what silencing the music means
    // is the volume setting's to apply (StopCurrentMusic, SetMutedMusicId).
    void SetPreferenceVolume(std::int32_t index, std::int32_t value);
    std::uint8_t GetPreferenceVolume(std::int32_t index) const;

    // A new instance, not started, or null when refused.
    SoundInstance* Play(const PlayRequest& request);
    // A sound the manager owns: started at once, or after delayTicks client ticks.
    void PlaySound(std::uint16_t channelWord, std::int32_t soundId, std::int32_t loopCount, std::int32_t volume,
                   std::int32_t group, std::int32_t type, std::int32_t outerRadius, float x, float y, float z,
                   std::int32_t level, std::int32_t rate, std::int32_t delayTicks);
    void ResumeByKey(std::int32_t key);
    void StopByKey(std::int32_t key);
    void StopSoundsById(std::int32_t soundId, std::int32_t key);
    void StopGroup(std::int32_t groupId);
    // value in 16.16 fixed point.
    void SetGroupVolume(std::int32_t groupId, std::int32_t value);
    // A mixer group under parentId at the output's rate, its priority weight in 16.16 fixed point;
    // nothing when the group exists (or there is no mixer).
    void AddGroup(std::int32_t groupId, std::int32_t parentId, std::int32_t value);
    // A non-positional sound the manager owns, held until ResumeByKey names its key (it then still
    // waits out its delay).
    void PlayHeld(std::uint16_t channelWord, std::int32_t soundId, std::int32_t loopCount, std::int32_t volume,
                  std::int32_t group, std::int32_t rate, std::int32_t delayTicks, std::int32_t key);
    void StopAll();

    // Music on the music channel, cross-fading from a current track; nothing when id is already the
    // current music. Login music (its own volume group) never tells of its end.
    void PlayMusic(std::int32_t soundId, std::int32_t volume, bool loginMusic);
    // Makes an instance the caller made (owned by the manager, on the music channel) the current
    // music; null releases the current music. An instance of the current track is stopped at once.
    void SwitchMusicInstance(SoundInstance* instance);
    // The current music leaves the music channel and fades out (at once for 0 s); notify tells the
    // music-end listener, except for login music.
    void StopMusic(bool notify, float fadeSeconds);
    // A jingle holds the music while it plays; volume 0 or a negative id only stops the current one.
    void PlayJingle(std::int32_t soundId, std::int32_t volume);
    void StopJingle();
    bool IsJinglePlaying() const { return m_jinglePlaying; }
    std::int32_t GetJingleId() const { return m_jingleId; }
    const SoundInstance* GetMusic() const { return m_music; }

    // The update of positional instances: distance gain and pan from the listener and the camera.
    void UpdateDistance(SoundInstance& instance) const;
    // The camera's yaw in radians; without a camera positional sounds are centred.
    void SetCameraYaw(std::optional<double> yaw) { m_cameraYaw = yaw; }
    // A sound an entity's definition describes, into the entity's slots (radius in tiles).
    void PlayFromDefinition(EntitySoundSlots& slots, std::int32_t source, float x, float y, float z,
                            std::int32_t level, std::int32_t soundId, std::int32_t loopCount, std::int32_t volume,
                            std::int32_t percentage, std::int32_t group, std::int32_t radiusTiles,
                            std::uint16_t channelWord, std::int32_t rate);
    std::int32_t GetListenerLevel() const { return m_listenerLevel; }
    bool IsDeviceLost() const;
    bool HasDevice() const { return m_output->GetDevice() != nullptr; }
    // Opens the device, or initialises the one held again; the outcome is IsDeviceOk.
    void ReopenDevice();
    shared_ptr<SoundLoader> GetSoundData(std::int32_t soundId, bool streamed);

    // Any thread.
    bool IsDeviceOk() const { return m_deviceOk.load(std::memory_order_acquire) == 1; }
    // Any thread: the device's endpoint went away.
    void OnDeviceLost() { m_deviceOk.store(0, std::memory_order_release); }

    AudioOutput& GetOutput() { return *m_output; }
    SoundInstanceTable& GetInstances() { return m_instances; }
    const SoundDataStore& GetStore() const { return *m_store; }
    std::int32_t GetMusicId() const { return m_musicId; }
    std::int32_t GetMutedMusicId() const { return m_mutedMusicId; }
    void SetMutedMusicId(std::int32_t id) { m_mutedMusicId = id; }
    bool HasCurrentMusic() const { return m_music != nullptr; }
    // The current music leaves the music channel and stops at once, without notice.
    void StopCurrentMusic() { StopMusic(false, 0.0f); }
    bool HasMusicListener() const { return static_cast<bool>(m_callbacks.onMusicFinished); }
    // Tells the music-end listener of a track (the volume settings' restart of a parked one).
    void NotifyMusicFinished(std::int32_t soundId)
    {
        if (m_callbacks.onMusicFinished)
            m_callbacks.onMusicFinished(soundId);
    }
    float GetPreferenceGroupVolume(std::int32_t index) const;
    // The configuration every open uses.
    static AudioConfig StandardConfig();

private:
    bool OpenDevice();
    bool CanRecover();
    void EndAtLoss();
    void FreeAt(std::int32_t& i);
    // Tells the started callback of an instance that now plays, once.
    void ReportStarted(SoundInstance& instance);
    // A request for a non-positional sound the manager owns.
    PlayRequest OwnedRequest(std::uint16_t channelWord, std::int32_t soundId, std::int32_t loopCount,
                             std::int32_t volume, std::int32_t group, std::int32_t rate);
    // Takes a new track as the current music: a cross-fade when one was current, else a start.
    void MakeCurrentMusic(SoundInstance& instance, std::int32_t soundId);
    void HoldMusic(bool held);

    std::unique_ptr<AudioOutput> m_output;
    AudioDeviceFactory m_makeDevice;
    SoundInstanceTable m_instances;
    std::unique_ptr<SoundDataStore> m_store;
    std::vector<std::uint64_t> m_failedKeys;
    float m_listenerX = 0.0f, m_listenerZ = 0.0f;
    std::int32_t m_listenerLevel = 0;
    std::int32_t m_musicId = -1;
    std::int32_t m_jingleId = -1;
    std::int32_t m_mutedMusicId = -1;
    SoundInstance* m_music = nullptr;
    SoundInstance* m_jingle = nullptr;
    bool m_jinglePlaying = false;
    std::optional<double> m_cameraYaw;
    Callbacks m_callbacks;
    // Written by whichever thread notices a loss, read by the main thread.
    std::atomic<std::int32_t> m_deviceOk{0};
    VolumeCallback m_groupVolumes[AudioOutput::kCallbackCount];
    // Read by the mixer worker without a lock: each read is one byte.
    std::array<std::atomic<std::uint8_t>, 6> m_prefVolumes;
};

}  // namespace kor::audio
