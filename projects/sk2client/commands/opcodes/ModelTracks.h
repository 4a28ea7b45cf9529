#pragma once

// What the model commands share: the clock their moves run on and the start of a timed move.
#include "core/math/TimedValue.h"
#include "sk2client/commands/opcodes/CommandSides.h"

#include <cstdint>

namespace kor::opcode {

// The millisecond clock of the model components' and model groups' moves; 0 without one.
inline std::uint64_t ModelClockMs(game::ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->modelClockMs ? sides->modelClockMs() : 0;
}

// Toward target over duration ms from the value at now; at once for a duration not above 0.
inline void StartTrack(math::TimedVec3& track, const math::Vector3& target, std::uint64_t now, std::int32_t duration)
{
    if (duration <= 0) {
        track = {now, target, now, target};
        return;
    }
    math::Vector3 current;
    math::Vec3LerpOverTime(current, track, now);
    track = {now, current, now + static_cast<std::uint64_t>(duration), target};
}

}  // namespace kor::opcode
