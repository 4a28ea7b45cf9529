#pragma once

#include "core/math/Vector.h"
#include "graphics/animation/FrameSounds.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kor::config {
class MovementAnimType;
}

namespace kor::game {

// A sound an entity asks its slots to play: radii in fine units (512 a tile), loop count -1
// endless, group the mixer group, channel the tag its slots stop sounds by.
struct EntitySoundPlay {
    std::int32_t soundId = -1;
    std::int32_t volume = 255;
    std::int32_t type = 0;
    std::int32_t innerRadius = 0;
    std::int32_t outerRadius = 0;
    math::Vector3 position;
    std::int32_t loopCount = 0;
    std::int32_t group = 0;
    std::int32_t channel = 0;
    std::int32_t level = 0;
    std::int32_t rate = 256;
};

// The five sound slots that follow an entity: sounds started at it, moved with it, stopped when it
// goes. Owned by the entity; main thread.
class EntitySounds {
public:
    virtual ~EntitySounds() = default;
    // Moves the sounds along; false when there is no audio to play on.
    virtual bool UpdatePosition(const math::Vector3& position) = 0;
    // A slot holds that sound.
    virtual bool IsPlaying(std::int32_t soundId) const = 0;
    // A slot holds a sound on that channel.
    virtual bool IsChannelPlaying(std::int32_t channel) const = 0;
    // The held sound of that id stops when nothing of it is heard any more (its group, fade and
    // distance gains multiply to 0), unless its voice is still starting or has ended, so that a
    // later update starts it again.
    virtual void StopIfSilent(std::int32_t soundId) = 0;
    virtual void StopByChannel(std::int32_t channel, float fadeSeconds) = 0;
    virtual void Play(const EntitySoundPlay& play) = 0;
    virtual void StopAll() = 0;
    // A sequence frame's sound at a point, as the frame describes it (source: the entity's
    // reference number; channelWord: the channel with its flags).
    virtual void PlayFrameSound(const FrameSound& sound, std::int32_t source, const math::Vector3& at,
                                std::int32_t level, std::int32_t group, std::uint16_t channelWord) = 0;
};

// Ambient sounds of NPCs and players: channel 11, group 13, faded out over 0.15 s when another
// takes over.
inline constexpr std::int32_t kAmbientSoundChannel = 11;
inline constexpr std::int32_t kAmbientSoundGroup = 13;
inline constexpr float kAmbientSoundFadeSeconds = 0.15f;
// Frame sounds of moving entities go to group 12, played on when the slots let them go.
inline constexpr std::int32_t kFrameSoundGroup = 12;
inline constexpr std::uint16_t kFrameSoundPersistent = 0x0200;

// An entity's four ambient sounds (-1 none) and how they play.
struct AmbientSoundSet {
    std::array<std::int32_t, 4> ids{-1, -1, -1, -1};
    std::int32_t volume = 255;
    std::int32_t type = 0;
    std::int32_t innerRadius = 0;
    std::int32_t outerRadius = 0;
};

// Keeps the chosen ambient sound playing: nothing while a slot plays it; otherwise channel 11 fades
// out and, when the id is not negative, the sound starts looping at the entity.
void KeepAmbientSound(EntitySounds& sounds, const AmbientSoundSet& set, std::int32_t chosen,
                      const math::Vector3& at, std::int32_t level);

// Which of an entity's four ambient sounds its current sequence picks: 0 without one (-1) or when
// its layer's flag is set; 3 for a sequence of the movement set's run family (run, run back, the
// two run sides, the two run turns), 1 for one of its slow family; 2 for any other.
std::int32_t ChooseAmbientSound(const config::MovementAnimType& set, std::int32_t sequence, bool layerFlag);

// The sound type a player's ambient sound plays with: not positional.
inline constexpr std::int32_t kPlayerAmbientSoundType = 4;

}  // namespace kor::game
