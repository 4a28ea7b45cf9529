/*
 * Shares one generator, built on the first call, among all callers.
 */
#include "core/math/GlobalRandom.h"

namespace kor::math {

Lcg30& GlobalRandom::Generator()
{
    static Lcg30 generator;
    return generator;
}

}  // namespace kor::math
