/*
 * Works out how a moving model sits and shows in its world: its tilt to the ground, the level it
 * is drawn on, its footprint's alignment, its tint, its load progress and its hit tests. The
 * public functions keep no state and do not call each other. Ground heights, tile flags and ray
 * tests reach them through a callback or a passed object.
 */
#include "game/forgeline5/entities/moving/ModelPlacement.h"

#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/UpdateBlocks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::game {

namespace {

constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;

// A positive angle capped by a 14-bit limit; a limit of 0 caps nothing.
float CapTiltAngle(float angle, std::int32_t limit)
{
    return limit != 0 ? std::min(angle, update_blocks::Angle14(limit)) : angle;
}

}  // namespace

EntityGroundTilt ComputeGroundTilt(const math::Quaternion& q, std::int32_t width, std::int32_t length,
                             std::int32_t pitchLimit, std::int32_t rollLimit,
                             const std::function<float(std::int32_t, std::int32_t)>& heightBelow)
{
    EntityGroundTilt tilt;
    const float yaw = std::atan2(2.0f * (q.w * q.y + q.z * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    // Turns an offset along and across the facing into world x and z: at yaw 0, along -256 and
    // across -128 sample (-128, -256).
    auto corner = [&](float along, float across) {
        const auto dx = static_cast<std::int32_t>(along * sy + across * cy);
        const auto dz = static_cast<std::int32_t>(along * cy - across * sy);
        return heightBelow(dx, dz);
    };
    const float halfLength = static_cast<float>(length) / 2.0f;
    const float halfWidth = static_cast<float>(width) / 2.0f;
    // h1 and h2 are the back edge, h3 and h4 the front one; h1 and h3 lie on the same side.
    const float h1 = corner(-halfLength, -halfWidth);
    const float h2 = corner(-halfLength, halfWidth);
    const float h3 = corner(halfLength, -halfWidth);
    const float h4 = corner(halfLength, halfWidth);
    // With a length of 0, atan2 would give a quarter turn for the slightest height difference, so
    // this axis stays level instead.
    if (length != 0) {
        // The higher corner of each edge counts: back corners 100 and 60 against front corners 0
        // and -20 over length 512 give atan2(100, 512), about 0.193 rad.
        float pitch = std::fmod(std::atan2(std::max(h1, h2) - std::max(h3, h4), static_cast<float>(length)), kTurn);
        if (pitch != 0.0f) {
            pitch = CapTiltAngle(pitch, pitchLimit);
            const float c = std::cos(pitch), s = std::sin(pitch);
            math::Matrix3 rx;
            rx.m[1][1] = c, rx.m[1][2] = s, rx.m[2][1] = -s, rx.m[2][2] = c;
            math::Matrix4::Multiply(tilt.matrix, tilt.matrix, rx);
            tilt.active = true;
        }
    }
    if (width != 0) {
        // Negated, so the roll is positive, and thus limited, when the h2 and h4 side is the
        // higher one.
        float roll = -std::fmod(std::atan2(std::max(h1, h3) - std::max(h2, h4), static_cast<float>(width)), kTurn);
        if (roll != 0.0f) {
            roll = CapTiltAngle(roll, rollLimit);
            const float c = std::cos(roll), s = std::sin(roll);
            math::Matrix3 rz;
            rz.m[0][0] = c, rz.m[0][1] = s, rz.m[1][0] = -s, rz.m[1][1] = c;
            math::Matrix4::Multiply(tilt.matrix, tilt.matrix, rz);
            tilt.active = true;
        }
    }
    return tilt;
}

std::optional<std::int32_t> FindDrawLevel(const WorldTileFlags& flags, std::int32_t level, std::int32_t tileX,
                                          std::int32_t tileZ, std::int32_t size)
{
    for (std::int32_t n = level - 1; n >= 0; --n) {
        for (std::int32_t x = tileX; x < tileX + size; ++x) {
            for (std::int32_t z = tileZ; z < tileZ + size; ++z) {
                const std::int32_t bits = flags.GetTileFlags(n, x, z);
                // Tested before the roof bit, because -1 has every bit set and would pass as
                // roofed.
                if (bits == -1)
                    return std::nullopt;
                if (bits & WorldTileFlags::kRoofed)
                    return n;
            }
        }
    }
    return std::nullopt;
}

bool IsFootprintOffCentre(std::int32_t size, float x, float z)
{
    const std::int32_t rx = static_cast<std::int32_t>(x) % 512;
    const std::int32_t rz = static_cast<std::int32_t>(z) % 512;
    // Once rx is known to be 256, comparing rz with rx tests rz for 256 too.
    if (size % 2 != 0)
        return rx != 256 || rz != rx;
    return rx != 0 || rz != 0;
}

bool IsTintShown(float strength, std::int32_t startCycle, std::int32_t endCycle, std::int32_t cycle)
{
    const auto start = static_cast<std::uint32_t>(startCycle);
    const auto end = static_cast<std::uint32_t>(endCycle);
    const auto now = static_cast<std::uint32_t>(cycle);
    return strength > 0.0f && start < now && now < end;
}

float MovingLoadProgress(const LoadReadiness& r)
{
    if (!r.sequencesLoaded)
        return 0.0f;
    if (!r.hasModel)
        return 1.0f;
    // A set that is ready but not waited for counts in neither sum; waiting for both with one
    // ready gives 2 / 3.
    const float ready = 1.0f + (r.waitsForTextures && r.texturesReady ? 1.0f : 0.0f) +
                        (r.waitsForGroupTextures && r.groupTexturesReady ? 1.0f : 0.0f);
    const float parts = 1.0f + (r.waitsForTextures ? 1.0f : 0.0f) + (r.waitsForGroupTextures ? 1.0f : 0.0f);
    return ready / parts;
}

std::int32_t RunHitTests(std::int32_t flags, bool hasRay, const std::function<bool(std::int32_t, bool)>& test)
{
    if ((flags & 7) == 0)
        return 0;
    struct Pass {
        std::int32_t bit, mode;
        bool withFilter;
    } const passes[] = {{2, 3, true}, {4, 1, false}, {1, 3, true}};
    bool hit = false;
    for (const Pass& pass : passes) {
        // With a ray, each requested pass runs even after a hit; without one, the first hit ends
        // the testing. The call stands left of || so that it is still made when hit is already
        // true.
        if ((flags & pass.bit) && (hasRay || !hit))
            hit = test(pass.mode, pass.withFilter) || hit;
    }
    return hit ? 2 : 1;
}

}  // namespace kor::game
