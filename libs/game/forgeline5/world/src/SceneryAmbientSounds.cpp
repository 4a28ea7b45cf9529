/*
 * Drives the looping and the randomly timed sounds around a scenery node. Tick refreshes the loops
 * first, then turns the clock into elapsed time and counts down one timer per sound record. When a
 * timer runs out, one of the record's random sounds is requested and a new delay is drawn. Both
 * kinds go through the slots object, which may be null.
 */
#include "game/forgeline5/world/SceneryAmbientSounds.h"

#include "core/math/GlobalRandom.h"
#include "game/forgeline5/world/SceneryLights.h"

namespace kor::game {
namespace {

constexpr std::int32_t kLoopGroup = 15;
constexpr std::int32_t kLoopChannel = 1;
constexpr std::int32_t kRandomGroup = 14;
constexpr std::int32_t kRandomChannel = 2;

}  // namespace

// The timers take their count from m_sounds, which therefore has to be declared before m_timers.
// They start at 0, so the first countdown already fires.
SceneryAmbientSounds::SceneryAmbientSounds(std::vector<SceneryAmbientSound> sounds, ScenerySoundSlots* slots)
    : m_sounds(std::move(sounds)), m_timers(m_sounds.size(), 0), m_slots(slots)
{
}

bool SceneryAmbientSounds::UpdateSounds(const math::Vector3& nodePosition)
{
    if (!m_slots || !m_slots->UpdatePosition(nodePosition))
        return false;
    for (const SceneryAmbientSound& sound : m_sounds) {
        if (sound.loopSoundId < 0)
            continue;
        ScenerySoundSlots::Playing playing;
        if (!m_slots->Find(playing, sound.loopSoundId)) {
            ScenerySoundRequest request;
            request.soundId = sound.loopSoundId;
            request.volume = sound.volume;
            request.type = 1;
            request.innerRadius = sound.innerRange * 512;
            request.outerRadius = sound.outerRange * 512;
            request.position = sound.position;
            request.loopCount = -1;
            request.group = kLoopGroup;
            request.channel = kLoopChannel;
            request.worldId = sound.worldId;
            request.rate = NextSceneryRandom(sound.minRate, sound.maxRate);
            m_slots->Play(request);
        } else if (!(playing.gain > 0.0f) && !(playing.hasSource && (playing.state == 1 || playing.state == 7))) {
            // A loop that is known but has no gain is stopped, unless it has a source in state 1
            // or 7.
            m_slots->SetState(sound.loopSoundId, ScenerySoundSlots::kStopping);
        }
    }
    return true;
}

void SceneryAmbientSounds::UpdateAmbientSounds(std::int32_t elapsed)
{
    for (std::size_t i = 0; i < m_sounds.size(); ++i) {
        const SceneryAmbientSound& sound = m_sounds[i];
        const auto count = static_cast<std::uint32_t>(sound.randomSoundIds.size());
        if (count == 0)
            continue;
        m_timers[i] -= elapsed;
        if (m_timers[i] > 0)
            continue;
        if (m_slots) {
            ScenerySoundSlots::Playing ignored;
            for (std::uint32_t id : sound.randomSoundIds)
                m_slots->Find(ignored, static_cast<std::int32_t>(id));
        }
        // With two or more ids the last one is never drawn.
        const std::uint32_t r = math::GlobalRandom::Next() >> 15;
        // Fixed-point scaling by 32768: with 3 ids and r = 16384, 2 * 16384 >> 15 gives index 1. A
        // single id gives index 0 whatever r is.
        const std::uint32_t index = ((count - 1) * r) >> 15;
        ScenerySoundRequest request;
        request.soundId = static_cast<std::int32_t>(sound.randomSoundIds[index]);
        request.volume = sound.volume;
        request.type = sound.randomSoundType;
        request.innerRadius = sound.innerRange * 512;
        // The outer range counts from the edge of the inner one here: inner 2 and outer 10 give
        // 6144, where a loop gets 5120.
        request.outerRadius = (sound.outerRange + sound.innerRange) * 512;
        request.position = sound.position;
        request.loopCount = 0;
        request.group = kRandomGroup;
        request.channel = kRandomChannel;
        request.worldId = sound.worldId;
        request.rate = NextSceneryRandom(sound.minRate, sound.maxRate);
        if (m_slots)
            m_slots->Play(request);
        m_timers[i] = NextSceneryRandom(sound.minDelay, sound.maxDelay);
    }
}

void SceneryAmbientSounds::Tick(std::int32_t now, const math::Vector3& nodePosition)
{
    UpdateSounds(nodePosition);
    // A last time of 0 means no earlier tick, so that call passes 0 rather than the whole clock
    // value.
    const std::int32_t elapsed = m_lastUpdateTime != 0 ? now - m_lastUpdateTime : 0;
    m_lastUpdateTime = now;
    UpdateAmbientSounds(elapsed);
}

}  // namespace kor::game
