/*
 * The generator is thread_local, so threads share no state and need no lock.
 */
#include "core/math/ThreadRandom.h"

namespace kor::math {

Lcg30& ThreadRandom()
{
    thread_local Lcg30 generator;
    return generator;
}

}  // namespace kor::math
