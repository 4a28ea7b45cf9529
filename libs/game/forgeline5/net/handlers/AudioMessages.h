#pragma once

#include "game/forgeline5/config/RegionChunkMap.h"

#include <cstdint>
#include <memory>

namespace kor::net {

class ServerConnection;

// A non-positional sound on the ordinary sound channel, owned by the audio manager: the start
// delay in client ticks (0 starts it at once), the rate in 256ths of the normal speed.
struct SoundRequest {
    std::int32_t soundId = -1;
    std::int32_t loopCount = 0;
    std::int32_t volume = 0;
    std::int32_t group = 6;
    std::int32_t rate = 256;
    std::int32_t delay = 0;
};

// Music at a tile: heard within the outer radius (fine units), at full volume within the inner one.
struct PositionalMusic {
    std::int32_t musicId = -1;
    std::int32_t volume = 0;
    std::int32_t innerRadius = 0;
    std::int32_t outerRadius = 0;
    game::TilePosition tile;  // level -1 (at 0, 0) for none
};

// Where the audio messages put what they read; the audio manager stands behind it (without one
// every call does nothing). Main thread.
class AudioMessageSink {
public:
    virtual ~AudioMessageSink() = default;

    virtual void PlaySound(const SoundRequest& request) = 0;
    // Held until ResumeSounds names its key.
    virtual void PlayHeldSound(const SoundRequest& request, std::int32_t key) = 0;
    // Nothing when the track is the current music, else a cross-fade from it.
    virtual void PlayMusic(std::int32_t musicId, std::int32_t volume) = 0;
    // The current music leaves its channel and fades out; notify tells the server of its end.
    virtual void StopMusic(bool notify) = 0;
    // Becomes the current music once the manager takes it.
    virtual void PlayPositionalMusic(const PositionalMusic& music) = 0;
    virtual void PlayJingle(std::int32_t jingleId, std::int32_t volume) = 0;
    // The group and the groups below it fade out.
    virtual void StopGroup(std::int32_t group) = 0;
    // Every instance of the sound with the key (-2 any key), music and jingle excepted.
    virtual void StopSoundsById(std::int32_t soundId, std::int32_t key) = 0;
    virtual void StopSounds(std::int32_t key) = 0;
    virtual void ResumeSounds(std::int32_t key) = 0;
    // Volumes in 16.16 fixed point.
    virtual void SetGroupVolume(std::int32_t group, std::int32_t volume) = 0;
    virtual void AddGroup(std::int32_t group, std::int32_t parent, std::int32_t volume) = 0;
    // The streamed data of a sound, loaded ahead of its use.
    virtual void RequestSoundData(std::int32_t soundId) = 0;
    // A group of the whole-sound archive fetched from the content store.
    virtual void PrefetchSoundGroup(std::int32_t group) = 0;
};

// The volume group of the music and jingles the server plays.
inline constexpr std::int32_t kMusicVolumeGroup = 7;
// The fade of music the server stops, in seconds.
inline constexpr float kServerMusicFadeSeconds = 1.2f;

// Attaches the handlers of the audio messages; they share the sink. A payload too short for its
// fields is dropped (malformed) without a call.
void AttachAudioHandlers(ServerConnection& server, std::shared_ptr<AudioMessageSink> sink);

}  // namespace kor::net
