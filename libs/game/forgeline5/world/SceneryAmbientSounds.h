#pragma once

#include "core/math/Vector.h"

#include <cstdint>
#include <vector>

namespace kor::game {

// One ambient sound emitter of a scenery batch: a looping sound and sounds played at random
// intervals (in the time units of the per-tick update), ranges in tiles.
struct SceneryAmbientSound {
    std::int32_t loopSoundId = -1;
    std::int32_t volume = 255;
    math::Vector3 position;
    std::vector<std::uint32_t> randomSoundIds;
    std::int32_t minDelay = 0;
    std::int32_t maxDelay = 0;
    std::int8_t randomSoundType = 0;
    std::int32_t innerRange = 0;
    std::int32_t outerRange = 0;
    std::int32_t minRate = 256;
    std::int32_t maxRate = 256;
    std::int32_t worldId = 0;
};

// A sound a group asks its slots to play.
struct ScenerySoundRequest {
    std::int32_t soundId = 0;
    std::int32_t volume = 0;
    std::int32_t type = 0;
    std::int32_t innerRadius = 0;
    std::int32_t outerRadius = 0;
    math::Vector3 position;
    std::int32_t loopCount = 0;
    std::int32_t group = 0;
    std::int32_t channel = 0;
    std::int32_t worldId = 0;
    std::int32_t rate = 0;
};

// The five sound slots that follow a group, as its ambient sounds use them. Main thread.
class ScenerySoundSlots {
public:
    // A slot's sound: its gain product, state, and whether it has a source.
    struct Playing {
        float gain = 0.0f;
        std::int32_t state = 0;
        bool hasSource = false;
    };
    static constexpr std::int32_t kStopping = 6;

    virtual ~ScenerySoundSlots() = default;
    // Moves the sounds along; false when there is no device to play on.
    virtual bool UpdatePosition(const math::Vector3& position) = 0;
    // The slot sound of that id; false when no slot has it.
    virtual bool Find(Playing& out, std::int32_t soundId) = 0;
    virtual void SetState(std::int32_t soundId, std::int32_t state) = 0;
    virtual void Play(const ScenerySoundRequest& request) = 0;
};

// The ambient sounds of one scenery group with their timers (zeroed at delivery) and the time of
// the last per-tick update. Random values come from the process-wide generator. Main thread.
class SceneryAmbientSounds {
public:
    SceneryAmbientSounds() = default;
    SceneryAmbientSounds(std::vector<SceneryAmbientSound> sounds, ScenerySoundSlots* slots);

    // The looping part: keeps every loop playing, stopping one whose gain fell to nothing (it is
    // started again on a later update); false when the slots cannot play.
    bool UpdateSounds(const math::Vector3& nodePosition);
    // The random part: each emitter whose timer ran out plays one of its random ids and waits
    // again a random time.
    void UpdateAmbientSounds(std::int32_t elapsed);
    // Both parts for the per-tick update at time now (the first update passes elapsed 0).
    void Tick(std::int32_t now, const math::Vector3& nodePosition);

    const std::vector<SceneryAmbientSound>& GetSounds() const { return m_sounds; }
    const std::vector<std::int32_t>& GetTimers() const { return m_timers; }

private:
    std::vector<SceneryAmbientSound> m_sounds;
    std::vector<std::int32_t> m_timers;
    ScenerySoundSlots* m_slots = nullptr;
    std::int32_t m_lastUpdateTime = 0;
};

}  // namespace kor::game
