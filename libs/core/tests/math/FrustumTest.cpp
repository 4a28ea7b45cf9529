#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "core/math/Frustum.h"
#include "core/math/Intersect.h"
#include "core/math/OBB.h"
#include "core/math/Quaternion.h"
#include "core/math/ScreenProjection.h"
#include "core/tests/math/MathTestSupport.h"

namespace kor::math {
namespace {

void ExpectPlane(const Plane& p, float a, float b, float c, float d) {
    EXPECT_FLOAT_EQ(p.a, a);
    EXPECT_FLOAT_EQ(p.b, b);
    EXPECT_FLOAT_EQ(p.c, c);
    EXPECT_FLOAT_EQ(p.d, d);
}

Frustum IdentityFrustum() {
    Frustum f;
    f.SetFromMatrix(Matrix4{}, Matrix4{});
    return f;
}

// A camera at eye looking along +z (yaw turns it about y), perspective 90°.
Frustum Camera(const Vector3& eye, float yaw, bool depthMinusOneToOne, Matrix4* viewProjection = nullptr) {
    Matrix4 view, projection;
    const Vector3 direction{std::sin(yaw), 0, std::cos(yaw)};
    LookAtMatrix(view, eye, direction, {0, 1, 0}, 1.0f);
    PerspectiveMatrix(projection, kPi / 2, 1.0f, 1.0f, 100.0f, depthMinusOneToOne);
    Frustum f;
    f.SetFromMatrix(view, projection);
    if (viewProjection != nullptr) *viewProjection = f.matrix;
    return f;
}

OBB Cube(const Vector3& centre, float half) {
    OBB box;
    box.centre = centre;
    box.halfExtents = {half, half, half};
    return box;
}

TEST(FrustumTest, IdentityPlanesAndCorners) {
    const Frustum f = IdentityFrustum();
    ExpectPlane(f.planes[Frustum::Right], -1, 0, 0, 1);
    ExpectPlane(f.planes[Frustum::Left], 1, 0, 0, 1);
    ExpectPlane(f.planes[Frustum::Bottom], 0, 1, 0, 1);
    ExpectPlane(f.planes[Frustum::Top], 0, -1, 0, 1);
    ExpectPlane(f.planes[Frustum::Far], 0, 0, -1, 1);
    ExpectPlane(f.planes[Frustum::Near], 0, 0, 1, 1);
    Vector3 corners[8];
    f.GetCorners(corners);
    ExpectVec(corners[0], -1, 1, -1);
    ExpectVec(corners[3], 1, -1, -1);
    ExpectVec(corners[6], -1, -1, 1);
    Vector3 bad{1, 1, 1};
    f.GetCorner(bad, 8);
    EXPECT_EQ(bad, Vector3{});
}

TEST(FrustumTest, PerspectiveCornersLieOnTheNearAndFarPlanes) {
    const Frustum f = Camera({0, 0, 0}, 0, true);
    Vector3 corners[8];
    f.GetCorners(corners);
    ExpectVec(corners[0], -1, 1, 1, 1e-4f);  // 90° at near 1
    ExpectVec(corners[7], 100, -100, 100, 1e-2f);
}

TEST(FrustumTest, PlaneTestsAgreeWithClipSpaceForRandomPoints) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> coordinate(-120.0f, 120.0f);
    for (bool depthMinusOneToOne : {false, true}) {
        Matrix4 vp;
        const Frustum f = Camera({3, 1, -2}, 0.7f, depthMinusOneToOne, &vp);
        int inside = 0;
        for (int i = 0; i < 100000; ++i) {
            const Vector3 p{coordinate(rng), coordinate(rng), coordinate(rng)};
            const float x = p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0];
            const float y = p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1];
            const float z = p.x * vp.m[0][2] + p.y * vp.m[1][2] + p.z * vp.m[2][2] + vp.m[3][2];
            const float w = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
            // The planes bound -w..w on every axis, whatever the depth range.
            const float margin = std::min({w - std::fabs(x), w - std::fabs(y), w - std::fabs(z)});
            if (std::fabs(margin) < 1e-3f * (1.0f + std::fabs(w))) continue;  // too close to call
            bool planesInside = true;
            for (const Plane& plane : f.planes) planesInside = planesInside && plane.Distance(p) >= 0.0f;
            ASSERT_EQ(planesInside, margin > 0.0f) << p.x << "," << p.y << "," << p.z;
            inside += planesInside;
            // A point box gives the same answer.
            const IntersectionType t = TestBoxAgainstPlanes(f.planes, Cube(p, 0.0f));
            ASSERT_EQ(t == IntersectionType::Outside, !planesInside);
        }
        EXPECT_GT(inside, 1000);  // the sample really covers the inside
    }
}

TEST(FrustumTest, BoxAgainstPlanes) {
    const Frustum f = IdentityFrustum();
    struct Case {
        OBB box;
        IntersectionType expected;
    };
    OBB turned = Cube({0.5f, 0, 0}, 0.4f);
    Matrix3::FromEuler(turned.axes, kPi / 4, 0, 0);  // its corner reaches 0.5 + 0.4·√2 > 1
    const Case cases[] = {
        {Cube({0, 0, 0}, 0.5f), IntersectionType::Inside},
        {Cube({1, 0, 0}, 0.5f), IntersectionType::Intersecting},  // straddles the right plane
        {Cube({0.5f, 0, 0}, 0.5f), IntersectionType::Intersecting},  // touches it from inside
        {Cube({3, 0, 0}, 0.5f), IntersectionType::Outside},
        {Cube({0, 0, -1.6f}, 0.5f), IntersectionType::Outside},  // behind the near plane
        {Cube({0, 0, 0}, 5.0f), IntersectionType::Intersecting},  // contains the frustum
        {turned, IntersectionType::Intersecting},
        {Cube({0.5f, 0, 0}, 0.4f), IntersectionType::Inside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.box.centre.x << "," << c.box.centre.z << " half " << c.box.halfExtents.x);
        EXPECT_EQ(TestBoxAgainstPlanes(f.planes, c.box), c.expected);
    }
}

TEST(FrustumTest, SegmentAgainstPlanes) {
    const Frustum f = IdentityFrustum();
    Vector3 hit{9, 9, 9};
    EXPECT_EQ(Frustum::IntersectSegment(f.planes, hit, {-0.5f, 0, 0}, {0.5f, 0.2f, 0}, 0.0f), 1);
    EXPECT_EQ(Frustum::IntersectSegment(f.planes, hit, {2, 0, 0}, {3, 0.5f, 0}, 0.0f), 0);
    EXPECT_EQ(Frustum::IntersectSegment(f.planes, hit, {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, 0.0f), 1);
    EXPECT_EQ(hit, (Vector3{9, 9, 9}));  // not written unless crossing

    ASSERT_EQ(Frustum::IntersectSegment(f.planes, hit, {0, 0, 0}, {3, 0, 0}, 0.0f), 2);
    ExpectVec(hit, 1, 0, 0);
    // Outside on different planes at each end, passing through: crosses.
    ASSERT_EQ(Frustum::IntersectSegment(f.planes, hit, {-3, 0, 0}, {3, 0, 0}, 0.0f), 2);
    EXPECT_NEAR(std::fabs(hit.x), 1.0f, 1e-6f);
    // Passing beside the corner: each end outside a different plane, never inside.
    EXPECT_EQ(Frustum::IntersectSegment(f.planes, hit, {2.2f, 0, 0}, {0, 2.2f, 0}, 0.0f), 0);
    // The same near miss is forgiven by a large tolerance.
    EXPECT_EQ(Frustum::IntersectSegment(f.planes, hit, {2.2f, 0, 0}, {0, 2.2f, 0}, 1.0f), 2);
}

TEST(FrustumTest, FrustumAgainstFrustum) {
    const Frustum a = Camera({0, 0, 0}, 0, true);
    EXPECT_EQ(a.Intersects(a), IntersectionType::Intersecting);
    // Back to back: no overlap.
    const Frustum behind = Camera({0, 0, -1}, kPi, true);
    EXPECT_EQ(a.Intersects(behind), IntersectionType::Outside);
    EXPECT_EQ(behind.Intersects(a), IntersectionType::Outside);
    // Side by side, turned towards each other: no corner of either is inside the other, but
    // their volumes cross.
    const Frustum left = Camera({-30, 0, 0}, 0.6f, true);
    const Frustum right = Camera({30, 0, 0}, -0.6f, true);
    auto anyCornerInside = [](const Frustum& of, const Frustum& in) {
        Vector3 corners[8];
        of.GetCorners(corners);
        for (const Vector3& c : corners) {
            bool inside = true;
            for (const Plane& p : in.planes) inside = inside && p.Distance(c) >= 0.0f;
            if (inside) return true;
        }
        return false;
    };
    ASSERT_FALSE(anyCornerInside(left, right));
    ASSERT_FALSE(anyCornerInside(right, left));
    EXPECT_EQ(left.Intersects(right), IntersectionType::Intersecting);
    EXPECT_EQ(right.Intersects(left), IntersectionType::Intersecting);
    // Side by side, looking the same way far apart: apart.
    EXPECT_EQ(Camera({-500, 0, 0}, 0, true).Intersects(Camera({500, 0, 0}, 0, true)), IntersectionType::Outside);
}

TEST(FrustumTest, BoxEdgesInOrder) {
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = {float(i), 0, 0};
    Vector3 edges[24];
    GetBoxEdges(edges, corners);
    const int expected[24] = {0, 1, 1, 3, 3, 2, 2, 0, 1, 5, 0, 4, 3, 7, 2, 6, 4, 5, 5, 7, 7, 6, 6, 4};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(edges[i].x, float(expected[i])) << i;
}

TEST(RayTest, RayAgainstOrientedBox) {
    AABB local;
    local.min = {-1, -1, -1};
    local.max = {1, 1, 1};
    Matrix4 placed;
    Matrix3 turn;
    Matrix3::FromEuler(turn, kPi / 4, 0, 0);
    Matrix4::FromMatrix3AndTranslation(placed, turn, {10, 0, 0});
    struct Case {
        Vector3 origin, direction;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {{10, 0, 0}, {1, 0, 0}, true, 0.0f},                    // starts inside
        {{0, 0, 0}, {1, 0, 0}, true, 10.0f - std::sqrt(2.0f)},  // hits the turned edge
        {{0, 0, 0}, {2, 0, 0}, true, (10.0f - std::sqrt(2.0f)) / 2.0f},
        {{0, 0, 0}, {-1, 0, 0}, false, 0.0f},                   // points away
        {{0, 5, 0}, {1, 0, 0}, false, 0.0f},                    // passes above
        {{0, 0, 0}, {0, 1, 0}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.origin.x << "," << c.origin.y << " dir " << c.direction.x);
        float distance = -1.0f;
        EXPECT_EQ(RayIntersectsOBB(distance, c.origin, c.direction, local, placed), c.hit);
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, 1e-4f);
        }
    }
    // Parallel to a pair of faces: inside that slab it can hit, outside it cannot.
    const Matrix4 identity;
    float distance = -1.0f;
    EXPECT_TRUE(RayIntersectsOBB(distance, {-5, 0.5f, 0}, {1, 0, 0}, local, identity));
    EXPECT_NEAR(distance, 4.0f, 1e-5f);
    EXPECT_FALSE(RayIntersectsOBB(distance, {-5, 1.5f, 0}, {1, 0, 0}, local, identity));
    EXPECT_FALSE(RayIntersectsOBB(distance, {-5, -1.5f, 0}, {1, 0, 0}, local, identity));
    // Too far: beyond 100000 units.
    EXPECT_FALSE(RayIntersectsOBB(distance, {-200000, 0, 0}, {1, 0, 0}, local, identity));
}

TEST(RayTest, SegmentAgainstSphere) {
    const Vector4 sphere{0, 0, 0, 1};
    struct Case {
        Vector3 start, direction;
        float expected;
    };
    const Case cases[] = {
        {{-3, 0, 0}, {6, 0, 0}, 2.0f / 6.0f},     // enters at x = -1
        {{-3, 5, 0}, {6, 0, 0}, 0.0f},            // misses
        {{-3, 0, 0}, {0.0001f, 0, 0}, 1e-6f},     // too short to use
        {{2, 0, 0}, {3, 0, 0}, 1e-6f},            // the sphere lies behind the start
        {{-5, 0, 0}, {2, 0, 0}, 1e-6f},           // the segment stops short of it
        // Starts inside: the entry behind the start (x = 1), as a negative fraction.
        {{0.5f, 0, 0}, {-4, 0, 0}, -0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start.x << "," << c.start.y << " dir " << c.direction.x);
        EXPECT_NEAR(SegmentSphereEntry(sphere, c.start, c.direction), c.expected, 1e-6f);
    }
}

TEST(ScreenTest, BoundingSphereOnScreen) {
    Matrix4 view, projection;
    LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    PerspectiveMatrix(projection, kPi / 2, 2.0f, 1.0f, 100.0f, true);
    Frustum f;
    f.SetFromMatrix(view, projection);
    AABB box;
    box.min = {-1, -1, 9};
    box.max = {1, 1, 11};
    ScreenCircle circle;
    ASSERT_TRUE(ProjectBoundingSphere(circle, view, projection, f.matrix, 800, 400, box));
    EXPECT_TRUE(circle.valid);
    EXPECT_EQ(circle.centreX, 400);
    EXPECT_EQ(circle.centreY, 200);
    // R = √3; vertical: f·R / 10 × 200 = 34.64; horizontal: (f / 2)·R / 10 × 400 = 34.64.
    EXPECT_EQ(circle.radius, 35);

    // Centre behind the viewer, sphere around the viewer: the whole screen.
    box.min = {-5, -5, -6};
    box.max = {5, 5, 2};
    ASSERT_TRUE(ProjectBoundingSphere(circle, view, projection, f.matrix, 800, 400, box));
    EXPECT_EQ(circle.centreX, 400);
    EXPECT_EQ(circle.centreY, 200);
    EXPECT_EQ(circle.radius, 1200);
    // Wholly behind: nothing.
    box.min = {-1, -1, -11};
    box.max = {1, 1, -9};
    EXPECT_FALSE(ProjectBoundingSphere(circle, view, projection, f.matrix, 800, 400, box));
    EXPECT_FALSE(circle.valid);
    // An inverted box: nothing.
    box.min = {1, 1, 11};
    box.max = {-1, -1, 9};
    EXPECT_FALSE(ProjectBoundingSphere(circle, view, projection, f.matrix, 800, 400, box));
    // Centre exactly on the eye plane, viewer outside the sphere: no division by 0.
    box.min = {4, -1, -1};
    box.max = {6, 1, 1};
    EXPECT_FALSE(ProjectBoundingSphere(circle, view, projection, f.matrix, 800, 400, box));
}

TEST(ScreenTest, UprightCapsule) {
    Matrix4 view, projection;
    LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    PerspectiveMatrix(projection, kPi / 2, 1.0f, 1.0f, 100.0f, true);
    Frustum f;
    f.SetFromMatrix(view, projection);
    AABB box;
    box.min = {-1, -2, 9};
    box.max = {1, 2, 11};
    ScreenCapsule capsule;
    ASSERT_TRUE(ProjectBoxUpright(capsule, projection, f.matrix, 500, 500, box));
    EXPECT_EQ(capsule.bottomX, 250);
    EXPECT_EQ(capsule.topX, 250);
    EXPECT_EQ(capsule.bottomY, 200);  // ndc y = -2 / 10
    EXPECT_EQ(capsule.topY, 300);
    EXPECT_EQ(capsule.radius, 25);  // r = 1: (1 / 10) × 250
    // Behind the viewer: invalid.
    box.min.z = -11;
    box.max.z = -9;
    EXPECT_FALSE(ProjectBoxUpright(capsule, projection, f.matrix, 500, 500, box));
    EXPECT_FALSE(capsule.valid);
}

TEST(ScreenTest, ProjectedSizes) {
    Matrix4 view, projection;
    LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    PerspectiveMatrix(projection, kPi / 2, 1.0f, 1.0f, 100.0f, true);
    // A sphere of radius 1 at 10 units: the depth step over B.w.
    const float size = ProjectedSphereSize({0, 0, 10, 1}, view, projection);
    const float a = (101.0f / 99.0f) * 10.0f - 200.0f / 99.0f;
    const float b = (101.0f / 99.0f) * 11.0f - 200.0f / 99.0f;
    EXPECT_NEAR(size, (b - a) / 11.0f, 1e-5f);

    // Unit axes scaled by 2 and moved 10 away under the identity: |(2, 2, 2)|² / 1.
    Matrix3 identity;
    EXPECT_FLOAT_EQ(ProjectedNodeSize({0, 0, 10}, {2, 2, 2}, identity, Matrix4{}), 12.0f);
    // Under a perspective the fourth float of the translation group is the distance.
    Frustum f;
    f.SetFromMatrix(view, projection);
    const float projected = ProjectedNodeSize({0, 0, 10}, {1, 1, 1}, identity, f.matrix);
    EXPECT_GT(projected, 0.0f);
    EXPECT_LT(projected, ProjectedNodeSize({0, 0, 5}, {1, 1, 1}, identity, f.matrix));
}

}  // namespace
}  // namespace kor::math
