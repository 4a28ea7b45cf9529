/*
 * Checks boxes and bounding spheres against results found another way: numbers worked by hand,
 * corners transformed one at a time, or a matrix rotation in place of the quick one. The random
 * tests use fixed seeds, so a failure repeats. BoundingVolume depends on call order, which
 * Tightest() follows: add the points, call Finish, then feed the same points again to size the
 * spheres.
 */
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "core/math/AABB.h"
#include "core/math/BoundingVolume.h"
#include "core/math/OBB.h"
#include "core/math/Quaternion.h"
#include "core/tests/math/MathTestSupport.h"

namespace kor::math {
namespace {

// Stores the corners as given without sorting them, so tests can build inverted boxes, with min
// above max.
AABB Box(Vector3 min, Vector3 max) {
    AABB b;
    b.min = min;
    b.max = max;
    return b;
}

// The first point must replace both bounds of an empty box exactly, which leaves a radius of 0.
TEST(AABBTest, FreshBoxExtendedByOnePoint) {
    AABB box = AABB::Empty();
    EXPECT_TRUE(box.IsEmpty());
    box.ExtendPoint({1, 2, 3});
    ExpectVec(box.min, 1, 2, 3, 0);
    ExpectVec(box.max, 1, 2, 3, 0);
    EXPECT_EQ(box.GetBoundingRadius(), 0.0f);
}

// Extend adds the other box's two corners as points, so the inverted box still stretches the
// result to -5..5. Union takes the smaller min and the larger max: min(0, 5) = 0 and max(1, -5) =
// 1 leave the box unchanged.
TEST(AABBTest, ExtendTakesCornersAsPointsButUnionTakesBoxAsItStands) {
    const AABB inverted = Box({5, 5, 5}, {-5, -5, -5});
    AABB extended = Box({0, 0, 0}, {1, 1, 1});
    extended.Extend(inverted);
    ExpectVec(extended.min, -5, -5, -5, 0);
    ExpectVec(extended.max, 5, 5, 5, 0);

    AABB unioned = Box({0, 0, 0}, {1, 1, 1});
    unioned.Union(inverted);
    ExpectVec(unioned.min, 0, 0, 0, 0);
    ExpectVec(unioned.max, 1, 1, 1, 0);
    unioned.Union(Box({-1, 0, 0}, {0, 3, 0}));
    ExpectVec(unioned.min, -1, 0, 0, 0);
    ExpectVec(unioned.max, 1, 3, 1, 0);
}

// The radius is half the diagonal, √3 / 2 for a unit cube. In radiusCache, -1 stands for "not
// computed"; code that writes min or max directly must reset it, or the old radius is returned.
TEST(AABBTest, BoundingRadiusIsCachedUntilTheBoxChanges) {
    AABB box = Box({0, 0, 0}, {1, 1, 1});
    EXPECT_FLOAT_EQ(box.GetBoundingRadius(), std::sqrt(3.0f) / 2.0f);
    EXPECT_FLOAT_EQ(box.radiusCache, std::sqrt(3.0f) / 2.0f);
    box.radiusCache = 42.0f;  // a stored value is returned without computing
    EXPECT_EQ(box.GetBoundingRadius(), 42.0f);

    // Every change of min or max drops the cache.
    const auto changes = {+[](AABB& b) { b.ExtendPoint({2, 2, 2}); },
                          +[](AABB& b) { b.Union(Box({0, 0, 0}, {1, 1, 1})); },
                          +[](AABB& b) { b.Extend(Box({0, 0, 0}, {1, 1, 1})); },
                          +[](AABB& b) { b.Transform(Matrix4{}); },
                          +[](AABB& b) { b.RotateQuarterTurns(1); }};
    // The unary plus turns the lambdas into function pointers, which gives the braced list a
    // single element type. Some of these changes leave the bounds as they were, and the cache is
    // dropped even so.
    for (auto change : changes) {
        AABB b = Box({0, 0, 0}, {1, 1, 1});
        b.radiusCache = 7.0f;
        change(b);
        EXPECT_EQ(b.radiusCache, -1.0f);
    }
}

// Bit 0 of the index picks max x, bit 1 picks min y and bit 2 picks max z. Index 6 (binary 110) is
// therefore min x, min y, max z: (-1, -2, 3).
TEST(AABBTest, CornersFollowTheNumbering) {
    const AABB box = Box({-1, -2, -3}, {1, 2, 3});
    const Vector3 expected[8] = {{-1, 2, -3}, {1, 2, -3}, {-1, -2, -3}, {1, -2, -3},
                                 {-1, 2, 3},  {1, 2, 3},  {-1, -2, 3},  {1, -2, 3}};
    for (int i = 0; i < 8; ++i) {
        Vector3 c;
        box.GetCorner(c, i);
        EXPECT_EQ(c, expected[i]) << i;
    }
    for (int bad : {-1, 8, 100}) {
        // Starting from 9s shows that a bad index overwrites the output instead of leaving it
        // alone.
        Vector3 c{9, 9, 9};
        box.GetCorner(c, bad);
        EXPECT_EQ(c, Vector3{});
    }
}

TEST(AABBTest, QuarterTurnsMatchARealRotationAboutY) {
    // The box is off centre and has three different side lengths, so a swapped axis or a wrong
    // sign shows up.
    const AABB original = Box({1, -1, 2}, {3, 4, 7});
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns);
        AABB turned = original;
        turned.RotateQuarterTurns(turns);
        // Reference: the box of the box turned by turns quarter turns about y with a matrix.
        Matrix3 r;
        Matrix3::FromEuler(r, turns * kPi / 2, 0, 0);
        Matrix4 m;
        Matrix4::FromMatrix3AndTranslation(m, r, {});
        AABB reference = original;
        reference.Transform(m);
        ExpectVec(turned.min, reference.min.x, reference.min.y, reference.min.z, 1e-5f);
        ExpectVec(turned.max, reference.max.x, reference.max.y, reference.max.z, 1e-5f);
    }
    // Two half turns must restore the bounds exactly, with no rounding allowed.
    AABB twice = original;
    twice.RotateQuarterTurns(2);
    twice.RotateQuarterTurns(2);
    EXPECT_EQ(twice.min, original.min);
    EXPECT_EQ(twice.max, original.max);
}

// The expected box comes from moving all eight corners through the matrix. Rotation, uneven scale
// and translation are combined, so an error in any one of them shows.
TEST(AABBTest, TransformBoundsEveryTransformedCorner) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> angle(-kPi, kPi);
    const AABB box = Box({-1, 0, 2}, {3, 1, 5});
    for (int i = 0; i < 50; ++i) {
        Quaternion q;
        EulerToQuaternion(q, angle(rng), angle(rng), angle(rng));
        Matrix4 m;
        Matrix4::FromRotationTranslationScale(m, q, {4, -2, 9}, {1, 2, 0.5f});
        AABB out = box;
        out.Transform(m);
        AABB reference = AABB::Empty();
        for (int c = 0; c < 8; ++c) {
            Vector3 p;
            box.GetCorner(p, c);
            p.Transform(m);
            reference.ExtendPoint(p);
        }
        ExpectVec(out.min, reference.min.x, reference.min.y, reference.min.z, 1e-4f);
        ExpectVec(out.max, reference.max.x, reference.max.y, reference.max.z, 1e-4f);
    }
}

// The distance is measured to the nearest surface point. For (5, 6, 1) the excess is 3 in x and 4
// in y, so the distance is 5, but only 3 horizontally.
TEST(AABBTest, Distances) {
    const AABB box = Box({0, 0, 0}, {2, 2, 2});
    struct Case {
        Vector3 p;
        float distance;
        float horizontal;
    };
    const Case cases[] = {
        {{1, 1, 1}, 0, 0},   {{2, 2, 2}, 0, 0},  // on the surface counts as inside
        {{5, 1, 1}, 3, 3},   {{5, 6, 1}, 5, 3},  // y leaves the horizontal distance alone
        {{1, 9, 1}, 7, 0},                       // above the box: outside, horizontally 0
        {{-3, 1, -4}, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
        EXPECT_FLOAT_EQ(box.DistanceTo(c.p), c.distance);
        EXPECT_FLOAT_EQ(box.HorizontalDistanceTo(c.p), c.horizontal);
    }
    // An inverted box contains nothing and must not trip over its reversed bounds.
    EXPECT_GT(Box({1, 1, 1}, {-1, -1, -1}).DistanceTo({0, 0, 0}), 0.0f);
}

TEST(OBBTest, ConversionsContainmentAndSphere) {
    const AABB box = Box({-1, -2, -3}, {3, 2, 1});
    OBB obb;
    box.ToOBB(obb);
    // The centre is the midpoint, for x (-1 + 3) / 2 = 1, and each half extent is half a side, (3
    // - -1) / 2 = 2.
    ExpectVec(obb.centre, 1, 0, -1, 0);
    ExpectVec(obb.halfExtents, 2, 2, 2, 0);
    AABB back;
    obb.ToAABB(back);
    EXPECT_EQ(back.min, box.min);
    EXPECT_EQ(back.max, box.max);
    EXPECT_EQ(back.radiusCache, -1.0f);

    // A box turned 45° about y: its enclosing box is wider in x and z.
    OBB turned;
    turned.halfExtents = {1, 1, 1};
    Matrix3::FromEuler(turned.axes, kPi / 4, 0, 0);
    turned.ToAABB(back);
    // Half the width along x is cos 45° + sin 45° = √2; y lies on the turning axis and stays 1.
    ExpectVec(back.max, std::sqrt(2.0f), 1, std::sqrt(2.0f));

    EXPECT_TRUE(turned.Contains({0, 0, 0}));
    EXPECT_TRUE(turned.Contains({0, 1, 0}));  // on a face
    EXPECT_TRUE(turned.Contains({1.4f, 0, 0}));  // inside along the turned diagonal
    // This was a corner before the turn; now it lies √2 along one of the box's own axes, beyond
    // the half extent of 1.
    EXPECT_FALSE(turned.Contains({1.0f, 0, 1.0f}));
    EXPECT_FALSE(turned.Contains({0, 1.001f, 0}));

    OBB unit;
    unit.halfExtents = {1, 1, 1};
    // The sphere is given as x, y, z, radius. The gap to the face is 3 - 1 = 2, so radius 2 just
    // touches, which counts, and 1.99 does not.
    EXPECT_TRUE(unit.IntersectsSphere({3, 0, 0, 2}));   // touches a face from outside
    EXPECT_FALSE(unit.IntersectsSphere({3, 0, 0, 1.99f}));
    EXPECT_TRUE(unit.IntersectsSphere({2, 2, 0, 1.5f}));   // near the edge: √2 ≤ 1.5
    EXPECT_FALSE(unit.IntersectsSphere({2, 2, 0, 1.4f}));
    EXPECT_TRUE(turned.IntersectsSphere({2.0f, 0, 0, 0.6f}));  // reaches the turned corner at √2
}

TEST(OBBTest, TransformAndCornerOffsets) {
    OBB obb;
    obb.centre = {1, 0, 0};
    obb.halfExtents = {1, 2, 3};
    Matrix4 m;
    Matrix3 r;
    Matrix3::FromEuler(r, kPi / 2, 0, 0);
    Matrix4::FromMatrix3AndTranslation(m, r, {0, 5, 0});
    Matrix3 s;
    s.m[0][0] = 2;  // scale world x by 2 after the turn
    // The right-hand factor acts last, so the scale applies along world x after the turn. The
    // result goes into m, which is also an input.
    Matrix4::Multiply(m, m, s);
    obb.Transform(m);
    ExpectVec(obb.centre, 0, 5, -1);                    // turned a quarter about y, then lifted
    // Scale ends up in the axes, not in the half extents, so the axes need not have unit length
    // after Transform.
    ExpectVec(obb.axes.Group(2), 2, 0, 0);               // z axis now along x, scaled by 2
    ExpectVec(obb.halfExtents, 1, 2, 3, 0);              // unchanged

    Vector3 offset;
    // Corners are numbered as in AABB. The offset is in the box's own axes, so the turn and scale
    // above do not show in it; an index out of range gives zero.
    obb.GetCornerOffset(offset, 0);
    ExpectVec(offset, -1, 2, -3, 0);
    obb.GetCornerOffset(offset, 7);
    ExpectVec(offset, 1, -2, 3, 0);
    obb.GetCornerOffset(offset, 9);
    ExpectVec(offset, 0, 0, 0, 0);
}

struct Sphere {
    Vector3 centre;
    float radius;
};

// The owner's choice: box sphere, then the centroid sphere when smaller, then the grown one.
Sphere Tightest(const std::vector<Vector3>& points, BoundingVolume& volume) {
    // The points are needed twice because the second pass measures them against centres that
    // Finish has to settle first.
    for (const Vector3& p : points) volume.AddPoint(p);
    volume.Finish();
    for (const Vector3& p : points) volume.AddPointToSphere(p);
    Sphere s{volume.boxCentre, volume.boxRadius};
    // The strict comparison keeps the earlier sphere on a tie, so the box sphere is preferred.
    if (volume.centroidRadius < s.radius) s = {volume.centroid, volume.centroidRadius};
    if (volume.ritterRadius < s.radius) s = {volume.ritterCentre, volume.ritterRadius};
    return s;
}

TEST(BoundingVolumeTest, CubeCornersGiveTheBoxSphere) {
    std::vector<Vector3> corners;
    for (int i = 0; i < 8; ++i) {
        Vector3 c;
        Box({0, 0, 0}, {1, 1, 1}).GetCorner(c, i);
        corners.push_back(c);
    }
    BoundingVolume volume;
    const Sphere s = Tightest(corners, volume);
    EXPECT_EQ(volume.state, 2);
    EXPECT_EQ(volume.count, 8);
    ExpectVec(s.centre, 0.5f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(3.0f) / 2.0f);
}

TEST(BoundingVolumeTest, EverySphereEnclosesEveryPoint) {
    std::mt19937 rng(9);
    std::normal_distribution<float> n(0.0f, 10.0f);
    std::vector<Vector3> points;
    // Flattening y and moving z by 50 gives a lopsided cloud away from the origin, where a sphere
    // wrongly centred on zero would stand out.
    for (int i = 0; i < 300; ++i) points.push_back({n(rng), n(rng) * 0.2f, n(rng) + 50.0f});
    BoundingVolume volume;
    const Sphere s = Tightest(points, volume);
    // The extreme points are whole input points, so their coordinates match the box bounds
    // exactly.
    ExpectVec(volume.box.min, volume.minXPoint.x, volume.minYPoint.y, volume.minZPoint.z, 0);
    for (const Vector3& p : points) {
        EXPECT_LE((p - volume.boxCentre).Length(), volume.boxRadius * 1.00001f);
        EXPECT_LE((p - volume.centroid).Length(), volume.centroidRadius * 1.00001f);
        // The grown sphere gets ten times the slack of the others, as rounding adds up while it
        // grows.
        EXPECT_LE((p - volume.ritterCentre).Length(), volume.ritterRadius * 1.0001f);
    }
    EXPECT_LE(s.radius, volume.boxRadius);
}

// Averaging over a count of 0 would give NaN; the centroid must keep its default value, and the
// state still advances to 2.
TEST(BoundingVolumeTest, NoPointsFinishWithoutDividingByZero) {
    BoundingVolume volume;
    volume.Finish();
    EXPECT_EQ(volume.state, 2);
    EXPECT_EQ(volume.centroid, Vector3{});
}

}  // namespace
}  // namespace kor::math
