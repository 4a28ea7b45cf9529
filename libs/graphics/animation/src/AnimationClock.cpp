/*
 * Hands out one process-wide clock, built on the first call.
 */
#include "graphics/animation/AnimationClock.h"

namespace kor::game {

AnimationClock& AnimationClock::Get()
{
    static AnimationClock clock;
    return clock;
}

}  // namespace kor::game
