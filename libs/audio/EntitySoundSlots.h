#pragma once

#include <array>
#include <cstdint>

namespace kor::audio {

class AudioManager;
class SoundInstance;

// The five sounds an entity (or an interface component) makes: started at the entity, moved with
// it, stopped when it leaves the listener's level or goes, and handed to the audio manager to free
// once they end. An instance in a slot is owned by the slots, so the manager never frees it behind
// their back. The manager outlives the slots. Main thread.
class EntitySoundSlots {
public:
    static constexpr std::int32_t kSlotCount = 5;
    // Bit 1 of the channel word's flags byte: the sound plays on when the slots let it go.
    static constexpr std::uint16_t kPersistent = 0x0200;

    explicit EntitySoundSlots(AudioManager* manager) : m_manager(manager) {}
    EntitySoundSlots(const EntitySoundSlots&) = delete;
    EntitySoundSlots& operator=(const EntitySoundSlots&) = delete;
    // An owner that goes without stopping its sounds still hands them back.
    ~EntitySoundSlots() { StopAll(); }

    // False without a manager or a free slot; true otherwise, also when the manager refused the
    // sound (the slot stays free). Whole data, started at once.
    bool Play(std::int32_t soundId, std::int32_t volume, std::int32_t type, std::int32_t innerRadius,
              std::int32_t outerRadius, float x, float y, float z, std::int32_t loopCount, std::int32_t group,
              std::uint16_t channelWord, std::int32_t level, std::int32_t rate);
    // Once per move: hands ended sounds back, moves the others (except fixed-position channels 1
    // and 2 and non-positional ones), stops those of another level. False without a usable device.
    bool UpdatePosition(float x, float y, float z);
    // Stops every sound but the persistent ones and hands them all to the manager.
    void StopAll();
    // The first slot's instance of that sound, or null.
    SoundInstance* Find(std::int32_t soundId) const;
    void StopByChannel(std::uint8_t channel, float fadeSeconds);
    // Lets every slot go without touching its sound: for slots whose manager went, freeing them.
    void Forget() { m_sounds.fill(nullptr); }

    SoundInstance* At(std::int32_t slot) const { return m_sounds[static_cast<std::size_t>(slot)]; }

private:
    void HandBack(std::size_t slot);

    AudioManager* m_manager;
    std::array<SoundInstance*, kSlotCount> m_sounds{};
};

}  // namespace kor::audio
