/*
 * Holds the current audio device and builds the standard group tree in its mixer. OpenDevice must
 * come first, because its Init creates the mixer that CreateGroups fills and GetGroupVolume reads.
 */
#include "audio/AudioOutput.h"

#include "audio/Mixer.h"

#include <utility>

namespace kor::audio {
namespace {

struct StandardGroup {
    std::int32_t id;
    std::int32_t parent;
    float weight;
    // Groups with -1 are given an empty callback.
    std::int32_t callback;  // index into the five callbacks, -1 for none
};

// Parents come before their children.
constexpr StandardGroup kStandardGroups[] = {
    {1, 0, 0.2f, 0},  {2, 0, 1.0f, 1},  {3, 0, 1.0f, 2},   {4, 0, 0.8f, 3},   {5, 0, 1.0f, 4},
    {6, 1, 1.0f, -1}, {10, 1, 1.0f, -1}, {9, 1, 1.0f, -1}, {11, 1, 1.0f, -1}, {12, 1, 1.0f, -1},
    {7, 2, 1.0f, -1}, {13, 4, 1.0f, -1}, {15, 13, 1.0f, -1}, {14, 13, 1.0f, -1}, {8, 5, 1.0f, -1},
};
static_assert(std::size(kStandardGroups) == 15, "groups 1 to 15");

}  // namespace

bool AudioOutput::OpenDevice(shared_ptr<AudioDevice> device, const AudioConfig& config, const VolumeCallback* callbacks)
{
    // The previous device's mixer worker reaches its device through this output: it is stopped
    // before another device takes its place.
    if (m_device && m_device != device)
        m_device->Stop();
    m_device = std::move(device);
    if (!m_device)
        return false;
    if (m_device->Init(*this, config) && (!callbacks || CreateGroups(callbacks)))
        return true;
    // The failed device stays in m_device, but stopped.
    m_device->Stop();
    return false;
}

void AudioOutput::Close()
{
    if (m_device) {
        // Stopped explicitly, since other holders of the shared pointer may keep the device alive
        // after the reset.
        m_device->Stop();
        m_device.Reset();
    }
}

bool AudioOutput::CreateGroups(const VolumeCallback* callbacks)
{
    // Without a mixer there is nothing to add groups to, and OpenDevice treats this as a failed
    // open.
    if (!m_device || !m_device->GetMixer())
        return false;
    Mixer& mixer = *m_device->GetMixer();
    const std::uint32_t rate = m_device->GetConfig().sampleRate;
    for (const StandardGroup& g : kStandardGroups)
        mixer.AddGroup(g.id, rate, g.weight, g.parent,
                       g.callback >= 0 && callbacks ? callbacks[g.callback] : VolumeCallback());
    return true;
}

float AudioOutput::GetGroupVolume(std::int32_t id) const
{
    // No device, mixer or group reads as silence, which makes AudioManager::Play refuse streamed
    // sounds.
    if (!m_device || !m_device->GetMixer())
        return 0.0f;
    shared_ptr<MixerGroup> group = m_device->GetMixer()->FindGroup(id);
    return group ? group->EffectiveVolume() : 0.0f;
}

}  // namespace kor::audio
