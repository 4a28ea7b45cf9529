#pragma once

#include "core/math/Vector.h"

#include <cstdint>

namespace kor::game {

// A displayed position gliding from a start point to an end point over nanoseconds of the
// animation clock, in double precision with integer times so that long runs keep their precision.
// An end time of 0 means: at the end point now. Plain record; main thread.
struct PositionLerp {
    std::uint64_t startTime = 0;
    math::Vector3d start{};
    std::uint64_t endTime = 0;
    math::Vector3d end{};

    // The end point from the end time on, the start point before the start time, linear between.
    math::Vector3d Evaluate(std::uint64_t now) const;
    // A glide from where it is now to point over duration ns; a duration of 0 jumps there.
    void Retarget(const math::Vector3d& point, std::uint64_t duration, std::uint64_t now);
    // At point at once.
    void Jump(const math::Vector3d& point)
    {
        end = point;
        endTime = 0;
    }
};

}  // namespace kor::game
