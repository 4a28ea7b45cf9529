/*
 * Checks gradient noise, the 30-bit random step, and emitter shapes from decoding through sampling
 * to bounds. Encode builds the bytes a shape is decoded from, while Shape sets one up directly
 * with a fixed offset and rotation. Sampling advances the generator it is given, so tests copy the
 * generator beforehand to replay its draws. Local takes sampled points back to the shape's own
 * axes, where its surface is easy to describe, and the bounds are judged by whether they hold real
 * samples.
 */
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/math/AABB.h"
#include "core/math/EmitterShape.h"
#include "core/math/Lcg30.h"
#include "core/math/Noise.h"
#include "core/math/OBB.h"
#include "core/tests/math/MathTestSupport.h"

namespace kor::math {
namespace {

TEST(NoiseTest, ZeroOnTheLattice) {
    // Gradient noise is zero at integer points because the offset to the nearest corner is zero. i
    // runs up to 294, past the periods 255 and 8, so wrapped cells are covered too.
    for (int period : {255, 8, 1000}) {
        for (int i = 0; i < 300; i += 7) {
            for (int j = 0; j < 20; j += 3) {
                for (int k = 0; k < 20; k += 5) {
                    ASSERT_EQ(PerlinNoise3(i, j, k, period), 0.0) << i << "," << j << "," << k;
                }
            }
        }
    }
}

TEST(NoiseTest, PeriodicOnEveryAxis) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> coordinate(0.0, 300.0);
    for (int period : {255, 8, 3}) {
        for (int i = 0; i < 500; ++i) {
            const double x = coordinate(rng), y = coordinate(rng), z = coordinate(rng);
            const double v = PerlinNoise3(x, y, z, period);
            // Adding the period changes how the fraction of x is rounded, so the values are
            // compared closely rather than for equality.
            ASSERT_NEAR(PerlinNoise3(x + period, y, z, period), v, 1e-9);
            ASSERT_NEAR(PerlinNoise3(x, y + period, z, period), v, 1e-9);
            ASSERT_NEAR(PerlinNoise3(x, y, z + 2 * period, period), v, 1e-9);
            ASSERT_LE(std::fabs(v), 1.1);
        }
    }
    // A period above 255 behaves as 255: the lattice wraps at 255, not 256.
    EXPECT_EQ(PerlinNoise3(10.3, 4.6, 2.2, 1000), PerlinNoise3(10.3, 4.6, 2.2, 255));
    // 265.3 is 10.3 + 255 and must return to the same value; 266.3 is 10.3 + 256 and must not.
    EXPECT_NEAR(PerlinNoise3(265.3, 4.6, 2.2, 1000), PerlinNoise3(10.3, 4.6, 2.2, 1000), 1e-9);
    EXPECT_NE(PerlinNoise3(266.3, 4.6, 2.2, 1000), PerlinNoise3(10.3, 4.6, 2.2, 1000));
}

TEST(NoiseTest, PublishedValueAndBadArguments) {
    // The improved noise's published reference value; below 255 the period does not change it.
    EXPECT_NEAR(PerlinNoise3(3.14, 42, 7, 255), 0.13691995878400012, 1e-12);
    // Negative coordinates wrap like positive ones, and a period below 1 acts as 1.
    EXPECT_NEAR(PerlinNoise3(-255 + 3.14, 42, 7, 255), PerlinNoise3(3.14, 42, 7, 255), 1e-9);
    EXPECT_TRUE(std::isfinite(PerlinNoise3(0.5, 0.5, 0.5, 0)));
    // These coordinates are far outside the range of an int, where a plain conversion would be
    // undefined.
    EXPECT_TRUE(std::isfinite(PerlinNoise3(1e30, -1e30, 0.5, 255)));
    // Only an infinite result is ruled out here; a NaN would pass.
    EXPECT_FALSE(std::isinf(PerlinNoise3(INFINITY, 0.5, 0.5, 255)));
    // The light-flicker table stays within [0, 1].
    for (int i = 0; i < 2048; ++i) {
        // x runs from 0 to just under 8, and (v + 1) / 2 maps noise in -1 to 1 onto 0 to 1.
        const double v = (PerlinNoise3(i / 256.0, 0.6, 0.8, 255) + 1.0) / 2.0;
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 1.0);
    }
}

TEST(Lcg30Test, StepsMatchTheFifteenBitForm) {
    Lcg30 g;
    uint32_t state = 123456789;
    for (int i = 0; i < 1000; ++i) {
        // low × low + (high × low + low × high) × 2^15, + 1, masked to 30 bits.
        const uint32_t m = 31415821;
        // The high × high term would carry a factor of 2^30, which the final mask removes, so it
        // is left out. The cross sum is cut to 15 bits before its shift for the same reason. Both
        // parts then stay below 2^30, and their sum cannot overflow 32 bits.
        const uint32_t sl = state & 0x7FFF, sh = state >> 15, ml = m & 0x7FFF, mh = (m >> 15) & 0x7FFF;
        state = (sl * ml + (((sh * ml + sl * mh) & 0x7FFF) << 15) + 1) & 0x3FFFFFFF;
        ASSERT_EQ(g.Next(), state);
        ASSERT_LT(Lcg30::ToPercentage(state), 100u);
        ASSERT_LE(Lcg30::ToFraction(state), 1.0f);
    }
    // The largest state must give 99, not 100, so the result stays below 100 over the whole range.
    EXPECT_EQ(Lcg30::ToPercentage(0x3FFFFFFF), 99u);
    EXPECT_EQ(Lcg30::ToPercentage(0), 0u);
}

// Big-endian encoded shape.
std::vector<uint8_t> Encode(int type, int surface, Vector3 position, Vector3 angles, std::vector<float> values) {
    // Two bytes and six floats make a 26-byte header; the sizes follow it, four bytes each.
    std::vector<uint8_t> out = {static_cast<uint8_t>(type), static_cast<uint8_t>(surface)};
    auto put = [&out](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // Shifting sends the high byte first whatever the host's byte order: 1.0f becomes 3F 80 00
        // 00.
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(bits >> s));
    };
    for (float f : {position.x, position.y, position.z, angles.x, angles.y, angles.z}) put(f);
    for (float f : values) put(f);
    return out;
}

TEST(EmitterShapeTest, DecodesEveryType) {
    struct Case {
        int type;
        std::vector<float> values;
        float p0, p1, p2;
    };
    // Line, rectangle and box store full sizes that decode to halves, with rectangle and box also
    // reordered: {6, 10} gives param0 = 5 and param2 = 3. The cone's first two values swap without
    // halving. The others are taken as they stand.
    const Case cases[] = {
        {EmitterShape::Point, {}, 0, 0, 0},
        {EmitterShape::Line, {8}, 4, 0, 0},
        {EmitterShape::Rectangle, {6, 10}, 5, 0, 3},
        {EmitterShape::Box, {2, 4, 6}, 3, 2, 1},
        {EmitterShape::Disc, {7}, 7, 0, 0},
        {EmitterShape::Cone, {5, 2, 9}, 2, 5, 9},
        {EmitterShape::Sphere, {3}, 3, 0, 0},
        {EmitterShape::Hemisphere, {3}, 3, 0, 0},
        {EmitterShape::Arc, {4, 0.5f, 1.5f}, 4, 0.5f, 1.5f},
        {42, {}, 0, 0, 0},  // unknown: header only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> data = {0xAA, 0xBB};  // something before the shape
        const std::vector<uint8_t> shape = Encode(c.type, 1, {1, 2, 3}, {0.1f, 0.2f, 0.3f}, c.values);
        data.insert(data.end(), shape.begin(), shape.end());
        data.push_back(0xCC);  // and after it
        EmitterShape s;
        s.param1 = 99.0f;  // stale sizes are cleared
        size_t offset = 2;
        ASSERT_TRUE(s.Decode(data.data(), data.size(), offset));
        // The offset must stop right before the trailing 0xCC, so exactly the shape's bytes are
        // consumed.
        EXPECT_EQ(offset, data.size() - 1);
        EXPECT_EQ(s.type, c.type);
        EXPECT_TRUE(s.surfaceOnly);
        EXPECT_EQ(s.position, (Vector3{1, 2, 3}));
        EXPECT_EQ(s.param0, c.p0);
        EXPECT_EQ(s.param1, c.p1);
        EXPECT_EQ(s.param2, c.p2);
        Matrix3 expected;
        Matrix3::FromEuler(expected, 0.2f, 0.1f, 0.3f);  // yaw ay, pitch ax, roll az
        for (int g = 0; g < 3; ++g) EXPECT_EQ(s.rotation.Group(g), expected.Group(g));
    }
}

TEST(EmitterShapeTest, DecodeRejectsShortDataAndReadsFlagsStrictly) {
    const std::vector<uint8_t> box = Encode(EmitterShape::Box, 2, {1, 2, 3}, {}, {2, 4, 6});
    EmitterShape s;
    size_t offset = 0;
    ASSERT_TRUE(s.Decode(box.data(), box.size(), offset));
    EXPECT_FALSE(s.surfaceOnly);  // only 1 means true
    // The cuts are no data, a type without its flag, a header one byte short, a full header
    // without sizes, and sizes missing their last byte. Each must fail with the offset unmoved and
    // the type still Point.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{25}, size_t{26}, box.size() - 1}) {
        SCOPED_TRACE(cut);
        EmitterShape t;
        size_t at = 0;
        EXPECT_FALSE(t.Decode(box.data(), cut, at));
        EXPECT_EQ(at, 0u);
        EXPECT_EQ(t.type, EmitterShape::Point);
    }
    // An offset beyond the end must be refused; size minus offset would wrap to a huge unsigned
    // number.
    size_t past = box.size() + 5;
    EXPECT_FALSE(s.Decode(box.data(), box.size(), past));
    // offset is 38 after the successful decode, still inside the claimed 100 bytes, so the null
    // pointer itself has to be the reason for refusal.
    EXPECT_FALSE(s.Decode(nullptr, 100, offset));
}

EmitterShape Shape(int type, bool surface, float p0, float p1, float p2) {
    EmitterShape s;
    s.type = type;
    s.surfaceOnly = surface;
    // Offset and rotation are both far from neutral, so a sample that skips either of them shows
    // up in the checks.
    s.position = {10, -5, 3};
    Matrix3::FromEuler(s.rotation, 0.7f, -0.4f, 1.1f);
    s.param0 = p0;
    s.param1 = p1;
    s.param2 = p2;
    return s;
}

// World point back into the shape's local frame (the rotation is orthonormal).
Vector3 Local(const EmitterShape& s, const Vector3& world) {
    const Vector3 d = world - s.position;
    return {Dot(d, s.rotation.Group(0)), Dot(d, s.rotation.Group(1)), Dot(d, s.rotation.Group(2))};
}

TEST(EmitterShapeTest, SurfaceOnlySamplesLieOnTheSurface) {
    Lcg30 g{777, Lcg30::kProgramMultiplier};
    const float tol = 1e-4f;
    for (int i = 0; i < 2000; ++i) {
        Vector3 p;
        const EmitterShape rect = Shape(EmitterShape::Rectangle, true, 2, 0, 3);
        rect.RandomPoint(p, g);
        Vector3 l = Local(rect, p);
        ASSERT_NEAR(l.y, 0, tol);
        ASSERT_TRUE(std::fabs(std::fabs(l.x) - 3) < tol || std::fabs(std::fabs(l.z) - 2) < tol);
        ASSERT_LE(std::fabs(l.x), 3 + tol);
        ASSERT_LE(std::fabs(l.z), 2 + tol);

        const EmitterShape box = Shape(EmitterShape::Box, true, 3, 2, 1);
        box.RandomPoint(p, g);
        l = Local(box, p);
        // Counts the faces the point touches. One is enough, but a point on an edge or corner
        // touches two or three.
        const int onFaces = (std::fabs(std::fabs(l.x) - 1) < tol) + (std::fabs(std::fabs(l.y) - 2) < tol) +
                            (std::fabs(std::fabs(l.z) - 3) < tol);
        ASSERT_GE(onFaces, 1) << l.x << "," << l.y << "," << l.z;

        for (int type : {EmitterShape::Disc, EmitterShape::Arc}) {
            // The disc uses only the radius 4; for the arc the other two values are its start and
            // end angles in radians. Both lie inside atan2's range, so the angle check needs no
            // wrapping.
            const EmitterShape flat = Shape(type, true, 4, 0.5f, 2.0f);
            flat.RandomPoint(p, g);
            l = Local(flat, p);
            ASSERT_NEAR(l.y, 0, tol);
            ASSERT_NEAR(std::hypot(l.x, l.z), 4, tol);
            if (type == EmitterShape::Arc) {
                const float angle = std::atan2(l.z, l.x);
                ASSERT_GE(angle, 0.5f - tol);
                ASSERT_LE(angle, 2.0f + tol);
            }
        }

        const EmitterShape sphere = Shape(EmitterShape::Sphere, true, 5, 0, 0);
        sphere.RandomPoint(p, g);
        // Rotation does not change the distance from the centre, so Local is not needed.
        ASSERT_NEAR((p - sphere.position).Length(), 5, tol);

        const EmitterShape hemisphere = Shape(EmitterShape::Hemisphere, true, 5, 0, 0);
        hemisphere.RandomPoint(p, g);
        l = Local(hemisphere, p);
        ASSERT_NEAR(l.Length(), 5, tol);
        ASSERT_LE(l.y, tol);  // the lower half

        // Cone: on the slanted side, radius from param1 at y = 0 to param0 at the top.
        const EmitterShape cone = Shape(EmitterShape::Cone, true, 1, 3, 6);
        cone.RandomPoint(p, g);
        l = Local(cone, p);
        ASSERT_GE(l.y, -tol);
        ASSERT_LE(l.y, 6 + tol);
        // The radius changes linearly with height: at y = 3 it is 3 - 2 × 0.5 = 2.
        ASSERT_NEAR(std::hypot(l.x, l.z), 3 + (1 - 3) * (l.y / 6), tol);
    }
}

TEST(EmitterShapeTest, BoundsEncloseEverySample) {
    Lcg30 g{4242, Lcg30::kProgramMultiplier};
    const EmitterShape shapes[] = {
        Shape(EmitterShape::Point, false, 0, 0, 0),    Shape(EmitterShape::Line, false, 4, 0, 0),
        Shape(EmitterShape::Rectangle, false, 2, 0, 3), Shape(EmitterShape::Box, false, 3, 2, 1),
        Shape(EmitterShape::Disc, false, 4, 0, 0),     Shape(EmitterShape::Cone, false, 1, 3, 6),
        Shape(EmitterShape::Cone, true, 4, 2, 6),      Shape(EmitterShape::Sphere, false, 5, 0, 0),
        Shape(EmitterShape::Hemisphere, false, 5, 0, 0), Shape(EmitterShape::Hemisphere, true, 5, 0, 0),
        Shape(EmitterShape::Arc, false, 4, -1.0f, 2.5f), Shape(17, false, 4, 4, 4),
    };
    for (const EmitterShape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << "type " << s.type << " surface " << s.surfaceOnly);
        AABB box;
        s.GetAABB(box);
        EXPECT_EQ(box.radiusCache, -1.0f);
        OBB obb;
        s.GetOBB(obb);
        // The centre is the position even for the cone, whose points rise from y = 0 to 6, so the
        // half extent along that axis has to cover the full height.
        EXPECT_EQ(obb.centre, s.position);
        for (int i = 0; i < 500; ++i) {
            Vector3 p;
            s.RandomPoint(p, g);
            ASSERT_EQ(box.DistanceTo(p), 0.0f) << p.x << "," << p.y << "," << p.z;
            OBB grown = obb;
            // The world box must hold each sample with no slack, while the oriented box is grown
            // slightly to absorb rounding in the rotated frame.
            grown.halfExtents = grown.halfExtents + Vector3{1e-4f, 1e-4f, 1e-4f};
            ASSERT_TRUE(grown.Contains(p));
        }
    }
}

TEST(EmitterShapeTest, InsideSamplesCoverTheRectangleEvenly) {
    Lcg30 g{31337, Lcg30::kProgramMultiplier};
    int cells[4][4] = {};
    const int samples = 32000;
    for (int i = 0; i < samples; ++i) {
        Vector3 p;
        RandomPointInRect(p, g, 2, 1, false);
        ASSERT_EQ(p.y, 0.0f);
        // Maps x from -2..2 onto 0..4 and truncates to a column. x = 2 itself would give 4, hence
        // the limit of 3.
        const int cx = std::min(3, static_cast<int>((p.x + 2) / 4 * 4));
        const int cz = std::min(3, static_cast<int>((p.z + 1) / 2 * 4));
        ++cells[cx][cz];
    }
    for (auto& row : cells) {
        // 2000 samples are expected per cell, with 400 allowed either way. The standard deviation
        // is about 43, so an even spread passes easily.
        for (int count : row) EXPECT_NEAR(count, samples / 16, samples / 16 / 5);
    }
    // Edge-only points are never strictly inside.
    for (int i = 0; i < 2000; ++i) {
        Vector3 p;
        RandomPointInRect(p, g, 2, 1, true);
        // The comparison is exact: the fixed coordinate must be the edge value itself, not a
        // rounded result.
        ASSERT_TRUE(std::fabs(p.x) == 2 || std::fabs(p.z) == 1);
    }
}

TEST(EmitterShapeTest, DrawOrderAndUnrotatedSphere) {
    const EmitterShape disc = Shape(EmitterShape::Disc, false, 4, 0, 0);
    Lcg30 g{5, Lcg30::kProgramMultiplier};
    Lcg30 copy = g;
    Vector3 p;
    disc.RandomPoint(p, g);
    // Replays the draws in their required order, angle first and radius second. The square root
    // spreads points evenly by area: a draw of 0.25 gives radius 2, and that inner disc is a
    // quarter of the whole.
    const float angle = 2 * kPi * copy.NextFraction();
    const float r = 4 * std::sqrt(copy.NextFraction());
    const Vector3 l = Local(disc, p);
    EXPECT_NEAR(l.x, r * std::cos(angle), 1e-4f);
    EXPECT_NEAR(l.z, r * std::sin(angle), 1e-4f);
    EXPECT_EQ(g.state, copy.state);  // exactly two draws

    // Sphere points are placed without the rotation.
    const EmitterShape sphere = Shape(EmitterShape::Sphere, false, 5, 0, 0);
    copy = g;
    sphere.RandomPoint(p, g);
    Vector3 local;
    RandomPointOnSphere(local, copy, 5, false, kPi, 0);
    // Shape sets a rotation, yet the point must equal the local sample plus the position exactly.
    EXPECT_EQ(p, local + sphere.position);

    // Unknown types and points give the position and draw nothing.
    copy = g;
    Shape(12, false, 1, 1, 1).RandomPoint(p, g);
    EXPECT_EQ(p, (Vector3{10, -5, 3}));
    EXPECT_EQ(g.state, copy.state);
}

TEST(EmitterShapeTest, HalfTurnAboutYKeepsTheBounds) {
    for (int type = 0; type <= 8; ++type) {
        EmitterShape s;
        s.type = type;
        s.position = {1, 2, 3};
        s.param0 = 2, s.param1 = 3, s.param2 = 4;
        AABB before, after;
        s.GetAABB(before);
        Matrix3::FromEuler(s.rotation, kPi, 0, 0);
        s.GetAABB(after);
        for (int a = 0; a < 3; ++a) {
            // A half turn about y maps (x, y, z) to (-x, y, -z), so bounds symmetric in x and z
            // about the position stay put. kPi is a rounded value, which leaves a tiny difference
            // for the tolerance.
            EXPECT_NEAR(before.min[a], after.min[a], 1e-5f) << type;
            EXPECT_NEAR(before.max[a], after.max[a], 1e-5f) << type;
        }
    }
}

}  // namespace
}  // namespace kor::math
