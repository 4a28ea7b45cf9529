/*
 * Runs the client's audio manager and lends its sounds to cutscenes and entities. The part's
 * constructor wires the callbacks, applies the volume settings and only then publishes itself in
 * g_livePart; the factories at the end read that pointer and give null while it is unset. The
 * voices and slots they return may outlive the manager, so they remember the part generation they
 * were made under and compare it before touching the manager. UpdateFrame advances the manager and
 * logs its load about once a second.
 */
#include "sk2client/services/AudioManagerSide.h"

#include "sk2client/app/ClientLog.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/MusicEndedMessage.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ShellHost.h"

#include "audio/EndpointDevice.h"
#include "audio/EntitySoundSlots.h"
#include "audio/SoundLoader.h"
#include "audio/Voice.h"
#include "content/kx5/Kx5ContentClient.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/moving/EntitySounds.h"
#include "hal/platform/AudioEndpoint.h"
#include "ui/Cutscene2DPlayer.h"

#include <string>
#include <utility>

namespace kor {
namespace {

// Not owning: set as the constructor's last steps and cleared by the destructor, so it never
// points at a half-built part.
ProgramAudioManagerPart* g_livePart = nullptr;
// Counts the parts made, so that a holder of an instance tells its manager from a later one.
std::uint64_t g_partGeneration = 0;

// Channel 12, kept when entity slots let sounds go.
constexpr std::uint16_t kCutsceneChannelWord = 0x020C;
constexpr std::int32_t kSpeechGroup = 5;

// One cutscene sound. The voice owns its instance until Release hands it to the manager, and it
// reaches the instance through Instance(), which gives null once the manager is gone.
class CutsceneSound final : public ui::Cutscene2DVoice {
public:
    explicit CutsceneSound(audio::AudioManager& manager) : m_manager(manager), m_generation(g_partGeneration) {}
    ~CutsceneSound() override { Release(); }

    bool Start(std::int32_t soundId)
    {
        audio::AudioManager::PlayRequest request;
        // The voice names itself as owner, so the manager does not free the instance while the
        // voice still points at it. This also ties the instance to the voice's address, which must
        // not change.
        request.owner = this;
        request.channelWord = kCutsceneChannelWord;
        request.soundId = soundId;
        request.group = kSpeechGroup;
        m_instance = m_manager.Play(request);
        return m_instance != nullptr;
    }

    std::int32_t GetState() const override
    {
        // With no instance, whether never started, released or orphaned by its manager, the voice
        // answers stopped, so a caller waiting for the end is not left hanging.
        const audio::SoundInstance* instance = Instance();
        if (!instance)
            return kStopped;
        switch (instance->GetState()) {
        case audio::SoundInstance::kWaiting: return kLoading;
        case audio::SoundInstance::kReady: return kReady;
        case audio::SoundInstance::kPlaying:
        // A fading sound can still be heard, so it counts as playing until the fade is over.
        case audio::SoundInstance::kFadingOut: return kPlaying;
        default: return kStopped;
        }
    }
    void Release() override
    {
        if (audio::SoundInstance* instance = Instance()) {
            // Ending the sound and passing ownership back leaves the manager free to dispose of
            // it. The pointer is cleared afterwards, so a second Release, such as the
            // destructor's, does nothing.
            instance->SetState(audio::SoundInstance::kEnded);
            instance->owner = &m_manager;
        }
        m_instance = nullptr;
    }
    void SetPaused(bool paused) override
    {
        // An instance may have no voice yet; a pause asked for then is dropped, not remembered.
        if (audio::SoundInstance* instance = Instance(); instance && instance->GetVoice())
            instance->GetVoice()->SetPaused(paused);
    }
    void StartWithScene() override
    {
        if (audio::SoundInstance* instance = Instance())
            instance->Resume();
    }

private:
    // The instance while its manager lives (it frees only the instances it owns).
    audio::SoundInstance* Instance() const
    {
        // The address alone is not enough, because a later manager may be allocated where the old
        // one stood; the generation tells them apart. The null test comes first since GetManager
        // needs a live part. m_manager is only compared by address here, so a dangling reference
        // is not read.
        const bool live = g_livePart && g_partGeneration == m_generation && &g_livePart->GetManager() == &m_manager;
        return live ? m_instance : nullptr;
    }

    audio::AudioManager& m_manager;
    std::uint64_t m_generation;
    audio::SoundInstance* m_instance = nullptr;
};

// An entity's slots on the manager of the part live when they were made: every use first checks
// that manager is still the live one, and slots whose manager went forget their sounds (the
// manager freed them) instead of handing them back.
class ProgramEntitySounds final : public game::EntitySounds {
public:
    explicit ProgramEntitySounds(audio::AudioManager& manager)
        : m_manager(manager), m_generation(g_partGeneration), m_slots(&manager)
    {
    }
    ~ProgramEntitySounds() override
    {
        // Runs before m_slots is destroyed, so that slots whose manager is gone have no sounds
        // left to hand back to it.
        if (!Live())
            m_slots.Forget();
    }

    bool UpdatePosition(const math::Vector3& position) override
    {
        return Live() && m_slots.UpdatePosition(position.x, position.y, position.z);
    }
    bool IsPlaying(std::int32_t soundId) const override { return Live() && m_slots.Find(soundId) != nullptr; }
    bool IsChannelPlaying(std::int32_t channel) const override
    {
        if (!Live())
            return false;
        // Only the low byte of the channel word is the channel: 0x020C & 0xff is 12. A channel
        // argument outside 0 to 255 therefore matches nothing.
        for (std::int32_t i = 0; i < audio::EntitySoundSlots::kSlotCount; ++i)
            if (const audio::SoundInstance* instance = m_slots.At(i); instance && (instance->channelWord & 0xff) == channel)
                return true;
        return false;
    }
    void StopIfSilent(std::int32_t soundId) override
    {
        audio::SoundInstance* instance = Live() ? m_slots.Find(soundId) : nullptr;
        if (!instance)
            return;
        // Loudness is the product of group volume, fade and the instance's own volume, so a single
        // zero silences it: 0.8 * 0.0 * 1.0 is 0, while 0.8 * 0.5 * 1.0 is 0.4 and lets the sound
        // go on.
        const float heard = m_manager.GetOutput().GetGroupVolume(instance->GetGroup()) * instance->GetFadeValue() *
                            instance->effectiveVolume;
        const audio::SoundInstance::State state = instance->GetState();
        // A silent sound that has a voice and is in state 1 or kEnded is left as it is; any other
        // silent one is stopped. Without a voice the state does not matter.
        if (heard <= 0.0f && !(instance->GetVoice() && (state == 1 || state == audio::SoundInstance::kEnded)))
            instance->SetState(audio::SoundInstance::kStopped);
    }
    void StopByChannel(std::int32_t channel, float fadeSeconds) override
    {
        if (Live())
            m_slots.StopByChannel(static_cast<std::uint8_t>(channel), fadeSeconds);
    }
    void Play(const game::EntitySoundPlay& play) override
    {
        // Here the channel keeps 16 bits, unlike in StopByChannel, so the flags in the high byte
        // reach the slots. Without a live manager the request is dropped.
        if (Live())
            m_slots.Play(play.soundId, play.volume, play.type, play.innerRadius, play.outerRadius, play.position.x,
                         play.position.y, play.position.z, play.loopCount, play.group,
                         static_cast<std::uint16_t>(play.channel), play.level, play.rate);
    }
    void StopAll() override
    {
        if (Live())
            m_slots.StopAll();
    }
    void PlayFrameSound(const game::FrameSound& sound, std::int32_t source, const math::Vector3& at,
                        std::int32_t level, std::int32_t group, std::uint16_t channelWord) override
    {
        if (Live())
            m_manager.PlayFromDefinition(m_slots, source, at.x, at.y, at.z, level, sound.id, sound.value3,
                                         sound.volume, sound.extra, group, sound.value5, channelWord, sound.rate);
    }

private:
    // Also drops the slots' sounds on failure, which is why m_slots is mutable: const queries such
    // as IsPlaying may be the first to notice that the manager went. Call it before any use of
    // m_slots or m_manager.
    bool Live() const
    {
        if (!(g_livePart && g_partGeneration == m_generation && &g_livePart->GetManager() == &m_manager)) {
            m_slots.Forget();
            return false;
        }
        return true;
    }

    audio::AudioManager& m_manager;
    std::uint64_t m_generation;
    mutable audio::EntitySoundSlots m_slots;
};

// The volume settings by the manager's preference index.
const VolumeOption* VolumeSetting(const Preferences& preferences, std::int32_t index)
{
    // An index without a setting gives null, which the constructor's loop skips, leaving the
    // manager's own value in place.
    switch (index) {
    case audio::AudioManager::kMaster: return &preferences.volumeMaster;
    case audio::AudioManager::kMainEffects: return &preferences.volumeMainEffects;
    case audio::AudioManager::kBackgroundEffects: return &preferences.volumeBackgroundEffects;
    case audio::AudioManager::kLoginMusic: return &preferences.volumeLoginMusic;
    case audio::AudioManager::kMainMusic: return &preferences.volumeMainMusic;
    case audio::AudioManager::kSpeech: return &preferences.volumeSpeech;
    default: return nullptr;
    }
}

// Whoever watches a run hears nothing under a test driver: the line says what was played.
void LogStarted(const audio::SoundInstance& instance)
{
    // An instance without data has no id or archive to print, so it goes unlogged.
    const shared_ptr<audio::SoundLoader>& data = instance.GetData();
    if (!data)
        return;
    Log("audio: sound " + std::to_string(data->GetId()) + " of archive " +
            std::to_string(data->IsStreamed() ? kStreamedSoundArchive : kWholeSoundArchive) + " playing (group " +
            std::to_string(instance.GetGroup()) + ", channel " + std::to_string(instance.channelWord & 0xff) + ")",
        kLogInfo);
}

}  // namespace

ProgramAudioManagerPart::ProgramAudioManagerPart(ShellHost& host, Kx5Client& content,
                                                 const audio::SoundArchives& archives,
                                                 audio::AudioDeviceFactory makeDevice)
{
    // The listener's own sounds are those of the local player's entity (kind 2 at the session's
    // index); no entity is linked to it.
    audio::AudioManager::Callbacks callbacks;
    // The host is captured by reference and must outlive the manager. The index is checked before
    // the cast, since -1 as a 16-bit number would become 65535 and name another entity.
    callbacks.isListenerSource = [&host](std::int32_t source) {
        const std::int32_t index = LocalPlayerIndexOf(host);
        return index >= 0 && source == static_cast<std::int32_t>(game::EntityRef{static_cast<std::uint16_t>(index), 2}.ToNumber());
    };
    callbacks.isLinkedSource = [](std::int32_t) { return false; };
    // The server hears of every track that stops, so that its scripts choose the next one.
    callbacks.onMusicFinished = [&host](std::int32_t soundId) { SendMusicEnded(host, soundId); };
    callbacks.onStarted = [](const audio::SoundInstance& instance) { LogStarted(instance); };
    m_manager = std::make_unique<audio::AudioManager>(content, archives, std::move(callbacks), std::move(makeDevice));
    // The settings were read before the manager existed: it starts from them.
    if (const Preferences* preferences = host.GetPreferences())
        for (std::int32_t i = audio::AudioManager::kMaster; i <= audio::AudioManager::kSpeech; ++i)
            if (const VolumeOption* setting = VolumeSetting(*preferences, i))
                m_manager->SetPreferenceVolume(i, setting->GetValue());
    // Until the game view's camera turns the listener, positional sounds are heard as from a camera
    // facing along the z axis.
    m_manager->SetCameraYaw(0.0);
    LogOutput();
    // Published last, once the manager is complete. The generation goes up with it, so holders
    // made under an earlier part no longer match.
    g_livePart = this;
    ++g_partGeneration;
}

ProgramAudioManagerPart::~ProgramAudioManagerPart()
{
    // The test keeps a newer part registered when an older one is destroyed after it. Clearing
    // comes before StopAll, so from here on voices and slots treat the manager as gone although it
    // still exists.
    if (g_livePart == this)
        g_livePart = nullptr;
    m_manager->StopAll();
}

void ProgramAudioManagerPart::PlayMusic(std::int32_t track, std::int32_t volume, bool loginMusic)
{
    m_manager->PlayMusic(track, volume, loginMusic);
}

void ProgramAudioManagerPart::StepTick() { m_manager->Tick(); }

void ProgramAudioManagerPart::ResumeOutput() { m_manager->CheckDefaultEndpoint(); }

void ProgramAudioManagerPart::UpdateFrame(float seconds)
{
    // Sampled before Update, which may bring the device up; only the change from unusable to
    // usable is logged here, not a loss.
    const bool wasOk = m_manager->IsDeviceOk();
    m_manager->Update(seconds);
    if (!wasOk && m_manager->IsDeviceOk())
        LogOutput();
    m_sinceReport += seconds;
    // Frame times summed as floats fall a little short of a whole second.
    if (m_sinceReport < 1.0f - 1e-4f)
        return;
    // Starts again from zero and drops the excess: with frames of 0.3 s the report comes at 1.2 s,
    // and the extra 0.2 s is not carried over.
    m_sinceReport = 0.0f;
    const audio::SoundDataStore& store = m_manager->GetStore();
    Log("audio: " + std::to_string(m_manager->GetInstances().Count()) + " active instances, " +
            std::to_string(store.PendingCount()) + " pending loads, " + std::to_string(store.CachedBytes()) +
            " cache bytes",
        kLogDebug);
}

void ProgramAudioManagerPart::SetChannelVolume(std::int32_t channel, std::uint8_t volume)
{
    // The channel is a preference index, kMaster to kSpeech, not a sound channel such as 12.
    m_manager->SetPreferenceVolume(channel, volume);
}

void ProgramAudioManagerPart::ReopenIfStopped()
{
    const audio::AudioDevice* device = m_manager->GetOutput().GetDevice();
    // A missing device is reopened just like a stopped one; a device in any other state is left
    // alone.
    if (device && device->GetState() != audio::DeviceState::Stopped)
        return;
    m_manager->ReopenDevice();
    LogOutput();
}

std::string ProgramAudioManagerPart::DescribeOutput() const
{
    // The cast gives null both for no device and for a device of another type, so either is
    // described as "no output device". Whether the output counts as available is decided
    // separately by IsDeviceOk.
    const auto* device = dynamic_cast<const audio::EndpointDevice*>(m_manager->GetOutput().GetDevice());
    const std::string what = device ? device->Describe() : std::string("no output device");
    return m_manager->IsDeviceOk() ? "audio output: " + what : "audio output unavailable (" + what + "): sound is off";
}

void ProgramAudioManagerPart::LogOutput() const
{
    Log(DescribeOutput(), m_manager->IsDeviceOk() ? kLogInfo : kLogWarning);
}

audio::AudioDeviceFactory MakeSdlDeviceFactory()
{
    // Each call builds a new endpoint and device, so the same factory can serve a reopen. The loss
    // callback is moved into the device.
    return [](std::function<void()> onLost) -> shared_ptr<audio::AudioDevice> {
        return MakeShared<audio::EndpointDevice>(hal::CreateSdlAudioEndpoint(), audio::AudioThreads{},
                                                 std::move(onLost));
    };
}

SubsystemHandle MakeAudioManagerPart(ShellHost& host)
{
    Kx5ContentClient* content = GetContentClient();
    // Without a content client an empty part fills the place. g_livePart then stays unset, so the
    // functions below answer null or false.
    if (!content)
        return std::make_unique<GameSubsystem>();
    const audio::SoundArchives archives{config::GetArchiveGlobal(kStreamedSoundArchive),
                                        config::GetArchiveGlobal(kWholeSoundArchive)};
    return std::make_unique<ProgramAudioManagerPart>(host, *content, archives, MakeSdlDeviceFactory());
}

ProgramAudioManagerPart* GetLiveAudioManagerPart() { return g_livePart; }

std::shared_ptr<ui::Cutscene2DVoice> PlayCutsceneSound(std::int32_t soundId)
{
    if (!g_livePart)
        return nullptr;
    auto sound = std::make_shared<CutsceneSound>(g_livePart->GetManager());
    // The shared pointer may move, but the voice stays at the heap address Start recorded as
    // owner. A refused sound destroys the voice, whose Release finds no instance to hand back.
    return sound->Start(soundId) ? std::move(sound) : nullptr;
}

std::unique_ptr<game::EntitySounds> MakeEntitySounds()
{
    if (!g_livePart)
        return nullptr;
    return std::make_unique<ProgramEntitySounds>(g_livePart->GetManager());
}

bool IsAudioOutputRunning()
{
    if (!g_livePart || !g_livePart->GetManager().IsDeviceOk())
        return false;
    // Stricter than IsDeviceOk: the device must also exist and be in the Running state.
    const audio::AudioDevice* device = g_livePart->GetManager().GetOutput().GetDevice();
    return device && device->GetState() == audio::DeviceState::Running;
}

}  // namespace kor
