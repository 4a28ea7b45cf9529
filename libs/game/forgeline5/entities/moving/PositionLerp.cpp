/*
 * Computes a point on a timed straight line; a timed retarget starts from the current point, so
 * the motion has no jump.
 */
#include "game/forgeline5/entities/moving/PositionLerp.h"

namespace kor::game {

math::Vector3d PositionLerp::Evaluate(std::uint64_t now) const
{
    // Tested first, so an end time of 0 gives the end point and the division never meets an empty
    // span.
    if (now >= endTime)
        return end;
    if (now < startTime)
        return start;
    const double f = static_cast<double>(now - startTime) / static_cast<double>(endTime - startTime);
    return {start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f, start.z + (end.z - start.z) * f};
}

void PositionLerp::Retarget(const math::Vector3d& point, std::uint64_t duration, std::uint64_t now)
{
    if (duration > 0) {
        // Evaluate needs the old times and end point, so it runs before they change.
        start = Evaluate(now);
        startTime = now;
        endTime = now + duration;
    } else {
        endTime = 0;
    }
    end = point;
}

}  // namespace kor::game
