/*
 * Decides which sounds play, and steers them by listener position, group, key and channel. Play
 * turns an accepted request into an instance in a fixed-capacity table, and the caller then
 * resumes it, delays it or holds it. Tick counts down the delays, while Update drives each
 * instance, reports starts, frees finished instances this manager owns and recovers from a lost
 * device. At most one instance is the current music and one the jingle; a jingle holds the music
 * until it ends. Instances of other owners are updated here but left for those owners to free.
 */
#include "audio/AudioManager.h"

#include "audio/AudioLocks.h"
#include "audio/EntitySoundSlots.h"
#include "audio/Mixer.h"
#include "audio/MixerGroup.h"
#include "audio/Voice.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kor::audio {
namespace {

// Groups 1 to 5 in callback order, by preference index.
constexpr std::int32_t kCallbackPreference[AudioOutput::kCallbackCount] = {
    AudioManager::kMainEffects, AudioManager::kMainMusic, AudioManager::kLoginMusic,
    AudioManager::kBackgroundEffects, AudioManager::kSpeech};
// Index 0 starts at full volume, and the other five at about half: 128 / 255 is 0.50.
constexpr std::uint8_t kInitialPreferences[6] = {255, 128, 128, 128, 128, 128};
// The preferences leave headroom for the mix of many voices.
constexpr float kPreferenceScale = 0.375f;

// Only the low byte names the channel, so 0x0302 and 0x0002 are both channel 2.
std::uint16_t ChannelOf(std::uint16_t channelWord) { return channelWord & 0xff; }

// Music and jingles play at the normal speed.
constexpr std::int32_t kNormalRate = 256;
// Every positional sound is heard at this share of its volume, also inside the inner radius.
constexpr float kPositionalGain = 0.9f;
// Radians to angle units (16,384 a turn) for the camera's yaw, and with the sign reversed for the
// bearing, each at the precision the angle table was made with.
constexpr double kYawToUnits = 2607.594482421875;
constexpr float kBearingToUnits = -2607.5945f;
constexpr std::int32_t kQuarterTurn = 4096;
constexpr std::int32_t kHalfTurn = 8192;
// Must stay a power of two: UpdateDistance wraps angles with the mask kTurn - 1.
constexpr std::int32_t kTurn = 16384;
// Fine units a tile, and the distance from which the full pan range applies.
constexpr std::int32_t kFineUnitsPerTile = 512;
// Eight tiles of 512 fine units.
constexpr float kFullPanDistance = 4096.0f;
// Volume falls with distance, but the pan is left alone.
constexpr std::int32_t kAttenuatedOnly = 2;
constexpr std::int32_t kPanned = 0;
// Group volumes that decide whether entity sounds are heard at all: the listener's own, the others.
constexpr std::int32_t kOwnSoundsGroup = 1;
constexpr std::int32_t kOtherSoundsGroup = 4;

}  // namespace

SoundInstanceTable::SoundInstanceTable() { Clear(); }

// m_order is a permutation of all slots: the first m_count entries are live and the rest are free.
// Taking one only moves that border, and gives null when the table is full. The returned pointer
// stays good until the instance is freed, because slots never move, only their indices do.
SoundInstance* SoundInstanceTable::Take(shared_ptr<SoundLoader> data, std::int32_t group)
{
    if (m_count == kCapacity)
        return nullptr;
    const std::int32_t slot = m_order[static_cast<std::size_t>(m_count)];
    m_position[static_cast<std::size_t>(slot)] = m_count++;
    return &m_slots[static_cast<std::size_t>(slot)].emplace(std::move(data), group);
}

// Frees in constant time by moving the last live entry into the gap. With order 0, 1, 2 all live,
// freeing index 0 leaves 2, 1 live and slot 0 first in line for Take. The index i then names
// another instance, which a caller looping over the table has to allow for.
void SoundInstanceTable::FreeAt(std::int32_t i)
{
    const std::int32_t slot = m_order[static_cast<std::size_t>(i)];
    m_slots[static_cast<std::size_t>(slot)].reset();
    const std::int32_t last = m_order[static_cast<std::size_t>(m_count - 1)];
    m_position[static_cast<std::size_t>(last)] = i;
    m_order[static_cast<std::size_t>(i)] = last;
    m_order[static_cast<std::size_t>(m_count - 1)] = slot;
    --m_count;
}

void SoundInstanceTable::Clear()
{
    for (auto& slot : m_slots)
        slot.reset();
    for (std::int32_t i = 0; i < kCapacity; ++i)
        m_order[static_cast<std::size_t>(i)] = i;
    m_count = 0;
}

// Preferences and volume callbacks are filled in before OpenDevice, which passes the callbacks on
// to the mixer groups.
AudioManager::AudioManager(Kx5Client& content, const SoundArchives& archives, Callbacks callbacks,
                           AudioDeviceFactory makeDevice)
    : m_output(std::make_unique<AudioOutput>()),
      m_makeDevice(std::move(makeDevice)),
      m_store(std::make_unique<SoundDataStore>(*m_output, content, archives)),
      m_callbacks(std::move(callbacks))
{
    for (std::size_t i = 0; i < m_prefVolumes.size(); ++i)
        m_prefVolumes[i].store(kInitialPreferences[i], std::memory_order_relaxed);
    // The preference index is captured by value, so each callback keeps its own after the loop has
    // moved on.
    for (std::uint32_t i = 0; i < AudioOutput::kCallbackCount; ++i)
        m_groupVolumes[i] = [this, index = kCallbackPreference[i]] { return GetPreferenceGroupVolume(index); };
    OpenDevice();
}

AudioManager::~AudioManager()
{
    m_music = m_jingle = nullptr;
    // Voices are given back while the output and its mixer still exist.
    for (std::int32_t i = 0; i < m_instances.Count(); ++i)
        m_instances.At(i).ReleaseVoice();
    m_instances.Clear();
    // The data goes before the output its decoders belong to.
    m_store.reset();
    m_output->Close();
}

AudioConfig AudioManager::StandardConfig() { return AudioConfig{56, 44100, 4096, 1024}; }

// Master and own preference multiply, so either at 0 silences the group. With master 255 and own
// 128 the result is 1.0 * 0.502 * 0.375, about 0.188.
float AudioManager::GetPreferenceGroupVolume(std::int32_t index) const
{
    const float master = m_prefVolumes[kMaster].load(std::memory_order_relaxed) / 255.0f;
    const float own = m_prefVolumes[static_cast<std::size_t>(index)].load(std::memory_order_relaxed) / 255.0f;
    return master * own * kPreferenceScale;
}

// Without a factory, or when the factory gives no device, this fails like a device that cannot be
// initialised, and Play refuses sounds while the device is not ok.
bool AudioManager::OpenDevice()
{
    shared_ptr<AudioDevice> device = m_makeDevice ? m_makeDevice([this] { OnDeviceLost(); }) : shared_ptr<AudioDevice>();
    const bool ok = device && m_output->OpenDevice(std::move(device), StandardConfig(), m_groupVolumes);
    m_deviceOk.store(ok ? 1 : 0, std::memory_order_release);
    return ok;
}

// With no device in the output, a new one comes from the factory. Otherwise the present device is
// initialised again with the configuration it already had, and its groups are added again.
void AudioManager::ReopenDevice()
{
    AudioDevice* device = m_output->GetDevice();
    if (!device) {
        OpenDevice();
        return;
    }
    const AudioConfig config = device->GetConfig();
    if (device->Init(*m_output, config) && m_output->CreateGroups(m_groupVolumes)) {
        m_deviceOk.store(1, std::memory_order_release);
        return;
    }
    // Stopped before AudioMutex is taken: stopping joins the mixer's worker, which takes that same
    // lock in its tick, so joining while holding it could wait forever.
    device->Stop();
    std::lock_guard lock(AudioMutex);
    StopAll();
}

bool AudioManager::IsDeviceLost() const
{
    const AudioDevice* device = m_output->GetDevice();
    return device && device->GetState() == DeviceState::Lost;
}

void AudioManager::CheckDefaultEndpoint()
{
    if (AudioDevice* device = m_output->GetDevice())
        device->CheckDefaultEndpoint();
}

void AudioManager::SetListener(float x, float z, std::int32_t level)
{
    m_listenerX = x;
    m_listenerZ = z;
    m_listenerLevel = level;
}

// Out-of-range values are clamped, so 300 is stored as 255, and unknown indices are ignored. The
// group callbacks read the new value the next time they are called.
void AudioManager::SetPreferenceVolume(std::int32_t index, std::int32_t value)
{
    if (index < 0 || index >= static_cast<std::int32_t>(m_prefVolumes.size()))
        return;
    m_prefVolumes[static_cast<std::size_t>(index)].store(static_cast<std::uint8_t>(std::clamp(value, 0, 255)),
                                                         std::memory_order_relaxed);
}

std::uint8_t AudioManager::GetPreferenceVolume(std::int32_t index) const
{
    if (index < 0 || index >= static_cast<std::int32_t>(m_prefVolumes.size()))
        return 0;
    return m_prefVolumes[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

shared_ptr<SoundLoader> AudioManager::GetSoundData(std::int32_t soundId, bool streamed)
{
    return m_store->GetSoundData(soundId, streamed);
}

// Returns an instance that has not been started, or null when the request is refused. The caller
// must resume it or give it a delay. The checks that need no sound data come first, so a refused
// sound is not looked up in the store.
SoundInstance* AudioManager::Play(const PlayRequest& r)
{
    if (!IsDeviceOk())
        return nullptr;
    // Level -1 is heard on every level.
    if (r.level != m_listenerLevel && r.level != -1)
        return nullptr;
    // A positional sound that starts at or beyond its outer radius is not created at all, even if
    // the listener might walk into range later.
    if (r.type != kNotPositional) {
        const float dx = r.x - m_listenerX, dz = r.z - m_listenerZ;
        if (std::sqrt(dx * dx + dz * dz) >= static_cast<float>(r.outerRadius))
            return nullptr;
    }
    const std::uint16_t channel = ChannelOf(r.channelWord);
    // The current music and jingle are never doubled; a repeated request leaves the running one as
    // it is.
    if ((channel == kMusicChannel && r.soundId == m_musicId) || (channel == kJingleChannel && r.soundId == m_jingleId))
        return nullptr;
    // A streamed sound in a silent group is not started. For music, the id is kept in
    // m_mutedMusicId. A missing device or group also counts as volume 0.
    if (r.streamed && m_output->GetGroupVolume(r.group) <= 0.0f) {
        if (channel == kMusicChannel)
            m_mutedMusicId = r.soundId;
        return nullptr;
    }
    shared_ptr<SoundLoader> data = GetSoundData(r.soundId, r.streamed);
    if (!data)
        return nullptr;
    SoundInstance* instance = m_instances.Take(std::move(data), r.group);
    if (!instance)
        return nullptr;
    instance->owner = r.owner;
    instance->channelWord = r.channelWord;
    // A positive count is stored one lower: 3 becomes 2 and 1 becomes 0. Zero and negative counts
    // are kept as they are.
    instance->loopCount = r.loopCount > 0 ? r.loopCount - 1 : r.loopCount;
    instance->baseVolume = instance->effectiveVolume = std::clamp(static_cast<float>(r.volume) / 255.0f, 0.0f, 1.0f);
    instance->x = r.x;
    instance->y = 0.0f;
    instance->z = r.z;
    instance->level = r.level;
    instance->type = r.type;
    instance->innerRadius = static_cast<float>(r.innerRadius);
    instance->outerRadius = static_cast<float>(r.outerRadius);
    instance->rate = r.rate > 0 ? r.rate : 256;
    // Types 0 to 2 get a callback that recalculates volume, and where it applies pan, from the
    // listener's position; others keep the volume set above.
    if (r.type >= kPanned && r.type <= kAttenuatedOnly)
        instance->updateCallback = [this](SoundInstance& positional) { UpdateDistance(positional); };
    return instance;
}

// Making this manager the owner is what lets Update free the instance when it ends.
AudioManager::PlayRequest AudioManager::OwnedRequest(std::uint16_t channelWord, std::int32_t soundId,
                                                     std::int32_t loopCount, std::int32_t volume, std::int32_t group,
                                                     std::int32_t rate)
{
    PlayRequest request;
    request.owner = this;
    request.channelWord = channelWord;
    request.soundId = soundId;
    request.loopCount = loopCount;
    request.volume = volume;
    request.group = group;
    request.rate = rate;
    return request;
}

// Fire and forget: nothing is returned, and a refused request is silently dropped.
void AudioManager::PlaySound(std::uint16_t channelWord, std::int32_t soundId, std::int32_t loopCount, std::int32_t volume,
                             std::int32_t group, std::int32_t type, std::int32_t outerRadius, float x, float y, float z,
                             std::int32_t level, std::int32_t rate, std::int32_t delayTicks)
{
    PlayRequest request = OwnedRequest(channelWord, soundId, loopCount, volume, group, rate);
    request.type = type;
    request.outerRadius = outerRadius;
    request.x = x, request.y = y, request.z = z;
    request.level = level;
    SoundInstance* instance = Play(request);
    if (!instance)
        return;
    // Clearing paused lets Tick count the delay down and resume the sound when it reaches 0.
    if (delayTicks != 0) {
        instance->startDelay = delayTicks;
        instance->paused = false;
    } else {
        instance->Resume();
    }
}

// Releases every sound that PlayHeld stored under this key. One with a delay is only unpaused
// here, and its delay starts to run in Tick from now on.
void AudioManager::ResumeByKey(std::int32_t key)
{
    for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
        SoundInstance& instance = m_instances.At(i);
        if (instance.key != key)
            continue;
        instance.paused = false;
        if (instance.startDelay == 0)
            instance.Resume();
    }
}

void AudioManager::StopByKey(std::int32_t key)
{
    for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
        SoundInstance& instance = m_instances.At(i);
        if (instance.key != key)
            continue;
        instance.FadeOut(kStopSeconds);
        // The key is dropped at once, so a later resume or stop with the same key does not touch a
        // sound that is already fading.
        instance.key = -1;
    }
}

// Stops without a fade. Music and jingles are passed over even when the id matches, since they
// have their own stop methods; kAnyKey matches all keys.
void AudioManager::StopSoundsById(std::int32_t soundId, std::int32_t key)
{
    for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
        SoundInstance& instance = m_instances.At(i);
        const std::uint16_t channel = ChannelOf(instance.channelWord);
        if (instance.GetData() && instance.GetData()->GetId() == soundId && channel != kMusicChannel &&
            channel != kJingleChannel && (instance.key == key || key == kAnyKey))
            instance.FadeOut(0.0f);
    }
}

// Stops sounds in the group and in all groups below it, by walking from each sound's group up
// through its parents. Stopping group 4 also reaches a sound in group 15, whose path is 15, 13, 4.
void AudioManager::StopGroup(std::int32_t groupId)
{
    AudioDevice* device = m_output->GetDevice();
    Mixer* mixer = device ? device->GetMixer() : nullptr;
    if (!mixer)
        return;
    for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
        SoundInstance& instance = m_instances.At(i);
        for (shared_ptr<MixerGroup> group = mixer->FindGroup(instance.GetGroup()); group; group = group->GetParent()) {
            if (group->GetId() == groupId) {
                instance.FadeOut(kStopSeconds);
                break;
            }
        }
    }
}

// The value is fixed point with 65536 as full volume: 32768 gives 0.5, and anything above 65536 is
// held at 1.0.
void AudioManager::SetGroupVolume(std::int32_t groupId, std::int32_t value)
{
    AudioDevice* device = m_output->GetDevice();
    Mixer* mixer = device ? device->GetMixer() : nullptr;
    if (!mixer)
        return;
    if (shared_ptr<MixerGroup> group = mixer->FindGroup(groupId))
        group->SetVolume(std::clamp(static_cast<float>(value) / 65536.0f, 0.0f, 1.0f));
}

// An existing group is left unchanged, volume included. Unlike SetGroupVolume, the value has no
// upper limit here: 131072 gives 2.0.
void AudioManager::AddGroup(std::int32_t groupId, std::int32_t parentId, std::int32_t value)
{
    AudioDevice* device = m_output->GetDevice();
    Mixer* mixer = device ? device->GetMixer() : nullptr;
    if (!mixer || mixer->FindGroup(groupId))
        return;
    mixer->AddGroup(groupId, device->GetConfig().sampleRate, std::max(static_cast<float>(value) / 65536.0f, 0.0f),
                    parentId, VolumeCallback());
}

void AudioManager::PlayHeld(std::uint16_t channelWord, std::int32_t soundId, std::int32_t loopCount,
                            std::int32_t volume, std::int32_t group, std::int32_t rate, std::int32_t delayTicks,
                            std::int32_t key)
{
    SoundInstance* instance = Play(OwnedRequest(channelWord, soundId, loopCount, volume, group, rate));
    if (!instance)
        return;
    instance->key = key;
    instance->startDelay = delayTicks;
    // While paused, the delay does not run either; both wait for ResumeByKey.
    instance->paused = true;
}

// Music goes first: with no current music left, StopJingle has none to release from its hold.
void AudioManager::StopAll()
{
    StopMusic(false, kMusicStopSeconds);
    StopJingle();
    StopGroup(0);
}

// Lets go of the current music and fades it out. The instance lives on as an ordinary sound until
// Update finds it finished and frees it.
void AudioManager::StopMusic(bool notify, float fadeSeconds)
{
    if (m_music) {
        SoundInstance* music = m_music;
        const std::int32_t id = m_musicId;
        // Cleared first: a listener that plays music again finds none current.
        m_music = nullptr;
        m_musicId = -1;
        // Off the music channel, the fading track is no longer taken for current music by code
        // that looks at the channel.
        music->channelWord = SoundInstance::kChannelNone;
        music->FadeOut(fadeSeconds);
        // The end of login music is not reported.
        if (notify && m_callbacks.onMusicFinished && music->GetGroup() != kLoginMusicGroup)
            m_callbacks.onMusicFinished(id);
    }
    m_music = nullptr;
    m_musicId = -1;
}

// Starts an instance as the current music, cross-fading if another track is current. The id and
// pointer are set after StopMusic, which clears both.
void AudioManager::MakeCurrentMusic(SoundInstance& instance, std::int32_t soundId)
{
    if (m_musicId >= 0) {
        StopMusic(false, kMusicStopSeconds);
        instance.EnterWithFade(kCrossFadeEntry, 1.0f, kCrossFadeSeconds);
        // The new track enters late through Tick's countdown, while the old one is already fading.
        instance.startDelay = kCrossFadeDelayTicks;
        instance.paused = false;
    } else {
        instance.Resume();
    }
    m_musicId = soundId;
    m_music = &instance;
    // Needs m_music to be set, since HoldMusic acts on the current music. Music started during a
    // jingle thus waits for the jingle's end.
    if (m_jinglePlaying)
        HoldMusic(true);
}

void AudioManager::PlayMusic(std::int32_t soundId, std::int32_t volume, bool loginMusic)
{
    if (soundId == m_musicId)
        return;
    PlayRequest request =
        OwnedRequest(kMusicWord, soundId, 0, volume, loginMusic ? kLoginMusicGroup : kGameMusicGroup, kNormalRate);
    request.streamed = true;
    SoundInstance* instance = Play(request);
    // When the new track cannot play, for instance because its group is silent, the old one still
    // stops.
    if (!instance) {
        StopMusic(false, kMusicStopSeconds);
        return;
    }
    MakeCurrentMusic(*instance, soundId);
}

// Makes an instance created elsewhere the current music; null stops the music.
void AudioManager::SwitchMusicInstance(SoundInstance* instance)
{
    if (!instance) {
        StopMusic(false, kMusicStopSeconds);
        return;
    }
    // An instance without data counts as -1. After StopMusic that equals m_musicId, so such an
    // instance is dropped below instead of becoming current.
    const std::int32_t soundId = instance->GetData() ? instance->GetData()->GetId() : -1;
    if (soundId == m_musicId) {
        // A second instance of the current track would be a stray on the music channel: it goes
        // at once, and the manager frees it.
        if (instance != m_music) {
            instance->channelWord = SoundInstance::kChannelNone;
            instance->owner = this;
            instance->FadeOut(0.0f);
        }
        return;
    }
    MakeCurrentMusic(*instance, soundId);
}

void AudioManager::HoldMusic(bool held)
{
    if (!m_music)
        return;
    // The voice takes the pause only while it plays; the mixer reads it under the voice lock.
    if (Voice* voice = m_music->GetVoice())
        voice->SetPaused(held);
    // Kept on the instance as well, because there may be no voice to pause at this moment.
    m_music->heldByJingle = held;
}

// The same jingle requested again plays on. A different one replaces it, and a volume of 0 or a
// negative id then only stops the old one.
void AudioManager::PlayJingle(std::int32_t soundId, std::int32_t volume)
{
    if (m_jinglePlaying) {
        if (soundId == m_jingleId)
            return;
        StopJingle();
    }
    if (volume <= 0 || soundId < 0)
        return;
    PlayRequest request = OwnedRequest(kJingleWord, soundId, 1, volume, kGameMusicGroup, kNormalRate);
    request.streamed = true;
    m_jingle = Play(request);
    if (!m_jingle)
        return;
    HoldMusic(true);
    m_jinglePlaying = true;
    m_jingle->Resume();
    // Set after Play, which refuses a jingle whose id is already current.
    m_jingleId = soundId;
}

// Also works with no jingle playing; the music's hold is released either way.
void AudioManager::StopJingle()
{
    m_jinglePlaying = false;
    if (m_jingle) {
        m_jingle->FadeOut(0.0f);
        m_jingle = nullptr;
        m_jingleId = -1;
    }
    HoldMusic(false);
}

// Sets volume and pan from the listener's position. With inner radius 0, outer radius 1024 and
// distance 512, gain is 0.5 and the volume is 0.9 * 0.5 = 0.45 of the base volume.
void AudioManager::UpdateDistance(SoundInstance& instance) const
{
    // Both heights count as 0: the distance is horizontal.
    const float dx = instance.x - m_listenerX;
    const float dz = instance.z - m_listenerZ;
    const float d = std::sqrt(dx * dx + dz * dz);
    float gain = 0.0f;
    // The division is reached only when d lies between the radii, so equal radii never divide by
    // zero.
    if (d < instance.innerRadius)
        gain = 1.0f;
    else if (d < instance.outerRadius)
        gain = 1.0f - (d - instance.innerRadius) / (instance.outerRadius - instance.innerRadius);
    instance.effectiveVolume = std::clamp(kPositionalGain * gain, 0.0f, 1.0f) * instance.baseVolume;
    if (gain <= 0.0f || instance.type == kAttenuatedOnly)
        return;
    if (!m_cameraYaw) {
        instance.pan = 0.0f;
        return;
    }
    const auto yawUnits = static_cast<std::int32_t>(*m_cameraYaw * kYawToUnits);
    const float bearing = std::atan2(dx, dz);
    // The bearing relative to the camera, in angle units. The mask wraps negative results too:
    // -4096 becomes 12288.
    const std::int32_t a = (static_cast<std::int32_t>(bearing * kBearingToUnits) - yawUnits - kQuarterTurn) & (kTurn - 1);
    // Folds the circle onto a half turn, so 12288 and 4096 both give 4096, the centre of the pan.
    const std::int32_t t = a <= kHalfTurn ? a : kTurn - a;
    // u is the width of the pan range: 8192 at the listener, growing by 2 per fine unit to 16384
    // at 4096 and beyond. At distance 2048 it is 12288.
    std::int32_t u = kTurn;
    if (d <= 0.0f)
        u = kHalfTurn;
    else if (d < kFullPanDistance)
        u = static_cast<std::int32_t>(d * 8192.0f * (1.0f / 4096.0f) + 8192.0f);
    // Position from 0 to 1, with 0.5 in the middle. At full width, t from 0 to 8192 gives 0 to 1;
    // at u = 8192 it gives only 0.25 to 0.75. The product t * u is at most 2^27, which fits 32
    // bits.
    const float v = static_cast<float>(((kTurn - u) >> 1) + (t * u) / kHalfTurn) / static_cast<float>(kTurn);
    // v = 0.25 gives 0.707 - 1.225, about -0.52, so close sounds never pan fully. v = 0 gives
    // -1.41, which the clamp holds at -1.
    instance.pan = std::clamp(std::sqrt(2.0f * v) - std::sqrt(2.0f * (1.0f - v)), -1.0f, 1.0f);
}

// The listener's own sounds play without position, even with a radius of 0. Sounds of other
// sources need a radius and are panned and attenuated over it: 3 tiles become 1536 fine units.
void AudioManager::PlayFromDefinition(EntitySoundSlots& slots, std::int32_t source, float x, float y, float z,
                                      std::int32_t level, std::int32_t soundId, std::int32_t loopCount,
                                      std::int32_t volume, std::int32_t percentage, std::int32_t group,
                                      std::int32_t radiusTiles, std::uint16_t channelWord, std::int32_t rate)
{
    if (level != m_listenerLevel && level != -1)
        return;
    const bool own = m_callbacks.isListenerSource && m_callbacks.isListenerSource(source);
    if (!own && radiusTiles == 0)
        return;
    if (m_output->GetGroupVolume(own ? kOwnSoundsGroup : kOtherSoundsGroup) <= 0.0f)
        return;
    const bool linked = m_callbacks.isLinkedSource && m_callbacks.isLinkedSource(source);
    // The percentage lowers or raises only sounds of other, unlinked sources, and -1 means none is
    // applied. Volume 200 at 50 percent becomes 100.
    if (percentage != -1 && !own && !linked)
        volume = volume * percentage / 100;
    const std::int32_t type = radiusTiles != 0 && !own ? kPanned : kNotPositional;
    slots.Play(soundId, volume, type, 0, radiusTiles * kFineUnitsPerTile, x, y, z, loopCount, group, channelWord,
               level, rate);
}

// Clears the music and jingle pointers first, so neither is left pointing at a freed slot. The
// index steps back because the table moves its last instance into this place, and the caller's
// loop must still visit it.
void AudioManager::FreeAt(std::int32_t& i)
{
    SoundInstance& instance = m_instances.At(i);
    if (&instance == m_jingle)
        m_jingle = nullptr;
    if (&instance == m_music)
        m_music = nullptr;
    if (instance.GetState() > 1)
        instance.ReleaseVoice();
    m_instances.FreeAt(i);
    --i;
}

void AudioManager::EndAtLoss()
{
    // Instances other owners free are ended and their voices returned here, so that no voice of
    // the lost device survives its close and recovery never waits on an owner that stays quiet.
    for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
        SoundInstance& instance = m_instances.At(i);
        // Own instances are left to Update, which frees those past state 1 in the same frame.
        if (instance.owner == this)
            continue;
        if (instance.GetState() < SoundInstance::kStopped)
            instance.SetState(SoundInstance::kStopped);
        instance.ReleaseVoice();
    }
}

// True once a lost device has nothing hanging on it: no decoder is lent, every instance has ended
// and none holds a voice. Until then Update asks again each frame.
bool AudioManager::CanRecover()
{
    AudioDevice* device = m_output->GetDevice();
    if (IsDeviceOk() || !device || device->GetState() != DeviceState::Lost || device->DecodersInUse() != 0)
        return false;
    for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
        const SoundInstance& instance = m_instances.At(i);
        if (instance.GetState() < SoundInstance::kStopped || instance.GetVoice())
            return false;
    }
    return true;
}

// Reports each instance at most once. Fading out counts as started too, since a sound may be
// stopped before its start was seen.
void AudioManager::ReportStarted(SoundInstance& instance)
{
    const SoundInstance::State now = instance.GetState();
    if (instance.startReported || (now != SoundInstance::kPlaying && now != SoundInstance::kFadingOut))
        return;
    // Set before the callback, so a call that leads back here does not report twice.
    instance.startReported = true;
    if (m_callbacks.onStarted)
        m_callbacks.onStarted(instance);
}

void AudioManager::Update(float dt)
{
    // Close drops the lost device, so ReopenDevice finds none and asks the factory for a new one.
    if (CanRecover()) {
        m_output->Close();
        ReopenDevice();
    }
    m_failedKeys.clear();
    m_store->Update(m_failedKeys);
    for (const std::uint64_t key : m_failedKeys) {
        for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
            SoundInstance& instance = m_instances.At(i);
            if (!instance.GetData() || instance.GetData()->GetKey() != key)
                continue;
            const SoundInstance::State state = instance.GetState();
            // Data that failed to load ends its sounds, except those that hold a voice in state 1
            // or have already ended.
            if (!instance.GetVoice() || (state != 1 && state != SoundInstance::kEnded))
                instance.SetState(SoundInstance::kStopped);
        }
    }
    const bool lost = IsDeviceLost();
    if (lost)
        EndAtLoss();
    for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
        SoundInstance& instance = m_instances.At(i);
        // A sound started since the last frame is reported before its update, which may already
        // find its voice finished after a long frame; one started by the update after it.
        ReportStarted(instance);
        instance.Update(dt, *m_output);
        ReportStarted(instance);
        // Only instances of this manager that are past state 1 can be freed below.
        if (instance.GetState() <= 1 || instance.owner != this)
            continue;
        if (lost || instance.GetState() == SoundInstance::kStopped || instance.GetState() == SoundInstance::kEnded) {
            const std::uint16_t channel = ChannelOf(instance.channelWord);
            // The jingle's end gives the music back.
            if (channel == kJingleChannel && instance.GetData() && instance.GetData()->GetId() == m_jingleId)
                StopJingle();
            // The end is announced only if the music could still be heard: group volume, fade and
            // own volume must multiply to more than 0. Music that was faded to silence ends
            // without a report.
            if (channel == kMusicChannel && &instance == m_music) {
                // Moved off the music channel: freed on the next frame, after the others had theirs.
                StopMusic(m_output->GetGroupVolume(instance.GetGroup()) * instance.GetFadeValue() *
                                  instance.effectiveVolume > 0.0f,
                          0.0f);
                break;
            }
            // Anything else on the music channel is not the current music: freed like any sound.
            FreeAt(i);
            continue;
        }
        // Leaving the sound's level stops it now; a later Update frees it.
        if (instance.level != m_listenerLevel && instance.level != -1)
            instance.SetState(SoundInstance::kStopped);
    }
}

void AudioManager::Tick()
{
    m_store->Trim();
    for (std::int32_t i = 0; i < m_instances.Count(); ++i) {
        SoundInstance& instance = m_instances.At(i);
        // A delay of 3 resumes the sound on the third call. At 0 the first test fails, so a
        // running sound is not resumed again.
        if (instance.startDelay > 0 && !instance.paused && --instance.startDelay == 0)
            instance.Resume();
    }
}

}  // namespace kor::audio
