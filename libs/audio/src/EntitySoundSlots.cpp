/*
 * Keeps a set of sounds tied to one entity, so they can follow it, be found by id and be stopped
 * together. Play asks the manager for an instance with this object as owner; UpdatePosition moves
 * the live ones and frees slots whose sound has ended. A slot is given up through HandBack, which
 * returns ownership to the manager, so an instance may go on fading after its slot is empty.
 */
#include "audio/EntitySoundSlots.h"

#include "audio/AudioManager.h"
#include "audio/SoundInstance.h"

namespace kor::audio {
namespace {

// Sounds on these channels stay where they were started.
constexpr std::uint16_t kFixedChannelA = 1;
constexpr std::uint16_t kFixedChannelB = 2;

}  // namespace

void EntitySoundSlots::HandBack(std::size_t slot)
{
    m_sounds[slot]->owner = m_manager;
    m_sounds[slot] = nullptr;
}

bool EntitySoundSlots::Play(std::int32_t soundId, std::int32_t volume, std::int32_t type, std::int32_t innerRadius,
                            std::int32_t outerRadius, float x, float y, float z, std::int32_t loopCount,
                            std::int32_t group, std::uint16_t channelWord, std::int32_t level, std::int32_t rate)
{
    if (!m_manager)
        return false;
    std::size_t free = m_sounds.size();
    for (std::size_t i = 0; i < m_sounds.size() && free == m_sounds.size(); ++i)
        if (!m_sounds[i])
            free = i;
    if (free == m_sounds.size())
        return false;
    AudioManager::PlayRequest request;
    request.owner = this;
    request.channelWord = channelWord;
    request.soundId = soundId;
    request.loopCount = loopCount;
    request.volume = volume;
    request.group = group;
    request.type = type;
    request.innerRadius = innerRadius;
    request.outerRadius = outerRadius;
    request.x = x, request.y = y, request.z = z;
    request.level = level;
    request.rate = rate;
    SoundInstance* instance = m_manager->Play(request);
    // A sound the manager refuses still returns true: false is kept for a missing manager or no
    // free slot. The slot found stays empty.
    if (!instance)
        return true;
    instance->Resume();
    m_sounds[free] = instance;
    return true;
}

bool EntitySoundSlots::UpdatePosition(float x, float, float z)
{
    if (!m_manager || !m_manager->HasDevice())
        return false;
    if (m_manager->IsDeviceLost()) {
        StopAll();
        return false;
    }
    for (std::size_t i = 0; i < m_sounds.size(); ++i) {
        SoundInstance* instance = m_sounds[i];
        if (!instance)
            continue;
        const SoundInstance::State state = instance->GetState();
        if (state == SoundInstance::kStopped || state == SoundInstance::kEnded) {
            HandBack(i);
        } else if (instance->level == m_manager->GetListenerLevel() || instance->level == -1) {
            // The low byte is the channel, so 0x0102 gives channel 2, one of the fixed ones, and
            // the sound keeps its place.
            const std::uint16_t channel = instance->channelWord & 0xff;
            if (instance->type != AudioManager::kNotPositional && channel != kFixedChannelA && channel != kFixedChannelB) {
                instance->x = x;
                instance->y = 0.0f;
                instance->z = z;
            }
        } else if (!(instance->GetVoice() && state == 1)) {
            // The slot is not freed here: a later update sees kStopped and hands it back.
            instance->SetState(SoundInstance::kStopped);
        }
    }
    return true;
}

void EntitySoundSlots::StopAll()
{
    for (std::size_t i = 0; i < m_sounds.size(); ++i) {
        if (!m_sounds[i])
            continue;
        // Persistent sounds are not faded, yet they lose their slot like the others and are left
        // to the manager.
        if (!(m_sounds[i]->channelWord & kPersistent))
            m_sounds[i]->FadeOut(0.0f);
        HandBack(i);
    }
}

SoundInstance* EntitySoundSlots::Find(std::int32_t soundId) const
{
    for (SoundInstance* instance : m_sounds)
        if (instance && instance->GetData() && instance->GetData()->GetId() == soundId)
            return instance;
    return nullptr;
}

void EntitySoundSlots::StopByChannel(std::uint8_t channel, float fadeSeconds)
{
    for (std::size_t i = 0; i < m_sounds.size(); ++i) {
        if (!m_sounds[i] || (m_sounds[i]->channelWord & 0xff) != channel)
            continue;
        // The fade comes first because HandBack empties the slot, and m_sounds[i] would then be
        // null.
        m_sounds[i]->FadeOut(fadeSeconds);
        HandBack(i);
    }
}

}  // namespace kor::audio
