/*
 * Carries the server's sound and music messages to the audio manager. Each handler looks the
 * manager up through the host at the moment of the call and does nothing when there is none, so
 * messages that come before the audio part exists are dropped, not queued. Most handlers only fill
 * in fixed channel, fade or placement values; positional music builds its own play request, and
 * the two preload handlers play nothing.
 */
#include "sk2client/services/AudioMessagesSide.h"

#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/ShellHost.h"

#include "audio/AudioManager.h"
#include "content/kx5/Kx5ContentClient.h"
#include "game/forgeline5/config/ArchiveRegistration.h"

namespace kor {
namespace {

// The ordinary sound channel of the server's sounds.
constexpr std::uint16_t kServerSoundChannel = 8;
constexpr std::int32_t kServerMusicPlacement = 2;
constexpr std::int32_t kServerMusicRate = 256;
// Fine units along one tile side: tile 10 starts at 10 * 512 = 5120.
constexpr std::int32_t kServerMusicFinePerTile = 512;
// A prefetch asks for the group ahead of the sounds that will want it.
constexpr std::uint8_t kPrefetchPriority = 2;
constexpr std::uint8_t kPrefetchClass = 1;

}  // namespace

audio::AudioManager* AudioMessagesSide::Manager()
{
    // Looked up afresh each time, so no pointer to a destroyed manager is kept between messages.
    auto* part = m_host.PartAs<ProgramAudioManagerPart>(ClientPart::AudioManager);
    return part ? &part->GetManager() : nullptr;
}

void AudioMessagesSide::PlaySound(const net::SoundRequest& r)
{
    if (audio::AudioManager* manager = Manager())
        manager->PlaySound(kServerSoundChannel, r.soundId, r.loopCount, r.volume, r.group,
                           audio::AudioManager::kNotPositional, 0, 0.0f, 0.0f, 0.0f, -1, r.rate, r.delay);
}

void AudioMessagesSide::PlayHeldSound(const net::SoundRequest& r, std::int32_t key)
{
    // The key goes along so that ResumeSounds, StopSounds and StopSoundsById can later address
    // this sound.
    if (audio::AudioManager* manager = Manager())
        manager->PlayHeld(kServerSoundChannel, r.soundId, r.loopCount, r.volume, r.group, r.rate, r.delay, key);
}

void AudioMessagesSide::PlayMusic(std::int32_t musicId, std::int32_t volume)
{
    if (audio::AudioManager* manager = Manager())
        manager->PlayMusic(musicId, volume, false);
}

void AudioMessagesSide::StopMusic(bool notify)
{
    if (audio::AudioManager* manager = Manager())
        manager->StopMusic(notify, net::kServerMusicFadeSeconds);
}

void AudioMessagesSide::PlayPositionalMusic(const net::PositionalMusic& music)
{
    audio::AudioManager* manager = Manager();
    if (!manager)
        return;
    audio::AudioManager::PlayRequest request;
    // The manager owns this instance, unlike a cutscene voice's, so it frees the instance itself
    // and nobody here has to release it.
    request.owner = manager;
    request.channelWord = audio::AudioManager::kMusicWord;
    request.soundId = music.musicId;
    request.loopCount = 0;
    request.volume = music.volume;
    request.group = net::kMusicVolumeGroup;
    request.type = kServerMusicPlacement;
    request.innerRadius = music.innerRadius;
    request.outerRadius = music.outerRadius;
    // Gives the tile's corner, not its middle: tile x 3 becomes 1536, where the middle would be
    // 1792. The height is left at the request's default.
    request.x = static_cast<float>(music.tile.x * kServerMusicFinePerTile);
    request.z = static_cast<float>(music.tile.z * kServerMusicFinePerTile);
    request.level = music.tile.level;
    request.rate = kServerMusicRate;
    request.streamed = true;
    // The switch happens only once the new instance exists; when Play refuses the request, this
    // method leaves the current music alone.
    if (audio::SoundInstance* instance = manager->Play(request))
        manager->SwitchMusicInstance(instance);
}

void AudioMessagesSide::PlayJingle(std::int32_t jingleId, std::int32_t volume)
{
    if (audio::AudioManager* manager = Manager())
        manager->PlayJingle(jingleId, volume);
}

void AudioMessagesSide::StopGroup(std::int32_t group)
{
    if (audio::AudioManager* manager = Manager())
        manager->StopGroup(group);
}

void AudioMessagesSide::StopSoundsById(std::int32_t soundId, std::int32_t key)
{
    if (audio::AudioManager* manager = Manager())
        manager->StopSoundsById(soundId, key);
}

void AudioMessagesSide::StopSounds(std::int32_t key)
{
    if (audio::AudioManager* manager = Manager())
        manager->StopByKey(key);
}

void AudioMessagesSide::ResumeSounds(std::int32_t key)
{
    if (audio::AudioManager* manager = Manager())
        manager->ResumeByKey(key);
}

void AudioMessagesSide::SetGroupVolume(std::int32_t group, std::int32_t volume)
{
    if (audio::AudioManager* manager = Manager())
        manager->SetGroupVolume(group, volume);
}

void AudioMessagesSide::AddGroup(std::int32_t group, std::int32_t parent, std::int32_t volume)
{
    if (audio::AudioManager* manager = Manager())
        manager->AddGroup(group, parent, volume);
}

void AudioMessagesSide::RequestSoundData(std::int32_t soundId)
{
    audio::AudioManager* manager = Manager();
    // A load is pointless without a usable device, and a negative id names no sound.
    if (!manager || !manager->IsDeviceOk() || soundId < 0)
        return;
    // Starts the load when the data is neither held nor on its way.
    manager->GetSoundData(soundId, true);
}

void AudioMessagesSide::PrefetchSoundGroup(std::int32_t group)
{
    Kx5ContentClient* content = GetContentClient();
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kWholeSoundArchive);
    // The manager is only a gate here, as the request goes to the content client. The sign test
    // must precede the cast below, which would turn group -1 into 4294967295.
    if (!Manager() || !content || !archive || group < 0)
        return;
    // Asks for file 0 of the group in the archive of whole-decoded sounds; streamed music is not
    // prefetched this way.
    content->RequestFile(*archive, static_cast<std::uint32_t>(group), 0, kPrefetchPriority, kPrefetchClass);
}

}  // namespace kor
