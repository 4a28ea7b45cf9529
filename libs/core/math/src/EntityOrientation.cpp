#include "core/math/EntityOrientation.h"

#include <cmath>

namespace kor::game {

float EntityOrientation::GetYaw() const {
    if (!(progress > static_cast<float>(limit))) {
        return 0.0f;
    }
    // Forward is -z here: v = f + 2 (w t + u × t) with t = u × f.
    const math::Vector3 u{rotation.x, rotation.y, rotation.z};
    const math::Vector3 f{0.0f, 0.0f, -1.0f};
    const math::Vector3 t = math::Cross(u, f);
    const math::Vector3 v = f + (t * rotation.w + math::Cross(u, t)) * 2.0f;
    if (v.x == 0.0f && v.z == 0.0f) {
        return 0.0f;
    }
    constexpr float kPi = 3.1415927f;
    const float a = std::atan2(v.x, v.z);
    return a > 0.0f ? a - kPi : a + kPi;
}

}  // namespace kor::game
