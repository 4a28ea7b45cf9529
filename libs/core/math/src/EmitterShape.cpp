/*
 * Describes an emitter volume that is decoded from big-endian bytes, sampled for random points and
 * enclosed in bounding boxes. Decode fills type, placement and three size parameters whose meaning
 * depends on the type, so RandomPoint and GetHalfExtents must read them the same way. RandomPoint
 * samples in local space and then places the point in the world. Both box methods start from the
 * half extents.
 */
#include "core/math/EmitterShape.h"

#include <algorithm>
#include <bit>
#include <numbers>

#include "core/math/AABB.h"
#include "core/math/Lcg30.h"
#include "core/math/OBB.h"

namespace kor::math {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;

// Number of size values that follow the header, by type.
int ValueCount(int32_t type) {
    switch (type) {
    case EmitterShape::Line:
    case EmitterShape::Disc:
    case EmitterShape::Sphere:
    case EmitterShape::Hemisphere: return 1;
    case EmitterShape::Rectangle: return 2;
    case EmitterShape::Box:
    case EmitterShape::Cone:
    case EmitterShape::Arc: return 3;
    default: return 0;
    }
}

float ReadFloat(const uint8_t* p) {
    // Assembled byte by byte, so neither the alignment of the data nor the byte order of the
    // machine matters.
    const uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    return std::bit_cast<float>(bits);
}

Vector3 ToWorld(const Matrix3& rotation, const Vector3& position, const Vector3& p) {
    return rotation.Group(0) * p.x + rotation.Group(1) * p.y + rotation.Group(2) * p.z + position;
}

}  // namespace

// Encoded form, big-endian:
//   0   u8       type
//   1   u8       surfaceOnly (1 true, anything else false)
//   2   3 x f32  position
//   14  3 x f32  angles ax, ay, az (rotation = FromEuler(yaw ay, pitch ax, roll az))
//   26  n x f32  sizes by type: line 1 (length), rectangle 2 (size x, z), box 3 (size x, y, z),
//                disc, sphere, hemisphere 1 (radius), cone 3 (base radius, top radius, height),
//                arc 3 (radius, start angle, end angle), other types none
bool EmitterShape::Decode(const uint8_t* data, size_t size, size_t& offset) {
    constexpr size_t kHeader = 26;
    // Testing offset first keeps the unsigned subtraction from wrapping round.
    if (data == nullptr || offset > size || size - offset < kHeader) {
        return false;
    }
    const uint8_t* p = data + offset;
    const int32_t newType = p[0];
    // A box needs 26 + 4 * 3 = 38 bytes. An unlisted type is accepted and takes up the header
    // alone.
    const size_t needed = kHeader + 4 * static_cast<size_t>(ValueCount(newType));
    if (size - offset < needed) {
        return false;
    }
    // Members are written only after both length checks, so a failed call leaves the shape and
    // offset untouched.
    type = newType;
    surfaceOnly = p[1] == 1;
    position = {ReadFloat(p + 2), ReadFloat(p + 6), ReadFloat(p + 10)};
    const float ax = ReadFloat(p + 14), ay = ReadFloat(p + 18), az = ReadFloat(p + 22);
    Matrix3::FromEuler(rotation, ay, ax, az);
    float v[3] = {};
    for (int i = 0; i < ValueCount(type); ++i) {
        v[i] = ReadFloat(p + kHeader + 4 * i);
    }
    // Cleared first so that sizes from an earlier decode do not linger in parameters the new type
    // leaves out.
    param0 = param1 = param2 = 0.0f;
    switch (type) {
    case Line: param0 = v[0] * 0.5f; break;
    // Param2 belongs to x and param0 to z, here and for the box. Full sizes are stored as halves
    // because the sampling and extents work from the centre.
    case Rectangle: param2 = v[0] * 0.5f, param0 = v[1] * 0.5f; break;
    case Box: param2 = v[0] * 0.5f, param1 = v[1] * 0.5f, param0 = v[2] * 0.5f; break;
    case Disc:
    case Sphere:
    case Hemisphere: param0 = v[0]; break;
    // Param1 is the radius at the base, param0 the one at the top and param2 the height.
    case Cone: param1 = v[0], param0 = v[1], param2 = v[2]; break;
    case Arc: param0 = v[0], param1 = v[1], param2 = v[2]; break;
    default: break;
    }
    offset += needed;
    return true;
}

// The number of draws depends on type and surfaceOnly, and their order decides the result.
// Changing either gives different points for the same generator state.
void EmitterShape::RandomPoint(Vector3& out, Lcg30& generator) const {
    Vector3 local;
    switch (type) {
    case Line: {
        local = {2.0f * param0 * generator.NextFraction() - param0, 0.0f, 0.0f};
        break;
    }
    case Rectangle: RandomPointInRect(local, generator, param2, param0, surfaceOnly); break;
    case Box: RandomPointInBox(local, generator, param2, param1, param0, surfaceOnly); break;
    case Disc: {
        const float angle = kTwoPi * generator.NextFraction();
        // The root spreads points evenly over the area: a quarter of the disc lies within half the
        // radius, and a fraction of 0.25 gives just that half.
        const float r = surfaceOnly ? param0 : param0 * std::sqrt(generator.NextFraction());
        local = {r * std::cos(angle), 0.0f, r * std::sin(angle)};
        break;
    }
    case Cone: {
        const float h = generator.NextFraction();
        const float angle = kTwoPi * generator.NextFraction();
        // The radius runs in a straight line from base to top. With base 4, top 2 and h = 0.5 it
        // is 3.
        float r = param1 + (param0 - param1) * h;
        if (!surfaceOnly) {
            r *= std::sqrt(generator.NextFraction());
        }
        local = {r * std::cos(angle), h * param2, r * std::sin(angle)};
        break;
    }
    case Sphere: {
        RandomPointOnSphere(local, generator, param0, surfaceOnly, kPi, 0.0f);
        // Turning a sphere changes nothing about its extent, so rotation is skipped and only the
        // position is added.
        out = local + position;
        return;
    }
    // Polar angles from half pi to pi have a negative cosine, so this is the half below the
    // centre.
    case Hemisphere: RandomPointOnSphere(local, generator, param0, surfaceOnly, kPi * 0.5f, kPi * 0.5f); break;
    case Arc: {
        // The end angle may be smaller than the start; the difference is then negative and the
        // sweep runs the other way.
        const float angle = param1 + generator.NextFraction() * (param2 - param1);
        const float r = surfaceOnly ? param0 : param0 * std::sqrt(generator.NextFraction());
        local = {r * std::cos(angle), 0.0f, r * std::sin(angle)};
        break;
    }
    default: out = position; return;
    }
    out = ToWorld(rotation, position, local);
}

// Extents are measured from position, not from the middle of the shape. A cone rises from 0 to
// param2, so its box reaches equally far below the base. An arc is given the box of its full disc.
void EmitterShape::GetHalfExtents(Vector3& out) const {
    switch (type) {
    case Line: out = {param0, 0.0f, 0.0f}; break;
    case Rectangle: out = {param2, 0.0f, param0}; break;
    case Box: out = {param2, param1, param0}; break;
    case Disc:
    case Arc: out = {param0, 0.0f, param0}; break;
    case Cone: {
        // The base may be the wider end: the widest radius keeps the base inside.
        const float r = std::max(param0, param1);
        out = {r, param2, r};
        break;
    }
    case Sphere:
    // The lower half reaches a full radius below the centre, so the box about the centre needs
    // a full radius in y as well.
    case Hemisphere: out = {param0, param0, param0}; break;
    default: out = {}; break;
    }
}

void EmitterShape::GetAABB(AABB& out) const {
    Vector3 e;
    GetHalfExtents(e);
    Vector3 extent;
    // Each world axis adds up the absolute share of the three local half extents. A quarter turn
    // about y therefore changes extents 3, 0, 1 into 1, 0, 3.
    for (int j = 0; j < 3; ++j) {
        extent[j] = std::fabs(e.x * rotation.m[0][j]) + std::fabs(e.y * rotation.m[1][j]) +
                    std::fabs(e.z * rotation.m[2][j]);
    }
    out.min = position - extent;
    out.max = position + extent;
    out.radiusCache = -1.0f;
}

void EmitterShape::GetOBB(OBB& out) const {
    Vector3 e;
    GetHalfExtents(e);
    // The box is built around the origin first, so that the rotation turns it about the emitter's
    // position and not about the world origin.
    AABB local;
    local.min = -e;
    local.max = e;
    local.ToOBB(out);
    Matrix4 placement;
    Matrix4::FromMatrix3AndTranslation(placement, rotation, position);
    out.Transform(placement);
}

void RandomPointInRect(Vector3& out, Lcg30& generator, float halfX, float halfZ, bool edgeOnly) {
    if (!edgeOnly) {
        const float x = 2.0f * halfX * generator.NextFraction() - halfX;
        const float z = 2.0f * halfZ * generator.NextFraction() - halfZ;
        out = {x, 0.0f, z};
        return;
    }
    // All three draws are taken before branching, so every edge uses up the same amount of the
    // sequence.
    const uint32_t d1 = generator.Next();
    const uint32_t d2 = generator.Next();
    const float d3 = Lcg30::ToFraction(generator.Next());
    const bool side = Lcg30::ToPercentage(d1) < 50;
    // The second draw picks the pair of edges, the first one picks which of the two, and the third
    // gives the place along it.
    if (Lcg30::ToPercentage(d2) >= 50) {
        out = {2.0f * halfX * d3 - halfX, 0.0f, side ? halfZ : -halfZ};
    } else {
        out = {side ? halfX : -halfX, 0.0f, 2.0f * halfZ * d3 - halfZ};
    }
}

void RandomPointInBox(Vector3& out, Lcg30& generator, float halfX, float halfY, float halfZ, bool surfaceOnly) {
    if (!surfaceOnly) {
        const float x = 2.0f * halfX * generator.NextFraction() - halfX;
        const float y = 2.0f * halfY * generator.NextFraction() - halfY;
        const float z = 2.0f * halfZ * generator.NextFraction() - halfZ;
        out = {x, y, z};
        return;
    }
    const uint32_t d1 = generator.Next();
    const float d2 = Lcg30::ToFraction(generator.Next());
    const float d3 = Lcg30::ToFraction(generator.Next());
    // Scales the top 15 bits of a 30-bit draw to a face number from 0 to 5: 16384 * 6 >> 15 gives
    // 3. Each face is as likely as another, whatever its area.
    const uint32_t face = ((d1 >> 15) * 6) >> 15;
    auto span = [](float half, float d) { return 2.0f * half * d - half; };
    // Faces go in pairs for x, y and z, with the negative side first.
    switch (face) {
    case 0:
    case 1: out = {face == 0 ? -halfX : halfX, span(halfY, d2), span(halfZ, d3)}; break;
    case 2:
    case 3: out = {span(halfX, d2), face == 2 ? -halfY : halfY, span(halfZ, d3)}; break;
    default: out = {span(halfX, d2), span(halfY, d3), face == 4 ? -halfZ : halfZ}; break;
    }
}

// The polar angle is measured from +y and covers polarStart to polarStart + polarRange: 0 and pi
// span the whole sphere.
void RandomPointOnSphere(Vector3& out, Lcg30& generator, float radius, bool surfaceOnly, float polarRange,
                         float polarStart) {
    const float theta = generator.NextFraction() * polarRange + polarStart;
    const float phi = kTwoPi * generator.NextFraction();
    const float r = surfaceOnly ? radius : radius * std::sqrt(generator.NextFraction());
    out = Vector3{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)} * r;
}

}  // namespace kor::math
